/*
 * Converts the keyed file's header between the Header struct and its 512-byte on-disk image, and
 * checks a decoded region table. EncodeHeader and DecodeHeader mirror each other field for field.
 * DecodeHeader checks only the size and the signature, so ValidateRegions, which uses ClassOf and
 * UsedLength, is what vets the region table, the root and the lengths.
 */
#include "files/keyed/keyed_header.h"

#include <cstring>

namespace pw::files::keyed {
namespace {

// Little-endian helpers, used for every multi-byte field except last_number.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
constexpr uint8_t kSignature[4] = {0x62, 0x52, 0x61, 0x4B};

}  // namespace

// Scans from class 59 down because regions lie in class order, so the highest non-empty region
// ends the used space; e.g. end[3]=6 as the only non-empty region gives 512 + 256*6 = 2048.
uint32_t Header::UsedLength() const {
  for (int k = kMaxClass; k >= 1; --k) {
    if (start[k] != end[k]) return static_cast<uint32_t>(UnitPosition(end[k]));
  }
  return kHeaderBytes;
}

// Returns at the first region containing ref; e.g. region 2 starting at unit 10: ref 12 gives 2,
// ref 13 gives 0 because (13-10)%2 is 1.
uint32_t Header::ClassOf(uint32_t ref) const {
  for (int i = 1; i <= kMaxClass; ++i) {
    if (ref >= start[i] && ref < end[i]) {
      return (ref - start[i]) % static_cast<uint32_t>(i) == 0 ? static_cast<uint32_t>(i) : 0;
    }
  }
  return 0;
}

void EncodeHeader(const Header& h, uint8_t* out) {
  // Zeroing supplies the header's own address 0 at bytes 0-3 and the zero bytes 18-19.
  std::memset(out, 0, kHeaderBytes);
  out[4] = 0x00;
  out[5] = 0x02;
  Put32(out + 6, h.length1);
  Put32(out + 10, h.length2);
  std::memcpy(out + 14, kSignature, 4);
  // last_number alone is big-endian, written byte by byte.
  out[20] = static_cast<uint8_t>(h.last_number >> 24);
  out[21] = static_cast<uint8_t>(h.last_number >> 16);
  out[22] = static_cast<uint8_t>(h.last_number >> 8);
  out[23] = static_cast<uint8_t>(h.last_number);
  Put32(out + 24, h.counter);
  Put32(out + 28, h.root);
  for (int i = 0; i < kRegionCount; ++i) {
    Put32(out + 32 + 4 * i, h.start[i]);
    Put32(out + 272 + 4 * i, h.end[i]);
  }
}

bool DecodeHeader(std::span<const uint8_t> bytes, Header& h) {
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data() + 14, kSignature, 4) != 0) return false;
  const uint8_t* p = bytes.data();
  h.length1 = Get32(p + 6);
  h.length2 = Get32(p + 10);
  h.last_number = uint32_t{p[20]} << 24 | uint32_t{p[21]} << 16 | uint32_t{p[22]} << 8 | p[23];
  h.counter = Get32(p + 24);
  h.root = Get32(p + 28);
  for (int i = 0; i < kRegionCount; ++i) {
    h.start[i] = Get32(p + 32 + 4 * i);
    h.end[i] = Get32(p + 272 + 4 * i);
  }
  return true;
}

int ValidateRegions(const Header& h) {
  // Region 0 must be empty; its end becomes the floor that region 1 may not start below.
  if (h.start[0] != h.end[0]) return kErrBadHeader;
  uint32_t floor = h.end[0];
  for (int i = 1; i <= kMaxClass; ++i) {
    // Each region must be ordered, below kMaxUnits, a whole number of its pages (class 3 spanning
    // 7 units fails) and start at or after the previous region's end.
    if (h.start[i] > h.end[i] || h.end[i] > kMaxUnits) return kErrBadHeader;
    if ((h.end[i] - h.start[i]) % static_cast<uint32_t>(i) != 0) return kErrBadHeader;
    if (h.start[i] < floor) return kErrBadHeader;
    floor = h.end[i];
  }
  if (h.root != kNoPage && h.ClassOf(h.root) == 0) return kErrOutsideRegions;
  // length2 may exceed length1 only upward, while a commit's newer copies lie past the first
  // length.
  if (h.length1 < h.UsedLength() || h.length2 < h.length1) return kErrBadHeader;
  return 0;
}

}  // namespace pw::files::keyed
