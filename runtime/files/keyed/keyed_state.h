// The driver's private state of one declared file (one open table) and the
// operations the driver entry (keyed_driver.cpp) calls.
//
// Life of a declared file:
//   CLOSED -> OPEN           [OPEN/SHARE: physical file opened or reused,
//                             table found, definition compared]
//   OPEN -> OPEN             [each operation: reader slot or writer lock,
//                             header reloaded, work, commit, lock released]
//   OPEN -> STREAMING        [STREAM / INVIEW: writer lock kept, changes
//                             committed only when the cache fills]
//   STREAMING -> OPEN        [FLUSH / ENDVIEW]
//   OPEN -> IN_TRANSACTION   [LOGOUT: writer lock kept, nothing committed]
//   IN_TRANSACTION -> OPEN   [COMMIT: commit; ROLLBACK: changes dropped]
//   any -> CLOSED            [CLOSE: committed, holds released, share of
//                             the physical file given back]
// Invariants:
//  1. a record and its index entries, memo chunks and counters change in
//     one tree operation sequence between two commits;
//  2. old index entries are computed from the record as stored, never from
//     the program's buffer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/file_decl.h"
#include "files/keyed/key_encoding.h"
#include "files/keyed/keyed_table.h"
#include "files/keyed/page_store.h"

namespace pw::files::keyed {

enum class Order { kNone, kFile, kKey };
enum class At { kEnds, kPending, kOn, kPast };

struct Sequence {
  Order order = Order::kNone;
  int key = -1;
  At at = At::kEnds;
  std::vector<uint8_t> point;  // tree key of the pending point or current entry
  SeekHint hint;
};

class KeyedState : public DriverFileState {
 public:
  PageStore* store = nullptr;
  std::string path;        // operating-system path of the physical file
  std::string table;       // upper case
  uint32_t number = 0;
  TableId t{};
  Definition def;
  CharTables tables;
  std::vector<KeyShape> shapes;
  std::vector<int> decl_key_of_def;  // def key index -> declared key (same order)
  int mode = 0;
  int groups = 0;  // GROUP fields counted in the process-wide table

  uint32_t current = 0;
  Sequence seq;
  // Where the last data record and memo chunk reads ended: reads in a row
  // mostly land on the same leaves (dropped with the store, at CLOSE).
  SeekHint data_hint;
  SeekHint memo_hint;
  std::vector<uint8_t> read_image;  // scratch of Deliver
  std::vector<uint8_t> read_text;
  bool no_memo_next = false;
  uint32_t held = 0;
  bool watch_armed = false;
  std::vector<uint8_t> watch_image;
  bool stream_by_view = false;
  bool full_build = false;
  std::vector<std::vector<uint8_t>> blobs;  // per memo declaration (BLOB contents)
  int os_error = 0;
  // Counter changes not yet written: [0] the records counter, [1 + k] key k
  // (first, second). Written before a commit and whenever the file is not
  // streaming, so the counters page is not rewritten at every APPEND.
  std::vector<std::array<int64_t, 2>> pending;
  bool has_pending = false;

  bool IsOpen() const { return store != nullptr; }
};

KeyedState& StateOf(FileDecl& file);

// Splits a declared name into the physical path (".BRK" added) and the
// table name (upper case; "UNNAMED" without "\!").
void SplitName(std::string_view name, std::string* path, std::string* table);

// ---- Physical files shared within the program (keyed_registry.cpp) ----
int AcquireStore(const std::string& path, int mode, bool create_if_missing, std::string_view password,
                 PageStore** out, int* os_error);
// Gives back one use; the last closes the file. Returns a commit failure.
int ReleaseStore(PageStore* store);
int StoreUses(const PageStore* store);
// GROUP fields of all open tables; 75 past 100.
int TakeGroups(int count);
void GiveGroups(int count);

// ---- keyed_open.cpp
int DoOpen(FileDecl& file, KeyedState& s, int mode);
int DoCreate(FileDecl& file, KeyedState& s);
int DoRemove(FileDecl& file, KeyedState& s);
int DoClose(FileDecl& file, KeyedState& s);
int DoEmpty(FileDecl& file, KeyedState& s);

// ---- keyed_records.cpp
int DoAdd(FileDecl& file, KeyedState& s, bool keys);
int DoPut(FileDecl& file, KeyedState& s);
int DoDelete(FileDecl& file, KeyedState& s);
int DoRecords(KeyedState& s, int key, int64_t* out);
// Writes the pending counter changes (inside a write scope).
int ApplyPendingCounters(KeyedState& s, Tree& tree);
// Writes them in a scope of its own (FLUSH, CLOSE, COMMIT).
int SettleCounters(KeyedState& s);
// Reads data record `record` into the program's buffer (and memos).
int Deliver(FileDecl& file, KeyedState& s, uint32_t record, bool* found);
// The record as stored, in program form (OEM text converted back); *found
// false when it is missing. Inside a read or write scope.
int ReadImage(const FileDecl& file, KeyedState& s, Tree& tree, uint32_t record, std::vector<uint8_t>& image,
              bool* found);

// ---- keyed_sequence.cpp
int DoSet(FileDecl& file, KeyedState& s, int op, KeyDecl* key, const ArgList& args);
int DoStep(FileDecl& file, KeyedState& s, bool forward, bool read, int64_t count);
int DoGetByKey(FileDecl& file, KeyedState& s, KeyDecl& key);
int DoGetByPointer(FileDecl& file, KeyedState& s, int64_t record);

// ---- keyed_position.cpp
// POSITION: `key` null for POSITIONfile (the sequence's order decides).
int DoPosition(FileDecl& file, KeyedState& s, KeyDecl* key, std::string* out);
// RESET: `key` null for RESETfile (the position's order decides).
int DoReset(FileDecl& file, KeyedState& s, KeyDecl* key, std::string_view position);
int DoReget(FileDecl& file, KeyedState& s, std::string_view position);

// ---- keyed_build.cpp
int DoBuild(FileDecl& file, KeyedState& s, int only_key);

// Index of a declared key in the table's keys; -1 when not there.
int KeyIndexOf(const FileDecl& file, const KeyDecl* key);

}  // namespace pw::files::keyed
