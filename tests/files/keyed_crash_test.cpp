// A process killed at random moments while it commits leaves a file that
// the next open reads in its old or its new state: the check passes and
// the records counter matches the records, whose values are the ones
// written (the newer page copies applied when the kill came late).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "files/keyed/keyed_verify.h"
#include "keyed_fixture.h"

namespace pw::files::keyed {
namespace {

using testing::People;
using testing::TempFolder;

[[noreturn]] void WriteForever(const std::string& path, int base) {
  People p(path);
  if (Open(p.file) != 0) _exit(3);
  for (int i = 0;; ++i) {
    p.Set(base + i, "crash" + std::to_string(i % 13), i, std::string(static_cast<size_t>(i % 500), 'c'));
    if (Add(p.file) != 0) _exit(4);
    if (i % 5 == 4) {
      p.Set(base + i - 2, "", 0);
      if (Get(p.file, p.keys[0]) == 0 && Delete(p.file) != 0) _exit(5);
    }
  }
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
    if (child == 0) WriteForever(path, (runs + 1) * 1000000);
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
    ASSERT_EQ(OpenForInspection(path + ".BRK", "", store), 0) << "run " << runs;
    ASSERT_EQ(CheckFile(*store, &problem), 0) << "run " << runs << ": " << problem;
    store.reset();
    SetInternalErrorHandler(nullptr);
    ASSERT_TRUE(internal.empty()) << "run " << runs;
  }
  std::printf("[          ] %d killed writers\n", runs);
  EXPECT_GE(runs, 20);
}

}  // namespace
}  // namespace pw::files::keyed
