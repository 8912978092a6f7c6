#include "files/keyed/run_length.h"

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

bool PackRuns(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  size_t literal_from = 0;
  size_t i = 0;
  bool any = false;
  while (i < in.size()) {
    size_t j = i + 1;
    while (j < in.size() && in[j] == in[i]) ++j;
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
  out.clear();
  out.reserve(expected);
  size_t pos = 0;
  for (;;) {
    uint32_t literal = 0;
    if (!GetCount(in, pos, literal)) return false;
    if (literal > in.size() - pos || literal > expected - out.size()) return false;
    out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(pos), in.begin() + static_cast<ptrdiff_t>(pos + literal));
    pos += literal;
    if (out.size() == expected) return pos == in.size();
    uint32_t repeat = 0;
    if (!GetCount(in, pos, repeat)) return false;
    if (out.empty() || repeat > expected - out.size()) return false;
    out.insert(out.end(), repeat, out.back());
  }
}

void PackedSizeMeter::Feed(const uint8_t* data, size_t size) {
  for (size_t k = 0; k < size; ++k) {
    uint8_t b = data[k];
    if (fed_ > 0 && b == last_) {
      ++same_;
    } else {
      if (same_ >= 4) {
        // The run before this byte is finished: its group is complete.
        done_ += CountBytes(literal_ + 1) + literal_ + 1 + CountBytes(same_ - 1);
        literal_ = 0;
      } else {
        literal_ += same_;
      }
      same_ = 1;
      last_ = b;
    }
    if (same_ == 4) ++runs_;
    ++fed_;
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
