// FORMAT: values to display text through compiled pictures.
#include <algorithm>
#include <string>

#include "core/dates.h"
#include "core/locale.h"
#include "core/picture.h"
#include "core/picture_cells.h"

namespace pw {

namespace {

using picture_detail::IsDigit;
using picture_detail::IsNumberDigitCell;
using picture_detail::IsRunCell;
using picture_detail::RunLength;

// Used for blank-when-zero results: exactly the picture's width in spaces, whatever its cells
// hold.
std::string Blanks(const Picture& p) { return std::string(static_cast<size_t>(p.width), ' '); }

// Places of a numeric picture: digit cells right of its decimal cell.
int PlacesOf(const Picture& p, int end) {
  int places = 0;
  bool after_point = false;
  for (int i = 0; i < end; ++i) {
    const uint8_t code = p.cells[i].code;
    // The decimal or implied-point cell turns on counting but is not counted itself, so digit
    // cells 9,9,decimal,9,9 give 2 places.
    if (code == kCellDecimal || code == kCellImpliedPoint) {
      after_point = true;
    } else if (after_point && IsNumberDigitCell(code)) {
      ++places;
    }
  }
  return places;
}

// Renders cells [0, end) of a numeric picture, one character per cell.
// `magnitude` is already rounded to the picture's places.
void RenderNumber(const Picture& p, int end, const Decimal& magnitude, bool negative, std::string& out) {
  // Powers of ten: the units digit is the last digit cell before the decimal
  // cell (the implied-point cell is the units digit itself), or the last
  // digit cell when there is no decimal cell.
  int integer_digits = 0;
  bool point_seen = false;
  for (int i = 0; i < end && !point_seen; ++i) {
    const uint8_t code = p.cells[i].code;
    if (code == kCellDecimal) {
      point_seen = true;
    } else if (IsNumberDigitCell(code)) {
      ++integer_digits;
      if (code == kCellImpliedPoint) point_seen = true;
    }
  }
  // Decided once for the whole number: 1234 in three integer digit cells turns every digit and
  // group cell into '#', while sign, currency and literal cells still render.
  const bool overflow = magnitude.IntegerDigits() > integer_digits;

  const size_t start = out.size();
  int power = integer_digits - 1;
  bool significant = false;  // a non-zero digit has been met
  bool digit_shown = false;  // a digit character has been written
  char fill = ' ';           // what hidden leading zeros looked like
  for (int i = 0; i < end; ++i) {
    const PictureCell& cell = p.cells[i];
    switch (cell.code) {
      case kCellDigitFill:
      case kCellDigitBlank:
      case kCellImpliedPoint: {
        char c;
        if (overflow) {
          c = '#';
        } else {
          // kUnitsCell + power picks the digit of weight 10^power. With three integer cells and
          // two places, 42.50 reads powers 2,1,0,-1,-2 as 0,4,2,5,0.
          const int digit = magnitude.Digit(Decimal::kUnitsCell + power);
          if (digit != 0) significant = true;
          if (digit == 0 && !significant) {
            // Zeros before the first non-zero digit are suppressed: a blank digit cell shows a
            // space, the implied point still shows '0', and a fill cell shows its own character.
            // Later zeros always print.
            c = cell.code == kCellDigitBlank ? ' ' : cell.code == kCellImpliedPoint ? '0' : cell.ch;
          } else {
            c = static_cast<char>('0' + digit);
          }
        }
        // Any non-digit written here becomes the fill that later group cells copy, so separators
        // inside suppressed zeros turn into the same padding.
        if (IsDigit(c)) {
          digit_shown = true;
        } else {
          fill = c;
        }
        out += c;
        --power;
        break;
      }
      case kCellGroup:
        // A separator shows its character only after a digit has been written; before that it
        // repeats the fill.
        out += overflow ? '#' : digit_shown ? cell.ch : fill;
        break;
      case kCellSign:
        out += negative ? cell.ch : ' ';
        break;
      default:
        out += cell.ch;
        break;
    }
  }

  // Leading currency and sign stand next to the first shown character when
  // the leading zeros are blank.
  int lead = 0;
  while (lead < end && (p.cells[lead].code == kCellCurrency || p.cells[lead].code == kCellSign)) ++lead;
  int first_digit = lead;
  while (first_digit < end && !IsNumberDigitCell(p.cells[first_digit].code)) ++first_digit;
  // Floating applies only when leading currency or sign cells are followed by a blank digit cell
  // as the first digit cell; fill pictures keep them at the left edge.
  if (lead == 0 || first_digit >= end || p.cells[first_digit].code != kCellDigitBlank) return;
  std::string prefix;
  for (int i = 0; i < lead; ++i) {
    const char c = out[start + i];
    // A sign cell that printed a space for a positive value is left out, so only the currency
    // moves.
    if (p.cells[i].code == kCellSign && c == ' ') continue;
    prefix += c;
    out[start + i] = ' ';
  }
  size_t shown = start + static_cast<size_t>(lead);
  while (shown < out.size() && out[shown] == ' ') ++shown;
  // A currency cell showing '$' then four blank digit cells render 42 as "$  42"; the '$' is
  // cleared and copied just before the '4', giving "  $42".
  std::copy(prefix.begin(), prefix.end(), out.begin() + static_cast<std::ptrdiff_t>(shown - prefix.size()));
}

std::string FormatPlainNumber(const Decimal& value, const Picture& p) {
  // Rounding comes before the zero test, so 0.004 in a two-place picture rounds to zero and
  // blanks.
  const int places = std::min(PlacesOf(p, p.cell_count), Decimal::kMaxPlaces);
  const Decimal rounded = value.Rounded(places);
  if (p.blank_when_zero && rounded.IsZero()) return Blanks(p);
  std::string out;
  out.reserve(static_cast<size_t>(p.cell_count));
  RenderNumber(p, p.cell_count, rounded.Abs(), rounded.IsNegative(), out);
  return out;
}

// d.ddd × 10^exponent with `places` fraction digits, rounded half away from
// zero; the carry of 9.99.. moves the exponent.
void Normalise(const Decimal& magnitude, int places, std::string& mantissa, int& exponent) {
  int top = -1;
  // The top non-zero cell's distance from the units cell is the exponent: 0.0123 has its top digit
  // two cells below units, giving -2.
  for (int cell = Decimal::kCells - 1; cell >= 0; --cell) {
    if (magnitude.Digit(cell) != 0) {
      top = cell;
      break;
    }
  }
  std::string digits(static_cast<size_t>(places) + 1, '0');
  exponent = 0;
  // A zero magnitude keeps all '0' digits and exponent 0, so two places give "0.00".
  if (top >= 0) {
    exponent = top - Decimal::kUnitsCell;
    for (int k = 0; k <= places; ++k) digits[k] = static_cast<char>('0' + magnitude.Digit(top - k));
    // The first dropped digit decides rounding. 9.996 with two places turns "999" into "000",
    // which becomes "100" with exponent up by one, so it reads 1.00 × 10^1.
    if (magnitude.Digit(top - places - 1) >= 5) {
      int k = places;
      while (k >= 0 && digits[k] == '9') digits[k--] = '0';
      if (k >= 0) {
        ++digits[k];
      } else {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exponent;
      }
    }
  }
  mantissa = digits.substr(0, 1);
  if (places > 0) mantissa += "." + digits.substr(1);
}

std::string FormatScientific(const Decimal& value, const Picture& p) {
  if (p.blank_when_zero && value.IsZero()) return Blanks(p);
  int exponent_cell = 0;
  while (exponent_cell < p.cell_count && p.cells[exponent_cell].code != kCellExponentSign) ++exponent_cell;
  // The cell just before the exponent sign is copied later as the "E" literal, so the mantissa
  // cells end before it.
  const int mantissa_end = std::max(exponent_cell - 1, 0);  // the "E" cell
  const int places = std::min(PlacesOf(p, mantissa_end), Decimal::kMaxPlaces - 1);
  std::string mantissa_text;
  int exponent = 0;
  Normalise(value.Abs(), places, mantissa_text, exponent);
  std::string out;
  // The mantissa is parsed back to a Decimal, so the fill, sign and floating rules of plain
  // numbers lay it out.
  RenderNumber(p, mantissa_end, Decimal::FromText(mantissa_text), value.IsNegative(), out);
  const int magnitude = exponent < 0 ? -exponent : exponent;
  for (int i = mantissa_end, digit = 0; i < p.cell_count; ++i) {
    const PictureCell& cell = p.cells[i];
    if (cell.code == kCellExponentSign) {
      out += exponent < 0 ? '-' : '+';
    } else if (IsNumberDigitCell(cell.code)) {
      // Exponent digit cells take hundreds, tens, then units of the exponent's magnitude: -12 with
      // a sign cell and three digit cells gives "-012".
      const int divisor = digit == 0 ? 100 : digit == 1 ? 10 : 1;
      out += static_cast<char>('0' + magnitude / divisor % 10);
      ++digit;
    } else {
      out += cell.ch;
    }
  }
  return out;
}

// Writes a two-digit (or four-digit year) field: the first cell of a
// two-digit field shows its own character for a leading zero.
void RenderField(const Picture& p, int i, int run, int value, std::string& out) {
  int divisor = 1;
  // divisor is 10^(run-1), capped at 10^8. A four-cell year 1999 writes 1,9,9,9; a two-cell year
  // never reaches the hundreds and writes 99.
  for (int k = 1; k < run && k < 9; ++k) divisor *= 10;
  for (int k = 0; k < run; ++k) {
    const int digit = divisor > 0 ? value / divisor % 10 : 0;
    divisor /= 10;
    // Only two-cell fields replace a leading zero: day 5 writes the cell's own character, then
    // '5'.
    if (k == 0 && run == 2 && digit == 0) {
      out += p.cells[i].ch;
    } else {
      out += static_cast<char>('0' + digit);
    }
  }
}

std::string FormatDateCells(int32_t day, const Picture& p) {
  if (p.blank_when_zero && day == 0) return Blanks(p);
  DateRecord date;
  const bool valid = DayToDate(day, date);
  // Month names are upper-cased except in pictures numbered 4 and 18, which keep the locale's
  // letters.
  const bool upper_names = p.number != 4 && p.number != 18;
  std::string out;
  for (int i = 0; i < p.cell_count;) {
    const PictureCell& cell = p.cells[i];
    // Field cells are consumed as a whole run and the index jumps by its length; other cells
    // advance by one.
    const int run = IsRunCell(cell.code) ? RunLength(p, i) : 1;
    switch (cell.code) {
      case kCellMonth:
      case kCellDay:
      case kCellYear: {
        // A day that DayToDate rejects leaves each field as spaces of its width while literals
        // still print.
        if (!valid) {
          out.append(static_cast<size_t>(run), ' ');
        } else {
          const int value = cell.code == kCellMonth ? date.month
                            : cell.code == kCellDay ? date.day
                                                    : date.year;
          RenderField(p, i, run, value, out);
        }
        i += run;
        break;
      }
      case kCellMonthName: {
        if (!valid) {
          out.append(static_cast<size_t>(run), ' ');
        } else {
          const std::string& name = Locale().month_long[date.month - 1];
          // Names are cut to the run length; a shorter name writes only its own letters.
          const size_t letters = std::min(name.size(), static_cast<size_t>(run));
          for (size_t k = 0; k < letters; ++k) {
            const auto c = static_cast<uint8_t>(name[k]);
            out += static_cast<char>(upper_names ? ToUpperChar(c) : c);
          }
        }
        i += run;
        break;
      }
      default:
        out += cell.ch;
        ++i;
        break;
    }
  }
  return out;
}

std::string FormatTimeCells(int32_t time, const Picture& p) {
  if (p.blank_when_zero && time == 0) return Blanks(p);
  TimeRecord t;
  const bool valid = TimeToRecord(time, t);
  bool twelve_hours = false;
  // One AmPm cell anywhere switches every hour field to the 12-hour clock.
  for (int i = 0; i < p.cell_count; ++i) twelve_hours = twelve_hours || p.cells[i].code == kCellAmPm;
  int hours = t.hours;
  if (twelve_hours) {
    // 13 becomes 1, and 0 and 12 both become 12. The am/pm text is still chosen from the 24-hour
    // value.
    hours %= 12;
    if (hours == 0) hours = 12;
  }
  const std::string& am_pm = t.hours >= 12 ? Locale().pm : Locale().am;
  std::string out;
  for (int i = 0; i < p.cell_count;) {
    const PictureCell& cell = p.cells[i];
    const int run = IsRunCell(cell.code) ? RunLength(p, i) : 1;
    switch (cell.code) {
      case kCellHour:
      case kCellMinute:
      case kCellSecond:
        if (!valid) {
          out.append(static_cast<size_t>(run), ' ');
        } else {
          const int value = cell.code == kCellHour ? hours : cell.code == kCellMinute ? t.minutes : t.seconds;
          RenderField(p, i, run, value, out);
        }
        i += run;
        break;
      case kCellAmPm:
        out += valid && !am_pm.empty() ? am_pm[0] : ' ';
        ++i;
        // The literal after the letter shows the text's second letter.
        if (i < p.cell_count && p.cells[i].code == kCellLiteral) {
          out += valid && am_pm.size() > 1 ? am_pm[1] : ' ';
          ++i;
        }
        break;
      default:
        out += cell.ch;
        ++i;
        break;
    }
  }
  return out;
}

std::string FormatKeyIn(std::string_view text, const Picture& p) {
  std::string out;
  size_t next = 0;
  bool significant = false;
  for (int i = 0; i < p.cell_count; ++i) {
    const PictureCell& cell = p.cells[i];
    if (picture_detail::IsInputCell(cell.code)) {
      // Input cells copy the text in order without checks; once it runs out they pad with spaces.
      out += next < text.size() ? text[next++] : ' ';
    } else if (cell.code == kCellDigitFill || cell.code == kCellDigitBlank) {
      const char c = next < text.size() ? text[next++] : ' ';
      // A non-digit is still consumed by the digit cell but shows as a space.
      if (!IsDigit(c)) {
        out += ' ';
      } else if (c == '0' && !significant && cell.code == kCellDigitBlank) {
        out += ' ';
      } else {
        significant = significant || c != '0';
        out += c;
      }
    } else {
      // Literal cells consume no text.
      out += cell.ch;
    }
  }
  return out;
}

std::string FormatString(std::string_view text, const Picture& p) {
  // The result is always exactly the width: longer text is cut and shorter text padded.
  std::string out(text.substr(0, static_cast<size_t>(p.width)));
  out.resize(static_cast<size_t>(p.width), ' ');
  return out;
}

}  // namespace

std::string FormatNumber(const Decimal& value, const Picture& p) {
  if (p.IsEmpty()) return value.ToText();
  switch (p.kind) {
    case PictureKind::kNumber:
    case PictureKind::kPattern:
      return FormatPlainNumber(value, p);
    case PictureKind::kScientific:
      return FormatScientific(value, p);
    case PictureKind::kDate:
      // Date and time pictures read the value's integer part as a day or time count.
      return FormatDateCells(value.ToLong(), p);
    case PictureKind::kTime:
      return FormatTimeCells(value.ToLong(), p);
    case PictureKind::kString:
      return FormatString(value.ToText(), p);
    case PictureKind::kKeyIn:
      return FormatKeyIn(value.ToText(), p);
  }
  // Reached only for kinds the switch does not list.
  return value.ToText();
}

std::string FormatDate(int32_t day, const Picture& p) {
  switch (p.kind) {
    case PictureKind::kDate:
      return FormatDateCells(day, p);
    case PictureKind::kTime:
      // A time picture reads the day argument as a time count.
      return FormatTimeCells(day, p);
    default:
      return FormatNumber(Decimal::FromLong(day), p);
  }
}

std::string FormatTime(int32_t time, const Picture& p) {
  if (p.kind == PictureKind::kTime) return FormatTimeCells(time, p);
  // Other pictures go through FormatDate, so a date picture reads the time as a day count.
  return FormatDate(time, p);
}

std::string FormatText(std::string_view text, const Picture& p) {
  if (p.IsEmpty()) return std::string(text);
  switch (p.kind) {
    case PictureKind::kString:
      return FormatString(text, p);
    case PictureKind::kKeyIn:
      return FormatKeyIn(text, p);
    default:
      // Numeric, date and time pictures parse the text as a Decimal first.
      return FormatNumber(Decimal::FromText(text), p);
  }
}

}  // namespace pw
