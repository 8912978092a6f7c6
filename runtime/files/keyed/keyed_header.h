// The keyed file's 512-byte header and its region table.
//
// HEADER FORMAT (byte 0; little-endian unless said otherwise):
//   offset  width  field
//   0       4      page address of the header itself: 0
//   4       2      header size: 512
//   6       4      file length, first copy
//   10      4      file length, second copy (differs from the first only
//                  while a commit's newer copies lie past the first length)
//   14      4      signature "bRaK" (62 52 61 4B)
//   18      2      zero
//   20      4      last record number issued, BIG-endian
//   24      4      change counter, +1 at every header write
//   28      4      root page reference; FFFFFFFF when there is no page
//   32      240    region starts, 60 unit numbers
//   272     240    region ends, 60 unit numbers
// The file length is 512 + 256 * end[k] for the highest region k (59 down
// to 1) whose start and end differ, 512 when all are empty.
// Worked example: a new file is 00000000 0002 00020000 00020000 "bRaK"
// 0000 00000000 00000000 FFFFFFFF and 480 zero bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "files/keyed/keyed_format.h"

namespace pw::files::keyed {

struct Header {
  uint32_t length1 = kHeaderBytes;
  uint32_t length2 = kHeaderBytes;
  uint32_t last_number = 0;  // host order; big-endian on disk
  uint32_t counter = 0;
  uint32_t root = kNoPage;
  std::array<uint32_t, kRegionCount> start{};
  std::array<uint32_t, kRegionCount> end{};

  // 512 + 256 * end of the highest non-empty region.
  uint32_t UsedLength() const;
  // The class of the region holding `ref` (its offset within the region a
  // multiple of the class), or 0 when no region holds it.
  uint32_t ClassOf(uint32_t ref) const;
  uint32_t PagesIn(int cls) const { return (end[cls] - start[cls]) / static_cast<uint32_t>(cls); }
};

void EncodeHeader(const Header& h, uint8_t* out512);
// False when the signature is missing.
bool DecodeHeader(std::span<const uint8_t> bytes, Header& out);
// Regions in class order, each a whole number of its pages, region 0 empty,
// everything below 2^31: 0, or kErrBadHeader.
int ValidateRegions(const Header& h);

}  // namespace pw::files::keyed
