// BUILD: every index entry of a key made anew from the data records.
#include <algorithm>
#include <cstdint>

#include <cstring>
#include <utility>

#include "core/codepage.h"
#include "files/keyed/keyed_state.h"

namespace pw::files::keyed {
namespace {

constexpr int kDuplicateKey = 40;

int BuildOne(FileDecl& file, KeyedState& s, Tree& tree, size_t k) {
  (void)file;
  std::vector<uint8_t> prefix = IndexPrefix(s.t, static_cast<uint8_t>(k));
  int rc = ErasePrefix(tree, *s.store, prefix);
  if (rc != 0) return rc;
  // Gather the entries' keys in record order, then insert them in key order
  // so that pages fill from the front. Every key has the same length: they
  // sit side by side in one buffer and only their places are sorted.
  const size_t width = prefix.size() + s.shapes[k].length + (s.shapes[k].dup ? 4 : 0);
  std::vector<uint8_t> keys;
  std::vector<uint32_t> records;
  std::vector<uint8_t> data_range = IndexPrefix(s.t, kKindData);
  std::vector<uint8_t> at = data_range;
  Entry e;
  SeekHint hint;
  bool found = false;
  rc = tree.Find(at, Seek::kAtOrAfter, e, &found, &hint);
  std::vector<uint8_t> image;
  while (rc == 0 && found && HasPrefix(e.key, data_range) && e.key.size() == 9) {
    if (e.data.size() != s.def.record_length) return s.store->Corrupt(kErrBadTree);
    uint32_t record = NumberOf(e.key.data() + 5);
    // Key values come from the program's form of the record.
    const uint8_t* form = e.data.data();
    if (s.tables.oem && file.layout != nullptr) {
      image = e.data;
      for (const FieldDecl& f : file.layout->fields) {
        if (!f.IsString() || f.over != 0) continue;
        char* p = reinterpret_cast<char*>(image.data() + f.offset);
        size_t n = f.TotalBytes();
        if (f.type == kCString) n = strnlen(p, n);
        if (f.type == kPString) {
          if (n == 0) continue;
          n = std::min<size_t>(static_cast<uint8_t>(p[0]), n - 1);
          ++p;
        }
        OemToAnsi(p, n);
      }
      form = image.data();
    }
    keys.insert(keys.end(), prefix.begin(), prefix.end());
    EncodeKey(s.shapes[k], s.tables, form, keys);
    if (s.shapes[k].dup) PutNumber(keys, record);
    records.push_back(record);
    at.swap(e.key);
    rc = tree.Find(at, Seek::kAfter, e, &found, &hint);
  }
  if (rc != 0) return rc;
  const uint8_t* base = keys.data();
  auto key_of = [&](uint32_t i) { return base + size_t{i} * width; };
  // Every key starts with the same prefix; the sort compares the next eight
  // bytes as one number and looks further only when those are equal (a
  // LONG with its record number needs no more).
  const size_t lead = prefix.size();
  const size_t rest = width - lead;
  std::vector<std::pair<uint64_t, uint32_t>> order(records.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    uint64_t head = 0;
    const uint8_t* p = key_of(i) + lead;
    for (size_t b = 0; b < 8; ++b) head = head << 8 | (b < rest ? p[b] : 0);
    order[i] = {head, i};
  }
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    if (rest > 8) {
      int c = std::memcmp(key_of(a.second) + lead + 8, key_of(b.second) + lead + 8, rest - 8);
      if (c != 0) return c < 0;
    }
    return a.second < b.second;
  });
  for (size_t i = 1; i < order.size(); ++i) {
    if (std::memcmp(key_of(order[i].second), key_of(order[i - 1].second), width) == 0) return kDuplicateKey;
  }
  std::vector<uint8_t> n4;
  for (const auto& [head, i] : order) {
    n4.clear();
    PutNumber(n4, records[i]);
    bool existed = false;
    rc = tree.Put(Bytes(key_of(i), width), n4, false, &existed);
    if (rc == 0) rc = s.store->MaybeSpill();
    if (rc != 0) return rc;
  }
  const size_t count = records.size();
  return WriteCounters(tree, s.t, static_cast<uint8_t>(k), {static_cast<uint32_t>(count), 0});
}

}  // namespace

int DoBuild(FileDecl& file, KeyedState& s, int only_key) {
  int rc = s.store->BeginWrite();
  if (rc != 0) return rc;
  Tree tree(*s.store);
  rc = ApplyPendingCounters(s, tree);
  for (size_t k = 0; rc == 0 && k < s.shapes.size(); ++k) {
    if (only_key >= 0 && static_cast<int>(k) != only_key) continue;
    rc = BuildOne(file, s, tree, k);
  }
  if (rc != 0) s.store->Discard();
  return s.store->EndWrite(rc);
}

}  // namespace pw::files::keyed
