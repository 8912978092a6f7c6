// BUILD: rebuilding every key of a file (with its counts and deleted
// chain) or one key, from the records themselves; PACK: closing the gaps
// of deleted records, then rebuilding every key.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/value.h"
#include "files/dat21/build_report.h"
#include "files/dat21/dat_state.h"

namespace pw::files::dat21 {
namespace {

constexpr uint8_t kStatusDeleted = 0x10;
constexpr uint8_t kStatusHeld = 0x40;

// Recounts the header from the slots: deleted count and chain (ascending),
// highest and lowest live record; clears stale held marks.
int Recount(DatState& s) {
  DatHeader& h = s.header;
  uint64_t size = 0;
  int err = s.data.Size(&size);
  if (err != 0) return s.SysError(err, s.data_path);
  uint64_t room = size > h.first_record ? (size - h.first_record) / h.slot_length : 0;
  if (h.slots > room) h.slots = static_cast<uint32_t>(room);  // a cut-off end is gone
  std::vector<uint32_t> deleted;
  uint32_t highest = 0;
  uint32_t lowest = 0;
  for (uint32_t r = 1; r <= h.slots; ++r) {
    uint8_t prefix[kSlotPrefix];
    bool whole = false;
    err = s.data.ReadWhole(s.SlotAt(r), prefix, sizeof prefix, &whole);
    if (err != 0) return s.SysError(err, s.data_path);
    if (!whole) return 36;
    if (prefix[0] & kStatusHeld) {
      prefix[0] = static_cast<uint8_t>(prefix[0] & ~kStatusHeld);
      err = s.data.Write(s.SlotAt(r), prefix, 1);
      if (err != 0) return s.SysError(err, s.data_path);
    }
    if (prefix[0] & kStatusDeleted) {
      deleted.push_back(r);
    } else {
      highest = r;
      if (lowest == 0) lowest = r;
    }
  }
  for (size_t i = 0; i < deleted.size(); ++i) {
    uint8_t link[4];
    StoreU32(link, i + 1 < deleted.size() ? deleted[i + 1] : 0);
    err = s.data.Write(s.SlotAt(deleted[i]) + 1, link, 4);
    if (err != 0) return s.SysError(err, s.data_path);
  }
  h.deleted = static_cast<uint32_t>(deleted.size());
  h.deleted_head = deleted.empty() ? 0 : deleted.front();
  h.highest = highest;
  h.lowest = lowest;
  s.rebuild_counts = false;
  return 0;
}

}  // namespace

int CollectEntries(FileDecl& file, DatState& s, StoredKey& key, std::vector<uint8_t>& packed, uint32_t* count) {
  (void)file;
  const uint32_t e = key.shape.value_length + 4;
  std::vector<uint8_t> unsorted;
  uint32_t n = 0;
  for (uint32_t r = 1; r <= s.header.slots; ++r) {
    uint8_t status = 0;
    uint32_t link = 0;
    std::vector<uint8_t> image;
    int rc = ReadSlot(s, r, &status, &link, &image, nullptr);
    if (rc != 0) return rc;
    if (status & kStatusDeleted) continue;
    size_t at = unsorted.size();
    unsorted.resize(at + e);
    StoreU32(unsorted.data() + at, r);
    EncodeKeyValue(key.shape, image.data(), unsorted.data() + at + 4);
    ++n;
  }
  // Records were taken in ascending order, so a stable sort by value gives
  // (value, record) order.
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  const uint32_t length = key.shape.value_length;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::memcmp(unsorted.data() + size_t{a} * e + 4, unsorted.data() + size_t{b} * e + 4, length) < 0;
  });
  packed.resize(size_t{n} * e);
  for (uint32_t i = 0; i < n; ++i) {
    std::memcpy(packed.data() + size_t{i} * e, unsorted.data() + size_t{order[i]} * e, e);
  }
  *count = n;
  return 0;
}

int DoBuild(FileDecl& file, DatState& s, KeyDecl* only) {
  StoredKey* single = nullptr;
  if (only != nullptr) {
    single = s.KeyFor(only);
    if (single == nullptr) return 80;  // built on demand: not a stored key
  }
  OpScope op(file, s, true);
  int rc = op.Begin();
  if (rc != 0) return op.End(rc);
  if (single == nullptr || s.rebuild_counts) {
    rc = Recount(s);
    if (rc != 0) return op.End(rc);
  }
  BuildReport report(FamilyPath(s.data_path, ".BLD"));
  for (StoredKey& k : s.keys) {
    if (single != nullptr && &k != single) continue;
    std::vector<uint8_t> packed;
    uint32_t count = 0;
    rc = CollectEntries(file, s, k, packed, &count);
    if (rc != 0) return op.End(rc);
    if (!(k.kind & kKindDup)) {
      report.BeginKey(k.decl->TraceName());
      const uint32_t e = k.shape.value_length + 4;
      uint32_t first_of_run = 0;
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = packed.data() + size_t{i} * e;
        if (i > 0 && std::memcmp(entry + 4, entry + 4 - e, k.shape.value_length) == 0) {
          rc = report.Duplicate(first_of_run, LoadU32(entry), &s.os_error);
          if (rc != 0) return op.End(rc);
        } else {
          first_of_run = LoadU32(entry);
        }
      }
    }
    if (!k.file.IsOpen()) {
      int access = kReadWrite | kDenyNone;
      rc = k.file.file.Open(FamilyPath(s.data_path, KeyExtension(*k.decl, k.decl->Number())), access, true,
                            &s.os_error);
      if (rc != 0) return op.End(rc);
    }
    rc = k.tree->BulkLoad(packed, count);
    if (rc != 0) return op.End(rc);
    k.must_rebuild = false;
  }
  return op.End(0);
}

int DoPack(FileDecl& file, DatState& s) {
  OpScope op(file, s, true);
  int rc = op.Begin();
  if (rc != 0) return op.End(rc);
  rc = Recount(s);
  if (rc != 0) return op.End(rc);
  // Live records move down in slot order, so a slot is always read before
  // anything is written over it. Record numbers change: the keys are
  // rebuilt afterwards. A record's bytes (and its memo chain) move as they
  // are; the owner word does not depend on the slot.
  DatHeader& h = s.header;
  std::vector<uint8_t> slot(h.slot_length);
  uint32_t kept = 0;
  for (uint32_t r = 1; r <= h.slots; ++r) {
    bool whole = false;
    int err = s.data.ReadWhole(s.SlotAt(r), slot.data(), slot.size(), &whole);
    if (err != 0) return op.End(s.SysError(err, s.data_path));
    if (!whole) return op.End(36);
    if (slot[0] & kStatusDeleted) continue;
    ++kept;
    if (kept == r) continue;
    err = s.data.Write(s.SlotAt(kept), slot.data(), slot.size());
    if (err != 0) return op.End(s.SysError(err, s.data_path));
  }
  int err = s.data.Truncate(s.SlotAt(kept + 1));
  if (err != 0) return op.End(s.SysError(err, s.data_path));
  h.slots = kept;
  h.deleted = 0;
  h.deleted_head = 0;
  h.highest = kept;
  h.lowest = kept == 0 ? 0 : 1;
  for (StoredKey& k : s.keys) {
    std::vector<uint8_t> packed;
    uint32_t count = 0;
    rc = CollectEntries(file, s, k, packed, &count);
    if (rc != 0) return op.End(rc);
    if (!k.file.IsOpen()) {
      rc = k.file.file.Open(FamilyPath(s.data_path, KeyExtension(*k.decl, k.decl->Number())),
                            kReadWrite | kDenyNone, true, &s.os_error);
      if (rc != 0) return op.End(rc);
    }
    rc = k.tree->BulkLoad(packed, count);
    if (rc != 0) return op.End(rc);
    k.must_rebuild = false;
  }
  s.current = 0;
  s.cursor = Cursor();
  return op.End(0);
}

}  // namespace pw::files::dat21
