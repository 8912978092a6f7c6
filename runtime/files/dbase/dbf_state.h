// The dBase driver's per-file state and its operations (internal to the
// driver library).
//
// Invariants:
//   1. While open, `header` is the file's header as read at OPEN, with the
//      record count raised by this open's appends; `bindings` name a column
//      of `header` for every declared field that has one.
//   2. Nothing is written to a file this open has only read: the header is
//      written back (date of last update and count) only after a write.
//   3. Every record number handed out lies in 1..header.records; every read
//      checks that the bytes it asked for were there.
//   4. `live` is the number of records without the deleted mark.
//
// CLOSED -> OPEN [DoOpen] -> CLOSED [DoClose]; CREATE and REMOVE run on a
// closed file. Cursor: NONE -> ENDS [SET(file)] or PENDING n [SET(file, n)]
// -> ON n [NEXT, PREVIOUS]; a step past either end leaves the cursor where
// it was and answers 33.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/dbase/dbf_columns.h"
#include "files/dbase/dbf_format.h"
#include "files/file_decl.h"
#include "files/posix_file.h"

namespace pw::files::dbase {

enum class At : uint8_t { kNone, kEnds, kPending, kOn };

class DbaseState : public DriverFileState {
 public:
  PosixFile file;
  std::string path;  // operating-system path of the open file
  int os_error = 0;  // DOS number behind a 90
  Header header;
  CodePage cp = CodePage::k1251;
  std::vector<Binding> bindings;
  uint32_t live = 0;
  bool header_pending = false;  // date and count to write back

  At at = At::kNone;
  uint32_t cursor = 0;   // the pending record, or the one the cursor is on
  uint32_t current = 0;  // POINTER: the record in the buffer, 0 none

  // The file error for errno `err` (90 keeps the DOS number).
  int SysError(int err);
};

// The path of the file's current name, ".DBF" added when it has none.
std::string PathFor(const FileDecl& file, const DbaseState& s);

int DoOpen(FileDecl& file, DbaseState& s, int mode);
int DoCreate(FileDecl& file, DbaseState& s);
int DoClose(DbaseState& s);
int DoEmpty(DbaseState& s);
int DoRemove(FileDecl& file, DbaseState& s);
// Writes the date of last update and the record count when pending.
int WriteHeaderCounts(DbaseState& s);

int DoAdd(FileDecl& file, DbaseState& s, bool make_current);
int DoPut(FileDecl& file, DbaseState& s);
int DoDelete(DbaseState& s);
int DoGet(FileDecl& file, DbaseState& s, int64_t record);
int DoStep(FileDecl& file, DbaseState& s, bool forward, bool read, int64_t count);
// Whether a NEXT (`forward`) or PREVIOUS would find no record.
int DoAtEnd(DbaseState& s, bool forward, int64_t* out);

}  // namespace pw::files::dbase
