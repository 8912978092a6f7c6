/*
 * Maps the fields of a record layout to dBASE-style columns and converts between the in-memory
 * record and the fixed-width text image of a row. DeclaredColumns derives a column for each field
 * from its type, which a "NAME=T(w.d)" field name may override. ColumnsFor applies the stricter
 * limits needed to create a file, while BindColumns matches the declared names case-insensitively
 * against an existing file's columns. EncodeRecord and DecodeRecord walk the resulting Binding
 * list, where each entry pairs a field with a column index, and format or parse each column. With
 * code page 866, column text is converted to OEM on output and back to ANSI on input.
 */
#include "files/dbase/dbf_columns.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/dates.h"
#include "core/decimal.h"
#include "core/value.h"

namespace pw::files::dbase {
namespace {

enum class Kind { kText, kNumber, kDate, kNone, kUnsupported };

Kind KindOf(const FieldDecl& f) {
  // A field with a nonzero `over`, or a group, gets no column. Any nonzero dimension makes the
  // field unsupported, which fails the whole layout.
  if (f.over != 0 || f.type == kGroup) return Kind::kNone;
  for (uint16_t dim : f.dims) {
    if (dim != 0) return Kind::kUnsupported;
  }
  switch (f.type) {
    case kString:
    case kCString:
    case kPString:
      return Kind::kText;
    case kByte:
    case kShort:
    case kUShort:
    case kLong:
    case kULong:
    case kSReal:
    case kReal:
    case kDecimal:
    case kPDecimal:
      return Kind::kNumber;
    case kDate:
      return Kind::kDate;
    default:
      return Kind::kUnsupported;
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Truncates to kMaxNameLength and uppercases ASCII letters only.
std::string UpperName(std::string_view s) {
  std::string out(s.substr(0, kMaxNameLength));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The comparison is made after truncation, so names differing only past kMaxNameLength match.
bool SameName(std::string_view a, std::string_view b) { return UpperName(a) == UpperName(b); }

// Reads the digits at `pos`; false when there are none or too many.
bool Digits(std::string_view s, size_t& pos, int& value) {
  size_t start = pos;
  value = 0;
  // At most 4 digits are read. A fifth digit makes the call fail: "12345" reads 1234, then sees
  // '5' and returns false.
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 4)
    value = value * 10 + (s[pos++] - '0');
  return pos > start && (pos == s.size() || s[pos] < '0' || s[pos] > '9');
}

// "T", "T(w)" or "T(w.d)" (',' also separates); width and decimals stay -1
// when not given.
bool ParseColumnType(std::string_view text, char& type, int& width, int& decimals) {
  text = Trim(text);
  if (text.empty()) return false;
  type = text[0] >= 'a' && text[0] <= 'z' ? static_cast<char>(text[0] - 'a' + 'A') : text[0];
  width = decimals = -1;
  std::string_view rest = Trim(text.substr(1));
  if (rest.empty()) return true;
  // "N(10,2)" gives N, 10, 2. "C" gives C, -1, -1. "N(10" fails.
  if (rest.front() != '(' || rest.back() != ')') return false;
  rest = rest.substr(1, rest.size() - 2);
  size_t pos = 0;
  if (!Digits(rest, pos, width)) return false;
  if (pos < rest.size()) {
    if (rest[pos] != '.' && rest[pos] != ',') return false;
    ++pos;
    if (!Digits(rest, pos, decimals) || pos != rest.size()) return false;
  }
  return true;
}

void DefaultColumn(const FieldDecl& f, Column& c) {
  auto number = [&c](int width, int decimals) {
    c.type = 'N';
    c.width = static_cast<uint8_t>(width);
    c.decimals = static_cast<uint8_t>(decimals);
  };
  switch (f.type) {
    case kString:
      // Integer widths fit each type's extreme value with its sign: 255 needs 3, -32768 needs 6,
      // 65535 needs 5, -2147483648 needs 11 and 4294967295 needs 10.
      c.type = 'C', c.width = static_cast<uint8_t>(std::min<uint32_t>(f.size, 255));
      break;
    case kCString:
    case kPString:
      // One byte goes to the terminator or the length byte. DeclaredColumns rejects a size of 0
      // beforehand, so this can't wrap.
      c.type = 'C', c.width = static_cast<uint8_t>(std::min<uint32_t>(f.size - 1, 255));
      break;
    case kDate:
      c.type = 'D', c.width = kDateWidth;
      break;
    case kByte:
      number(3, 0);
      break;
    case kShort:
      number(6, 0);
      break;
    case kUShort:
      number(5, 0);
      break;
    case kLong:
      number(11, 0);
      break;
    case kULong:
      number(10, 0);
      break;
    case kSReal:
      number(15, 4);
      break;
    case kReal:
      number(20, 6);
      break;
    default: {  // DECIMAL, PDECIMAL
      // Width is digits plus sign and point, capped; decimals leave room for both: 7 digits with 2
      // places give N(9,2).
      int width = std::min<int>(f.digits + 2, kMaxNumberWidth);
      number(width, std::min<int>(f.places, width - 2));
      break;
    }
  }
}

bool ColumnFits(Kind kind, const Column& c) {
  switch (c.type) {
    case 'C':
      return kind == Kind::kText && c.width >= 1 && c.width <= kMaxTextWidth;
    case 'N':
    case 'F':
      // Decimals need the point and at least one digit before it: N(4,2) fits "9.99", while N(3,2)
      // is rejected. 'L' columns never pass, so they can't be created.
      return kind == Kind::kNumber && c.width >= 1 && c.width <= kMaxNumberWidth &&
             (c.decimals == 0 || c.decimals + 2 <= c.width);
    case 'D':
      return kind == Kind::kDate && c.width == kDateWidth;
    default:
      return false;
  }
}

// ---- Field values ------------------------------------------------------

std::string FieldText(const FieldDecl& f, const uint8_t* record) {
  const char* p = reinterpret_cast<const char*>(record + f.offset);
  switch (f.type) {
    case kCString:
      // The text ends at the first NUL, or at the full size if there is none.
      return std::string(p, strnlen(p, f.size));
    case kPString:
      // The length byte is capped at size - 1, so a bad length can't read past the field.
      return std::string(p + 1, std::min<uint32_t>(static_cast<uint8_t>(p[0]), f.size - 1));
    default:
      return std::string(p, f.size);
  }
}

void StoreText(const FieldDecl& f, std::string_view text, uint8_t* record) {
  uint8_t* p = record + f.offset;
  switch (f.type) {
    case kCString: {
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      // n is at most size - 1, so a CString always keeps at least one terminating NUL.
      size_t n = std::min<size_t>(text.size(), f.size - 1);
      std::memcpy(p, text.data(), n);
      std::memset(p + n, 0, f.size - n);
      break;
    }
    case kPString: {
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      size_t n = std::min<size_t>(text.size(), f.size - 1);
      p[0] = static_cast<uint8_t>(n);
      std::memcpy(p + 1, text.data(), n);
      // The bytes after the counted text are filled with spaces rather than NULs.
      std::memset(p + 1 + n, ' ', f.size - 1 - n);
      break;
    }
    default: {
      size_t n = std::min<size_t>(text.size(), f.size);
      std::memcpy(p, text.data(), n);
      std::memset(p + n, ' ', f.size - n);
    }
  }
}

Decimal FieldNumber(const FieldDecl& f, const uint8_t* record) {
  const uint8_t* p = record + f.offset;
  switch (f.type) {
    case kByte:
      return Decimal::FromLong(p[0]);
    case kShort:
      // The casts sign-extend the signed types. The unsigned ones are widened as they are.
      return Decimal::FromLong(static_cast<int16_t>(LoadU16(p)));
    case kUShort:
      return Decimal::FromLong(LoadU16(p));
    case kLong:
      return Decimal::FromLong(static_cast<int32_t>(LoadU32(p)));
    case kULong:
      return Decimal::FromLong(LoadU32(p));
    case kSReal:
      return Decimal::FromReal(LoadF32(p));
    case kReal:
      return Decimal::FromReal(LoadF64(p));
    case kDecimal:
      return Decimal::FromPacked(p, static_cast<int>(f.size), f.places);
    case kPDecimal:
      return Decimal::FromPdecimal(p, static_cast<int>(f.size), f.places);
    default:
      return Decimal{};
  }
}

void StoreNumber(const FieldDecl& f, std::string_view text, uint8_t* record) {
  uint8_t* p = record + f.offset;
  // Integers are clamped to the field's range: "300" stores 255 into a byte and "-5" stores 0.
  auto whole = [&](int64_t lo, int64_t hi) { return std::clamp(Decimal::FromText(text).ToInt64(), lo, hi); };
  switch (f.type) {
    case kByte:
      p[0] = static_cast<uint8_t>(whole(0, UINT8_MAX));
      break;
    case kShort:
      StoreU16(p, static_cast<uint16_t>(whole(INT16_MIN, INT16_MAX)));
      break;
    case kUShort:
      StoreU16(p, static_cast<uint16_t>(whole(0, UINT16_MAX)));
      break;
    case kLong:
      StoreU32(p, static_cast<uint32_t>(whole(INT32_MIN, INT32_MAX)));
      break;
    case kULong:
      StoreU32(p, static_cast<uint32_t>(whole(0, UINT32_MAX)));
      break;
    case kSReal:
      StoreF32(p, static_cast<float>(TextToReal(Trim(text))));
      break;
    case kReal:
      StoreF64(p, TextToReal(Trim(text)));
      break;
    case kDecimal:
      Decimal::FromText(text).StorePacked(p, static_cast<int>(f.size), f.places);
      break;
    case kPDecimal:
      Decimal::FromText(text).StorePdecimal(p, static_cast<int>(f.size), f.places);
      break;
    default:
      break;
  }
}

// ---- Column texts ------------------------------------------------------

// The number with exactly `decimals` places, right-aligned in `width`;
// false when it needs more room.
bool FormatNumber(const Decimal& value, int width, int decimals, char* out) {
  std::string text = value.Rounded(decimals).ToText();
  if (decimals > 0) {
    size_t point = text.find('.');
    if (point == std::string::npos) {
      text += '.';
      point = text.size() - 1;
    }
    // Pads to exactly `decimals` places: 3.5 with 2 places becomes "3.50", and "3" becomes "3.00".
    // With width 6 the output is "  3.50".
    text.append(static_cast<size_t>(decimals) - (text.size() - point - 1), '0');
  }
  // When the text is too wide, `out` is left untouched and the whole record encode fails.
  if (text.size() > static_cast<size_t>(width)) return false;
  std::memset(out, ' ', static_cast<size_t>(width));
  std::memcpy(out + width - text.size(), text.data(), text.size());
  return true;
}

void PutText(std::string_view text, CodePage cp, char* out, size_t width) {
  size_t n = std::min(text.size(), width);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, ' ', width - n);
  // Only the copied bytes are converted; the padding stays spaces.
  if (cp == CodePage::k866) AnsiToOem(out, n);
}

bool EncodeColumn(const FieldDecl& f, Kind kind, const Column& c, const uint8_t* record, CodePage cp,
                  char* out) {
  switch (c.type) {
    case 'N':
    case 'F': {
      Decimal value =
          kind == Kind::kNumber ? FieldNumber(f, record) : Decimal::FromText(FieldText(f, record));
      return FormatNumber(value, c.width, c.decimals, out);
    }
    case 'D': {
      std::memset(out, ' ', c.width);
      if (kind != Kind::kDate) {
        PutText(FieldText(f, record), cp, out, c.width);
        return true;
      }
      DateRecord d;
      // A day that can't be converted leaves the column blank.
      if (!DayToDate(PackedDateToDay(record + f.offset), d)) return true;
      std::string text;  // YYYYMMDD
      if (DbaseDateText(15, d, text) == 0) std::memcpy(out, text.data(), std::min<size_t>(text.size(), c.width));
      return true;
    }
    case 'L': {
      std::memset(out, ' ', c.width);
      if (kind == Kind::kNumber) {
        // Zero encodes as 'F' and any other number as 'T'.
        out[0] = FieldNumber(f, record).IsZero() ? 'F' : 'T';
      } else {
        PutText(FieldText(f, record), cp, out, c.width);
      }
      return true;
    }
    default: {  // 'C'
      if (kind == Kind::kNumber) {
        std::string text = FieldNumber(f, record).ToText();
        // A number too long for a character column fails the record rather than being cut off.
        if (text.size() > c.width) return false;
        PutText(text, cp, out, c.width);
      } else {
        PutText(FieldText(f, record), cp, out, c.width);
      }
      return true;
    }
  }
}

int32_t ParseDate(std::string_view text) {
  // Only exactly kDateWidth digits are accepted. Anything else, a blank column included, yields 0,
  // which means "no date".
  if (text.size() != kDateWidth) return 0;
  int32_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return 0;
    v = v * 10 + (ch - '0');
  }
  DateRecord d;
  // The digits are split as YYYYMMDD: year = v / 10000, month = v / 100 % 100, day = v % 100.
  d.year = v / 10000;
  d.month = static_cast<uint8_t>(v / 100 % 100);
  d.day = static_cast<uint8_t>(v % 100);
  // Years below 100 would be taken as two-digit years; the day numbers start in 1801.
  if (d.year < 1801 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month))
    return 0;
  int32_t day = DateToDay(d);
  // A negative day number is also turned into 0, so callers see one value for every unusable date.
  return day < 0 ? 0 : day;
}

void DecodeColumn(const FieldDecl& f, Kind kind, const Column& c, std::string text, CodePage cp,
                  uint8_t* record) {
  if (cp == CodePage::k866) OemToAnsi(text.data(), text.size());
  switch (kind) {
    case Kind::kDate: {
      int32_t day = ParseDate(text);
      if (day == 0) {
        // A missing date is stored as four zero bytes instead of a packed date.
        StoreU32(record + f.offset, 0);
      } else {
        DayToPackedDate(day, record + f.offset);
      }
      break;
    }
    case Kind::kNumber:
      if (c.type == 'L') {
        char v = text.empty() ? ' ' : text[0];
        // T, t, Y and y store 1; anything else stores 0, blank included.
        StoreNumber(f, v == 'T' || v == 't' || v == 'Y' || v == 'y' ? "1" : "0", record);
      } else {
        StoreNumber(f, text, record);
      }
      break;
    default:
      // Number columns are right-aligned, so their leading spaces are trimmed before storing as
      // text. Other columns pass through, and StoreText pads or strips them.
      StoreText(f, c.type == 'N' || c.type == 'F' ? Trim(text) : std::string_view(text), record);
      break;
  }
}

// `for_create`: the columns must also keep the limits of a file this
// driver writes (reading takes what other writers made).
int DeclaredColumns(const RecordLayout& layout, bool for_create, std::vector<Column>& columns,
                    std::vector<Binding>& bindings) {
  columns.clear();
  bindings.clear();
  for (const FieldDecl& f : layout.fields) {
    Kind kind = KindOf(f);
    if (kind == Kind::kNone) continue;
    if (kind == Kind::kUnsupported) return kUnsupportedDataType;
    // The field must lie inside the record. A zero size is rejected before DefaultColumn computes
    // size - 1.
    if (f.offset + f.TotalBytes() > layout.record_size || f.size == 0) return kInvalidRecordDecl;
    Column c;
    DefaultColumn(f, c);
    std::string_view name;
    if (!f.name.empty()) {
      // "AMOUNT=N(12.2)" names column AMOUNT with type N, width 12 and 2 decimals. An empty text
      // after '=' keeps the default type.
      size_t eq = f.name.find('=');
      name = Trim(f.name.substr(0, eq));
      if (eq != std::string_view::npos && !Trim(f.name.substr(eq + 1)).empty()) {
        char type = 0;
        int width = -1, decimals = -1;
        if (!ParseColumnType(f.name.substr(eq + 1), type, width, decimals)) return kInvalidRecordDecl;
        // A different type starts over: decimals reset, and the width stays the default except for
        // D, which is fixed.
        if (type != c.type) {
          Column fresh;
          fresh.type = type;
          fresh.width = type == 'D' ? kDateWidth : c.width;
          c = fresh;
        }
        if (width >= 0) c.width = static_cast<uint8_t>(std::min(width, 255));
        // The value was clamped for the assignment above, but a width over 255 still fails here.
        if (width > 255) return kInvalidRecordDecl;
        if (decimals >= 0)
          c.decimals = static_cast<uint8_t>(std::min(decimals, 255));
        else if (width >= 0 && (c.type == 'N' || c.type == 'F'))
          c.decimals = 0;
      }
    } else {
      size_t colon = f.label.find(':');
      // Without a name, the column takes the label after its first ':', or the whole label.
      name = colon == std::string_view::npos ? f.label : f.label.substr(colon + 1);
    }
    c.name = UpperName(name);
    if (c.name.empty() || (for_create && !ColumnFits(kind, c))) return kInvalidRecordDecl;
    for (const Column& other : columns) {
      // Duplicates are checked after uppercasing and truncation, so "amount" and "AMOUNT" clash.
      if (other.name == c.name) return kInvalidRecordDecl;
    }
    // The binding's column index is the column's position in `columns`.
    bindings.push_back({&f, columns.size()});
    columns.push_back(std::move(c));
  }
  if (columns.empty()) return kInvalidRecordDecl;
  return 0;
}

}  // namespace

int ColumnsFor(const RecordLayout& layout, std::vector<Column>& columns, std::vector<Binding>& bindings) {
  return DeclaredColumns(layout, true, columns, bindings);
}

int BindColumns(const RecordLayout& layout, const std::vector<Column>& file_columns,
                std::vector<Binding>& bindings) {
  std::vector<Column> declared;
  std::vector<Binding> by_declaration;
  // Declared widths and types aren't checked against the write limits here; only names and kinds
  // are used.
  int rc = DeclaredColumns(layout, false, declared, by_declaration);
  if (rc != 0) return rc;
  bindings.clear();
  for (const Binding& b : by_declaration) {
    const Column& want = declared[b.column];
    // Takes the first file column of that name, wherever it lies, so the declaration order need
    // not match the file's.
    auto it = std::find_if(file_columns.begin(), file_columns.end(),
                           [&](const Column& c) { return SameName(c.name, want.name); });
    if (it == file_columns.end()) return kInvalidRecordDecl;
    Kind kind = KindOf(*b.field);
    // Text fields bind to any column type, date fields only to D, and numbers to anything but D.
    bool fits = kind == Kind::kText || (kind == Kind::kDate && it->type == 'D') ||
                (kind == Kind::kNumber && it->type != 'D');
    if (!fits) return kInvalidRecordDecl;
    bindings.push_back({b.field, static_cast<size_t>(it - file_columns.begin())});
  }
  return 0;
}

bool EncodeRecord(const Header& header, std::span<const Binding> bindings, const uint8_t* record, CodePage cp,
                  std::vector<uint8_t>& image) {
  // Columns without a binding stay spaces. Byte 0 holds kLiveMark.
  image.assign(header.record_length, ' ');
  image[0] = kLiveMark;
  for (const Binding& b : bindings) {
    const Column& c = header.columns[b.column];
    char* out = reinterpret_cast<char*>(image.data() + c.offset);
    // Returns false at the first column that doesn't fit, leaving the image partly filled.
    if (!EncodeColumn(*b.field, KindOf(*b.field), c, record, cp, out)) return false;
  }
  return true;
}

void DecodeRecord(const Header& header, std::span<const Binding> bindings, std::span<const uint8_t> image,
                  CodePage cp, uint8_t* record) {
  for (const Binding& b : bindings) {
    const Column& c = header.columns[b.column];
    // A column running past a short image is skipped, and its field keeps its previous bytes.
    if (c.offset + c.width > image.size()) continue;
    std::string text(reinterpret_cast<const char*>(image.data() + c.offset), c.width);
    DecodeColumn(*b.field, KindOf(*b.field), c, std::move(text), cp, record);
  }
}

}  // namespace pw::files::dbase
