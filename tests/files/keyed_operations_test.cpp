// The keyed driver's operations that the archive does not use but that must
// keep the file sound and answer the interface's codes: PUT, BUILD of all
// keys and of one, LOGOUT/COMMIT/ROLLBACK, HOLD, LOCK, UNLOCK and WATCH,
// the last ones against a second station (a child process).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "files/keyed/keyed_verify.h"
#include "keyed_fixture.h"

namespace pw::files::keyed {
namespace {

using testing::People;
using testing::TempFolder;

class KeyedOperations : public testing::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    signal(SIGPIPE, SIG_IGN);  // a station that died answers -1, not a signal
    saved_wait = Settings().lock_wait_millis;
    Settings().lock_wait_millis = 200;  // a refused lock answers soon
  }
  void TearDown() override {
    Settings().lock_wait_millis = saved_wait;
    DriverTest::TearDown();
  }
  // A file of five people, numbers 1..5 with names "n1".."n5".
  void MakeFile(const std::string& path) {
    People p(path);
    ASSERT_EQ(Create(p.file), 0);
    ASSERT_EQ(Open(p.file), 0);
    for (int n = 1; n <= 5; ++n) {
      p.Set(n, "n" + std::to_string(n), n, "memo " + std::to_string(n));
      ASSERT_EQ(Add(p.file), 0);
    }
    Close(p.file);
  }
  void ExpectSound(const std::string& path) {
    std::unique_ptr<PageStore> store;
    ASSERT_EQ(OpenForChecking(path + ".BRK", "", store), 0);
    std::string problem;
    EXPECT_EQ(CheckFile(*store, &problem), 0) << problem;
  }
  int64_t saved_wait = 0;
};

// Another station on the same file: a child process, forked before this
// one opens the file (a forked child would otherwise share this program's
// open file and its locks), that carries out one action at a time.
class Station {
 public:
  enum Act : int32_t {
    kHold,         // read record n, HOLD it, RELEASE it again
    kHoldAndPut,   // read record n, HOLD it, change its name by PUT, RELEASE
    kPut,          // read record n, change it by PUT
    kLockAndAdd,   // LOCK, ADD record n, UNLOCK
    kRecords,      // RECORDS
    kGet,          // read record n by the unique key
    kQuit,
  };
  explicit Station(const std::string& path) {
    if (pipe(to_) != 0 || pipe(from_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      SetInternalErrorHandler([](int, const std::string&) { _exit(90); });
      close(to_[1]);
      close(from_[0]);
      _exit(Serve(path));
    }
    close(to_[0]);
    close(from_[1]);
    // Ready once its SHARE is done, before this station goes on.
    int32_t opened = -1;
    ready_ = read(from_[0], &opened, sizeof opened) == sizeof opened && opened == 0;
  }
  bool Ready() const { return ready_; }
  ~Station() {
    if (child_ <= 0) return;
    int32_t command[2] = {kQuit, 0};
    if (write(to_[1], command, sizeof command) != sizeof command) kill(child_, SIGKILL);
    close(to_[1]);
    close(from_[0]);
    waitpid(child_, nullptr, 0);
  }
  // The action's code; -1 when the station is gone.
  int Ask(Act act, int32_t number = 0) {
    int32_t command[2] = {act, number};
    if (!ready_ || write(to_[1], command, sizeof command) != sizeof command) return -1;
    int32_t rc = -1;
    return read(from_[0], &rc, sizeof rc) == sizeof rc ? rc : -1;
  }

 private:
  int Serve(const std::string& path) {
    signal(SIGPIPE, SIG_IGN);
    People q(path);
    int32_t opened = Share(q.file);
    if (write(from_[1], &opened, sizeof opened) != sizeof opened || opened != 0) return 100;
    int32_t command[2];
    while (read(to_[0], command, sizeof command) == sizeof command && command[0] != kQuit) {
      int32_t rc = Do(q, static_cast<Act>(command[0]), command[1]);
      if (write(from_[1], &rc, sizeof rc) != sizeof rc) break;
    }
    return Close(q.file);
  }
  static int32_t Do(People& q, Act act, int32_t number) {
    if (act == kRecords) return static_cast<int32_t>(Records(q.file));
    if (act == kLockAndAdd) {
      int rc = Lock(q.file);
      if (rc != 0) return rc;
      q.Set(number, "other", 0);
      rc = Add(q.file);
      Unlock(q.file);
      return rc;
    }
    q.Set(number, "", 0);
    int rc = Get(q.file, q.keys[0]);
    if (rc != 0 || act == kGet) return rc;
    if (act == kPut) {
      q.Set(number, "by other", 7, "other memo");
      return Put(q.file);
    }
    rc = Hold(q.file);
    if (rc != 0) return rc;
    if (act == kHoldAndPut) {
      q.Set(number, "changed", 0);
      rc = Put(q.file);
    }
    Release(q.file);
    return rc;
  }
  int to_[2] = {-1, -1};
  int from_[2] = {-1, -1};
  pid_t child_ = -1;
  bool ready_ = false;
};

std::vector<int> NumbersInKeyOrder(People& p, KeyDecl& key) {
  std::vector<int> seen;
  if (Set(key) != 0) return {-1};
  while (Next(p.file) == 0) seen.push_back(p.Number());
  return seen;
}

TEST_F(KeyedOperations, PutCodesAndKeys) {
  const std::string path = dir.File("put");
  MakeFile(path);
  People p(path);
  ASSERT_EQ(Open(p.file), 0);
  EXPECT_EQ(Put(p.file), 33);  // nothing read yet
  p.Set(3, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  // A unique key's value that another record holds: 40, nothing changed.
  p.Set(4, "moved", 0, "changed memo");
  EXPECT_EQ(Put(p.file), 40);
  // A new unique value and name: both keys follow, the memo too.
  p.Set(9, "a first", 0, "changed memo");
  ASSERT_EQ(Put(p.file), 0);
  EXPECT_EQ(NumbersInKeyOrder(p, p.keys[0]), (std::vector<int>{1, 2, 4, 5, 9}));
  EXPECT_EQ(NumbersInKeyOrder(p, p.keys[1]), (std::vector<int>{9, 1, 2, 4, 5}));
  p.Set(9, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  EXPECT_EQ(p.Notes(), "changed memo");
  EXPECT_EQ(Records(p.file), 5);
  ASSERT_EQ(Delete(p.file), 0);
  EXPECT_EQ(Put(p.file), 33);  // the current record is gone
  Close(p.file);
  // Read-only: 5.
  ASSERT_EQ(Open(p.file, kReadOnly | kDenyNone), 0);
  p.Set(1, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  EXPECT_EQ(Put(p.file), 5);
  Close(p.file);
  ExpectSound(path);
}

TEST_F(KeyedOperations, BuildOfAllKeysOrOneNeedsExclusiveWriteAccess) {
  const std::string path = dir.File("build");
  People p(path);
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file, kReadWrite | kDenyAll), 0);
  for (int n : {5, 3, 4, 1, 2}) {
    p.Set(n, "n" + std::to_string(6 - n), 0);
    ASSERT_EQ(Append(p.file), 0);
  }
  ASSERT_EQ(Build(p.file), 0);  // every key
  EXPECT_EQ(NumbersInKeyOrder(p, p.keys[0]), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(NumbersInKeyOrder(p, p.keys[1]), (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_EQ(Records(p.keys[0]), 5);
  EXPECT_EQ(Records(p.keys[1]), 5);
  // One key: the other keeps what it had.
  p.Set(6, "n0", 0);
  ASSERT_EQ(Append(p.file), 0);
  ASSERT_EQ(Build(p.keys[1]), 0);
  EXPECT_EQ(NumbersInKeyOrder(p, p.keys[1]), (std::vector<int>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(NumbersInKeyOrder(p, p.keys[0]), (std::vector<int>{1, 2, 3, 4, 5}));
  Close(p.file);
  ExpectSound(path);

  struct Case {
    const char* name;
    int mode;
    bool lock;
    int expect;
  };
  const std::vector<Case> cases = {
      {"shared, not locked", kReadWrite | kDenyNone, false, 63},
      {"deny-write, not locked", kReadWrite | kDenyWrite, false, 63},
      {"shared, locked", kReadWrite | kDenyNone, true, 0},
      {"read-only, exclusive", kReadOnly | kDenyAll, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(p.file, c.mode), 0);
    if (c.lock) {
      ASSERT_EQ(Lock(p.file), 0);
    }
    EXPECT_EQ(Build(p.file), c.expect);
    EXPECT_EQ(Build(p.keys[0]), c.expect);
    Close(p.file);
  }
  EXPECT_EQ(NumbersInKeyOrder(p, p.keys[0]), (std::vector<int>{-1}));  // closed: SET refused
  ASSERT_EQ(Open(p.file), 0);
  EXPECT_EQ(NumbersInKeyOrder(p, p.keys[0]), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  Close(p.file);
  ExpectSound(path);
}

TEST_F(KeyedOperations, LogoutCommitAndRollback) {
  const std::string path = dir.File("tx");
  MakeFile(path);
  Station other(path);
  ASSERT_TRUE(other.Ready());
  People p(path);
  ASSERT_EQ(Share(p.file), 0);
  EXPECT_EQ(Commit(), 91);  // no transaction
  EXPECT_EQ(Rollback(), 91);

  // Rolled back: adds, a change and a delete all undone, counters too.
  ASSERT_EQ(Logout(1, {&p.file}), 0);
  EXPECT_EQ(Logout(1, {&p.file}), 56);
  for (int n = 10; n < 13; ++n) {
    p.Set(n, "tx", n, "memo");
    ASSERT_EQ(Add(p.file), 0);
  }
  p.Set(2, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  ASSERT_EQ(Delete(p.file), 0);
  EXPECT_EQ(Records(p.file), 7);
  EXPECT_EQ(Close(p.file), 56);  // not inside a transaction
  EXPECT_EQ(Build(p.keys[0]), 63);  // shared: exclusive use is missing first
  ASSERT_EQ(Rollback(), 0);
  EXPECT_EQ(Records(p.file), 5);
  EXPECT_EQ(NumbersInKeyOrder(p, p.keys[0]), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(NumbersInKeyOrder(p, p.keys[1]), (std::vector<int>{1, 2, 3, 4, 5}));

  // Committed: all of it there, for this station and for another one.
  ASSERT_EQ(Logout(1, {&p.file}), 0);
  p.Set(20, "a", 20, "kept");
  ASSERT_EQ(Add(p.file), 0);
  p.Set(1, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  ASSERT_EQ(Delete(p.file), 0);
  ASSERT_EQ(Commit(), 0);
  EXPECT_EQ(Records(p.file), 5);
  EXPECT_EQ(other.Ask(Station::kRecords), 5);
  EXPECT_EQ(other.Ask(Station::kGet, 20), 0);
  EXPECT_EQ(other.Ask(Station::kGet, 1), 35);
  Close(p.file);
  ExpectSound(path);
}

TEST_F(KeyedOperations, HoldAndReleaseAgainstAnotherStation) {
  const std::string path = dir.File("hold");
  MakeFile(path);
  Station other(path);
  ASSERT_TRUE(other.Ready());
  People p(path);
  ASSERT_EQ(Share(p.file), 0);
  EXPECT_EQ(Hold(p.file), 33);  // no current record
  p.Set(2, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  ASSERT_EQ(Hold(p.file), 0);
  // The other station cannot hold or change record 2, but may hold and
  // change record 3.
  EXPECT_EQ(other.Ask(Station::kHold, 2), 43);
  EXPECT_EQ(other.Ask(Station::kHoldAndPut, 3), 0);
  // This station may change what it holds.
  p.Set(2, "mine", 0);
  ASSERT_EQ(Put(p.file), 0);
  ASSERT_EQ(Release(p.file), 0);
  EXPECT_EQ(other.Ask(Station::kHoldAndPut, 2), 0);
  // A hold ends with the next NEXT of the file too.
  p.Set(4, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  ASSERT_EQ(Hold(p.file), 0);
  EXPECT_EQ(other.Ask(Station::kHold, 4), 43);
  ASSERT_EQ(Set(p.file), 0);
  ASSERT_EQ(Next(p.file), 0);
  EXPECT_EQ(other.Ask(Station::kHold, 4), 0);
  Close(p.file);
  ExpectSound(path);
}

TEST_F(KeyedOperations, LockKeepsOtherStationsOutUntilUnlock) {
  const std::string path = dir.File("lock");
  MakeFile(path);
  Station other(path);
  ASSERT_TRUE(other.Ready());
  People p(path);
  ASSERT_EQ(Share(p.file), 0);
  EXPECT_EQ(Unlock(p.file), 0);  // not locked: nothing to do
  ASSERT_EQ(Lock(p.file), 0);
  EXPECT_EQ(Lock(p.file), 32);  // already locked by this program
  EXPECT_EQ(other.Ask(Station::kLockAndAdd, 50), 32);
  // The lock holder writes freely.
  p.Set(30, "locked", 0);
  ASSERT_EQ(Add(p.file), 0);
  ASSERT_EQ(Logout(1, {&p.file}), 0);
  EXPECT_EQ(Unlock(p.file), 56);  // not inside a transaction
  ASSERT_EQ(Commit(), 0);
  ASSERT_EQ(Unlock(p.file), 0);
  EXPECT_EQ(other.Ask(Station::kLockAndAdd, 50), 0);
  EXPECT_EQ(Records(p.file), 7);
  Close(p.file);
  ExpectSound(path);
}

TEST_F(KeyedOperations, WatchRefusesAPutOverAnotherStationsChange) {
  const std::string path = dir.File("watch");
  MakeFile(path);
  Station other(path);
  ASSERT_TRUE(other.Ready());
  People p(path);
  ASSERT_EQ(Share(p.file), 0);
  struct Case {
    const char* name;
    int number;
    bool watch;
    bool other_changes;
    int expect;
  };
  const std::vector<Case> cases = {
      {"watched, changed meanwhile", 1, true, true, 89},
      {"watched, untouched", 2, true, false, 0},
      {"not watched, changed meanwhile", 3, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.watch) {
      ASSERT_EQ(Watch(p.file), 0);
    }
    p.Set(c.number, "", 0);
    ASSERT_EQ(Get(p.file, p.keys[0]), 0);
    if (c.other_changes) {
      ASSERT_EQ(other.Ask(Station::kPut, c.number), 0);
    }
    p.Set(c.number, "mine", 1);
    EXPECT_EQ(Put(p.file), c.expect);
    p.Set(c.number, "", 0);
    ASSERT_EQ(Get(p.file, p.keys[0]), 0);
    EXPECT_EQ(p.Name(), c.expect == 0 ? "mine" : "by other");
  }
  // Read again after the refusal, the record takes the PUT.
  p.Set(1, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  p.Set(1, "mine again", 1);
  EXPECT_EQ(Put(p.file), 0);
  Close(p.file);
  ExpectSound(path);
}

}  // namespace
}  // namespace pw::files::keyed
