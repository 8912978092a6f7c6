// Page placement in the regions of the header: allocation by sliding the
// regions below down or pushing the regions above up, and freeing by moving
// a region's last page into the hole.
//
// Invariants kept (checked by ValidateRegions):
//  1. region i holds only pages of i units, packed without holes;
//  2. regions lie in class order; region 0 stays empty;
//  3. a page changes its reference only through PageMover::Move, which
//     also repoints the one reference to it (parent or root).
#pragma once

#include <cstdint>

#include "files/keyed/keyed_header.h"

namespace pw::files::keyed {

class PageMover {
 public:
  virtual ~PageMover() = default;
  // Moves the page of class `cls` at unit `from` to unit `to`; 0 or an
  // error code (the ranges may overlap).
  virtual int Move(uint32_t from, uint32_t to, uint32_t cls) = 0;
};

// Allocates a page of class `cls` (1..59); `*ref` receives its unit.
// 0, or an error code from the mover, or kErrBadHeader when the file
// would pass 2^31 bytes.
int AllocatePage(Header& h, uint32_t cls, PageMover& mover, uint32_t* ref);
// Frees the page at `ref` of class `cls`.
int FreePage(Header& h, uint32_t ref, uint32_t cls, PageMover& mover);

}  // namespace pw::files::keyed
