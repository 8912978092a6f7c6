// Pictures under other locale settings: Russian month names and AM/PM
// texts, and the pictures built from the system date and time formats.
#include <gtest/gtest.h>

#include <string>

#include "core/codepage.h"
#include "core/dates.h"
#include "core/locale.h"
#include "core/picture.h"

namespace pw {
namespace {

// Pins today at 15 June 2026 with a zero time, so results do not depend on the run date.
class FixedClock : public LocalClock {
 public:
  void Now(DateRecord& date, TimeRecord& time) const override {
    date.year = 2026;
    date.month = 6;
    date.day = 15;
    // Value-initialising clears every time field.
    time = TimeRecord{};
  }
};

// Test texts are written in UTF-8; the runtime works in code page 1251.
std::string Cp(std::string_view utf8) {
  std::string out;
  // A test text with no 1251 form fails the test; the partial result is still returned.
  EXPECT_TRUE(Utf8ToCp1251(utf8, out)) << utf8;
  return out;
}

class PictureLocaleTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetLocale();
    // Installed here and cleared with nullptr before the locale reset, so no picture call outlives
    // the fixture's clock.
    SetLocalClock(&clock_);
  }
  void TearDown() override {
    SetLocalClock(nullptr);
    ResetLocale();
  }
  // The settings the application makes at start-up.
  static void UseRussian() {
    // The pairs list 26 Latin and 32 Russian letters in matching order; without them Cyrillic has
    // no case. An ASSERT failure here returns only from this helper.
    ASSERT_EQ(SetLocaleKey("ORBCASE", Cp("ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЬЫЪЭЮЯ,"
                                         "abcdefghijklmnopqrstuvwxyzабвгдежзийклмнопрстуфхцчшщьыъэюя")),
              0);
    ASSERT_EQ(SetLocaleKey("ORBMONTH", Cp("Январь,Февраль,Март,Апрель,Май,Июнь,Июль,Август,Сентябрь,Октябрь,"
                                          "Ноябрь,Декабрь")),
              0);
    ASSERT_EQ(SetLocaleKey("ORBMON", Cp("Янв,Фев,Мар,Апр,Май,Июн,Июл,Авг,Сен,Окт,Ноя,Дек")), 0);
    ASSERT_EQ(SetLocaleKey("ORBAMPM", Cp("ут,вч")), 0);
  }
  FixedClock clock_;
};

int32_t TimeOf(int hours, int minutes, int seconds = 0) {
  return RecordToTime(TimeRecord{static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes),
                                 static_cast<uint8_t>(seconds), 0});
}

// @D3, @D7 and @D8 show the short name upper-cased through the ORBCASE pairs, and @D4 shows the
// long name as set.
TEST_F(PictureLocaleTest, RussianMonthNames) {
  UseRussian();
  struct Case {
    const char* name;
    int32_t day;
    const char* picture;
    const char* expected;  // UTF-8
  } cases[] = {
      {"long name as written", Date(3, 5, 2001), "@D4", "Март  5, 2001"},
      {"short form in upper case", Date(3, 5, 2001), "@D3", "МАР  5,2001"},
      {"between day and year", Date(3, 5, 2001), "@D7", " 5 МАР 01"},
      {"four-digit year", Date(2, 5, 2001), "@D8", " 5 ФЕВ 2001"},
      {"longest name", Date(9, 30, 2001), "@D4", "Сентябрь 30, 2001"},
      {"name of three letters", Date(5, 9, 2001), "@D4", "Май  9, 2001"},
      {"December", Date(12, 31, 2001), "@D3", "ДЕК 31,2001"},
  };
  for (const auto& c : cases) {
    // The 1251 output is turned back into UTF-8 to compare with the literals.
    EXPECT_EQ(Cp1251ToUtf8(FormatDate(c.day, CompilePicture(c.picture))), c.expected) << c.name;
  }
}

// Names are matched in any letter case. Once the names are replaced, the English "MAR" no longer
// matches and the date reads as -1.
TEST_F(PictureLocaleTest, RussianMonthNamesAreReadBack) {
  UseRussian();
  struct Case {
    const char* name;
    const char* text;  // UTF-8
    const char* picture;
    int32_t expected;
  } cases[] = {
      {"lower case", "5 мар 01", "@D7", Date(3, 5, 2001)},
      {"full name", "Март 5, 2001", "@D4", Date(3, 5, 2001)},
      {"full name in lower case", "сентябрь 30, 2001", "@D4", Date(9, 30, 2001)},
      {"upper case", "ДЕК 31,2001", "@D3", Date(12, 31, 2001)},
      {"English name is unknown", "MAR  5,2001", "@D3", -1},
  };
  for (const auto& c : cases) {
    // Deformat gives the day number as decimal text, so the expectation is its to_string.
    EXPECT_EQ(Deformat(Cp(c.text), CompilePicture(c.picture)), std::to_string(c.expected)) << c.name;
  }
}

// Day 9 checks the blank-filled single digit and day 28 exists in every month; the loop runs four
// pictures × 12 months × 3 days.
TEST_F(PictureLocaleTest, EveryMonthRoundTripsInRussian) {
  UseRussian();
  for (const char* picture : {"@D3", "@D4", "@D7", "@D8"}) {
    const Picture p = CompilePicture(picture);
    for (int month = 1; month <= 12; ++month) {
      for (int day : {1, 9, 28}) {
        const int32_t n = Date(month, day, 2001);
        EXPECT_EQ(Deformat(FormatDate(n, p), p), std::to_string(n)) << picture << " " << month << "/" << day;
      }
    }
  }
}

// The AM/PM cells show the ORBAMPM texts and read them back in any case. "12:00ут" is midnight,
// which is time number 1.
TEST_F(PictureLocaleTest, RussianAmPm) {
  UseRussian();
  const Picture p = CompilePicture("@T3");
  EXPECT_EQ(Cp1251ToUtf8(FormatTime(TimeOf(13, 5), p)), " 1:05вч");
  EXPECT_EQ(Cp1251ToUtf8(FormatTime(TimeOf(9, 30), p)), " 9:30ут");
  EXPECT_EQ(Deformat(Cp(" 1:05ВЧ"), p), std::to_string(TimeOf(13, 5)));
  EXPECT_EQ(Deformat(Cp("12:00ут"), p), "1");
  EXPECT_EQ(Deformat(" 1:05PM", p), std::to_string(TimeOf(1, 5)));  // "P" is no longer a letter of PM
}

// "a" and "p" are one character each, so the cell after the AM/PM text stays a space and the width
// of 7 is kept.
TEST_F(PictureLocaleTest, OneLetterAmPmLeavesTheSecondCellBlank) {
  ASSERT_EQ(SetLocaleKey("ORBAMPM", "a,p"), 0);
  EXPECT_EQ(FormatTime(TimeOf(13, 5), CompilePicture("@T3")), " 1:05p ");
}

// @D17 and @D18 are built from s_short_date and s_long_date when the picture is compiled, so the
// fields are set first. Weekday parts are dropped along with the adjacent separator text.
TEST_F(PictureLocaleTest, DatePicturesFromTheSystemFormats) {
  const int32_t march5 = Date(3, 5, 2001);
  struct Case {
    const char* name;
    const char* short_date;
    const char* long_date;
    const char* picture;
    const char* expected;  // UTF-8
  } cases[] = {
      {"default short", "MM/dd/yy", "", "@D17", "03/05/01"},
      {"default long drops the weekday", "", "ddd', 'MMMM' 'dd', 'yyyy", "@D18", "March 05, 2001"},
      {"day first", "dd.MM.yyyy", "", "@D17", "05.03.2001"},
      {"digits without leading zeros", "d/M/yy", "", "@D17", " 5/ 3/01"},
      {"short name in upper case", "dd-MMM-yy", "", "@D17", "05-MAR-01"},
      {"separator modifier", "dd.MM.yyyy", "", "@D17-", "05-03-2001"},
      {"quoted text", "", "d MMMM yyyy 'year'", "@D18", " 5 March 2001 year"},
      {"weekday first", "", "dddd, d MMMM yyyy", "@D18", " 5 March 2001"},
      {"weekday last", "", "dd.MM.yyyy dddd", "@D18", "05.03.2001"},
      {"weekday inside", "", "d ddd MMMM yyyy", "@D18", " 5 March 2001"},
      {"doubled quote", "", "'It''s' dd.MM.yyyy", "@D18", "It's 05.03.2001"},
  };
  for (const auto& c : cases) {
    Locale().s_short_date = c.short_date;
    Locale().s_long_date = c.long_date;
    const Picture p = CompilePicture(c.picture);
    // Stops the test at the first empty picture, since formatting one would hide the cause.
    ASSERT_FALSE(p.IsEmpty()) << c.name;
    EXPECT_EQ(FormatDate(march5, p), c.expected) << c.name;
    EXPECT_EQ(Deformat(FormatDate(march5, p), p), std::to_string(march5)) << c.name;
  }
}

TEST_F(PictureLocaleTest, RussianLongDate) {
  UseRussian();
  // The quoted text 'г.' is copied into the picture as literal cells in 1251.
  Locale().s_long_date = Cp("d MMMM yyyy 'г.'");
  const Picture p = CompilePicture("@D18");
  EXPECT_EQ(Cp1251ToUtf8(FormatDate(Date(3, 5, 2001), p)), " 5 Март 2001 г.");
}

// An empty system format gives no picture, while a format of quoted text alone still compiles.
TEST_F(PictureLocaleTest, EmptySystemDateFormatIsNoPicture) {
  Locale().s_short_date = "";
  EXPECT_TRUE(CompilePicture("@D17").IsEmpty());
  Locale().s_short_date = "'only text'";
  EXPECT_FALSE(CompilePicture("@D17").IsEmpty());
}

// i_time 1 gives 24-hour pictures and 0 gives 12-hour pictures with AM/PM. i_tlzero 1 zero-fills
// the hour. s_time is copied whole as the separator, whether empty or two characters long.
TEST_F(PictureLocaleTest, TimePicturesFromTheSystemSettings) {
  struct Case {
    const char* name;
    int i_time;
    int i_tlzero;
    const char* s_time;
    const char* picture;
    int32_t time;
    const char* expected;
  } cases[] = {
      {"default", 0, 1, ":", "@T7", TimeOf(13, 5), "01:05 PM"},
      {"default long", 0, 1, ":", "@T8", TimeOf(13, 5), "01:05:00 PM"},
      {"24 hours", 1, 0, ".", "@T7", TimeOf(13, 5), "13.05"},
      {"24 hours long", 1, 0, ".", "@T8", TimeOf(9, 5, 3), " 9.05.03"},
      {"no separator", 1, 1, "", "@T8", TimeOf(9, 5, 3), "090503"},
      {"two-character separator", 1, 1, "h ", "@T7", TimeOf(9, 5), "09h 05"},
  };
  for (const auto& c : cases) {
    Locale().i_time = c.i_time;
    Locale().i_tlzero = c.i_tlzero;
    Locale().s_time = c.s_time;
    const Picture p = CompilePicture(c.picture);
    // Each case also round-trips, so the separator text is skipped when read back.
    EXPECT_EQ(FormatTime(c.time, p), c.expected) << c.name;
    EXPECT_EQ(Deformat(FormatTime(c.time, p), p), std::to_string(c.time)) << c.name;
  }
}

}  // namespace
}  // namespace pw
