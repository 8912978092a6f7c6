/*
 * Keeps an undo journal for a family of files. Begin records each file's size, writes a
 * checksummed header, holds an exclusive lock on byte 0 and attaches itself to the files. Save
 * must run before a region is overwritten and appends the current bytes of each 512-byte block
 * below the starting size, once per block. RollBack and RecoverJournal both reparse the file with
 * ParseJournal, rewrite records up to the first short or bad one, and truncate each file to its
 * starting size. RollBack writes through the live FamilyFile handles, while RecoverJournal opens
 * the named files in the journal's folder itself. Discard deletes the journal after a commit;
 * Abandon leaves it for recovery.
 */
#include "files/dat21/transaction_log.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "core/value.h"
#include "files/file_decl.h"
#include "files/file_names.h"

namespace pw::files::dat21 {
namespace {

constexpr char kMagic[8] = {'Q', '2', '1', 'J', 'R', 'N', 'L', 0};
constexpr uint32_t kRecordMagic = 0x4543524A;
constexpr size_t kBlock = 512;
// A header longer than this is not a journal of ours.
constexpr size_t kMaxHeader = 1 << 20;

// A plain byte sum modulo 2^32, used for the header and for every record.
uint32_t Sum(const uint8_t* p, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return s;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  uint8_t b[2];
  StoreU16(b, v);
  out.insert(out.end(), b, b + 2);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  StoreU32(b, v);
  out.insert(out.end(), b, b + 4);
}
// Little-endian, low word first. Load64 reads it back the same way.
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}
uint64_t Load64(const uint8_t* p) { return LoadU32(p) | (uint64_t{LoadU32(p + 4)} << 32); }

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns an empty string when there is no '/', so the names are opened relative to the working
// directory.
std::string FolderWithSlash(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// `names` and `sizes` are parallel and indexed by file number; `header_end` is the offset of the
// first record.
struct ParsedJournal {
  uint64_t txid = 0;
  std::string marker;
  std::vector<std::string> names;
  std::vector<uint64_t> sizes;
  size_t header_end = 0;
};

// Reads the whole journal and parses its header; false when it is not one.
bool ParseJournal(const std::string& path, std::vector<uint8_t>& bytes, ParsedJournal& out) {
  int fd = -1;
  if (Io().Open(path, O_RDONLY, 0, &fd) != 0) return false;
  uint64_t size = 0;
  // 26 bytes is the smallest header: 8 magic, 8 id, 4 count, 2 marker length and a 4-byte sum,
  // with no files. Below 2^34, the whole file fits the single in-memory read.
  bool ok = Io().Size(fd, &size) == 0 && size >= 26 && size < (uint64_t{1} << 34);
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    ok = Io().ReadAt(fd, 0, bytes.data(), bytes.size(), &done) == 0 && done == bytes.size();
  }
  Io().Close(fd);
  if (!ok || std::memcmp(bytes.data(), kMagic, 8) != 0) return false;
  size_t pos = 8;
  // The next n bytes must lie both inside the file and inside kMaxHeader.
  auto need = [&](size_t n) { return pos + n <= bytes.size() && pos + n <= kMaxHeader; };
  out.txid = Load64(&bytes[8]);
  uint32_t count = LoadU32(&bytes[16]);
  pos = 20;
  if (!need(2)) return false;
  uint16_t mlen = LoadU16(&bytes[pos]);
  pos += 2;
  if (!need(mlen)) return false;
  out.marker.assign(reinterpret_cast<const char*>(&bytes[pos]), mlen);
  pos += mlen;
  // Caps the per-file loop before it can reserve space for a huge count.
  if (count > 4096) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!need(2)) return false;
    uint16_t len = LoadU16(&bytes[pos]);
    pos += 2;
    // The name plus the 8-byte starting size that follows it.
    if (!need(len + 8u)) return false;
    out.names.emplace_back(reinterpret_cast<const char*>(&bytes[pos]), len);
    pos += len;
    out.sizes.push_back(Load64(&bytes[pos]));
    pos += 8;
  }
  if (!need(4)) return false;
  // The sum covers every header byte from offset 0 up to the sum itself.
  if (LoadU32(&bytes[pos]) != Sum(bytes.data(), pos)) return false;
  out.header_end = pos + 4;
  return true;
}

}  // namespace

// Destruction abandons the journal: unless Discard already ran, it stays on disk for a later
// RecoverJournal.
Journal::~Journal() { Abandon(); }

void Journal::Abandon() {
  for (FamilyFile* f : files_) {
    // Only pointers still aimed at this journal are cleared.
    if (f != nullptr && f->journal == this) f->journal = nullptr;
  }
  files_.clear();
  if (log_.IsOpen()) {
    log_.Unlock(0, 1);
    log_.Close();
  }
}

int Journal::Begin(const std::string& path, uint64_t txid, const std::string& marker_path,
                   const std::vector<FamilyFile*>& files) {
  path_ = path;
  int os = 0;
  int rc = log_.Open(path, kReadWrite | kDenyNone, true, &os);
  // An Open result of 90 becomes EIO and any other failure EACCES.
  if (rc != 0) return rc == 90 ? EIO : EACCES;
  // The lock is held as long as the journal is open. JournalHeld tests it to tell a live
  // transaction from a stale journal.
  int err = log_.Lock(0, 1, LockType::kExclusive);
  if (err != 0) return err;
  files_.clear();
  int max_index = -1;
  for (FamilyFile* f : files) max_index = std::max(max_index, f->index);
  // Slots are indexed by FamilyFile::index, so gaps stay null: indices 0 and 2 give 3 slots with
  // slot 1 empty. An empty slot is written as an empty name.
  files_.assign(static_cast<size_t>(max_index + 1), nullptr);
  start_sizes_.assign(files_.size(), 0);
  saved_.assign(files_.size(), {});
  for (FamilyFile* f : files) {
    files_[static_cast<size_t>(f->index)] = f;
    err = f->Size(&start_sizes_[static_cast<size_t>(f->index)]);
    if (err != 0) return err;
  }
  std::vector<uint8_t> header(kMagic, kMagic + 8);
  Put64(header, txid);
  // The count includes empty slots, so a record's file number is the same slot index when the
  // journal is read back.
  Put32(header, static_cast<uint32_t>(files_.size()));
  Put16(header, static_cast<uint16_t>(marker_path.size()));
  header.insert(header.end(), marker_path.begin(), marker_path.end());
  for (size_t i = 0; i < files_.size(); ++i) {
    std::string name = files_[i] ? BaseName(files_[i]->Path()) : std::string();
    Put16(header, static_cast<uint16_t>(name.size()));
    header.insert(header.end(), name.begin(), name.end());
    Put64(header, start_sizes_[i]);
  }
  Put32(header, Sum(header.data(), header.size()));
  end_ = 0;
  err = Append(header);
  // The header is synced before any file is attached, so no block can change before the header is
  // durable. On an early return the log stays open and locked until Abandon.
  if (err == 0) err = log_.Sync();
  if (err != 0) return err;
  for (FamilyFile* f : files) f->journal = this;
  return 0;
}

int Journal::Append(const std::vector<uint8_t>& bytes) {
  int err = log_.WriteAt(end_, bytes.data(), bytes.size());
  // `end_` moves only on success, so the next append overwrites a failed one.
  if (err == 0) end_ += bytes.size();
  return err;
}

int Journal::Save(FamilyFile& file, uint64_t offset, size_t size) {
  if (size == 0) return 0;
  size_t index = static_cast<size_t>(file.index);
  // Only a file that Begin registered, in its own slot, may be saved.
  if (index >= files_.size() || files_[index] != &file) return EINVAL;
  uint64_t start = start_sizes_[index];
  // Covers every block the region touches: offset 1000 and size 100 give blocks 1 and 2.
  for (uint64_t block = offset / kBlock; block <= (offset + size - 1) / kBlock; ++block) {
    uint64_t at = block * kBlock;
    // Blocks at or past the starting size are restored by truncation. A block saved before keeps
    // its first image, which is the one from the start of the transaction.
    if (at >= start || saved_[index].count(block) != 0) continue;
    // The last block below the start may be partial: a starting size of 700 gives block 1 a length
    // of 188.
    size_t length = static_cast<size_t>(std::min<uint64_t>(kBlock, start - at));
    uint8_t before[kBlock];
    size_t done = 0;
    int err = file.Read(at, before, length, &done);
    if (err != 0) return err;
    std::vector<uint8_t> rec;
    Put32(rec, kRecordMagic);
    Put16(rec, static_cast<uint16_t>(index));
    Put64(rec, at);
    // Stores the count actually read, which may be shorter than asked.
    Put32(rec, static_cast<uint32_t>(done));
    rec.insert(rec.end(), before, before + done);
    Put32(rec, Sum(rec.data(), rec.size()));
    err = Append(rec);
    if (err != 0) return err;
    // A block is marked only after its record is appended, so a failed append is retried on the
    // next Save.
    saved_[index].insert(block);
  }
  return 0;
}

int Journal::SyncFiles() {
  for (FamilyFile* f : files_) {
    if (f == nullptr) continue;
    // Stops at the first file that fails to sync.
    int err = f->Sync();
    if (err != 0) return err;
  }
  return 0;
}

int Journal::RollBack() {
  // The journal on disk holds everything; restore through our own handles
  // so the family's open handles see the result at once.
  std::vector<uint8_t> bytes;
  ParsedJournal parsed;
  for (FamilyFile* f : files_) {
    if (f == nullptr) continue;
    // Detaching first keeps the restoring writes from being journaled again.
    f->journal = nullptr;
    // What the transaction held back is undone by never writing it.
    f->Forget();
  }
  // The records come back from disk rather than from memory.
  if (!ParseJournal(path_, bytes, parsed)) return EIO;
  size_t pos = parsed.header_end;
  // 22 bytes is the smallest record: 18 fixed bytes (magic, file number, offset, length), no data
  // and a 4-byte sum.
  while (pos + 22 <= bytes.size() && LoadU32(&bytes[pos]) == kRecordMagic) {
    uint16_t index = LoadU16(&bytes[pos + 4]);
    uint64_t offset = Load64(&bytes[pos + 6]);
    uint32_t length = LoadU32(&bytes[pos + 14]);
    // A cut-short or failed record ends the replay rather than failing it.
    if (length > kBlock || pos + 18 + length + 4 > bytes.size()) break;
    if (LoadU32(&bytes[pos + 18 + length]) != Sum(&bytes[pos], 18 + length)) break;
    if (index < files_.size() && files_[index] != nullptr) {
      int err = files_[index]->file.WriteAt(offset, &bytes[pos + 18], length);
      if (err != 0) return err;
    }
    pos += 18 + length + 4;
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i] == nullptr) continue;
    // Truncating to the starting size removes everything the transaction appended.
    int err = files_[i]->file.Truncate(start_sizes_[i]);
    if (err == 0) err = files_[i]->Sync();
    if (err != 0) return err;
  }
  return 0;
}

void Journal::Discard() {
  for (FamilyFile* f : files_) {
    if (f != nullptr && f->journal == this) f->journal = nullptr;
  }
  files_.clear();
  if (log_.IsOpen()) {
    // Deleting before unlocking means the journal never exists on disk without its lock.
    Io().Unlink(path_);
    log_.Unlock(0, 1);
    log_.Close();
  }
}

bool ReadJournalOwner(const std::string& path, uint64_t* txid, std::string* marker_path) {
  std::vector<uint8_t> bytes;
  ParsedJournal parsed;
  // On false, `*txid` and `*marker_path` are left unchanged.
  if (!ParseJournal(path, bytes, parsed)) return false;
  *txid = parsed.txid;
  *marker_path = parsed.marker;
  return true;
}

bool JournalHeld(const std::string& path) {
  PosixFile probe;
  int os = 0;
  // A journal that can't be opened, for instance one that is gone, counts as not held.
  if (probe.Open(path, kReadOnly | kDenyNone, false, &os) != 0) return false;
  bool conflict = false;
  int err = probe.TestLock(0, 1, LockType::kExclusive, &conflict);
  // A TestLock error also counts as not held.
  return err == 0 && conflict;
}

int RecoverJournal(const std::string& path) {
  std::vector<uint8_t> bytes;
  ParsedJournal parsed;
  // Nothing was changed under a journal with no whole header, so it is simply deleted.
  if (!ParseJournal(path, bytes, parsed)) {
    // Not even a whole header: nothing was changed under it yet.
    return Io().Unlink(path) == 0 ? 0 : EIO;
  }
  std::string folder = FolderWithSlash(path);
  std::vector<int> fds(parsed.names.size(), -1);
  for (size_t i = 0; i < parsed.names.size(); ++i) {
    if (parsed.names[i].empty()) continue;
    // Open results are ignored: a file that fails to open keeps -1, and its records and truncation
    // are skipped.
    Io().Open(folder + parsed.names[i], O_RDWR, 0, &fds[i]);
  }
  int result = 0;
  size_t pos = parsed.header_end;
  while (pos + 22 <= bytes.size() && LoadU32(&bytes[pos]) == kRecordMagic) {
    uint16_t index = LoadU16(&bytes[pos + 4]);
    uint64_t offset = Load64(&bytes[pos + 6]);
    uint32_t length = LoadU32(&bytes[pos + 14]);
    if (length > kBlock || pos + 18 + length + 4 > bytes.size()) break;
    if (LoadU32(&bytes[pos + 18 + length]) != Sum(&bytes[pos], 18 + length)) break;
    if (index < fds.size() && fds[index] >= 0) {
      int err = Io().WriteAt(fds[index], offset, &bytes[pos + 18], length);
      // Keeps the first error but goes on restoring the remaining records.
      if (err != 0 && result == 0) result = err;
    }
    pos += 18 + length + 4;
  }
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i] < 0) continue;
    int err = Io().Truncate(fds[i], parsed.sizes[i]);
    if (err == 0) err = Io().Sync(fds[i]);
    if (err != 0 && result == 0) result = err;
    Io().Close(fds[i]);
  }
  // On any failure the journal stays, so a later recovery can try again.
  if (result == 0) Io().Unlink(path);
  return result;
}

}  // namespace pw::files::dat21
