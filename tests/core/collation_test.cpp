// The fixed system collation and case tables of code page 1251.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/codepage.h"
#include "core/locale.h"
#include "core/string_stack.h"
#include "core/system_collation.h"

#ifdef PENWICK_WITH_ICU
#include "icu_collation.h"
#endif

namespace pw {
namespace {

// Converts one UTF-8 character to its single 1251 byte; a failed conversion is flagged by the
// expectations and yields 0, so the caller's table index stays in range.
uint8_t B(std::string_view utf8_char) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp1251(utf8_char, out)) << utf8_char;
  EXPECT_EQ(out.size(), 1u) << utf8_char;
  return out.empty() ? 0 : static_cast<uint8_t>(out[0]);
}

int W(std::string_view utf8_char) { return kSystemCollation[B(utf8_char)]; }

// Each text's characters must have strictly increasing weights.
void ExpectAscending(const char* name, std::initializer_list<const char*> chars) {
  // Only neighbours are compared; strict less-than also rules out two characters sharing a weight.
  const char* previous = nullptr;
  for (const char* c : chars) {
    if (previous) {
      EXPECT_LT(W(previous), W(c)) << name << ": " << previous << " < " << c;
    }
    previous = c;
  }
}

TEST(SystemCollationTest, IsAPermutationKeepingTheUnsortedCodes) {
  std::set<int> weights(kSystemCollation.begin(), kSystemCollation.end());
  // 256 distinct weights in a 256-entry table mean every weight is used exactly once.
  EXPECT_EQ(weights.size(), 256u);
  EXPECT_EQ(kSystemCollation[0], 0);
  EXPECT_EQ(kSystemCollation[1], 1);
  EXPECT_EQ(kSystemCollation[255], 255);
}

TEST(SystemCollationTest, AlphabetsAndDigitsInOrder) {
  ExpectAscending("russian lower",
                  {"а", "б", "в", "г", "д", "е", "ё", "ж", "з", "и", "й", "к", "л", "м", "н", "о", "п",
                   "р", "с", "т", "у", "ф", "х", "ц", "ч", "ш", "щ", "ъ", "ы", "ь", "э", "ю", "я"});
  ExpectAscending("russian upper",
                  {"А", "Б", "В", "Г", "Д", "Е", "Ё", "Ж", "З", "И", "Й", "К", "Л", "М", "Н", "О", "П",
                   "Р", "С", "Т", "У", "Ф", "Х", "Ц", "Ч", "Ш", "Щ", "Ъ", "Ы", "Ь", "Э", "Ю", "Я"});
  ExpectAscending("ukrainian among russian", {"г", "ґ", "д", "е", "є", "ж", "и", "і", "ї", "й"});
  ExpectAscending("digits", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
  ExpectAscending("latin", {"a", "b", "c", "m", "n", "y", "z"});
  // Blank before digits before letters, across both the lower and upper blocks.
  ExpectAscending("blank, digits, letters", {" ", "0", "9", "а", "Я"});
  // The Russian collation puts Cyrillic before Latin.
  ExpectAscending("scripts", {"Я", "a"});
}

TEST(SystemCollationTest, LowerCaseRightBeforeItsUpperCase) {
  // "я" (code 255) is outside the sorted range and keeps weight 255.
  for (int c = 0; c < 256; ++c) {
    const uint8_t lower = kSystemLowerOf[c];
    // A zero entry means the code has no lower-case partner.
    if (lower == 0 || lower == 255) continue;
    // Each upper-case letter weighs one more than its lower-case, so the pair sorts together with
    // the lower-case first.
    EXPECT_EQ(kSystemCollation[c], kSystemCollation[lower] + 1) << c;
  }
  // "ё" sits between "Е" and "Ж".
  EXPECT_EQ(W("ё"), W("Е") + 1);
  EXPECT_LT(W("Ё"), W("ж"));
}

TEST(SystemCollationTest, CasePairsAreTheUnicodeOnes) {
  std::set<uint8_t> lowers;
  int pairs = 0;
  for (int c = 0; c < 256; ++c) {
    const uint8_t lower = kSystemLowerOf[c];
    if (lower == 0) continue;
    ++pairs;
    lowers.insert(lower);
    const char32_t u = Cp1251ToUnicode(static_cast<uint8_t>(c)), l = Cp1251ToUnicode(lower);
    // The Unicode case offsets: 0x20 for Latin and А..Я, 0x50 for the Ѐ..Џ block, 1 for Ґ.
    EXPECT_TRUE(l - u == 0x20 || l - u == 0x50 || l - u == 1) << c;
    EXPECT_EQ(kSystemLowerOf[lower], 0) << c;  // a lower-case letter is no upper-case one
  }
  // A-Z, А-Я and Ђ Ѓ Љ Њ Ќ Ћ Џ Ў Ј Ґ Ё Є Ї І Ѕ.
  EXPECT_EQ(pairs, 26 + 32 + 15);
  // As many distinct lower-case codes as pairs: no two upper-case letters share one.
  EXPECT_EQ(lowers.size(), static_cast<size_t>(pairs));
  EXPECT_EQ(kSystemLowerOf[B("Ё")], B("ё"));
  EXPECT_EQ(kSystemLowerOf[B("Ј")], B("ј"));
  EXPECT_EQ(kSystemLowerOf[B("µ")], 0);
}

TEST(SystemCollationTest, TextComparisonFollowsTheSystemOrderOnceSelected) {
  // Starts from the default locale, where text compares by byte code, and resets at the end so
  // later tests see the same.
  ResetLocale();
  const std::string yo = std::string(1, static_cast<char>(B("Ё")));
  const std::string a = std::string(1, static_cast<char>(B("А")));
  EXPECT_LT(CompareText(yo, a), 0);  // by code
  // This key switches CompareText to kSystemCollation, so Ё, whose code lies below А, now sorts
  // after it.
  SetLocaleKey("ORBCOLSEQ", "WINDOWS");
  EXPECT_GT(CompareText(yo, a), 0);  // by the Russian alphabet
  EXPECT_LT(CompareText(std::string(1, static_cast<char>(B("а"))), std::string(1, static_cast<char>(B("Б")))),
            0);
  ResetLocale();
}

TEST(SystemCollationTest, MatchesIcu) {
#ifdef PENWICK_WITH_ICU
  // Compares both tables entry by entry with the ones ICU derives; built without ICU the test is
  // reported as skipped.
  std::array<uint8_t, 256> weights{};
  std::string error;
  ASSERT_TRUE(tools::IcuCollationWeights(weights, error)) << error;
  for (int c = 0; c < 256; ++c) EXPECT_EQ(kSystemCollation[c], weights[c]) << "code " << c;
  const auto lower = tools::IcuLowerOfUpper();
  for (int c = 0; c < 256; ++c) EXPECT_EQ(kSystemLowerOf[c], lower[c]) << "code " << c;
#else
  GTEST_SKIP() << "built without ICU";
#endif
}

}  // namespace
}  // namespace pw
