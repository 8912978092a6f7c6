// The ordered set of all records of a keyed file: one tree of pages over a
// PageStore, keyed bytewise (keyed_page.h CompareKeys); keys are unique.
//
// Invariants (checked by keyed_check.h):
//  1. leaves have level 0; a child has its parent's level - 1;
//  2. keys ascend strictly within a page and across the leaves;
//  3. every key under child i (i > 0) is >= separator i and every key under
//     child i - 1 is < separator i;
//  4. no page is empty: a page that loses its last record is freed, and a
//     root with one child gives way to it.
// Every public operation leaves the tree complete, so a commit may follow
// any of them (PageStore::MaybeSpill).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "files/keyed/keyed_page.h"
#include "files/keyed/page_store.h"

namespace pw::files::keyed {

struct Entry {
  std::vector<uint8_t> key;
  std::vector<uint8_t> data;
};

enum class Seek { kAtOrAfter, kAfter, kAtOrBefore, kBefore };

// Remembers where the last search ended, so that stepping to a neighbour,
// or finding a key that lies within the same leaf, needs no descent while
// nothing changed. Valid only with the store it came from: holders drop it
// when the store closes.
struct SeekHint {
  const Page* page = nullptr;
  uint64_t epoch = 0;
  uint64_t mods = 0;
  size_t index = 0;
};

// Codes: 0; 36 after an internal error; 47 for a record too large for a
// page; I/O codes of the store.
class Tree {
 public:
  explicit Tree(PageStore& store) : store_(store) {}

  // The record with `key`; *found false when there is none.
  int Get(Bytes key, std::vector<uint8_t>* data, bool* found, SeekHint* hint = nullptr);
  // Inserts, or replaces the data of an existing key when `replace`;
  // *existed tells which (nothing changes when it existed and !replace).
  int Put(Bytes key, Bytes data, bool replace, bool* existed);
  int Erase(Bytes key, bool* found);
  // The neighbour of `key` in the direction asked; *found false at an end.
  int Find(Bytes key, Seek how, Entry& out, bool* found, SeekHint* hint = nullptr);

 private:
  struct Step {
    uint32_t ref;
    size_t index;
  };
  struct Path {
    std::array<Step, kMaxLevel + 2> steps;
    int depth = 0;  // steps[0] is the root; steps[depth - 1] the leaf
  };
  // `bounds`, when given, receives the key range the parents route to the leaf.
  int Descend(Bytes key, Path& path, Page** leaf, PutFinger* bounds = nullptr);
  // A valid finger whose range holds `key`; null when none.
  PutFinger* FingerFor(Bytes key);
  int LeftmostFrom(uint32_t ref, Path& path, bool rightmost, Page** leaf);
  int SplitUp(Path& path, Page* page);
  int Split(Path& path, int at, Page* page, size_t insert_pos);
  int RemoveEmpty(Path& path);
  int Deliver(Page* leaf, size_t index, Entry& out, SeekHint* hint);
  // The hint's leaf when it is still valid and `key` lies between its first
  // and last keys (so no other leaf can hold it); null otherwise.
  Page* FingerLeaf(Bytes key, const SeekHint* hint);

  PageStore& store_;
};

}  // namespace pw::files::keyed
