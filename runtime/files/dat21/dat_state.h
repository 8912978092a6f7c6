// The driver's private state of one declared file and the internal
// operations the driver entry (dat_driver.cpp) calls.
//
// Life of a declared file (per FileDecl):
//   CLOSED -> OPEN          [OPEN/SHARE: family opened, header and
//                            descriptions checked]
//   OPEN -> OPEN            [every operation: the operation lock is taken,
//                            the cache dropped and the header re-read, the
//                            work done, the header written back, the lock
//                            released]
//   OPEN -> LOCKED          [LOCK: the operation lock is kept exclusively]
//   OPEN/LOCKED -> IN_TRANSACTION [LOGOUT: lock kept, journal started]
//   IN_TRANSACTION -> OPEN/LOCKED [COMMIT, ROLLBACK]
//   OPEN/LOCKED -> CLOSED   [CLOSE: holds and locks released, header
//                            flushed, files closed]
// Invariants:
//  1. between operations no lock is held except by LOCK, HOLD and a
//     transaction, and the header on disk is current unless the file is
//     used exclusively in STREAM mode (then its "changes not recorded" bit
//     is set on disk);
//  2. a record is written only after its keys were checked for duplicates,
//     and every key is brought up to date before the operation ends;
//  3. the old key values of a changed or deleted record are taken from the
//     record on disk, never from the program's copy, so a change made by
//     another station cannot leave a stale entry behind;
//  4. the family's files are read and written through block caches
//     (family_file.h). Cached blocks outlive an operation only while no
//     other station can write (SoleWriter); otherwise they are dropped
//     when the operation lock is taken. Writes are held back past the end
//     of an operation only while the header on disk carries the "changes
//     not recorded" mark (STREAM on a file used alone) or a transaction
//     covers them (HoldsWritesBack); else they reach the files before the
//     operation returns;
//  5. the header is always written straight to the file: its dirty mark
//     before any held-back block, its clean form only after every block
//     was written (WriteHeader), so a program killed at any moment leaves
//     either a clean family or a marked one that BUILD repairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/dat21/dat_header.h"
#include "files/dat21/family_file.h"
#include "files/dat21/key_encoding.h"
#include "files/dat21/key_file.h"
#include "files/dat21/transaction_log.h"
#include "files/file_decl.h"

namespace pw::files::dat21 {

// Lock bytes on the data file, far above any data and apart from the
// sharing markers (files/posix_file.h):
//   kOperationLock            shared while an operation reads, exclusive
//                             while one writes; held exclusively by LOCK and
//                             by a transaction
//   kHoldBase + record number exclusive while a station holds the record
constexpr uint64_t kOperationLock = uint64_t{1} << 61;
constexpr uint64_t kHoldBase = kOperationLock + 16;
// The largest data file the format can address.
constexpr uint64_t kMaxDataFileSize = 2147483647;

struct StoredKey {
  KeyDecl* decl = nullptr;
  KeyShape shape;
  uint8_t kind = 0;
  FamilyFile file;
  std::unique_ptr<KeyFile> tree;
  bool must_rebuild = false;  // missing, damaged or out of date
};

enum class Order { kNone, kFile, kKey };
enum class At { kEnds, kPending, kOn };

// Where a sequence stands. kEnds: NEXT reads the first record, PREVIOUS the
// last. kPending: NEXT reads the first at or after the point, PREVIOUS the
// last at or before it. kOn: on a record read; NEXT and PREVIOUS step away.
struct Cursor {
  Order order = Order::kNone;
  int key = -1;  // index into DatState::keys
  At at = At::kEnds;
  std::vector<uint8_t> value;
  uint32_t record = 0;
  bool has_record = true;  // kPending by value only: any record number
};

class DatState : public DriverFileState {
 public:
  // The family.
  std::string data_path;  // operating-system path
  FamilyFile data;
  FamilyFile memo;
  std::vector<StoredKey> keys;
  int key_slot_of_decl[256] = {};  // declared key number -> keys index, -1
  DatHeader header;
  Description description;
  uint16_t key_word = 0;
  bool owned = false;
  bool encrypted = false;
  bool oem = false;
  bool has_memo = false;
  MemoDecl* memo_decl = nullptr;

  // How it is open.
  int mode = 0;
  bool exclusive = false;  // nobody else can open it
  bool writable = false;
  bool locked_by_lock = false;
  bool locked_by_transaction = false;
  bool header_pending = false;  // written changes not yet in the header on disk
  bool disk_dirty = false;      // the on-disk header has its dirty bit from us

  // Records.
  uint32_t current = 0;
  std::vector<uint8_t> current_image;
  uint8_t current_status = 0;
  Cursor cursor;
  bool watch_armed = false;
  uint32_t watch_record = 0;
  std::vector<uint8_t> watch_raw;
  uint32_t held = 0;
  bool held_marked = false;
  bool no_memo_next = false;
  int64_t hold_wait_millis = 0;
  bool rebuild_counts = false;  // the header missed changes: BUILD recounts
  std::vector<std::pair<uint32_t, uint32_t>> text_ranges;  // OEM-converted bytes

  // Driver commands.
  bool ignore_status = false;
  bool ignore_corruptions = false;
  bool maintain_time = true;
  int64_t recover = 0;

  // Transaction.
  std::unique_ptr<Journal> journal;
  bool transaction_finished = false;  // COMMIT/ROLLBACK already done for it

  int os_error = 0;  // the DOS error behind a result of 90

  bool IsOpen() const { return data.IsOpen(); }
  uint32_t RecordSize() const { return header.slot_length - kSlotPrefix; }
  uint64_t SlotAt(uint32_t record) const {
    return header.first_record + uint64_t{record - 1} * header.slot_length;
  }
  StoredKey* KeyFor(const KeyDecl* decl);
  // The error code of a failed system call on `path` (and os_error).
  int SysError(int err, const std::string& path);
};

DatState& StateOf(FileDecl& file);

// Process-wide driver settings.
struct Dat21Settings {
  int64_t lock_wait_millis = 5000;  // how long an operation waits for another station
  std::string program_name;         // names the transaction marker; "" = this program's
  size_t cache_bytes = size_t{32} << 20;  // per file of a family, read when it is opened; 0: none
};
Dat21Settings& Settings();

// ---- dat_access.cpp: the operation lock, header refresh and write-back.
class OpScope {
 public:
  OpScope(FileDecl& file, DatState& s, bool write) : file_(file), s_(s), write_(write) {}
  ~OpScope();
  OpScope(const OpScope&) = delete;
  OpScope& operator=(const OpScope&) = delete;
  int Begin();
  int End(int rc);

 private:
  FileDecl& file_;
  DatState& s_;
  bool write_;
  bool locked_ = false;
  bool begun_ = false;
};
int ReadHeaderFromDisk(FileDecl& file, DatState& s, DatHeader* out);
// Writes the header straight to the file; a clean header only after
// everything held back was written.
int WriteHeader(DatState& s, bool clean);
// No other station can change the family while it is open so.
bool SoleWriter(const DatState& s);
// Writes may stay in the caches after the operation ends.
bool HoldsWritesBack(const DatState& s);
// Writes every block the family's caches hold back; 0 or a file error code.
int FlushFamily(DatState& s);
// Drops the family's cached blocks: another station may have written.
// Nothing may be held back.
void ForgetFamily(DatState& s);
// Turns the caches of the family's files on (on open).
void UseFamilyCaches(DatState& s);
int TakeOperationLock(DatState& s, bool exclusive, int64_t wait_millis);
void ReleaseOperationLock(DatState& s);
bool OthersHaveOpen(DatState& s);
int HoldRecord(DatState& s, uint32_t record, int64_t wait_millis);
void ReleaseHold(DatState& s);
int HeldByOther(DatState& s, uint32_t record, bool* held);

// ---- dat_open.cpp
int DoOpen(FileDecl& file, DatState& s, int mode);
int DoCreate(FileDecl& file, DatState& s);
int DoClose(FileDecl& file, DatState& s);
int DoEmpty(FileDecl& file, DatState& s);
int DoRemove(FileDecl& file, DatState& s);
int DoRename(FileDecl& file, DatState& s, std::string_view new_name);
int DoCopy(FileDecl& file, DatState& s, std::string_view new_name);
// The family's operating-system paths for a declared name.
std::string DataPathFor(std::string_view name);
std::string FamilyPath(const std::string& data_path, std::string_view extension);
std::string KeyExtension(const KeyDecl& key, int number);
// A journal left by a program that ended inside a transaction is undone
// (or deleted, when its marker says it was committed). 0, or 65.
int RecoverAbandonedJournal(const std::string& journal_path);

// ---- dat_records.cpp
// Reads slot `record`: status byte, link and the record image as the
// program sees it (decrypted, OEM converted). 35 for a number outside the
// file, 36 for a short read.
int ReadSlot(DatState& s, uint32_t record, uint8_t* status, uint32_t* link, std::vector<uint8_t>* image,
             std::vector<uint8_t>* raw);
// The record image as stored (OEM converted, encrypted).
std::vector<uint8_t> StoredImage(const DatState& s, const uint8_t* image);
int DoAdd(FileDecl& file, DatState& s, bool keys, int64_t length);
int DoPut(FileDecl& file, DatState& s, uint32_t record, int64_t length);
int DoDelete(FileDecl& file, DatState& s);
// Copies a read record into the program's buffer and memo, and makes it current.
int Deliver(FileDecl& file, DatState& s, uint32_t record, uint8_t status, uint32_t link,
            const std::vector<uint8_t>& image, const std::vector<uint8_t>& raw, int64_t length);

// ---- dat_read.cpp
int DoSet(FileDecl& file, DatState& s, int op, KeyDecl* key, const ArgList& args);
int DoStep(FileDecl& file, DatState& s, bool forward, bool read, int64_t count);
int DoGetByKey(FileDecl& file, DatState& s, KeyDecl& key);
int DoGetByPointer(FileDecl& file, DatState& s, int64_t record, int64_t length);
int DoPosition(FileDecl& file, DatState& s, KeyDecl* key, std::string* out);
int DoReset(FileDecl& file, DatState& s, KeyDecl* key, std::string_view position);
int DoReget(FileDecl& file, DatState& s, std::string_view position);
int DoBofEof(FileDecl& file, DatState& s, bool eof, int64_t* out);
int DoDuplicate(FileDecl& file, DatState& s, KeyDecl* key, int64_t* out);
int DoRecords(FileDecl& file, DatState& s, KeyDecl* key, int64_t* out);

// ---- dat_build.cpp
int DoBuild(FileDecl& file, DatState& s, KeyDecl* only);
// Removes the deleted records' slots (records are renumbered) and rebuilds
// every key.
int DoPack(FileDecl& file, DatState& s);
// Builds the key value of `key` for every live record into sorted packed
// entries; also used by checks in tests.
int CollectEntries(FileDecl& file, DatState& s, StoredKey& key, std::vector<uint8_t>& packed, uint32_t* count);

// ---- dat_commands.cpp
int DoSend(FileDecl& file, DatState& s, std::string_view command, std::string* result, bool at_open);
void ApplyDriverString(FileDecl& file, DatState& s);

// ---- dat_transaction.cpp
int DoLogout(FileDecl& file, DatState& s, const ArgList& args);
int DoEndTransaction(FileDecl& file, DatState& s, bool commit);

}  // namespace pw::files::dat21
