/*
 * Parses list format text into ListColumn records and writes it back. ParseListFormat reads the
 * text once, column by column: a width, an alignment letter, an optional "(indent)", then modifier
 * characters until a digit starts the next column. Each column keeps the exact text after its
 * width in `tail`. WriteListFormat joins the current widths with those tails, so a round trip
 * changes only widths. Source field numbers are assigned during the same pass, and results reach
 * `columns` only when the whole text parses.
 */
#include "ui/list_format.h"

#include <cctype>

namespace pw::ui {
namespace {

// Only ASCII '0'..'9', whatever the locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Case-insensitive. On an unknown letter `align` is left untouched and false is returned.
bool ReadAlign(char c, ColumnAlign& align) {
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'L':
      align = ColumnAlign::kLeft;
      return true;
    case 'R':
      align = ColumnAlign::kRight;
      return true;
    case 'C':
      align = ColumnAlign::kCenter;
      return true;
    case 'D':
      align = ColumnAlign::kDecimal;
      return true;
    default:
      return false;
  }
}

// Reads "(n)" at `i` when present; false when "(" has no closing ")".
bool ReadIndent(std::string_view t, size_t& i, int& indent) {
  // A missing "(" is not an error: `i` and `indent` stay as they are.
  if (i >= t.size() || t[i] != '(') return true;
  size_t j = i + 1;
  bool negative = false;
  if (j < t.size() && t[j] == '-') {
    negative = true;
    ++j;
  }
  int value = 0;
  while (j < t.size() && IsDigit(t[j])) {
    // Digits beyond the cap are consumed but no longer added. For example, "(1234567)" stops
    // growing after 123456, which keeps the int far from overflow.
    if (value < 100000) value = value * 10 + (t[j] - '0');
    ++j;
  }
  // "(12" at the end of the text, or "(1x)", fails. "()" and "(-)" both give 0.
  if (j >= t.size() || t[j] != ')') return false;
  indent = negative ? -value : value;
  i = j + 1;
  return true;
}

}  // namespace

int ParseListFormat(std::string_view t, std::vector<ListColumn>& columns) {
  // The columns are built in `out` and moved in only at the end, so any early error return leaves
  // `columns` empty.
  columns.clear();
  std::vector<ListColumn> out;
  int next_field = 1;
  size_t i = 0;
  while (i < t.size()) {
    ListColumn col;
    // Every column must open with its width. An empty text yields no columns and kListFormatOk.
    if (!IsDigit(t[i])) return kListFormatNoWidth;
    while (i < t.size() && IsDigit(t[i])) {
      if (col.width < 100000) col.width = col.width * 10 + (t[i] - '0');
      ++i;
    }
    // The tail starts at the alignment letter, so everything except the width is kept verbatim.
    const size_t tail_start = i;
    if (i >= t.size() || !ReadAlign(t[i], col.align)) return kListFormatBadAlign;
    ++i;
    if (!ReadIndent(t, i, col.indent)) return kListFormatUnclosed;
    int extra_fields = 0;
    int explicit_field = 0;
    // Modifiers run until the next digit. Digits inside ~...~, @...@ and #...# do not end the
    // column, because those cases jump past their closing character.
    while (i < t.size() && !IsDigit(t[i])) {
      const char c = t[i];
      switch (c) {
        case '|':
          col.right_border = true;
          ++i;
          break;
        case 'M':
        case 'm':
          col.resizable = true;
          ++i;
          break;
        case '*':
          col.colored = true;
          // The four colour fields are skipped when numbering the next column's field.
          extra_fields += 4;
          ++i;
          break;
        case '_':
          col.underline = true;
          ++i;
          break;
        case 'F':
        case 'f':
          col.fixed = true;
          ++i;
          break;
        case 'I':
        case 'i':
        case 'T':
        case 't':
        case 'Y':
        case 'y':
        case 'P':
        case 'p':
          ++extra_fields;  // icon, tree level, style or tip field after the value
          ++i;
          break;
        // The "(n)" after S is parsed only to step over it. Its value is dropped, though it stays
        // in the tail.
        case 'S':
        case 's': {
          ++i;
          int ignored = 0;
          if (!ReadIndent(t, i, ignored)) return kListFormatUnclosed;
          break;
        }
        case '~': {
          const size_t end = t.find('~', i + 1);
          if (end == std::string_view::npos) return kListFormatUnclosed;
          col.header = std::string(t.substr(i + 1, end - i - 1));
          i = end + 1;
          // The header takes the column's own alignment unless a letter follows the closing "~"
          // directly.
          col.header_align = col.align;
          if (i < t.size() && ReadAlign(t[i], col.header_align)) {
            ++i;
            if (!ReadIndent(t, i, col.header_indent)) return kListFormatUnclosed;
          }
          break;
        }
        case '@': {
          // A key-in picture holds "@" cells of its own and ends in "K".
          size_t end;
          // For a key-in picture such as "@K###K@", the first K after "@K" ends the picture, and a
          // "@" must follow that K.
          if (i + 1 < t.size() && (t[i + 1] == 'K' || t[i + 1] == 'k')) {
            end = t.find_first_of("Kk", i + 2);
            if (end != std::string_view::npos) ++end;
            if (end == std::string_view::npos || end >= t.size() || t[end] != '@') return kListFormatUnclosed;
          } else {
            end = t.find('@', i + 1);
            if (end == std::string_view::npos) return kListFormatUnclosed;
          }
          // The picture keeps its opening "@" but not its closing one: "@d5.@" is stored as
          // "@d5.".
          col.picture = std::string(t.substr(i, end - i));
          i = end + 1;
          break;
        }
        case '#': {
          size_t j = i + 1;
          int n = 0;
          while (j < t.size() && IsDigit(t[j])) {
            if (n < 100000) n = n * 10 + (t[j] - '0');
            ++j;
          }
          // "#0#" and a "#" with no closing "#" are both rejected.
          if (j >= t.size() || t[j] != '#' || n == 0) return kListFormatUnclosed;
          explicit_field = n;
          i = j + 1;
          break;
        }
        default:
          return kListFormatUnknown;
      }
    }
    // An explicit #N# also restarts the numbering after it. For example, "10L#3#*" gets field 3,
    // and the next column gets 3 + 1 + 4 = 8. Two plain columns "10L20L" get fields 1 and 2.
    col.field = explicit_field ? explicit_field : next_field;
    next_field = col.field + 1 + extra_fields;
    // The tail runs from the alignment letter up to the next column's width.
    col.tail = std::string(t.substr(tail_start, i - tail_start));
    out.push_back(std::move(col));
  }
  columns = std::move(out);
  return kListFormatOk;
}

// Each column is written as its width in decimal followed by its tail. A column with an empty tail
// writes only its width.
std::string WriteListFormat(const std::vector<ListColumn>& columns) {
  std::string text;
  for (const ListColumn& c : columns) {
    text += std::to_string(c.width);
    text += c.tail;
  }
  return text;
}

}  // namespace pw::ui
