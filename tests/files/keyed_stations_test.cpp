// Several stations (processes) on one keyed file: writers taking turns
// through the writer lock, readers in their slots, and a reader that must
// never see a commit half written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "files/keyed/keyed_verify.h"
#include "keyed_fixture.h"

namespace pw::files::keyed {
namespace {

using testing::People;
using testing::TempFolder;

// Every record a writer stores names its own number and amount, so a
// reader can tell a record that mixes two states.
void SetConsistent(People& p, int32_t number, int version) {
  p.Set(number, "n" + std::to_string(number) + "v" + std::to_string(version), number * 1000.0 + version,
        std::string(static_cast<size_t>(40 + number % 300), 'm'));
}
bool IsConsistent(const People& p) {
  double amount;
  std::memcpy(&amount, p.record.data() + 24, 8);
  int version = static_cast<int>(amount - p.Number() * 1000.0);
  return p.Name() == "n" + std::to_string(p.Number()) + "v" + std::to_string(version) &&
         p.Notes() == std::string(static_cast<size_t>(40 + p.Number() % 300), 'm');
}

// Reads the whole file in key order; false on an error or an inconsistent
// record. *numbers receives the record numbers seen.
bool ReadAll(People& p, std::set<int32_t>* numbers, std::string* why) {
  numbers->clear();
  int rc = Set(p.keys[0]);
  if (rc != 0) {
    *why = "SET " + std::to_string(rc);
    return false;
  }
  int32_t last = INT32_MIN;
  while ((rc = Next(p.file)) == 0) {
    if (!IsConsistent(p) || p.Number() <= last) {
      *why = "record " + std::to_string(p.Number()) + " after " + std::to_string(last);
      return false;
    }
    last = p.Number();
    numbers->insert(p.Number());
  }
  if (rc != 33) {
    *why = "NEXT " + std::to_string(rc);
    return false;
  }
  return true;
}

class KeyedStations : public ::testing::Test {
 protected:
  void SetUp() override {
    SetIoSeam(&no_sync_);
    SetInternalErrorHandler([this](int n, const std::string&) { internal_.push_back(n); });
  }
  void TearDown() override {
    SetInternalErrorHandler(nullptr);
    SetIoSeam(nullptr);
  }
  testing::NoSyncSeam no_sync_;
  std::vector<int> internal_;
  TempFolder dir_;
};

// A child station: `work` returns its exit code.
template <typename Work>
pid_t Station(Work work) {
  pid_t child = fork();
  if (child == 0) {
    SetInternalErrorHandler([](int, const std::string&) { _exit(90); });
    _exit(work());
  }
  return child;
}

int WaitFor(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(KeyedStations, TwoWritersSharingOneFileBothSeeEverything) {
  const std::string path = dir_.File("shared");
  {
    People p(path);
    ASSERT_EQ(Create(p.file), 0);
  }
  constexpr int kEach = 150;
  pid_t child = Station([&] {
    People p(path);
    if (Share(p.file) != 0) return 2;
    for (int i = 0; i < kEach; ++i) {
      SetConsistent(p, 2 * i + 1, 0);  // odd numbers
      if (Add(p.file) != 0) return 3;
    }
    return Close(p.file) == 0 ? 0 : 4;
  });
  ASSERT_GT(child, 0);
  People p(path);
  ASSERT_EQ(Share(p.file), 0);
  std::set<int32_t> seen;
  std::string why;
  for (int i = 0; i < kEach; ++i) {
    SetConsistent(p, 2 * i, 0);  // even numbers
    ASSERT_EQ(Add(p.file), 0) << i;
    if (i % 10 == 0) {
      ASSERT_TRUE(ReadAll(p, &seen, &why)) << why;
    }
  }
  ASSERT_EQ(WaitFor(child), 0);
  ASSERT_TRUE(ReadAll(p, &seen, &why)) << why;
  EXPECT_EQ(seen.size(), 2u * kEach);
  EXPECT_EQ(Records(p.file), 2 * kEach);
  ASSERT_EQ(Close(p.file), 0);
  std::unique_ptr<PageStore> store;
  ASSERT_EQ(OpenForChecking(path + ".BRK", "", store), 0);
  std::string problem;
  EXPECT_EQ(CheckFile(*store, &problem), 0) << problem;
  EXPECT_TRUE(internal_.empty());
}

// The writer opens deny-write, so it takes no locks between operations;
// the reader opens read-only deny-none and reads while the writer rewrites
// records in place. Every read must show one committed state.
TEST_F(KeyedStations, ReaderNeverSeesAHalfWrittenCommitOfADenyWriteWriter) {
  const std::string path = dir_.File("rewrite");
  constexpr int kRecords = 120;
  {
    People p(path);
    ASSERT_EQ(Create(p.file), 0);
    ASSERT_EQ(Open(p.file, kReadWrite | kDenyAll), 0);
    for (int i = 0; i < kRecords; ++i) {
      SetConsistent(p, i, 0);
      ASSERT_EQ(Add(p.file), 0);
    }
    ASSERT_EQ(Close(p.file), 0);
  }
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = Station([&] {
    People p(path);
    if (Open(p.file, kReadWrite | kDenyWrite) != 0) return 2;
    char go = 1;
    if (write(ready[1], &go, 1) != 1) return 5;
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    for (int version = 1; std::chrono::steady_clock::now() < stop; ++version) {
      for (int i = version % 7; i < kRecords; i += 7) {
        p.Set(i, "", 0);
        if (Get(p.file, p.keys[0]) != 0) return 3;
        SetConsistent(p, i, version);
        if (Put(p.file) != 0) return 4;
      }
    }
    return Close(p.file) == 0 ? 0 : 6;
  });
  ASSERT_GT(child, 0);
  char go = 0;
  ASSERT_EQ(read(ready[0], &go, 1), 1);
  People p(path);
  ASSERT_EQ(Open(p.file, kReadOnly | kDenyNone), 0);
  std::set<int32_t> seen;
  std::string why;
  int reads = 0;
  int status = -1;
  while (waitpid(child, &status, WNOHANG) == 0) {
    ASSERT_TRUE(ReadAll(p, &seen, &why)) << "read " << reads << ": " << why;
    ASSERT_EQ(seen.size(), static_cast<size_t>(kRecords)) << "read " << reads;
    ++reads;
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(reads, 10);
  EXPECT_TRUE(internal_.empty()) << internal_.front();
  EXPECT_EQ(Close(p.file), 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(KeyedStations, AReaderMovesOnFromATakenSlotAndWrapsToZero) {
  const std::string path = dir_.File("slots.brk");
  {
    PageStore make;
    int os = 0;
    ASSERT_EQ(make.Open(path, kReadWrite | kDenyAll, true, "", &os), 0);
    ASSERT_EQ(make.Close(), 0);
  }
  struct Case {
    const char* name;
    uint32_t start;
    std::vector<uint32_t> taken;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"a free slot is kept", 1022, {}, 1022},
      {"a taken slot: the next one", 5, {5}, 6},
      {"after 1022 comes 0", 1022, {1022}, 0},
      {"several taken across the wrap", 1021, {1021, 1022, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PosixFile other;
    int os = 0;
    ASSERT_EQ(other.Open(path, kReadWrite | kDenyNone, false, &os), 0);
    for (uint32_t s : c.taken) ASSERT_EQ(other.Lock(kLockBase + s, 1, LockType::kExclusive), 0);
    PageStore reader;
    ASSERT_EQ(reader.Open(path, kReadOnly | kDenyNone, false, "", &os), 0);
    reader.StartSlotAt(c.start);
    ASSERT_EQ(reader.BeginRead(), 0);
    EXPECT_EQ(reader.Slot(), c.expected);
    // While the reader is in its slot, a commit's in-place pass must wait.
    EXPECT_EQ(other.Lock(kLockBase, kReaderSlots, LockType::kExclusive), EAGAIN);
    reader.EndRead();
    EXPECT_EQ(reader.Close(), 0);
  }
}

}  // namespace
}  // namespace pw::files::keyed
