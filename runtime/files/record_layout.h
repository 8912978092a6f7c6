// Record layouts: the field list a file declaration carries, and its compact
// byte form (the layout descriptor).
//
// A record is a byte buffer; every field lies at a fixed offset and is read
// and written byte by byte (little-endian, REAL unaligned). Field numbers
// are 1-based positions in the field list; key components refer to them.
//
// Layout descriptor bytes (all numbers "N" use the short-number rule below):
//
//   group entry   22 (GROUP), flags 0, N record size, N field count,
//                 N length of the bytes that follow the group entry
//   field entry   type code, flags, N size (string length, or storage bytes),
//                 [digits, places: one byte each, DECIMAL and PDECIMAL only],
//                 label as one length byte and the bytes,
//                 [picture: length byte + bytes      when flags & 0x01]
//                 [dimensions: count byte, N each    when flags & 0x02]
//                 [N field number lain over          when flags & 0x04]
//                 [external name: length byte + bytes when flags & 0x08]
//   end entry     0 (END)
//
// Short numbers: a value below 32 is one byte; 32..8191 is two bytes, the
// first holding bit 5 (value 32) and the high bits, the second the low
// eight bits. STRING(50) has the size bytes 32, 50; STRING(300) 33, 44.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace pw::files {

struct FieldDecl {
  TypeCode type = kEnd;
  uint32_t offset = 0;                // bytes from the start of the record
  uint32_t size = 0;                  // bytes of one element; for strings their length
  uint8_t digits = 0;                 // DECIMAL, PDECIMAL: declared digits
  uint8_t places = 0;                 // DECIMAL, PDECIMAL: declared places
  std::string_view label = {};        // "TLY:Date"
  std::string_view name = {};         // external NAME; empty when none
  std::string_view picture = {};      // display picture without '@'; empty when none
  std::array<uint16_t, 4> dims = {};  // array dimensions, 0 = unused
  uint16_t over = 0;                  // 1-based number of the field this one lies over, 0 none

  // Storage bytes of the whole field (element bytes times every dimension),
  // saturating at the largest uint32_t.
  constexpr uint32_t TotalBytes() const {
    uint64_t total = size;
    for (uint16_t dim : dims) {
      if (dim != 0) total *= dim;
      if (total > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(total);
  }
  bool IsString() const { return type == kString || type == kCString || type == kPString; }
};

// Describes the record buffer of a file. Static; never freed.
struct RecordLayout {
  uint32_t record_size = 0;
  std::span<const FieldDecl> fields;

  // 1-based; nullptr outside 1..size.
  const FieldDecl* Field(int number) const;
};

// Checks that every field lies inside the record, has a known type and a
// size matching it, and that `over` names an earlier field. 0 or 47.
int ValidateLayout(const RecordLayout& layout);

// The short-number rule: false (nothing written) when value > 8191.
bool PutShortNumber(std::vector<uint8_t>& out, uint32_t value);
// Reads one short number at `pos`, advancing it; false past the end.
bool GetShortNumber(std::span<const uint8_t> bytes, size_t& pos, uint32_t& value);

// The layout descriptor of `layout`; 0, or 75 when a number or text does not
// fit its encoding (the output is then empty).
int EncodeLayout(const RecordLayout& layout, std::vector<uint8_t>& out);

// A descriptor read back, owning its texts.
struct DecodedField {
  TypeCode type = kEnd;
  uint8_t flags = 0;
  uint32_t size = 0;
  uint8_t digits = 0;
  uint8_t places = 0;
  std::string label;
  std::string picture;
  std::vector<uint32_t> dims;
  uint32_t over = 0;
  std::string name;
};
struct DecodedLayout {
  uint32_t record_size = 0;
  std::vector<DecodedField> fields;
};
// Parses descriptor bytes; every count and length is checked against the
// remaining bytes. 0, or 75 for a malformed descriptor.
int DecodeLayout(std::span<const uint8_t> bytes, DecodedLayout& out);

}  // namespace pw::files
