// LOGOUT, COMMIT and ROLLBACK over two files, and the recovery of a
// transaction whose program ended before finishing it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/errors.h"
#include "files/dat21/dat_state.h"
#include "files/dat_fixture.h"

namespace pw::files::testing {
namespace {

// Maps each file name at the top level of the folder to its full contents. Two snapshots are equal
// only when the same files exist with identical bytes, so a journal or marker left behind also
// makes them differ.
std::map<std::string, std::vector<uint8_t>> Snapshot(const TempDir& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Dir())) {
    files[entry.path().filename().string()] = ReadBytes(entry.path().string());
  }
  return files;
}

// Each test starts with BOOK and LIST created, opened shared and filled with records 1 to 30, with
// no transaction open.
class DatTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests expect the transaction marker at txtest.TR$ in the folder, so the program name
    // must be set before any LOGOUT.
    dat21::Settings().program_name = "txtest";
    for (TestFile* f : {&a_, &b_}) {
      ASSERT_EQ(Create(f->decl), 0);
      ASSERT_EQ(Share(f->decl), 0);
      for (int id = 1; id <= 30; ++id) {
        // Names cycle by id mod 4, so ids 1, 5 and 9 all get "n1". The by-name key therefore holds
        // duplicate entries that a rollback must restore exactly.
        f->Set({id, "n" + std::to_string(id % 4), id * 1.0, 0, ""});
        ASSERT_EQ(Add(f->decl), 0);
      }
    }
  }
  void TearDown() override {
    // A test that fails midway can leave a transaction open. CLOSE inside one is refused (see
    // OtherStationsWaitAndAreNotUndone), so the transaction is rolled back first.
    if (InTransaction()) Rollback();
    Close(a_.decl);
    Close(b_.decl);
    dat21::Settings().program_name.clear();
  }
  // Changes of every kind in both files.
  void Change() {
    // Each file gets 60 adds (ids 100 to 159), one rename and one delete, so it ends with 30 + 60
    // - 1 = 89 records, as CommitKeepsTheChanges expects.
    for (TestFile* f : {&a_, &b_}) {
      for (int id = 100; id < 160; ++id) {
        f->Set({id, "new", 5, 0, ""});
        ASSERT_EQ(Add(f->decl), 0);
      }
      ASSERT_EQ(Get(f->decl, 3), 0);
      f->Set({3, "renamed", 0, 0, ""});
      ASSERT_EQ(Put(f->decl), 0);
      ASSERT_EQ(Get(f->decl, 7), 0);
      ASSERT_EQ(Delete(f->decl), 0);
    }
  }
  TempDir dir_;
  TestFile a_{dir_.Path("BOOK")};
  TestFile b_{dir_.Path("LIST")};
};

TEST_F(DatTransactionTest, RollbackRestoresEveryFileByteForByte) {
  // The snapshot is taken before LOGOUT, so the comparison also proves that the journal and marker
  // files are gone afterwards.
  auto before = Snapshot(dir_);
  ASSERT_EQ(Logout(1, {&a_.decl, &b_.decl}), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_.Path("txtest.TR$")));
  Change();
  ASSERT_EQ(Rollback(), 0);
  EXPECT_EQ(Snapshot(dir_), before);  // no journal, no marker, old bytes
  EXPECT_EQ(Records(a_.decl), 30);
  // Walking by name checks that the key file came back too, not only the record count.
  ASSERT_EQ(Set(a_.ByName()), 0);
  int n = 0;
  while (Next(a_.decl) == 0) ++n;
  EXPECT_EQ(n, 30);
}

TEST_F(DatTransactionTest, RollbackTakesBackAnAppendsStaleKeys) {
  ASSERT_EQ(Logout(1, {&a_.decl}), 0);
  a_.Set({400, "appended", 0, 0, ""});
  ASSERT_EQ(Append(a_.decl), 0);
  // Right after APPEND the by-name key is not whole, so SET on it fails. ROLLBACK must restore the
  // key file along with the data.
  EXPECT_EQ(Set(a_.ByName()), 46);
  ASSERT_EQ(Rollback(), 0);
  ASSERT_EQ(Set(a_.ByName()), 0);  // the keys are whole again
  int n = 0;
  while (Next(a_.decl) == 0) ++n;
  EXPECT_EQ(n, 30);
}

TEST_F(DatTransactionTest, CommitKeepsTheChanges) {
  ASSERT_EQ(Logout(1, {&a_.decl, &b_.decl}), 0);
  Change();
  ASSERT_EQ(Commit(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("txtest.TR$")));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("BOOK.LOG")));
  EXPECT_EQ(Close(a_.decl), 0);  // no longer inside the transaction
  ASSERT_EQ(Share(a_.decl), 0);
  // 30 starting records + 60 added - 1 deleted = 89.
  EXPECT_EQ(Records(a_.decl), 89);
  EXPECT_EQ(Records(b_.ByName()), 89);
}

TEST_F(DatTransactionTest, OtherStationsWaitAndAreNotUndone) {
  // A short wait makes the refused ADD below return quickly instead of waiting out the default.
  dat21::Settings().lock_wait_millis = 50;
  TestFile other(dir_.Path("BOOK"));
  ASSERT_EQ(Share(other.decl), 0);
  ASSERT_EQ(Logout(1, {&a_.decl}), 0);
  other.Set({500, "other", 0, 0, ""});
  EXPECT_EQ(Add(other.decl), 5);  // the transaction keeps the file
  EXPECT_EQ(Close(a_.decl), 56);  // closing inside the transaction
  ASSERT_EQ(Rollback(), 0);
  ASSERT_EQ(Add(other.decl), 0);
  // The other station's ADD came after the rollback, so a_ sees it as the 31st record.
  EXPECT_EQ(Records(a_.decl), 31);
  Close(other.decl);
  dat21::Settings().lock_wait_millis = 5000;
}

// A child program opens both files, starts a transaction, changes both and
// ends without COMMIT or ROLLBACK.
void AbandonTransaction(const TempDir& dir) {
  // The child ends through _exit, which runs no destructors or atexit handlers. Its files stay
  // open and nothing commits or rolls back. Exit codes 1 to 3 name the step that failed.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TestFile a(dir.Path("BOOK"));
    TestFile b(dir.Path("LIST"));
    if (Share(a.decl) != 0 || Share(b.decl) != 0) _exit(1);
    if (Logout(1, {&a.decl, &b.decl}) != 0) _exit(2);
    for (TestFile* f : {&a, &b}) {
      f->Set({999, "lost", 0, 0, ""});
      if (Add(f->decl) != 0) _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DatTransactionTest, AbandonedTransactionIsUndoneOnOpen) {
  // Both files are closed first, so the snapshot and the child see them with no station open in
  // this process.
  ASSERT_EQ(Close(a_.decl), 0);
  ASSERT_EQ(Close(b_.decl), 0);
  auto before = Snapshot(dir_);
  AbandonTransaction(dir_);
  // The child's ADDs left BOOK's journal behind.
  EXPECT_TRUE(std::filesystem::exists(dir_.Path("BOOK.LOG")));
  ASSERT_EQ(Share(a_.decl), 0);  // finds the journal nobody holds
  EXPECT_EQ(Records(a_.decl), 30);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("BOOK.LOG")));
  // Opening LIST undoes its journal too; the next transaction removes the
  // stale marker.
  ASSERT_EQ(Share(b_.decl), 0);
  ASSERT_EQ(Logout(1, {&a_.decl, &b_.decl}), 0);
  ASSERT_EQ(Commit(), 0);
  ASSERT_EQ(Close(a_.decl), 0);
  ASSERT_EQ(Close(b_.decl), 0);
  EXPECT_EQ(Snapshot(dir_), before);
}

TEST_F(DatTransactionTest, AbandonedTransactionIsUndoneForStationsAlreadyOpen) {
  AbandonTransaction(dir_);
  // a_ was open all along: its next operation finds the change half done
  // and undoes it before reading.
  EXPECT_EQ(Records(a_.decl), 30);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("BOOK.LOG")));
  a_.Set({999, "", 0, 0, ""});
  // The record with id 999 that the child added is not found, because its half-done change was
  // undone.
  EXPECT_EQ(Get(a_.decl, a_.ById()), 35);
  ASSERT_EQ(Set(b_.ByName()), 0);
  int n = 0;
  while (Next(b_.decl) == 0) ++n;
  EXPECT_EQ(n, 30);
  // A new ADD after recovery goes through, so the file is writable again.
  b_.Set({31, "after", 0, 0, ""});
  EXPECT_EQ(Add(b_.decl), 0);
}

TEST_F(DatTransactionTest, LogoutWhileAnotherProgramsTransactionIsOpen) {
  // The pipes order the two processes. The child writes to ready once its transaction is open,
  // then blocks reading release until the parent has tried its own LOGOUT.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TestFile c(dir_.Path("LIST"));
    if (Share(c.decl) != 0 || Logout(1, {&c.decl}) != 0) _exit(1);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    if (read(release[0], &byte, 1) != 1) _exit(3);
    Rollback();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(Logout(0, {&a_.decl}), 56);  // the marker is held
  ASSERT_EQ(write(release[1], &byte, 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Once the child has rolled back and exited, the marker is free and LOGOUT succeeds.
  EXPECT_EQ(Logout(1, {&a_.decl}), 0);
  ASSERT_EQ(Commit(), 0);
}

}  // namespace
}  // namespace pw::files::testing
