/*
 * Checks the fixed-point Decimal type and the DecimalStack built on it through their public calls
 * alone. Free tests cover reading text, packed DECIMAL and PDECIMAL bytes and doubles, writing
 * minimal text and packed bytes, rounding, arithmetic, powers, conversions and comparison. Taken
 * together, their expectations pin a window of 32 integer and 32 fraction digits; digits outside
 * it are silently lost. The stack tests run under a fixture that routes runtime errors to a list,
 * so overflow and underflow can be checked without ending the program.
 */
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/string_stack.h"
#include "core/thread_state.h"

namespace pw {
namespace {

// Short helper so each case reads as text in, minimal text out.
Decimal D(std::string_view text) { return Decimal::FromText(text); }

// Formats bytes as upper-case hex pairs separated by single spaces, high nibble first, so packed
// layouts compare as text; for example {0x12, 0x5D} gives "12 5D".
std::string Hex(const uint8_t* bytes, int size) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < size; ++i) {
    if (i) s += ' ';
    s += kHex[bytes[i] >> 4];
    s += kHex[bytes[i] & 15];
  }
  return s;
}

// The cases fix the reading rules. Blanks are skipped but a tab is not, and only a minus is a
// sign. An exponent is read only after a point, with an optional minus. Reading stops at the first
// other character. The exponent is reduced modulo 256, so 1.5e258 becomes 1.5e2 = 150.
TEST(DecimalTest, TextToNumber) {
  struct Case {
    const char* name;
    std::string text;
    const char* value;
  } cases[] = {
      {"leading blanks, sign, stops at letters", "  -12.50abc", "-12.5"},
      {"plus sign is not a sign", "+5", "0"},
      {"exponent after a point", "1.5e2", "150"},
      {"exponent without a point is not read", "1e2", "1"},
      {"upper-case exponent, negative", "1.5E-2", "0.015"},
      {"exponent taken modulo 256", "1.5e258", "150"},
      {"point without fraction, then exponent", "1.e3", "1000"},
      {"exponent sign only", "1.5e-", "1.5"},
      {"exponent plus ends the number", "1.5e+2", "1.5"},
      {"leading fraction point", ".5", "0.5"},
      {"negative leading point", "-.5", "-0.5"},
      {"leading and trailing zeros", "0012.3400", "12.34"},
      {"minus zero", "-0", "0"},
      {"tab is not a blank", "\t5", "0"},
      {"comma ends the number", "1,5", "1"},
      {"empty", "", "0"},
      {"no digits", "abc", "0"},
      {"embedded NUL ends the number",
       std::string("12\0"
                   "3",
                   4),
       "12"},
  };
  for (const auto& c : cases) EXPECT_EQ(D(c.text).ToText(), c.value) << c.name;
}

// Digits beyond the window are dropped rather than written past it. The high integer digits go,
// and the fraction is cut, not rounded, which is why a 1 after forty fraction zeros reads as 0.
TEST(DecimalTest, TextBeyondTheWindowIsCutNotOverrun) {
  // 40 nines: the high 8 integer digits fall out of the window.
  EXPECT_EQ(D(std::string(40, '9')).ToText(), std::string(32, '9'));
  // 40 fraction digits: only 32 are kept.
  EXPECT_EQ(D("0." + std::string(40, '1')).ToText(), "0." + std::string(32, '1'));
  EXPECT_EQ(D("0." + std::string(40, '0') + "1").ToText(), "0");
  // A very long text still ends where the number ends.
  const std::string huge = std::string(5000, '7') + "." + std::string(5000, '3') + "x";
  // Even with 5000 digits on each side of the point both counts stop at 32, and the trailing x
  // ends the number.
  EXPECT_EQ(D(huge).IntegerDigits(), 32);
  EXPECT_EQ(D(huge).FractionDigits(), 32);
  // Exponents move digits out of the window in both directions.
  EXPECT_EQ(D("1.0e40").ToText(), "0");
  EXPECT_EQ(D("1.0e-40").ToText(), "0");
  EXPECT_EQ(D("1.0e31").ToText(), "1" + std::string(31, '0'));
}

// Two bytes hold a sign nibble and 3 digits, so {0x00, 0x50} with 2 places is 0.50 and prints as
// 0.5, while {0x01, 0x00} with 0 places is 100.
TEST(DecimalTest, MinimalText) {
  uint8_t half[2] = {0x00, 0x50};     // DECIMAL(3,2) 0.50
  uint8_t hundred[2] = {0x01, 0x00};  // DECIMAL(3,0) 100
  EXPECT_EQ(Decimal::FromPacked(half, 2, 2).ToText(), "0.5");
  EXPECT_EQ(Decimal::FromPacked(hundred, 2, 0).ToText(), "100");
  EXPECT_EQ(D("12.50").ToText(), "12.5");
  EXPECT_EQ(D("3.00").ToText(), "3");
  EXPECT_EQ(D("-0.000").ToText(), "0");
  EXPECT_EQ(Decimal().ToText(), "0");
}

// DECIMAL puts the sign in the first nibble (F negative, 0 positive) and the digits after it.
// PDECIMAL puts the digits first and the sign in the last nibble (D negative, F positive). Either
// way 3 bytes hold the 5 digits of 123.45.
TEST(DecimalTest, PackedLayouts) {
  uint8_t dec[3], pdec[3];
  D("-123.45").StorePacked(dec, 3, 2);
  D("-123.45").StorePdecimal(pdec, 3, 2);
  EXPECT_EQ(Hex(dec, 3), "F1 23 45");
  EXPECT_EQ(Hex(pdec, 3), "12 34 5D");
  D("123.45").StorePacked(dec, 3, 2);
  D("123.45").StorePdecimal(pdec, 3, 2);
  EXPECT_EQ(Hex(dec, 3), "01 23 45");
  EXPECT_EQ(Hex(pdec, 3), "12 34 5F");
}

// Reading is looser than writing. In DECIMAL any non-zero sign nibble means negative, in PDECIMAL
// only D does, and a nibble above 9 in a digit position counts as 0.
TEST(DecimalTest, PackedReading) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool sign_last;
    int places;
    const char* value;
  } cases[] = {
      {"DECIMAL negative", {0xF1, 0x23, 0x45}, false, 2, "-123.45"},
      {"DECIMAL any non-zero sign nibble is negative", {0x81, 0x23, 0x45}, false, 2, "-123.45"},
      {"DECIMAL negative zero reads as zero", {0xF0, 0x00, 0x00}, false, 2, "0"},
      {"DECIMAL no places", {0x01, 0x23, 0x45}, false, 0, "12345"},
      {"DECIMAL all fraction", {0x01, 0x23, 0x45}, false, 5, "0.12345"},
      {"PDECIMAL negative", {0x12, 0x34, 0x5D}, true, 2, "-123.45"},
      {"PDECIMAL C sign is positive", {0x12, 0x34, 0x5C}, true, 2, "123.45"},
      {"PDECIMAL B sign is positive", {0x12, 0x34, 0x5B}, true, 2, "123.45"},
      {"non-digit nibbles read as 0", {0x0A, 0xB3, 0x45}, false, 0, "345"},
      {"one byte", {0x07}, false, 0, "7"},
  };
  for (const auto& c : cases) {
    const int size = static_cast<int>(c.bytes.size());
    const Decimal d = c.sign_last ? Decimal::FromPdecimal(c.bytes.data(), size, c.places)
                                  : Decimal::FromPacked(c.bytes.data(), size, c.places);
    EXPECT_EQ(d.ToText(), c.value) << c.name;
  }
}

// Storing rounds half away from zero on the first dropped digit only, then keeps as many low
// digits as the field holds. For example, 999.995 rounds to 1000.00, but 3 bytes with 2 places
// leave room for 3 integer digits, so the leading 1 is lost and 0 is stored.
TEST(DecimalTest, StoreRoundsAndDropsHighDigits) {
  struct Case {
    const char* name;
    const char* value;
    int size, places;
    const char* stored;
  } cases[] = {
      {"round up", "2.345", 2, 2, "2.35"},
      {"round half away from zero", "-2.345", 2, 2, "-2.35"},
      {"only the first dropped digit decides", "2.3449", 2, 2, "2.34"},
      {"negative half to units", "-2.5", 2, 0, "-3"},
      {"carry grows the number", "9.995", 3, 2, "10"},
      {"rounds to zero without sign", "-0.004", 2, 2, "0"},
      {"high digits lost", "12345.67", 3, 2, "345.67"},
      {"high digits lost, negative", "-12345.67", 3, 2, "-345.67"},
      {"carry out of the field is lost", "999.995", 3, 2, "0"},
      {"more places than the value has", "1.5", 4, 4, "1.5"},
  };
  for (const auto& c : cases) {
    // 16 bytes cover every size in the cases; each value is written in both layouts and read back
    // with the same size and places.
    uint8_t a[16], b[16];
    D(c.value).StorePacked(a, c.size, c.places);
    D(c.value).StorePdecimal(b, c.size, c.places);
    EXPECT_EQ(Decimal::FromPacked(a, c.size, c.places).ToText(), c.stored) << c.name << " DECIMAL";
    EXPECT_EQ(Decimal::FromPdecimal(b, c.size, c.places).ToText(), c.stored) << c.name << " PDECIMAL";
  }
  // A value rounded to zero is stored with a positive sign.
  uint8_t z[2];
  D("-0.004").StorePacked(z, 2, 2);
  EXPECT_EQ(Hex(z, 2), "00 00");
}

// Rounded goes half away from zero and Truncated toward zero; places below 0 act as 0, and places
// beyond the fraction change nothing.
TEST(DecimalTest, RoundedAndTruncated) {
  EXPECT_EQ(D("2.345").Rounded(2).ToText(), "2.35");
  EXPECT_EQ(D("2.345").Truncated(2).ToText(), "2.34");
  EXPECT_EQ(D("-2.349").Truncated(2).ToText(), "-2.34");
  EXPECT_EQ(D("0.5").Rounded(0).ToText(), "1");
  EXPECT_EQ(D("0.49").Rounded(0).ToText(), "0");
  EXPECT_EQ(D("1.25").Rounded(-3).ToText(), "1");  // negative places count as 0
  EXPECT_EQ(D("1.25").Rounded(40).ToText(), "1.25");
}

// Sums and products lose only digits outside the window. Quotients are cut, not rounded, at 32
// fraction digits, and dividing by zero yields zero instead of an error. In the 1.0e30 case, 123
// times 10^30 has 33 integer digits, so the leading 1 goes.
TEST(DecimalTest, Arithmetic) {
  struct Case {
    const char* name;
    const char* a;
    char op;
    const char* b;
    const char* result;
  } cases[] = {
      {"0.1 + 0.2 is exact", "0.1", '+', "0.2", "0.3"},
      {"add with carry", "999.99", '+', "0.01", "1000"},
      {"mixed signs, larger negative", "5", '+', "-7.25", "-2.25"},
      {"opposites give unsigned zero", "-5", '+', "5", "0"},
      {"subtract past zero", "1.5", '-', "2", "-0.5"},
      {"subtract negatives", "-1.5", '-', "-2", "0.5"},
      {"realistic product", "12345.67", '*', "89.1234", "1100288.085678"},
      {"product sign", "-1.5", '*', "2", "-3"},
      {"product by zero", "-1.5", '*', "0", "0"},
      {"fraction digits beyond 32 are cut", "0.0000000000000001", '*', "0.00000000000000000123", "0"},
      {"integer digits beyond 32 are cut", "123", '*', "1.0e30",
       "23"
       "000000000000000000000000000000"},
      {"quotient exact", "1", '/', "8", "0.125"},
      {"quotient of negatives", "-7", '/', "2", "-3.5"},
      {"quotient by a power of ten", "12345.67", '/', "100", "123.4567"},
      {"quotient keeps 32 fraction digits", "1", '/', "3",
       "0."
       "33333333333333333333333333333333"},
      {"realistic quotient", "12345.67", '/', "89.1234", "138.52332832903592098147063509695545"},
      {"repeating quotient", "1", '/', "7", "0.14285714285714285714285714285714"},
      {"large quotient", "987654321.123456789", '/', "0.000123",
       "8029709927832.98202439024390243902439024390243"},
      {"quotient just below one", "99999", '/', "99999.0001", "0.99999999899999000090001899928997"},
      {"tiny dividend", "0.00000000000000000001", '/', "3", "0.00000000000000000000333333333333"},
      {"negative by negative", "-1000000", '/', "-0.0007", "1428571428.57142857142857142857142857142857"},
      {"long divisor", "0.0000000001", '/', "99999999999", "0.00000000000000000000100000000001"},
      {"division by zero gives zero", "5", '/', "0", "0"},
      {"zero divided", "0", '/', "7", "0"},
      {"quotient above the window loses high digits", "1.0e20", '/', "0.00000000000000000001", "0"},
  };
  for (const auto& c : cases) {
    const Decimal a = D(c.a), b = D(c.b);
    // r starts at zero, so an op character missing from the switch would compare as "0".
    Decimal r;
    switch (c.op) {
      case '+':
        r = a + b;
        break;
      case '-':
        r = a - b;
        break;
      case '*':
        r = a * b;
        break;
      case '/':
        r = a / b;
        break;
    }
    EXPECT_EQ(r.ToText(), c.result) << c.name;
  }
}

// q = a / b is the quotient cut at 32 fraction digits exactly when
// 0 <= a - q * b < b * 10^-32 (b a positive integer keeps q * b exact).
TEST(DecimalTest, QuotientsAreCutExactly) {
  // A linear congruential generator with a fixed seed makes the 2000 cases repeat on every run;
  // each draw comes from the high bits of the state.
  uint64_t seed = 12345;
  auto next = [&seed](uint64_t range) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % range;
  };
  // unit is 10^-32, the smallest step the fraction window holds.
  const Decimal unit = D("1.0e-32");
  for (int i = 0; i < 2000; ++i) {
    // The dividend has up to 12 integer digits and a fraction text of up to 6 digits; the divisor
    // is a positive integer from 1 to 999999.
    const std::string a_text = std::to_string(next(1000000000000ULL)) + "." + std::to_string(next(1000000));
    const Decimal a = D(a_text), b = Decimal::FromLong(static_cast<int64_t>(next(999999) + 1));
    const Decimal q = a / b;
    const Decimal r = a - q * b;
    // ASSERT stops at the first failing case, and the message names its operands.
    ASSERT_FALSE(r.IsNegative()) << a_text << " / " << b.ToText();
    ASSERT_LT(r, b * unit) << a_text << " / " << b.ToText();
  }
}

// Quotients keep 32 fraction digits, so storing at fewer places rounds on a real digit. For 2/3 =
// 0.666...6, the fifth fraction digit 6 lifts 0.6666 to 0.6667. With 6 bytes and 9 places, 11
// digits fit, and -2/3 becomes -0.666666667.
TEST(DecimalTest, StoredQuotientRoundsOnTheDecidingDigit) {
  uint8_t f[6];
  (D("1") / D("3")).StorePacked(f, 6, 4);
  EXPECT_EQ(Decimal::FromPacked(f, 6, 4).ToText(), "0.3333");
  (D("2") / D("3")).StorePacked(f, 6, 4);
  EXPECT_EQ(Decimal::FromPacked(f, 6, 4).ToText(), "0.6667");
  (D("-2") / D("3")).StorePdecimal(f, 6, 9);
  EXPECT_EQ(Decimal::FromPdecimal(f, 6, 9).ToText(), "-0.666666667");
}

// A negative exponent gives the reciprocal of the positive power. A zero base with a negative
// exponent gives 0, and 10^40 leaves the window and comes out as 0.
TEST(DecimalTest, Power) {
  struct Case {
    const char* name;
    const char* base;
    int32_t exponent;
    const char* result;
  } cases[] = {
      {"integer power", "2", 10, "1024"},
      {"fraction squared", "1.5", 2, "2.25"},
      {"zero exponent", "7.5", 0, "1"},
      {"negative exponent", "2", -2, "0.25"},
      {"negative power of ten", "10", -3, "0.001"},
      {"negative base, odd exponent", "-3", 3, "-27"},
      {"zero to a negative power", "0", -1, "0"},
      {"growth beyond the window loses high digits", "10", 40, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(D(c.base).Pow(c.exponent).ToText(), c.result) << c.name;
}

// Doubles convert through 15 significant digits, which removes binary noise such as that in 0.1 +
// 0.2 and limits 1/3 to 15 threes. Values outside the window and NaN give 0.
TEST(DecimalTest, FromReal) {
  struct Case {
    const char* name;
    double value;
    const char* text;
  } cases[] = {
      {"binary fraction noise is rounded away", 0.1, "0.1"},
      {"sum noise too", 0.1 + 0.2, "0.3"},
      {"fifteen significant digits", 1.0 / 3, "0.333333333333333"},
      {"negative", -2.5, "-2.5"},
      {"integer", 123456789.0, "123456789"},
      {"large but inside the window", 1.5e30,
       "15"
       "00000000000000000000000000000"},
      {"above the window", 1e40, "0"},
      {"below the window", 1e-40, "0"},
      {"not a number", std::nan(""), "0"},
      {"zero", 0.0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decimal::FromReal(c.value).ToText(), c.text) << c.name;
}

// ToLong cuts toward zero and clamps to the 32-bit range, and ToInt64 clamps the same way to 64
// bits. FromLong accepts INT64_MIN, whose magnitude has no positive int64.
TEST(DecimalTest, ToLongTruncatesAndSaturates) {
  struct Case {
    const char* name;
    const char* text;
    int32_t value;
  } cases[] = {
      {"truncates", "2.9", 2},
      {"truncates toward zero", "-2.9", -2},
      {"largest", "2147483647", 2147483647},
      {"smallest", "-2147483648", -2147483647 - 1},
      {"above saturates", "3000000000", 2147483647},
      {"below saturates", "-3000000000", -2147483647 - 1},
      {"many digits saturate", "12345678901234567890123456789", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(D(c.text).ToLong(), c.value) << c.name;
  EXPECT_EQ(D("-" + std::string(30, '9')).ToInt64(), INT64_MIN);
  EXPECT_EQ(D("9223372036854775807").ToInt64(), INT64_MAX);
  EXPECT_EQ(Decimal::FromLong(INT64_MIN).ToText(), "-9223372036854775808");
}

// Exact equality holds because each expected double is the one nearest to its decimal text; 32
// nines convert to 1e32.
TEST(DecimalTest, ToReal) {
  EXPECT_EQ(D("12.5").ToReal(), 12.5);
  EXPECT_EQ(D("0.1").ToReal(), 0.1);
  EXPECT_EQ(D("-123.45").ToReal(), -123.45);
  EXPECT_EQ(D("0").ToReal(), 0.0);
  EXPECT_EQ(D(std::string(32, '9')).ToReal(), 1e32);
}

// Compare returns -1, 0 or 1 and treats -0 as 0, and the digit counts ignore leading and trailing
// zeros. Digit indexes cells from kUnitsCell regardless of sign: for 12.5, kUnitsCell + 1 is the
// tens digit 1, kUnitsCell - 1 is the tenths digit 5, and an index outside the number gives 0.
TEST(DecimalTest, CompareAndDigitCounts) {
  EXPECT_LT(D("-1"), D("0"));
  EXPECT_LT(D("0"), D("0.5"));
  EXPECT_LT(D("-2"), D("-1.5"));
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_EQ(Decimal::Compare(D("-0"), D("0")), 0);
  EXPECT_EQ(Decimal::Compare(D("10"), D("9.99")), 1);
  EXPECT_EQ(D("120.50").IntegerDigits(), 3);
  EXPECT_EQ(D("120.50").FractionDigits(), 1);
  EXPECT_EQ(D("0.05").IntegerDigits(), 0);
  EXPECT_EQ(D("0.05").FractionDigits(), 2);
  EXPECT_EQ(D("-12.5").Digit(Decimal::kUnitsCell + 1), 1);
  EXPECT_EQ(D("-12.5").Digit(Decimal::kUnitsCell - 1), 5);
  EXPECT_EQ(D("-12.5").Digit(-1), 0);
  EXPECT_TRUE(D("-12.5").IsNegative());
  EXPECT_FALSE((-D("0")).IsNegative());
  EXPECT_EQ(D("-12.5").Abs().ToText(), "12.5");
}

// A comma-decimal locale must not change how numbers are read or written.
TEST(DecimalTest, IndependentOfTheCLocale) {
  // Tries common comma-decimal locale names until setlocale accepts one; a failed call leaves the
  // locale unchanged, so a skip needs no restore.
  const char* found = nullptr;
  for (const char* name :
       {"ru_RU.UTF-8", "ru_RU.utf8", "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.CP1251"}) {
    if (std::setlocale(LC_ALL, name)) {
      found = name;
      break;
    }
  }
  if (!found) GTEST_SKIP() << "no comma-decimal locale is installed on this machine";
  // Both conversions run under the comma locale. "C" is restored before any check, so later tests
  // are unaffected even when these fail.
  const Decimal d = D("12.5");
  const double real = d.ToReal();
  const std::string text = Decimal::FromReal(12.5).ToText();
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(real, 12.5) << found;
  EXPECT_EQ(text, "12.5") << found;
}

// Captures runtime errors instead of ending the test program.
class DecimalStackTest : public testing::Test {
 protected:
  // The error hook records each number, and the empty halt hook keeps a runtime error from ending
  // the test program.
  void SetUp() override {
    SetRuntimeErrorHook([this](int n, const std::string&) { errors.push_back(n); });
    SetHaltHook([](int, const std::string&) {});
  }
  // The hooks are process-wide, so they are cleared before this fixture and its errors list are
  // destroyed.
  void TearDown() override {
    SetRuntimeErrorHook(nullptr);
    SetHaltHook(nullptr);
  }
  std::vector<int> errors;
  DecimalStack stack;
};

// 7.5 is pushed below 2, so each case shows which operand comes from where. Every case leaves one
// result and pops it, which empties the stack for the next case.
TEST_F(DecimalStackTest, BinaryOperationsWorkOnLowerAndTop) {
  struct Case {
    const char* name;
    void (DecimalStack::*op)();
    const char* result;  // of 7.5 op 2
  } cases[] = {
      {"add", &DecimalStack::Add, "9.5"},
      {"subtract: lower - top", &DecimalStack::Subtract, "5.5"},
      {"reverse subtract: top - lower", &DecimalStack::ReverseSubtract, "-5.5"},
      {"multiply", &DecimalStack::Multiply, "15"},
      {"divide: lower / top", &DecimalStack::Divide, "3.75"},
      {"power: lower ^ top", &DecimalStack::Power, "56.25"},
  };
  for (const auto& c : cases) {
    stack.PushText("7.5");
    stack.PushLong(2);
    (stack.*c.op)();
    EXPECT_EQ(stack.Count(), 1) << c.name;
    EXPECT_EQ(stack.Pop().ToText(), c.result) << c.name;
  }
  EXPECT_TRUE(errors.empty());
}

// An exponent of 2.9 acts as 2, so 3 gives 9.
TEST_F(DecimalStackTest, PowerTakesTheIntegerPartOfTheExponent) {
  stack.PushLong(3);
  stack.PushText("2.9");
  stack.Power();
  EXPECT_EQ(stack.Pop().ToText(), "9");
}

// TestZero leaves the top in place, while Compare pops both entries and returns -1, 0 or 1 for
// lower against top. The -4.25 pushed as a double compares equal to the negated text value.
TEST_F(DecimalStackTest, UnaryOperationsCompareAndTest) {
  stack.PushText("-4.25");
  stack.Absolute();
  EXPECT_EQ(stack.Top().ToText(), "4.25");
  stack.Negate();
  EXPECT_EQ(stack.Top().ToText(), "-4.25");
  EXPECT_FALSE(stack.TestZero());
  stack.PushReal(-4.25);
  EXPECT_EQ(stack.Compare(), 0);
  EXPECT_EQ(stack.Count(), 0);
  stack.PushLong(1);
  stack.PushLong(2);
  EXPECT_EQ(stack.Compare(), -1);
  stack.PushText("0.000");
  EXPECT_TRUE(stack.TestZero());
  stack.Pop();
  EXPECT_TRUE(errors.empty());
}

// Each store pops and rounds: -123.454 becomes -123.45 and 123.455 becomes 123.46, hence the 6
// before the F sign nibble. Pushed back and added, they give 0.01, which StoreLong truncates to 0,
// as it truncates -99.99 to -99.
TEST_F(DecimalStackTest, StoresPopTheTop) {
  uint8_t packed[3], pdec[3];
  stack.PushText("-123.454");
  stack.StorePacked(packed, 3, 2);
  stack.PushText("123.455");
  stack.StorePdecimal(pdec, 3, 2);
  EXPECT_EQ(Hex(packed, 3), "F1 23 45");
  EXPECT_EQ(Hex(pdec, 3), "12 34 6F");
  stack.PushPacked(packed, 3, 2);
  stack.PushPdecimal(pdec, 3, 2);
  stack.Add();
  EXPECT_EQ(stack.StoreLong(), 0);
  stack.PushText("-99.99");
  EXPECT_EQ(stack.StoreLong(), -99);
  EXPECT_EQ(stack.Count(), 0);
}

// The string stack belongs to the thread state and may already hold entries, so the check is made
// against the count taken before the store.
TEST_F(DecimalStackTest, StoreAsTextPushesTheMinimalText) {
  StringStack& strings = TheStringStack();
  const int before = strings.Count();
  stack.PushText("0012.500");
  stack.StoreAsText();
  EXPECT_EQ(stack.Count(), 0);
  ASSERT_EQ(strings.Count(), before + 1);
  EXPECT_EQ(strings.PopText(), "12.5");
}

TEST_F(DecimalStackTest, OverflowAndUnderflowAreRuntimeErrors) {
  // Pushing 0 to kCapacity - 1 fills the stack. The next push reports kDecimalStackOverflow once
  // and is discarded, so the top still holds the last accepted value.
  for (int i = 0; i < DecimalStack::kCapacity; ++i) stack.PushLong(i);
  EXPECT_TRUE(errors.empty());
  stack.PushLong(99);
  EXPECT_EQ(errors, std::vector<int>{kDecimalStackOverflow});
  EXPECT_EQ(stack.Count(), DecimalStack::kCapacity);
  EXPECT_EQ(stack.Pop().ToText(), "9");  // the eleventh push was not stored

  // Popping an empty stack reports underflow and yields zero; Add with one entry reports underflow
  // and leaves that entry.
  DecimalStack empty;
  errors.clear();
  EXPECT_TRUE(empty.Pop().IsZero());
  empty.PushLong(1);
  empty.Add();
  EXPECT_EQ(errors, (std::vector<int>{kDecimalStackUnderflow, kDecimalStackUnderflow}));
  EXPECT_EQ(empty.Count(), 1);
}

}  // namespace
}  // namespace pw
