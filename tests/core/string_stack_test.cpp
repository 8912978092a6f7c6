/*
 * Tests StringStack, a fixed-capacity stack of texts. Each entry is a reference to caller storage,
 * an inline copy or a heap copy. The tests also cover the free helpers that fill fixed-length
 * fields and compare text under the locale's collation, case and digraph tables. Most operations
 * replace the top one or two entries in place, so the tests pop every result and often check
 * Count. The locale tables are process-wide and several tests write to them, so each fixture's
 * TearDown calls ResetLocale.
 */
#include "core/string_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/codepage.h"
#include "core/locale.h"

namespace pw {
namespace {

// Code page 1251 text from a readable literal.
std::string W(std::string_view utf8) {
  // A failed conversion is recorded as a test failure, and out is still returned as it stands.
  std::string out;
  EXPECT_TRUE(Utf8ToCp1251(utf8, out)) << utf8;
  return out;
}

// Cyrillic case pairs А..Я / а..я and Ё / ё, as a locale setting would give.
void SetCyrillicCase(LocaleTables& loc) {
  // Both directions are set, so Upper and Lower each find a partner, and char_class tells which
  // way a byte converts.
  auto pair = [&](int upper, int lower) {
    loc.char_class[upper] = kUpperLetter;
    loc.char_class[lower] = kLowerLetter;
    loc.case_partner[upper] = static_cast<uint8_t>(lower);
    loc.case_partner[lower] = static_cast<uint8_t>(upper);
  };
  // Each capital byte pairs with the byte 0x20 above it, for example 0xC0 with 0xE0.
  for (int c = 0xC0; c <= 0xDF; ++c) pair(c, c + 0x20);
  // Ё and ё lie outside the 0xC0..0xFF run, so they are paired on their own.
  pair(0xA8, 0xB8);
}

class StringStackTest : public testing::Test {
 protected:
  // Without the reset, tables changed by SetCyrillicCase would carry into later tests that expect
  // the defaults.
  void TearDown() override { ResetLocale(); }
  StringStack stack;
};

TEST_F(StringStackTest, ReferencesAreNotCopiedUntilMadeOwned) {
  char var[] = "hello";
  // PushRef keeps only the pointer and length, so writing to var before the next Top is visible in
  // the result.
  stack.PushRef(var, 5);
  EXPECT_EQ(stack.TopKind(), StringStack::Kind::kRef);
  var[0] = 'j';
  EXPECT_EQ(stack.Top(), "jello");
  // MakeOwned copies the top entry. Five characters fit the inline buffer and give kInline, while
  // the 25-character text below goes to the heap as kOwned.
  stack.MakeOwned();
  EXPECT_EQ(stack.TopKind(), StringStack::Kind::kInline);
  var[0] = 'c';
  EXPECT_EQ(stack.Top(), "jello");

  std::string long_var(25, 'x');
  stack.PushRef(long_var);
  stack.MakeOwned();
  EXPECT_EQ(stack.TopKind(), StringStack::Kind::kOwned);
  long_var[0] = 'y';
  EXPECT_EQ(stack.Top(), std::string(25, 'x'));

  // A null pointer reads as empty text whatever length is given.
  stack.PushRef(nullptr, 7);
  EXPECT_EQ(stack.Top(), "");
  stack.PushEmpty();
  EXPECT_EQ(stack.Top(), "");
  // At counts from the top. Index 0 is the empty entry, 1 the null reference, 2 the x's and 3
  // "jello". An index past the bottom reads as "".
  EXPECT_EQ(stack.Count(), 4);
  EXPECT_EQ(stack.At(3), "jello");
  EXPECT_EQ(stack.At(4), "");
}

TEST_F(StringStackTest, NumbersArePushedAsText) {
  stack.PushLong(-123);
  EXPECT_EQ(stack.TopKind(), StringStack::Kind::kInline);
  EXPECT_EQ(stack.PopText(), "-123");
  // The 20 characters here stay inline while the 21 below do not, so the inline buffer holds
  // exactly 20.
  stack.PushLong(INT64_MIN);  // twenty characters: still inline
  EXPECT_EQ(stack.TopKind(), StringStack::Kind::kInline);
  EXPECT_EQ(stack.PopText(), "-9223372036854775808");
  stack.PushReal(1.0 / 3);
  // Reals are written with 14 significant digits, and an integral value has no decimal point.
  EXPECT_EQ(stack.PopText(), "0.33333333333333");
  stack.PushReal(5);
  EXPECT_EQ(stack.PopText(), "5");
  // 21 characters do not fit the inline buffer and go to the heap.
  stack.PushReal(-1.2345678901234e-100);
  EXPECT_EQ(stack.TopKind(), StringStack::Kind::kOwned);
  EXPECT_EQ(stack.PopText(), "-1.2345678901234E-100");
  EXPECT_EQ(stack.Count(), 0);
}

TEST_F(StringStackTest, ConcatenationIsOwnedAndSurvivesItsSources) {
  char a[] = "ab", b[] = "cd";
  stack.PushRef(a, 2);
  stack.PushRef(b, 2);
  // Concatenate pops two entries and pushes one copied text, with the lower entry first. Changing
  // a and b afterwards leaves it alone.
  stack.Concatenate();
  a[0] = b[0] = '?';
  EXPECT_EQ(stack.Count(), 1);
  EXPECT_NE(stack.TopKind(), StringStack::Kind::kRef);
  EXPECT_EQ(stack.PopText(), "abcd");

  stack.PushCopy("ab");
  stack.PushCopy("cd");
  // The reversed form puts the top entry first, so "ab" then "cd" gives "cdab".
  stack.ConcatenateReversed();
  EXPECT_EQ(stack.PopText(), "cdab");

  // 15 + 15 = 30 characters is more than the 20 that fit inline, so the result lives on the heap.
  const std::string left(15, 'l'), right(15, 'r');
  stack.PushRef(left);
  stack.PushRef(right);
  stack.Concatenate();
  EXPECT_EQ(stack.TopKind(), StringStack::Kind::kOwned);
  EXPECT_EQ(stack.PopText(), left + right);
}

TEST_F(StringStackTest, PopIntoFixedStorage) {
  char s8[8], c4[4], s3[3], c1[1] = {'x'};
  stack.PushCopy("abcde");
  // PopToString blank-pads or cuts to the field width. PopToCString keeps the last byte for a NUL,
  // so width 4 holds 3 characters and width 1 holds only the NUL.
  stack.PopToString(s8, 8);
  EXPECT_EQ(std::string(s8, 8), "abcde   ");
  stack.PushCopy("abcde");
  stack.PopToCString(c4, 4);
  EXPECT_EQ(std::string(c4, 4), std::string("abc\0", 4));
  stack.PushCopy("abcde");
  stack.PopToString(s3, 3);
  EXPECT_EQ(std::string(s3, 3), "abc");
  stack.PushCopy("abcde");
  stack.PopToCString(c1, 1);
  EXPECT_EQ(c1[0], '\0');
  EXPECT_EQ(stack.Count(), 0);
}

TEST_F(StringStackTest, AssignmentToItsOwnSourceIsSafe) {
  char var[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  // The referenced text overlaps the field it is popped into. The expected "cdefgh  " is the
  // source as it was before the field was overwritten, padded with two blanks.
  stack.PushRef(var + 2, 6);  // "cdefgh"
  stack.PopToString(var, 8);
  EXPECT_EQ(std::string(var, 8), "cdefgh  ");
}

TEST_F(StringStackTest, AFullStackIgnoresFurtherPushes) {
  // After pushing 0..kCapacity-1, the expected top of "31" means kCapacity is 32.
  for (int i = 0; i < StringStack::kCapacity; ++i) stack.PushLong(i);
  EXPECT_TRUE(stack.Full());
  stack.PushCopy("lost");
  stack.PushOwned(std::make_unique<char[]>(40), 40);  // freed, not leaked
  stack.PushLong(99);
  EXPECT_EQ(stack.Count(), StringStack::kCapacity);
  EXPECT_EQ(stack.Top(), "31");
}

TEST_F(StringStackTest, LengthAndClip) {
  stack.PushCopy("abcdef");
  // SetLength cuts or blank-pads the top entry, and padding is added after the cut text.
  stack.SetLength(3);
  EXPECT_EQ(stack.Top(), "abc");
  stack.SetLength(6);
  EXPECT_EQ(stack.Top(), "abc   ");
  stack.SetLength(25);
  EXPECT_EQ(stack.PopText(), "abc" + std::string(22, ' '));
  stack.PushCopy("a\t  ");
  // Only spaces count as blanks for clipping, so the tab stays.
  stack.ClipTrailing();  // only blanks go
  EXPECT_EQ(stack.PopText(), "a\t");
  stack.PushCopy("    ");
  stack.ClipTrailing();
  EXPECT_EQ(stack.PopText(), "");
}

TEST_F(StringStackTest, StringFunctions) {
  using Op = std::function<void(StringStack&)>;
  // The table gives the field rules. Left drops leading blanks and pads on the right, Right does
  // the mirror, and a missing width means the current length. Center trims both ends and then
  // splits the surplus with the odd blank on the left: "ab" in 5 gives 2 + ab + 1. When cutting,
  // more is taken from the right: "abcdef" to 3 drops a on the left and ef on the right, giving
  // "bcd".
  struct Case {
    const char* name;
    std::string input;
    Op op;
    std::string result;
  } cases[] = {
      {"CLIP", "ab  ", [](StringStack& s) { s.ClipTrailing(); }, "ab"},
      {"LEFT to a field", "  ab", [](StringStack& s) { s.Left(4); }, "ab  "},
      {"LEFT default width is the length", "  ab", [](StringStack& s) { s.Left(); }, "ab  "},
      {"LEFT narrower than the text", "  abcdef", [](StringStack& s) { s.Left(3); }, "abc"},
      {"RIGHT to a field", "ab  ", [](StringStack& s) { s.Right(4); }, "  ab"},
      {"RIGHT default width", "ab  ", [](StringStack& s) { s.Right(); }, "  ab"},
      {"RIGHT narrower keeps the right end", "abcdef ", [](StringStack& s) { s.Right(3); }, "def"},
      {"CENTER, odd surplus goes left", "ab", [](StringStack& s) { s.Center(5); }, "  ab "},
      {"CENTER trims both ends first", "  ab    ", [](StringStack& s) { s.Center(); }, "   ab   "},
      {"CENTER even surplus", "ab", [](StringStack& s) { s.Center(6); }, "  ab  "},
      {"CENTER cuts both ends", "abcdefg", [](StringStack& s) { s.Center(3); }, "cde"},
      {"CENTER cuts more on the right", "abcdef", [](StringStack& s) { s.Center(3); }, "bcd"},
      {"CENTER wide field", "ab", [](StringStack& s) { s.Center(24); },
       std::string(11, ' ') + "ab" + std::string(11, ' ')},
      {"UPPER ASCII", "abc-Z1", [](StringStack& s) { s.Upper(); }, "ABC-Z1"},
      {"LOWER ASCII", "ABC-z1", [](StringStack& s) { s.Lower(); }, "abc-z1"},
      {"SUB from the end", "abcde", [](StringStack& s) { s.Sub(-2, 2); }, "de"},
      {"SUB start 0 is 1", "abcde", [](StringStack& s) { s.Sub(0, 2); }, "ab"},
      {"SUB past the end", "abcde", [](StringStack& s) { s.Sub(9, 2); }, ""},
      {"SUB before the beginning", "abcde", [](StringStack& s) { s.Sub(-9, 2); }, "ab"},
      {"SUB count cut to the rest", "abcde", [](StringStack& s) { s.Sub(4, 10); }, "de"},
      {"SUB negative count takes the rest", "abcde", [](StringStack& s) { s.Sub(2, -1); }, "bcde"},
      {"SUB last character", "abcde", [](StringStack& s) { s.Sub(-1, 1); }, "e"},
      {"SUB zero count", "abcde", [](StringStack& s) { s.Sub(2, 0); }, ""},
  };
  // Sub is 1-based. A negative start counts from the end, start 0 acts as 1, and a start before
  // the beginning clamps to 1. A count is cut to what remains, and a negative count takes the
  // rest.
  for (const auto& c : cases) {
    // Run each on a reference, on an inline copy and on a heap copy.
    stack.PushRef(c.input);
    c.op(stack);
    EXPECT_EQ(stack.PopText(), c.result) << c.name << " (reference)";
    stack.PushCopy(c.input);
    c.op(stack);
    EXPECT_EQ(stack.PopText(), c.result) << c.name << " (copy)";
    // Count 0 after the pop shows each operation replaced the top entry rather than pushing
    // another.
    EXPECT_EQ(stack.Count(), 0) << c.name;
  }
}

TEST_F(StringStackTest, FunctionsOnLongOwnedTexts) {
  // 35 characters go to the heap. Left moves the 3 leading blanks to the end, giving 30 x and 5
  // blanks, and Sub(29, 3) then takes x, x and a blank.
  stack.PushCopy("   " + std::string(30, 'x') + "  ");
  stack.Left();
  EXPECT_EQ(stack.Top(), std::string(30, 'x') + std::string(5, ' '));
  stack.Sub(29, 3);
  EXPECT_EQ(stack.PopText(), "xx ");
  stack.PushCopy(std::string(30, 'q'));
  stack.Upper();
  EXPECT_EQ(stack.PopText(), std::string(30, 'Q'));
}

TEST_F(StringStackTest, UpperDoesNotTouchTheReferencedVariable) {
  char var[] = "abc";
  stack.PushRef(var, 3);
  // Upper on a referenced entry produces a new text, and the variable keeps its bytes.
  stack.Upper();
  EXPECT_EQ(stack.PopText(), "ABC");
  EXPECT_STREQ(var, "abc");
}

TEST_F(StringStackTest, CaseFollowsTheLocaleTables) {
  stack.PushCopy(W("привет, Ёж"));
  stack.Upper();
  EXPECT_EQ(stack.PopText(), W("привет, Ёж")) << "no Cyrillic pairs by default";
  // Locale() returns the mutable process tables, which TearDown restores.
  SetCyrillicCase(Locale());
  stack.PushCopy(W("привет, Ёж"));
  stack.Upper();
  EXPECT_EQ(stack.PopText(), W("ПРИВЕТ, ЁЖ"));
  stack.PushCopy(W("ПРИВЕТ, Ёж"));
  stack.Lower();
  EXPECT_EQ(stack.PopText(), W("привет, ёж"));
}

TEST_F(StringStackTest, CompareAndInList) {
  // Compare pops both entries, so Count is 0 after two comparisons. Trailing blanks do not count,
  // and "abc" against "abd" is negative.
  stack.PushCopy("abc");
  stack.PushCopy("abc   ");
  EXPECT_EQ(stack.Compare(), 0);
  stack.PushCopy("abc");
  stack.PushCopy("abd");
  EXPECT_LT(stack.Compare(), 0);
  EXPECT_EQ(stack.Count(), 0);

  struct Case {
    const char* name;
    std::vector<std::string> texts;  // value, then the items
    int position;
  } cases[] = {
      {"first equal item wins", {"b", "a", "b", "b"}, 2},
      {"no equal item", {"z", "a"}, 0},
      {"trailing blanks do not count", {"b  ", "a", "b"}, 2},
      {"no items", {"a"}, 0},
  };
  // The first text is the value and the rest are the items, so InList gets the item count. It
  // returns the 1-based position of the first equal item, or 0, and pops the value and items but
  // not "below". With a, b, b searched for b, the answer is 2.
  for (const auto& c : cases) {
    stack.PushCopy("below");
    for (const auto& t : c.texts) stack.PushCopy(t);
    EXPECT_EQ(stack.InList(static_cast<int>(c.texts.size()) - 1), c.position) << c.name;
    EXPECT_EQ(stack.Count(), 1) << c.name;
    EXPECT_EQ(stack.PopText(), "below") << c.name;
  }
}

TEST_F(StringStackTest, SaveAndRestore) {
  // Saving an empty stack gives null.
  EXPECT_EQ(stack.Save(), nullptr);
  char var[] = "var";
  stack.PushRef(var, 3);
  stack.PushCopy(std::string(30, 'h'));
  // Save returns a snapshot and leaves the entries on the stack, including the reference to var.
  auto saved = stack.Save();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(stack.Count(), 2);
  stack.Drop();
  stack.Drop();
  stack.PushCopy("nested");
  // Restore replaces whatever the stack holds, so "nested" is discarded, and restoring null leaves
  // the stack empty.
  stack.Restore(std::move(saved));
  ASSERT_EQ(stack.Count(), 2);
  EXPECT_EQ(stack.At(0), std::string(30, 'h'));
  EXPECT_EQ(stack.At(1), "var");
  stack.Restore(nullptr);
  EXPECT_EQ(stack.Count(), 0);
}

TEST(StringAssignTest, FixedLengthTargets) {
  char s[6], c[6];
  // AssignString blank-pads or cuts to 6 bytes. AssignCString keeps the last byte for the NUL, so
  // it stores at most 5 characters.
  AssignString(s, 6, "abc");
  EXPECT_EQ(std::string(s, 6), "abc   ");
  AssignString(s, 6, "abcdefgh");
  EXPECT_EQ(std::string(s, 6), "abcdef");
  AssignCString(c, 6, "abcdefgh");
  EXPECT_EQ(std::string(c, 6), std::string("abcde\0", 6));
  AssignCString(c, 6, "ab");
  EXPECT_STREQ(c, "ab");

  struct Case {
    const char* name;
    StringStack::Fill fill;
    std::string string6;
    std::string cstring6;
  } cases[] = {
      {"blank", StringStack::Fill::kBlank, "      ", std::string(6, '\0')},
      {"low", StringStack::Fill::kLow, std::string(6, '\0'), std::string(6, '\0')},
      {"high", StringStack::Fill::kHigh, std::string(6, '\xFF'), std::string(5, '\xFF') + '\0'},
  };
  // For CSTRING targets the blank fill is all NULs, and the high fill ends in a NUL.
  for (const auto& k : cases) {
    FillString(s, 6, k.fill);
    FillCString(c, 6, k.fill);
    EXPECT_EQ(std::string(s, 6), k.string6) << k.name;
    EXPECT_EQ(std::string(c, 6), k.cstring6) << k.name;
  }
}

// Only an empty or all-space text is false, and a NUL byte counts as content.
TEST(StringTruthTest, BlanksAreFalse) {
  EXPECT_FALSE(StringIsTrue(""));
  EXPECT_FALSE(StringIsTrue("    "));
  EXPECT_TRUE(StringIsTrue("0"));
  EXPECT_TRUE(StringIsTrue("  a "));
  EXPECT_TRUE(StringIsTrue(std::string(1, '\0')));
}

class CompareTextTest : public testing::Test {
 protected:
  void TearDown() override { ResetLocale(); }
};

// CompareText can return any magnitude, so only the sign is checked.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST_F(CompareTextTest, IdentityWeights) {
  struct Case {
    const char* name;
    std::string a, b;
    int sign;
  } cases[] = {
      {"equal", "abc", "abc", 0},
      {"trailing blanks ignored", "abc", "abc   ", 0},
      {"first difference decides", "abc", "abd", -1},
      {"later positions do not matter", "abz", "aca", -1},
      {"shorter is padded with blanks", "ab", "ab!", -1},
      {"control character sorts below blank", "ab", std::string("ab\x01", 3), 1},
      {"case matters", "a", "A", 1},
      {"empty and blank", "", "   ", 0},
      {"high bytes are unsigned", "\xE0", "a", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareText(c.a, c.b)), c.sign) << c.name;
    // Swapping the operands must flip the sign.
    EXPECT_EQ(Sign(CompareText(c.b, c.a)), -c.sign) << c.name << " (swapped)";
  }
}

TEST_F(CompareTextTest, CollationTableDecides) {
  const std::string yo = W("ёж"), ye = W("еж"), zh = W("жа"), a = W("а");
  EXPECT_LT(CompareText(yo, a), 0) << "identity: ё (0xB8) sorts before а (0xE0)";
  auto& w = Locale().collation;
  // The table starts from identity weights.
  for (int c = 0; c < 256; ++c) w[c] = static_cast<uint8_t>(c);
  // ё between е and ж: push everything from ж upward by one.
  for (int c = 0xE6; c < 0xFF; ++c) w[c] = static_cast<uint8_t>(c + 1);
  w[0xB8] = 0xE6;
  EXPECT_GT(CompareText(yo, ye), 0);
  EXPECT_LT(CompareText(yo, zh), 0);
  EXPECT_GT(CompareText(yo, a), 0);
}

TEST_F(CompareTextTest, EqualWeightsEndTheCaseSensitiveScan) {
  auto& w = Locale().collation;
  // When x and y weigh the same, the case-sensitive scan stops there and reports equal even though
  // a < b follows. The case-insensitive form goes on and is decided by a against b.
  w['y'] = w['x'];
  EXPECT_EQ(CompareText("xa", "yb"), 0);
  EXPECT_LT(CompareTextNoCase("xa", "yb"), 0) << "the case-insensitive form goes on";
}

TEST_F(CompareTextTest, DigraphsExpand) {
  // Each digraph entry is the byte 0xC6 followed by its two-character expansion, AE.
  Locale().digraphs = {
      "\xC6"
      "AE"};
  struct Case {
    const char* name;
    std::string a, b;
    int sign;
  } cases[] = {
      {"digraph equals its expansion",
       "\xC6"
       "B",
       "AEB", 0},
      {"scan goes on after the expansion",
       "\xC6"
       "C",
       "AEB", 1},
      {"second character decides", "\xC6", "AF", -1},
      {"expansion against a shorter text", "\xC6", "A", 1},
      {"equal digraphs need no expansion",
       "\xC6"
       "x",
       "\xC6"
       "x",
       0},
  };
  // Against "A", the expansion AE meets A and then a padding blank, and E above blank makes the
  // digraph greater.
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareText(c.a, c.b)), c.sign) << c.name;
    EXPECT_EQ(Sign(CompareText(c.b, c.a)), -c.sign) << c.name << " (swapped)";
  }
}

TEST_F(CompareTextTest, CaseInsensitive) {
  EXPECT_EQ(CompareTextNoCase("abc", "ABC"), 0);
  EXPECT_EQ(CompareTextNoCase("abc", "ABC  "), 0);
  // "abc" is padded with a blank against D, so it is less.
  EXPECT_LT(CompareTextNoCase("abc", "ABCD"), 0);
  EXPECT_GT(CompareTextNoCase("b", "A"), 0);
  EXPECT_NE(CompareTextNoCase(W("привет"), W("ПРИВЕТ")), 0) << "no Cyrillic pairs by default";
  SetCyrillicCase(Locale());
  EXPECT_EQ(CompareTextNoCase(W("привет"), W("ПРИВЕТ")), 0);
  // Case pairs affect only the case-insensitive compare.
  EXPECT_NE(CompareText(W("привет"), W("ПРИВЕТ")), 0);
}

}  // namespace
}  // namespace pw
