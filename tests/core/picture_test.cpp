/*
 * Compiles picture texts and checks the kind, width, flags, number, window and cell row
 * CompilePicture records, and that every malformed text yields an empty picture. It then checks
 * FormatNumber, FormatDate, FormatTime, FormatText, both Format overloads and Deformat against
 * exact strings under the default English locale. The fixture resets the locale and pins today at
 * 15 June 2026, so month names and the two-digit-year window are fixed. Codes turns a cell row
 * into one letter per cell so layouts compare as short strings. The last test runs odd pictures,
 * values and inputs to check that every output stays within the picture's width and that
 * Deformat's output stays bounded.
 */
#include "core/picture.h"

#include <gtest/gtest.h>

#include <string>

#include "core/dates.h"
#include "core/locale.h"
#include "core/value.h"

namespace pw {
namespace {

class FixedClock : public LocalClock {
 public:
  void Now(DateRecord& date, TimeRecord& time) const override {
    date.year = 2026;
    date.month = 6;
    date.day = 15;
    time = TimeRecord{};
  }
};

class PictureTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetLocale();
    SetLocalClock(&clock_);
  }
  void TearDown() override {
    SetLocalClock(nullptr);
    ResetLocale();
  }
  FixedClock clock_;
};

std::string Spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

// One letter per cell code, to read a cell row at a glance.
std::string Codes(const Picture& p) {
  std::string out;
  // Only the first cell_count cells belong to the picture.
  for (int i = 0; i < p.cell_count; ++i) {
    switch (p.cells[i].code) {
      case kCellLiteral:
        out += 'L';
        break;
      case kCellGroup:
        out += 'g';
        break;
      case kCellDecimal:
        out += 'p';
        break;
      case kCellDigitFill:
        out += '9';
        break;
      case kCellDigitBlank:
        out += 'z';
        break;
      case kCellSign:
        out += 's';
        break;
      case kCellCurrency:
        out += 'c';
        break;
      case kCellMonth:
        out += 'M';
        break;
      case kCellDay:
        out += 'D';
        break;
      case kCellYear:
        out += 'Y';
        break;
      case kCellMonthName:
        out += 'N';
        break;
      case kCellHour:
        out += 'H';
        break;
      case kCellMinute:
        out += 'I';
        break;
      case kCellSecond:
        out += 'S';
        break;
      case kCellSeparator:
        out += '/';
        break;
      case kCellAmPm:
        out += 'A';
        break;
      case kCellExponentSign:
        out += 'x';
        break;
      case kCellImpliedPoint:
        out += 'v';
        break;
      case kCellBar:
        out += '|';
        break;
      default:
        out += 'k';
        break;  // key-in input cells
    }
  }
  return out;
}

const int32_t kMarch5th2001 = 73116;  // 1 Jan 2000 is 72,687; 366 + 63 days later

// 72,687 + 366 (the leap year 2000) + 63 (31 for January, 28 for February, 4 more) gives 73,116.
TEST_F(PictureTest, MarchFifthIsTheDayNumberUsedBelow) { EXPECT_EQ(Date(3, 5, 2001), kMarch5th2001); }

// The B and b suffixes set blank_when_zero. The window defaults to 80: "<30" stores 30, ">10"
// stores 89, and a zero after either sign keeps 80. A leading 0 is a fill flag and leaves the
// number at 5.
TEST_F(PictureTest, CompilesValidPictures) {
  struct Case {
    const char* text;
    PictureKind kind;
    int width;
    bool blank;
    int number;
    int window;
    const char* codes;  // nullptr: not checked
  } cases[] = {
      {"@s20", PictureKind::kString, 20, false, 0, 0, ""},
      {"@S255", PictureKind::kString, 255, false, 0, 0, ""},
      {"@d5.", PictureKind::kDate, 8, false, 5, 80, "DD/MM/YY"},
      {"@d5.B", PictureKind::kDate, 8, true, 5, 80, nullptr},
      {"@D5.b", PictureKind::kDate, 8, true, 5, 80, nullptr},
      {"@D3", PictureKind::kDate, 11, false, 3, 80, "NNNLDDLYYYY"},
      {"@D4", PictureKind::kDate, 21, false, 4, 80, "NNNNNNNNNNNNLDDLLYYYY"},
      {"@D7", PictureKind::kDate, 9, false, 7, 80, "DD/NNN/YY"},
      {"@D12", PictureKind::kDate, 8, false, 12, 80, "YYYYMMDD"},
      {"@D16", PictureKind::kDate, 7, false, 16, 80, "YYYY/MM"},
      {"@d5<30.", PictureKind::kDate, 8, false, 5, 30, nullptr},
      {"@d5<0", PictureKind::kDate, 8, false, 5, 80, nullptr},
      {"@d5>10", PictureKind::kDate, 8, false, 5, 89, nullptr},
      {"@d5>0", PictureKind::kDate, 8, false, 5, 80, nullptr},
      {"@d05.", PictureKind::kDate, 8, false, 5, 80, nullptr},
      {"@T1", PictureKind::kTime, 5, false, 1, 0, "HH/II"},
      {"@T3", PictureKind::kTime, 7, false, 3, 0, "HH/IIAL"},
      {"@t6", PictureKind::kTime, 10, false, 6, 0, "HH/II/SSAL"},
      {"@T_5", PictureKind::kTime, 6, false, 5, 0, "HHIISS"},
      {"@n-22.2", PictureKind::kNumber, 22, false, 0, 0, nullptr},
      {"@n-10.4", PictureKind::kNumber, 10, false, 0, 0, "sgzz9p9999"},
      {"@N10.4B", PictureKind::kNumber, 10, true, 0, 0, "zgzz9p9999"},
      {"@n(10.2)", PictureKind::kNumber, 10, false, 0, 0, "szgzz9p99s"},
      {"@n6-", PictureKind::kNumber, 6, false, 0, 0, "zgzz9s"},
      {"@n$10.2", PictureKind::kNumber, 10, false, 0, 0, "czzgzz9p99"},
      {"@n~EUR~10", PictureKind::kNumber, 10, false, 0, 0, "ccczzzgzz9"},
      {"@n9.2~ EUR~", PictureKind::kNumber, 9, false, 0, 0, "z9p99cccc"},
      {"@n05", PictureKind::kNumber, 5, false, 0, 0, "99999"},
      {"@n_5", PictureKind::kNumber, 5, false, 0, 0, "zzzz9"},
      {"@n*6", PictureKind::kNumber, 6, false, 0, 0, "99g999"},
      {"@n06v2", PictureKind::kNumber, 6, false, 0, 0, "999v99"},
      {"@n8_.2", PictureKind::kNumber, 8, false, 0, 0, "zgzz9p99"},
      {"@N2", PictureKind::kNumber, 2, false, 0, 0, "z9"},
      {"@e12.2", PictureKind::kScientific, 12, false, 0, 0, "szz9p99Lx999"},
      {"@E7", PictureKind::kScientific, 7, false, 0, 0, "s9Lx999"},
      {"@P####PB", PictureKind::kPattern, 4, true, 0, 0, "9999"},
      {"@p<#-#p", PictureKind::kPattern, 4, false, 0, 0, "z9L9"},
      {"@K@^_?|\\##K", PictureKind::kKeyIn, 7, false, 0, 0, "kkkk|L9"},
      {"@k<#\\k", PictureKind::kKeyIn, 3, false, 0, 0, "z9L"},
  };
  for (const auto& c : cases) {
    const Picture p = CompilePicture(c.text);
    ASSERT_FALSE(p.IsEmpty()) << c.text;
    EXPECT_EQ(p.kind, c.kind) << c.text;
    EXPECT_EQ(p.width, c.width) << c.text;
    EXPECT_EQ(p.blank_when_zero, c.blank) << c.text;
    EXPECT_EQ(p.number, c.number) << c.text;
    if (c.kind == PictureKind::kDate) {
      EXPECT_EQ(p.window, c.window) << c.text;
    }
    if (c.codes != nullptr) {
      EXPECT_EQ(Codes(p), c.codes) << c.text;
    }
    // A compiled picture keeps its source text unchanged.
    EXPECT_EQ(p.text, c.text);
  }
}

// Each malformed text yields a picture with no cells and an empty text, never a partial result.
TEST_F(PictureTest, RefusesInvalidPictures) {
  const char* cases[] = {
      "@",     "N5",    "@X5",   "@N",     "@N0",       "@N101",  "@N-5-",   "@N(5",
      "@N5)",  "@N-5)", "@N$5$", "@N~ab",  "@N~a~5~b~", "@N5.2.", "@N2.2",   "@N3.2",
      "@N5x",  "@N$",   "@D",    "@D0",    "@D19",      "@D5<",   "@D5<100", "@D5..",
      "@D5x",  "@D*",   "@T",    "@T0",    "@T9",       "@T1<5",  "@S",      "@S0",
      "@S256", "@S10x", "@S-1",  "@PP",    "@P##",      "@P##p",  "@Pp",     "@K##",
      "@K##k", "@E6",   "@E8.2", "@E20v2", "@B",        "@b",     "@Nb",     "@s99999999999999999999",
  };
  for (const char* text : cases) {
    const Picture p = CompilePicture(text);
    EXPECT_TRUE(p.IsEmpty()) << text;
    EXPECT_EQ(p.cell_count, 0) << text;
    EXPECT_EQ(p.text, "") << text;
  }
  // 97 digit cells is the longest pattern accepted; 98 is refused.
  const std::string longest = "@P" + std::string(97, '#') + "P";
  EXPECT_EQ(CompilePicture(longest).width, 97);
  EXPECT_TRUE(CompilePicture("@P" + std::string(98, '#') + "P").IsEmpty());
}

// An empty picture text gives a 255-wide string picture, so short values are padded to 255.
TEST_F(PictureTest, NoPictureTextIsAStringOf255) {
  const Picture p = CompilePicture("");
  EXPECT_EQ(p.kind, PictureKind::kString);
  EXPECT_EQ(p.width, 255);
  EXPECT_EQ(FormatText("abc", p), "abc" + Spaces(252));
}

// Rounding is half away from zero on the first dropped digit. An overflow after rounding keeps the
// point: 999.995 becomes 1,000.00, which needs 8 cells against 6, so "###.##".
TEST_F(PictureTest, FormatsNumbers) {
  struct Case {
    const char* name;
    const char* value;
    const char* picture;
    std::string expected;
  } cases[] = {
      {"negative amount", "-1234.5", "@n-22.2", Spaces(13) + "-1,234.50"},
      {"zero amount", "0", "@n-22.2", Spaces(18) + "0.00"},
      {"zero blank", "0", "@n-22.2B", Spaces(22)},
      {"rounds to zero then blank", "0.004", "@n6.2B", Spaces(6)},
      {"too large", "123456789", "@n5", "#####"},
      {"too large after rounding", "999.995", "@n6.2", "###.##"},
      {"more places shown", "2.345", "@n-10.4", "    2.3450"},
      {"rounds half away", "2.345", "@N2", " 2"},
      {"negative half away", "-2.345", "@n-10.2", "     -2.35"},
      {"first dropped digit decides", "2.3449", "@n6.2", "  2.34"},
      {"carry into a new digit", "9.995", "@n6.2", " 10.00"},
      {"millions", "1234567.891", "@n14.2", "  1,234,567.89"},
      {"zero fill", "42", "@n05", "00042"},
      {"asterisk fill", "1234.5", "@n*10.2", "**1,234.50"},
      {"asterisk fill small", "5", "@n*10.2", "******5.00"},
      {"parentheses", "-12.5", "@n(10.2)", "   (12.50)"},
      {"parentheses positive", "12.5", "@n(10.2)", "    12.50 "},
      {"trailing sign", "-7", "@n6-", "    7-"},
      {"trailing sign positive", "7", "@n6-", "    7 "},
      {"leading currency floats", "1234.5", "@n$10.2", " $1,234.50"},
      {"currency and sign float", "-5", "@n$-8.2", "  $-5.00"},
      {"currency text at the end", "5", "@n9.2~ EUR~", " 5.00 EUR"},
      {"comma decimal", "1234.5", "@n10`2", "  1.234,50"},
      {"blank grouping", "1234.5", "@n10_.2", "  1 234.50"},
      {"implied decimal", "12.34", "@n06v2", "001234"},
      {"no sign cell", "-5", "@n4", "   5"},
      {"zero fill keeps sign in place", "-5", "@n-05", "-0005"},
      {"pattern", "1234", "@P####PB", "1234"},
      {"pattern leading zeros", "42", "@P####P", "0042"},
      {"pattern zero blank", "0", "@P####PB", "    "},
      {"pattern zero shown", "0", "@P####P", "0000"},
      {"pattern literals", "1234567", "@P###-##-##P", "123-45-67"},
      {"pattern hidden zeros", "5", "@P<<#P", "  5"},
      {"pattern too large", "12345", "@P####P", "####"},
      {"pattern rounds", "41.5", "@P###P", "042"},
      {"scientific", "1234.5", "@e12.2", "   1.23E+003"},
      {"scientific small negative", "-0.000123", "@e10.1", " -1.2E-004"},
      {"scientific carry", "9.96", "@e10.1", "  1.0E+001"},
      {"scientific zero", "0", "@e10.1", "  0.0E+000"},
      {"scientific zero blank", "0", "@e10.1B", Spaces(10)},
      {"scientific without places", "-250", "@E7", "-3E+002"},
  };
  // Values come from Decimal::FromText, so long literals keep every digit up to the rounding step.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatNumber(Decimal::FromText(c.value), CompilePicture(c.picture)), c.expected) << c.name;
  }
}

// Fill flags 0, * and _ change how the leading digit cell is filled. No date and invalid days keep
// the separators, and the 21-wide @D4 keeps only its comma.
TEST_F(PictureTest, FormatsDates) {
  const int32_t d = kMarch5th2001;
  struct Case {
    const char* name;
    int32_t day;
    const char* picture;
    std::string expected;
  } cases[] = {
      {"@d5.", d, "@d5.", " 5.03.01"},
      {"zero fill", d, "@d05.", "05.03.01"},
      {"asterisk fill", d, "@D*5.", "*5.*3.*1"},
      {"blank fill", d, "@D_5.", " 5. 3. 1"},
      {"@D1", d, "@D1", " 3/05/01"},
      {"@D2", d, "@D2", " 3/05/2001"},
      {"@D3", d, "@D3", "MAR  5,2001"},
      {"@D4 closes up", d, "@D4", "March  5, 2001"},
      {"@D5", d, "@D5", " 5/03/01"},
      {"@D6", d, "@D6", " 5/03/2001"},
      {"@D7", d, "@D7", " 5 MAR 01"},
      {"@D8 hyphens", d, "@D8-", " 5-MAR-2001"},
      {"@D9", d, "@D9", "01/03/05"},
      {"@D10", d, "@D10", "2001/03/05"},
      {"@D11", d, "@D11", "010305"},
      {"@D12", d, "@D12", "20010305"},
      {"@D13", d, "@D13", "03/01"},
      {"@D14", d, "@D14", "03/2001"},
      {"@D15", d, "@D15", "01/03"},
      {"@D16", d, "@D16", "2001/03"},
      {"comma separators", d, "@D6`", " 5,03,2001"},
      {"blank separators", d, "@D6_", " 5 03 2001"},
      {"two-digit day", Date(12, 31, 2001), "@d5.", "31.12.01"},
      {"longest name", Date(9, 30, 2001), "@D4", "September 30, 2001"},
      {"first day", kFirstDay, "@D2", " 1/01/1801"},
      {"last day", kLastDay, "@D10", "9999/12/31"},
      {"zero blank", 0, "@d5.B", Spaces(8)},
      {"zero keeps separators", 0, "@d5.", "  .  .  "},
      {"invalid keeps separators", -1, "@D10", "    /  /  "},
      {"past the last day", kLastDay + 1, "@D3", Spaces(4) + "  ," + Spaces(4)},
      {"zero long form", 0, "@D4", Spaces(15) + "," + Spaces(5)},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDate(c.day, CompilePicture(c.picture)), c.expected) << c.name;
}

// FormatTime with @n9 below shows TimeOf(13, 5) is 4,710,001: 13 × 360,000 + 5 × 6,000 hundredths,
// plus one, so 1 is midnight and 0 is no time.
int32_t TimeOf(int hours, int minutes, int seconds = 0, int hundredths = 0) {
  return RecordToTime(TimeRecord{static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes),
                                 static_cast<uint8_t>(seconds), static_cast<uint8_t>(hundredths)});
}

// Hundredths are never shown. Hour 0 is 12 AM on 12-hour pictures. 0 and kLastTime + 1 both give
// only separators.
TEST_F(PictureTest, FormatsTimes) {
  struct Case {
    const char* name;
    int32_t time;
    const char* picture;
    std::string expected;
  } cases[] = {
      {"@T3 afternoon", TimeOf(13, 5), "@T3", " 1:05PM"},
      {"@T1", TimeOf(13, 5), "@T1", "13:05"},
      {"@T2", TimeOf(13, 5), "@T2", "1305"},
      {"@T4", TimeOf(12, 30, 15, 50), "@T4", "12:30:15"},
      {"@T5", TimeOf(12, 30, 15), "@T5", "123015"},
      {"midnight hour is 12 AM", TimeOf(0, 5), "@T6", "12:05:00AM"},
      {"noon is 12 PM", TimeOf(12, 0, 1), "@T6", "12:00:01PM"},
      {"morning", TimeOf(9, 5, 3), "@T4", " 9:05:03"},
      {"zero fill", TimeOf(9, 5, 3), "@T04", "09:05:03"},
      {"point separators", TimeOf(12, 30, 15), "@T4.", "12.30.15"},
      {"first time of the day", 1, "@T4", " 0:00:00"},
      {"no time", 0, "@T1", "  :  "},
      {"no time blank", 0, "@T1B", Spaces(5)},
      {"no time with AM/PM", 0, "@T3", "  :    "},
      {"out of range", kLastTime + 1, "@T1", "  :  "},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTime(c.time, CompilePicture(c.picture)), c.expected) << c.name;
}

// Key-in digit cells take digits, and a non-digit there becomes a blank. Number and date pictures
// first read the text as a number, ignoring trailing letters. An invalid picture returns the text
// as it is.
TEST_F(PictureTest, FormatsTexts) {
  struct Case {
    const char* name;
    const char* value;
    const char* picture;
    std::string expected;
  } cases[] = {
      {"padded", "abc", "@s5", "abc  "},
      {"cut", "abcdef", "@s3", "abc"},
      {"key-in digits", "12345", "@K###-##K", "123-45"},
      {"key-in input cells", "abCD", "@K@@-^^K", "ab-CD"},
      {"key-in hidden zero", "05", "@K<#K", " 5"},
      {"key-in escaped literal", "7", "@K\\##K", "#7"},
      {"key-in short value", "1", "@K###K", "1  "},
      {"key-in non-digit in a digit cell", "a1", "@K##K", " 1"},
      {"invalid picture shows the text", "text", "@X", "text"},
      {"number picture reads the number", "  -12.345xyz", "@n-8.2", "  -12.35"},
      {"date picture reads the day number", "73116", "@d5.", " 5.03.01"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatText(c.value, CompilePicture(c.picture)), c.expected) << c.name;
}

// A value given to the wrong entry point is converted: a day number goes through a date picture, a
// day or time number through a number picture, and an invalid picture shows the plain number.
TEST_F(PictureTest, TypedEntryPointsConvertForOtherKinds) {
  EXPECT_EQ(FormatNumber(Decimal::FromLong(kMarch5th2001), CompilePicture("@d5.")), " 5.03.01");
  EXPECT_EQ(FormatNumber(Decimal::FromText("1.5"), CompilePicture("@s5")), "1.5  ");
  EXPECT_EQ(FormatNumber(Decimal::FromText("-1.5"), CompilePicture("@X")), "-1.5");
  EXPECT_EQ(FormatDate(1234, CompilePicture("@n6")), " 1,234");
  EXPECT_EQ(FormatDate(1234, CompilePicture("@X")), "1234");
  EXPECT_EQ(FormatTime(TimeOf(13, 5), CompilePicture("@n9")), "4,710,001");
  EXPECT_EQ(FormatTime(kMarch5th2001, CompilePicture("@d5.")), " 5.03.01");
}

TEST_F(PictureTest, Deformats) {
  const std::string march5 = std::to_string(kMarch5th2001);
  struct Case {
    const char* name;
    std::string text;
    const char* picture;
    std::string expected;
  } cases[] = {
      // Dates.
      {"date", " 5.03.01", "@d5.", march5},
      {"one-digit entries", "5.3.01", "@d5.", march5},
      {"roll-over", "31.02.01", "@d5.", std::to_string(Date(3, 3, 2001))},
      {"all blank", "  .  .  ", "@d5.", "0"},
      {"empty", "", "@d5.", "0"},
      {"day zero is invalid", "00.05.01", "@d5.", "-1"},
      {"four-digit year", "05.03.1901", "@D6.", std::to_string(Date(3, 5, 1901))},
      {"two digits in a four-digit year", "5.3.01", "@D6.", march5},
      {"default window", "05.03.95", "@d5.", std::to_string(Date(3, 5, 1995))},
      {"window below", "05.03.95", "@d5<30.", std::to_string(Date(3, 5, 2095))},
      {"window above", "05.03.37", "@d5>10.", std::to_string(Date(3, 5, 1937))},
      {"window above keeps", "05.03.36", "@d5>10.", std::to_string(Date(3, 5, 2036))},
      {"asterisk fill", "*5.*3.*1", "@D*5.", march5},
      {"month name", "MAR  5,2001", "@D3", march5},
      {"month name in lower case", "mar  5,2001", "@D3", march5},
      {"long name", "March 5, 2001", "@D4", march5},
      {"long name formatted", "March  5, 2001", "@D4", march5},
      {"name between days and years", " 5 MAR 01", "@D7", march5},
      {"unknown month", "XYZ  5,2001", "@D3", "-1"},
      {"month and year", "03/01", "@D13", std::to_string(Date(3, 1, 2001))},
      {"year and month", "2001/03", "@D16", std::to_string(Date(3, 1, 2001))},
      {"one-digit month and day", "3/5/2001", "@D2", march5},
      {"digits past the run", "123.03.01", "@d5.", "-1"},
      // Times.
      {"pm", " 1:05PM", "@T3", std::to_string(TimeOf(13, 5))},
      {"pm in lower case", "1:05pm", "@T3", std::to_string(TimeOf(13, 5))},
      {"12 AM is midnight", "12:00AM", "@T3", "1"},
      {"12 PM is noon", "12:00PM", "@T3", std::to_string(TimeOf(12, 0))},
      {"am keeps the morning", " 9:30AM", "@T3", std::to_string(TimeOf(9, 30))},
      {"25 hours", "25:00", "@T1", "-1"},
      {"pm past midnight", "13:00PM", "@T3", "-1"},
      {"minute 60", "10:60", "@T1", "-1"},
      {"second 60", "10:00:60", "@T4", "-1"},
      {"no time", "  :  ", "@T1", "0"},
      {"seconds", "12:30:15", "@T4", std::to_string(TimeOf(12, 30, 15))},
      {"one-digit hour", "9:05", "@T1", std::to_string(TimeOf(9, 5))},
      {"without separators", "093015", "@T5", std::to_string(TimeOf(9, 30, 15))},
      // Numbers.
      {"formatted amount", "  2.34", "@n6.2", "002.34"},
      {"typed without alignment", "12.5", "@n-22.2", "12.5"},
      {"negative typed", "-12.5", "@n-22.2", "-12.5"},
      {"parentheses", "(12.50)", "@n(10.2)", "-12.50"},
      {"plus cancels minus", "-+5", "@n5", "5"},
      {"comma decimal", "1.234,50", "@n10`2", "1234.50"},
      {"implied decimal", "001234", "@n06v2", "0012.34"},
      {"currency text skipped", " 5.00 EUR", "@n9.2~ EUR~", "05.00"},
      {"overflow marks", "#####", "@n5", ""},
      {"letters skipped", "1a2", "@n5", "12"},
      {"longer than the picture", "1234567", "@n3", "123"},
      {"scientific", "   1.23E+003", "@e12.2", "001.23e003"},
      {"scientific negative exponent", " -1.2E-004", "@e10.1", "-1.2e-004"},
      {"scientific without point", "-3E+002", "@E7", "-3.e002"},
      {"pattern", "123-45-67", "@P###-##-##P", "1234567"},
      {"pattern hidden zeros", "  5", "@P<<#P", "005"},
      // Key-in templates pass their input through.
      {"key-in digits", "123-45", "@K###-##K", "12345"},
      {"key-in input cells", "ab-C-", "@K@@-^^K", "abC-"},
      // Strings read a free-form number.
      {"free form", "  -12.5abc", "@s10", "-12.5"},
      {"exponent", "1.5e-3", "@s10", "1.5e-3"},
      {"exponent without point", "15E2", "@s10", "15.e2"},
      {"grouping skipped", "1,234.5", "@s10", "1234.5"},
      {"second point ignored", "1.2.3", "@s5", "1.23"},
      {"minus in the middle", "5-3", "@s5", "53"},
      {"no picture text", "7.5 kg", "", "7.5"},
      {"invalid picture keeps the text", "abc", "@X5", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(Deformat(c.text, std::string_view(c.picture)), c.expected) << c.name;
}

// Decimal::FromText must accept Deformat's forms such as "001.23e003" and "15.e2".
TEST_F(PictureTest, DeformatResultsConvertToTheValue) {
  // The numeric texts are read by the runtime's text-to-number rule.
  struct Case {
    const char* text;
    const char* picture;
    const char* value;
  } cases[] = {
      {"   1.23E+003", "@e12.2", "1230"}, {" -1.2E-004", "@e10.1", "-0.00012"}, {"-3E+002", "@E7", "-300"},
      {"15E2", "@s10", "1500"},           {"001234", "@n06v2", "12.34"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decimal::FromText(Deformat(c.text, std::string_view(c.picture))), Decimal::FromText(c.value))
        << c.text;
  }
}

// A value given as text is recognised as an ISO date, a clock time or a number. An impossible date
// such as 30 February shows as no date.
TEST_F(PictureTest, FormatsValuesTypedOnTheCommandLine) {
  struct Case {
    const char* name;
    const char* value;
    const char* picture;
    std::string expected;
  } cases[] = {
      {"calendar date", "2001-03-05", "@d5.", " 5.03.01"},
      {"day number", "73116", "@d5.", " 5.03.01"},
      {"impossible date", "2001-02-30", "@d5.", "  .  .  "},
      {"clock time", "13:05", "@T3", " 1:05PM"},
      {"clock time with hundredths", "13:05:07.5", "@T4", "13:05:07"},
      {"midnight", "00:00", "@T4", " 0:00:00"},
      {"time number", "4710001", "@T1", "13:05"},
      {"number", "-12.345", "@n-10.2", "    -12.35"},
      {"text", "abc", "@s5", "abc  "},
      {"invalid picture", "abc", "@X", "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Format(std::string_view(c.value), std::string_view(c.picture)), c.expected) << c.name;
}

// Format on a typed reference uses the variable's type: the date and time numbers go through their
// pictures, the decimal keeps 2 places, and the string is cut to the width of 4.
TEST_F(PictureTest, FormatsTypedValues) {
  Variable date(kDate, 4);
  date.Ref().AssignLong(kMarch5th2001);
  EXPECT_EQ(Format(date.Ref(), CompilePicture("@d5.")), " 5.03.01");

  Variable amount(kDecimal, DecimalBytes(9), 2);
  amount.Ref().AssignText("-1234.5");
  EXPECT_EQ(Format(amount.Ref(), CompilePicture("@n-12.2")), "   -1,234.50");
  EXPECT_EQ(Format(amount.Ref(), CompilePicture("@X")), "-1234.5");

  Variable time(kTime, 4);
  time.Ref().AssignLong(TimeOf(13, 5));
  EXPECT_EQ(Format(time.Ref(), CompilePicture("@T3")), " 1:05PM");

  Variable name(kString, 8);
  name.Ref().AssignText("Penwick");
  EXPECT_EQ(Format(name.Ref(), CompilePicture("@s4")), "Penw");
}

// Hostile picture texts and inputs: everything stays within its bounds and
// FORMAT keeps to the picture's width.
TEST_F(PictureTest, OddTextsStayWithinBounds) {
  const char* pictures[] = {
      "@N~",
      "@N~~5",
      "@N~~~",
      "@N$-(5)",
      "@N100",
      "@N-100.98",
      "@N(100.97)",
      "@N~"
      "aaaaaaaaaaaaaaaaaaaa~50",
      "@E100.92",
      "@E100",
      "@D17",
      "@D18",
      "@T7",
      "@T8",
      "@K\\K",
      "@K\\\\K",
      "@P<<<<<<P",
      "@D099<99-",
      "@S1",
      "@n1",
      "@nv",
      "@n1v",
      "@n0v0",
      "@K|K",
  };
  const char* inputs[] = {
      "",  " ",       "-",          "99999999999999999999999999999999999999", "1.2.3e-e-", "\xff\xfe\x80",
      "(", "12:61PM", "Dec 31,9999"};
  // Extreme magnitudes and tiny fractions test rounding and overflow near the limits of Decimal.
  const char* values[] = {"0", "-1", "1e31", "0.00000000000000000000000000000001",
                          "99999999999999999999999999999999"};
  for (const char* text : pictures) {
    const Picture p = CompilePicture(text);
    for (const char* v : values) {
      const std::string shown = FormatNumber(Decimal::FromText(v), p);
      if (!p.IsEmpty()) {
        // Checked only for compiled pictures, since an empty picture has no width to hold to.
        EXPECT_LE(shown.size(), static_cast<size_t>(p.width)) << text << " " << v;
      }
      // The result is discarded; only completing without exceeding bounds is checked.
      Deformat(shown, p);
    }
    // Limits of int32_t, plus the edges of the valid day range.
    for (int32_t n : {INT32_MIN, -1, 0, 1, kLastDay, INT32_MAX}) {
      if (!p.IsEmpty()) {
        EXPECT_LE(FormatDate(n, p).size(), static_cast<size_t>(p.width)) << text << " " << n;
        EXPECT_LE(FormatTime(n, p).size(), static_cast<size_t>(p.width)) << text << " " << n;
      }
    }
    for (const char* in : inputs) {
      const std::string out = Deformat(in, p);
      // Deformat may insert characters such as zeros or an exponent letter, but never more than
      // twice the input plus 2.
      EXPECT_LE(out.size(), std::string_view(in).size() * 2 + 2) << text << " " << in;
    }
  }
}

}  // namespace
}  // namespace pw
