/*
 * Implements a B+ tree of byte-string keys on pages from a PageStore: level 0 leaves hold key/data
 * records, and each higher page holds, per child, the lowest key that reaches it plus its page
 * reference. Get and Find descend from the root unless a SeekHint still names an unchanged leaf
 * (same store epoch, same page mods) that covers the key; Find follows the descent path to a
 * neighbouring leaf when it runs off an edge. Put reuses PutFingers kept in the store, leaves
 * whose key range is known from an earlier descent, so runs of nearby inserts skip the descent; an
 * overflowing page is split and the split carried upwards. Erase frees only pages that become
 * empty and shrinks a root with one child.
 */
#include "files/keyed/keyed_tree.h"

#include <cstdint>

namespace pw::files::keyed {
namespace {

constexpr int kRecordTooLarge = 47;
constexpr size_t kMiddle = SIZE_MAX;  // split by size, not by where a record went
// insert_pos values above kAfterInsert / 2 encode a cut: an insert at index 3 passes kAfterInsert
// - 3, and Split turns that into cut 4, keeping records 0 to 3 on the left.
constexpr size_t kAfterInsert = SIZE_MAX / 2;  // kAfterInsert - i: cut after record i

}  // namespace

// Fills path with one step per level, page and chosen slot; at the leaf the slot is the first with
// a key >= key. With bounds it also records the separators around each chosen child, so they end
// up holding the key range the leaf covers, for Put's fingers.
int Tree::Descend(Bytes key, Path& path, Page** leaf, PutFinger* bounds) {
  path.depth = 0;
  *leaf = nullptr;
  if (bounds) bounds->has_low = bounds->has_high = false;
  uint32_t ref = store_.Head().root;
  int expected_level = -1;
  while (true) {
    // A path deeper than any tree can be means the page links loop or are broken.
    if (path.depth > kMaxLevel) return store_.Corrupt(kErrBadTree);
    Page* page = nullptr;
    int rc = store_.GetPage(ref, &page);
    if (rc != 0) return rc;
    // Each child must be exactly one level below its parent.
    if (expected_level >= 0 && page->level != expected_level) return store_.Corrupt(kErrBadTree);
    if (page->level == 0) {
      path.steps[path.depth++] = {ref, page->LowerBound(key)};
      *leaf = page;
      return 0;
    }
    // An interior page needs one child per separator.
    if (page->Count() == 0 || page->children.size() != page->Count()) return store_.Corrupt(kErrBadTree);
    size_t child = page->ChildFor(key);
    path.steps[path.depth++] = {ref, child};
    // Each level's separators lie within the range of the level above.
    if (bounds && child > 0) {
      // Deeper levels overwrite these and so narrow the range; a bound set higher up stays when
      // the child sits at an edge of its page.
      bounds->low.assign(page->Key(child).begin(), page->Key(child).end());
      bounds->has_low = true;
    }
    if (bounds && child + 1 < page->Count()) {
      bounds->high.assign(page->Key(child + 1).begin(), page->Key(child + 1).end());
      bounds->has_high = true;
    }
    expected_level = page->level - 1;
    ref = page->children[child];
  }
}

// Descends from ref to its first leaf (or its last, with rightmost), appending steps to path after
// its current depth.
int Tree::LeftmostFrom(uint32_t ref, Path& path, bool rightmost, Page** leaf) {
  int expected_level = -1;
  while (true) {
    if (path.depth > kMaxLevel) return store_.Corrupt(kErrBadTree);
    Page* page = nullptr;
    int rc = store_.GetPage(ref, &page);
    if (rc != 0) return rc;
    if (expected_level >= 0 && page->level != expected_level) return store_.Corrupt(kErrBadTree);
    if (page->Count() == 0) return store_.Corrupt(kErrBadTree);
    size_t index = rightmost ? page->Count() - 1 : 0;
    path.steps[path.depth++] = {ref, index};
    if (page->level == 0) {
      *leaf = page;
      return 0;
    }
    if (page->children.size() != page->Count()) return store_.Corrupt(kErrBadTree);
    expected_level = page->level - 1;
    ref = page->children[index];
  }
}

int Tree::Deliver(Page* leaf, size_t index, Entry& out, SeekHint* hint) {
  Bytes k = leaf->Key(index), d = leaf->Data(index);
  out.key.assign(k.begin(), k.end());
  out.data.assign(d.begin(), d.end());
  // The hint keeps the leaf, the store epoch and the leaf's mods, so a later call can tell whether
  // the leaf is still as it was delivered.
  if (hint) *hint = {leaf, store_.Epoch(), leaf->mods, index};
  return 0;
}

// Returns the hint's leaf only when it is unchanged since the hint was taken and key lies between
// its first and last keys, so a search of that leaf alone gives the same answer as a descent.
Page* Tree::FingerLeaf(Bytes key, const SeekHint* hint) {
  if (hint == nullptr || hint->page == nullptr || hint->epoch != store_.Epoch() || hint->mods != hint->page->mods) {
    return nullptr;
  }
  Page* page = const_cast<Page*>(hint->page);
  if (page->level != 0 || page->Count() == 0) return nullptr;
  if (CompareKeys(page->Key(0), key) > 0 || CompareKeys(page->Key(page->Count() - 1), key) < 0) return nullptr;
  store_.Used(page);
  return page;
}

int Tree::Get(Bytes key, std::vector<uint8_t>* data, bool* found, SeekHint* hint) {
  *found = false;
  if (store_.Head().root == kNoPage) return 0;
  if (Page* leaf = FingerLeaf(key, hint)) {
    size_t i = leaf->LowerBoundFrom(key, hint->index);
    if (i < leaf->Count() && CompareKeys(leaf->Key(i), key) == 0) {
      *found = true;
      if (data) data->assign(leaf->Data(i).begin(), leaf->Data(i).end());
    }
    // Clamped to a valid slot so the hint stays within the leaf for the next call.
    hint->index = i < leaf->Count() ? i : leaf->Count() - 1;
    return 0;
  }
  Path path;
  Page* leaf = nullptr;
  int rc = Descend(key, path, &leaf);
  if (rc != 0) return rc;
  // First slot with a key >= key; it equals Count() when key is past the leaf's last key.
  size_t i = path.steps[path.depth - 1].index;
  if (i < leaf->Count() && CompareKeys(leaf->Key(i), key) == 0) {
    *found = true;
    if (data) data->assign(leaf->Data(i).begin(), leaf->Data(i).end());
  }
  // An empty leaf has no slot for the hint to point at.
  if (hint && leaf->Count() > 0) *hint = {leaf, store_.Epoch(), leaf->mods, i < leaf->Count() ? i : leaf->Count() - 1};
  return 0;
}

int Tree::Find(Bytes key, Seek how, Entry& out, bool* found, SeekHint* hint) {
  *found = false;
  if (store_.Head().root == kNoPage) return 0;
  // Fast path: the neighbour of the record the hint stands on.
  if (hint && hint->page && hint->epoch == store_.Epoch() && hint->mods == hint->page->mods &&
      hint->index < hint->page->Count() && CompareKeys(hint->page->Key(hint->index), key) == 0) {
    Page* page = const_cast<Page*>(hint->page);
    // The hint stands on key itself, usually the entry last delivered, so kAfter and kBefore are
    // the next or previous slot; at a page edge the slower paths take over.
    if (how == Seek::kAfter && hint->index + 1 < page->Count()) {
      *found = true;
      return Deliver(page, hint->index + 1, out, hint);
    }
    if (how == Seek::kBefore && hint->index > 0) {
      *found = true;
      return Deliver(page, hint->index - 1, out, hint);
    }
    if (how == Seek::kAtOrAfter || how == Seek::kAtOrBefore) {
      *found = true;
      return Deliver(page, hint->index, out, hint);
    }
  }
  // A key within the hint's leaf: search that leaf only.
  if (Page* leaf = FingerLeaf(key, hint)) {
    size_t i = leaf->LowerBoundFrom(key, hint->index);  // < Count(): the last key is >= key
    bool equal = CompareKeys(leaf->Key(i), key) == 0;
    // kAfter with an unequal slot means that slot already holds the first key above key.
    if (how == Seek::kAtOrAfter || (how == Seek::kAfter && !equal)) {
      *found = true;
      return Deliver(leaf, i, out, hint);
    }
    if (how == Seek::kAfter && i + 1 < leaf->Count()) {
      *found = true;
      return Deliver(leaf, i + 1, out, hint);
    }
    if (how == Seek::kAtOrBefore && equal) {
      *found = true;
      return Deliver(leaf, i, out, hint);
    }
    if ((how == Seek::kAtOrBefore || how == Seek::kBefore) && i > 0) {
      *found = true;
      return Deliver(leaf, i - 1, out, hint);
    }
  }
  Path path;
  Page* leaf = nullptr;
  int rc = Descend(key, path, &leaf);
  if (rc != 0) return rc;
  size_t i = path.steps[path.depth - 1].index;  // first >= key
  bool equal = i < leaf->Count() && CompareKeys(leaf->Key(i), key) == 0;
  bool forward = how == Seek::kAtOrAfter || how == Seek::kAfter;
  if (forward) {
    // Example: leaf keys 10, 20, 30 and key 20 give 20 for kAtOrAfter, 30 for kAfter, 20 for
    // kAtOrBefore and 10 for kBefore. Key 35 gives index 3, so kBefore gives 30 and kAfter climbs
    // to the next leaf.
    if (how == Seek::kAfter && equal) ++i;
    if (i < leaf->Count()) {
      *found = true;
      return Deliver(leaf, i, out, hint);
    }
  } else {
    if (how == Seek::kAtOrBefore && equal) {
      *found = true;
      return Deliver(leaf, i, out, hint);
    }
    if (i > 0) {
      *found = true;
      return Deliver(leaf, i - 1, out, hint);
    }
  }
  // Off this leaf's edge: climb to the nearest ancestor with a sibling.
  for (int level = path.depth - 2; level >= 0; --level) {
    Step& step = path.steps[level];
    Page* page = nullptr;
    rc = store_.GetPage(step.ref, &page);
    if (rc != 0) return rc;
    size_t next;
    if (forward) {
      if (step.index + 1 >= page->Count()) continue;
      next = step.index + 1;
    } else {
      if (step.index == 0) continue;
      next = step.index - 1;
    }
    // Cutting the path at this level and moving its slot makes it lead into the sibling subtree,
    // which LeftmostFrom then follows down.
    path.depth = level + 1;
    step.index = next;
    Page* target = nullptr;
    rc = LeftmostFrom(page->children[next], path, !forward, &target);
    if (rc != 0) return rc;
    *found = true;
    // Forward lands on the sibling subtree's first entry, backward on its last.
    return Deliver(target, forward ? 0 : target->Count() - 1, out, hint);
  }
  // No ancestor has a sibling that way: key lies beyond the tree's first or last entry.
  return 0;
}

// A finger applies when its leaf is unchanged and alive and key lies in its [low, high) range, so
// Descend would reach the same leaf.
PutFinger* Tree::FingerFor(Bytes key) {
  for (PutFinger& f : store_.Fingers()) {
    if (f.leaf == nullptr || f.epoch != store_.Epoch() || f.mods != f.leaf->mods || f.leaf->dead) continue;
    if (f.has_low && CompareKeys(key, f.low) < 0) continue;
    if (f.has_high && CompareKeys(key, f.high) >= 0) continue;
    return &f;
  }
  return nullptr;
}

int Tree::Put(Bytes key, Bytes data, bool replace, bool* existed) {
  *existed = false;
  // Key plus data above 0xFFFF bytes is refused with kRecordTooLarge.
  if (key.size() + data.size() > 0xFFFF) return kRecordTooLarge;
  // An empty tree first gets a leaf as its root.
  if (store_.Head().root == kNoPage) {
    Page* root = store_.NewPage(0);
    store_.Head().root = root->ref;
    store_.HeaderChanged();
  }
  Path path;
  path.depth = 0;  // no path yet: the finger's leaf needs none unless it splits
  Page* leaf = nullptr;
  size_t i = 0;
  PutFinger* finger = FingerFor(key);
  if (finger != nullptr) {
    leaf = finger->leaf;
    store_.Used(leaf);
    i = leaf->LowerBound(key);
  } else {
    // Fingers are taken over in turn.
    auto& fingers = store_.Fingers();
    finger = nullptr;
    // Takes the first stale finger, one whose leaf has changed or whose epoch has passed.
    for (PutFinger& f : fingers) {
      if (f.leaf == nullptr || f.epoch != store_.Epoch() || f.mods != f.leaf->mods) {
        finger = &f;
        break;
      }
    }
    if (finger == nullptr) {
      // All in use: the oldest goes, the rest move down.
      PutFinger oldest = std::move(fingers[0]);
      for (size_t k = 1; k < fingers.size(); ++k) fingers[k - 1] = std::move(fingers[k]);
      fingers.back() = std::move(oldest);
      finger = &fingers.back();
    }
    // Cleared before Descend fills its bounds, so a failed descent leaves no finger pointing at a
    // leaf.
    finger->leaf = nullptr;
    int rc = Descend(key, path, &leaf, finger);
    if (rc != 0) return rc;
    i = path.steps[path.depth - 1].index;
  }
  // The leaf changes below; the finger follows it unless it splits.
  auto keep = [&] {
    finger->leaf = leaf;
    finger->epoch = store_.Epoch();
    // Taking the mods after the change keeps the finger valid for the next Put; its bounds still
    // hold because the leaf did not split.
    finger->mods = leaf->mods;
    return 0;
  };
  auto need_path = [&]() -> int {
    // A finger hit skipped the descent; Split needs the full path, so it is taken now and must
    // reach the same leaf.
    if (path.depth > 0) return 0;
    Page* again = nullptr;
    int rc = Descend(key, path, &again);
    if (rc == 0 && again != leaf) rc = store_.Corrupt(kErrBadTree);
    return rc;
  };
  if (i < leaf->Count() && CompareKeys(leaf->Key(i), key) == 0) {
    *existed = true;
    // An existing key is left as it is unless replace is set.
    if (!replace) return 0;
    // The new data may be larger, so the leaf can overflow and split below just as after an
    // insert.
    leaf->SetData(i, data);
    i = leaf->LowerBound(key);
  } else {
    // Detects an ascending run: the previous insert into this leaf was at the slot just before
    // this one.
    bool sequential = leaf->last_insert != SIZE_MAX && leaf->last_insert + 1 == i;
    leaf->Insert(i, key, data);
    leaf->last_insert = i;
    if (leaf->Fits()) return keep();
    // A split changes the leaf's key range, so the finger is dropped.
    finger->leaf = nullptr;
    int rc = need_path();
    if (rc != 0) return rc;
    // Ascending inserts in mid-page: cut right after the new record, so that
    // the next ones land at the end of a page.
    if (sequential && i + 1 < leaf->Count()) return Split(path, path.depth - 1, leaf, kAfterInsert - i);
  }
  if (leaf->Fits()) return keep();
  finger->leaf = nullptr;
  int rc = need_path();
  if (rc != 0) return rc;
  return Split(path, path.depth - 1, leaf, i);
}

// Splits `page` (at path.steps[at]) into it and a new right sibling, and
// carries the split upwards while parents overflow.
int Tree::Split(Path& path, int at, Page* page, size_t insert_pos) {
  const size_t n = page->Count();
  // A single record that does not fit a page cannot be split.
  if (n < 2) return kRecordTooLarge;
  // Cut choices for n records: an encoded cut after record i keeps 0..i on the left; an insert at
  // the last slot moves only the new record right, so ascending keys fill pages; an insert at slot
  // 0 keeps only the new record on the left; otherwise the cut falls where the running sum of
  // record sizes, each plus 5, first reaches half of Fill().
  size_t cut;
  if (insert_pos != kMiddle && insert_pos > kAfterInsert / 2) cut = kAfterInsert - insert_pos + 1;
  else if (insert_pos != kMiddle && insert_pos + 1 >= n) cut = n - 1;      // growing at the end: the new record alone
  else if (insert_pos == 0) cut = 1;        // growing at the front
  else {
    uint32_t half = page->Fill() / 2, sum = 0;
    cut = 1;
    for (size_t k = 0; k + 1 < n; ++k) {
      sum += static_cast<uint32_t>(page->Record(k).size()) + 5;
      if (sum >= half) {
        cut = k + 1;
        break;
      }
    }
  }
  Page* right = store_.NewPage(page->level);
  page->MoveTailTo(cut, *right);
  // One side may still be too large when records differ much in size.
  if (!page->Fits() && page->Count() >= 2) {
    // Rare: the cut left too much behind; cut in the middle instead.
    right->MoveTailTo(0, *page);
    page->MoveTailTo(page->Count() / 2, *right);
  }
  // The right page's first key becomes its separator in the parent.
  std::vector<uint8_t> sep(right->Key(0).begin(), right->Key(0).end());
  if (at == 0) {
    // A split root gets a new root one level up with two children; the first separator is the left
    // page's first key.
    Page* root = store_.NewPage(static_cast<uint8_t>(page->level + 1));
    std::vector<uint8_t> first(page->Key(0).begin(), page->Key(0).end());
    root->Insert(0, first, {}, page->ref);
    root->Insert(1, sep, {}, right->ref);
    store_.Head().root = root->ref;
    store_.HeaderChanged();
    // Both halves must fit; split again from the new root when not.
    Path fresh;
    fresh.depth = 2;
    fresh.steps[0] = {root->ref, 0};
    fresh.steps[1] = {page->ref, 0};
    if (!page->Fits()) {
      int rc = Split(fresh, 1, page, kMiddle);
      if (rc != 0) return rc;
    }
    if (!right->Fits()) {
      fresh.depth = 2;
      fresh.steps[0] = {store_.Head().root, 0};
      // Re-descend for the right page's parent.
      Path again;
      Page* leaf = nullptr;
      int rc = Descend(right->Key(0), again, &leaf);
      if (rc != 0) return rc;
      // Steps run from the root down, so a page of level L sits at step depth - 1 - L: in a
      // three-level path a leaf is step 2.
      int level_at = again.depth - 1 - right->level;
      return Split(again, level_at, right, kMiddle);
    }
    return 0;
  }
  Page* parent = nullptr;
  int rc = store_.GetPage(path.steps[at - 1].ref, &parent);
  if (rc != 0) return rc;
  // The new page goes right after the split page's slot in the parent.
  size_t pos = path.steps[at - 1].index + 1;
  parent->Insert(pos, sep, {}, right->ref);
  if (!parent->Fits()) {
    // pos is passed as the insert position so the parent's cut follows the same choices as a
    // leaf's.
    rc = Split(path, at - 1, parent, pos);
    if (rc != 0) return rc;
  }
  // The parent's split may have moved these pages under other parents, so the old path is not
  // reused; each side that still overflows is found again by descent and cut in the middle.
  for (Page* side : {page, right}) {
    if (side->Fits()) continue;
    Path again;
    Page* leaf = nullptr;
    rc = Descend(side->Key(0), again, &leaf);
    if (rc != 0) return rc;
    rc = Split(again, again.depth - 1 - side->level, side, kMiddle);
    if (rc != 0) return rc;
  }
  return 0;
}

int Tree::Erase(Bytes key, bool* found) {
  *found = false;
  if (store_.Head().root == kNoPage) return 0;
  Path path;
  Page* leaf = nullptr;
  int rc = Descend(key, path, &leaf);
  if (rc != 0) return rc;
  size_t i = path.steps[path.depth - 1].index;
  if (i >= leaf->Count() || CompareKeys(leaf->Key(i), key) != 0) return 0;
  *found = true;
  // Pages are only freed once empty; a page with few records is left as it is.
  leaf->Erase(i);
  if (leaf->Count() == 0) return RemoveEmpty(path);
  return 0;
}

// Frees the empty page at the path's end and its parents that empty in turn;
// then lets a root with one child give way to it.
int Tree::RemoveEmpty(Path& path) {
  int at = path.depth - 1;
  while (at >= 0) {
    Page* page = nullptr;
    int rc = store_.GetPage(path.steps[at].ref, &page);
    if (rc != 0) return rc;
    // Stops at the first level whose page still has records after its child's slot was removed.
    if (page->Count() != 0) break;
    store_.Drop(page);
    // The root itself emptied: the tree becomes empty.
    if (at == 0) {
      store_.Head().root = kNoPage;
      store_.HeaderChanged();
      return 0;
    }
    Page* parent = nullptr;
    rc = store_.GetPage(path.steps[at - 1].ref, &parent);
    if (rc != 0) return rc;
    // Removes the slot that pointed at the freed page, which may empty the parent in turn.
    parent->Erase(path.steps[at - 1].index);
    --at;
  }
  for (;;) {
    Page* root = nullptr;
    int rc = store_.GetPage(store_.Head().root, &root);
    if (rc != 0) return rc;
    // A root with one child adds a level for nothing, so the child becomes the root, repeatedly
    // until the root is a leaf or has two or more children.
    if (root->level == 0 || root->Count() != 1) return 0;
    uint32_t child = root->children[0];
    store_.Drop(root);
    store_.Head().root = child;
    store_.HeaderChanged();
  }
}

}  // namespace pw::files::keyed
