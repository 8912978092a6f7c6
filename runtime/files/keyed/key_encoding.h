// Key values of the keyed format: field bytes transformed so that bytewise
// order is the declared order.
//
//   STRING, GROUP   NOCASE: upper-cased through the table's case table;
//                   then each byte replaced by its sort weight (the OEM
//                   weights of the byte's OEM form for an OEM table)
//   CSTRING         up to its zero byte, zero-padded, then as STRING
//   PSTRING         length byte dropped, characters, zero-padded, then as STRING
//   USHORT, ULONG,  byte order reversed (big-endian)
//   DATE, TIME
//   SHORT, LONG     reversed, then the first byte's top bit inverted
//   SREAL, REAL     reversed; sign set: every byte inverted; else sign set
//   DECIMAL         sign nibble non-zero: nibble cleared, every byte
//                   inverted; then the first byte's top bit inverted
//   others (BYTE)   as they are
// A descending component is then inverted byte by byte. Each component
// keeps its field's size.
// Worked examples: LONG -1 is 7F FF FF FF, 0 is 80 00 00 00; DECIMAL(5,2)
// -123.45 (F1 23 45) is 7E DC BA and +123.45 is 81 23 45.
#pragma once

#include <cstdint>
#include <vector>

#include "files/keyed/table_definition.h"

namespace pw::files::keyed {

struct KeyPart {
  uint8_t type = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  bool descending = false;
};

struct KeyShape {
  std::vector<KeyPart> parts;
  bool nocase = false;
  bool dup = false;
  uint32_t length = 0;  // encoded value bytes
};

// The shape of key `k` of a definition; false when a component names no
// field or lies outside the record.
bool ShapeOfKey(const Definition& def, size_t k, KeyShape& out);
// Appends the encoded value of `record` (the program's record buffer).
void EncodeKey(const KeyShape& shape, const CharTables& tables, const uint8_t* record, std::vector<uint8_t>& out);

}  // namespace pw::files::keyed
