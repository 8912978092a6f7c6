// The operation lock, the header's refresh and write-back around each
// operation, and record holds.
#include <unistd.h>

#include <cerrno>

#include "core/dates.h"
#include "files/dat21/dat_crypt.h"
#include "files/dat21/dat_state.h"
#include "files/os_errors.h"

namespace pw::files::dat21 {
namespace {
constexpr int kInvalidDataFile = 36;
constexpr int kRecordHeld = 43;
constexpr int kAccessDenied = 5;
}  // namespace

Dat21Settings& Settings() {
  static Dat21Settings settings;
  return settings;
}

DatState& StateOf(FileDecl& file) { return static_cast<DatState&>(*file.state); }

StoredKey* DatState::KeyFor(const KeyDecl* decl) {
  for (StoredKey& k : keys) {
    if (k.decl == decl) return &k;
  }
  return nullptr;
}

int DatState::SysError(int err, const std::string& path) { return FileErrorFromErrno(err, &os_error, path); }

int TakeOperationLock(DatState& s, bool exclusive, int64_t wait_millis) {
  LockWait wait = wait_millis > 0 ? LockWait::For(wait_millis) : LockWait::None();
  int err = s.data.file.Lock(kOperationLock, 1, exclusive ? LockType::kExclusive : LockType::kShared, wait);
  if (err == 0) return 0;
  if (err == EAGAIN || err == EACCES) return kAccessDenied;
  if (err == ENOLCK) {
    s.os_error = kDosNotSupported;
    return 90;
  }
  return s.SysError(err, s.data_path);
}

void ReleaseOperationLock(DatState& s) { s.data.file.Unlock(kOperationLock, 1); }

bool OthersHaveOpen(DatState& s) {
  bool conflict = false;
  int err = s.data.file.TestLock(kShareBase, 4, LockType::kExclusive, &conflict);
  return err != 0 || conflict;
}

int ReadHeaderFromDisk(FileDecl& file, DatState& s, DatHeader* out) {
  (void)file;
  uint8_t bytes[kHeaderSize];
  bool whole = false;
  int err = s.data.ReadWhole(0, bytes, sizeof bytes, &whole);
  if (err != 0) return s.SysError(err, s.data_path);
  if (!whole) return kInvalidDataFile;
  return UnsealHeader(bytes, s.key_word, *out);
}

int WriteHeader(DatState& s, bool clean) {
  if (s.maintain_time) {
    s.header.time = static_cast<uint32_t>(Clock());
    s.header.date = static_cast<uint32_t>(Today());
  }
  if (clean) {
    s.header.attributes &= static_cast<uint16_t>(~kHdrDirty);
  } else {
    s.header.attributes |= kHdrDirty;
  }
  if (clean) {
    int rc = FlushFamily(s);
    if (rc != 0) return rc;
  }
  uint8_t bytes[kHeaderSize];
  SealHeader(s.header, s.key_word, bytes);
  int err = s.data.WriteThrough(0, bytes, sizeof bytes);
  if (err != 0) return s.SysError(err, s.data_path);
  s.disk_dirty = !clean;
  if (clean) s.header_pending = false;
  return 0;
}

bool SoleWriter(const DatState& s) {
  return s.exclusive || s.locked_by_lock || s.locked_by_transaction || (s.mode & 0xF0) == kDenyWrite;
}

bool HoldsWritesBack(const DatState& s) {
  bool alone = s.exclusive || s.locked_by_lock || s.locked_by_transaction;
  return ((s.bits & kStStream) && alone) || s.locked_by_transaction;
}

int FlushFamily(DatState& s) {
  int err = s.data.Flush();
  if (err != 0) return s.SysError(err, s.data_path);
  if (s.memo.IsOpen()) {
    err = s.memo.Flush();
    if (err != 0) return s.SysError(err, s.memo.Path());
  }
  for (StoredKey& k : s.keys) {
    if (!k.file.IsOpen()) continue;
    err = k.file.Flush();
    if (err != 0) return s.SysError(err, k.file.Path());
  }
  return 0;
}

void ForgetFamily(DatState& s) {
  s.data.Forget();
  s.memo.Forget();
  for (StoredKey& k : s.keys) k.file.Forget();
}

void UseFamilyCaches(DatState& s) {
  size_t bytes = Settings().cache_bytes;
  // Records and memo blocks are small and often read in runs: larger
  // blocks; key files by their own page.
  s.data.UseCache(bytes == 0 ? 0 : 4096, bytes);
  s.memo.UseCache(bytes == 0 ? 0 : 4096, bytes);
  for (StoredKey& k : s.keys) k.file.UseCache(bytes == 0 ? 0 : kPageSize, bytes);
}

OpScope::~OpScope() {
  if (locked_) {
    if (!SoleWriter(s_)) ForgetFamily(s_);
    ReleaseOperationLock(s_);
  }
}

int OpScope::Begin() {
  bool need_lock = !s_.exclusive && !s_.locked_by_lock && !s_.locked_by_transaction;
  if (need_lock) {
    int rc = TakeOperationLock(s_, write_, Settings().lock_wait_millis);
    if (rc != 0) return rc;
    locked_ = true;
    // Another station may have changed the file since our last operation.
    // Nothing is held back here: outside HoldsWritesBack every operation
    // ends with its writes done.
    if (!SoleWriter(s_)) ForgetFamily(s_);
    DatHeader fresh;
    rc = ReadHeaderFromDisk(file_, s_, &fresh);
    if (rc != 0) return rc;
    if (fresh.slot_length != s_.header.slot_length || fresh.first_record != s_.header.first_record ||
        fresh.key_count != s_.header.key_count || fresh.field_count != s_.header.field_count) {
      return kInvalidDataFile;
    }
    s_.header = fresh;
    if (fresh.Has(kHdrDirty) && !s_.disk_dirty && !s_.rebuild_counts) {
      // A transaction's program may have stopped: undo what it left, under
      // the exclusive lock, before anything else reads or writes.
      std::string journal = FamilyPath(s_.data_path, ".LOG");
      if (!JournalHeld(journal) && ::access(journal.c_str(), F_OK) == 0) {
        rc = TakeOperationLock(s_, true, Settings().lock_wait_millis);
        if (rc == 0) rc = RecoverAbandonedJournal(journal);
        ForgetFamily(s_);  // the recovery wrote behind the caches
        if (rc == 0) rc = ReadHeaderFromDisk(file_, s_, &fresh);
        if (rc == 0 && !write_) rc = TakeOperationLock(s_, false, 0);
        if (rc != 0) return rc;
        s_.header = fresh;
      }
    }
    if (fresh.Has(kHdrDirty) && !s_.disk_dirty && !s_.rebuild_counts) {
      // Under the lock nobody is writing: a station stopped half way
      // through a change. Keys and counts wait for a BUILD.
      s_.rebuild_counts = true;
      for (StoredKey& k : s_.keys) k.must_rebuild = true;
    }
  }
  if (write_ && !s_.disk_dirty) {
    int rc = WriteHeader(s_, false);
    if (rc != 0) return rc;
  }
  begun_ = true;
  return 0;
}

int OpScope::End(int rc) {
  if (write_ && begun_) {
    bool alone = s_.exclusive || s_.locked_by_lock || s_.locked_by_transaction;
    bool damaged = rc == 90 || rc == 38 || (rc >= 2 && rc <= 8);
    if (damaged) {
      // A write stopped half way: the keys (and maybe the counts) are not
      // to be trusted until a BUILD; the dirty bit on disk says so too.
      s_.rebuild_counts = true;
      for (StoredKey& k : s_.keys) k.must_rebuild = true;
    }
    // Inside a transaction the header stays marked until COMMIT, so that a
    // program stopping half way is noticed by every other station.
    if (((s_.bits & kStStream) && alone) || s_.locked_by_transaction) {
      s_.header_pending = true;
    } else {
      int wrc = s_.rebuild_counts ? FlushFamily(s_) : WriteHeader(s_, true);
      if (rc == 0) rc = wrc;
    }
  }
  begun_ = false;
  if (locked_) {
    // What we cached is true only while we hold the lock.
    if (!SoleWriter(s_)) ForgetFamily(s_);
    ReleaseOperationLock(s_);
    locked_ = false;
  }
  return rc;
}

int HoldRecord(DatState& s, uint32_t record, int64_t wait_millis) {
  if (s.held == record) return 0;
  ReleaseHold(s);
  LockWait wait = wait_millis > 0 ? LockWait::For(wait_millis) : LockWait::None();
  int err = s.data.file.Lock(kHoldBase + record, 1, LockType::kExclusive, wait);
  if (err == EAGAIN || err == EACCES) return kRecordHeld;
  if (err != 0) return s.SysError(err, s.data_path);
  s.held = record;
  s.held_marked = false;
  return 0;
}

void ReleaseHold(DatState& s) {
  if (s.held == 0) return;
  if (s.held_marked && s.held <= s.header.slots) {
    // Take the held mark off again; the lock is what really holds.
    uint8_t status = 0;
    bool whole = false;
    uint64_t at = s.SlotAt(s.held);
    if (s.data.ReadWhole(at, &status, 1, &whole) == 0 && whole && (status & 0x40)) {
      status = static_cast<uint8_t>(status & ~0x40);
      // Straight to the file, this byte alone: it may be written outside
      // any operation lock, where a cached block is no longer ours.
      s.data.WriteThrough(at, &status, 1);
    }
  }
  s.data.file.Unlock(kHoldBase + s.held, 1);
  s.held = 0;
  s.held_marked = false;
}

int HeldByOther(DatState& s, uint32_t record, bool* held) {
  int err = s.data.file.TestLock(kHoldBase + record, 1, LockType::kExclusive, held);
  return err == 0 ? 0 : s.SysError(err, s.data_path);
}

}  // namespace pw::files::dat21
