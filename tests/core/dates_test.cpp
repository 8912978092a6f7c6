/*
 * Tests the calendar and clock routines: day numbers from 1 January 1801 to 31 December 9999,
 * roll-over of excess date parts, two-digit year expansion, time numbers, age texts and
 * dBase-style date texts. The DatesTest fixture installs a FixedClock through SetLocalClock in
 * SetUp and removes it in TearDown, so expanded years and Today are judged against 15 June 2026 at
 * 12:30:15.50. Tests that swap in another clock put clock_ back. Invalid input is answered by -1,
 * false, zeroed parts or a run of asterisks.
 */
#include "core/dates.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace pw {
namespace {

// A clock that answers a fixed local date and time and counts its readings.
class FixedClock : public LocalClock {
 public:
  FixedClock(int32_t year, int month, int day, TimeRecord time = {}) : time_(time) {
    date_.year = year;
    date_.month = static_cast<uint8_t>(month);
    date_.day = static_cast<uint8_t>(day);
  }
  void Now(DateRecord& date, TimeRecord& time) const override {
    ++readings;
    date = date_;
    time = time_;
  }
  // Mutable so the const Now can count its calls; the tests use the count to see how often the
  // reference year is read.
  mutable int readings = 0;

 private:
  DateRecord date_;
  TimeRecord time_;
};

class DatesTest : public testing::Test {
 protected:
  // nullptr in TearDown selects the system clock, as SystemClockGivesAValidDateAndTime also relies
  // on.
  void SetUp() override { SetLocalClock(&clock_); }
  void TearDown() override { SetLocalClock(nullptr); }
  FixedClock clock_{2026, 6, 15, TimeRecord{12, 30, 15, 50}};
};

// The day number of 1 January 2000, as the case table below checks; 1 January 1801 is day 4.
constexpr int32_t kJan1st2000 = 72687;

// With reference year 2026 the window counts years back: window 80 maps 0..99 onto 1946..2045,
// window 50 onto 1976..2075 and window 0 onto 2026..2125; only 0 to 99 are expanded.
TEST_F(DatesTest, TwoDigitYearsLandInTheWindowAroundTheReferenceYear) {
  struct Case {
    const char* name;
    int32_t year;
    int window;
    int32_t expected;
  } cases[] = {
      {"same century", 45, 80, 2045},
      {"one past the window goes back", 46, 80, 1946},
      {"ninety-nine", 99, 80, 1999},
      {"zero", 0, 80, 2000},
      {"reference year itself", 26, 80, 2026},
      {"window 50 keeps 75", 75, 50, 2075},
      {"window 50 sends 76 back", 76, 50, 1976},
      {"window 0 keeps the reference year", 26, 0, 2026},
      {"window 0 sends earlier years forward", 25, 0, 2125},
      {"hundred is not two-digit", 100, 80, 100},
      {"four digits stay", 1999, 80, 1999},
      {"negative years stay", -5, 80, -5},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandYear(c.year, c.window), c.expected) << c.name;
}

TEST_F(DatesTest, ReferenceYearIsReadOnceUntilTheClockIsReplaced) {
  // Two expansions and a Date with a two-digit year share one reading of the clock, so the
  // reference year is cached.
  ExpandYear(10);
  ExpandYear(20);
  Date(1, 1, 30);
  EXPECT_EQ(clock_.readings, 1);

  FixedClock later(2090, 1, 1);
  // Setting a new clock drops the cached year: the next expansion reads 2090 once.
  SetLocalClock(&later);
  EXPECT_EQ(ExpandYear(5), 2105);  // 2090 - 80 .. 2090 + 19
  EXPECT_EQ(ExpandYear(10), 2010);
  EXPECT_EQ(later.readings, 1);
  SetLocalClock(&clock_);
}

TEST_F(DatesTest, DateOfValidAndInvalidParts) {
  struct Case {
    const char* name;
    int32_t month, day, year;
    int32_t expected;  // -1: invalid
  } cases[] = {
      {"first valid day", 1, 1, 1801, 4},         {"last valid day", 12, 31, 9999, kLastDay},
      {"day before the first", 12, 31, 1800, -1}, {"year ten thousand", 1, 1, 10000, -1},
      {"first of 2000", 1, 1, 2000, kJan1st2000}, {"leap day of 2000", 2, 29, 2000, kJan1st2000 + 59},
      {"two-digit year", 1, 1, 0, kJan1st2000},   {"month zero", 0, 10, 2001, -1},
      {"negative month", -3, 10, 2001, -1},       {"day zero", 3, 0, 2001, -1},
      {"negative day", 3, -1, 2001, -1},          {"smallest ints", INT32_MIN, INT32_MIN, INT32_MIN, -1},
      {"largest day", 1, INT32_MAX, 2001, -1},    {"largest month", INT32_MAX, 1, 2001, -1},
      {"largest year", 1, 1, INT32_MAX, -1},      {"negative year", 1, 1, -2001, -1},
  };
  // Arguments run month, day, year. 29 February 2000 comes 31 + 28 = 59 days after 1 January; year
  // 0 expands to 2000; the INT32 extremes must give -1, not wrap into a valid day.
  for (const auto& c : cases) EXPECT_EQ(Date(c.month, c.day, c.year), c.expected) << c.name;
}

TEST_F(DatesTest, DateRollsDaysAndMonthsOver) {
  struct Case {
    const char* name;
    int32_t month, day, year;
    int32_t em, ed, ey;
  } cases[] = {
      {"30 February", 2, 30, 2001, 3, 2, 2001},
      {"29 February of a common year", 2, 29, 2001, 3, 1, 2001},
      {"29 February 1900", 2, 29, 1900, 3, 1, 1900},
      {"month fourteen", 14, 1, 2001, 2, 1, 2002},
      {"month twenty-five", 25, 1, 2001, 1, 1, 2003},
      {"31 December 1800 plus one", 12, 32, 1800, 1, 1, 1801},
      {"into the next year", 12, 45, 2001, 1, 14, 2002},
      // Rolling across years uses each year's own February.
      {"from a leap year into a common February", 1, 426, 2000, 3, 1, 2001},
      {"from a common year into a leap February", 1, 425, 2003, 2, 29, 2004},
      {"thirty years of days", 1, 10958, 1990, 1, 1, 2020},
  };
  // Excess days and months carry over instead of being refused. For 1/426/2000, 2000 has 366 days,
  // leaving day 60 of 2001, which is 1 March. For 1/425/2003, 365 days leave day 60 of leap year
  // 2004, which is 29 February. 10958 - 1 = 30 × 365 + 7 leap days reaches 1 January 2020.
  for (const auto& c : cases) {
    const int32_t day = Date(c.month, c.day, c.year);
    EXPECT_EQ(Day(day), c.ed) << c.name;
    EXPECT_EQ(Month(day), c.em) << c.name;
    EXPECT_EQ(Year(day), c.ey) << c.name;
  }
}

TEST_F(DatesTest, DateOfAnyPartsIsInvalidOrAValidDay) {
  // Parts drawn from the whole int32 range and from around the calendar's
  // limits; every answer is -1 or a day whose parts read back.
  uint64_t state = 12345;
  // A fixed seed makes every run draw the same 200000 cases.
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int32_t>(state >> 32);
  };
  // The remainder of a negative draw is negative, so near gives values from centre - 39 to centre
  // + 39.
  auto near = [&next](int32_t centre) { return centre + next() % 40; };
  for (int i = 0; i < 200000; ++i) {
    const bool wide = i % 2 == 0;
    const int32_t month = wide ? next() : near(-5);
    const int32_t day = wide ? next() : near(-5) * (i % 3 == 0 ? 1000 : 1);
    // Years near -10 cover the two-digit window and negatives; 1790 + k × 2050 for k = 0..4 gives
    // centres 1790, 3840, 5890, 7940 and 9990, probing both ends of the calendar.
    const int32_t year = wide ? next() : (i % 4 == 1 ? near(-10) : near(1790 + (i % 5) * 2050));
    const int32_t n = Date(month, day, year);
    ASSERT_TRUE(n == -1 || (n >= kFirstDay && n <= kLastDay)) << month << " " << day << " " << year;
    // Parts are read back only when they name a real date; rolled-over parts land on another day
    // and are only range-checked.
    if (n != -1 && month <= 12 && day <= DaysInMonth(ExpandYear(year), month)) {
      ASSERT_EQ(Day(n), day) << month << " " << day << " " << year;
      ASSERT_EQ(Month(n), month) << month << " " << day << " " << year;
    }
  }
}

TEST_F(DatesTest, DayNumbersAndCalendarDatesAgreeOverTheWholeRange) {
  // Walk every day once: consecutive numbers give consecutive dates.
  DateRecord previous;
  ASSERT_TRUE(DayToDate(kFirstDay, previous));
  EXPECT_EQ(previous.year, 1801);
  EXPECT_EQ(previous.month, 1);
  EXPECT_EQ(previous.day, 1);
  // Every consecutive pair must be the next day, the first of the next month after a month's last
  // day, or 1 January after 31 December; DateToDay must return the number each date came from.
  for (int32_t n = kFirstDay + 1; n <= kLastDay; ++n) {
    DateRecord d;
    ASSERT_TRUE(DayToDate(n, d)) << n;
    const bool next_day = d.year == previous.year && d.month == previous.month && d.day == previous.day + 1;
    const bool next_month = d.year == previous.year && d.month == previous.month + 1 && d.day == 1 &&
                            previous.day == DaysInMonth(previous.year, previous.month);
    const bool next_year = d.year == previous.year + 1 && d.month == 1 && d.day == 1 &&
                           previous.month == 12 && previous.day == 31;
    ASSERT_TRUE(next_day || next_month || next_year) << n;
    ASSERT_EQ(DateToDay(d), n);
    previous = d;
  }
  EXPECT_EQ(previous.year, 9999);
  EXPECT_EQ(previous.month, 12);
  EXPECT_EQ(previous.day, 31);
}

TEST_F(DatesTest, InvalidDayNumbersGiveZeroParts) {
  // Numbers 0 to 3 lie below kFirstDay; the preset year shows the parts are zeroed on failure.
  for (int32_t n : {INT32_MIN, -1, 0, 3, kLastDay + 1, INT32_MAX}) {
    DateRecord d;
    d.year = 7;
    EXPECT_FALSE(DayToDate(n, d)) << n;
    EXPECT_EQ(d.year, 0);
    EXPECT_EQ(d.month, 0);
    EXPECT_EQ(d.day, 0);
    EXPECT_EQ(Day(n), 0) << n;
    EXPECT_EQ(Month(n), 0) << n;
    EXPECT_EQ(Year(n), 0) << n;
  }
}

TEST_F(DatesTest, DateToDayRefusesWhatTheCalendarHasNot) {
  struct Case {
    const char* name;
    int32_t year;
    int month, day;
  } cases[] = {
      {"month 13", 2001, 13, 1}, {"month 0", 2001, 0, 1},           {"day 0", 2001, 1, 0},
      {"31 April", 2001, 4, 31}, {"29 February 2001", 2001, 2, 29}, {"29 February 1900", 1900, 2, 29},
      {"year 1800", 1800, 1, 1}, {"year 10000", 10000, 1, 1},       {"day 255", 2001, 1, 255},
  };
  for (const auto& c : cases) {
    DateRecord d;
    d.year = c.year;
    d.month = static_cast<uint8_t>(c.month);
    d.day = static_cast<uint8_t>(c.day);
    EXPECT_EQ(DateToDay(d), -1) << c.name;
  }
  DateRecord two_digit;
  two_digit.year = 1;
  two_digit.month = 3;
  two_digit.day = 5;
  // With the default window, DateToDay expands year 1 to 2001; window 0 spans 2026..2125, giving
  // 2101.
  EXPECT_EQ(DateToDay(two_digit), Date(3, 5, 2001));
  EXPECT_EQ(DateToDay(two_digit, 0), Date(3, 5, 2101));
}

TEST_F(DatesTest, LeapYears) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2001));
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  for (int month : {INT_MIN, -1, 0, 13, INT_MAX}) EXPECT_EQ(DaysInMonth(2000, month), 0) << month;
}

TEST_F(DatesTest, TimeNumbersAndRecords) {
  // A time number counts hundredths since midnight plus one: 12 × 360000 + 30 × 6000 + 15 × 100 +
  // 50 + 1 = 4501551, and 23:59:59.99 gives 8640000. Exact midnight is the exception and gives 0.
  EXPECT_EQ(RecordToTime(TimeRecord{12, 30, 15, 50}), 4501551);
  EXPECT_EQ(RecordToTime(TimeRecord{23, 59, 59, 99}), kLastTime);
  EXPECT_EQ(RecordToTime(TimeRecord{0, 0, 0, 0}), 0);
  EXPECT_EQ(RecordToTime(TimeRecord{0, 0, 0, 1}), 2);
  struct Case {
    const char* name;
    TimeRecord t;
  } invalid[] = {{"hour 24", {24, 0, 0, 0}},
                 {"minute 60", {1, 60, 0, 0}},
                 {"second 60", {1, 0, 60, 0}},
                 {"hundredth 100", {1, 0, 0, 100}},
                 {"all 255", {255, 255, 255, 255}}};
  for (const auto& c : invalid) EXPECT_EQ(RecordToTime(c.t), -1) << c.name;

  TimeRecord t;
  // Number 1 is midnight; 0 itself is refused below, along with anything past kLastTime, and the
  // record is zeroed on refusal.
  ASSERT_TRUE(TimeToRecord(1, t));
  EXPECT_EQ(t.hours + t.minutes + t.seconds + t.hundredths, 0);
  ASSERT_TRUE(TimeToRecord(4501551, t));
  EXPECT_EQ(t.hours, 12);
  EXPECT_EQ(t.minutes, 30);
  EXPECT_EQ(t.seconds, 15);
  EXPECT_EQ(t.hundredths, 50);
  for (int32_t n : {INT32_MIN, 0, kLastTime + 1, INT32_MAX}) {
    t = TimeRecord{1, 2, 3, 4};
    EXPECT_FALSE(TimeToRecord(n, t)) << n;
    EXPECT_EQ(t.hours + t.minutes + t.seconds + t.hundredths, 0) << n;
  }
  for (int32_t n = 1; n <= kLastTime; n += 997) {
    ASSERT_TRUE(TimeToRecord(n, t));
    ASSERT_EQ(RecordToTime(t), n == 1 ? 0 : n);  // midnight reads back as "no time"
  }
}

TEST_F(DatesTest, TodayAndClockReadTheClock) {
  // Today and Clock read clock_: 15 June 2026 and the 4501551 worked out above; a clock at
  // midnight gives 0.
  EXPECT_EQ(Today(), Date(6, 15, 2026));
  EXPECT_EQ(Clock(), 4501551);
  FixedClock midnight(2026, 6, 15, TimeRecord{0, 0, 0, 0});
  SetLocalClock(&midnight);
  EXPECT_EQ(Clock(), 0);
  SetLocalClock(&clock_);
}

TEST_F(DatesTest, SystemClockGivesAValidDateAndTime) {
  SetLocalClock(nullptr);
  const int32_t today = Today();
  EXPECT_GE(today, Date(1, 1, 2020));
  EXPECT_LE(today, kLastDay);
  const int32_t now = Clock();
  EXPECT_GE(now, 0);
  EXPECT_LE(now, kLastTime);
}

TEST_F(DatesTest, Ages) {
  const int32_t base = Date(3, 15, 2026);
  struct Case {
    const char* name;
    int32_t birth;
    int32_t base;
    std::string expected;
  } cases[] = {
      {"same day", base, base, "0 DAYS"},
      {"30 days", base - 30, base, "30 DAYS"},
      {"60 days", base - 60, base, "60 DAYS"},
      {"61 days", base - 61, base, "2 MOS"},
      {"day of month not reached", Date(12, 20, 2025), base, "2 MOS"},
      {"exactly two years", Date(3, 15, 2024), base, "24 MOS"},
      {"two years and a month", Date(2, 15, 2024), base, "2 YRS"},
      {"birthday not reached", Date(3, 16, 1980), base, "45 YRS"},
      {"birthday reached", Date(3, 15, 1980), base, "46 YRS"},
      {"wrong century", Date(3, 15, 2080), base, "46 YRS"},
      {"still after base", Date(3, 15, 2200), base, std::string(255, '*')},
      {"hundred years back is invalid", Date(2, 29, 2000), Date(3, 1, 1999), std::string(255, '*')},
      {"hundred years back is before 1801", Date(1, 1, 1850), Date(1, 1, 1849), std::string(255, '*')},
      {"invalid birth", 0, base, std::string(255, '*')},
      {"invalid base", base, -5, std::string(255, '*')},
  };
  // Up to 60 days the age is in days, then in months through 24, then in years. A month or year
  // counts only once its day is reached, so 20 December to 15 March is 2 months. A birth after the
  // base moves back a hundred years (2080 to 1980). If it is still after, or the moved date does
  // not exist or falls before 1801, or either day is invalid, the result is 255 asterisks.
  for (const auto& c : cases) EXPECT_EQ(Age(c.birth, c.base), c.expected) << c.name;
}

TEST_F(DatesTest, AgeWithoutBaseCountsToToday) {
  // Omitting base or passing 0 counts to Today, 15 June 2026, ten days after the birth.
  EXPECT_EQ(Age(Date(6, 5, 2026)), "10 DAYS");
  EXPECT_EQ(Age(Date(6, 5, 2026), 0), "10 DAYS");
}

TEST_F(DatesTest, DbaseDateTexts) {
  DateRecord d;
  d.year = 2001;
  d.month = 3;
  d.day = 5;
  struct Case {
    int style;
    const char* text;
    const char* blank;
  } cases[] = {
      {2, "03/05/01", "  /  /  "},      {3, "03/05/2001", "  /  /    "}, {4, "01.03.05", "  .  .  "},
      {5, "2001.03.05", "    .  .  "},  {6, "05.03.01", "  .  .  "},     {7, "05.03.2001", "  .  .    "},
      {8, "05/03/01", "  /  /  "},      {9, "05/03/2001", "  /  /    "}, {10, "05/03/01", "  /  /  "},
      {11, "05/03/2001", "  /  /    "}, {12, "05-03-01", "  -  -  "},    {13, "05-03-2001", "  -  -    "},
      {15, "20010305", "        "},     {16, "050301", "      "},        {19, "2001/064", "    /   "},
  };
  // Styles 2 to 13 order month, day and a two- or four-digit year with /, . or - between; 15 and
  // 16 have no separators; 19 gives year and day of year, 31 + 28 + 5 = 64. Each blank form keeps
  // the separators and spaces out the digits.
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(DbaseDateText(c.style, d, out), 0) << c.style;
    EXPECT_EQ(out, c.text) << c.style;
    EXPECT_EQ(DbaseBlankDate(c.style), c.blank) << c.style;
  }
}

TEST_F(DatesTest, DbaseDateTextRefusals) {
  struct Case {
    const char* name;
    int style;
    int32_t year;
    int month, day;
    int expected;
  } cases[] = {
      {"year zero is accepted", 3, 0, 1, 1, 0},
      {"negative year", 3, -1, 1, 1, -215},
      {"year 10000", 3, 10000, 1, 1, -215},
      {"month 0", 3, 2001, 0, 1, -215},
      {"month 13", 3, 2001, 13, 1, -215},
      {"day 0", 3, 2001, 1, 0, -215},
      {"31 April", 3, 2001, 4, 31, -215},
      {"29 February 2001", 3, 2001, 2, 29, -215},
      {"29 February 2000", 3, 2000, 2, 29, 0},
      {"style 1", 1, 2001, 1, 1, -212},
      {"style 14", 14, 2001, 1, 1, -212},
      {"style 20", 20, 2001, 1, 1, -212},
      {"unknown style before a bad date", 99, 2001, 13, 1, -212},
  };
  for (const auto& c : cases) {
    DateRecord d;
    d.year = c.year;
    d.month = static_cast<uint8_t>(c.month);
    d.day = static_cast<uint8_t>(c.day);
    std::string out = "old";
    // Style is checked before the date, so an unknown style with a bad month still gives -212.
    // -215 marks a date the calendar lacks, year 0 is let through, and any refusal empties out.
    EXPECT_EQ(DbaseDateText(c.style, d, out), c.expected) << c.name;
    if (c.expected != 0) {
      EXPECT_EQ(out, "") << c.name;
    }
  }
  EXPECT_EQ(DbaseBlankDate(14), "");
  DateRecord last_day;
  last_day.year = 2000;
  last_day.month = 12;
  last_day.day = 31;
  std::string out;
  ASSERT_EQ(DbaseDateText(19, last_day, out), 0);
  EXPECT_EQ(out, "2000/366");
}

TEST_F(DatesTest, ConcurrentCallsAgree) {
  // Each thread alternates leap and common Februaries; a shared month table
  // would let one thread's year leak into another's result.
  const int32_t leap = Date(3, 1, 2000);
  const int32_t common = Date(3, 1, 2001);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        if (Date(2, 30, 2000) != leap) ++failures[t];
        if (Date(2, 29, 2000) != leap - 1) ++failures[t];
        if (Date(2, 29, 2001) != common) ++failures[t];
        if (Day(leap - 1) != 29 || Day(common - 1) != 28) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << t;
}

}  // namespace
}  // namespace pw
