// Display pictures: how a value is shown as text (FORMAT) and how typed text
// is read back (DEFORMAT).
//
// A picture text such as "@n-22.2B" is compiled once into a Picture, a row of
// cells; both directions walk those cells. Kinds: @N numbers, @E scientific,
// @D dates, @T times, @P digit patterns, @S strings, @K key-in templates.
//
// Contracts:
//  - Nothing here raises a runtime error. A text that does not compile gives
//    the empty descriptor (width 0); FORMAT then shows the value as plain
//    text and DEFORMAT hands the text back unchanged. A number too large for
//    its picture shows "#" in its digit positions; an invalid day or time
//    number shows blanks in the date or time digit cells.
//  - Every input (any picture text, any value, any typed text) is read
//    within its bounds. FORMAT with a compiled picture gives at most the
//    picture's width in characters (month names close up, so a date may be
//    shorter).
//  - Month names, AM/PM texts, the upper-case table and the system formats
//    behind @D17, @D18, @T7 and @T8 come from Locale(), read when the picture
//    is compiled (system formats) or used (names). Two-digit years are
//    expanded with the picture's century window (dates.h).
//  - Text is code page 1251 bytes. Pictures are values: one may be shared
//    by threads that only read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/decimal.h"

namespace pw {

class ValueRef;

enum class PictureKind : uint8_t {
  kNumber = 0,      // @N
  kScientific = 1,  // @E
  kDate = 2,        // @D
  kTime = 3,        // @T
  kPattern = 4,     // @P
  kString = 5,      // @S
  kKeyIn = 6,       // @K
};

// What a cell does. The numbers are part of the descriptor's contract.
enum CellCode : uint8_t {
  kCellLiteral = 0,     // the character as is
  kCellGroup = 1,       // grouping separator, shown only after a shown digit
  kCellDecimal = 2,     // decimal separator
  kCellDigitFill = 3,   // digit; a leading zero shows the cell's character
  kCellDigitBlank = 4,  // digit; a leading zero shows blank
  kCellSign = 5,        // the character when negative, else blank
  kCellCurrency = 6,    // currency character
  kCellMonth = 7,       // date and time digits; the first cell of a
  kCellDay = 8,         //   two-digit field holds the character shown
  kCellYear = 9,        //   for a leading zero
  kCellMonthName = 10,  // one letter of the month name
  kCellHour = 11,
  kCellMinute = 12,
  kCellSecond = 13,
  kCellInputAny = 14,      // @K "@"
  kCellInputCaret = 15,    // @K "^"
  kCellInputBlank = 16,    // @K "_"
  kCellInputQuery = 17,    // @K "?"
  kCellSeparator = 19,     // date or time separator
  kCellAmPm = 20,          // first letter of AM/PM; the next cell shows the second
  kCellExponentSign = 21,  // "+" or "-" of an exponent
  kCellImpliedPoint = 22,  // units digit followed by a point that is not shown
  kCellBar = 23,           // @K vertical bar, shown as "|"
};

struct PictureCell {
  char ch = 0;
  uint8_t code = kCellLiteral;
};

struct Picture {
  static constexpr int kMaxCells = 100;
  static constexpr int kMaxTextLength = 100;
  static constexpr int kDefaultWindow = 80;

  PictureKind kind = PictureKind::kNumber;
  bool blank_when_zero = false;
  int width = 0;   // display characters, 0..255; 0 only for the empty descriptor
  int window = 0;  // century window of a date picture
  int number = 0;  // the n of @Dn and @Tn
  int cell_count = 0;
  std::array<PictureCell, kMaxCells> cells{};
  std::string text;  // the compiled text

  bool IsEmpty() const { return width == 0; }
};

// Compiles a picture text. Empty text: a string picture of width 255.
// Text that is not a valid picture: the empty descriptor.
Picture CompilePicture(std::string_view text);

// FORMAT of a value given in the form it already has; each converts as the
// picture needs (a number to a day number for @D, to text for @S ...).
std::string FormatNumber(const Decimal& value, const Picture& picture);
std::string FormatDate(int32_t day, const Picture& picture);
std::string FormatTime(int32_t time, const Picture& picture);
// Text goes through the runtime's text-to-number rule for the number,
// date and time kinds.
std::string FormatText(std::string_view text, const Picture& picture);
// FORMAT of a typed value: @D and @T take it as a LONG (a DATE reference
// reads as its day number), @N, @E and @P as a decimal, the rest as text.
std::string Format(const ValueRef& value, const Picture& picture);

// FORMAT of a value typed on the command line: a number for @N, @E and @P;
// for @D a day number or a date written YYYY-MM-DD; for @T a time number or
// a time written HH:MM[:SS[.hh]]; text for the rest.
std::string FormatValueText(std::string_view value_text, const Picture& picture);
std::string Format(std::string_view value_text, std::string_view picture_text);

// DEFORMAT: the numeric text behind a display text (a day number for @D, a
// time number for @T, -1 for an invalid date or time); for @K the characters
// typed into its digit and input cells; for @S the number read free-form.
std::string Deformat(std::string_view text, const Picture& picture);
std::string Deformat(std::string_view text, std::string_view picture_text);

}  // namespace pw
