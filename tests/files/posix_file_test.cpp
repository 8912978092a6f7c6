/*
 * Exercises PosixFile: opens with access and deny-share modes, positioned reads and writes,
 * truncation, and byte-range locks with and without waiting, each on a fresh temporary folder
 * holding a 10-byte DATA.DAT. Cross-process cases fork a ChildProcess that opens or locks the file
 * and holds it until released. Seams installed with SetIoSeam replace lock or write calls to
 * inject failures, and SetMonotonicClock pins the clock that timed lock waits read.
 */
#include "files/posix_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "files/file_decl.h"
#include "files/mono_clock.h"

namespace pw::files {
namespace {

class PosixFileTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; the file starts
  // as the ten bytes 0123456789, which later size checks of 10 and 6 rely on.
  PosixFileTest() {
    char pattern[] = "/tmp/pw_posix_XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/DATA.DAT";
    std::ofstream(path_) << "0123456789";
  }
  ~PosixFileTest() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string dir_;
  std::string path_;
};

// Runs `child` in a forked process that signals readiness through a pipe
// and then waits until the parent closes its end.
class ChildProcess {
 public:
  // The child reports child()'s result as 'y' or 'n' and then blocks on the release pipe, so
  // whatever it opened or locked stays held until the parent calls Finish.
  template <typename Fn>
  explicit ChildProcess(Fn child) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      // Each side closes the ends it does not use; the child must drop its own copy of release's
      // write end, or its read below would never see end of file.
      close(ready[0]);
      close(release[1]);
      char status = child() ? 'y' : 'n';
      if (write(ready[1], &status, 1) != 1) _exit(3);
      char c;
      while (read(release[0], &c, 1) > 0) {
      }
      // _exit skips destructors and atexit handlers, so no test framework cleanup runs in the
      // child.
      _exit(0);
    }
    // With its own write end closed, the parent's read returns 0 if the child dies before writing,
    // leaving ok_ false instead of hanging.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char status = 'n';
    ok_ = read(ready[0], &status, 1) == 1 && status == 'y';
    close(ready[0]);
  }
  ~ChildProcess() { Finish(); }
  bool ok() const { return ok_; }
  // Closing the release end gives the child end of file and waitpid reaps it, so its opens and
  // locks are gone on return; pid_ set to -1 makes a second call, such as the destructor's, do
  // nothing.
  void Finish() {
    if (pid_ <= 0) return;
    close(release_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool ok_ = false;
};

TEST_F(PosixFileTest, OpenMissingFileOrFolder) {
  PosixFile file;
  int os = -1;
  EXPECT_EQ(file.Open(dir_ + "/NONE.DAT", kReadWrite | kDenyNone, false, &os), 2);
  EXPECT_EQ(file.Open(dir_ + "/none/NONE.DAT", kReadWrite | kDenyNone, false, &os), 3);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(PosixFileTest, InvalidModeIsRefused) {
  PosixFile file;
  int os = 0;
  EXPECT_EQ(file.Open(path_, 0x03, false, &os), 90);
  EXPECT_EQ(os, 12);  // "Invalid Access"
  EXPECT_EQ(file.Open(path_, kReadWrite | 0x50, false, &os), 90);
}

TEST_F(PosixFileTest, ReadWriteAtOffsets) {
  PosixFile file;
  ASSERT_EQ(file.Open(path_, kReadWrite | kDenyNone, false, nullptr), 0);
  // Writing at 12 in a 10-byte file leaves bytes 10 and 11 as a zero-filled hole; reading 20 bytes
  // from 8 stops at the end, offset 14, so done is 6.
  ASSERT_EQ(file.WriteAt(12, "AB", 2), 0);
  char buffer[20] = {};
  size_t done = 0;
  ASSERT_EQ(file.ReadAt(8, buffer, sizeof buffer, &done), 0);
  EXPECT_EQ(done, 6u);  // "89", a hole of two zero bytes, "AB"
  EXPECT_EQ(std::string(buffer, done), std::string("89\0\0AB", 6));
  uint64_t size = 0;
  ASSERT_EQ(file.Truncate(4), 0);
  ASSERT_EQ(file.Size(&size), 0);
  EXPECT_EQ(size, 4u);
}

TEST_F(PosixFileTest, TwoOpensInOneProcessConflict) {
  PosixFile a, b;
  ASSERT_EQ(a.Open(path_, kReadWrite | kDenyNone, false, nullptr), 0);
  ASSERT_EQ(b.Open(path_, kReadWrite | kDenyNone, false, nullptr), 0);
  // Lock(high, 10) covers high through high+9, so high+9 conflicts and high+10 does not, even
  // though both PosixFile objects live in one process.
  const uint64_t high = (uint64_t{1} << 40) + 5;  // offsets beyond 32 bits
  ASSERT_EQ(a.Lock(high, 10, LockType::kExclusive), 0);
  EXPECT_EQ(b.Lock(high + 9, 1, LockType::kShared), EAGAIN);
  EXPECT_EQ(b.Lock(high + 10, 1, LockType::kExclusive), 0);  // next byte is free
  bool conflict = false;
  ASSERT_EQ(b.TestLock(high, 1, LockType::kShared, &conflict), 0);
  EXPECT_TRUE(conflict);
  ASSERT_EQ(a.Unlock(high, 10), 0);
  EXPECT_EQ(b.Lock(high, 10, LockType::kExclusive), 0);
}

TEST_F(PosixFileTest, SharedLocksCoexistAndCloseReleases) {
  PosixFile a, b;
  ASSERT_EQ(a.Open(path_, kReadWrite | kDenyNone, false, nullptr), 0);
  ASSERT_EQ(b.Open(path_, kReadWrite | kDenyNone, false, nullptr), 0);
  ASSERT_EQ(a.Lock(100, 1, LockType::kShared), 0);
  EXPECT_EQ(b.Lock(100, 1, LockType::kShared), 0);
  EXPECT_EQ(b.Lock(100, 1, LockType::kExclusive), EAGAIN);
  // Closing a drops its shared lock, leaving b alone on byte 100, so b can take it exclusive.
  a.Close();
  EXPECT_EQ(b.Lock(100, 1, LockType::kExclusive), 0);
}

TEST_F(PosixFileTest, LockHeldByAnotherProcess) {
  ChildProcess child([&] {
    // Static, so the open and its lock outlive the lambda and last until the child exits in
    // Finish.
    static PosixFile keep;  // stays open until the child exits
    return keep.Open(path_, kReadWrite | kDenyNone, false, nullptr) == 0 &&
           keep.Lock(200, 4, LockType::kExclusive) == 0;
  });
  ASSERT_TRUE(child.ok());
  PosixFile mine;
  ASSERT_EQ(mine.Open(path_, kReadWrite | kDenyNone, false, nullptr), 0);
  // Byte 201 lies inside the child's range 200 to 203, so both an immediate try and a 30 wait give
  // EAGAIN.
  EXPECT_EQ(mine.Lock(201, 1, LockType::kShared), EAGAIN);
  EXPECT_EQ(mine.Lock(201, 1, LockType::kShared, LockWait::For(30)), EAGAIN);
  child.Finish();
  EXPECT_EQ(mine.Lock(200, 4, LockType::kExclusive), 0);
}

TEST_F(PosixFileTest, WaitingLockGetsTheRangeWhenReleased) {
  PosixFile a, b;
  ASSERT_EQ(a.Open(path_, kReadWrite | kDenyNone, false, nullptr), 0);
  ASSERT_EQ(b.Open(path_, kReadWrite | kDenyNone, false, nullptr), 0);
  ChildProcess child([&] {
    static PosixFile keep;
    return keep.Open(path_, kReadWrite | kDenyNone, false, nullptr) == 0 &&
           keep.Lock(300, 1, LockType::kExclusive) == 0;
  });
  ASSERT_TRUE(child.ok());
  // Another thread ends the child while a waits up to 5000, so the lock must be granted during the
  // wait rather than refused at once.
  std::thread releaser([&] { child.Finish(); });
  EXPECT_EQ(a.Lock(300, 1, LockType::kExclusive, LockWait::For(5000)), 0);
  releaser.join();
}

TEST_F(PosixFileTest, TimedWaitEndsWithAPinnedClock) {
  // The pinned clock never advances, yet the 30 wait below must still return EAGAIN.
  ManualClock pinned;
  SetMonotonicClock(&pinned);
  PosixFile a, b;
  ASSERT_EQ(a.Open(path_, kReadWrite | kDenyNone, false, nullptr), 0);
  ASSERT_EQ(b.Open(path_, kReadWrite | kDenyNone, false, nullptr), 0);
  ASSERT_EQ(a.Lock(0, 1, LockType::kExclusive), 0);
  EXPECT_EQ(b.Lock(0, 1, LockType::kExclusive, LockWait::For(30)), EAGAIN);
  a.Close();
  b.Close();
  PosixFile exclusive;
  ASSERT_EQ(exclusive.Open(path_, kReadWrite | kDenyAll, false, nullptr), 0);
  EXPECT_EQ(a.Open(path_, kReadOnly | kDenyNone, false, nullptr), 5);
  SetMonotonicClock(nullptr);
}

// A seam whose lock calls fail as on a file system without locks.
class NoLocksSeam : public IoSeam {
 public:
  explicit NoLocksSeam(int err) : err_(err) {}
  int LockControl(int, int, ::flock*) override { return err_; }

 private:
  int err_;
};

TEST_F(PosixFileTest, FileSystemWithoutLocksIsAnError) {
  for (int err : {ENOLCK, EINVAL, EOPNOTSUPP}) {
    NoLocksSeam seam(err);
    SetIoSeam(&seam);
    PosixFile file;
    int os = 0;
    // Open itself goes through the lock calls, so without locks it fails with 90 and os 50 and
    // stays closed; once open, each of the three errors comes back from Lock as ENOLCK.
    EXPECT_EQ(file.Open(path_, kReadWrite | kDenyNone, false, &os), 90) << err;
    EXPECT_EQ(os, 50) << err;  // "Not Supported "
    EXPECT_FALSE(file.IsOpen());
    SetIoSeam(nullptr);
    ASSERT_EQ(file.Open(path_, kReadWrite | kDenyNone, false, nullptr), 0);
    SetIoSeam(&seam);
    EXPECT_EQ(file.Lock(0, 1, LockType::kExclusive), ENOLCK) << err;
    SetIoSeam(nullptr);
  }
}

// A seam that fails the n-th write with an error.
class FailingWriteSeam : public IoSeam {
 public:
  FailingWriteSeam(int nth, int err) : nth_(nth), err_(err) {}
  // Counts every write and fails only the nth; all others go to the base IoSeam.
  int WriteAt(int fd, uint64_t offset, const void* buffer, size_t size) override {
    if (++count_ == nth_) return err_;
    return IoSeam::WriteAt(fd, offset, buffer, size);
  }

 private:
  int nth_;
  int err_;
  int count_ = 0;
};

TEST_F(PosixFileTest, InjectedWriteFailureReachesTheCaller) {
  PosixFile file;
  ASSERT_EQ(file.Open(path_, kReadWrite | kDenyNone, false, nullptr), 0);
  FailingWriteSeam seam(2, ENOSPC);
  SetIoSeam(&seam);
  EXPECT_EQ(file.WriteAt(0, "a", 1), 0);
  // The error reaches the caller as returned, and the next write succeeds, so one failure does not
  // stick.
  EXPECT_EQ(file.WriteAt(1, "b", 1), ENOSPC);
  EXPECT_EQ(file.WriteAt(2, "c", 1), 0);
  SetIoSeam(nullptr);
}

struct ShareCase {
  const char* name;
  int first;
  int second;
  int expected;
};

class ShareModeTest : public PosixFileTest, public ::testing::WithParamInterface<ShareCase> {};

constexpr int RO = kReadOnly, RW = kReadWrite, WO = kWriteOnly;

TEST_P(ShareModeTest, SecondOpenInThisProcess) {
  const ShareCase& c = GetParam();
  PosixFile first, second;
  ASSERT_EQ(first.Open(path_, c.first, false, nullptr), 0);
  EXPECT_EQ(second.Open(path_, c.second, false, nullptr), c.expected);
  EXPECT_EQ(second.IsOpen(), c.expected == 0);
}

// The same table must hold when the first open belongs to another process; the child keeps it
// until the test ends.
TEST_P(ShareModeTest, SecondOpenInAnotherProcess) {
  const ShareCase& c = GetParam();
  ChildProcess child([&] {
    static PosixFile keep;
    return keep.Open(path_, c.first, false, nullptr) == 0;
  });
  ASSERT_TRUE(child.ok());
  PosixFile second;
  EXPECT_EQ(second.Open(path_, c.second, false, nullptr), c.expected);
}

// Each case gives the first open, the second, and the second's code, 0 when allowed and 5 when
// refused: read access beside deny-read is refused while write-only is allowed, two read-only
// opens both denying write coexist, and compatibility mode acts as deny-none.
INSTANTIATE_TEST_SUITE_P(
    Modes, ShareModeTest,
    ::testing::Values(ShareCase{"DenyNoneBoth", RW | kDenyNone, RW | kDenyNone, 0},
                      ShareCase{"ReaderBesideDenyWrite", RW | kDenyWrite, RO | kDenyNone, 0},
                      ShareCase{"WriterBesideDenyWrite", RW | kDenyWrite, RW | kDenyNone, 5},
                      ShareCase{"DenyWriteBesideWriter", RW | kDenyNone, RO | kDenyWrite, 5},
                      ShareCase{"DenyWriteBesideReader", RO | kDenyNone, RO | kDenyWrite, 0},
                      ShareCase{"TwoDenyWriteOpens", RW | kDenyWrite, RW | kDenyWrite, 5},
                      ShareCase{"TwoReadersDenyingWrite", RO | kDenyWrite, RO | kDenyWrite, 0},
                      ShareCase{"AnythingBesideExclusive", RW | kDenyAll, RO | kDenyNone, 5},
                      ShareCase{"ExclusiveBesideReader", RO | kDenyNone, RW | kDenyAll, 5},
                      ShareCase{"ReaderBesideDenyRead", RW | kDenyRead, RO | kDenyNone, 5},
                      ShareCase{"WriteOnlyBesideDenyRead", RW | kDenyRead, WO | kDenyNone, 0},
                      ShareCase{"CompatibilityCountsAsDenyNone", RW | kDenyCompat, RW | kDenyNone, 0}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

TEST_F(PosixFileTest, ClosingTheExclusiveOpenLetsOthersIn) {
  PosixFile first, second;
  ASSERT_EQ(first.Open(path_, RW | kDenyAll, false, nullptr), 0);
  EXPECT_EQ(second.Open(path_, RW | kDenyNone, false, nullptr), 5);
  first.Close();
  EXPECT_EQ(second.Open(path_, RW | kDenyNone, false, nullptr), 0);
}

// The create is refused against the holder's deny-all before anything is cut, so the 10 bytes
// survive; once the holder closes, the same create truncates to 0.
TEST_F(PosixFileTest, RefusedCreateLeavesTheDataAlone) {
  PosixFile holder, creator;
  ASSERT_EQ(holder.Open(path_, RW | kDenyAll, false, nullptr), 0);
  EXPECT_EQ(creator.Open(path_, RW | kDenyAll, true, nullptr), 5);
  uint64_t size = 0;
  ASSERT_EQ(holder.Size(&size), 0);
  EXPECT_EQ(size, 10u);
  holder.Close();
  ASSERT_EQ(creator.Open(path_, RW | kDenyAll, true, nullptr), 0);
  ASSERT_EQ(creator.Size(&size), 0);
  EXPECT_EQ(size, 0u);
}

}  // namespace
}  // namespace pw::files
