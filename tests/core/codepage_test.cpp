/*
 * Checks the byte conversions between code page 1251 and Unicode or UTF-8, and between code pages
 * 866 and 1251, mostly by exhaustive loops over all 256 byte values. Utf8ToCp1251 reports failure
 * by returning false and leaving its output empty. The 866 and 1251 conversions come per
 * character, in place over a buffer, and on whole strings.
 */
#include "core/codepage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pw {
namespace {

// Every byte from 0 to 255 in order, the zero byte included, since appending a char keeps it in
// the string.
std::string AllBytes() {
  std::string s;
  for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  return s;
}

TEST(CodepageTest, EveryAnsiByteSurvivesUtf8RoundTrip) {
  const std::string all = AllBytes();
  const std::string utf8 = Cp1251ToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  std::string back;
  ASSERT_TRUE(Utf8ToCp1251(utf8, back));
  EXPECT_EQ(back, all);
}

// A one-to-one mapping is what lets the round trip above restore every byte.
TEST(CodepageTest, AnsiBytesMapToDistinctCodePoints) {
  std::set<char32_t> seen;
  for (int c = 0; c < 256; ++c) seen.insert(Cp1251ToUnicode(static_cast<uint8_t>(c)));
  EXPECT_EQ(seen.size(), 256u);
}

TEST(CodepageTest, KnownCharacters) {
  struct Case {
    const char* name;
    std::string ansi;
    std::string utf8;
  } cases[] = {
      {"ascii", "Penwick 1.35", "Penwick 1.35"},
      {"russian word", "\xCA\xED\xE8\xE3\xE0", "Книга"},
      {"yo both cases", "\xA8\xB8", "Ёё"},
      {"hard and soft signs", "\xDA\xFA\xDC\xFC", "ЪъЬь"},
      {"ukrainian letters", "\xAA\xBA\xAF\xBF\xB2\xB3\xA5\xB4", "ЄєЇїІіҐґ"},
      {"typography", "\x85\x96\x97\xAB\xBB\xB9\x88", "…–—«»№€"},
      {"unassigned 0x98 keeps its byte", "\x98", "\xC2\x98"},
      {"nul inside", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // Each UTF-8 text must convert back to exactly its 1251 bytes, so the 0x98 case shows an
  // unassigned byte surviving as the code point of the same value.
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1251ToUtf8(c.ansi), c.utf8) << c.name;
    std::string back;
    EXPECT_TRUE(Utf8ToCp1251(c.utf8, back)) << c.name;
    EXPECT_EQ(back, c.ansi) << c.name;
  }
}

TEST(CodepageTest, RefusesWhatCodePage1251CannotHoldOrBadUtf8) {
  struct Case {
    const char* name;
    std::string utf8;
  } cases[] = {
      {"greek letter", "Ω"},
      {"chinese", "中"},
      {"emoji (four bytes)", "\xF0\x9F\x98\x80"},
      {"latin with accent", "é"},
      {"lone continuation byte", "\x80"},
      {"truncated two-byte", "\xD0"},
      {"truncated three-byte", "\xE2\x82"},
      {"overlong slash", "\xC0\xAF"},
      {"overlong three-byte", "\xE0\x80\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"invalid lead byte", "\xFF"},
      {"raw 1251 text", "\xCA\xED\xE8\xE3\xE0"},
      {"good text then a bad character", "Книга Ω"},
  };
  for (const auto& c : cases) {
    // Starting from a non-empty output shows that a refusal clears it, so text converted before
    // the bad character is not left behind.
    std::string out = "stale";
    EXPECT_FALSE(Utf8ToCp1251(c.utf8, out)) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
  EXPECT_TRUE(IsValidUtf8("中"));  // valid UTF-8, just not 1251
}

TEST(CodepageTest, OemAndAnsiAreInversePermutations) {
  std::set<uint8_t> images;
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<uint8_t>(c);
    images.insert(OemToAnsiChar(b));
    EXPECT_EQ(AnsiToOemChar(OemToAnsiChar(b)), b) << c;
    EXPECT_EQ(OemToAnsiChar(AnsiToOemChar(b)), b) << c;
  }
  // 256 distinct images make the table a permutation; with both compositions the identity, the
  // in-place buffer forms below must also restore every byte.
  EXPECT_EQ(images.size(), 256u);
  std::string all = AllBytes();
  AnsiToOem(all.data(), all.size());
  OemToAnsi(all.data(), all.size());
  EXPECT_EQ(all, AllBytes());
}

TEST(CodepageTest, OemCyrillicMatchesAnsi) {
  // Code page 866: А..Я at 0x80, а..п at 0xA0, р..я at 0xE0, Ё ё at 0xF0.
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(OemToAnsiChar(static_cast<uint8_t>(0x80 + i)), 0xC0 + i) << i;
    // The lower-case letters are split in 866: i = 16 sits at 0xE0, not 0xB0, and maps to 0xF0 in
    // 1251.
    const int oem_lower = i < 16 ? 0xA0 + i : 0xE0 + (i - 16);
    EXPECT_EQ(OemToAnsiChar(static_cast<uint8_t>(oem_lower)), 0xE0 + i) << i;
  }
  EXPECT_EQ(OemToAnsiChar(0xF0), 0xA8);
  EXPECT_EQ(OemToAnsiChar(0xF1), 0xB8);
  EXPECT_EQ(OemToAnsiChar(0xFC), 0xB9);  // №
  EXPECT_EQ(OemToAnsiChar(0xFF), 0xA0);  // no-break space
  // ASCII passes through unchanged.
  for (int c = 0; c < 128; ++c) EXPECT_EQ(OemToAnsiChar(static_cast<uint8_t>(c)), c);
}

TEST(CodepageTest, StringFormsConvertWholeText) {
  // "Январь" in 866 and in 1251.
  const std::string oem = "\x9F\xAD\xA2\xA0\xE0\xEC";
  const std::string ansi = "\xDF\xED\xE2\xE0\xF0\xFC";
  EXPECT_EQ(OemToAnsi(oem), ansi);
  EXPECT_EQ(AnsiToOem(ansi), oem);
  EXPECT_EQ(Cp1251ToUtf8(ansi), "Январь");
}

}  // namespace
}  // namespace pw
