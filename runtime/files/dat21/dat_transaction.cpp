// LOGOUT, COMMIT and ROLLBACK: one transaction per program over several
// files, marked by the file "<program>.TR$" in the folder of the first file.
//
// Marker file (text):
//   "Q21TR <transaction id, 16 hex digits> OPEN\n"  ("DONE" once committed)
//   one line per journal of the transaction (absolute path)
// The marker is created exclusively and its first byte stays locked while
// the transaction is open. A marker nobody locks is stale: its journals are
// undone (or, when it says DONE, just deleted), it is removed, and the new
// transaction goes on.
//
// Life of the transaction:
//   NONE -> OPEN     [LOGOUT of the first file: marker created and locked]
//   OPEN -> OPEN     [LOGOUT of each further file: its operation lock taken
//                     exclusively, its journal started]
//   OPEN -> NONE     [COMMIT of any member: every member's files synced,
//                     marker set DONE, journals deleted, marker removed]
//   OPEN -> NONE     [ROLLBACK of any member: every member restored from its
//                     journal, journals and marker removed]
// COMMIT and ROLLBACK reach every member; the first does the work for all,
// the others only acknowledge it. Between LOGOUT and the end other stations
// wait for the members' operation locks, so nothing they do is undone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "files/dat21/dat_state.h"
#include "files/drivers.h"
#include "files/file_names.h"
#include "files/mono_clock.h"

namespace pw::files::dat21 {
namespace {

constexpr int kUnableToLog = 48;
constexpr int kLogoutActive = 56;
constexpr int kUnableToRollback = 65;
constexpr int kLogoutNotActive = 91;

struct Transaction {
  bool active = false;
  uint64_t id = 0;
  std::string marker_path;
  int marker_fd = -1;
  std::vector<FileDecl*> members;
  std::vector<FileDecl*> joined;
};

Transaction& Current() {
  static Transaction t;
  return t;
}

std::string ProgramName() {
  if (!Settings().program_name.empty()) return Settings().program_name;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string name = ec ? std::string("penwick") : exe.stem().string();
  return name.empty() ? std::string("penwick") : name;
}

int LockFd(int fd, bool wait) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return Io().LockControl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
}

std::string FirstLine(uint64_t id, bool done) {
  char line[64];
  std::snprintf(line, sizeof line, "Q21TR %016llx %s\n", static_cast<unsigned long long>(id), done ? "DONE" : "OPEN");
  return line;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  uint64_t at = 0;
  for (;;) {
    size_t done = 0;
    if (Io().ReadAt(fd, at, buffer, sizeof buffer, &done) != 0 || done == 0) break;
    text.append(buffer, done);
    at += done;
    if (text.size() > (1u << 20)) break;
  }
  return text;
}

bool SameFile(int fd, const std::string& path) {
  struct stat a;
  struct stat b;
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Undoes (or, for a committed one, forgets) the journals a stale marker lists.
void RecoverStaleMarker(int fd) {
  std::string text = ReadAll(fd);
  bool done = text.size() >= 27 && text.compare(23, 4, "DONE") == 0;
  size_t pos = text.find('\n');
  while (pos != std::string::npos && pos + 1 < text.size()) {
    size_t end = text.find('\n', pos + 1);
    std::string journal = text.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
    pos = end;
    if (journal.empty() || JournalHeld(journal)) continue;
    if (done) {
      Io().Unlink(journal);
    } else {
      RecoverJournal(journal);
    }
  }
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

std::string JournalPathOf(const DatState& s) { return FamilyPath(s.data_path, ".LOG"); }

int CreateMarker(Transaction& t, const std::vector<FileDecl*>& members, int64_t seconds) {
  const DatState& first = StateOf(*members.front());
  std::string folder = FolderOf(first.data_path);
  std::string path = (folder.empty() ? std::string() : (folder.back() == '/' ? folder : folder + "/")) +
                     ProgramName() + ".TR$";
  int64_t deadline = MonotonicNanos() + std::max<int64_t>(seconds, 0) * 1000000000;
  std::random_device random;
  for (;;) {
    int fd = -1;
    int err = Io().Open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666, &fd);
    if (err == 0) {
      if (LockFd(fd, false) != 0) {
        Io().Close(fd);
        Io().Unlink(path);
        return kUnableToLog;
      }
      t.id = (uint64_t{random()} << 32) ^ random() ^ static_cast<uint64_t>(MonotonicNanos());
      std::string text = FirstLine(t.id, false);
      for (FileDecl* f : members) text += AbsolutePath(JournalPathOf(StateOf(*f))) + "\n";
      err = Io().WriteAt(fd, 0, text.data(), text.size());
      if (err == 0) err = Io().Sync(fd);
      if (err != 0) {
        Io().Unlink(path);
        Io().Close(fd);
        return kUnableToLog;
      }
      t.marker_fd = fd;
      t.marker_path = path;
      return 0;
    }
    if (err != EEXIST) return kUnableToLog;
    err = Io().Open(path, O_RDWR | O_CLOEXEC, 0, &fd);
    if (err == ENOENT) continue;  // removed meanwhile: try again
    if (err != 0) return kUnableToLog;
    if (LockFd(fd, false) == 0) {
      if (SameFile(fd, path)) {
        // Nobody holds it: a program ended inside its transaction.
        RecoverStaleMarker(fd);
        Io().Unlink(path);
      }
      Io().Close(fd);
      continue;
    }
    Io().Close(fd);
    if (MonotonicNanos() >= deadline) return kLogoutActive;
    SleepMillis(20);
  }
}

void RemoveMarker(Transaction& t, bool remove_file) {
  if (t.marker_fd >= 0) {
    if (remove_file) Io().Unlink(t.marker_path);
    Io().Close(t.marker_fd);  // closing drops the lock
  }
  t = Transaction();
}

std::vector<FamilyFile*> FilesOf(DatState& s) {
  std::vector<FamilyFile*> files{&s.data};
  if (s.memo.IsOpen()) files.push_back(&s.memo);
  for (StoredKey& k : s.keys) {
    if (k.file.IsOpen()) files.push_back(&k.file);
  }
  return files;
}

int Join(FileDecl& file, DatState& s, Transaction& t, int64_t seconds) {
  bool need_lock = !s.exclusive && !s.locked_by_lock;
  if (need_lock) {
    int rc = TakeOperationLock(s, true, seconds * 1000);
    if (rc != 0) return rc;
    if (!SoleWriter(s)) ForgetFamily(s);
    DatHeader fresh;
    rc = ReadHeaderFromDisk(file, s, &fresh);
    if (rc != 0) {
      ReleaseOperationLock(s);
      return rc;
    }
    s.header = fresh;
  }
  // The journal starts from the files as they are on disk.
  if (s.header_pending && !s.rebuild_counts) {
    WriteHeader(s, true);
  } else {
    FlushFamily(s);
  }
  s.journal = std::make_unique<Journal>();
  if (s.journal->Begin(JournalPathOf(s), t.id, AbsolutePath(t.marker_path), FilesOf(s)) != 0) {
    s.journal->Discard();
    s.journal.reset();
    if (need_lock) ReleaseOperationLock(s);
    return kUnableToLog;
  }
  s.locked_by_transaction = true;
  s.transaction_finished = false;
  t.joined.push_back(&file);
  return 0;
}

// Ends one member's part: its journal goes and its lock is released.
void Leave(FileDecl& file, DatState& s, bool delete_journal) {
  if (s.journal) {
    if (delete_journal) s.journal->Discard();
    s.journal.reset();
  }
  for (FamilyFile* f : FilesOf(s)) f->journal = nullptr;
  s.locked_by_transaction = false;
  if (!s.exclusive && !s.locked_by_lock) {
    if (!SoleWriter(s)) ForgetFamily(s);
    ReleaseOperationLock(s);
  }
  (void)file;
}

}  // namespace

int DoLogout(FileDecl& file, DatState& s, const ArgList& args) {
  Transaction& t = Current();
  int64_t seconds = args.NumberAt(0, 0);
  std::vector<FileDecl*> members;
  for (size_t i = 0; i < args.Size(); ++i) {
    FileDecl* f = args.FileAt(i);
    if (f != nullptr && f->entry == &Dat21Entry && f->state && StateOf(*f).IsOpen()) members.push_back(f);
  }
  bool listed = false;
  for (FileDecl* f : members) listed = listed || f == &file;
  if (!listed) members.insert(members.begin(), &file);

  if (!t.active) {
    int rc = CreateMarker(t, members, seconds);
    if (rc != 0) {
      t = Transaction();
      return rc;
    }
    t.active = true;
    t.members = members;
  } else {
    bool member = false;
    bool joined = false;
    for (FileDecl* f : t.members) member = member || f == &file;
    for (FileDecl* f : t.joined) joined = joined || f == &file;
    if (!member || joined) return kLogoutActive;
  }
  int rc = Join(file, s, t, seconds);
  if (rc != 0 && t.joined.empty()) RemoveMarker(t, true);
  return rc;
}

int DoEndTransaction(FileDecl& file, DatState& s, bool commit) {
  if (s.transaction_finished) {
    s.transaction_finished = false;
    return 0;
  }
  Transaction& t = Current();
  bool joined = false;
  for (FileDecl* f : t.joined) joined = joined || f == &file;
  if (!t.active || !joined) return kLogoutNotActive;

  int result = 0;
  bool all_undone = true;
  if (commit) {
    for (FileDecl* f : t.joined) {
      DatState& m = StateOf(*f);
      if (m.header_pending && !m.rebuild_counts) WriteHeader(m, true);
      int err = m.journal ? m.journal->SyncFiles() : 0;
      if (err != 0 && result == 0) result = m.SysError(err, m.data_path);
    }
    if (result == 0) {
      std::string line = FirstLine(t.id, true);
      int err = Io().WriteAt(t.marker_fd, 0, line.data(), line.size());
      if (err == 0) err = Io().Sync(t.marker_fd);
      if (err != 0) result = s.SysError(err, t.marker_path);
    }
    if (result != 0) commit = false;  // could not be made durable: undo it
  }
  if (!commit) {
    for (FileDecl* f : t.joined) {
      DatState& m = StateOf(*f);
      int err = m.journal ? m.journal->RollBack() : 0;
      if (err != 0) {
        all_undone = false;
        if (result == 0) result = kUnableToRollback;
      }
      DatHeader fresh;
      if (ReadHeaderFromDisk(*f, m, &fresh) == 0) m.header = fresh;
      m.header_pending = false;
      m.disk_dirty = false;
      // What the keys' headers say again is what they said before.
      m.rebuild_counts = m.header.Has(kHdrDirty);
      for (StoredKey& k : m.keys) {
        k.must_rebuild = m.rebuild_counts || !k.file.IsOpen() || k.tree->Load() != 0 ||
                         k.tree->Header().consistent != 1;
      }
    }
  }
  for (FileDecl* f : t.joined) {
    DatState& m = StateOf(*f);
    Leave(*f, m, commit || all_undone);
    m.transaction_finished = f != &file;
  }
  // A marker whose journals could not all be undone stays, unlocked, for
  // the next program to finish the rollback.
  RemoveMarker(t, commit || all_undone);
  return result;
}

}  // namespace pw::files::dat21
