// Run-length packing of a page's record bytes.
//
// FORMAT: pairs (literal count, literal bytes, repeat count), counts as
// unsigned base-128 numbers, low group first, bit 7 = another byte follows
// (127 is 7F; 128 is 80 01; 200 is C8 01). Unpacking:
//   1. read L, copy L literal bytes;  2. stop when the output is complete;
//   3. read R, repeat the last byte written R more times; go to 1.
// The packer turns every run of 4 or more equal bytes into: the literal part
// ending with the run's first byte, then the repeat count (run length - 1).
// Bytes after the last run end the stream as a literal part without a
// repeat count; a stream that ends with a run ends with the count 0.
//
// Worked example: 41 42 20 20 20 20 20 43 packs to
//   03 41 42 20  04  01 43          (3 literals, repeat 4, 1 literal)
// and 41 41 41 (a run of 3) stays literal: 03 41 41 41.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pw::files::keyed {

// Appends the base-128 form of `value`.
void PutCount(std::vector<uint8_t>& out, uint32_t value);
size_t CountBytes(uint32_t value);

// Packs `in` (appended to `out`); returns false when `in` holds no run of 4
// (nothing is appended then: the page is stored unpacked).
bool PackRuns(std::span<const uint8_t> in, std::vector<uint8_t>& out);

// Unpacks exactly `expected` bytes from `in` into `out`. False when a count
// is malformed, a repeat comes before any byte, the input ends early, the
// output would pass `expected`, or input bytes are left over.
bool UnpackRuns(std::span<const uint8_t> in, size_t expected, std::vector<uint8_t>& out);
// The same into `dst`, which has room for `expected` bytes.
bool UnpackRunsInto(std::span<const uint8_t> in, size_t expected, uint8_t* dst);

// The packed size of a byte stream fed in pieces, known after each piece
// (for pages that grow at their end). Matches PackRuns exactly.
class PackedSizeMeter {
 public:
  void Feed(const uint8_t* data, size_t size);
  // The packed size if the stream ended now (PackRuns' output length), and
  // whether the stream so far holds a run at all.
  size_t SizeIfEnded() const;
  bool HasRun() const { return runs_ > 0; }
  size_t Fed() const { return fed_; }

 private:
  size_t done_ = 0;      // bytes of finished (literal, bytes, repeat) groups
  uint32_t literal_ = 0; // literal bytes pending, the current run's first byte included when in a run
  uint32_t same_ = 0;    // length of the run of equal bytes at the end
  uint8_t last_ = 0;
  size_t fed_ = 0;
  size_t runs_ = 0;
};

}  // namespace pw::files::keyed
