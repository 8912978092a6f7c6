// Helpers shared by the picture compiler, FORMAT and DEFORMAT (not part of
// the runtime's interface).
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/picture.h"

namespace pw::picture_detail {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Cells that hold a numeric digit (@N, @E, @P, @K).
inline bool IsNumberDigitCell(uint8_t code) {
  return code == kCellDigitFill || code == kCellDigitBlank || code == kCellImpliedPoint;
}

// Cells that hold a date or time digit.
inline bool IsClockDigitCell(uint8_t code) {
  return code == kCellMonth || code == kCellDay || code == kCellYear || code == kCellHour ||
         code == kCellMinute || code == kCellSecond;
}

inline bool IsInputCell(uint8_t code) { return code >= kCellInputAny && code <= kCellInputQuery; }

// Cells read and written as runs: a date or time field, a month name.
inline bool IsRunCell(uint8_t code) { return IsClockDigitCell(code) || code == kCellMonthName; }

// The number of consecutive cells from `i` with the code of cell `i`.
inline int RunLength(const Picture& p, int i) {
  int j = i;
  while (j < p.cell_count && p.cells[j].code == p.cells[i].code) ++j;
  return j - i;
}

// A letter of a month name typed in code page 1251: ASCII letters and every
// byte from 0x80 up (the Cyrillic letters live there).
inline bool IsNameLetter(char c) {
  const auto u = static_cast<uint8_t>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80;
}

inline std::string IntegerText(int64_t n) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  return std::string(buffer, result.ptr);
}

// ---- Compiling ---------------------------------------------------------

// A letter of a compact cell row and the cell it stands for.
struct CellLetter {
  char letter;
  char ch;
  uint8_t code;
};

// Appends cells; refuses to grow past the descriptor's capacity.
class CellWriter {
 public:
  explicit CellWriter(Picture& p) : p_(p) {}
  void Add(char ch, uint8_t code) {
    if (p_.cell_count >= Picture::kMaxCells) {
      overflow_ = true;
      return;
    }
    p_.cells[p_.cell_count++] = PictureCell{ch, code};
  }
  bool overflow() const { return overflow_; }

 private:
  Picture& p_;
  bool overflow_ = false;
};

// Reads one or more digits at `pos` as a number no larger than `max`.
inline bool ReadNumber(std::string_view s, size_t& pos, int max, int& out) {
  if (pos >= s.size() || !IsDigit(s[pos])) return false;
  int value = 0;
  while (pos < s.size() && IsDigit(s[pos])) {
    value = value * 10 + (s[pos] - '0');
    if (value > max) return false;
    ++pos;
  }
  out = value;
  return true;
}

inline bool IsFill(char c) { return c == '0' || c == '_' || c == '*'; }

// The kinds compiled in picture_compile_clock.cpp: `body` is the picture
// text without its blank-when-zero suffix; on success the cells, width,
// number and window are set.
bool CompileDate(std::string_view body, Picture& p);
bool CompileTime(std::string_view body, Picture& p);

}  // namespace pw::picture_detail
