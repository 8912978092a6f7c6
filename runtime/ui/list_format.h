// List format strings: the columns of a list box.
//
// A format is a row of column descriptions, each
//   WIDTH ALIGN[(INDENT)] MODIFIERS... [~HEADER~[ALIGN[(INDENT)]]] [@PICTURE@]
// for example "33R(2)|M*~Дата~C(0)@d5.@60L(2)|M*~Категория~C(0)@s50@".
//   WIDTH    dialog units (0 hides the column)
//   ALIGN    L left, R right, C centre, D decimal (aligned as R here)
//   INDENT   dialog units from the aligned edge (may be negative)
//   |        a line at the column's right edge
//   M        the user may resize the column
//   *        four colour fields follow the column's field in the source:
//            normal foreground, normal background, selected foreground,
//            selected background (0x00BBGGRR; -1 the default colour)
//   _        a line under the column      F  fixed (does not scroll sideways)
//   #N#      the column shows source field N (1-based) instead of the next one
//   ~TEXT~   the header, with its own alignment and indent after it
//   @PIC@    the picture the column's value is shown with
// Without #N#, columns take the source's fields in order, skipping the four
// colour fields of each "*" column.
//
// Contracts: parsing never reads outside the text; a format that does not
// parse gives an error code and no columns. WriteListFormat gives back the
// text with the current widths and the rest of each column exactly as it
// was written, so a format read, resized and written keeps everything else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pw::ui {

enum class ColumnAlign : uint8_t { kLeft, kRight, kCenter, kDecimal };

struct ListColumn {
  int width = 0;
  ColumnAlign align = ColumnAlign::kLeft;
  int indent = 0;
  bool right_border = false;
  bool resizable = false;
  bool colored = false;
  bool underline = false;
  bool fixed = false;
  std::string header;  // as written (code page of the format text)
  ColumnAlign header_align = ColumnAlign::kLeft;
  int header_indent = 0;
  std::string picture;  // "@d5." ("" when none)
  int field = 0;        // 1-based source field shown
  std::string tail;     // the column's text after its width, as written
};

// Error codes of ParseListFormat.
enum ListFormatError : int {
  kListFormatOk = 0,
  kListFormatNoWidth = 1,   // a column does not start with its width
  kListFormatBadAlign = 2,  // no L, R, C or D after the width
  kListFormatUnclosed = 3,  // "(", "~", "@" or "#" without its end
  kListFormatUnknown = 4,   // a modifier character not listed above
};

// Parses `text` into `columns` (cleared first). Returns a ListFormatError.
int ParseListFormat(std::string_view text, std::vector<ListColumn>& columns);
// The format text of `columns` (see the contract above).
std::string WriteListFormat(const std::vector<ListColumn>& columns);

}  // namespace pw::ui
