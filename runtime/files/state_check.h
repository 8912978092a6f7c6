// The per-file state check and update that every driver runs around each
// operation, with one row of masks per operation code.
//
// A driver calls, for each operation:
//   int rc = CheckState(op, target, args);   // after creating file.state
//   if (rc == 0) rc = <do the work>;
//   else if (rc == kStateRefused) rc = <its own choice, e.g. RefusalCode(op)>;
//   UpdateState(op, target, rc);
//
// Invariants the masks keep (bits of files/file_decl.h):
//   1. Nothing of an open outlives it: a successful CLOSE clears every bit
//      but kStBuilding (the table alone would leave the current record,
//      the sequence and the locks set for the next OPEN).
//   2. kStHeld and kStWatch end with the next read of a record.
//   3. kStLogout is set by LOGOUT and cleared only by COMMIT or ROLLBACK;
//      while it is set CLOSE, BUILD, PACK, EMPTY, UNLOCK are refused (56).
//   4. kStBuilding blocks every operation but CLOSE, NAME, GET_PROPERTY,
//      BUILDevent and GETPROPERTYkey (92).
// Bits 0x0400, 0x1000 and 0x2000 are moved only by the table: 0x2000 is set
// by SET and RESET and cleared when a read fails; 0x0400 and 0x1000 are set
// by no row and free for a driver's own marks (writes clear both, RELEASE
// clears 0x1000). A failed operation also clears 0x0200 and 0x0400.
#pragma once

#include <cstdint>

#include "files/file_decl.h"

namespace pw::files {

struct StateMasks {
  uint32_t required = 0;
  uint32_t forbidden = 0;
  uint32_t set = 0;
  uint32_t cleared = 0;
  uint32_t cleared_on_failure = 0;
};

// The row of `op`; all zero outside 0..93.
const StateMasks& MasksFor(int op);

// The check refused the operation without naming a code; the driver picks
// one (RefusalCode gives the usual choice).
constexpr int kStateRefused = -1;

// Checks `op` against the file's bits (target.file->state must exist) and,
// for a key built on demand, the key's usable bit. Before an operation that
// may run on a closed file, takes the current NAME, OWNER and driver string
// into the state (unless fixed and already taken). Returns 0 to go ahead,
// a file error code (37, 46, 33, 63, 5, 52, 56, 92, 35, 80), or
// kStateRefused.
int CheckState(int op, const OpTarget& target, const ArgList& args);

// The same check on bare bits, for tests and drivers that keep more than
// one state (`key_bits` is used only when `on_demand_key`).
int CheckBits(int op, uint32_t file_bits, bool on_demand_key, uint32_t key_bits, const ArgList& args);

// Applies the row after the operation: on success sets and clears; on
// failure clears the failure mask and 0x0200 | 0x0400. Bit 0x0100 of a key
// operation goes to the key's state. A successful CLOSE clears every bit
// but kStBuilding, and the usable bit of every key built on demand.
void UpdateState(int op, const OpTarget& target, int result);
void UpdateBits(int op, uint32_t& file_bits, uint32_t* key_bits, int result);

// The code for a refusal without one of its own: 32 for LOCK on a locked
// file, 91 for COMMIT/ROLLBACK outside LOGOUT, 0 (nothing to do, report
// success without acting) for STREAM in STREAM mode, UNLOCK of an unlocked
// file and INVIEW inside a view, 80 otherwise.
int RefusalCode(int op);

// The bits an OPEN or SHARE in `mode` (AccessMode) adds besides kStOpen,
// which the table leaves to the driver: kStWrite unless read-only,
// kStExclusive for deny-all. CLOSE clears them again.
uint32_t OpenModeBits(int mode);

// Takes the current NAME, OWNER and driver string of `file` into its state.
void TakeDeclTexts(FileDecl& file);

}  // namespace pw::files
