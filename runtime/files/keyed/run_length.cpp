#include "files/keyed/run_length.h"

#include <bit>
#include <cstring>

namespace pw::files::keyed {

void PutCount(std::vector<uint8_t>& out, uint32_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

size_t CountBytes(uint32_t value) {
  size_t n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

namespace {

// How many bytes from `p` (at most n) equal `b`; word by word, since
// blank-padded records are mostly long runs.
size_t SameBytes(const uint8_t* p, size_t n, uint8_t b) {
  const uint64_t pattern = 0x0101010101010101ull * b;
  size_t k = 0;
  while (k + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    uint64_t diff = w ^ pattern;
    if (diff != 0) {
      if constexpr (std::endian::native == std::endian::little) return k + (std::countr_zero(diff) >> 3);
      else return k + (std::countl_zero(diff) >> 3);
    }
    k += 8;
  }
  while (k < n && p[k] == b) ++k;
  return k;
}

// The first k in [from, n) (from >= 1) where p[k] equals p[k - 1], or n:
// where the next run can start. Eight bytes at a time.
size_t NextRepeat(const uint8_t* p, size_t from, size_t n) {
  size_t k = from;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    while (k + 8 <= n) {
      uint64_t a, b;
      std::memcpy(&a, p + k, 8);
      std::memcpy(&b, p + k - 1, 8);
      const uint64_t z = a ^ b;
      // The lowest zero byte of z is flagged exactly (nothing below it borrows).
      const uint64_t zero = (z - kOnes) & ~z & kHighs;
      if (zero != 0) return k + (std::countr_zero(zero) >> 3);
      k += 8;
    }
  }
  while (k < n && p[k] != p[k - 1]) ++k;
  return k;
}

}  // namespace

bool PackRuns(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  size_t literal_from = 0;
  size_t i = 0;
  bool any = false;
  const size_t n = in.size();
  while (i < n) {
    size_t j = i + 1;
    if (j >= n) break;
    if (in[j] != in[i]) {
      // Single bytes up to the one before the next repeat.
      i = NextRepeat(in.data(), j, n) - 1;
      continue;
    }
    j += SameBytes(in.data() + j, n - j, in[i]);
    if (j - i >= 4) {
      PutCount(out, static_cast<uint32_t>(i + 1 - literal_from));
      out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(literal_from), in.begin() + static_cast<ptrdiff_t>(i + 1));
      PutCount(out, static_cast<uint32_t>(j - i - 1));
      literal_from = j;
      any = true;
    }
    i = j;
  }
  if (!any) {
    out.resize(start);
    return false;
  }
  PutCount(out, static_cast<uint32_t>(in.size() - literal_from));
  out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(literal_from), in.end());
  return true;
}

namespace {

bool GetCount(std::span<const uint8_t> in, size_t& pos, uint32_t& value) {
  value = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (pos >= in.size()) return false;
    uint8_t b = in[pos++];
    uint64_t part = uint64_t{b & 0x7Fu} << shift;
    if (part > UINT32_MAX || (value | part) > UINT32_MAX) return false;
    value |= static_cast<uint32_t>(part);
    if (!(b & 0x80)) return true;
  }
  return false;
}

}  // namespace

bool UnpackRuns(std::span<const uint8_t> in, size_t expected, std::vector<uint8_t>& out) {
  out.resize(expected);
  return UnpackRunsInto(in, expected, out.data());
}

bool UnpackRunsInto(std::span<const uint8_t> in, size_t expected, uint8_t* dst) {
  size_t done = 0;
  size_t pos = 0;
  for (;;) {
    uint32_t literal = 0;
    if (!GetCount(in, pos, literal)) return false;
    if (literal > in.size() - pos || literal > expected - done) return false;
    if (literal > 0) std::memcpy(dst + done, in.data() + pos, literal);
    pos += literal;
    done += literal;
    if (done == expected) return pos == in.size();
    uint32_t repeat = 0;
    if (!GetCount(in, pos, repeat)) return false;
    if (done == 0 || repeat > expected - done) return false;
    std::memset(dst + done, dst[done - 1], repeat);
    done += repeat;
  }
}

void PackedSizeMeter::Feed(const uint8_t* data, size_t size) {
  size_t k = 0;
  while (k < size) {
    if (fed_ > 0 && data[k] == last_) {
      size_t m = SameBytes(data + k, size - k, last_);
      if (same_ < 4 && same_ + m >= 4) ++runs_;
      same_ += static_cast<uint32_t>(m);
      fed_ += m;
      k += m;
      continue;
    }
    if (same_ >= 4) {
      // The run before this byte is finished: its group is complete.
      done_ += CountBytes(literal_ + 1) + literal_ + 1 + CountBytes(same_ - 1);
      literal_ = 0;
    } else {
      literal_ += same_;
    }
    // Bytes that each differ from the one before are literals: each ends
    // a run of one, so they are counted together.
    const size_t from = k + 1;
    const size_t end = from < size ? NextRepeat(data, from, size) : size;
    literal_ += static_cast<uint32_t>(end - from);
    same_ = 1;
    last_ = data[end - 1];
    fed_ += end - k;
    k = end;
  }
}

size_t PackedSizeMeter::SizeIfEnded() const {
  if (same_ >= 4) {
    uint32_t lit = literal_ + 1;
    return done_ + CountBytes(lit) + lit + CountBytes(same_ - 1) + 1;  // final count 0
  }
  uint32_t lit = literal_ + same_;
  return done_ + CountBytes(lit) + lit;
}

}  // namespace pw::files::keyed
