// Day numbers and time numbers.
//
// Day 4 is 1 January 1801; valid days run 4..2,994,626 (31 Dec 9999),
// proleptic Gregorian. 1 January 2000 is day 72,687.
// A time number is hours*360000 + minutes*6000 + seconds*100 + hundredths + 1;
// valid 1..8,640,000, 0 means no time.
// Packed DATE storage is (day, month, year16 LE); read as LONG it is
// year*65536 + month*256 + day.
#pragma once

#include <cstdint>
#include <string>

namespace pw {

struct DateRecord {
  int32_t year = 0;
  uint8_t day = 0;
  uint8_t month = 0;
};

struct TimeRecord {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t hundredths = 0;
};

constexpr int32_t kFirstDay = 4;
constexpr int32_t kLastDay = 2994626;
constexpr int32_t kLastTime = 8640000;

// The clock behind TODAY(), CLOCK() and the century reference year. Tests
// pin it; the default reads the local time of the system clock.
struct LocalClock {
  virtual ~LocalClock() = default;
  // Local date and time now.
  virtual void Now(DateRecord& date, TimeRecord& time) const = 0;
};
// Replaces the clock (nullptr restores the system clock) and forgets the
// century reference year so it is read again from the new clock.
void SetLocalClock(const LocalClock* clock);

// Expands a year below 100 with the window (80 by default).
int32_t ExpandYear(int32_t year, int window = 80);

bool DayToDate(int32_t day, DateRecord& out);    // false: invalid, parts 0
int32_t DateToDay(const DateRecord& date, int window = 80);  // -1 invalid
bool TimeToRecord(int32_t time, TimeRecord& out);  // false outside 1..8640000
int32_t RecordToTime(const TimeRecord& t);         // 0 all zero, -1 invalid

int32_t Today();
int32_t Clock();
int32_t Date(int32_t month, int32_t day, int32_t year, int window = 80);
int32_t Day(int32_t day_number);
int32_t Month(int32_t day_number);
int32_t Year(int32_t day_number);
// AGE(birth, base); base 0 or omitted means today.
std::string Age(int32_t birth, int32_t base);
std::string Age(int32_t birth);

bool IsLeapYear(int32_t year);
int DaysInMonth(int32_t year, int month);

// dBase date texts by style number; returns 0, -215 (bad date) or -212
// (unknown style). `blank` gives the style's blank form.
int DbaseDateText(int style, const DateRecord& date, std::string& out);
std::string DbaseBlankDate(int style);

}  // namespace pw
