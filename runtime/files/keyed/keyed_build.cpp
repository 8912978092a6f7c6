// BUILD: every index entry of a key made anew from the data records.
#include <algorithm>

#include <cstring>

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
  // Gather (value, record) pairs in record order, then insert them in key
  // order so that pages fill from the front.
  struct Item {
    std::vector<uint8_t> key;
    uint32_t record;
  };
  std::vector<Item> items;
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
    image = e.data;
    if (s.tables.oem && file.layout != nullptr) {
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
    }
    Item item{prefix, record};
    EncodeKey(s.shapes[k], s.tables, image.data(), item.key);
    if (s.shapes[k].dup) PutNumber(item.key, record);
    items.push_back(std::move(item));
    at.swap(e.key);
    rc = tree.Find(at, Seek::kAfter, e, &found, &hint);
  }
  if (rc != 0) return rc;
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i].key == items[i - 1].key) return kDuplicateKey;
  }
  std::vector<uint8_t> n4;
  for (const Item& item : items) {
    n4.clear();
    PutNumber(n4, item.record);
    bool existed = false;
    rc = tree.Put(item.key, n4, false, &existed);
    if (rc == 0) rc = s.store->MaybeSpill();
    if (rc != 0) return rc;
  }
  return WriteCounters(tree, s.t, static_cast<uint8_t>(k), {static_cast<uint32_t>(items.size()), 0});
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
