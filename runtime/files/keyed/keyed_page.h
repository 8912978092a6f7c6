// One page of the keyed file's tree, in memory and as stored.
//
// PAGE FORMAT (at byte 512 + 256 * reference; little-endian):
//   offset  width  field
//   0       4      the page's own byte position (names the page it replaces
//                  when written as a newer copy during a commit)
//   4       2      stored size, header included
//   6       2      unpacked size, header included
//   8       2      fill measure: sum over records of total length + 5
//                  (+ 4 on pages above the leaves)
//   10      2      record count n
//   12      1      level: 0 leaf, > 0 above the leaves
//   13      4 * n  level > 0 only: child references, one per record
//   then           the record stream, run-length packed (run_length.h) when
//                  stored size < unpacked size; never the header or children
// Bytes from the stored size to the end of the page's class are undefined
// (written as zeros).
//
// RECORD STREAM: per record a flag byte F,
//   F & 0x80   a 16-bit total length (key + data) follows, else the previous one's
//   F & 0x40   a 16-bit key length follows, else the previous one's
//   F & 0x3F   leading bytes shared with the previous record (0..63)
// then (total - shared) bytes. The first record of a page carries both
// lengths. Worked example: records "AB"+"x" (key 2) then "AC"+"x":
//   C0 03 00 02 00 41 42 78     (both lengths, nothing shared, 3 bytes)
//   01 43 78                    (same lengths, 1 byte shared, 2 bytes)
//
// Above the leaves a record is a separator: the first key of its child's
// subtree, with no data. Every key of child i is >= separator i (for i > 0)
// and < separator i + 1; child 0 takes everything below separator 1 (its
// own separator, the first key it had, is kept but routes nothing).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "files/keyed/keyed_format.h"
#include "files/keyed/run_length.h"

namespace pw::files::keyed {

using Bytes = std::span<const uint8_t>;

// Bytewise unsigned order, a prefix before its extensions; only the sign
// of the answer means anything. Inline, eight bytes at a time: keys are
// short and every search compares dozens of them.
inline int CompareKeys(Bytes a, Bytes b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const uint8_t* p = a.data();
  const uint8_t* q = b.data();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

class Page {
 public:
  uint32_t ref = kNoPage;
  uint8_t level = 0;
  std::vector<uint32_t> children;  // level > 0: one per record

  // Cache bookkeeping (page_store.cpp).
  bool dirty = false;   // must be written at the next commit
  bool changed = true;  // content differs from `image`
  bool dead = false;    // freed: its slot is released at the next commit
  uint64_t last_use = 0;
  uint64_t mods = 0;    // bumped by every change, for cursors
  size_t last_insert = SIZE_MAX;  // where the latest record went (split choice)
  std::vector<uint8_t> image;  // the stored bytes (without padding) when !changed

  size_t Count() const { return slots_.size(); }
  Bytes Key(size_t i) const { return {arena_.data() + slots_[i].off, slots_[i].klen}; }
  Bytes Data(size_t i) const {
    return {arena_.data() + slots_[i].off + slots_[i].klen, size_t{slots_[i].total} - slots_[i].klen};
  }
  Bytes Record(size_t i) const { return {arena_.data() + slots_[i].off, slots_[i].total}; }

  // First record whose key is >= key (Count() when none).
  size_t LowerBound(Bytes key) const;
  // The same, searching outwards from index `from` first: a scan's next
  // key mostly lies a few records after the last one.
  size_t LowerBoundFrom(Bytes key, size_t from) const;
  // The child whose subtree holds `key`: the last separator <= key, or 0.
  size_t ChildFor(Bytes key) const;

  void Insert(size_t i, Bytes key, Bytes data, uint32_t child = 0);
  void Erase(size_t i);
  void SetData(size_t i, Bytes data);
  // Moves records [from, Count()) to the end of `to` (children too).
  void MoveTailTo(size_t from, Page& to);
  void Clear();
  // Empties the page for reuse by another reference: every field as new,
  // except that the buffers keep their room (and `mods` keeps counting).
  // `image` keeps its bytes too (untrusted: `changed` is set), so that a
  // page can be read into it and parsed from there.
  void Reset();

  uint32_t Fill() const { return fill_; }
  uint32_t UnpackedSize() const { return unpacked_; }
  // The stored size (exact; packs the records when the running figure is
  // no longer known).
  uint32_t StoredSize();
  // True when the page can be stored: stored size, unpacked size and fill
  // within their limits.
  bool Fits();

  // The stored bytes, with the position field for `ref`.
  void Serialize(std::vector<uint8_t>& out);
  // Parses a stored page read at `ref` from a slot of `unit_class` units
  // (`bytes` holds the whole slot, and may be out.image itself). 0, or an
  // internal error number.
  static int Parse(Bytes bytes, uint32_t ref, uint32_t unit_class, Page& out);

 private:
  struct Slot {
    uint32_t off;
    uint16_t total;
    uint16_t klen;
  };
  uint32_t EncodedSize(size_t i) const;  // of record i after record i - 1
  // An upper bound of StoredSize() that measures only the records that stay
  // (meter_ must be valid).
  uint32_t StoredSizeBound();
  uint32_t Overhead() const { return level > 0 ? 9 : 5; }
  void Touch();
  void CompactIfWasteful();
  void BuildStream(std::vector<uint8_t>& out) const;
  void RestartMeter();
  // Feeds the encoded records [from, to) to `meter`.
  void FeedRecords(PackedSizeMeter& meter, size_t from, size_t to) const;
  void AppendEncoded(size_t i, std::vector<uint8_t>& out) const;
  // Record i's flag byte and lengths (at most 5 bytes) and its shared prefix.
  size_t EncodeHead(size_t i, uint8_t* head, uint32_t* shared) const;
  // Before a change at record i: true when the measured records stay
  // valid; otherwise bound_ takes over from the size before the change.
  bool PrepareChange(size_t i);

  std::vector<uint8_t> arena_;
  std::vector<Slot> slots_;
  size_t garbage_ = 0;
  uint32_t fill_ = 0;
  uint32_t unpacked_ = kPageHeaderBytes;
  PackedSizeMeter meter_;
  bool meter_valid_ = true;
  size_t metered_ = 0;  // records [0, metered_) are fed to meter_
  uint32_t bound_ = kPageHeaderBytes;  // stored size upper bound when !meter_valid_
};

}  // namespace pw::files::keyed
