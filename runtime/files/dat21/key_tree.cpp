// The balanced tree inside a key file: search, insertion with page
// splitting (or shifting an entry to a neighbour with room), deletion with
// freeing and merging of pages, bulk loading and the invariant check. The
// page format and the invariants are documented in key_file.h.
#include <algorithm>
#include <cstring>

#include "core/value.h"
#include "files/dat21/key_file.h"

namespace pw::files::dat21 {
namespace {
constexpr int kInvalidKeyFile = 38;
constexpr uint8_t kFreeHeight = 0xFF;
}  // namespace

struct KeyFile::Page {
  uint32_t number = 0;
  // Room for one entry more than a page holds: an insertion goes in before
  // the page is split. Only the first 512 bytes are ever written. Left
  // uninitialised (pages are copied on every step of a search): ReadPage
  // fills the 512 bytes, Clear() starts a new page.
  uint8_t b[kPageSize + 256];

  // User-provided, so that value-initialisation (emplace_back()) does not
  // zero the bytes either.
  Page() {}
  void Clear() { std::memset(b, 0, sizeof b); }

  int Count() const { return b[0]; }
  void SetCount(int n) { b[0] = static_cast<uint8_t>(n); }
  int Height() const { return b[1]; }
  void SetHeight(int h) { b[1] = static_cast<uint8_t>(h); }
  uint32_t MaxRecord() const { return LoadU32(b + 2); }
  void SetMaxRecord(uint32_t r) { StoreU32(b + 2, r); }
  uint8_t* Entry(int i, uint32_t e) { return b + kPageHeader + static_cast<size_t>(i) * e; }
  const uint8_t* Entry(int i, uint32_t e) const { return b + kPageHeader + static_cast<size_t>(i) * e; }
  uint32_t Number(int i, uint32_t e) const { return LoadU32(Entry(i, e)); }
  const uint8_t* Value(int i, uint32_t e) const { return Entry(i, e) + 4; }
};

// One level of a search's path. A search reads the upper levels in place
// in the cache (a copy of every page made deep trees slow); `page` holds a
// copy only once `loaded`, which the leaf always is. Until then the upper
// levels are known by number, height and entry count.
struct KeyFile::Frame {
  Frame() {}
  Page page;
  int index = 0;
  uint32_t number = 0;
  int height = 0;
  int count = 0;
  bool loaded = false;

  int Count() const { return loaded ? page.Count() : count; }
};

// Here, where a Frame is complete (the last path holds frames).
KeyFile::KeyFile(FamilyFile& file, uint32_t value_length, uint8_t kind, uint8_t components)
    : file_(file), value_length_(value_length), kind_(kind), components_(components) {}

KeyFile::~KeyFile() = default;

namespace {

int CompareEntry(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb, uint32_t length) {
  int c = std::memcmp(a, b, length);
  if (c != 0) return c < 0 ? -1 : 1;
  if (ra != rb) return ra < rb ? -1 : 1;
  return 0;
}

}  // namespace

int KeyFile::ReadPage(uint32_t number, int height, Page& page) {
  if (number == 0 || number > header_.pages) return kInvalidKeyFile;
  bool whole = false;
  int err = file_.ReadWhole(uint64_t{number} * kPageSize, page.b, kPageSize, &whole);
  if (err != 0) return IoError(err);
  if (!whole) return kInvalidKeyFile;
  page.number = number;
  if (page.Count() > static_cast<int>(PerPage()) || page.Height() == kFreeHeight) return kInvalidKeyFile;
  if (height >= 0 && page.Height() != height) return kInvalidKeyFile;
  return 0;
}

int KeyFile::ViewPage(uint32_t number, int height, const uint8_t** bytes) {
  *bytes = nullptr;
  if (number == 0 || number > header_.pages) return kInvalidKeyFile;
  const uint8_t* b = nullptr;
  int err = file_.View(uint64_t{number} * kPageSize, kPageSize, &b);
  if (err != 0) return IoError(err);
  if (b == nullptr) return 0;
  if (b[0] > PerPage() || b[1] == kFreeHeight) return kInvalidKeyFile;
  if (height >= 0 && b[1] != height) return kInvalidKeyFile;
  *bytes = b;
  return 0;
}

int KeyFile::Load(Frame& frame) {
  if (frame.loaded) return 0;
  int rc = ReadPage(frame.number, frame.height, frame.page);
  if (rc == 0) frame.loaded = true;
  return rc;
}

int KeyFile::WritePage(const Page& page) {
  return IoError(file_.Write(uint64_t{page.number} * kPageSize, page.b, kPageSize));
}

int KeyFile::Allocate(uint32_t* number) {
  if (header_.free_head != 0) {
    uint32_t n = header_.free_head;
    Page page;
    bool whole = false;
    if (n > header_.pages) return kInvalidKeyFile;
    int err = file_.ReadWhole(uint64_t{n} * kPageSize, page.b, kPageSize, &whole);
    if (err != 0) return IoError(err);
    if (!whole || page.Height() != kFreeHeight) return kInvalidKeyFile;
    header_.free_head = LoadU32(page.b + 6);
    *number = n;
    return 0;
  }
  if (header_.pages == UINT32_MAX / kPageSize) return kInvalidKeyFile;
  *number = ++header_.pages;
  return 0;
}

int KeyFile::Free(uint32_t number) {
  Page page;
  page.Clear();
  page.number = number;
  page.SetHeight(kFreeHeight);
  StoreU32(page.b + 6, header_.free_head);
  header_.free_head = number;
  return WritePage(page);
}

int KeyFile::ChildMaxRecord(const Page& page, int index, uint32_t* record) {
  const uint32_t e = EntryLength();
  if (page.Height() == 0) {
    *record = page.Number(index, e);
    return 0;
  }
  Page child;
  int rc = ReadPage(page.Number(index, e), page.Height() - 1, child);
  if (rc == 0) *record = child.MaxRecord();
  return rc;
}

int KeyFile::Descend(const uint8_t* value, uint32_t record, bool strict, std::vector<Frame>& path,
                     bool* beyond) {
  const uint32_t e = EntryLength();
  path.clear();
  path.reserve(header_.levels);
  *beyond = false;
  uint32_t number = header_.root;
  int height = header_.levels - 1;
  // The last child read to learn its greatest record: among equal values
  // it is often the page the search goes down to next.
  Page probe;
  for (;;) {
    path.emplace_back();
    Frame& f = path.back();
    f.number = number;
    f.height = height;
    // The page's bytes: in the cache, or the frame's copy. Anything else
    // read from the cache may reuse the cached block, so the page is copied
    // before a probe.
    const uint8_t* b = nullptr;
    int rc = 0;
    if (probe.number == number && number != 0) {
      f.page = probe;
      f.loaded = true;
    } else {
      rc = ViewPage(number, height, &b);
      if (rc != 0) return rc;
      if (b == nullptr) {
        rc = ReadPage(number, height, f.page);
        if (rc != 0) return rc;
        f.loaded = true;
      }
    }
    if (f.loaded) b = f.page.b;
    probe.number = 0;
    auto copy = [&] {
      if (f.loaded) return;
      std::memcpy(f.page.b, b, kPageSize);
      f.page.number = number;
      f.loaded = true;
      b = f.page.b;
    };
    const int count = b[0];
    f.count = count;
    auto entry = [&](int i) { return b + kPageHeader + static_cast<size_t>(i) * e; };
    if (count == 0) {
      // Only an empty key has an empty page: its root leaf.
      if (height != 0 || path.size() != 1) return kInvalidKeyFile;
      copy();
      f.index = 0;
      *beyond = true;
      return 0;
    }
    // First entry whose (value, greatest record below) satisfies the bound.
    int lo = 0;
    int hi = count;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      int c = std::memcmp(entry(mid) + 4, value, value_length_);
      bool satisfies;
      if (c != 0) {
        satisfies = c > 0;
      } else if (!strict && record == 0) {
        satisfies = true;
      } else {
        uint32_t r = LoadU32(entry(mid));
        if (height > 0) {
          // Only the child's greatest record is wanted: read in place when
          // cached (dup keys probe many children at every level).
          copy();
          const uint8_t* child = nullptr;
          rc = ViewPage(r, height - 1, &child);
          if (rc != 0) return rc;
          if (child != nullptr) {
            r = LoadU32(child + 2);
          } else {
            rc = ReadPage(r, height - 1, probe);
            if (rc != 0) return rc;
            r = probe.MaxRecord();
          }
        }
        satisfies = strict ? r > record : r >= record;
      }
      if (satisfies) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    if (height == 0) {
      copy();
      f.index = lo;
      if (lo == count) *beyond = true;
      return 0;
    }
    if (lo == count) {
      // Past the greatest entry below the root; below it every page must
      // agree with the entry that led there.
      if (path.size() != 1 && !*beyond) return kInvalidKeyFile;
      *beyond = true;
      lo = count - 1;
    }
    f.index = lo;
    number = LoadU32(entry(lo));
    --height;
  }
}

int KeyFile::EntryAt(std::vector<Frame>& path, KeyEntry* out, bool* found) {
  const uint32_t e = EntryLength();
  Frame& leaf = path.back();
  if (leaf.index < leaf.page.Count()) {
    *found = true;
    if (out != nullptr) {
      out->record = leaf.page.Number(leaf.index, e);
      const uint8_t* v = leaf.page.Value(leaf.index, e);
      out->value.assign(v, v + value_length_);
    }
    return 0;
  }
  return StepForward(path, out, found);
}

int KeyFile::StepForward(std::vector<Frame>& path, KeyEntry* out, bool* found) {
  // The leaf is exhausted: climb to the first level with a later entry.
  const uint32_t e = EntryLength();
  int level = static_cast<int>(path.size()) - 2;
  while (level >= 0 && path[static_cast<size_t>(level)].index + 1 >= path[static_cast<size_t>(level)].Count()) {
    --level;
  }
  if (level < 0) {
    *found = false;
    return 0;
  }
  Frame& f = path[static_cast<size_t>(level)];
  int rc = Load(f);
  if (rc != 0) return rc;
  ++f.index;
  uint32_t number = f.page.Number(f.index, e);
  int height = f.page.Height() - 1;
  path.resize(static_cast<size_t>(level) + 1);
  for (;;) {
    path.emplace_back();
    Frame& g = path.back();
    rc = ReadPage(number, height, g.page);
    if (rc != 0) return rc;
    g.number = number;
    g.height = height;
    g.loaded = true;
    if (g.page.Count() == 0) return kInvalidKeyFile;
    g.index = 0;
    if (height == 0) return EntryAt(path, out, found);
    number = g.page.Number(0, e);
    --height;
  }
}

int KeyFile::StepBack(std::vector<Frame>& path, KeyEntry* out, bool* found) {
  const uint32_t e = EntryLength();
  Frame& leaf = path.back();
  if (leaf.index > 0) {
    --leaf.index;
    return EntryAt(path, out, found);
  }
  int level = static_cast<int>(path.size()) - 2;
  while (level >= 0 && path[static_cast<size_t>(level)].index == 0) --level;
  if (level < 0) {
    *found = false;
    return 0;
  }
  Frame& f = path[static_cast<size_t>(level)];
  int rc = Load(f);
  if (rc != 0) return rc;
  --f.index;
  uint32_t number = f.page.Number(f.index, e);
  int height = f.page.Height() - 1;
  path.resize(static_cast<size_t>(level) + 1);
  for (;;) {
    path.emplace_back();
    Frame& g = path.back();
    rc = ReadPage(number, height, g.page);
    if (rc != 0) return rc;
    g.number = number;
    g.height = height;
    g.loaded = true;
    if (g.page.Count() == 0) return kInvalidKeyFile;
    g.index = g.page.Count() - 1;
    if (height == 0) return EntryAt(path, out, found);
    number = g.page.Number(g.index, e);
    --height;
  }
}

int KeyFile::Seek(const uint8_t* value, uint32_t record, bool strict, KeyEntry* out, bool* found) {
  // `value` may point into `*out`, which the search overwrites.
  uint8_t target[kPageRoom];
  std::memcpy(target, value, value_length_);
  value = target;
  int rc = ReadHeader();
  if (rc != 0) return rc;
  std::vector<Frame> path;
  path.swap(last_path_);
  bool from_last = false;
  if (strict && !path.empty() && last_generation_ == file_.Generation()) {
    // Just past the entry the last Seek found: step on from its leaf.
    Frame& leaf = path.back();
    const uint32_t e = EntryLength();
    from_last = leaf.index < leaf.page.Count() &&
                CompareEntry(leaf.page.Value(leaf.index, e), leaf.page.Number(leaf.index, e), value, record,
                             value_length_) == 0;
    if (from_last) ++leaf.index;
  }
  if (!from_last) {
    bool beyond = false;
    rc = Descend(value, record, strict, path, &beyond);
    if (rc != 0) return rc;
  }
  KeyEntry local;
  KeyEntry* e = out != nullptr ? out : &local;
  rc = EntryAt(path, e, found);
  if (rc != 0) return rc;
  // A damaged tree must not send a sequence backwards (or round forever).
  if (*found) {
    int c = CompareEntry(e->value.data(), e->record, value, record, value_length_);
    if (strict ? c <= 0 : c < 0) return kInvalidKeyFile;
    last_path_.swap(path);
    last_generation_ = file_.Generation();
  }
  return 0;
}

int KeyFile::SeekBefore(const uint8_t* value, uint32_t record, bool inclusive, KeyEntry* out, bool* found) {
  // `value` may point into `*out`, which the search overwrites.
  uint8_t target[kPageRoom];
  std::memcpy(target, value, value_length_);
  value = target;
  int rc = ReadHeader();
  if (rc != 0) return rc;
  std::vector<Frame> path;
  bool beyond = false;
  rc = Descend(value, record, inclusive, path, &beyond);
  if (rc != 0) return rc;
  KeyEntry local;
  KeyEntry* e = out != nullptr ? out : &local;
  rc = StepBack(path, e, found);
  if (rc == 0 && *found) {
    int c = CompareEntry(e->value.data(), e->record, value, record, value_length_);
    if (inclusive ? c > 0 : c >= 0) return kInvalidKeyFile;
  }
  return rc;
}

int KeyFile::First(KeyEntry* out, bool* found) {
  uint8_t low[kPageRoom];
  std::memset(low, 0x00, value_length_);
  return Seek(low, 0, false, out, found);
}

int KeyFile::Last(KeyEntry* out, bool* found) {
  uint8_t high[kPageRoom];
  std::memset(high, 0xFF, value_length_);
  return SeekBefore(high, UINT32_MAX, true, out, found);
}

int KeyFile::HasOther(const uint8_t* value, uint32_t except, bool* found) {
  KeyEntry entry;
  bool any = false;
  int rc = Seek(value, 0, false, &entry, &any);
  if (rc != 0) return rc;
  *found = false;
  if (!any || std::memcmp(entry.value.data(), value, value_length_) != 0) return 0;
  if (entry.record != except) {
    *found = true;
    return 0;
  }
  rc = Seek(value, except, true, &entry, &any);
  if (rc != 0) return rc;
  *found = any && std::memcmp(entry.value.data(), value, value_length_) == 0;
  return 0;
}

int KeyFile::ShiftToNeighbour(std::vector<Frame>& path, int level, bool* parent_dirty) {
  const uint32_t e = EntryLength();
  const int per_page = static_cast<int>(PerPage());
  int rc = Load(path[static_cast<size_t>(level) - 1]);
  if (rc != 0) return rc;
  Page& p = path[static_cast<size_t>(level)].page;
  Page& parent = path[static_cast<size_t>(level) - 1].page;
  const int ci = path[static_cast<size_t>(level) - 1].index;
  Page sibling;
  if (ci + 1 < parent.Count()) {
    // The last entry moves to the front of the right neighbour, whose
    // greatest entry stays; this page's new greatest reaches the parent
    // through the usual change check.
    rc = ReadPage(parent.Number(ci + 1, e), p.Height(), sibling);
    if (rc != 0) return rc;
    if (sibling.Count() < per_page) {
      int n = sibling.Count();
      std::memmove(sibling.Entry(1, e), sibling.Entry(0, e), static_cast<size_t>(n) * e);
      std::memcpy(sibling.Entry(0, e), p.Entry(p.Count() - 1, e), e);
      sibling.SetCount(n + 1);
      std::memset(p.Entry(p.Count() - 1, e), 0, e);
      p.SetCount(p.Count() - 1);
      return WritePage(sibling);
    }
  }
  if (ci > 0) {
    // The first entry moves to the end of the left neighbour, which so gets
    // a new greatest entry: the parent's entry for it follows.
    rc = ReadPage(parent.Number(ci - 1, e), p.Height(), sibling);
    if (rc != 0) return rc;
    if (sibling.Count() < per_page) {
      int n = sibling.Count();
      std::memcpy(sibling.Entry(n, e), p.Entry(0, e), e);
      sibling.SetCount(n + 1);
      std::memmove(p.Entry(0, e), p.Entry(1, e), static_cast<size_t>(p.Count() - 1) * e);
      p.SetCount(p.Count() - 1);
      std::memset(p.Entry(p.Count(), e), 0, e);
      uint32_t max = 0;
      rc = ChildMaxRecord(sibling, n, &max);
      if (rc != 0) return rc;
      sibling.SetMaxRecord(max);
      rc = WritePage(sibling);
      if (rc != 0) return rc;
      std::memcpy(parent.Entry(ci - 1, e) + 4, sibling.Value(n, e), value_length_);
      *parent_dirty = true;
    }
  }
  return 0;
}

int KeyFile::SplitPoint(const std::vector<Frame>& path, int level, int grown, int count) const {
  // Sequential loads grow at an edge of the tree: there the split keeps the
  // far page full and leaves the near page nearly empty for what follows,
  // else every later entry would split a full page again (with two entries
  // a page, the height then grows with the number of entries).
  bool rightmost = true;
  bool leftmost = true;
  for (int k = 0; k < level; ++k) {
    const Frame& up = path[static_cast<size_t>(k)];
    if (up.index != up.Count() - 1) rightmost = false;
    if (up.index != 0) leftmost = false;
  }
  if (grown == count - 1 && rightmost) return count - 1;
  if (grown == 0 && leftmost) return 1;
  // Otherwise an even split; an odd count gives the left page the extra
  // entry, so a run of insertions just after one entry fills pages too.
  return (count + 1) / 2;
}

int KeyFile::Insert(const uint8_t* value, uint32_t record, bool* existed) {
  const uint32_t e = EntryLength();
  const int per_page = static_cast<int>(PerPage());
  int rc = ReadHeader();
  if (rc != 0) return rc;
  std::vector<Frame> path;
  bool beyond = false;
  rc = Descend(value, record, false, path, &beyond);
  if (rc != 0) return rc;
  Frame& leaf = path.back();
  if (leaf.index < leaf.page.Count() &&
      CompareEntry(leaf.page.Value(leaf.index, e), leaf.page.Number(leaf.index, e), value, record,
                   value_length_) == 0) {
    *existed = true;
    return 0;
  }
  *existed = false;

  // What the level below hands up: an entry to insert before the child's
  // entry (the left half of a split child), and whether the child's
  // greatest entry changed.
  bool pending = true;
  uint32_t pending_number = record;
  uint8_t pending_value[kPageRoom];
  std::memcpy(pending_value, value, value_length_);
  bool child_changed = false;
  // Which half of the split child holds the new entry: at the next level up
  // it decides where in the page the growth is.
  bool new_went_left = true;
  for (int level = static_cast<int>(path.size()) - 1; level >= 0; --level) {
    Frame& f = path[static_cast<size_t>(level)];
    rc = Load(f);
    if (rc != 0) return rc;
    Page& p = f.page;
    int old_count = p.Count();
    uint8_t old_last[kPageRoom];
    if (old_count > 0) std::memcpy(old_last, p.Value(old_count - 1, e), value_length_);
    uint32_t old_max = p.MaxRecord();
    if (child_changed) {
      const Page& child = path[static_cast<size_t>(level) + 1].page;
      std::memcpy(p.Entry(f.index, e) + 4, child.Value(child.Count() - 1, e), value_length_);
    }
    // Index in this page of the entry leading to the new leaf entry.
    int grown = f.index;
    if (pending) {
      if (!new_went_left) grown = f.index + 1;
      uint8_t* at = p.Entry(f.index, e);
      std::memmove(at + e, at, static_cast<size_t>(p.Count() - f.index) * e);
      StoreU32(at, pending_number);
      std::memcpy(at + 4, pending_value, value_length_);
      p.SetCount(p.Count() + 1);
      pending = false;
    }
    bool parent_dirty = false;
    if (p.Count() > per_page && level > 0) {
      // A neighbour with room takes one entry instead of a split: with few
      // entries a page, splits alone leave long chains of one-entry pages.
      rc = ShiftToNeighbour(path, level, &parent_dirty);
      if (rc != 0) return rc;
    }
    if (p.Count() > per_page) {
      // The left half moves to a new page; this page keeps the right half
      // and so its greatest entry, and the parent gains an entry before it.
      Page left;
      left.Clear();
      rc = Allocate(&left.number);
      if (rc != 0) return rc;
      int n_left = SplitPoint(path, level, grown, p.Count());
      int n_right = p.Count() - n_left;
      new_went_left = grown < n_left;
      left.SetHeight(p.Height());
      left.SetCount(n_left);
      std::memcpy(left.Entry(0, e), p.Entry(0, e), static_cast<size_t>(n_left) * e);
      std::memmove(p.Entry(0, e), p.Entry(n_left, e), static_cast<size_t>(n_right) * e);
      std::memset(p.Entry(n_right, e), 0, static_cast<size_t>(n_left) * e);
      p.SetCount(n_right);
      uint32_t left_max = 0;
      rc = ChildMaxRecord(left, n_left - 1, &left_max);
      if (rc != 0) return rc;
      left.SetMaxRecord(left_max);
      rc = WritePage(left);
      if (rc != 0) return rc;
      pending = true;
      pending_number = left.number;
      std::memcpy(pending_value, left.Value(n_left - 1, e), value_length_);
    }
    uint32_t max = 0;
    rc = ChildMaxRecord(p, p.Count() - 1, &max);
    if (rc != 0) return rc;
    p.SetMaxRecord(max);
    child_changed = old_count == 0 || max != old_max ||
                    std::memcmp(old_last, p.Value(p.Count() - 1, e), value_length_) != 0;
    rc = WritePage(p);
    if (rc != 0) return rc;
    if (!pending && !child_changed && !parent_dirty) break;
  }
  if (pending) {
    // The root was split: a new root above both halves.
    const Page& old_root = path.front().page;
    Page root;
    root.Clear();
    rc = Allocate(&root.number);
    if (rc != 0) return rc;
    root.SetHeight(old_root.Height() + 1);
    root.SetCount(2);
    StoreU32(root.Entry(0, e), pending_number);
    std::memcpy(root.Entry(0, e) + 4, pending_value, value_length_);
    StoreU32(root.Entry(1, e), old_root.number);
    std::memcpy(root.Entry(1, e) + 4, old_root.Value(old_root.Count() - 1, e), value_length_);
    root.SetMaxRecord(old_root.MaxRecord());
    rc = WritePage(root);
    if (rc != 0) return rc;
    header_.root = root.number;
    ++header_.levels;
  }
  ++header_.count;
  return WriteHeader();
}

int KeyFile::Remove(const uint8_t* value, uint32_t record, bool* found) {
  const uint32_t e = EntryLength();
  const int per_page = static_cast<int>(PerPage());
  int rc = ReadHeader();
  if (rc != 0) return rc;
  std::vector<Frame> path;
  bool beyond = false;
  rc = Descend(value, record, false, path, &beyond);
  if (rc != 0) return rc;
  Frame& leaf = path.back();
  if (leaf.index >= leaf.page.Count() ||
      CompareEntry(leaf.page.Value(leaf.index, e), leaf.page.Number(leaf.index, e), value, record,
                   value_length_) != 0) {
    *found = false;
    return 0;
  }
  *found = true;

  // What the level below hands up: an entry index to remove, and whether
  // the child's greatest entry changed (its entry's value must follow).
  int remove_index = leaf.index;
  bool child_changed = false;
  bool reached_root = false;
  for (int level = static_cast<int>(path.size()) - 1; level >= 0; --level) {
    Frame& f = path[static_cast<size_t>(level)];
    rc = Load(f);
    if (rc != 0) return rc;
    Page& p = f.page;
    uint32_t old_max = p.MaxRecord();
    uint8_t old_last[kPageRoom];
    std::memcpy(old_last, p.Value(p.Count() - 1, e), value_length_);
    if (child_changed) {
      const Page& child = path[static_cast<size_t>(level) + 1].page;
      std::memcpy(p.Entry(f.index, e) + 4, child.Value(child.Count() - 1, e), value_length_);
    }
    if (remove_index >= 0) {
      uint8_t* at = p.Entry(remove_index, e);
      std::memmove(at, at + e, static_cast<size_t>(p.Count() - remove_index - 1) * e);
      p.SetCount(p.Count() - 1);
      std::memset(p.Entry(p.Count(), e), 0, e);
    }
    bool had_change = remove_index >= 0 || child_changed;
    remove_index = -1;
    child_changed = false;
    if (level == 0) {
      reached_root = had_change;
      break;
    }
    Frame& parent = path[static_cast<size_t>(level) - 1];
    rc = Load(parent);
    if (rc != 0) return rc;
    int ci = parent.index;
    if (p.Count() == 0) {
      rc = Free(p.number);
      if (rc != 0) return rc;
      remove_index = ci;
      continue;
    }
    uint32_t max = 0;
    rc = ChildMaxRecord(p, p.Count() - 1, &max);
    if (rc != 0) return rc;
    p.SetMaxRecord(max);
    bool changed = max != old_max || std::memcmp(old_last, p.Value(p.Count() - 1, e), value_length_) != 0;
    if (p.Count() * 2 < per_page) {
      // A sparse page joins a neighbour when both fit in one page; the
      // surviving page keeps the greater entries, so its value stays.
      Page sibling;
      if (ci > 0) {
        rc = ReadPage(parent.page.Number(ci - 1, e), p.Height(), sibling);
        if (rc != 0) return rc;
        if (sibling.Count() + p.Count() <= per_page) {
          int n = sibling.Count();
          std::memmove(p.Entry(n, e), p.Entry(0, e), static_cast<size_t>(p.Count()) * e);
          std::memcpy(p.Entry(0, e), sibling.Entry(0, e), static_cast<size_t>(n) * e);
          p.SetCount(p.Count() + n);
          rc = WritePage(p);
          if (rc == 0) rc = Free(sibling.number);
          if (rc != 0) return rc;
          // The parent updates this page's entry, then drops the sibling's.
          child_changed = changed;
          remove_index = ci - 1;
          continue;
        }
      } else if (ci + 1 < parent.page.Count()) {
        rc = ReadPage(parent.page.Number(ci + 1, e), p.Height(), sibling);
        if (rc != 0) return rc;
        if (sibling.Count() + p.Count() <= per_page) {
          int n = p.Count();
          std::memmove(sibling.Entry(n, e), sibling.Entry(0, e), static_cast<size_t>(sibling.Count()) * e);
          std::memcpy(sibling.Entry(0, e), p.Entry(0, e), static_cast<size_t>(n) * e);
          sibling.SetCount(sibling.Count() + n);
          rc = WritePage(sibling);
          if (rc == 0) rc = Free(p.number);
          if (rc != 0) return rc;
          remove_index = ci;
          continue;
        }
      }
    }
    rc = WritePage(p);
    if (rc != 0) return rc;
    child_changed = changed;
    if (!child_changed) break;
  }
  if (reached_root) {
    Page& root = path.front().page;
    if (root.Count() == 0) {
      root.SetHeight(0);
      root.SetMaxRecord(0);
      header_.levels = 1;
    } else {
      uint32_t max = 0;
      rc = ChildMaxRecord(root, root.Count() - 1, &max);
      if (rc != 0) return rc;
      root.SetMaxRecord(max);
    }
    rc = WritePage(root);
    if (rc != 0) return rc;
    // A root with a single child gives way to it.
    while (header_.levels > 1) {
      Page top;
      rc = ReadPage(header_.root, header_.levels - 1, top);
      if (rc != 0) return rc;
      if (top.Count() != 1) break;
      uint32_t child = top.Number(0, e);
      rc = Free(top.number);
      if (rc != 0) return rc;
      header_.root = child;
      --header_.levels;
    }
  }
  --header_.count;
  return WriteHeader();
}

int KeyFile::BulkLoad(const std::vector<uint8_t>& packed, uint32_t count) {
  const uint32_t e = EntryLength();
  const uint32_t per_page = PerPage();
  header_ = KeyFileHeader();
  header_.kind = kind_;
  header_.per_page = static_cast<uint8_t>(per_page);
  header_.components = components_;
  header_.entry_length = static_cast<uint16_t>(e);
  header_.pages = 0;
  struct Upper {
    uint32_t page;
    uint32_t max_record;
    const uint8_t* value;
  };
  std::vector<Upper> level;
  std::vector<uint8_t> values;  // the greatest value of each page of the level
  int height = 0;
  if (count == 0) {
    Page root;
    root.Clear();
    root.number = header_.pages = 1;
    int rc = WritePage(root);
    if (rc != 0) return rc;
    level.push_back({1, 0, nullptr});
  }
  for (uint32_t start = 0; start < count; start += per_page) {
    Page page;
    page.Clear();
    page.number = ++header_.pages;
    uint32_t n = std::min(per_page, count - start);
    page.SetCount(static_cast<int>(n));
    std::memcpy(page.Entry(0, e), packed.data() + static_cast<size_t>(start) * e, static_cast<size_t>(n) * e);
    page.SetMaxRecord(page.Number(static_cast<int>(n) - 1, e));
    int rc = WritePage(page);
    if (rc != 0) return rc;
    level.push_back({page.number, page.MaxRecord(), packed.data() + static_cast<size_t>(start + n - 1) * e + 4});
  }
  while (level.size() > 1) {
    ++height;
    std::vector<Upper> next;
    std::vector<uint8_t> next_values;
    next_values.reserve((level.size() / per_page + 1) * value_length_);
    for (size_t start = 0; start < level.size(); start += per_page) {
      Page page;
      page.Clear();
      page.number = ++header_.pages;
      page.SetHeight(height);
      size_t n = std::min<size_t>(per_page, level.size() - start);
      page.SetCount(static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) {
        StoreU32(page.Entry(static_cast<int>(i), e), level[start + i].page);
        std::memcpy(page.Entry(static_cast<int>(i), e) + 4, level[start + i].value, value_length_);
      }
      page.SetMaxRecord(level[start + n - 1].max_record);
      int rc = WritePage(page);
      if (rc != 0) return rc;
      next_values.insert(next_values.end(), level[start + n - 1].value, level[start + n - 1].value + value_length_);
      next.push_back({page.number, page.MaxRecord(), nullptr});
    }
    for (size_t i = 0; i < next.size(); ++i) next[i].value = next_values.data() + i * value_length_;
    level = std::move(next);
    values = std::move(next_values);
  }
  header_.root = level.front().page;
  header_.levels = static_cast<uint16_t>(height + 1);
  header_.count = count;
  header_.consistent = 1;
  int rc = WriteHeader();
  if (rc != 0) return rc;
  return IoError(file_.Truncate((uint64_t{header_.pages} + 1) * kPageSize));
}

int KeyFile::CheckPage(uint32_t number, int height, std::vector<bool>& seen, std::vector<uint8_t>& last,
                       uint32_t* last_record, bool* have_last, uint64_t* entries, std::string* why) {
  const uint32_t e = EntryLength();
  auto fail = [&](const std::string& text) {
    if (why != nullptr) *why = "page " + std::to_string(number) + ": " + text;
    return kInvalidKeyFile;
  };
  if (number == 0 || number > header_.pages) return fail("page number out of range");
  if (seen[number]) return fail("page reached twice");
  seen[number] = true;
  Page p;
  int rc = ReadPage(number, height, p);
  if (rc != 0) return fail("unreadable, wrong height or overfull");
  bool is_root = number == header_.root;
  if (p.Count() == 0 && !(is_root && height == 0)) return fail("empty page");
  for (int i = 0; i < p.Count(); ++i) {
    if (height == 0) {
      const uint8_t* v = p.Value(i, e);
      uint32_t r = p.Number(i, e);
      if (*have_last && CompareEntry(last.data(), *last_record, v, r, value_length_) >= 0) {
        return fail("entries out of order at " + std::to_string(i));
      }
      last.assign(v, v + value_length_);
      *last_record = r;
      *have_last = true;
      ++*entries;
    } else {
      rc = CheckPage(p.Number(i, e), height - 1, seen, last, last_record, have_last, entries, why);
      if (rc != 0) return rc;
      if (std::memcmp(last.data(), p.Value(i, e), value_length_) != 0) {
        return fail("entry " + std::to_string(i) + " is not the greatest value below it");
      }
      Page child;
      rc = ReadPage(p.Number(i, e), height - 1, child);
      if (rc != 0 || child.MaxRecord() != *last_record) {
        return fail("child of entry " + std::to_string(i) + " has a wrong greatest record");
      }
    }
  }
  if (p.Count() > 0 && p.MaxRecord() != *last_record) return fail("wrong greatest record");
  return 0;
}

int KeyFile::CheckTree(std::string* why) {
  int rc = ReadHeader();
  if (rc != 0) {
    if (why != nullptr) *why = "bad header";
    return rc;
  }
  std::vector<bool> seen(static_cast<size_t>(header_.pages) + 1, false);
  std::vector<uint8_t> last;
  uint32_t last_record = 0;
  bool have_last = false;
  uint64_t entries = 0;
  rc = CheckPage(header_.root, header_.levels - 1, seen, last, &last_record, &have_last, &entries, why);
  if (rc != 0) return rc;
  if (entries != header_.count) {
    if (why != nullptr) *why = "header counts " + std::to_string(header_.count) + ", tree holds " + std::to_string(entries);
    return kInvalidKeyFile;
  }
  uint32_t free_page = header_.free_head;
  uint32_t steps = 0;
  while (free_page != 0) {
    if (free_page > header_.pages || seen[free_page] || ++steps > header_.pages) {
      if (why != nullptr) *why = "free chain broken at page " + std::to_string(free_page);
      return kInvalidKeyFile;
    }
    seen[free_page] = true;
    Page page;
    bool whole = false;
    int err = file_.ReadWhole(uint64_t{free_page} * kPageSize, page.b, kPageSize, &whole);
    if (err != 0 || !whole || page.Height() != kFreeHeight) {
      if (why != nullptr) *why = "free page " + std::to_string(free_page) + " not marked free";
      return kInvalidKeyFile;
    }
    free_page = LoadU32(page.b + 6);
  }
  return 0;
}

int KeyFile::Entries(std::vector<KeyEntry>* out) {
  out->clear();
  KeyEntry entry;
  bool found = false;
  int rc = First(&entry, &found);
  while (rc == 0 && found) {
    out->push_back(entry);
    rc = Seek(entry.value.data(), entry.record, true, &entry, &found);
  }
  return rc;
}

}  // namespace pw::files::dat21
