#include "files/keyed/region_alloc.h"

namespace pw::files::keyed {
namespace {

constexpr int kFull = -2;  // no room below: the caller pushes up instead

uint32_t Gap(const Header& h, int j) { return h.start[j + 1] - h.end[j]; }

// Makes `n` units free directly above region j by sliding region j (and,
// recursively, the regions below it) down. Region 0 never gives room.
int FreeAboveDown(Header& h, int j, uint32_t n, PageMover& mover) {
  uint32_t gap = Gap(h, j);
  if (gap >= n) return 0;
  if (j == 0) return kFull;
  const uint32_t cls = static_cast<uint32_t>(j);
  uint32_t need = (n - gap + cls - 1) / cls * cls;
  int rc = FreeAboveDown(h, j - 1, need, mover);
  if (rc != 0) return rc;
  while (Gap(h, j) < n) {
    if (h.end[j] > h.start[j]) {
      rc = mover.Move(h.end[j] - cls, h.start[j] - cls, cls);
      if (rc != 0) return rc;
    }
    h.start[j] -= cls;
    h.end[j] -= cls;
  }
  return 0;
}

// Makes `n` units free directly above region i by pushing the regions above
// it up. The top region has the end of the file above it.
int FreeAboveUp(Header& h, int i, uint32_t n, PageMover& mover) {
  if (i >= kMaxClass) return h.end[i] + uint64_t{n} > kMaxUnits ? kErrBadHeader : 0;
  while (Gap(h, i) < n) {
    const int up = i + 1;
    const uint32_t cls = static_cast<uint32_t>(up);
    uint32_t missing = n - Gap(h, i);
    int rc;
    if (h.PagesIn(up) <= 1) {
      rc = FreeAboveUp(h, up, missing, mover);
      if (rc != 0) return rc;
      if (h.end[up] > h.start[up]) {
        rc = mover.Move(h.start[up], h.start[up] + missing, cls);
        if (rc != 0) return rc;
      }
      h.start[up] += missing;
      h.end[up] += missing;
    } else {
      rc = FreeAboveUp(h, up, cls, mover);
      if (rc != 0) return rc;
      rc = mover.Move(h.start[up], h.end[up], cls);
      if (rc != 0) return rc;
      h.start[up] += cls;
      h.end[up] += cls;
    }
  }
  return 0;
}

}  // namespace

int AllocatePage(Header& h, uint32_t cls, PageMover& mover, uint32_t* ref) {
  const int i = static_cast<int>(cls);
  int rc = FreeAboveDown(h, i - 1, cls, mover);
  if (rc == 0) {
    h.start[i] -= cls;
    *ref = h.start[i];
    return 0;
  }
  if (rc != kFull) return rc;
  rc = FreeAboveUp(h, i, cls, mover);
  if (rc != 0) return rc;
  *ref = h.end[i];
  h.end[i] += cls;
  return 0;
}

int FreePage(Header& h, uint32_t ref, uint32_t cls, PageMover& mover) {
  const int i = static_cast<int>(cls);
  uint32_t last = h.end[i] - cls;
  if (last != ref) {
    int rc = mover.Move(last, ref, cls);
    if (rc != 0) return rc;
  }
  h.end[i] -= cls;
  return 0;
}

}  // namespace pw::files::keyed
