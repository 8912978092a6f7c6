// One operating-system keyed file: its header, page cache, encryption,
// commits and locks. Shared by every table and every open of the file
// within the program (keyed_registry.h).
//
// Invariants:
//  1. The cache holds plain (decrypted) pages; a dirty, moved, new or freed
//     page stays in the cache until the next commit or discard.
//  2. Between operations of a file open for sharing, no lock is held except
//     by LOCK (writer lock and every reader slot), HOLD (record bytes), a
//     transaction or STREAM mode (writer lock).
//  3. The file on disk always describes one committed state: the header at
//     byte 0 with equal lengths, or, after an interrupted commit, with
//     differing lengths and complete newer copies past the first length.
//  4. Page references in the cache are real units, or virtual numbers
//     (>= kVirtualBase) for pages not placed yet; a commit places them all.
//
// States of the store:
//   CLOSED -> CLEAN               [Open: header read, newer copies applied]
//   CLEAN -> CHANGED              [any page change inside BeginWrite]
//   CHANGED -> CLEAN              [Commit (two passes) / Discard]
//   CLEAN/CHANGED -> CLOSED       [Close: Commit first]
// Per operation on a file open for sharing:
//   reader: own slot taken [BeginRead] -> header reloaded -> slot released [EndRead]
//   writer: writer lock [BeginWrite] -> header reloaded (an interrupted
//           commit completed) -> changes -> Commit -> lock released [EndWrite]
//
// LOCK BYTES (open file description locks, never data):
//   0x80000000 + s          reader slot s (0 <= s < 1023), exclusive while reading
//   0x80000000, 1023 bytes  every reader slot: exclusive use, and a commit's
//                           in-place pass
//   0x80000000 + 0x3FF      writer lock
//   0x80000400 + n          record n held (HOLD)
// Locks are taken only when the file is open deny-none or in the
// compatibility mode; otherwise no other station can write it. A writer
// open deny-write still takes every reader slot for a commit's in-place
// pass: stations may read the file deny-none and must not see pages of a
// commit half written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/keyed/keyed_crypt.h"
#include "files/keyed/keyed_header.h"
#include "files/keyed/keyed_page.h"
#include "files/posix_file.h"

namespace pw::files::keyed {

constexpr uint64_t kLockBase = 0x80000000ull;
constexpr uint32_t kReaderSlots = 1023;
constexpr uint64_t kWriterLock = kLockBase + 0x3FF;
constexpr uint64_t kRecordLockBase = kLockBase + 0x400;
constexpr uint32_t kVirtualBase = 0xF0000000u;

constexpr size_t kCacheMinPages = 20;
constexpr size_t kCacheMaxPages = 100;
// Clean pages are evicted in batches of this many.
constexpr size_t kEvictBatch = 16;
// Changed pages kept before a long operation or a streaming file commits
// early: bounds the memory (pages are at most 15,104 bytes), while keeping
// commits, each with three flushes to the disk, rare.
constexpr size_t kSpillDirtyPages = 2048;

// Receives internal errors: the text ("Possible data corruption in file
// NAME (n)") and the number. The default halts the program; tools and
// tests install one that records and returns, and the driver then answers
// 36 ("Invalid Data File").
using InternalErrorHandler = std::function<void(int number, const std::string& text)>;
void SetInternalErrorHandler(InternalErrorHandler handler);
// The text of internal error `number` for the file `name` (empty: no name).
std::string InternalErrorText(std::string_view name, int number);

struct StoreSettings {
  int64_t lock_wait_millis = 5000;  // how long an operation waits for another station
};
StoreSettings& Settings();

// Where a recent insert went: a leaf and the key range its parents route
// to it (no bound on a side whose flag is false). Valid while the leaf
// neither changes otherwise (mods) nor leaves the cache (epoch); an append
// whose key lies in the range needs no descent (Tree::Put).
struct PutFinger {
  Page* leaf = nullptr;
  uint64_t epoch = 0;
  uint64_t mods = 0;
  bool has_low = false;
  bool has_high = false;
  std::vector<uint8_t> low;   // keys >= low
  std::vector<uint8_t> high;  // keys < high
};
// Data records and memo chunks grow at two places, index entries at more.
constexpr size_t kPutFingers = 4;

class PageStore {
 public:
  PageStore() = default;
  ~PageStore();
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  // Opens `path` in `mode` (AccessMode). `create` starts an empty file.
  // An empty password means no encryption. A file code: 0, 2, 3, 5, 36
  // (no signature: not a keyed file, or the wrong password), 90.
  int Open(const std::string& path, int mode, bool create, std::string_view password, int* os_error);
  // Commits what is pending and closes; a commit failure is returned.
  int Close();
  bool IsOpen() const { return file_.IsOpen(); }
  bool Writable() const { return (mode_ & 0x0F) != 0; }
  bool Locking() const { return locking_; }
  // The reader slot this open uses; where the search for a free slot starts.
  uint32_t Slot() const { return slot_; }
  void StartSlotAt(uint32_t slot) { slot_ = slot % kReaderSlots; }
  const std::string& Path() const { return path_; }
  void SetDisplayName(std::string name) { display_name_ = std::move(name); }

  // ---- Operation scopes (invariant 2) ----
  int BeginRead();
  void EndRead();
  int BeginWrite();
  // Commits unless changes are being kept (KeepChanges) and releases the
  // writer lock unless it is being kept.
  int EndWrite(int rc);
  // While set, EndWrite neither commits nor releases the writer lock
  // (STREAM mode, transactions); Flush commits and releases.
  void KeepChanges(bool keep) { keep_changes_ = keep; }
  bool KeepingChanges() const { return keep_changes_; }
  void SetNoSpill(bool no_spill) { no_spill_ = no_spill; }
  int Flush();

  // Exclusive use: the writer lock and every reader slot (LOCK).
  int LockExclusive(int64_t wait_millis);
  void UnlockExclusive();
  bool HoldsExclusive() const { return exclusive_held_; }
  // Record holds; 0, or 43 when another station holds it.
  int HoldRecord(uint32_t number, int64_t wait_millis);
  void ReleaseRecord(uint32_t number);
  bool HeldByOther(uint32_t number);

  // ---- Pages ----
  Header& Head() { return header_; }
  void HeaderChanged() { header_dirty_ = true; }
  // 0, or 36 after an internal error (reported).
  int GetPage(uint32_t ref, Page** out);
  Page* NewPage(uint8_t level);
  std::array<PutFinger, kPutFingers>& Fingers() { return fingers_; }
  // Marks a page reached without GetPage (through a search hint) as used.
  void Used(Page* page) { page->last_use = ++clock_; }
  // Marks a page freed; its slot is released at the next commit.
  void Drop(Page* page);
  // The next number from the header counter; 36 (internal error 1173)
  // when it would reach 0xFE000000.
  int NextNumber(uint32_t* number);

  int Commit();
  // Drops every change since the last commit (ROLLBACK, failed writes).
  void Discard();
  // Commits early when too many pages are dirty; call only between
  // complete tree changes.
  int MaybeSpill();
  // True when MaybeSpill would commit now.
  bool WouldSpill() const;

  // Reports internal error `number`; returns 36.
  int Corrupt(int number);
  uint64_t Epoch() const { return epoch_; }

  // For the checker: the raw header at byte 0 after the newer copies.
  bool HasPendingCopies() const { return !copies_.empty(); }
  uint64_t CachedPages() const { return cache_.size(); }

 private:
  friend class CommitMover;
  int ReadHeader(bool complete_copies);
  int CompleteInterruptedCommit();
  int ReadBytes(uint64_t pos, uint8_t* buffer, size_t size, bool allow_short, size_t* done);
  int WriteBytes(uint64_t pos, const uint8_t* buffer, size_t size);
  int PlacePages();
  // Takes over a commit's written pages and header bytes as committed.
  int Committed(const std::vector<Page*>& written, const uint8_t* raw);
  int MovePage(uint32_t from, uint32_t to, uint32_t cls);
  int RepointParent(Page* page, uint32_t old_ref);
  void Rekey(Page* page, uint32_t new_ref);
  Page* Cached(uint32_t ref);
  void EvictIfNeeded(bool force = false);
  // A read-only open cannot hold write locks: its slot lock is shared.
  LockType SlotLockType() const { return Writable() ? LockType::kExclusive : LockType::kShared; }
  int TakeSlot();
  void ReleaseSlot();
  int TakeWriter();
  void ReleaseWriter();
  int TakeAllSlots();
  void ReleaseAllSlots();
  int IoError(int err);

  PosixFile file_;
  std::string path_;
  std::string display_name_;
  int mode_ = 0;
  std::optional<CryptKey> key_;
  Header header_;
  Header committed_;            // as of the last commit or reload
  std::vector<uint8_t> disk_raw_;  // the plain header bytes at byte 0 when last read
  uint32_t disk_length_ = kHeaderBytes;  // first length of the committed state
  bool header_dirty_ = false;
  std::map<uint32_t, uint64_t> copies_;  // ref -> position of its newer copy
  std::unordered_map<uint32_t, std::unique_ptr<Page>> cache_;
  std::vector<std::unique_ptr<Page>> dead_virtual_;
  // Emptied page objects that evictions gave back: a scan loads pages by
  // the thousand, and each would otherwise allocate its buffers anew.
  std::vector<std::unique_ptr<Page>> spare_;
  std::array<PutFinger, kPutFingers> fingers_;
  uint64_t clock_ = 0;
  size_t last_pass_size_ = 0;  // cache size after the last eviction pass
  uint64_t epoch_ = 0;
  uint32_t next_virtual_ = kVirtualBase;

  bool locking_ = false;
  bool guard_commits_ = false;  // in-place passes hold every reader slot
  uint32_t slot_ = 0;
  bool slot_held_ = false;
  bool writer_held_ = false;
  bool exclusive_held_ = false;
  bool keep_changes_ = false;
  bool no_spill_ = false;
  // WouldSpill's last count: the cache size it was made at, and its answer.
  mutable size_t spill_counted_size_ = SIZE_MAX;
  mutable bool spill_due_ = false;
  int os_error_ = 0;

 public:
  int LastOsError() const { return os_error_; }
};

}  // namespace pw::files::keyed
