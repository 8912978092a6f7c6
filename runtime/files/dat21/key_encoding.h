// Key values: the bytes of a record's key components, encoded so that
// bytewise (unsigned) order is the declared order.
//
//   BYTE      the byte
//   SHORT     big-endian, top bit of the first byte inverted
//   LONG      big-endian, top bit of the first byte inverted
//   REAL      the 8 bytes reversed; not negative: top bit set;
//             negative: every byte inverted (-0.0 is encoded as 0.0)
//   DECIMAL   negative (top bit of the first byte set): every byte
//             inverted; otherwise the bytes with the top bit set (a negative
//             zero is encoded as zero)
//   STRING,   each character upper-cased first for a NOCASE key, then
//   GROUP     replaced by its collation weight (the OEM table for a file
//             that keeps OEM text)
// A descending component has all its bytes inverted after that.
//
// Worked example: a key (LONG, STRING(3) NOCASE) over the values -1 and "ab "
// with identity weights gives 7F FF FF FF 41 42 20: -1 is FF FF FF FF
// big-endian, its top bit inverted; "ab " upper-cased is 41 42 20.
// 0 encodes as 80 00 00 00, so -1 sorts first.
#pragma once

#include <cstdint>
#include <vector>

#include "core/value.h"

namespace pw::files::dat21 {

// This format's type numbering (field and key descriptions).
enum FormatType : uint8_t {
  kFmtOther = 0,
  kFmtLong = 1,
  kFmtReal = 2,
  kFmtString = 3,
  kFmtPictureString = 4,
  kFmtByte = 5,
  kFmtShort = 6,
  kFmtGroup = 7,
  kFmtDecimal = 8,
};

FormatType FormatTypeOf(TypeCode type, bool has_picture);
// True for the types a key component may have.
bool IsKeyableType(TypeCode type);

struct KeyComponent {
  TypeCode type = kEnd;
  uint32_t offset = 0;
  uint32_t length = 0;
  bool descending = false;
};

struct KeyShape {
  std::vector<KeyComponent> components;
  bool nocase = false;
  bool oem = false;  // the file keeps OEM text: weights of the OEM table
  uint32_t value_length = 0;
};

// Writes shape.value_length bytes to `out` from the record image `record`
// (the text as the program sees it, code page 1251).
void EncodeKeyValue(const KeyShape& shape, const uint8_t* record, uint8_t* out);
std::vector<uint8_t> EncodeKeyValue(const KeyShape& shape, const uint8_t* record);

}  // namespace pw::files::dat21
