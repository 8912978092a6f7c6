// A table's definition as stored in its definition blocks, and its
// character tables.
//
// DEFINITION STREAM (numbers 16-bit little-endian unless said; a string is
// its characters and a zero byte, an empty string 00 00, an absent one
// 00 01), cut into 512-byte blocks under keys T FA nn:
//   version (1; 2 when a BLOB is declared), record length, field count,
//   memo and blob count, key count;
//   per field: type (1 byte), offset, label, element count, size in bytes
//     of the whole field, number of the field it lies over (1-based, 0 for
//     none), its own number (1-based); DECIMAL/PDECIMAL: places (1 byte)
//     and element length (1 byte); STRING/CSTRING/PSTRING: length and
//     picture (empty when none);
//   per memo or blob: external name (absent when none), label, size,
//     attributes (bit 1 BINARY, bit 2 BLOB);
//   per key: external name (absent when none), label, attributes (1 byte:
//     the low byte of the declaration's bits), component count, then per
//     component the field number (from 0) and an attribute word (bit 0:
//     descending).
// Worked example: one LONG field "A:N" at offset 0, no memos or keys:
//   01 00 04 00 01 00 00 00 00 00  06 00 00 41 3A 4E 00 01 00 04 00 00 00 01 00
//
// CHARACTER TABLES (data of the record T FB 01): one flag byte (non-zero:
// text is kept in the OEM code page), then 1152 bytes: character classes,
// case partners, collation weights, OEM collation weights (256 each), the
// digraphs and their OEM forms (16 x 3 each), 32 zero bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/file_decl.h"

namespace pw::files::keyed {

struct DefField {
  uint8_t type = 0;
  uint16_t offset = 0;
  std::string label;
  uint16_t count = 1;
  uint16_t size = 0;
  uint16_t over = 0;
  uint16_t number = 0;
  uint8_t places = 0;
  uint8_t element = 0;
  uint16_t length = 0;
  std::string picture;
  bool operator==(const DefField&) const = default;
};
struct DefMemo {
  bool has_name = false;
  std::string name;
  std::string label;
  uint16_t size = 0;
  uint16_t attributes = 0;  // bit 1 BINARY, bit 2 BLOB
  bool operator==(const DefMemo&) const = default;
};
struct DefKey {
  bool has_name = false;
  std::string name;
  std::string label;
  uint8_t attributes = 0;
  std::vector<std::pair<uint16_t, uint16_t>> components;  // field (from 0), attribute word
  bool operator==(const DefKey&) const = default;
};
struct Definition {
  uint16_t version = 1;
  uint16_t record_length = 0;
  std::vector<DefField> fields;
  std::vector<DefMemo> memos;
  std::vector<DefKey> keys;
};

constexpr uint16_t kMemoBinary = 1u << 1;
constexpr uint16_t kMemoBlob = 1u << 2;
constexpr uint16_t kComponentDescending = 1u << 0;

// The definition of a declaration; 0, or 47 when it cannot be written (a
// size past 16 bits, a component naming no field).
int DefinitionOf(const FileDecl& file, Definition& out);
std::vector<uint8_t> EncodeDefinition(const Definition& def);
// 0, or 47 for a stream that does not parse (every count checked).
int DecodeDefinition(std::span<const uint8_t> bytes, Definition& out);
// Equal item by item; key attributes compared without bit 4 (PRIMARY).
bool SameDefinition(const Definition& stored, const Definition& declared);

struct CharTables {
  bool oem = false;
  std::array<uint8_t, 256> char_class{};
  std::array<uint8_t, 256> case_partner{};
  std::array<uint8_t, 256> collation{};
  std::array<uint8_t, 256> collation_oem{};
};
// The runtime's current tables (core/locale.h).
CharTables CurrentCharTables(bool oem);
std::vector<uint8_t> EncodeCharTables(const CharTables& tables);
// False when the data is not 1153 bytes.
bool DecodeCharTables(std::span<const uint8_t> bytes, CharTables& out);

}  // namespace pw::files::keyed
