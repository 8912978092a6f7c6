// DEFORMAT: display text back to the numeric text behind it.
//
// The typed characters and the cells are walked together from the left for
// as long as both last. Text typed without the picture's alignment ("12.5"
// into "@n-22.2") still reads as typed: digits count in every cell, and the
// picture's decimal character marks the point wherever it stands, unless it
// is also the grouping character and stands in a grouping cell.
#include <algorithm>
#include <string>

#include "core/dates.h"
#include "core/locale.h"
#include "core/picture.h"
#include "core/picture_cells.h"

namespace pw {

namespace {

using picture_detail::IntegerText;
using picture_detail::IsDigit;
using picture_detail::IsNameLetter;

bool SameLetter(char a, char b) {
  return ToUpperChar(static_cast<uint8_t>(a)) == ToUpperChar(static_cast<uint8_t>(b));
}

// Digits, one point, an exponent after "e"/"E", a "-" at the start or right
// after the "e"; everything else is passed over. The point is supplied
// before an exponent that has none, so the text reads back as typed.
std::string FreeFormNumber(std::string_view text) {
  std::string out;
  bool point = false;
  bool exponent = false;
  bool digits = false;
  for (char c : text) {
    if (IsDigit(c)) {
      out += c;
      digits = true;
    } else if (c == '.' && !point && !exponent) {
      out += '.';
      point = true;
    } else if ((c == 'e' || c == 'E') && digits && !exponent) {
      if (!point) out += '.';
      out += 'e';
      point = exponent = true;
    } else if (c == '-' && (out.empty() || out.back() == 'e')) {
      out += '-';
    }
  }
  return out;
}

std::string DeformatNumber(std::string_view text, const Picture& p) {
  char decimal_char = 0;
  for (int i = 0; i < p.cell_count; ++i) {
    if (p.cells[i].code == kCellDecimal) decimal_char = p.cells[i].ch;
  }
  std::string out;
  bool negative = false;
  bool point = false;
  const size_t steps = std::min(text.size(), static_cast<size_t>(p.cell_count));
  for (size_t i = 0; i < steps; ++i) {
    const char c = text[i];
    const PictureCell& cell = p.cells[i];
    // A literal or currency character typed where the picture has it is
    // only the picture's own text (the "-" of "@P###-##P" is no sign).
    if ((cell.code == kCellLiteral || cell.code == kCellCurrency) && c == cell.ch) continue;
    if (cell.code == kCellExponentSign) {
      if (!point) out += '.';
      out += 'e';
      if (c == '-') out += '-';
      point = true;
      continue;
    }
    if (cell.code == kCellImpliedPoint && !point) {
      out += IsDigit(c) ? c : '0';
      out += '.';
      point = true;
      continue;
    }
    if (c == '-' || c == '(') {
      negative = true;
    } else if (c == '+') {
      negative = false;
    } else if (IsDigit(c)) {
      out += c;
    } else if (c == ' ' && cell.code == kCellDigitBlank) {
      out += '0';
    } else if (!point && (cell.code == kCellDecimal || (decimal_char != 0 && c == decimal_char &&
                                                        !(cell.code == kCellGroup && c == cell.ch)))) {
      out += '.';
      point = true;
    }
  }
  if (negative && !out.empty()) out.insert(out.begin(), '-');
  return out;
}

std::string DeformatKeyIn(std::string_view text, const Picture& p) {
  std::string out;
  const size_t steps = std::min(text.size(), static_cast<size_t>(p.cell_count));
  for (size_t i = 0; i < steps; ++i) {
    const char c = text[i];
    const uint8_t code = p.cells[i].code;
    if (picture_detail::IsInputCell(code)) {
      out += c;
    } else if (code == kCellDigitFill || code == kCellDigitBlank) {
      if (IsDigit(c)) {
        out += c;
      } else if (c == ' ' && code == kCellDigitBlank) {
        out += '0';
      }
    }
  }
  return out;
}

// Fields read from a date or time text. Values stay small: a run of cells
// reads at most nine digits.
struct ClockFields {
  int month = 0, day = 0, year = 0;
  int hours = 0, minutes = 0, seconds = 0;
  bool am = false, pm = false;
};

int* FieldFor(ClockFields& f, uint8_t code) {
  switch (code) {
    case kCellMonth:
      return &f.month;
    case kCellDay:
      return &f.day;
    case kCellYear:
      return &f.year;
    case kCellHour:
      return &f.hours;
    case kCellMinute:
      return &f.minutes;
    case kCellSecond:
      return &f.seconds;
    default:
      return nullptr;
  }
}

ClockFields ReadClockFields(std::string_view text, const Picture& p) {
  ClockFields f;
  size_t at = 0;  // next input character
  for (int i = 0; i < p.cell_count && at < text.size();) {
    const PictureCell& cell = p.cells[i];
    const int run = picture_detail::IsRunCell(cell.code) ? picture_detail::RunLength(p, i) : 1;
    if (int* field = FieldFor(f, cell.code)) {
      // Digits for as long as the run lasts; a non-digit ends the field
      // early and is left for the next cell (a one-digit entry).
      int value = 0;
      int read = 0;
      bool digits = false;
      while (read < run && at < text.size()) {
        const char c = text[at];
        if (IsDigit(c)) {
          if (read < 9) value = value * 10 + (c - '0');
          digits = true;
        } else if (digits || !(c == ' ' || c == cell.ch)) {
          break;  // a blank or the fill counts only as a leading zero
        }
        ++at;
        ++read;
      }
      *field = value;
      i += run;
      continue;
    }
    if (cell.code == kCellMonthName) {
      const std::string_view typed = text.substr(at, 3);
      for (int m = 0; m < 12; ++m) {
        const std::string& name = Locale().month_short[m];
        if (name.empty() || name.size() > typed.size()) continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k) same = SameLetter(name[k], typed[k]);
        if (same) {
          f.month = m + 1;
          break;
        }
      }
      at += typed.size();
      // The rest of a name typed out in full.
      while (at < text.size() && IsNameLetter(text[at])) ++at;
      i += run;
      continue;
    }
    if (cell.code == kCellAmPm) {
      const std::string& pm = Locale().pm;
      const std::string& am = Locale().am;
      if (!pm.empty() && SameLetter(text[at], pm[0])) {
        f.pm = true;
      } else if (!am.empty() && SameLetter(text[at], am[0])) {
        f.am = true;
      }
    }
    ++at;
    ++i;
  }
  return f;
}

std::string DeformatDate(std::string_view text, const Picture& p) {
  ClockFields f = ReadClockFields(text, p);
  bool has_day = false;
  for (int i = 0; i < p.cell_count; ++i) has_day = has_day || p.cells[i].code == kCellDay;
  if (!has_day && (f.month != 0 || f.year != 0)) f.day = 1;
  if (f.month == 0 && f.day == 0 && f.year == 0) return "0";
  return IntegerText(Date(f.month, f.day, ExpandYear(f.year, p.window), p.window));
}

std::string DeformatTime(std::string_view text, const Picture& p) {
  ClockFields f = ReadClockFields(text, p);
  bool midnight = false;
  if (f.pm && f.hours != 12) f.hours += 12;
  if (f.am && f.hours == 12) {
    f.hours = 0;
    midnight = true;
  }
  if (f.hours >= 24 || f.minutes >= 60 || f.seconds >= 60) return "-1";
  if (f.hours == 0 && f.minutes == 0 && f.seconds == 0 && !midnight) return "0";
  return IntegerText(f.hours * 360000 + f.minutes * 6000 + f.seconds * 100 + 1);
}

}  // namespace

std::string Deformat(std::string_view text, const Picture& p) {
  if (p.IsEmpty()) return std::string(text);
  switch (p.kind) {
    case PictureKind::kString:
      return FreeFormNumber(text);
    case PictureKind::kKeyIn:
      return DeformatKeyIn(text, p);
    case PictureKind::kDate:
      return DeformatDate(text, p);
    case PictureKind::kTime:
      return DeformatTime(text, p);
    case PictureKind::kNumber:
    case PictureKind::kScientific:
    case PictureKind::kPattern:
      return DeformatNumber(text, p);
  }
  return std::string(text);
}

}  // namespace pw
