// Compiling picture texts into cell rows.
#include <string_view>
#include <vector>

#include "core/picture.h"
#include "core/picture_cells.h"

namespace pw {

namespace {

using picture_detail::CompileDate;
using picture_detail::CompileTime;
using picture_detail::IsDigit;
using picture_detail::IsFill;
using picture_detail::ReadNumber;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// ---- @S ----------------------------------------------------------------

bool CompileString(std::string_view body, Picture& p) {
  // Reading starts at 2, past "@S". The width must be 1..255 with nothing after it.
  size_t pos = 2;
  int width = 0;
  if (!ReadNumber(body, pos, 255, width) || width < 1 || pos != body.size()) return false;
  p.width = width;
  return true;
}

// ---- @N and @E ----------------------------------------------------------

bool IsGroupingChar(char c) { return c == '.' || c == '`' || c == '-' || c == '_'; }

// '`' stands for a comma and '_' for a blank; '.' and '-' stand for themselves.
char GroupingFor(char c) {
  switch (c) {
    case '`':
      return ',';
    case '_':
      return ' ';
    default:
      return c;
  }
}

// "$" or a text between tildes.
bool ReadCurrency(std::string_view s, size_t& pos, std::string& out) {
  if (pos >= s.size()) return false;
  if (s[pos] == '$') {
    out.assign(1, '$');
    ++pos;
    return true;
  }
  if (s[pos] != '~') return false;
  const size_t close = s.find('~', pos + 1);
  if (close == std::string_view::npos) return false;
  out = std::string(s.substr(pos + 1, close - pos - 1));
  pos = close + 1;
  return true;
}

// The numeric part shared by @N and @E: integer positions from the right
// (every fourth one a grouping cell when there is grouping), then the
// decimal cell and the places. `units` is the code of the units digit.
void AddNumberCells(std::vector<PictureCell>& cells, int positions, char grouping, char digit_fill,
                    uint8_t units, char decimal, int places) {
  // Positions are built from the right, k=1 being the units digit, then reversed. With five
  // positions and grouping ',', the cells read digit, group, digit, digit, units.
  std::vector<PictureCell> integer;
  for (int k = 1; k <= positions; ++k) {
    if (grouping != 0 && k % 4 == 0) {
      integer.push_back({grouping, kCellGroup});
    } else if (k == 1) {
      // The units cell always shows its digit, so zero prints "0". An implied-point units cell
      // carries '.' as its character.
      integer.push_back({units == kCellImpliedPoint ? '.' : '0', units});
    } else if (digit_fill == ' ') {
      integer.push_back({' ', kCellDigitBlank});
    } else {
      integer.push_back({digit_fill, kCellDigitFill});
    }
  }
  cells.insert(cells.end(), integer.rbegin(), integer.rend());
  if (decimal != 0) cells.push_back({decimal, kCellDecimal});
  for (int k = 0; k < places; ++k) cells.push_back({'0', kCellDigitFill});
}

// The cells are appended after p.cell_count, which is 0 for a fresh Picture. The width is the
// number of cells, and an empty row or one over kMaxCells is refused.
bool StoreCells(const std::vector<PictureCell>& cells, Picture& p) {
  if (cells.empty() || cells.size() > static_cast<size_t>(Picture::kMaxCells)) return false;
  for (const auto& c : cells) p.cells[p.cell_count++] = c;
  p.width = p.cell_count;
  return true;
}

bool CompileNumber(std::string_view body, Picture& p) {
  // The grammar after "@N" runs in this order: currency, sign, fill, width, then either grouping
  // plus decimal or decimal alone, then places, trailing sign and trailing currency.
  size_t pos = 2;
  std::string lead_currency;
  bool has_lead_currency = ReadCurrency(body, pos, lead_currency);
  // A '~' that ReadCurrency rejected has no closing tilde; pos did not move.
  if (!has_lead_currency && pos < body.size() && body[pos] == '~') return false;  // unclosed text
  char lead_sign = 0;
  if (pos < body.size() && (body[pos] == '-' || body[pos] == '(')) lead_sign = body[pos++];
  char fill = 0;
  if (pos < body.size() && IsFill(body[pos])) fill = body[pos++];
  int width = 0;
  if (!ReadNumber(body, pos, 100, width) || width < 1) return false;

  char grouping_char = 0;
  char decimal_char = 0;
  // A grouping character counts only when a decimal character follows it. In "@n-22.2" the '.' is
  // followed by '2', so it is the decimal and 2 places follow.
  if (pos + 1 < body.size() && IsGroupingChar(body[pos]) &&
      (body[pos + 1] == '.' || body[pos + 1] == '`' || body[pos + 1] == 'v' || body[pos + 1] == 'V')) {
    grouping_char = body[pos++];
    decimal_char = body[pos++];
  } else if (pos < body.size() &&
             (body[pos] == '.' || body[pos] == '`' || body[pos] == 'v' || body[pos] == 'V')) {
    decimal_char = body[pos++];
  }
  int places = 0;
  if (decimal_char != 0 && pos < body.size() && IsDigit(body[pos])) {
    if (!ReadNumber(body, pos, 99, places)) return false;
  }
  char trail_sign = 0;
  if (pos < body.size() && (body[pos] == '-' || body[pos] == ')')) trail_sign = body[pos++];
  std::string trail_currency;
  const bool has_trail_currency = ReadCurrency(body, pos, trail_currency);
  if (pos != body.size()) return false;

  // One sign in all, except that "(" pairs with ")".
  if (lead_sign == '-' && trail_sign != 0) return false;
  if ((lead_sign == '(') != (trail_sign == ')')) return false;
  if (has_lead_currency && has_trail_currency) return false;

  const bool implied = decimal_char == 'v' || decimal_char == 'V';
  // 'v' or 'V' marks an implied point with no decimal cell; '`' gives a comma decimal.
  const char decimal = decimal_char == 0 || implied ? 0 : (decimal_char == '`' ? ',' : '.');
  char grouping = 0;
  if (grouping_char != 0) {
    grouping = GroupingFor(grouping_char);
  } else if (fill != '0' && fill != '_') {
    grouping = decimal == ',' ? '.' : ',';
  }
  // Every cell that is not an integer position counts here. For "@n-22.2" that is 1 sign + 2
  // places + 1 decimal = 4, leaving 18 positions, grouping cells included.
  const int fixed = static_cast<int>(lead_currency.size() + trail_currency.size()) + (lead_sign ? 1 : 0) +
                    (trail_sign ? 1 : 0) + places + (decimal ? 1 : 0);
  const int positions = width - fixed;
  if (positions < 1) return false;

  std::vector<PictureCell> cells;
  for (char c : lead_currency) cells.push_back({c, kCellCurrency});
  if (lead_sign) cells.push_back({lead_sign, kCellSign});
  // Fill '_' and no fill both give blank-leading digits; '*' keeps '*' and still groups.
  const char digit_fill = fill == '0' ? '0' : fill == '*' ? '*' : ' ';
  AddNumberCells(cells, positions, grouping, digit_fill, implied ? kCellImpliedPoint : kCellDigitFill,
                 decimal, places);
  if (trail_sign) cells.push_back({trail_sign, kCellSign});
  for (char c : trail_currency) cells.push_back({c, kCellCurrency});
  return StoreCells(cells, p);
}

bool CompileScientific(std::string_view body, Picture& p) {
  size_t pos = 2;
  int width = 0;
  // The width must be at least 7, and nothing follows the places.
  if (!ReadNumber(body, pos, 100, width) || width < 7) return false;
  char grouping_char = 0;
  char decimal_char = 0;
  if (pos + 1 < body.size() && IsGroupingChar(body[pos]) && (body[pos + 1] == '.' || body[pos + 1] == '`')) {
    grouping_char = body[pos++];
    decimal_char = body[pos++];
  } else if (pos < body.size() && (body[pos] == '.' || body[pos] == '`')) {
    decimal_char = body[pos++];
  }
  int places = 0;
  if (decimal_char != 0 && pos < body.size() && IsDigit(body[pos])) {
    if (!ReadNumber(body, pos, 99, places)) return false;
  }
  if (pos != body.size()) return false;
  const char decimal = decimal_char == 0 ? 0 : (decimal_char == '`' ? ',' : '.');
  // Sign, mantissa, point, places, then "E", exponent sign and three digits.
  const int positions = width - 1 - (decimal ? 1 : 0) - places - 5;
  if (positions < 1) return false;

  std::vector<PictureCell> cells;
  cells.push_back({'-', kCellSign});
  // Unlike @N, no default grouping applies, and leading digits are blank.
  AddNumberCells(cells, positions, grouping_char ? GroupingFor(grouping_char) : 0, ' ', kCellDigitFill,
                 decimal, places);
  cells.push_back({'E', kCellLiteral});
  cells.push_back({'+', kCellExponentSign});
  for (int k = 0; k < 3; ++k) cells.push_back({'0', kCellDigitFill});
  return StoreCells(cells, p);
}

// ---- @P and @K ----------------------------------------------------------

// The template between "@P" / "@K" and the closing letter of the same case.
bool TemplateOf(std::string_view body, std::string_view& out) {
  // The closing letter must match body[1] exactly, case included: "@P###-##P" passes, "@p###P"
  // fails. At least four characters means the template is never empty.
  if (body.size() < 4 || body.back() != body[1]) return false;
  out = body.substr(2, body.size() - 3);
  return true;
}

bool CompilePattern(std::string_view body, Picture& p) {
  std::string_view pattern;
  if (!TemplateOf(body, pattern)) return false;
  std::vector<PictureCell> cells;
  for (char c : pattern) {
    // '#' is a digit that shows zero, '<' a digit whose leading zero shows blank, and anything
    // else a literal.
    if (c == '#') {
      cells.push_back({'0', kCellDigitFill});
    } else if (c == '<') {
      cells.push_back({' ', kCellDigitBlank});
    } else {
      cells.push_back({c, kCellLiteral});
    }
  }
  return StoreCells(cells, p);
}

bool CompileKeyIn(std::string_view body, Picture& p) {
  static constexpr picture_detail::CellLetter kTemplateLetters[] = {
      {'#', '0', kCellDigitFill},  {'<', ' ', kCellDigitBlank}, {'@', '@', kCellInputAny},
      {'^', '^', kCellInputCaret}, {'_', '_', kCellInputBlank}, {'?', '?', kCellInputQuery},
      {'|', '|', kCellBar},
  };
  std::string_view pattern;
  if (!TemplateOf(body, pattern)) return false;
  std::vector<PictureCell> cells;
  for (size_t i = 0; i < pattern.size(); ++i) {
    PictureCell cell{pattern[i], kCellLiteral};
    if (pattern[i] == '\\') {
      // The next character is a literal; a backslash at the very end stands
      // for itself.
      if (i + 1 < pattern.size()) cell.ch = pattern[++i];
    } else {
      for (const auto& t : kTemplateLetters) {
        if (t.letter == pattern[i]) cell = PictureCell{t.ch, t.code};
      }
    }
    cells.push_back(cell);
  }
  return StoreCells(cells, p);
}

}  // namespace

Picture CompilePicture(std::string_view text) {
  Picture p;
  // An empty text compiles to a 255-wide string picture. Other texts need 2..100 characters and a
  // leading '@'.
  if (text.empty()) {
    p.kind = PictureKind::kString;
    p.width = 255;
    return p;
  }
  if (text.size() < 2 || text.size() > static_cast<size_t>(Picture::kMaxTextLength) || text[0] != '@') {
    return Picture{};
  }
  std::string_view body = text;
  bool blank = false;
  // A trailing 'B' or 'b' means blank-when-zero for every kind and is stripped before compiling:
  // "@n9.2B" compiles "@n9.2".
  if (body.back() == 'B' || body.back() == 'b') {
    blank = true;
    body.remove_suffix(1);
    // "@B" leaves only "@" and is refused.
    if (body.size() < 2) return Picture{};
  }
  bool ok = false;
  // The kind letter is read case-insensitively, and each compiler starts reading after it, at
  // position 2.
  switch (Upper(body[1])) {
    case 'N':
      p.kind = PictureKind::kNumber;
      ok = CompileNumber(body, p);
      break;
    case 'E':
      p.kind = PictureKind::kScientific;
      ok = CompileScientific(body, p);
      break;
    case 'D':
      p.kind = PictureKind::kDate;
      ok = CompileDate(body, p);
      break;
    case 'T':
      p.kind = PictureKind::kTime;
      ok = CompileTime(body, p);
      break;
    case 'P':
      p.kind = PictureKind::kPattern;
      ok = CompilePattern(body, p);
      break;
    case 'S':
      p.kind = PictureKind::kString;
      ok = CompileString(body, p);
      break;
    case 'K':
      p.kind = PictureKind::kKeyIn;
      ok = CompileKeyIn(body, p);
      break;
    default:
      break;
  }
  // A failed compile discards any partly written cells and returns the empty descriptor.
  if (!ok) return Picture{};
  p.blank_when_zero = blank;
  // The stored text is the full input, suffix included.
  p.text = std::string(text);
  return p;
}

}  // namespace pw
