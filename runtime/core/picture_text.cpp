// FORMAT and DEFORMAT for values and pictures given as text (the command
// line and tests).
#include <string>

#include "core/dates.h"
#include "core/picture.h"
#include "core/picture_cells.h"

namespace pw {

namespace {

using picture_detail::IsDigit;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Reads 1..max_digits digits at `pos`.
bool ReadDigits(std::string_view s, size_t& pos, size_t max_digits, int& out) {
  const size_t start = pos;
  int value = 0;
  while (pos < s.size() && IsDigit(s[pos]) && pos - start < max_digits) value = value * 10 + (s[pos++] - '0');
  out = value;
  return pos > start;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// YYYY-MM-DD: true when the text has that shape; `day` is -1 for a date the
// calendar has not.
bool ReadIsoDate(std::string_view s, int window, int32_t& day) {
  size_t pos = 0;
  int year = 0, month = 0, dom = 0;
  if (!ReadDigits(s, pos, 4, year) || !Expect(s, pos, '-') || !ReadDigits(s, pos, 2, month) ||
      !Expect(s, pos, '-') || !ReadDigits(s, pos, 2, dom) || pos != s.size()) {
    return false;
  }
  DateRecord date;
  date.year = year;
  date.month = static_cast<uint8_t>(month);
  date.day = static_cast<uint8_t>(dom);
  day = DateToDay(date, window);
  return true;
}

// HH:MM[:SS[.hh]]: true when the text has that shape; `time` is -1 when a
// part is out of range.
bool ReadClockTime(std::string_view s, int32_t& time) {
  size_t pos = 0;
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  if (!ReadDigits(s, pos, 2, hours) || !Expect(s, pos, ':') || !ReadDigits(s, pos, 2, minutes)) return false;
  if (pos < s.size()) {
    if (!Expect(s, pos, ':') || !ReadDigits(s, pos, 2, seconds)) return false;
    if (pos < s.size()) {
      const size_t start = pos + 1;
      if (!Expect(s, pos, '.') || !ReadDigits(s, pos, 2, hundredths)) return false;
      if (pos - start == 1) hundredths *= 10;
    }
  }
  if (pos != s.size()) return false;
  TimeRecord t;
  t.hours = static_cast<uint8_t>(hours);
  t.minutes = static_cast<uint8_t>(minutes);
  t.seconds = static_cast<uint8_t>(seconds);
  t.hundredths = static_cast<uint8_t>(hundredths);
  time = RecordToTime(t);
  // 00:00 is midnight, the first time of the day, not "no time".
  if (time == 0) time = 1;
  return true;
}

}  // namespace

std::string FormatValueText(std::string_view value_text, const Picture& picture) {
  const std::string_view trimmed = Trim(value_text);
  if (picture.kind == PictureKind::kDate && !picture.IsEmpty()) {
    int32_t day = 0;
    if (!ReadIsoDate(trimmed, picture.window, day)) day = Decimal::FromText(value_text).ToLong();
    return FormatDate(day, picture);
  }
  if (picture.kind == PictureKind::kTime) {
    int32_t time = 0;
    if (!ReadClockTime(trimmed, time)) time = Decimal::FromText(value_text).ToLong();
    return FormatTime(time, picture);
  }
  return FormatText(value_text, picture);
}

std::string Format(std::string_view value_text, std::string_view picture_text) {
  return FormatValueText(value_text, CompilePicture(picture_text));
}

std::string Deformat(std::string_view text, std::string_view picture_text) {
  return Deformat(text, CompilePicture(picture_text));
}

}  // namespace pw
