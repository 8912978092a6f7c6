// Day numbers, time numbers and the calendar rules behind them.
//
// Thread safety: nothing here keeps a shared month table; February is
// computed for the year in hand. The only shared state is the clock seam and
// the century reference year, both atomics: the year is read from the clock
// the first time a two-digit year is expanded and kept until the clock is
// replaced.
#include "core/dates.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <ctime>

namespace pw {

namespace {

class SystemClock final : public LocalClock {
 public:
  void Now(DateRecord& date, TimeRecord& time) const override {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    date.year = local.tm_year + 1900;
    date.month = static_cast<uint8_t>(local.tm_mon + 1);
    date.day = static_cast<uint8_t>(local.tm_mday);
    time.hours = static_cast<uint8_t>(local.tm_hour);
    time.minutes = static_cast<uint8_t>(local.tm_min);
    // A leap second (tm_sec 60) is shown as the last second of the minute.
    time.seconds = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    time.hundredths = static_cast<uint8_t>(ms / 10);
  }
};

const SystemClock kSystemClock;
std::atomic<const LocalClock*> g_clock{&kSystemClock};
// 0 until the first two-digit year is expanded.
std::atomic<int32_t> g_reference_year{0};

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Leap days up to and including year y (y >= 0).
constexpr int64_t LeapDays(int64_t y) { return y / 4 + y / 400 - y / 100; }

// Days before 1 January of year y, counted so that day 4 is 1 January 1801.
constexpr int64_t DaysBeforeYear(int64_t y) { return 365 * y + LeapDays(y - 1); }
constexpr int64_t kDayOffset = 4 - DaysBeforeYear(1801);

// The day number of (year, month 1..12, day 1) for any year at or above 1,
// without range checks.
int64_t FirstOfMonth(int64_t year, int month) {
  int64_t n = DaysBeforeYear(year) + kDaysBeforeMonth[month - 1] + kDayOffset;
  if (month > 2 && IsLeapYear(static_cast<int32_t>(year))) ++n;
  return n;
}

int32_t ReferenceYear() {
  int32_t year = g_reference_year.load(std::memory_order_acquire);
  if (year != 0) return year;
  DateRecord date;
  TimeRecord time;
  g_clock.load(std::memory_order_acquire)->Now(date, time);
  year = date.year;
  int32_t expected = 0;
  // Two threads may read the clock at once; the first one to store wins.
  if (!g_reference_year.compare_exchange_strong(expected, year, std::memory_order_acq_rel)) {
    year = expected;
  }
  return year;
}

std::string NumberText(int64_t n, const char* unit) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  std::string text(buffer, result.ptr);
  text += unit;
  return text;
}

// Appends `value` with at least `digits` digits, zero-padded.
void AppendPadded(std::string& out, int32_t value, int digits) {
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const int length = static_cast<int>(result.ptr - buffer);
  out.append(length < digits ? static_cast<size_t>(digits - length) : 0, '0');
  out.append(buffer, result.ptr);
}

}  // namespace

void SetLocalClock(const LocalClock* clock) {
  g_clock.store(clock ? clock : &kSystemClock, std::memory_order_release);
  g_reference_year.store(0, std::memory_order_release);
}

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

int DaysInMonth(int32_t year, int month) {
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kMonthLength[month - 1];
}

// Negative years are not two-digit years: they stay as given (and invalid).
int32_t ExpandYear(int32_t year, int window) {
  if (year < 0 || year >= 100) return year;
  const int32_t reference = ReferenceYear();
  const int64_t distance = reference % 100 - year;
  int64_t candidate = reference - distance;
  if (distance <= static_cast<int64_t>(window) - 100) {
    candidate -= 100;
  } else if (distance > window) {
    candidate += 100;
  }
  return static_cast<int32_t>(candidate);
}

bool DayToDate(int32_t day, DateRecord& out) {
  out = DateRecord{};
  if (day < kFirstDay || day > kLastDay) return false;
  const int64_t c = static_cast<int64_t>(day) - kDayOffset;
  int64_t year = c / 365;
  while (DaysBeforeYear(year) > c) --year;
  int remaining = static_cast<int>(c - DaysBeforeYear(year));  // 0-based day of the year
  int month = 1;
  for (; month < 12; ++month) {
    const int length = DaysInMonth(static_cast<int32_t>(year), month);
    if (remaining < length) break;
    remaining -= length;
  }
  out.year = static_cast<int32_t>(year);
  out.month = static_cast<uint8_t>(month);
  out.day = static_cast<uint8_t>(remaining + 1);
  return true;
}

int32_t DateToDay(const DateRecord& date, int window) {
  const int32_t year = ExpandYear(date.year, window);
  if (year < 1801 || year > 9999) return -1;
  if (date.month < 1 || date.month > 12) return -1;
  if (date.day < 1 || date.day > DaysInMonth(year, date.month)) return -1;
  return static_cast<int32_t>(FirstOfMonth(year, date.month) + date.day - 1);
}

bool TimeToRecord(int32_t time, TimeRecord& out) {
  out = TimeRecord{};
  if (time < 1 || time > kLastTime) return false;
  int32_t n = time - 1;
  out.hours = static_cast<uint8_t>(n / 360000);
  n %= 360000;
  out.minutes = static_cast<uint8_t>(n / 6000);
  n %= 6000;
  out.seconds = static_cast<uint8_t>(n / 100);
  out.hundredths = static_cast<uint8_t>(n % 100);
  return true;
}

int32_t RecordToTime(const TimeRecord& t) {
  if (t.hours == 0 && t.minutes == 0 && t.seconds == 0 && t.hundredths == 0) return 0;
  if (t.hours > 23 || t.minutes > 59 || t.seconds > 59 || t.hundredths > 99) return -1;
  return t.hours * 360000 + t.minutes * 6000 + t.seconds * 100 + t.hundredths + 1;
}

int32_t Today() {
  DateRecord date;
  TimeRecord time;
  g_clock.load(std::memory_order_acquire)->Now(date, time);
  return DateToDay(date);
}

int32_t Clock() {
  DateRecord date;
  TimeRecord time;
  g_clock.load(std::memory_order_acquire)->Now(date, time);
  return RecordToTime(time);
}

// Days past the end of a month roll into the following months and years
// with each year's own February, which is the same as counting days from the
// first of the (rolled) month. Months above 12 roll into later years first.
// A month or day below 1 is not a date: -1.
int32_t Date(int32_t month, int32_t day, int32_t year, int window) {
  if (month < 1 || day < 1) return -1;
  int64_t y = ExpandYear(year, window);
  y += (static_cast<int64_t>(month) - 1) / 12;
  const int m = static_cast<int>((month - 1) % 12) + 1;
  // Years before 1 cannot roll into the valid range; nor can years far past
  // it, whatever the day count (2^31 days is under 6 million years).
  if (y < 1 || y > 9999) return -1;
  const int64_t n = FirstOfMonth(y, m) + (static_cast<int64_t>(day) - 1);
  if (n < kFirstDay || n > kLastDay) return -1;
  return static_cast<int32_t>(n);
}

int32_t Day(int32_t day_number) {
  DateRecord date;
  return DayToDate(day_number, date) ? date.day : 0;
}

int32_t Month(int32_t day_number) {
  DateRecord date;
  return DayToDate(day_number, date) ? date.month : 0;
}

int32_t Year(int32_t day_number) {
  DateRecord date;
  return DayToDate(day_number, date) ? date.year : 0;
}

// An invalid birth or base date gives the asterisk text as well: an age of
// a date that does not exist has no meaning.
std::string Age(int32_t birth, int32_t base) {
  const std::string refused(255, '*');
  if (base == 0) base = Today();
  DateRecord born;
  DateRecord at;
  if (!DayToDate(birth, born) || !DayToDate(base, at)) return refused;
  if (birth > base) {
    // A birth date typed with the wrong century.
    born.year -= 100;
    birth = DateToDay(born);
    if (birth < 0 || birth > base) return refused;
  }
  const int32_t days = base - birth;
  if (days < 61) return NumberText(days, " DAYS");
  if (at.year <= born.year + 2) {
    int32_t months = (at.year - born.year) * 12 + (at.month - born.month);
    if (at.day < born.day) --months;
    if (months <= 24) return NumberText(months, " MOS");
  }
  int32_t years = at.year - born.year;
  if (at.month < born.month || (at.month == born.month && at.day < born.day)) --years;
  return NumberText(years, " YRS");
}

std::string Age(int32_t birth) { return Age(birth, 0); }

namespace {

enum class Part { kDay, kMonth, kYear2, kYear4, kYearDay };

struct DbaseStyle {
  int style;
  char separator;  // '\0': none
  Part parts[3];
  int count;
};

constexpr DbaseStyle kDbaseStyles[] = {
    {2, '/', {Part::kMonth, Part::kDay, Part::kYear2}, 3},
    {3, '/', {Part::kMonth, Part::kDay, Part::kYear4}, 3},
    {4, '.', {Part::kYear2, Part::kMonth, Part::kDay}, 3},
    {5, '.', {Part::kYear4, Part::kMonth, Part::kDay}, 3},
    {6, '.', {Part::kDay, Part::kMonth, Part::kYear2}, 3},
    {7, '.', {Part::kDay, Part::kMonth, Part::kYear4}, 3},
    {8, '/', {Part::kDay, Part::kMonth, Part::kYear2}, 3},
    {9, '/', {Part::kDay, Part::kMonth, Part::kYear4}, 3},
    {10, '/', {Part::kDay, Part::kMonth, Part::kYear2}, 3},
    {11, '/', {Part::kDay, Part::kMonth, Part::kYear4}, 3},
    {12, '-', {Part::kDay, Part::kMonth, Part::kYear2}, 3},
    {13, '-', {Part::kDay, Part::kMonth, Part::kYear4}, 3},
    {15, '\0', {Part::kYear4, Part::kMonth, Part::kDay}, 3},
    {16, '\0', {Part::kDay, Part::kMonth, Part::kYear2}, 3},
    {19, '/', {Part::kYear4, Part::kYearDay, Part::kYearDay}, 2},
};

const DbaseStyle* FindStyle(int style) {
  for (const auto& s : kDbaseStyles) {
    if (s.style == style) return &s;
  }
  return nullptr;
}

int PartWidth(Part part) {
  switch (part) {
    case Part::kYear4:
      return 4;
    case Part::kYearDay:
      return 3;
    default:
      return 2;
  }
}

}  // namespace

// An unknown style is refused before the date is looked at.
int DbaseDateText(int style, const DateRecord& date, std::string& out) {
  out.clear();
  const DbaseStyle* s = FindStyle(style);
  if (s == nullptr) return -212;
  if (date.year < 0 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > DaysInMonth(date.year, date.month)) {
    return -215;
  }
  for (int i = 0; i < s->count; ++i) {
    if (i > 0 && s->separator != '\0') out += s->separator;
    switch (s->parts[i]) {
      case Part::kDay:
        AppendPadded(out, date.day, 2);
        break;
      case Part::kMonth:
        AppendPadded(out, date.month, 2);
        break;
      case Part::kYear2:
        AppendPadded(out, date.year % 100, 2);
        break;
      case Part::kYear4:
        AppendPadded(out, date.year, 4);
        break;
      case Part::kYearDay: {
        int day_of_year = date.day;
        for (int m = 1; m < date.month; ++m) day_of_year += DaysInMonth(date.year, m);
        AppendPadded(out, day_of_year, 3);
        break;
      }
    }
  }
  return 0;
}

std::string DbaseBlankDate(int style) {
  const DbaseStyle* s = FindStyle(style);
  if (s == nullptr) return {};
  std::string out;
  for (int i = 0; i < s->count; ++i) {
    if (i > 0 && s->separator != '\0') out += s->separator;
    out.append(static_cast<size_t>(PartWidth(s->parts[i])), ' ');
  }
  return out;
}

}  // namespace pw
