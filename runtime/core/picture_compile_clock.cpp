// Compiling date and time pictures: the fixed @D and @T rows and the rows
// built from the system date and time formats.
#include <string_view>
#include <vector>

#include "core/locale.h"
#include "core/picture.h"
#include "core/picture_cells.h"

namespace pw::picture_detail {

namespace {

// Cell rows written as letters: M/D a month/day digit that hides a leading
// zero, m/d/y one that shows it, N a month-name letter, H/h hour digits, i
// minute, s second, A the AM/PM letter (followed by the literal "M"), '/' and
// ':' separators, '_' a blank separator; anything else is a literal.
constexpr CellLetter kCellLetters[] = {
    {'M', ' ', kCellMonth},     {'m', '0', kCellMonth},     {'D', ' ', kCellDay},
    {'d', '0', kCellDay},       {'y', '0', kCellYear},      {'N', ' ', kCellMonthName},
    {'H', ' ', kCellHour},      {'h', '0', kCellHour},      {'i', '0', kCellMinute},
    {'s', '0', kCellSecond},    {'/', '/', kCellSeparator}, {':', ':', kCellSeparator},
    {'_', ' ', kCellSeparator},
};

void AddRow(CellWriter& w, std::string_view row) {
  for (char c : row) {
    if (c == 'A') {
      w.Add('A', kCellAmPm);
      w.Add('M', kCellLiteral);
      continue;
    }
    const CellLetter* found = nullptr;
    for (const auto& r : kCellLetters) {
      if (r.letter == c) found = &r;
    }
    if (found != nullptr) {
      w.Add(found->ch, found->code);
    } else {
      w.Add(c, kCellLiteral);
    }
  }
}

constexpr std::string_view kDateRows[] = {
    "",                       // 0 is not a picture
    "Mm/dd/yy",               // 1
    "Mm/dd/yyyy",             // 2
    "NNN Dd,yyyy",            // 3
    "NNNNNNNNNNNN Dd, yyyy",  // 4
    "Dd/mm/yy",               // 5
    "Dd/mm/yyyy",             // 6
    "Dd_NNN_yy",              // 7
    "Dd_NNN_yyyy",            // 8
    "yy/mm/dd",               // 9
    "yyyy/mm/dd",             // 10
    "yymmdd",                 // 11
    "yyyymmdd",               // 12
    "mm/yy",                  // 13
    "mm/yyyy",                // 14
    "yy/mm",                  // 15
    "yyyy/mm",                // 16
};

constexpr std::string_view kTimeRows[] = {
    "",           // 0 is not a picture
    "Hh:ii",      // 1
    "Hhii",       // 2
    "Hh:iiA",     // 3
    "Hh:ii:ss",   // 4
    "Hhiiss",     // 5
    "Hh:ii:ssA",  // 6
};

// Builds date cells from a system date format (d, M, y letters; quoted
// literals). Weekday fields (ddd, dddd) have no cells: they are dropped with
// the punctuation that joins them to the neighbouring fields.
void AddSystemDate(CellWriter& w, std::string_view format) {
  std::vector<PictureCell> pending;  // literals since the last field
  std::vector<PictureCell> held;     // literals before a dropped weekday
  bool after_weekday = false;
  bool any_field = false;
  auto emit_field = [&](std::string_view row) {
    for (const auto& c : after_weekday ? held : pending) w.Add(c.ch, c.code);
    pending.clear();
    held.clear();
    after_weekday = false;
    any_field = true;
    AddRow(w, row);
  };
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c == '\'') {
      ++i;
      while (i < format.size()) {
        if (format[i] == '\'') {
          if (i + 1 < format.size() && format[i + 1] == '\'') {
            pending.push_back({'\'', kCellLiteral});
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        pending.push_back({format[i], kCellLiteral});
        ++i;
      }
      continue;
    }
    if (c == 'd' || c == 'M' || c == 'y') {
      size_t run = 0;
      while (i < format.size() && format[i] == c) ++run, ++i;
      if (c == 'd' && run >= 3) {
        if (any_field && !after_weekday) held = pending;
        pending.clear();
        after_weekday = true;
      } else if (c == 'd') {
        emit_field(run == 1 ? "Dd" : "dd");
      } else if (c == 'M') {
        emit_field(run == 1 ? "Mm" : run == 2 ? "mm" : run == 3 ? "NNN" : "NNNNNNNNNNNN");
      } else {
        emit_field(run <= 2 ? "yy" : "yyyy");
      }
      continue;
    }
    if (c == '/' || c == '.' || c == '-') {
      pending.push_back({c, kCellSeparator});
    } else {
      pending.push_back({c, kCellLiteral});
    }
    ++i;
  }
  if (!after_weekday) {
    for (const auto& c : pending) w.Add(c.ch, c.code);
  }
}

// @T7 (hours and minutes) and @T8 (with seconds) from the system settings.
void AddSystemTime(CellWriter& w, bool with_seconds) {
  const LocaleTables& l = Locale();
  AddRow(w, l.i_tlzero ? "hh" : "Hh");
  for (char c : l.s_time) w.Add(c, kCellSeparator);
  AddRow(w, "ii");
  if (with_seconds) {
    for (char c : l.s_time) w.Add(c, kCellSeparator);
    AddRow(w, "ss");
  }
  if (l.i_time == 0) AddRow(w, " A");
}

bool IsSeparatorModifier(char c) { return c == '.' || c == '-' || c == '_' || c == '`'; }

char SeparatorFor(char modifier) {
  switch (modifier) {
    case '_':
      return ' ';
    case '`':
      return ',';
    default:
      return modifier;
  }
}

// Fill and separator modifiers apply to every clock digit and month-name
// cell, and to every separator cell.
void ApplyModifiers(Picture& p, char fill, char separator) {
  for (int i = 0; i < p.cell_count; ++i) {
    PictureCell& cell = p.cells[i];
    if (fill != 0 && (IsClockDigitCell(cell.code) || cell.code == kCellMonthName)) {
      cell.ch = fill == '_' ? ' ' : fill;
    }
    if (separator != 0 && cell.code == kCellSeparator) cell.ch = SeparatorFor(separator);
  }
}

}  // namespace

bool CompileDate(std::string_view body, Picture& p) {
  size_t pos = 2;
  char fill = 0;
  if (pos < body.size() && IsFill(body[pos])) fill = body[pos++];
  int number = 0;
  if (!ReadNumber(body, pos, 99, number) || number < 1 || number > 18) return false;
  int window = Picture::kDefaultWindow;
  if (pos < body.size() && (body[pos] == '<' || body[pos] == '>')) {
    const bool before = body[pos++] == '<';
    int n = 0;
    if (!ReadNumber(body, pos, 99, n)) return false;
    window = before ? (n == 0 ? 80 : n) : 99 - (n == 0 ? 19 : n);
  }
  char separator = 0;
  if (pos < body.size() && IsSeparatorModifier(body[pos])) separator = body[pos++];
  if (pos != body.size()) return false;

  CellWriter w(p);
  if (number <= 16) {
    AddRow(w, kDateRows[number]);
  } else {
    AddSystemDate(w, number == 17 ? Locale().s_short_date : Locale().s_long_date);
  }
  if (w.overflow() || p.cell_count == 0) return false;
  ApplyModifiers(p, fill, separator);
  p.number = number;
  p.window = window;
  p.width = p.cell_count;
  return true;
}

bool CompileTime(std::string_view body, Picture& p) {
  size_t pos = 2;
  char fill = 0;
  if (pos < body.size() && IsFill(body[pos])) fill = body[pos++];
  int number = 0;
  if (!ReadNumber(body, pos, 99, number) || number < 1 || number > 8) return false;
  char separator = 0;
  if (pos < body.size() && IsSeparatorModifier(body[pos])) separator = body[pos++];
  if (pos != body.size()) return false;

  CellWriter w(p);
  if (number <= 6) {
    AddRow(w, kTimeRows[number]);
  } else {
    AddSystemTime(w, number == 8);
  }
  if (w.overflow()) return false;
  ApplyModifiers(p, fill, separator);
  p.number = number;
  p.width = p.cell_count;
  return true;
}

}  // namespace pw::picture_detail
