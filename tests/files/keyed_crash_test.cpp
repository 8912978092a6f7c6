// A process killed at random moments while it commits leaves a file that
// the next open reads in its old or its new state: the check passes and
// the records counter matches the records, whose values are the ones
// written (the newer page copies applied when the kill came late).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>

#include "files/keyed/keyed_verify.h"
#include "keyed_fixture.h"

namespace pw::files::keyed {
namespace {

using testing::People;
using testing::TempFolder;

constexpr int kRunBase = 1000000;

// Record i of a run: number base + i, its name, amount and memo made from i.
void SetRow(People& p, int base, int i) {
  p.Set(base + i, "crash" + std::to_string(i % 13), i, std::string(static_cast<size_t>(i % 500), 'c'));
}

[[noreturn]] void WriteForever(const std::string& path, int base) {
  People p(path);
  if (Open(p.file) != 0) _exit(3);
  for (int i = 0;; ++i) {
    SetRow(p, base, i);
    if (Add(p.file) != 0) _exit(4);
    if (i % 5 == 4) {
      p.Set(base + i - 2, "", 0);
      if (Get(p.file, p.keys[0]) == 0 && Delete(p.file) != 0) _exit(5);
    }
  }
}

// Reads the file through the driver: every record must be one that was
// written, whole, and each run's records a committed prefix of its adds
// (record i was added after i - 1; the fifth add of each group deletes
// record i - 2, and that delete may or may not have been committed when the
// kill came). Empty when sound, else the first problem.
std::string CheckContents(const std::string& path) {
  People p(path);
  if (int rc = Open(p.file, kReadOnly | kDenyNone); rc != 0) return "OPEN " + std::to_string(rc);
  std::map<int, std::set<int>> runs;  // base -> the i's present
  int64_t count = 0;
  std::string problem;
  int rc = Set(p.file);
  while (rc == 0 && (rc = Next(p.file)) == 0) {
    ++count;
    int base = p.Number() / kRunBase * kRunBase, i = p.Number() % kRunBase;
    People expect(path);
    SetRow(expect, base, i);
    if (p.record != expect.record || p.memo != expect.memo) {
      problem = "record " + std::to_string(p.Number()) + " is not as written";
      break;
    }
    runs[base].insert(i);
  }
  if (problem.empty() && rc != 33) problem = "NEXT " + std::to_string(rc);
  if (problem.empty() && count != Records(p.file)) {
    problem = std::to_string(count) + " records, counter " + std::to_string(Records(p.file));
  }
  for (const auto& [base, present] : runs) {
    if (!problem.empty()) break;
    const int last = *present.rbegin();
    for (int j = 0; j <= last && problem.empty(); ++j) {
      bool deleted = j % 5 == 2 && j + 2 <= last;
      if (deleted && j + 2 == last) continue;  // its delete came with or after the last add
      if (present.count(j) == (deleted ? 1u : 0u)) {
        problem = "run " + std::to_string(base / kRunBase) + ": record " + std::to_string(j) +
                  (deleted ? " not deleted" : " missing") + " before " + std::to_string(last);
      }
    }
  }
  Close(p.file);
  return problem;
}

TEST(KeyedCrash, KilledDuringCommitsLeavesAConsistentFile) {
  TempFolder dir;
  const std::string path = dir.File("crash");
  {
    People p(path);
    ASSERT_EQ(Create(p.file), 0);
  }
  std::mt19937 random(20240611);
  const auto start = std::chrono::steady_clock::now();
  int runs = 0;
  while (runs < 200 && std::chrono::steady_clock::now() - start < std::chrono::seconds(40)) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) WriteForever(path, (runs + 1) * kRunBase);
    usleep(2000 + random() % 60000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself: " << WEXITSTATUS(status);
    ++runs;
    std::string problem;
    std::vector<int> internal;
    SetInternalErrorHandler([&](int n, const std::string&) { internal.push_back(n); });
    std::unique_ptr<PageStore> store;
    ASSERT_EQ(OpenForChecking(path + ".BRK", "", store), 0) << "run " << runs;
    ASSERT_EQ(CheckFile(*store, &problem), 0) << "run " << runs << ": " << problem;
    store.reset();
    ASSERT_EQ(CheckContents(path), "") << "run " << runs;
    SetInternalErrorHandler(nullptr);
    ASSERT_TRUE(internal.empty()) << "run " << runs;
  }
  std::printf("[          ] %d killed writers\n", runs);
  EXPECT_GE(runs, 20);
}

}  // namespace
}  // namespace pw::files::keyed
