/*
 * Implements the store's open and close, its lock protocol, its read and write operation scopes
 * and its page cache. Open resets the cache and header, then either commits an empty header or
 * reads the existing one inside a read scope; Close commits before dropping locks. On a shared
 * file, readers hold one reader slot around each header reload, writers hold the writer lock, and
 * exclusive use holds both. GetPage loads and decrypts pages into the cache and EvictIfNeeded
 * trims clean ones in batches; epoch_ advances whenever cached pages leave or die, so hints and
 * fingers built on them are not trusted.
 */
#include "files/keyed/page_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/errors.h"
#include "files/file_decl.h"
#include "files/mono_clock.h"
#include "files/os_errors.h"

namespace pw::files::keyed {
namespace {

constexpr int kFileLocked = 32;
constexpr int kRecordHeld = 43;
constexpr int kInvalidDataFile = 36;
// Pages idle for this many page requests leave a cache of more than the
// minimum.
constexpr uint64_t kIdleRequests = 4096;

// One handler for the whole program, shared by every store; the mutex guards replacing it against
// a report reading it.
struct HandlerBox {
  std::mutex mu;
  InternalErrorHandler handler;
};
HandlerBox& Handler() {
  static HandlerBox box;
  return box;
}

}  // namespace

void SetInternalErrorHandler(InternalErrorHandler handler) {
  std::lock_guard lock(Handler().mu);
  Handler().handler = std::move(handler);
}

// The number is appended in parentheses, e.g. name "a.dat" and 1173 give "Possible data corruption
// in file a.dat (1173)".
std::string InternalErrorText(std::string_view name, int number) {
  std::string text = name.empty() ? std::string("Brackton File Driver Error")
                                  : "Possible data corruption in file " + std::string(name);
  return text + " (" + std::to_string(number) + ")";
}

StoreSettings& Settings() {
  static StoreSettings settings;
  return settings;
}

PageStore::~PageStore() {
  if (file_.IsOpen()) Close();
}

int PageStore::Corrupt(int number) {
  std::string text = InternalErrorText(display_name_.empty() ? path_ : display_name_, number);
  // The handler is copied under the lock and called outside it, so a handler may itself call
  // SetInternalErrorHandler without deadlocking.
  InternalErrorHandler handler;
  {
    std::lock_guard lock(Handler().mu);
    handler = Handler().handler;
  }
  // The cache can no longer be trusted; the next operation starts afresh.
  cache_.clear();
  dead_virtual_.clear();
  disk_raw_.clear();
  // Uncommitted header changes are dropped along with the cache; the epoch bump stops hints and
  // fingers from pointing into freed pages.
  header_ = committed_;
  header_dirty_ = false;
  ++epoch_;
  if (handler) handler(number, text);
  else Halt(2, text);
  return kInvalidDataFile;
}

int PageStore::IoError(int err) {
  return FileErrorFromErrno(err, &os_error_, path_);
}

int PageStore::Open(const std::string& path, int mode, bool create, std::string_view password, int* os_error) {
  path_ = path;
  mode_ = mode;
  int rc = file_.Open(path, mode, create, &os_error_);
  if (os_error) *os_error = os_error_;
  if (rc != 0) return rc;
  // The high nibble of the mode holds the sharing, the low nibble the access (see Writable).
  const int share = mode & 0xF0;
  locking_ = share == kDenyNone || share == kDenyCompat;
  guard_commits_ = locking_ || (share == kDenyWrite && (mode & 0x0F) != 0);
  // The starting slot comes from the clock in milliseconds modulo 1023, spreading opens over the
  // slots; TakeSlot searches onward from it.
  slot_ = static_cast<uint32_t>((MonotonicNanos() / 1'000'000) % kReaderSlots);
  if (!password.empty()) key_ = MakeCryptKey(password);
  else key_.reset();
  cache_.clear();
  copies_.clear();
  disk_raw_.clear();
  fingers_ = {};
  ++epoch_;
  header_ = Header();
  committed_ = header_;
  disk_length_ = kHeaderBytes;
  // A new file gets its empty header written by a commit; an existing one is read in a read scope
  // whose slot is released at once.
  if (create) {
    header_dirty_ = true;
    rc = Commit();
  } else {
    rc = BeginRead();
    EndRead();
  }
  // On failure the file is closed again, so IsOpen reports false.
  if (rc != 0) {
    if (os_error) *os_error = os_error_;
    cache_.clear();
    file_.Close();
  }
  return rc;
}

int PageStore::Close() {
  int rc = 0;
  // The commit comes before the locks are released so that it still runs guarded.
  if (file_.IsOpen() && Writable()) rc = Commit();
  if (exclusive_held_) UnlockExclusive();
  if (writer_held_) ReleaseWriter();
  cache_.clear();
  dead_virtual_.clear();
  spare_.clear();
  fingers_ = {};
  ++epoch_;
  copies_.clear();
  file_.Close();
  keep_changes_ = false;
  return rc;
}

// ---- Locks -------------------------------------------------------------------

int PageStore::TakeSlot() {
  // A slot another station uses: move on to the next free one and keep it.
  for (uint32_t tries = 0; tries < kReaderSlots; ++tries) {
    // Slots are tried in turn without waiting, wrapping around: with slot_ 1022 the second try is
    // slot 0.
    uint32_t s = (slot_ + tries) % kReaderSlots;
    int err = file_.Lock(kLockBase + s, 1, SlotLockType());
    if (err == 0) {
      slot_ = s;
      slot_held_ = true;
      return 0;
    }
    // EAGAIN only means the slot is taken; any other error ends the search.
    if (err != EAGAIN) return IoError(err);
  }
  // Every slot is taken: a station uses the file exclusively or commits.
  int err = file_.Lock(kLockBase + slot_, 1, SlotLockType(), LockWait::For(Settings().lock_wait_millis));
  if (err == EAGAIN) return kFileLocked;
  if (err != 0) return IoError(err);
  slot_held_ = true;
  return 0;
}

void PageStore::ReleaseSlot() {
  if (!slot_held_) return;
  file_.Unlock(kLockBase + slot_, 1);
  slot_held_ = false;
}

int PageStore::TakeWriter() {
  int err = file_.Lock(kWriterLock, 1, LockType::kExclusive, LockWait::For(Settings().lock_wait_millis));
  if (err == EAGAIN) return kFileLocked;
  if (err != 0) return IoError(err);
  writer_held_ = true;
  return 0;
}

void PageStore::ReleaseWriter() {
  if (!writer_held_) return;
  file_.Unlock(kWriterLock, 1);
  writer_held_ = false;
}

int PageStore::TakeAllSlots() {
  // Nothing to do when commits need no guard, or when exclusive use already holds every slot.
  if (!guard_commits_ || (locking_ && exclusive_held_)) return 0;
  int err = file_.Lock(kLockBase, kReaderSlots, LockType::kExclusive, LockWait::For(Settings().lock_wait_millis));
  if (err == EAGAIN) return kFileLocked;
  return err == 0 ? 0 : IoError(err);
}

void PageStore::ReleaseAllSlots() {
  if (!guard_commits_ || (locking_ && exclusive_held_)) return;
  file_.Unlock(kLockBase, kReaderSlots);
}

int PageStore::LockExclusive(int64_t wait_millis) {
  // An open that does not lock only records the flag, as nobody else can write the file.
  if (!locking_ || exclusive_held_) {
    exclusive_held_ = true;
    return 0;
  }
  bool had_writer = writer_held_;
  if (!writer_held_) {
    int err = file_.Lock(kWriterLock, 1, LockType::kExclusive, LockWait::For(wait_millis));
    if (err == EAGAIN) return kFileLocked;
    if (err != 0) return IoError(err);
    writer_held_ = true;
  }
  int err = file_.Lock(kLockBase, kReaderSlots, LockType::kExclusive, LockWait::For(wait_millis));
  if (err != 0) {
    // The writer lock is given back only when this call took it.
    if (!had_writer) ReleaseWriter();
    return err == EAGAIN ? kFileLocked : IoError(err);
  }
  exclusive_held_ = true;
  // With every other station shut out, the header is reloaded with any interrupted commit
  // completed.
  int rc = ReadHeader(true);
  if (rc != 0) UnlockExclusive();
  return rc;
}

void PageStore::UnlockExclusive() {
  if (!exclusive_held_) return;
  exclusive_held_ = false;
  if (!locking_) return;
  file_.Unlock(kLockBase, kReaderSlots);
  // A stream or transaction still needs the writer lock after exclusive use ends.
  if (!keep_changes_) ReleaseWriter();
}

int PageStore::HoldRecord(uint32_t number, int64_t wait_millis) {
  if (!locking_) return 0;
  // Record n locks one byte at kRecordLockBase + n, e.g. record 5 at 0x80000405.
  int err = file_.Lock(kRecordLockBase + number, 1, LockType::kExclusive, LockWait::For(wait_millis));
  if (err == EAGAIN) return kRecordHeld;
  return err == 0 ? 0 : IoError(err);
}

void PageStore::ReleaseRecord(uint32_t number) {
  if (locking_) file_.Unlock(kRecordLockBase + number, 1);
}

bool PageStore::HeldByOther(uint32_t number) {
  if (!locking_) return false;
  bool conflict = false;
  // Only tests for a conflicting lock; no lock is taken.
  file_.TestLock(kRecordLockBase + number, 1, LockType::kExclusive, &conflict);
  return conflict;
}

// ---- Operation scopes ----------------------------------------------------------

int PageStore::BeginRead() {
  // When no other station can write, the header is read only if none has been read yet.
  if (!locking_ || writer_held_ || exclusive_held_) {
    return disk_raw_.empty() ? ReadHeader(false) : 0;
  }
  int rc = TakeSlot();
  if (rc != 0) return rc;
  rc = ReadHeader(false);
  if (rc != 0) ReleaseSlot();
  return rc;
}

void PageStore::EndRead() { ReleaseSlot(); }

int PageStore::BeginWrite() {
  if (!Writable()) return kAccessDenied;
  if (locking_ && !writer_held_) {
    int rc = TakeWriter();
    if (rc != 0) return rc;
    // Another station may have committed since the last read, so the header is reloaded under the
    // lock.
    rc = ReadHeader(true);
    if (rc != 0) {
      ReleaseWriter();
      return rc;
    }
    return 0;
  }
  // Holding the writer already: re-read only when nothing was read yet or newer copies still await
  // completion.
  if (disk_raw_.empty() || !copies_.empty()) return ReadHeader(true);
  return 0;
}

int PageStore::EndWrite(int rc) {
  // Kept changes may still spill early; the operation's own failure takes precedence over the
  // spill's or commit's code.
  if (keep_changes_) {
    int spill = MaybeSpill();
    return rc != 0 ? rc : spill;
  }
  int commit = Commit();
  if (!exclusive_held_) ReleaseWriter();
  return rc != 0 ? rc : commit;
}

int PageStore::Flush() {
  int rc = Commit();
  keep_changes_ = false;
  if (!exclusive_held_) ReleaseWriter();
  return rc;
}

// ---- Pages -----------------------------------------------------------------------

int PageStore::ReadBytes(uint64_t pos, uint8_t* buffer, size_t size, bool allow_short, size_t* done) {
  // Reads and writes cover whole 64-byte blocks only.
  if (size % 64 != 0) return Corrupt(kErrNotMultipleOf64);
  size_t got = 0;
  int err = file_.ReadAt(pos, buffer, size, &got);
  if (err != 0) return IoError(err);
  if (done) *done = got;
  if (got != size) {
    // A short read is accepted only when the caller allows it; `done` tells how much arrived.
    if (!allow_short) return Corrupt(kErrShortRead);
    return 0;  // an incomplete read is not decrypted
  }
  if (key_) DecryptBlocks(*key_, buffer, size);
  return 0;
}

int PageStore::WriteBytes(uint64_t pos, const uint8_t* buffer, size_t size) {
  if (size % 64 != 0) return Corrupt(kErrNotMultipleOf64);
  // Writing past the file size limit is reported as a full disk without touching the file.
  if (pos + size > kMaxFileBytes) {
    os_error_ = kDosHandleDiskFull;
    return kFileSystemError;
  }
  int err;
  if (key_) {
    // A copy is encrypted so that the caller's buffer, often a cached page image, stays plain as
    // invariant 1 requires.
    std::vector<uint8_t> sealed(buffer, buffer + size);
    EncryptBlocks(*key_, sealed.data(), size);
    err = file_.WriteAt(pos, sealed.data(), size);
  } else {
    err = file_.WriteAt(pos, buffer, size);
  }
  if (err == EIO) return kAccessDenied;  // a write that could not complete
  return err == 0 ? 0 : IoError(err);
}

Page* PageStore::Cached(uint32_t ref) {
  auto it = cache_.find(ref);
  return it == cache_.end() ? nullptr : it->second.get();
}

int PageStore::GetPage(uint32_t ref, Page** out) {
  *out = nullptr;
  if (Page* page = Cached(ref)) {
    page->last_use = ++clock_;
    *out = page;
    return 0;
  }
  // Virtual references are never on disk, and class 0 means the reference lies in no region; a
  // miss on either is corruption.
  if (ref >= kVirtualBase) return Corrupt(kErrOutsideRegions);
  uint32_t cls = header_.ClassOf(ref);
  if (cls == 0) return Corrupt(kErrOutsideRegions);
  auto it = copies_.find(ref);
  // After an interrupted commit the page is read from its newer copy.
  uint64_t pos = it != copies_.end() ? it->second : UnitPosition(ref);
  std::unique_ptr<Page> page;
  if (!spare_.empty()) {
    page = std::move(spare_.back());
    spare_.pop_back();
  } else {
    page = std::make_unique<Page>();
  }
  // Read straight into the page's stored image (Parse keeps it there): a
  // scan loads pages by the thousand.
  const size_t size = size_t{cls} * kUnitBytes;
  page->image.resize(size);
  int rc = ReadBytes(pos, page->image.data(), size, false, nullptr);
  if (rc != 0) return rc;
  int bad = Page::Parse(Bytes(page->image.data(), size), ref, cls, *page);
  if (bad != 0) return Corrupt(bad);
  page->last_use = ++clock_;
  *out = page.get();
  cache_[ref] = std::move(page);
  // The new page has last_use == clock_, so this pass cannot evict it.
  EvictIfNeeded();
  return 0;
}

void PageStore::EvictIfNeeded(bool force) {
  // Dirty pages cannot leave before the commit, so the limits count the
  // clean ones. A pass sorts them all, so passes come every kEvictBatch
  // new pages, not at every read.
  const size_t size = cache_.size();
  if (size <= kCacheMinPages) return;
  // A pass runs only when the cache has grown by kEvictBatch since the last one or shrunk below
  // that size: after a pass leaving 100 pages, the next comes at 116.
  if (!force && size >= last_pass_size_ && size < last_pass_size_ + kEvictBatch) return;
  std::vector<std::pair<uint64_t, uint32_t>> clean;  // last use, reference
  for (const auto& [ref, page] : cache_) {
    const Page& p = *page;
    // The most recent request never leaves: callers hold it.
    if (p.dirty || p.dead || p.ref >= kVirtualBase || p.last_use == clock_) continue;
    clean.emplace_back(p.last_use, ref);
  }
  // Oldest use first.
  std::sort(clean.begin(), clean.end());
  const size_t keep = kCacheMaxPages - kEvictBatch;
  size_t gone = 0;
  for (size_t i = 0; i < clean.size(); ++i) {
    size_t left = clean.size() - i;
    bool idle = clock_ - clean[i].first > kIdleRequests;
    // Evicts until 84 clean pages remain, then keeps evicting pages idle for more than 4096
    // requests while over 20 remain; e.g. 116 clean, none idle, loses 32.
    if (left <= keep && !(idle && left > kCacheMinPages)) break;
    auto it = cache_.find(clean[i].second);
    // At most 16 emptied page objects are kept for reuse; the rest are freed.
    if (spare_.size() < kEvictBatch) {
      it->second->Reset();
      spare_.push_back(std::move(it->second));
    }
    cache_.erase(it);
    ++gone;
  }
  if (gone > 0) ++epoch_;
  last_pass_size_ = cache_.size();
}

Page* PageStore::NewPage(uint8_t level) {
  auto page = std::make_unique<Page>();
  // Virtual references count up from kVirtualBase; being dirty keeps the page cached until a
  // commit places it.
  page->ref = next_virtual_++;
  page->level = level;
  page->dirty = true;
  page->changed = true;
  page->last_use = ++clock_;
  Page* raw = page.get();
  cache_[raw->ref] = std::move(page);
  return raw;
}

void PageStore::Drop(Page* page) {
  page->dead = true;
  page->dirty = true;
  // The emptied page stays cached, dead and dirty, until the commit releases its slot.
  page->Clear();
  page->dead = true;
  ++epoch_;
}

int PageStore::NextNumber(uint32_t* number) {
  // Checked before counting: when last_number + 1 would reach the limit, no number is given and
  // the counter stays.
  if (header_.last_number + 1 >= kNumberLimit) return Corrupt(kErrNumberLimit);
  *number = ++header_.last_number;
  header_dirty_ = true;
  return 0;
}

}  // namespace pw::files::keyed
