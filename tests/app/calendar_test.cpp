// The date picker driven by the scripted user, with the clock pinned to
// 3 May 2024.
#include "app/calendar.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/globals.h"
#include "core/codepage.h"
#include "core/dates.h"
#include "ui/headless/script.h"

namespace pw::app {
namespace {

// Pins every "today" the calendar asks for to 3 May 2024 at noon; the tests expect it back as
// Date(5, 3, 2024), since Date takes month, day and year, as the case names below show (Date(1,
// 31, 2024) is 31 January).
struct PinnedClock : LocalClock {
  void Now(DateRecord& date, TimeRecord& time) const override {
    date = {2024, 3, 5};
    time = {12, 0, 0, 0};
  }
};

// The calendar compares and shows texts in code page 1251, so every UTF-8 literal in these tests
// goes through this before use.
std::string Cp(std::string_view utf8) {
  std::string out;
  Utf8ToCp1251(utf8, out);
  return out;
}

class CalendarTest : public ::testing::Test {
 protected:
  // The clock is installed per test and cleared in TearDown, so no later test keeps a pointer to
  // clock_, which dies with the fixture.
  void SetUp() override { SetLocalClock(&clock_); }
  void TearDown() override { SetLocalClock(nullptr); }

  // Runs the calendar on `start` under `script`; returns the script status.
  int Run(int32_t start, const std::string& script, const std::string& title = "") {
    std::istringstream in(script);
    std::ostringstream out;
    // Cleared before each run because the case loops call Run several times in one test; the tests
    // expect 1 after a date is chosen and 2 after a cancel.
    glo.global_response = 0;
    // result_ is written only when Calendar returns inside the script, so it keeps its earlier
    // value if the script stops first.
    const int status = ui::RunScript(in, out, [&] { result_ = Calendar(Cp(title), start); });
    log_ = out.str();
    response_ = glo.global_response;
    return status;
  }

  PinnedClock clock_;
  int32_t result_ = -1;
  int response_ = -1;
  std::string log_;
};

// Covers the ь and й endings and the plain consonant ending; TodayButtonText uses the genitive, so
// 3 May reads "Мая".
TEST(CalendarText, Genitive) {
  struct Case {
    const char* nominative;
    const char* genitive;
  };
  const Case cases[] = {{"Январь", "Января"},  {"Март", "Марта"},        {"Май", "Мая"},
                        {"Август", "Августа"}, {"Сентябрь", "Сентября"}, {"Июнь", "Июня"}};
  for (const Case& c : cases) EXPECT_EQ(GenitiveMonth(Cp(c.nominative)), Cp(c.genitive)) << c.nominative;
  EXPECT_EQ(TodayButtonText(Date(5, 3, 2024)), Cp("Сегодня - 3 Мая 2024 года"));
}

TEST_F(CalendarTest, OpensOnTodayWithTitle) {
  ASSERT_EQ(Run(0, R"(window "Срок"
expect text ?TODAYBUTTON "Сегодня - 3 Мая 2024 года"
expect text ?LOC:STMONTH "Май"
expect text ?LOC:LCURRENTYEAR "2024"
expect focus ?5
press ?SELECTDATE
)",
                "Срок"),
            0)
      << log_;
  EXPECT_EQ(result_, Date(5, 3, 2024));
  EXPECT_EQ(response_, 1);
}

// September 2024 starts on a Sunday: day 1 is the seventh button of the
// first week and its 30 days reach into the sixth week.
TEST_F(CalendarTest, MonthStartingOnSunday) {
  // With 1 September on a Sunday, day n sits on button ?(n+6). So ?6 is hidden, 10 September takes
  // the focus on ?16, day 30 is ?36 and ?37 is hidden.
  ASSERT_EQ(Run(Date(9, 10, 2024), R"(window "Календарь"
expect hidden ?6
expect text ?7 "1"
expect text ?36 "30"
expect hidden ?37
expect focus ?16
press ?CANCELDATE
)"),
            0)
      << log_;
}

// Keys of the table, one case each: where the focus lands and the date
// "&Выбрать" then gives.
TEST_F(CalendarTest, Keys) {
  struct Case {
    const char* name;
    int32_t start;
    const char* keys;  // script lines
    int32_t chosen;
  };
  // Up and Down wrap between day 1 and the last day. Right and Left step a week (3 -> 10) and wrap
  // inside the month. Home and End give the first and last day. Page Down and Page Up go a month
  // back and forward, Ctrl with them a year, and the day is clamped to the new month's length.
  // December 2023 starts on a Friday, so its day 15 is ?19.
  const Case cases[] = {
      // March 2024 starts on a Friday: day 1 is ?5.
      {"Up on day 1 goes to the last day", Date(3, 1, 2024), "key ?5 Up\nexpect focus ?35\n",
       Date(3, 31, 2024)},
      {"Down on the last day goes to day 1", Date(3, 31, 2024), "key ?35 Down\n", Date(3, 1, 2024)},
      // January 2024 starts on a Monday: day n is ?n.
      {"Right on day 30 wraps to day 2", Date(1, 30, 2024), "key ?30 Right\nexpect focus ?2\n",
       Date(1, 2, 2024)},
      {"Left in the first week goes to the last week", Date(1, 3, 2024), "key ?3 Left\n", Date(1, 31, 2024)},
      {"Right inside the month", Date(1, 3, 2024), "key ?3 Right\n", Date(1, 10, 2024)},
      {"Home", Date(1, 17, 2024), "key ?17 Home\n", Date(1, 1, 2024)},
      {"End", Date(1, 17, 2024), "key ?17 End\n", Date(1, 31, 2024)},
      {"Page Down in January", Date(1, 15, 2024),
       "key ?15 PageDown\nexpect text ?LOC:STMONTH \"Декабрь\"\nexpect text ?LOC:LCURRENTYEAR \"2023\"\n",
       Date(12, 15, 2023)},
      {"Page Up in December", Date(12, 15, 2023), "key ?19 PageUp\n", Date(1, 15, 2024)},
      {"Page Up on 31 January clamps to 29 February", Date(1, 31, 2024),
       "key ?31 PageUp\nexpect text ?LOC:STMONTH \"Февраль\"\n", Date(2, 29, 2024)},
      // February 2024 starts on a Thursday: day 29 is ?32.
      {"Ctrl+Page Up from 29 February", Date(2, 29, 2024), "key ?32 Ctrl+PageUp\n", Date(2, 28, 2025)},
      {"Ctrl+Page Down", Date(5, 3, 2024), "key ?5 Ctrl+PageDown\n", Date(5, 3, 2023)},
      {"Ctrl+Page Up stops at the spin's upper bound", Date(12, 1, 9999),
       "key ?3 Ctrl+PageUp\nexpect text ?LOC:LCURRENTYEAR \"9999\"\n", Date(12, 1, 9999)},
  };
  for (const Case& c : cases) {
    // Each case is a fresh run that ends on the select button, so the date returned is whatever
    // day has the focus after the keys.
    const std::string script = std::string("window \"Календарь\"\n") + c.keys + "press ?SELECTDATE\n";
    ASSERT_EQ(Run(c.start, script), 0) << c.name << "\n" << log_;
    EXPECT_EQ(result_, c.chosen) << c.name;
    EXPECT_EQ(response_, 1) << c.name;
  }
}

// Changing the month and the year keeps the day, so 20 January 2024 becomes 20 June 2025.
TEST_F(CalendarTest, MonthListYearSpinAndToday) {
  ASSERT_EQ(Run(Date(1, 20, 2024), R"(window "Календарь"
choose ?LOC:STMONTH "Июнь"
expect text ?LOC:STMONTH "Июнь"
type ?LOC:LCURRENTYEAR "2025"
expect text ?LOC:LCURRENTYEAR "2025"
press ?SELECTDATE
)"),
            0)
      << log_;
  EXPECT_EQ(result_, Date(6, 20, 2025));
  // The today button goes to the pinned 3 May 2024 whatever date the calendar started on.
  ASSERT_EQ(Run(Date(1, 20, 2024), "window \"Календарь\"\npress ?TODAYBUTTON\npress ?SELECTDATE\n"), 0)
      << log_;
  EXPECT_EQ(result_, Date(5, 3, 2024));
}

// A year outside the spin's range is refused and the calendar stays on
// the year it showed.
TEST_F(CalendarTest, YearOutsideRangeRejected) {
  // 1700 lies below the year spin's range.
  ASSERT_EQ(Run(Date(1, 20, 2024), R"(window "Календарь"
type ?LOC:LCURRENTYEAR "1700"
expect text ?LOC:LCURRENTYEAR "2024"
expect focus ?LOC:LCURRENTYEAR
press ?SELECTDATE
)"),
            0)
      << log_;
  EXPECT_EQ(result_, Date(1, 20, 2024));
}

// Pressing a day button alone ends the calendar with that day and response 1; no select press is
// needed.
TEST_F(CalendarTest, ClickingADayChoosesIt) {
  ASSERT_EQ(Run(Date(1, 20, 2024), "window \"Календарь\"\npress ?9\n"), 0) << log_;
  EXPECT_EQ(result_, Date(1, 9, 2024));
  EXPECT_EQ(response_, 1);
}

// Each way out other than choosing returns start unchanged with response 2. That holds after
// moving a month away and also when start is 0.
TEST_F(CalendarTest, CancelReturnsTheGivenDate) {
  struct Case {
    const char* name;
    int32_t start;
    const char* how;
  };
  const Case cases[] = {
      {"cancel button after moving", Date(1, 20, 2024), "key ?20 PageUp\npress ?CANCELDATE\n"},
      {"close box", Date(1, 20, 2024), "close\n"},
      {"no date given", 0, "press ?CANCELDATE\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.start, std::string("window \"Календарь\"\n") + c.how), 0) << c.name << "\n" << log_;
    EXPECT_EQ(result_, c.start) << c.name;
    EXPECT_EQ(response_, 2) << c.name;
  }
}

}  // namespace
}  // namespace pw::app
