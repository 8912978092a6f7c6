/*
 * Tests the value layer. ValueRef objects read and write typed fields in raw byte storage,
 * Variable allocates storage together with its ValueRef, and free functions convert numbers and
 * text, pack dates, choose a common working type and do arithmetic. Storage is checked byte by
 * byte through Hex dumps. ValueTest sends runtime errors to hooks that record the error number and
 * text, so a failing operation does not end the program. Its TearDown requires both the string and
 * decimal work stacks to be empty, so every path that pushes must also pop, including paths that
 * fail.
 */
#include "core/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/codepage.h"
#include "core/errors.h"
#include "core/locale.h"
#include "core/string_stack.h"
#include "core/thread_state.h"

namespace pw {
namespace {

// Uppercase two-digit bytes separated by spaces, for example {0x01, 0xD0} gives "01 D0".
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

std::string W(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp1251(utf8, out)) << utf8;
  return out;
}

// Runtime errors are captured instead of ending the test program; the
// work stacks must be balanced after every test.
class ValueTest : public testing::Test {
 protected:
  void SetUp() override {
    // The error hook records each error number and keeps the latest text. The halt hook does
    // nothing, so a halt cannot end the test program.
    SetRuntimeErrorHook([this](int n, const std::string& text) {
      errors.push_back(n);
      last_text = text;
    });
    SetHaltHook([](int, const std::string&) {});
  }
  // Hooks are cleared and the locale restored before the stack balance is checked.
  void TearDown() override {
    SetRuntimeErrorHook(nullptr);
    SetHaltHook(nullptr);
    ResetLocale();
    EXPECT_EQ(TheStringStack().Count(), 0);
    EXPECT_EQ(TheDecimalStack().Count(), 0);
  }
  std::vector<int> errors;
  std::string last_text;
};

TEST(TypeNameTest, NamesAndUnknownCodes) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {{0, "END"},     {1, "BYTE"},     {10, "DECIMAL"}, {15, "ANY"},
               {17, "(17)"},   {18, "STRING"},  {22, "GROUP"},   {28, "STACKSTR"},
               {30, "STDNUM"}, {31, "UNKNOWN"}, {-1, "UNKNOWN"}, {255, "UNKNOWN"}};
  // Code 17 is inside the named range but has no name, so it prints as "(17)". Codes outside the
  // range print as UNKNOWN.
  for (const auto& c : cases) EXPECT_EQ(TypeName(c.code), c.name) << c.code;
}

TEST(NumberTextTest, LongAndRealToText) {
  EXPECT_EQ(LongToText(0), "0");
  EXPECT_EQ(LongToText(-2147483648LL), "-2147483648");
  EXPECT_EQ(LongToText(INT64_MIN), "-9223372036854775808");
  struct Case {
    const char* name;
    double value;
    const char* text;
  } cases[] = {
      {"fourteen significant digits", 1.0 / 3, "0.33333333333333"},
      {"integral value has no point", 5, "5"},
      {"fraction", 12.5, "12.5"},
      {"negative fraction", -0.5, "-0.5"},
      {"trailing integer zeros stay", 100, "100"},
      {"last digit rounded", 2.0 / 3, "0.66666666666667"},
      {"binary noise rounded away", 0.1 + 0.2, "0.3"},
      {"fourteen integer digits", 12345678901234.0, "12345678901234"},
      {"fifteen integer digits go exponential", 1e14, "1E+14"},
      {"rounding carries into the exponent", 99999999999999.9, "1E+14"},
      {"small fixed", 0.0001, "0.0001"},
      {"smaller goes exponential", 0.00001, "1E-05"},
      {"exponential fraction", 1.5e-5, "1.5E-05"},
      {"three exponent digits", 1e-100, "1E-100"},
      {"longest text: 21 characters", -1.2345678901234e-100, "-1.2345678901234E-100"},
      {"negative zero", -0.0, "0"},
      {"not a number", std::nan(""), "NAN"},
      {"infinity", -std::numeric_limits<double>::infinity(), "-INF"},
  };
  // Fixed notation is used for up to 14 integer digits and down to 0.0001, otherwise exponential
  // with at least two exponent digits. Rounding 99999999999999.9 to 14 digits gives 1e14, so it
  // switches form. Negative zero prints as "0".
  for (const auto& c : cases) EXPECT_EQ(RealToText(c.value), c.text) << c.name;
}

TEST(NumberTextTest, TextToReal) {
  struct Case {
    const char* name;
    const char* text;
    double value;
    size_t consumed;
  } cases[] = {
      {"white space, then stops at letters", " \t12.5xyz", 12.5, 6},
      {"exponent without point", "-1e3", -1000, 4},
      {"plus sign and leading point", "+.5", 0.5, 3},
      {"exponent letter without digits", "1e", 1, 1},
      {"exponent sign without digits", "1e+", 1, 1},
      {"trailing point", "5.", 5, 2},
      {"comma ends", "12,5", 12, 2},
      {"no hexadecimal", "0x10", 0, 1},
      {"no digits", "abc", 0, 0},
      {"point alone", ".", 0, 0},
      {"sign alone", "-", 0, 0},
      {"empty", "", 0, 0},
  };
  // used is preset to 99 so every case must write it. An exponent letter or sign without digits is
  // not consumed, so "1e" uses 1. "0x10" stops after the 0.
  for (const auto& c : cases) {
    size_t used = 99;
    EXPECT_EQ(TextToReal(c.text, &used), c.value) << c.name;
    EXPECT_EQ(used, c.consumed) << c.name;
  }
  // Overflow gives infinity and underflow gives zero, each setting errno to ERANGE.
  errno = 0;
  EXPECT_EQ(TextToReal("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(TextToReal("-1e-400"), 0.0);
  EXPECT_EQ(errno, ERANGE);
}

TEST(NumberTextTest, Numeric) {
  struct Case {
    const char* name;
    std::string text;
    int result;
  } cases[] = {
      {"trailing blanks removed", "12.5  ", 1},
      {"comma is not a point", "12,5", 0},
      {"empty", "", 1},
      {"all blanks", "    ", 1},
      {"leading blanks", "  12", 1},
      {"exponent", "1e5", 1},
      {"signs", "-3", 1},
      {"letters", "abc", 0},
      {"text after the number", "12 a", 0},
      {"only the first 39 characters count", std::string(39, '1') + "x", 1},
      {"40 digits", std::string(40, '1'), 1},
      {"tab is not removed at the end", "12\t", 0},
  };
  // Only trailing spaces are removed, and leading blanks are allowed. All-blank text counts as
  // numeric. Only the first 39 characters are examined, so 39 ones followed by x give 1.
  for (const auto& c : cases) EXPECT_EQ(Numeric(c.text), c.result) << c.name;
}

TEST(NumberTextTest, RealToLongTruncatesAndSaturates) {
  struct Case {
    const char* name;
    double value;
    int32_t result;
  } cases[] = {
      {"truncates", 2.9, 2},
      {"truncates toward zero", -2.9, -2},
      {"largest", 2147483647.0, 2147483647},
      {"above saturates", 1e10, 2147483647},
      {"below saturates", -1e10, -2147483647 - 1},
      {"not a number", std::nan(""), 0},
      {"infinity", std::numeric_limits<double>::infinity(), 2147483647},
  };
  // Values truncate toward zero and saturate to the 32-bit range. NaN gives 0 and infinity gives
  // the maximum.
  for (const auto& c : cases) EXPECT_EQ(RealToLong(c.value), c.result) << c.name;
}

TEST(NumberTextTest, IndependentOfTheCLocale) {
  const char* found = nullptr;
  for (const char* name :
       {"ru_RU.UTF-8", "ru_RU.utf8", "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.CP1251"}) {
    if (std::setlocale(LC_ALL, name)) {
      found = name;
      break;
    }
  }
  // The test needs a locale whose decimal separator is a comma and is skipped when none is
  // installed.
  if (!found) GTEST_SKIP() << "no comma-decimal locale is installed on this machine";
  // Every value is taken while the comma locale is active, and "C" is restored before the checks.
  // Each conversion must still use a point.
  const double parsed = TextToReal("12.5");
  const int numeric = Numeric("12.5");
  const std::string text = RealToText(12.5);
  Variable real(kReal, 8);
  real.Ref().AssignText("12.5");
  const double assigned = real.Ref().GetReal();
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(parsed, 12.5) << found;
  EXPECT_EQ(numeric, 1) << found;
  EXPECT_EQ(text, "12.5") << found;
  EXPECT_EQ(assigned, 12.5) << found;
}

TEST(PackedDateTest, Conversions) {
  uint8_t p[4];
  // Byte 0 is the day, byte 1 the month and bytes 2-3 the year, little-endian, which LoadU32
  // confirms as year*65536 + month*256 + day.
  DayToPackedDate(72687, p);  // 1 January 2000
  EXPECT_EQ(Hex(p, 4), "01 01 D0 07");
  EXPECT_EQ(LoadU32(p), 2000u * 65536 + 1 * 256 + 1);
  EXPECT_EQ(PackedDateToDay(p), 72687);
  DayToPackedDate(2994626, p);
  EXPECT_EQ(Hex(p, 4), "1F 0C 0F 27");
  // Numbers below 4 or above 2994626 are rejected and written as four zero bytes. Day 4 is the
  // first date, 1 January 1801.
  for (int32_t bad : {0, 3, 2994627, -5}) {
    std::fill_n(p, 4, 0xAA);
    DayToPackedDate(bad, p);
    EXPECT_EQ(Hex(p, 4), "00 00 00 00") << bad;
  }

  struct Case {
    const char* name;
    uint8_t day, month;
    uint16_t year;
    int32_t result;
  } cases[] = {
      {"first day", 1, 1, 1801, 4},
      {"days roll into the next month", 30, 2, 2001, 73113},
      {"year above 9999 is the last day", 5, 6, 10000, 2994626},
      {"all zero is no date", 0, 0, 0, 0},
      {"before 1801 is no date", 31, 12, 1800, 0},
      {"day zero is no date", 0, 1, 2000, 0},
  };
  // Reading back, days past the month's end roll forward, a year above 9999 gives the last day,
  // and a zero day or a year before 1801 gives 0.
  for (const auto& c : cases) {
    p[0] = c.day;
    p[1] = c.month;
    StoreU16(p + 2, c.year);
    EXPECT_EQ(PackedDateToDay(p), c.result) << c.name;
  }
}

TEST_F(ValueTest, AssignTextToEveryType) {
  // AssignText converts through each type's rules. BYTE and SHORT keep the low bits (300 - 256 =
  // 44), while LONG and ULONG saturate. LONG takes the leading number and truncates it. REAL
  // rejects a plus sign, unlike TextToReal. DECIMAL rounds to its places and drops high digits.
  // DECIMAL and PDECIMAL store the same packed digits with the sign in different places. CSTRING
  // keeps a final NUL, and PSTRING starts with a length byte.
  struct Case {
    const char* name;
    TypeCode type;
    int size, places;
    std::string input;
    std::string text;   // read back as text
    std::string bytes;  // the storage
  } cases[] = {
      {"BYTE keeps the low bits", kByte, 1, 0, "300", "44", "2C"},
      {"BYTE from negative", kByte, 1, 0, "-1", "255", "FF"},
      {"SHORT", kShort, 2, 0, "-2", "-2", "FE FF"},
      {"SHORT keeps the low bits", kShort, 2, 0, "40000", "-25536", "40 9C"},
      {"USHORT", kUShort, 2, 0, "65535", "65535", "FF FF"},
      {"LONG reads the leading number", kLong, 4, 0, "  -12.50abc", "-12", "F4 FF FF FF"},
      {"LONG saturates", kLong, 4, 0, "3000000000", "2147483647", "FF FF FF 7F"},
      {"ULONG above LONG", kULong, 4, 0, "3000000000", "3000000000", "00 5E D0 B2"},
      {"ULONG saturates below", kULong, 4, 0, "-5", "0", "00 00 00 00"},
      {"ULONG saturates above", kULong, 4, 0, "5000000000", "4294967295", "FF FF FF FF"},
      {"TIME", kTime, 4, 0, "100", "100", "64 00 00 00"},
      {"DATE packs the day number", kDate, 4, 0, "72687", "72687", "01 01 D0 07"},
      {"SREAL", kSReal, 4, 0, "0.5", "0.5", "00 00 00 3F"},
      {"REAL", kReal, 8, 0, "2.25", "2.25", "00 00 00 00 00 00 02 40"},
      {"REAL plus sign is no number", kReal, 8, 0, "+5", "0", "00 00 00 00 00 00 00 00"},
      {"BFLOAT4 as single", kBFloat4, 4, 0, "0.5", "0.5", "00 00 00 3F"},
      {"BFLOAT8 as double", kBFloat8, 8, 0, "2.25", "2.25", "00 00 00 00 00 00 02 40"},
      {"DECIMAL", kDecimal, 3, 2, "-123.45", "-123.45", "F1 23 45"},
      {"DECIMAL rounds", kDecimal, 2, 2, "2.345", "2.35", "02 35"},
      {"DECIMAL loses high digits", kDecimal, 2, 0, "12345", "345", "03 45"},
      {"PDECIMAL", kPDecimal, 3, 2, "-123.45", "-123.45", "12 34 5D"},
      {"STRING pads", kString, 8, 0, "abcde", "abcde   ", "61 62 63 64 65 20 20 20"},
      {"STRING cuts", kString, 2, 0, "abcde", "ab", "61 62"},
      {"CSTRING", kCString, 4, 0, "abcde", "abc", "61 62 63 00"},
      {"PSTRING", kPString, 4, 0, "abcde", "abc", "03 61 62 63"},
      {"PSTRING short", kPString, 4, 0, "a", "a", "01 61 00 00"},
      {"GROUP as a STRING", kGroup, 4, 0, "ab", "ab  ", "61 62 20 20"},
  };
  for (const auto& c : cases) {
    Variable v(c.type, c.size, c.places);
    v.Ref().AssignText(c.input);
    EXPECT_EQ(v.Ref().GetText(), c.text) << c.name;
    // The dump covers Ref().Size() bytes, so padding and terminators are checked too.
    EXPECT_EQ(Hex(v.Data(), v.Ref().Size()), c.bytes) << c.name;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ValueTest, TypeSizeAndPlaces) {
  struct Case {
    TypeCode type;
    int size, places;
    TypeCode answers;
    int answered_size, answered_places;
  } cases[] = {
      {kByte, 0, 0, kByte, 1, 0},         {kShort, 0, 0, kShort, 2, 0},     {kDate, 0, 0, kDate, 4, 0},
      {kReal, 0, 0, kReal, 8, 0},         {kBFloat4, 0, 0, kBFloat4, 4, 0}, {kDecimal, 6, 2, kDecimal, 6, 2},
      {kPDecimal, 3, 1, kPDecimal, 3, 1}, {kString, 10, 0, kString, 10, 0}, {kGroup, 12, 0, kString, 12, 0},
      {kCString, 5, 0, kCString, 5, 0},   {kPString, 5, 0, kPString, 5, 0},
  };
  // Size 0 gets the type's fixed size, while DECIMAL and the strings keep the given size. GROUP
  // answers as STRING.
  for (const auto& c : cases) {
    Variable v(c.type, c.size, c.places);
    EXPECT_EQ(v.Ref().Type(), c.answers) << TypeName(c.type);
    EXPECT_EQ(v.Ref().Size(), c.answered_size) << TypeName(c.type);
    EXPECT_EQ(v.Ref().Places(), c.answered_places) << TypeName(c.type);
  }
}

// Worked reads: 2.99995 at 4 places rounds to 3.0000 and prints as "3". 70000.7 truncates to 70000
// and a SHORT keeps 70000 - 65536. A ULONG saturates from REAL but keeps the bits from LONG -1.
TEST_F(ValueTest, NumberAssignmentsAndReads) {
  Variable l(kLong, 4), r(kReal, 8), d(kDecimal, 6, 4), s(kString, 20), ul(kULong, 4), sh(kShort, 2);
  r.Ref().AssignReal(-2.9);
  EXPECT_EQ(r.Ref().GetLong(), -2);
  l.Ref().AssignReal(1e10);
  EXPECT_EQ(l.Ref().GetLong(), 2147483647);
  l.Ref().AssignReal(std::nan(""));
  EXPECT_EQ(l.Ref().GetLong(), 0);
  d.Ref().AssignReal(0.1);
  EXPECT_EQ(d.Ref().GetText(), "0.1");
  d.Ref().AssignReal(2.99995);
  EXPECT_EQ(d.Ref().GetText(), "3");
  EXPECT_EQ(d.Ref().GetLong(), 3);
  d.Ref().AssignLong(-7);
  EXPECT_EQ(d.Ref().GetReal(), -7.0);
  s.Ref().AssignReal(1.0 / 3);
  EXPECT_EQ(s.Ref().GetText(), "0.33333333333333    ");
  s.Ref().AssignLong(-42);
  EXPECT_EQ(s.Ref().GetLong(), -42);
  s.Ref().AssignText("  12.7");
  EXPECT_EQ(s.Ref().GetLong(), 12);
  EXPECT_DOUBLE_EQ(s.Ref().GetReal(), 12.7);
  ul.Ref().AssignReal(5e9);
  EXPECT_EQ(ul.Ref().GetReal(), 4294967295.0);
  ul.Ref().AssignReal(-1);
  EXPECT_EQ(ul.Ref().GetReal(), 0.0);
  ul.Ref().AssignLong(-1);  // LONG to ULONG keeps the bits
  EXPECT_EQ(ul.Ref().GetReal(), 4294967295.0);
  sh.Ref().AssignReal(70000.7);
  EXPECT_EQ(sh.Ref().GetLong(), 70000 - 65536);
  EXPECT_TRUE(errors.empty());
}

// 1/3 on the decimal stack rounds to 4 places as 0.3333. Each AssignFromDecimalStack pops its
// operand and PushDecimal pushes one back, so the stack ends empty for TearDown.
TEST_F(ValueTest, DecimalStackAssignmentRoundsToThePlaces) {
  Variable d(kDecimal, DecimalBytes(10), 4), real(kSReal, 4), text(kCString, 10);
  DecimalStack& ds = TheDecimalStack();
  ds.PushLong(1);
  ds.PushLong(3);
  ds.Divide();
  d.Ref().AssignFromDecimalStack();
  EXPECT_EQ(d.Ref().GetText(), "0.3333");
  d.Ref().PushDecimal();
  ds.PushText("0.0001");
  ds.Add();
  real.Ref().AssignFromDecimalStack();
  EXPECT_FLOAT_EQ(static_cast<float>(real.Ref().GetReal()), 0.3334f);
  ds.PushText("-2.50");
  text.Ref().AssignFromDecimalStack();
  // Trailing zeros of the decimal text are dropped in the CSTRING.
  EXPECT_EQ(text.Ref().GetText(), "-2.5");
}

TEST_F(ValueTest, StringPushesAreReferences) {
  Variable s(kString, 5);
  s.Ref().AssignText("abc");
  // PushString pushes a reference to the storage, so a later byte change shows when popped, along
  // with the blank padding.
  s.Ref().PushString();
  EXPECT_EQ(TheStringStack().TopKind(), StringStack::Kind::kRef);
  s.Data()[0] = 'x';
  EXPECT_EQ(TheStringStack().PopText(), "xbc  ");
}

TEST(CommonTypeTest, Rules) {
  struct Case {
    const char* name;
    TypeCode a, b;
    bool division;
    WorkType work;
  } cases[] = {
      {"STRING with CSTRING", kString, kCString, false, WorkType::kString},
      {"PSTRING with STRING", kPString, kString, false, WorkType::kString},
      {"STRING with BLOB", kString, kBlob, false, WorkType::kString},
      {"STRING with PICTURE", kString, kPicture, false, WorkType::kString},
      {"CSTRING with PSTRING is decimal", kCString, kPString, false, WorkType::kDecimal},
      {"STRING with MEMO is decimal", kString, kMemo, false, WorkType::kDecimal},
      {"STRING with LONG is decimal", kString, kLong, false, WorkType::kDecimal},
      {"LONG with LONG", kLong, kLong, false, WorkType::kLong},
      {"LONG with SHORT is decimal", kLong, kShort, false, WorkType::kDecimal},
      {"LONG with REAL", kLong, kReal, false, WorkType::kReal},
      {"STRING with REAL", kString, kReal, false, WorkType::kReal},
      {"SREAL is not REAL", kSReal, kLong, false, WorkType::kDecimal},
      {"DECIMAL with PDECIMAL", kDecimal, kPDecimal, false, WorkType::kDecimal},
      {"division of strings is REAL", kString, kString, true, WorkType::kReal},
      {"division of LONGs stays LONG", kLong, kLong, true, WorkType::kLong},
      {"division of decimals", kDecimal, kLong, true, WorkType::kDecimal},
      {"division with REAL", kReal, kDecimal, true, WorkType::kReal},
  };
  // STRING pairs with CSTRING, PSTRING, BLOB and PICTURE as text, but CSTRING with PSTRING works
  // as decimal. REAL on either side gives REAL, and LONG stays LONG only with LONG. Division turns
  // two strings into REAL.
  for (const auto& c : cases) EXPECT_EQ(CommonType(c.a, c.b, c.division), c.work) << c.name;
}

// Sets a variable from text, for the comparison table.
struct Operand {
  TypeCode type;
  int size, places;
  const char* text;
};

TEST_F(ValueTest, CompareInTheCommonType) {
  struct Case {
    const char* name;
    Operand a, b;
    int result;
  } cases[] = {
      {"CSTRING and PSTRING compare as numbers", {kCString, 5, 0, "10"}, {kPString, 5, 0, "9"}, 1},
      {"STRING and CSTRING compare as text", {kString, 4, 0, "10"}, {kCString, 5, 0, "9"}, -1},
      {"trailing blanks do not count", {kString, 6, 0, "abc"}, {kCString, 5, 0, "abc"}, 0},
      {"LONG", {kLong, 4, 0, "-5"}, {kLong, 4, 0, "3"}, -1},
      {"LONG and REAL", {kLong, 4, 0, "3"}, {kReal, 8, 0, "2.5"}, 1},
      {"DECIMAL and SREAL", {kDecimal, 3, 2, "0.5"}, {kSReal, 4, 0, "0.5"}, 0},
      {"DATE and LONG as day numbers", {kDate, 4, 0, "72687"}, {kLong, 4, 0, "72688"}, -1},
      {"DECIMAL places differ", {kDecimal, 3, 2, "1.50"}, {kPDecimal, 3, 0, "1.5"}, -1},
  };
  // Compare returns -1, 0 or 1 in the common type. CSTRING "10" and PSTRING "9" compare as
  // numbers, so 10 > 9. STRING and CSTRING compare as text, so "10" < "9". PDECIMAL with 0 places
  // stores "1.5" rounded to 2, which is above 1.50.
  for (const auto& c : cases) {
    Variable a(c.a.type, c.a.size, c.a.places), b(c.b.type, c.b.size, c.b.places);
    a.Ref().AssignText(c.a.text);
    b.Ref().AssignText(c.b.text);
    EXPECT_EQ(a.Ref().Compare(b.Ref()), c.result) << c.name;
    EXPECT_EQ(b.Ref().Compare(a.Ref()), -c.result) << c.name << " (swapped)";
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ValueTest, StringCompareUsesTheCollation) {
  Variable a(kString, 3), b(kString, 3);
  a.Ref().AssignText("a");
  b.Ref().AssignText("b");
  EXPECT_EQ(a.Ref().Compare(b.Ref()), -1);
  // Swapping two weights reverses the result, so STRING compares go through the collation table.
  std::swap(Locale().collation['a'], Locale().collation['b']);
  EXPECT_EQ(a.Ref().Compare(b.Ref()), 1);
}

TEST_F(ValueTest, Arithmetic) {
  struct Case {
    const char* name;
    Operand a;
    ArithOp op;
    Operand b;
    Operand result;  // type of the target, and the expected text
  } cases[] = {
      {"LONG sum", {kLong, 4, 0, "2"}, ArithOp::kAdd, {kLong, 4, 0, "3"}, {kLong, 4, 0, "5"}},
      {"LONG overflow reaches a REAL target exactly",
       {kLong, 4, 0, "2147483647"},
       ArithOp::kAdd,
       {kLong, 4, 0, "2147483647"},
       {kReal, 8, 0, "4294967294"}},
      {"LONG overflow saturates a LONG target",
       {kLong, 4, 0, "2147483647"},
       ArithOp::kMultiply,
       {kLong, 4, 0, "2"},
       {kLong, 4, 0, "2147483647"}},
      {"LONG division truncates",
       {kLong, 4, 0, "-7"},
       ArithOp::kDivide,
       {kLong, 4, 0, "2"},
       {kReal, 8, 0, "-3"}},
      {"LONG division by zero", {kLong, 4, 0, "7"}, ArithOp::kDivide, {kLong, 4, 0, "0"}, {kLong, 4, 0, "0"}},
      {"smallest LONG divided by -1",
       {kLong, 4, 0, "-2147483648"},
       ArithOp::kDivide,
       {kLong, 4, 0, "-1"},
       {kDecimal, 6, 0, "2147483648"}},
      {"DECIMAL is exact",
       {kDecimal, 3, 2, "0.1"},
       ArithOp::kAdd,
       {kDecimal, 3, 2, "0.2"},
       {kDecimal, 3, 2, "0.3"}},
      {"DECIMAL quotient rounds into the target",
       {kDecimal, 3, 0, "2"},
       ArithOp::kDivide,
       {kLong, 4, 0, "3"},
       {kDecimal, 3, 3, "0.667"}},
      {"DECIMAL division by zero",
       {kDecimal, 3, 0, "2"},
       ArithOp::kDivide,
       {kShort, 2, 0, "0"},
       {kDecimal, 3, 0, "0"}},
      {"strings work in REAL",
       {kString, 4, 0, "1.5"},
       ArithOp::kMultiply,
       {kCString, 4, 0, "2"},
       {kReal, 8, 0, "3"}},
      {"REAL subtraction",
       {kReal, 8, 0, "0.5"},
       ArithOp::kSubtract,
       {kLong, 4, 0, "2"},
       {kString, 6, 0, "-1.5  "}},
      {"REAL division by zero",
       {kReal, 8, 0, "1.5"},
       ArithOp::kDivide,
       {kReal, 8, 0, "0"},
       {kReal, 8, 0, "0"}},
      {"SREAL and LONG work in DECIMAL",
       {kSReal, 4, 0, "0.5"},
       ArithOp::kSubtract,
       {kLong, 4, 0, "3"},
       {kCString, 8, 0, "-2.5"}},
  };
  // The operation runs in the operands' common type and the result is assigned to r under r's own
  // type rules. LONG overflow therefore reaches a REAL target exactly but saturates a LONG target.
  // -7 / 2 truncates to -3, and 2 / 3 rounds to 0.667 at 3 places. Division by zero stores 0, and
  // the check after the loop shows it raises no error.
  for (const auto& c : cases) {
    Variable a(c.a.type, c.a.size, c.a.places), b(c.b.type, c.b.size, c.b.places);
    Variable r(c.result.type, c.result.size, c.result.places);
    a.Ref().AssignText(c.a.text);
    b.Ref().AssignText(c.b.text);
    Arithmetic(c.op, a.Ref(), b.Ref(), r.Ref());
    EXPECT_EQ(r.Ref().GetText(), c.result.text) << c.name;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ValueTest, ArithmeticResultMayBeAnOperand) {
  Variable a(kDecimal, 4, 2), b(kDecimal, 4, 2);
  a.Ref().AssignText("10.25");
  b.Ref().AssignText("0.75");
  // The target is also the first operand: 10.25 + 0.75 = 11.00, printed as "11".
  Arithmetic(ArithOp::kAdd, a.Ref(), b.Ref(), a.Ref());
  EXPECT_EQ(a.Ref().GetText(), "11");
}

TEST_F(ValueTest, OemAndAnsiConvertOnlyTheText) {
  // п and р are EF F0 in code page 1251 and AF E0 in code page 866.
  Variable s(kString, 4), c(kCString, 4), p(kPString, 4);
  for (Variable* v : {&s, &c, &p}) v->Ref().AssignText(W("пр"));
  c.Data()[3] = static_cast<uint8_t>(0xEF);  // beyond the NUL: not text
  p.Data()[3] = static_cast<uint8_t>(0xEF);  // beyond the length: not text
  // Only the text part converts. For STRING that is all four bytes, with blanks unchanged. For
  // CSTRING it ends at the NUL, and for PSTRING it is the bytes counted by the length byte. The
  // 0xEF bytes past the text stay as they were.
  for (Variable* v : {&s, &c, &p}) v->Ref().AnsiToOem();
  EXPECT_EQ(Hex(s.Data(), 4), "AF E0 20 20");
  EXPECT_EQ(Hex(c.Data(), 4), "AF E0 00 EF");
  EXPECT_EQ(Hex(p.Data(), 4), "02 AF E0 EF");
  for (Variable* v : {&s, &c, &p}) v->Ref().OemToAnsi();
  EXPECT_EQ(s.Ref().GetText(), W("пр  "));
  EXPECT_EQ(c.Ref().GetText(), W("пр"));
  EXPECT_EQ(p.Ref().GetText(), W("пр"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(ValueTest, UnsupportedOperationsAreParameterTypingErrors) {
  Variable l(kLong, 4);
  // LONG has no code page conversion, so the error number names the operation and the message is
  // the parameter typing text.
  l.Ref().OemToAnsi();
  EXPECT_EQ(errors, std::vector<int>{kOpOemToAnsi});
  EXPECT_EQ(last_text, "Internal error 12 : Parameter typing error");
  l.Ref().AnsiToOem();
  EXPECT_EQ(errors.back(), kOpAnsiToOem);

  // An ANY that refers to nothing supports nothing, and keeps the stacks
  // balanced when the program goes on.
  auto any = MakeAnyRef(nullptr);
  EXPECT_EQ(any->Type(), kAny);
  errors.clear();
  // With an ANY that refers to nothing, the reads return 0 and "". GetText and AssignText report
  // stack operations, so they go through the string stack.
  EXPECT_EQ(any->GetLong(), 0);
  EXPECT_EQ(any->GetText(), "");
  any->AssignText("x");
  // The failing AssignFromDecimalStack still consumes this push, which keeps the decimal stack
  // empty for TearDown.
  TheDecimalStack().PushLong(1);
  any->AssignFromDecimalStack();
  EXPECT_EQ(errors, (std::vector<int>{kOpGetLong, kOpPushString, kOpAssignFromStringStack,
                                      kOpAssignFromDecimalStack}));
}

TEST_F(ValueTest, TypesWithoutAClassAreStringStackError501) {
  uint8_t storage[8] = {};
  for (TypeCode t : {kEnd, kDum1, kTempUfo, kMemo, kClass, kQueue, kBlob, kStackStr, kStdNum}) {
    errors.clear();
    // These types have no value class, so MakeValueRef returns null and reports error 501.
    EXPECT_EQ(MakeValueRef(storage, t, 8), nullptr) << TypeName(t);
    EXPECT_EQ(errors, std::vector<int>{501}) << TypeName(t);
  }
  EXPECT_EQ(last_text, "Internal error 01 : String Stack Error");
  errors.clear();
  // A Variable of such a type still constructs after reporting 501, and its reference reads as "".
  Variable queue(kQueue, 8);
  EXPECT_EQ(errors, std::vector<int>{501});
  EXPECT_EQ(queue.Ref().GetText(), "");
}

TEST_F(ValueTest, AnyRefersToAnotherReference) {
  Variable s(kString, 4), l(kLong, 4);
  // An ANY reference forwards type, size, reads and writes to its target.
  auto any = MakeAnyRef(&s.Ref());
  EXPECT_EQ(any->Type(), kString);
  EXPECT_EQ(any->Size(), 4);
  any->AssignText("ab");
  EXPECT_EQ(s.Ref().GetText(), "ab  ");

  // An ANY variable holds the reference; the target can change.
  Variable slot(kAny, 0);
  ValueRef* target = &l.Ref();
  // A kAny Variable keeps a ValueRef pointer in its storage and reads it on each access, so
  // writing a new pointer retargets it.
  std::memcpy(slot.Data(), &target, sizeof target);
  slot.Ref().AssignLong(41);
  EXPECT_EQ(l.Ref().GetLong(), 41);
  EXPECT_EQ(slot.Ref().Type(), kLong);
  target = &s.Ref();
  std::memcpy(slot.Data(), &target, sizeof target);
  EXPECT_EQ(slot.Ref().GetText(), "ab  ");
  // A reference to an ANY reference.
  auto any2 = MakeAnyRef(any.get());
  EXPECT_EQ(any2->Compare(s.Ref()), 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ValueTest, FieldsInsideARecordAreUnaligned) {
  uint8_t record[16];
  std::fill_n(record, 16, 0xEE);
  // Offsets 1, 5 and 13 are unaligned. The expected bytes show little-endian storage, and the 0xEE
  // at both ends shows each write stays within its field.
  auto l = MakeValueRef(record + 1, kLong, 4);
  auto r = MakeValueRef(record + 5, kReal, 8);
  auto s = MakeValueRef(record + 13, kShort, 2);
  l->AssignLong(0x01020304);
  r->AssignReal(2.25);
  s->AssignLong(-2);
  EXPECT_EQ(Hex(record, 16), "EE 04 03 02 01 00 00 00 00 00 00 02 40 FE FF EE");
  EXPECT_EQ(l->GetLong(), 0x01020304);
  EXPECT_EQ(r->GetReal(), 2.25);
  EXPECT_EQ(s->GetLong(), -2);
}

}  // namespace
}  // namespace pw
