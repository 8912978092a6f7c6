/*
 * Wraps a POSIX file descriptor with DOS-style open modes, positioned reads and writes, and
 * byte-range locks, sending each system call through an IoSeam that can be replaced. Sharing modes
 * are built from open-file-description locks on four one-byte markers at kShareBase. Open takes
 * shared locks on the markers for what this open does and denies, then tests whether another open
 * holds the opposite markers. These locks belong to the open description, so Close releases all of
 * them. Lock errors come out as EAGAIN when the range is held elsewhere and as ENOLCK when locking
 * is not supported.
 */
#include "files/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <random>

#include "core/errors.h"
#include "files/file_decl.h"
#include "files/mono_clock.h"
#include "files/os_errors.h"

namespace pw::files {
namespace {

std::atomic<IoSeam*>& InstalledSeam() {
  static std::atomic<IoSeam*> seam{nullptr};
  return seam;
}

// Marker bytes of the sharing convention (see the header).
constexpr uint64_t kMarkReads = kShareBase + 0;
constexpr uint64_t kMarkWrites = kShareBase + 1;
constexpr uint64_t kMarkDeniesRead = kShareBase + 2;
constexpr uint64_t kMarkDeniesWrite = kShareBase + 3;

// Two opens that took their markers at the same moment both see a conflict
// and back off; a random pause within this window lets one of them win.
constexpr int64_t kShareRetryNanos = 40'000'000;

bool IsLockUnsupported(int err) {
  return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS;
}

struct ShareWish {
  bool reads;
  bool writes;
  bool deny_read;
  bool deny_write;
};

// The low nibble is the access and the high nibble the sharing; any other value fails. Example:
// read-only with deny-write sets reads and deny_write, deny-all sets both deny flags, and the
// compatibility mode denies nothing.
bool ParseMode(int mode, ShareWish& wish) {
  int access = mode & 0x0F;
  int share = mode & 0xF0;
  if (access > kReadWrite) return false;
  if (share != kDenyCompat && share != kDenyAll && share != kDenyWrite && share != kDenyRead &&
      share != kDenyNone) {
    return false;
  }
  wish.reads = access != kWriteOnly;
  wish.writes = access != kReadOnly;
  wish.deny_read = share == kDenyAll || share == kDenyRead;
  wish.deny_write = share == kDenyAll || share == kDenyWrite;
  return true;
}

// Each thread has its own generator, seeded from the clock, that picks a pause of 1 to 5 ms, so
// opens racing on different threads tend to pause for different times.
int PauseMillis() {
  static thread_local std::minstd_rand random(static_cast<unsigned>(MonotonicNanos()));
  return 1 + static_cast<int>(random() % 5);
}

constexpr int kDosInvalidAccess = 12;

}  // namespace

// ---- The plain seam ---------------------------------------------------------

int IoSeam::Open(const std::string& path, int flags, mode_t mode, int* fd) {
  // Retries an open that a signal interrupted; O_CLOEXEC keeps the descriptor out of child
  // processes.
  int result;
  do {
    result = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return errno;
  *fd = result;
  return 0;
}

int IoSeam::Close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

// Loops until `size` bytes have arrived or end of file is reached. An early end of file is not an
// error: the caller sees it through *done being less than `size`.
int IoSeam::ReadAt(int fd, uint64_t offset, void* buffer, size_t size, size_t* done) {
  *done = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (*done < size) {
    if (offset + *done > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return EINVAL;
    ssize_t n = ::pread(fd, bytes + *done, size - *done, static_cast<off_t>(offset + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

int IoSeam::WriteAt(int fd, uint64_t offset, const void* buffer, size_t size) {
  size_t done = 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (done < size) {
    if (offset + done > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
    ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that makes no progress is reported as EIO instead of being retried forever.
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int IoSeam::Truncate(int fd, uint64_t size) {
  if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
  int result;
  do {
    result = ::ftruncate(fd, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int IoSeam::Sync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int IoSeam::Size(int fd, uint64_t* size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int IoSeam::LockControl(int fd, int command, struct flock* lock) {
  int result;
  do {
    result = ::fcntl(fd, command, lock);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int IoSeam::Unlink(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int IoSeam::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// An installed seam takes precedence; otherwise the static plain seam makes the real system calls.
IoSeam& Io() {
  static IoSeam plain;
  IoSeam* seam = InstalledSeam().load();
  return seam != nullptr ? *seam : plain;
}

void SetIoSeam(IoSeam* seam) { InstalledSeam().store(seam); }

// ---- PosixFile --------------------------------------------------------------

PosixFile::~PosixFile() { Close(); }

PosixFile::PosixFile(PosixFile&& other) noexcept
    : fd_(other.fd_), mode_(other.mode_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

// The moved-from file is left with fd -1, so its destructor does not close the descriptor now
// owned here.
PosixFile& PosixFile::operator=(PosixFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    mode_ = other.mode_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

void PosixFile::Close() {
  if (fd_ >= 0) Io().Close(fd_);  // closing drops every lock of this open
  fd_ = -1;
}

// Failures come back as file error codes, with *os_error filled in for 90. A mode that does not
// parse gives 90 with kDosInvalidAccess before any file is opened.
int PosixFile::Open(const std::string& path, int mode, bool create, int* os_error) {
  Close();
  int dummy = 0;
  int* os = os_error != nullptr ? os_error : &dummy;
  *os = 0;
  ShareWish wish{};
  if (!ParseMode(mode, wish)) {
    *os = kDosInvalidAccess;
    return kFileSystemError;
  }
  // Read access is needed for the shared marker locks, so a write-only open
  // is made read-write underneath.
  int flags = wish.writes || create ? O_RDWR : O_RDONLY;
  if (create) flags |= O_CREAT;
  int fd = -1;
  int err = Io().Open(path, flags, 0666, &fd);
  if (err != 0) return FileErrorFromErrno(err, os, path);
  fd_ = fd;
  mode_ = mode;
  path_ = path;
  int rc = TakeShareMarkers(mode, os);
  if (rc == 0 && create) {
    // Only now, with the markers held, may an existing file lose its data.
    err = Truncate(0);
    if (err != 0) rc = FileErrorFromErrno(err, os, path);
  }
  // Close releases the descriptor and, with it, any marker taken, so a failed open holds nothing.
  if (rc != 0) Close();
  return rc;
}

// Each round locks this open's own markers shared, then asks whether an exclusive lock on each
// opposite marker would be blocked, which happens when another open holds that marker. Example:
// read with deny-write locks Reads and DeniesWrite, then tests DeniesRead and Writes.
int PosixFile::TakeShareMarkers(int mode, int* os_error) {
  ShareWish wish{};
  ParseMode(mode, wish);
  const int64_t deadline = MonotonicNanos() + kShareRetryNanos;
  int64_t slept = 0;
  for (;;) {
    // Take our own markers first, then look for another open's conflicting
    // ones: two racing opens then see each other instead of both passing.
    int err = 0;
    if (wish.reads) err = Lock(kMarkReads, 1, LockType::kShared);
    if (err == 0 && wish.writes) err = Lock(kMarkWrites, 1, LockType::kShared);
    if (err == 0 && wish.deny_read) err = Lock(kMarkDeniesRead, 1, LockType::kShared);
    if (err == 0 && wish.deny_write) err = Lock(kMarkDeniesWrite, 1, LockType::kShared);
    if (err != 0) return FileErrorFromErrno(err, os_error);
    bool conflict = false;
    auto test = [&](bool wanted, uint64_t marker) {
      if (!wanted || conflict || err != 0) return;
      err = TestLock(marker, 1, LockType::kExclusive, &conflict);
    };
    test(wish.reads, kMarkDeniesRead);
    test(wish.writes, kMarkDeniesWrite);
    test(wish.deny_read, kMarkReads);
    test(wish.deny_write, kMarkWrites);
    if (err != 0) return FileErrorFromErrno(err, os_error);
    if (!conflict) return 0;
    // Unlocking the four bytes from kMarkReads drops every marker, held or not, so the next round
    // starts clean.
    Unlock(kMarkReads, 4);
    // The summed sleep also ends the retries, so a pinned test clock cannot keep the loop going.
    if (MonotonicNanos() >= deadline || slept * 1'000'000 >= kShareRetryNanos) return kAccessDenied;
    int pause = PauseMillis();
    SleepMillis(pause);
    slept += pause;
  }
}

int PosixFile::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* done) {
  if (fd_ < 0) return EBADF;
  return Io().ReadAt(fd_, offset, buffer, size, done);
}

int PosixFile::WriteAt(uint64_t offset, const void* buffer, size_t size) {
  if (fd_ < 0) return EBADF;
  return Io().WriteAt(fd_, offset, buffer, size);
}

int PosixFile::Truncate(uint64_t size) {
  if (fd_ < 0) return EBADF;
  return Io().Truncate(fd_, size);
}

int PosixFile::Sync() {
  if (fd_ < 0) return EBADF;
  return Io().Sync(fd_);
}

int PosixFile::Size(uint64_t* size) {
  if (fd_ < 0) return EBADF;
  return Io().Size(fd_, size);
}

namespace {

bool RangeFits(uint64_t start, uint64_t length) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  // A zero length is refused because fcntl reads it as "to end of file". The second test keeps
  // start + length - 1 within off_t without overflowing.
  return length != 0 && start <= kMax && length <= kMax - start + 1;
}

struct flock MakeLock(short type, uint64_t start, uint64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // required for open file description locks
  return lock;
}

// A lock held elsewhere may be reported as EACCES or as EAGAIN; callers test only for EAGAIN.
int NormalizeLockError(int err) {
  if (err == EACCES) return EAGAIN;
  if (IsLockUnsupported(err)) return ENOLCK;
  return err;
}

}  // namespace

int PosixFile::Lock(uint64_t start, uint64_t length, LockType type, LockWait wait) {
  if (fd_ < 0) return EBADF;
  if (!RangeFits(start, length)) return EINVAL;
  short kind = type == LockType::kShared ? F_RDLCK : F_WRLCK;
  // A wait without a limit blocks inside the kernel through F_OFD_SETLKW.
  if (wait.forever) {
    struct flock lock = MakeLock(kind, start, length);
    return NormalizeLockError(Io().LockControl(fd_, F_OFD_SETLKW, &lock));
  }
  // With wait.millis of 0 or less the lock is tried once, and EAGAIN is returned after the first
  // refusal.
  const int64_t deadline = MonotonicNanos() + wait.millis * 1'000'000;
  int64_t slept = 0;
  for (;;) {
    struct flock lock = MakeLock(kind, start, length);
    int err = NormalizeLockError(Io().LockControl(fd_, F_OFD_SETLK, &lock));
    if (err != EAGAIN) return err;
    int64_t left = deadline - MonotonicNanos();
    // The time slept also ends the wait, so a pinned clock cannot stall it.
    if (wait.millis <= 0 || left <= 0 || slept >= wait.millis) return EAGAIN;
    // Each pause is at most 10 ms, otherwise the time left rounded up to a whole millisecond: 3.2
    // ms left gives 4.
    int64_t pause = std::min<int64_t>(10, (left + 999'999) / 1'000'000);
    SleepMillis(pause);
    slept += pause;
  }
}

int PosixFile::Unlock(uint64_t start, uint64_t length) {
  if (fd_ < 0) return EBADF;
  if (!RangeFits(start, length)) return EINVAL;
  struct flock lock = MakeLock(F_UNLCK, start, length);
  return NormalizeLockError(Io().LockControl(fd_, F_OFD_SETLK, &lock));
}

int PosixFile::TestLock(uint64_t start, uint64_t length, LockType type, bool* conflict) {
  *conflict = false;
  if (fd_ < 0) return EBADF;
  if (!RangeFits(start, length)) return EINVAL;
  struct flock lock = MakeLock(type == LockType::kShared ? F_RDLCK : F_WRLCK, start, length);
  int err = NormalizeLockError(Io().LockControl(fd_, F_OFD_GETLK, &lock));
  if (err != 0) return err;
  *conflict = lock.l_type != F_UNLCK;
  return 0;
}

}  // namespace pw::files
