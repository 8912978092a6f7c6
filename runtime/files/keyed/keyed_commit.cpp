// Commits, header reloads and page placement of a PageStore.
//
// COMMIT PROTOCOL (L = the first file length of the committed state):
//   0. Place: every freed page's slot is released, every new page or page
//      whose size changed class gets a slot (region_alloc.h); moved pages
//      have their parent's reference (or the root) repointed.
//   1. Each changed page below L is written as a copy past max(L, new
//      length) instead of in place, its position field naming the page it
//      replaces; pages at or past L go to their own place. Then the new
//      header goes the same way as a copy with position field 0, change
//      counter + 1, first length max(L, new length), second length the end
//      of the copies. Flush.
//   2. The old header is rewritten at byte 0 with those two lengths. Flush.
//      From here a reader applies the copies (ReadHeader).
//   3. Holding every reader slot: the copies' pages at their own places,
//      the new header at byte 0 with both lengths equal (counter + 1), the
//      file cut to its length. Flush.
// When no page below L changes (a file that only grows at its end), the
// copies are skipped: the pages are written and flushed, then the header
// at byte 0, and flushed again.
// A process killed in step 1 leaves the old state (the copies lie past the
// length the header at byte 0 names); killed after step 2, the next open
// reads the new state from the copies, and the next writer completes step 3.
#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "files/keyed/page_store.h"
#include "files/os_errors.h"
#include "files/keyed/region_alloc.h"

namespace pw::files::keyed {
namespace {

constexpr int kInvalidDataFile = 36;

uint32_t Get16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

class CommitMover : public PageMover {
 public:
  explicit CommitMover(PageStore& store) : store_(store) {}
  int Move(uint32_t from, uint32_t to, uint32_t cls) override { return store_.MovePage(from, to, cls); }

 private:
  PageStore& store_;
};

// ---- Header reload -----------------------------------------------------------

int PageStore::ReadHeader(bool complete_copies) {
  uint8_t raw[kHeaderBytes];
  size_t done = 0;
  int rc = ReadBytes(0, raw, kHeaderBytes, true, &done);
  if (rc != 0) return rc;
  if (done == 0) {
    // An empty file starts empty; its header is written by the first commit.
    cache_.clear();
    copies_.clear();
    header_ = Header();
    committed_ = header_;
    disk_length_ = kHeaderBytes;
    disk_raw_.assign(kHeaderBytes, 0);
    header_dirty_ = true;
    ++epoch_;
    return 0;
  }
  if (done < kHeaderBytes) return kInvalidDataFile;
  if (disk_raw_.size() == kHeaderBytes && std::memcmp(disk_raw_.data(), raw, kHeaderBytes) == 0) {
    if (complete_copies && !copies_.empty()) return CompleteInterruptedCommit();
    return 0;
  }
  Header h;
  if (!DecodeHeader({raw, kHeaderBytes}, h)) return kInvalidDataFile;
  cache_.clear();
  copies_.clear();
  ++epoch_;
  disk_raw_.assign(raw, raw + kHeaderBytes);
  if (h.length1 != h.length2) {
    if (h.length1 > h.length2 || h.length2 > kMaxFileBytes) return Corrupt(kErrBadCopy);
    bool found_header = false;
    uint64_t pos = h.length1;
    Header newer;
    while (pos < h.length2) {
      uint8_t head[kHeaderBytes];
      rc = ReadBytes(pos, head, kHeaderBytes, false, nullptr);
      if (rc != 0) return rc;
      uint32_t names = Get32(head);
      uint32_t stored = Get16(head + 4);
      if (stored < kPageHeaderBytes) return Corrupt(kErrBadCopy);
      if (names == 0) {
        if (!DecodeHeader({head, kHeaderBytes}, newer)) return Corrupt(kErrBadCopy);
        found_header = true;
      } else {
        if (names < kHeaderBytes || (names - kHeaderBytes) % kUnitBytes != 0) return Corrupt(kErrBadCopy);
        copies_[(names - kHeaderBytes) / kUnitBytes] = pos;
      }
      pos += ClassOfSize(stored) * uint64_t{kUnitBytes};
    }
    if (!found_header) return Corrupt(kErrBadCopy);
    h = newer;
  }
  int bad = ValidateRegions(h);
  if (bad != 0) {
    copies_.clear();
    return Corrupt(bad);
  }
  for (const auto& [ref, pos] : copies_) {
    if (h.ClassOf(ref) == 0) {
      copies_.clear();
      return Corrupt(kErrBadCopy);
    }
    (void)pos;
  }
  header_ = h;
  committed_ = h;
  header_dirty_ = false;
  disk_length_ = h.length1;
  if (complete_copies && !copies_.empty()) return CompleteInterruptedCommit();
  return 0;
}

int PageStore::CompleteInterruptedCommit() {
  int rc = TakeAllSlots();
  if (rc != 0) return rc;
  for (const auto& [ref, pos] : copies_) {
    uint32_t cls = committed_.ClassOf(ref);
    std::vector<uint8_t> bytes(size_t{cls} * kUnitBytes);
    rc = ReadBytes(pos, bytes.data(), bytes.size(), false, nullptr);
    if (rc == 0) rc = WriteBytes(UnitPosition(ref), bytes.data(), bytes.size());
    if (rc != 0) break;
  }
  uint8_t raw[kHeaderBytes];
  if (rc == 0) {
    committed_.length1 = committed_.length2 = committed_.UsedLength();
    committed_.counter += 1;
    EncodeHeader(committed_, raw);
    rc = WriteBytes(0, raw, kHeaderBytes);
  }
  if (rc == 0) {
    int err = file_.Truncate(committed_.length1);
    if (err == 0) err = file_.Sync();
    if (err != 0) rc = IoError(err);
  }
  ReleaseAllSlots();
  if (rc != 0) return rc;
  copies_.clear();
  disk_raw_.assign(raw, raw + kHeaderBytes);
  disk_length_ = committed_.length1;
  header_ = committed_;
  return 0;
}

// ---- Placement ---------------------------------------------------------------

void PageStore::Rekey(Page* page, uint32_t new_ref) {
  auto it = cache_.find(page->ref);
  std::unique_ptr<Page> owned;
  if (it != cache_.end() && it->second.get() == page) {
    owned = std::move(it->second);
    cache_.erase(it);
  }
  page->ref = new_ref;
  if (owned) cache_[new_ref] = std::move(owned);
  ++epoch_;
}

int PageStore::RepointParent(Page* page, uint32_t old_ref) {
  if (header_.root == old_ref) {
    header_.root = page->ref;
    header_dirty_ = true;
    return 0;
  }
  if (page->Count() == 0 || header_.root == kNoPage) return Corrupt(kErrChildNotFound);
  std::vector<uint8_t> key(page->Key(0).begin(), page->Key(0).end());
  uint32_t ref = header_.root;
  for (int depth = 0; depth <= kMaxLevel; ++depth) {
    Page* at = nullptr;
    int rc = GetPage(ref, &at);
    if (rc != 0) return rc;
    if (at->level <= page->level || at->Count() == 0) return Corrupt(kErrChildNotFound);
    if (at->level == page->level + 1) {
      auto found = std::find(at->children.begin(), at->children.end(), old_ref);
      if (found == at->children.end()) return Corrupt(kErrChildNotFound);
      size_t k = static_cast<size_t>(found - at->children.begin());
      *found = page->ref;
      if (!at->changed && at->image.size() >= kPageHeaderBytes + 4 * (k + 1)) {
        Put32(at->image.data() + kPageHeaderBytes + 4 * k, page->ref);
      } else {
        at->changed = true;
      }
      at->dirty = true;
      ++at->mods;
      return 0;
    }
    ref = at->children[at->ChildFor(key)];
  }
  return Corrupt(kErrChildNotFound);
}

int PageStore::MovePage(uint32_t from, uint32_t to, uint32_t cls) {
  Page* page = nullptr;
  int rc = GetPage(from, &page);
  if (rc != 0) return rc;
  if (header_.ClassOf(from) != cls && !page->dead) return Corrupt(kErrClassMismatch);
  Rekey(page, to);
  page->dirty = true;
  if (page->dead) return 0;
  return RepointParent(page, from);
}

int PageStore::PlacePages() {
  CommitMover mover(*this);
  // Freed pages first: their slots are filled from the ends of regions.
  std::vector<std::unique_ptr<Page>> freed;
  std::vector<Page*> dead;
  for (auto& [ref, page] : cache_) {
    if (page->dead) dead.push_back(page.get());
  }
  for (Page* page : dead) {
    auto it = cache_.find(page->ref);
    freed.push_back(std::move(it->second));
    cache_.erase(it);
    if (page->ref >= kVirtualBase) continue;
    uint32_t cls = header_.ClassOf(page->ref);
    if (cls == 0) return Corrupt(kErrOutsideRegions);
    int rc = FreePage(header_, page->ref, cls, mover);
    if (rc != 0) return rc;
    header_dirty_ = true;
  }
  std::vector<Page*> pending;
  for (auto& [ref, page] : cache_) {
    if (!page->dirty || page->dead) continue;
    if (page->ref >= kVirtualBase || ClassOfSize(page->StoredSize()) != header_.ClassOf(page->ref)) {
      pending.push_back(page.get());
    }
  }
  for (Page* page : pending) {
    uint32_t cls = ClassOfSize(page->StoredSize());
    if (cls < 1 || cls > static_cast<uint32_t>(kMaxClass)) return Corrupt(kErrClassMismatch);
    uint32_t placeholder = page->ref;
    if (page->ref < kVirtualBase) {
      uint32_t old_ref = page->ref;
      uint32_t old_cls = header_.ClassOf(old_ref);
      placeholder = next_virtual_++;
      Rekey(page, placeholder);
      int rc = RepointParent(page, old_ref);
      if (rc == 0) rc = FreePage(header_, old_ref, old_cls, mover);
      if (rc != 0) return rc;
    }
    uint32_t ref = 0;
    int rc = AllocatePage(header_, cls, mover, &ref);
    if (rc == kErrBadHeader) {
      os_error_ = kDosHandleDiskFull;
      return kFileSystemError;
    }
    if (rc != 0) return rc;
    Rekey(page, ref);
    rc = RepointParent(page, placeholder);
    if (rc != 0) return rc;
    header_dirty_ = true;
  }
  return 0;
}

// ---- Commit ------------------------------------------------------------------

int PageStore::Commit() {
  if (!file_.IsOpen()) return 0;
  bool any = header_dirty_;
  for (auto& [ref, page] : cache_) any = any || page->dirty;
  if (!any) return 0;
  if (!Writable()) {
    Discard();
    return kAccessDenied;
  }
  if (!copies_.empty()) {
    int rc = CompleteInterruptedCommit();
    if (rc != 0) return rc;
  }
  int rc = PlacePages();
  if (rc != 0) {
    Discard();
    return rc;
  }
  const uint32_t new_length = header_.UsedLength();
  const uint64_t old_length = disk_length_;
  uint64_t copy_at = std::max<uint64_t>(old_length, new_length);
  struct Write {
    Page* page;
    std::vector<uint8_t> bytes;
  };
  std::vector<Write> in_place;
  auto fail = [&](int code) {
    Discard();
    return code;
  };
  // Pass 1.
  std::vector<Page*> order;
  for (auto& [ref, page] : cache_) {
    if (page->dirty) order.push_back(page.get());
  }
  std::sort(order.begin(), order.end(), [](const Page* a, const Page* b) { return a->ref < b->ref; });
  for (Page* page : order) {
    std::vector<uint8_t> bytes;
    page->Serialize(bytes);
    uint32_t cls = header_.ClassOf(page->ref);
    if (cls == 0 || ClassOfSize(static_cast<uint32_t>(bytes.size())) != cls) return fail(Corrupt(kErrClassMismatch));
    bytes.resize(size_t{cls} * kUnitBytes, 0);
    uint64_t pos = UnitPosition(page->ref);
    if (pos < old_length) {
      rc = WriteBytes(copy_at, bytes.data(), bytes.size());
      copy_at += bytes.size();
      in_place.push_back({page, std::move(bytes)});
    } else {
      rc = WriteBytes(pos, bytes.data(), bytes.size());
    }
    if (rc != 0) return fail(rc);
  }
  if (in_place.empty() && new_length >= old_length) {
    // Nothing the committed state uses was overwritten: once the new pages
    // are on the disk, writing the header at byte 0 switches to the new
    // state in one step, and no copies are needed.
    int err = file_.Sync();
    if (err != 0) return fail(IoError(err));
    header_.counter = committed_.counter + 1;
    header_.length1 = header_.length2 = new_length;
    uint8_t raw[kHeaderBytes];
    EncodeHeader(header_, raw);
    rc = WriteBytes(0, raw, kHeaderBytes);
    if (rc == 0) {
      err = file_.Sync();
      if (err != 0) rc = IoError(err);
    }
    if (rc != 0) return fail(rc);
    return Committed(order, raw);
  }
  Header copy = header_;
  copy.counter = committed_.counter + 1;
  copy.length1 = static_cast<uint32_t>(std::max<uint64_t>(old_length, new_length));
  copy.length2 = static_cast<uint32_t>(copy_at + kHeaderBytes);
  uint8_t raw[kHeaderBytes];
  EncodeHeader(copy, raw);
  rc = WriteBytes(copy_at, raw, kHeaderBytes);
  if (rc == 0) {
    int err = file_.Sync();
    if (err != 0) rc = IoError(err);
  }
  if (rc != 0) return fail(rc);
  // Pass 2.
  std::vector<uint8_t> old_raw = disk_raw_;
  Header on_disk;
  if (old_raw.size() != kHeaderBytes || !DecodeHeader(old_raw, on_disk)) {
    EncodeHeader(committed_, raw);
    old_raw.assign(raw, raw + kHeaderBytes);
  }
  Put32(old_raw.data() + 6, copy.length1);
  Put32(old_raw.data() + 10, copy.length2);
  rc = WriteBytes(0, old_raw.data(), kHeaderBytes);
  if (rc == 0) {
    int err = file_.Sync();
    if (err != 0) rc = IoError(err);
  }
  if (rc != 0) return fail(rc);
  // Pass 3.
  rc = TakeAllSlots();
  if (rc != 0) return fail(rc);
  for (Write& w : in_place) {
    rc = WriteBytes(UnitPosition(w.page->ref), w.bytes.data(), w.bytes.size());
    if (rc != 0) break;
  }
  header_.counter = copy.counter + 1;
  header_.length1 = header_.length2 = new_length;
  EncodeHeader(header_, raw);
  if (rc == 0) rc = WriteBytes(0, raw, kHeaderBytes);
  if (rc == 0) {
    int err = file_.Truncate(new_length);
    if (err == 0) err = file_.Sync();
    if (err != 0) rc = IoError(err);
  }
  ReleaseAllSlots();
  if (rc != 0) return fail(rc);
  return Committed(order, raw);
}

int PageStore::Committed(const std::vector<Page*>& written, const uint8_t* raw) {
  for (Page* page : written) page->dirty = false;
  committed_ = header_;
  disk_raw_.assign(raw, raw + kHeaderBytes);
  disk_length_ = header_.length1;
  header_dirty_ = false;
  spill_counted_size_ = SIZE_MAX;
  EvictIfNeeded(true);
  return 0;
}

void PageStore::Discard() {
  cache_.clear();
  dead_virtual_.clear();
  header_ = committed_;
  header_dirty_ = false;
  disk_raw_.clear();  // the next operation reads the header again
  spill_counted_size_ = SIZE_MAX;
  ++epoch_;
}

bool PageStore::WouldSpill() const {
  if (no_spill_ || cache_.size() <= kSpillDirtyPages) return false;
  // Counting walks the whole cache, and a long append asks at every record:
  // count again only when the cache has changed size. A clean page that
  // turns dirty in place is counted at the next change of size; the limit
  // bounds memory, which grows only with the cache.
  if (cache_.size() == spill_counted_size_) return spill_due_;
  size_t dirty = 0;
  for (auto& [ref, page] : cache_) dirty += page->dirty ? 1 : 0;
  spill_counted_size_ = cache_.size();
  spill_due_ = dirty > kSpillDirtyPages;
  return spill_due_;
}

int PageStore::MaybeSpill() { return WouldSpill() ? Commit() : 0; }

}  // namespace pw::files::keyed
