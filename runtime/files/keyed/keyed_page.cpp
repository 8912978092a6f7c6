#include "files/keyed/keyed_page.h"

#include <algorithm>
#include <cstring>

namespace pw::files::keyed {
namespace {

// Slack for a change away from the page's end: the next record's shared
// prefix may shrink (up to 63 bytes plus lengths) and a run may split.
constexpr uint32_t kChangeSlack = 80;
// Records at a page's end kept out of the lasting packed-size measure:
// records are added at or just before the end (the table's last records
// sit before the table-name record), and only these are measured again.
constexpr size_t kLooseRecords = 2;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t SharedPrefix(Bytes a, Bytes b) {
  size_t limit = std::min<size_t>({a.size(), b.size(), 63});
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + n, 8);
    std::memcpy(&y, b.data() + n, 8);
    if (x != y) break;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return static_cast<uint32_t>(n);
}

}  // namespace

size_t Page::LowerBound(Bytes key) const {
  size_t lo = 0, hi = slots_.size();
  // Loads and appends add at the end: one comparison settles them.
  if (hi > 0 && CompareKeys(Key(hi - 1), key) < 0) return hi;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (CompareKeys(Key(mid), key) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

size_t Page::LowerBoundFrom(Bytes key, size_t from) const {
  const size_t n = slots_.size();
  if (from >= n) return LowerBound(key);
  size_t lo = 0, hi = from;
  if (CompareKeys(Key(from), key) < 0) {
    // Gallop forwards; every record below lo stays below the key.
    lo = from + 1;
    hi = lo;
    for (size_t step = 1; hi < n && CompareKeys(Key(hi), key) < 0; step *= 2) {
      lo = hi + 1;
      hi = lo + step;
    }
    if (hi > n) hi = n;
  }
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (CompareKeys(Key(mid), key) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

size_t Page::ChildFor(Bytes key) const {
  if (slots_.empty()) return 0;
  // Separator 0 never routes: child 0 takes everything below separator 1.
  size_t lo = 1, hi = slots_.size();  // first separator > key
  if (hi > 1 && CompareKeys(Key(hi - 1), key) <= 0) return hi - 1;  // the last child, as appends go
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (CompareKeys(Key(mid), key) <= 0) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

uint32_t Page::EncodedSize(size_t i) const {
  const Slot& s = slots_[i];
  if (i == 0) return 5 + s.total;
  const Slot& p = slots_[i - 1];
  uint32_t size = 1 + (s.total != p.total ? 2 : 0) + (s.klen != p.klen ? 2 : 0);
  return size + s.total - SharedPrefix(Record(i - 1), Record(i));
}

void Page::Touch() {
  dirty = true;
  changed = true;
  ++mods;
}

void Page::RestartMeter() {
  meter_ = PackedSizeMeter();
  metered_ = 0;
  meter_valid_ = true;
}

void Page::FeedRecords(PackedSizeMeter& meter, size_t from, size_t to) const {
  uint8_t head[5];
  for (size_t i = from; i < to; ++i) {
    uint32_t shared = 0;
    size_t n = EncodeHead(i, head, &shared);
    meter.Feed(head, n);
    Bytes rec = Record(i);
    meter.Feed(rec.data() + shared, rec.size() - shared);
  }
}

bool Page::PrepareChange(size_t i) {
  if (meter_valid_ && i >= metered_) return true;
  if (meter_valid_) bound_ = StoredSize();
  meter_valid_ = false;
  return false;
}

void Page::Insert(size_t i, Bytes key, Bytes data, uint32_t child) {
  const bool at_end = i == slots_.size();
  const bool measured = PrepareChange(i);
  uint32_t before = 0;
  if (!at_end) before = EncodedSize(i);
  Slot s{static_cast<uint32_t>(arena_.size()), static_cast<uint16_t>(key.size() + data.size()),
         static_cast<uint16_t>(key.size())};
  arena_.insert(arena_.end(), key.begin(), key.end());
  arena_.insert(arena_.end(), data.begin(), data.end());
  slots_.insert(slots_.begin() + static_cast<ptrdiff_t>(i), s);
  if (level > 0) children.insert(children.begin() + static_cast<ptrdiff_t>(i), child);
  uint32_t added = EncodedSize(i) + (level > 0 ? 4 : 0);
  if (!at_end) added += EncodedSize(i + 1) - before;
  unpacked_ += added;
  fill_ += s.total + Overhead();
  if (!measured) bound_ += added + kChangeSlack;
  Touch();
}

void Page::Erase(size_t i) {
  const bool measured = PrepareChange(i);
  uint32_t removed = EncodedSize(i) + (level > 0 ? 4 : 0);
  const bool has_next = i + 1 < slots_.size();
  if (has_next) removed += EncodedSize(i + 1);
  fill_ -= slots_[i].total + Overhead();
  garbage_ += slots_[i].total;
  slots_.erase(slots_.begin() + static_cast<ptrdiff_t>(i));
  if (level > 0) children.erase(children.begin() + static_cast<ptrdiff_t>(i));
  uint32_t added = has_next ? EncodedSize(i) : 0;
  unpacked_ = unpacked_ - removed + added;
  if (!measured) bound_ += kChangeSlack;
  Touch();
  CompactIfWasteful();
}

void Page::SetData(size_t i, Bytes data) {
  Bytes key = Key(i);
  if (data.size() == Data(i).size()) {
    const bool measured = PrepareChange(i);
    uint32_t before = EncodedSize(i) + (i + 1 < slots_.size() ? EncodedSize(i + 1) : 0);
    if (!data.empty()) std::memcpy(arena_.data() + slots_[i].off + slots_[i].klen, data.data(), data.size());
    uint32_t after = EncodedSize(i) + (i + 1 < slots_.size() ? EncodedSize(i + 1) : 0);
    unpacked_ = unpacked_ - before + after;
    if (!measured) bound_ += after + kChangeSlack;
    Touch();
    return;
  }
  std::vector<uint8_t> k(key.begin(), key.end());
  uint32_t child = level > 0 ? children[i] : 0;
  Erase(i);
  Insert(i, k, data, child);
}

void Page::MoveTailTo(size_t from, Page& to) {
  const bool measured = meter_valid_ && from >= metered_;
  for (size_t i = from; i < slots_.size(); ++i) {
    to.Insert(to.Count(), Key(i), Data(i), level > 0 ? children[i] : 0);
  }
  while (slots_.size() > from) {
    size_t last = slots_.size() - 1;
    fill_ -= slots_[last].total + Overhead();
    unpacked_ -= EncodedSize(last) + (level > 0 ? 4 : 0);
    garbage_ += slots_[last].total;
    slots_.pop_back();
    if (level > 0) children.pop_back();
  }
  if (!measured) {
    meter_valid_ = false;
    bound_ = kMaxPageBytes + 1;  // recount on the next question
  }
  Touch();
  CompactIfWasteful();
}

void Page::Clear() {
  arena_.clear();
  slots_.clear();
  children.clear();
  garbage_ = 0;
  fill_ = 0;
  unpacked_ = kPageHeaderBytes;
  meter_ = PackedSizeMeter();
  metered_ = 0;
  meter_valid_ = true;
  Touch();
}

void Page::Reset() {
  ref = kNoPage;
  level = 0;
  children.clear();
  dirty = false;
  changed = true;
  dead = false;
  last_use = 0;
  ++mods;
  last_insert = SIZE_MAX;
  arena_.clear();
  slots_.clear();
  garbage_ = 0;
  fill_ = 0;
  unpacked_ = kPageHeaderBytes;
  meter_ = PackedSizeMeter();
  meter_valid_ = true;
  metered_ = 0;
  bound_ = kPageHeaderBytes;
}

void Page::CompactIfWasteful() {
  if (garbage_ < 4096 || garbage_ * 2 < arena_.size()) return;
  std::vector<uint8_t> fresh;
  fresh.reserve(arena_.size() - garbage_);
  for (Slot& s : slots_) {
    uint32_t off = static_cast<uint32_t>(fresh.size());
    fresh.insert(fresh.end(), arena_.begin() + s.off, arena_.begin() + s.off + s.total);
    s.off = off;
  }
  arena_.swap(fresh);
  garbage_ = 0;
}

size_t Page::EncodeHead(size_t i, uint8_t* head, uint32_t* shared) const {
  const Slot& cur = slots_[i];
  *shared = 0;
  uint8_t flag = 0xC0;
  if (i > 0) {
    const Slot& prev = slots_[i - 1];
    *shared = SharedPrefix(Record(i - 1), Record(i));
    flag = static_cast<uint8_t>((cur.total != prev.total ? 0x80 : 0) | (cur.klen != prev.klen ? 0x40 : 0));
  }
  size_t n = 0;
  head[n++] = static_cast<uint8_t>(flag | *shared);
  if (flag & 0x80) {
    head[n++] = static_cast<uint8_t>(cur.total);
    head[n++] = static_cast<uint8_t>(cur.total >> 8);
  }
  if (flag & 0x40) {
    head[n++] = static_cast<uint8_t>(cur.klen);
    head[n++] = static_cast<uint8_t>(cur.klen >> 8);
  }
  return n;
}

void Page::AppendEncoded(size_t i, std::vector<uint8_t>& out) const {
  uint8_t head[5];
  uint32_t shared = 0;
  size_t n = EncodeHead(i, head, &shared);
  out.insert(out.end(), head, head + n);
  Bytes rec = Record(i);
  out.insert(out.end(), rec.begin() + shared, rec.end());
}

void Page::BuildStream(std::vector<uint8_t>& out) const {
  for (size_t i = 0; i < slots_.size(); ++i) AppendEncoded(i, out);
}

uint32_t Page::StoredSize() {
  if (!meter_valid_) RestartMeter();
  const size_t n = slots_.size();
  const size_t lasting = n > kLooseRecords ? n - kLooseRecords : 0;
  if (metered_ < lasting) {
    FeedRecords(meter_, metered_, lasting);
    metered_ = lasting;
  }
  PackedSizeMeter meter = meter_;
  FeedRecords(meter, metered_, n);
  uint32_t head = kPageHeaderBytes + (level > 0 ? 4 * static_cast<uint32_t>(n) : 0);
  uint32_t raw = unpacked_ - head;
  size_t packed = meter.HasRun() ? meter.SizeIfEnded() : raw;
  return head + static_cast<uint32_t>(std::min<size_t>(packed, raw));
}

uint32_t Page::StoredSizeBound() {
  const size_t n = slots_.size();
  const size_t lasting = n > kLooseRecords ? n - kLooseRecords : 0;
  if (metered_ < lasting) {
    FeedRecords(meter_, metered_, lasting);
    metered_ = lasting;
  }
  // A record's encoded size is at most its length and a full head; the
  // bound need not be tight (StoredSize decides when it is too large).
  uint32_t loose = 0;
  for (size_t i = metered_; i < n; ++i) loose += 5 + slots_[i].total;
  // Packing bytes after a measured stream adds at most their own length,
  // 3 count bytes per group of at least 4 bytes, and 12 count bytes where
  // the groups meet: twice the length and 16 covers it.
  const uint32_t head = kPageHeaderBytes + (level > 0 ? 4 * static_cast<uint32_t>(n) : 0);
  const uint64_t packed = meter_.SizeIfEnded() + 2 * uint64_t{loose} + 16;
  return head + static_cast<uint32_t>(std::min<uint64_t>(packed, unpacked_ - head));
}

bool Page::Fits() {
  if (unpacked_ > kMaxUnpackedBytes || fill_ > 0xFFFF || slots_.size() > 0xFFFF) return false;
  if (unpacked_ <= kMaxPageBytes) return true;  // packing never grows a page
  if (!meter_valid_ && bound_ <= kMaxPageBytes) return true;
  if (meter_valid_ && StoredSizeBound() <= kMaxPageBytes) return true;
  return StoredSize() <= kMaxPageBytes;
}

void Page::Serialize(std::vector<uint8_t>& out) {
  if (!changed && image.size() >= kPageHeaderBytes) {
    out = image;
    Put32(out.data(), static_cast<uint32_t>(UnitPosition(ref)));
    return;
  }
  std::vector<uint8_t> stream;
  BuildStream(stream);
  uint32_t head = kPageHeaderBytes + (level > 0 ? 4 * static_cast<uint32_t>(slots_.size()) : 0);
  out.assign(head, 0);
  std::vector<uint8_t> packed;
  if (PackRuns(stream, packed) && packed.size() < stream.size()) {
    out.insert(out.end(), packed.begin(), packed.end());
  } else {
    out.insert(out.end(), stream.begin(), stream.end());
  }
  Put32(out.data(), static_cast<uint32_t>(UnitPosition(ref)));
  Put16(out.data() + 4, static_cast<uint32_t>(out.size()));
  Put16(out.data() + 6, head + static_cast<uint32_t>(stream.size()));
  Put16(out.data() + 8, fill_);
  Put16(out.data() + 10, static_cast<uint32_t>(slots_.size()));
  out[12] = level;
  for (size_t i = 0; level > 0 && i < children.size(); ++i) Put32(out.data() + 13 + 4 * i, children[i]);
  image = out;
  changed = false;
}

int Page::Parse(Bytes bytes, uint32_t at_ref, uint32_t unit_class, Page& out) {
  out.Reset();
  out.ref = at_ref;
  if (bytes.size() < kPageHeaderBytes || bytes.size() < uint64_t{unit_class} * kUnitBytes) return kErrShortRead;
  const uint8_t* p = bytes.data();
  if (Get32(p) != UnitPosition(at_ref)) return kErrWrongPosition;
  uint32_t stored = Get16(p + 4), unpacked = Get16(p + 6), fill = Get16(p + 8), n = Get16(p + 10);
  uint8_t level = p[12];
  if (stored < kPageHeaderBytes || ClassOfSize(stored) != unit_class) return kErrClassMismatch;
  if (level > kMaxLevel) return kErrBadPage;
  uint32_t head = kPageHeaderBytes + (level > 0 ? 4 * n : 0);
  if (head > stored || head > unpacked || stored > unpacked) return kErrBadPage;
  out.level = level;
  // Reused: pages are parsed by the thousand in a scan.
  static thread_local std::vector<uint8_t> unpacked_stream;
  Bytes stream = bytes.subspan(head, stored - head);
  if (stored < unpacked) {
    // Only ever grown: a resize up after a smaller page would blank bytes
    // that are written over at once.
    const size_t expected = unpacked - head;
    if (unpacked_stream.size() < expected) unpacked_stream.resize(expected);
    if (!UnpackRunsInto(stream, expected, unpacked_stream.data())) return kErrRecordsShort;
    stream = Bytes(unpacked_stream.data(), expected);
  }
  if (level > 0) {
    out.children.reserve(n);
    for (uint32_t i = 0; i < n; ++i) out.children.push_back(Get32(p + 13 + 4 * i));
  }
  // Records: every length is checked against what is left.
  std::vector<uint32_t> children = std::move(out.children);
  out.children.clear();
  out.level = 0;  // children are put back after the records
  size_t pos = 0;
  uint32_t total = 0, klen = 0;
  // Most pages read are never changed: the packed size is measured only
  // when one is (the unpacked size bounds it until then).
  out.meter_valid_ = false;
  // Shared prefixes make the records longer than the stream: a first look
  // at the lengths sizes the arena once (the loop below checks them).
  size_t arena_bytes = 0;
  {
    size_t q = 0;
    uint32_t t = 0;
    for (uint32_t i = 0; i < n && q < stream.size(); ++i) {
      uint8_t flag = stream[q++];
      if (flag & 0x80) {
        if (stream.size() - q < 2) break;
        t = Get16(stream.data() + q);
        q += 2;
      }
      if (flag & 0x40) q += 2;
      if ((flag & 0x3Fu) > t) break;
      arena_bytes += t;
      q += t - (flag & 0x3Fu);
    }
  }
  out.arena_.reserve(arena_bytes);
  out.slots_.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (pos >= stream.size()) return kErrRecordsShort;
    uint8_t flag = stream[pos++];
    if (i == 0 && (flag & 0xC0) != 0xC0) return kErrBadPage;
    if (flag & 0x80) {
      if (stream.size() - pos < 2) return kErrRecordsShort;
      total = Get16(stream.data() + pos);
      pos += 2;
    }
    if (flag & 0x40) {
      if (stream.size() - pos < 2) return kErrRecordsShort;
      klen = Get16(stream.data() + pos);
      pos += 2;
    }
    const uint32_t shared = flag & 0x3F;
    const uint32_t prev_total = i == 0 ? 0 : out.slots_.back().total;
    if (klen > total || shared > total || shared > prev_total) return kErrBadPage;
    if (stream.size() - pos < total - shared) return kErrRecordsShort;
    // The record is the previous one's first `shared` bytes and the new ones.
    const uint32_t off = static_cast<uint32_t>(out.arena_.size());
    const uint32_t prev_off = i == 0 ? 0 : out.slots_.back().off;
    out.arena_.resize(off + total);
    uint8_t* dst = out.arena_.data() + off;
    if (shared > 0) std::memcpy(dst, out.arena_.data() + prev_off, shared);
    if (total > shared) std::memcpy(dst + shared, stream.data() + pos, total - shared);
    pos += total - shared;
    out.slots_.push_back({off, static_cast<uint16_t>(total), static_cast<uint16_t>(klen)});
    // The figures as Insert keeps them: canonical encoded size, fill.
    out.unpacked_ += out.EncodedSize(i);
    out.fill_ += total + 5;
  }
  if (pos != stream.size()) return kErrRecordsShort;
  if (level > 0) {
    out.level = level;
    out.children = std::move(children);
    out.unpacked_ += 4 * n;
    out.fill_ += 4 * n;
  }
  if (out.unpacked_ != unpacked) return kErrRecordsShort;
  if (out.fill_ != fill) return kErrBadPage;
  out.bound_ = unpacked;
  if (bytes.data() == out.image.data()) out.image.resize(stored);
  else out.image.assign(bytes.begin(), bytes.begin() + stored);
  out.changed = false;
  out.dirty = false;
  return 0;
}

}  // namespace pw::files::keyed
