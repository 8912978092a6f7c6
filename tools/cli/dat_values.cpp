/*
 * Converts a record's raw field bytes to text and back, case by case on the field type: integers
 * little-endian (BYTE unsigned), REAL the 8 bytes of a double, DECIMAL packed through Decimal,
 * DATE a packed day with zero for none, STRING and GROUP blank-padded code page 1251 text, and any
 * other type as hexadecimal bytes. TextToField checks each text in full before it writes a byte,
 * which keeps a rejected record unchanged.
 */
#include "cli/dat_values.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "core/codepage.h"
#include "core/dates.h"
#include "core/decimal.h"
#include "core/value.h"

namespace pw::cli {
namespace {

using files::FieldDecl;

// Assembles from the highest byte down, then sign-extends from bit 8n-1: bytes FF FF with n = 2
// give 0xFFFF, bit 15 is set, and the result is -1.
int64_t LittleSigned(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  if (n < 8 && ((v >> (8 * n - 1)) & 1)) v |= ~uint64_t{0} << (8 * n);
  return static_cast<int64_t>(v);
}

// Writes the low n bytes of the two's complement, so -1 into 2 bytes gives FF FF; callers check
// the range first.
void StoreLittle(int64_t value, int n, uint8_t* p) {
  auto v = static_cast<uint64_t>(value);
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Keeps only the last two digits: 7 gives "07", 123 gives "23".
std::string TwoDigits(int v) {
  std::string s(2, '0');
  s[0] = static_cast<char>('0' + v / 10 % 10);
  s[1] = static_cast<char>('0' + v % 10);
  return s;
}

// from_chars takes no leading blanks or '+', and the whole text must be used, so " 5", "+5" and
// "5x" all fail.
bool WholeInteger(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// Digits with an optional sign, point and fraction: what the number-to-text
// rule writes for a DECIMAL.
bool PlainNumber(std::string_view text) {
  // Accepts "-12.50", "5." and ".5"; rejects "-", ".", "+1" and "1e3", since at least one digit is
  // needed and nothing may follow.
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  return digits > 0 && i == text.size();
}

bool ParseDate(std::string_view text, int32_t& day) {
  // The shape is fixed, with dots at positions 2 and 5, so "1.2.2020" is rejected.
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') return false;
  int64_t d = 0, m = 0, y = 0;
  if (!WholeInteger(text.substr(0, 2), d) || !WholeInteger(text.substr(3, 2), m) ||
      !WholeInteger(text.substr(6, 4), y)) {
    return false;
  }
  DateRecord rec;
  rec.day = static_cast<uint8_t>(d);
  rec.month = static_cast<uint8_t>(m);
  rec.year = static_cast<int32_t>(y);
  // A day that is not above zero is refused, so the empty text is the only way to store no date;
  // "31.02.2021" is refused by the round trip below.
  day = DateToDay(rec);
  DateRecord back;
  // DateToDay accepts days past the month's end; the text must name a real day.
  return day > 0 && DayToDate(day, back) && back.day == d && back.month == m && back.year == y;
}

// Uppercase, two digits per byte: bytes 0A FF give "0AFF".
std::string Hex(const uint8_t* p, uint32_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (uint32_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string FieldToText(const FieldDecl& f, const uint8_t* record) {
  const uint8_t* p = record + f.offset;
  switch (f.type) {
    // BYTE is unsigned, 0 to 255.
    case kByte: return LongToText(p[0]);
    case kShort: return LongToText(LittleSigned(p, 2));
    case kLong: return LongToText(LittleSigned(p, 4));
    case kReal: {
      double v;
      std::memcpy(&v, p, 8);
      return RealToText(v);
    }
    case kDecimal: return Decimal::FromPacked(p, static_cast<int>(f.size), f.places).ToText();
    case kDate: {
      // A zero day is no date and shows as empty; a value DayToDate rejects is shown as its raw
      // signed number.
      if (LittleSigned(p, 4) == 0) return "";
      DateRecord d;
      if (!DayToDate(PackedDateToDay(p), d)) return LongToText(LittleSigned(p, 4));
      // The year is not zero-padded, unlike the day and month.
      return TwoDigits(d.day) + "." + TwoDigits(d.month) + "." + LongToText(d.year);
    }
    case kString:
    case kGroup: {
      std::string s(reinterpret_cast<const char*>(p), f.size);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
      for (char& c : s) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
      }
      return Cp1251ToUtf8(s);
    }
    // Any other type, such as the CSTRING that TypeFor falls back to, is shown as hexadecimal
    // bytes.
    default: return Hex(p, f.size);
  }
}

bool TextToField(const FieldDecl& f, std::string_view text, uint8_t* record, std::string* problem) {
  uint8_t* p = record + f.offset;
  // The reason reads as the field's label, the cause and the text in quotes, for example NAME:
  // longer than the field "...".
  auto bad = [&](const char* why) {
    *problem = std::string(f.label) + ": " + why + " \"" + std::string(text) + "\"";
    return false;
  };
  switch (f.type) {
    case kByte:
    case kShort:
    case kLong: {
      int64_t v = 0;
      if (!WholeInteger(text, v)) return bad("not a whole number");
      // BYTE takes 0 to 255, SHORT the 16-bit and LONG the 32-bit signed range, so 300 into a BYTE
      // fails.
      int64_t lo = f.type == kByte ? 0 : f.type == kShort ? INT16_MIN : INT32_MIN;
      int64_t hi = f.type == kByte ? 255 : f.type == kShort ? INT16_MAX : INT32_MAX;
      if (v < lo || v > hi) return bad("out of range");
      StoreLittle(v, f.type == kByte ? 1 : f.type == kShort ? 2 : 4, p);
      return true;
    }
    case kReal: {
      double v = 0;
      const char* end = text.data() + text.size();
      auto [ptr, ec] = std::from_chars(text.data(), end, v);
      if (text.empty() || ec != std::errc() || ptr != end) return bad("not a number");
      std::memcpy(p, &v, 8);
      return true;
    }
    case kDecimal: {
      if (!PlainNumber(text)) return bad("not a number");
      Decimal d = Decimal::FromText(text);
      // The integer digits must fit what the places leave: a 5-byte field with 2 places holds 9 -
      // 2 = 7 integer digits, so 12345678.1 is too large.
      if (d.IntegerDigits() > static_cast<int>(2 * f.size - 1) - f.places) return bad("too large");
      d.StorePacked(p, static_cast<int>(f.size), f.places);
      return true;
    }
    case kDate: {
      // An empty text stores zero, the no-date value FieldToText shows as empty.
      if (text.empty()) {
        std::memset(p, 0, 4);
        return true;
      }
      int32_t day = 0;
      if (!ParseDate(text, day)) return bad("not a date DD.MM.YYYY");
      DayToPackedDate(day, p);
      return true;
    }
    case kString:
    case kGroup: {
      std::string cp;
      if (!Utf8ToCp1251(text, cp)) return bad("not representable in code page 1251");
      // The length is checked in code page 1251 bytes, so a Cyrillic letter counts once though it
      // takes two bytes in UTF-8; the rest of the field is filled with blanks, not NULs.
      if (cp.size() > f.size) return bad("longer than the field");
      std::memset(p, ' ', f.size);
      std::memcpy(p, cp.data(), cp.size());
      return true;
    }
    default: {
      // Exactly two hex digits per byte, in either case; all of them are checked before any byte
      // is written.
      if (text.size() != 2 * size_t{f.size}) return bad("not hexadecimal bytes of the field's length");
      for (uint32_t i = 0; i < f.size; ++i) {
        int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return bad("not hexadecimal bytes of the field's length");
      }
      for (uint32_t i = 0; i < f.size; ++i) {
        p[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
      }
      return true;
    }
  }
}

}  // namespace pw::cli
