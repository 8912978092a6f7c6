// Operating-system files for the drivers: an I/O seam, byte-range locks and
// the emulation of sharing modes.
//
// Byte-range locks are open file description locks (F_OFD_SETLK,
// F_OFD_SETLKW, F_OFD_GETLK) with 64-bit offsets: they belong to one open of
// the file, so two opens in one process (or two threads) conflict exactly as
// two processes do, and closing one descriptor never drops another's locks.
// A file system that refuses them (ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL from
// an OFD request) reports ENOLCK, which the drivers turn into error 90 with
// "Not Supported " behind it: a file is never shared without locks.
//
// Sharing modes. Linux has no share modes, so every Penwick open takes read
// locks on marker bytes far above any data (files stay below 2^31 bytes):
//
//   kShareBase + 0   held by an open that reads
//   kShareBase + 1   held by an open that writes
//   kShareBase + 2   held by an open that denies reading to others
//   kShareBase + 3   held by an open that denies writing to others
//   kShareBase + 8   gate: taken exclusively (waiting) while an open checks
//                    and takes its markers, so two opens cannot both pass
//
// An open is refused when a marker of another open conflicts: it wants to
// read and someone denies reading, wants to write and someone denies
// writing, denies reading and someone reads, denies writing and someone
// writes. Deny-all denies both; the compatibility mode counts as deny-none.
// The refusal is error 5 ("Access Denied"), the code a refused share mode
// gives on the original platform and the one the application retries on.
// Programs other than Penwick ignore the markers and are not held back.
// Drivers keep their own byte-range locks below kShareBase.
//
// Invariants: 1. an open PosixFile holds exactly the markers of its mode
// until Close; 2. the gate is never held across a return.
// CLOSED -> OPEN [Open] -> CLOSED [Close / destructor].
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pw::files {

// The system calls the drivers need; each returns 0 or an errno value.
// Install a subclass to inject failures (tests) with SetIoSeam.
class IoSeam {
 public:
  virtual ~IoSeam() = default;
  virtual int Open(const std::string& path, int flags, mode_t mode, int* fd);
  virtual int Close(int fd);
  // Reads up to `size` bytes at `offset`; `*done` receives the count (less
  // than `size` only at the end of the file). EINTR is retried.
  virtual int ReadAt(int fd, uint64_t offset, void* buffer, size_t size, size_t* done);
  // Writes all `size` bytes at `offset` (short writes continue).
  virtual int WriteAt(int fd, uint64_t offset, const void* buffer, size_t size);
  virtual int Truncate(int fd, uint64_t size);
  virtual int Sync(int fd);
  virtual int Size(int fd, uint64_t* size);
  // F_OFD_SETLK / F_OFD_SETLKW / F_OFD_GETLK with `lock`.
  virtual int LockControl(int fd, int command, ::flock* lock);
  virtual int Unlink(const std::string& path);
  virtual int Rename(const std::string& from, const std::string& to);
};

// The installed seam (the plain system calls unless a test installed one).
IoSeam& Io();
// nullptr restores the plain seam. The seam must outlive its use.
void SetIoSeam(IoSeam* seam);

enum class LockType { kShared, kExclusive };

// How long a lock request waits: not at all, for a time, or until granted.
struct LockWait {
  int64_t millis = 0;  // 0: try once; > 0: retry until this many ms passed
  bool forever = false;
  static LockWait None() { return {}; }
  static LockWait For(int64_t ms) { return {ms, false}; }
  static LockWait Forever() { return {0, true}; }
};

constexpr uint64_t kShareBase = uint64_t{1} << 62;

// One open operating-system file. Move-only; closes on destruction.
class PosixFile {
 public:
  PosixFile() = default;
  ~PosixFile();
  PosixFile(PosixFile&& other) noexcept;
  PosixFile& operator=(PosixFile&& other) noexcept;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  // Opens `path` (an operating-system path) in `mode` (files/file_decl.h
  // AccessMode: access in the low nibble, sharing in the high one) and
  // takes the sharing markers. `create` makes a new empty file (replacing
  // an existing one's contents, as CREATE does). Returns a file error code:
  // 0; 2 or 3 for a missing file or folder; 5 for denied access or a
  // sharing conflict; 4; or 90 with `*os_error` set.
  int Open(const std::string& path, int mode, bool create, int* os_error);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  int Mode() const { return mode_; }
  const std::string& Path() const { return path_; }

  // Each returns 0 or an errno value (see IoSeam).
  int ReadAt(uint64_t offset, void* buffer, size_t size, size_t* done);
  int WriteAt(uint64_t offset, const void* buffer, size_t size);
  int Truncate(uint64_t size);
  int Sync();
  int Size(uint64_t* size);

  // Byte-range locks on [start, start + length). Returns 0, EAGAIN when
  // another open holds a conflicting lock past the wait, ENOLCK when the
  // file system has no locks, or another errno value.
  int Lock(uint64_t start, uint64_t length, LockType type, LockWait wait = LockWait::None());
  int Unlock(uint64_t start, uint64_t length);
  // True when another open holds a lock that conflicts with `type`.
  // Returns 0 or an errno value.
  int TestLock(uint64_t start, uint64_t length, LockType type, bool* conflict);

 private:
  int TakeShareMarkers(int mode, int* os_error);

  int fd_ = -1;
  int mode_ = 0;
  std::string path_;
};

}  // namespace pw::files
