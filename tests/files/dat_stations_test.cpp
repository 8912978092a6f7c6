// Two opens of one file behave as two stations: WATCH refuses a change
// made over another station's, holds and locks keep the other out, and
// sharing modes refuse conflicting opens.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "files/dat21/dat_state.h"
#include "files/dat_fixture.h"

namespace pw::files::testing {
namespace {

class DatStationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_wait_ = dat21::Settings().lock_wait_millis;
    dat21::Settings().lock_wait_millis = 50;
    ASSERT_EQ(Create(a_.decl), 0);
    ASSERT_EQ(Share(a_.decl), 0);
    ASSERT_EQ(Share(b_.decl), 0);
    for (int id = 1; id <= 3; ++id) {
      a_.Set({id, "n" + std::to_string(id), 0, 0, ""});
      ASSERT_EQ(Add(a_.decl), 0);
    }
  }
  void TearDown() override {
    Close(a_.decl);
    Close(b_.decl);
    dat21::Settings().lock_wait_millis = saved_wait_;
  }
  TempDir dir_;
  TestFile a_{dir_.Path("SHARED")};
  TestFile b_{dir_.Path("SHARED")};
  int64_t saved_wait_ = 0;
};

TEST_F(DatStationsTest, WatchRefusesAChangeOverAnotherStations) {
  ASSERT_EQ(Watch(a_.decl), 0);
  ASSERT_EQ(Get(a_.decl, 2), 0);
  ASSERT_EQ(Get(b_.decl, 2), 0);
  b_.Set({2, "by b", 0, 0, ""});
  ASSERT_EQ(Put(b_.decl), 0);
  a_.Set({2, "by a", 0, 0, ""});
  EXPECT_EQ(Put(a_.decl), 89);
  EXPECT_EQ(Delete(a_.decl), 89);
  ASSERT_EQ(Get(a_.decl, 2), 0);
  EXPECT_EQ(a_.Get().name, "by b");  // nothing of a's was written
  // Re-read under WATCH: now a's change goes through, and a second one too.
  ASSERT_EQ(Watch(a_.decl), 0);
  ASSERT_EQ(Get(a_.decl, 2), 0);
  a_.Set({2, "by a", 0, 0, ""});
  ASSERT_EQ(Put(a_.decl), 0);
  a_.Set({2, "again", 0, 0, ""});
  EXPECT_EQ(Put(a_.decl), 0);
  // Without WATCH the later write wins, and the keys follow it.
  ASSERT_EQ(Get(b_.decl, 2), 0);
  b_.Set({2, "zz", 0, 0, ""});
  ASSERT_EQ(Put(b_.decl), 0);
  ASSERT_EQ(Set(a_.ByName()), 0);
  std::vector<std::string> names;
  while (Next(a_.decl) == 0) names.push_back(a_.Get().name);
  EXPECT_EQ(names, (std::vector<std::string>{"n1", "n3", "zz"}));
}

TEST_F(DatStationsTest, ChangeByOneStationUpdatesKeysTheOtherReadOld) {
  // b read record 1 before a changed its name; b's PUT must remove the
  // entry a wrote, not the one b saw.
  ASSERT_EQ(Get(b_.decl, 1), 0);
  ASSERT_EQ(Get(a_.decl, 1), 0);
  a_.Set({1, "mid", 0, 0, ""});
  ASSERT_EQ(Put(a_.decl), 0);
  b_.Set({1, "last", 0, 0, ""});
  ASSERT_EQ(Put(b_.decl), 0);
  ASSERT_EQ(Set(a_.ByName()), 0);
  std::vector<std::string> names;
  while (Next(a_.decl) == 0) names.push_back(a_.Get().name);
  EXPECT_EQ(names, (std::vector<std::string>{"last", "n2", "n3"}));
}

TEST_F(DatStationsTest, HeldRecordKeepsTheOtherStationOut) {
  ASSERT_EQ(Hold(a_.decl), 0);
  ASSERT_EQ(Get(a_.decl, 1), 0);
  ASSERT_EQ(Hold(b_.decl), 0);
  EXPECT_EQ(Get(b_.decl, 1), 43);
  ASSERT_EQ(Get(b_.decl, 2), 0);  // the hold stays asked for until a read succeeds
  ASSERT_EQ(Get(b_.decl, 1), 0);  // reading without HOLD is fine
  b_.Set({1, "b", 0, 0, ""});
  EXPECT_EQ(Put(b_.decl), 43);
  EXPECT_EQ(Delete(b_.decl), 43);
  a_.Set({1, "a", 0, 0, ""});
  EXPECT_EQ(Put(a_.decl), 0);  // the holder may write
  ASSERT_EQ(Release(a_.decl), 0);
  ASSERT_EQ(Get(b_.decl, 1), 0);
  b_.Set({1, "b", 0, 0, ""});
  EXPECT_EQ(Put(b_.decl), 0);
}

TEST_F(DatStationsTest, LockKeepsOtherStationsWaitingThenRefused) {
  EXPECT_EQ(Build(a_.decl), 63);  // shared and not locked
  ASSERT_EQ(Lock(a_.decl), 0);
  EXPECT_EQ(Lock(a_.decl), 0);  // a second LOCK does nothing
  EXPECT_EQ(Lock(b_.decl), 5);
  ASSERT_EQ(Set(b_.ById()), 0);
  EXPECT_EQ(Next(b_.decl), 5);
  EXPECT_EQ(Records(b_.decl), 0);
  EXPECT_EQ(ErrorCode(), 5);
  ASSERT_EQ(Build(a_.decl), 0);  // locked: exclusive use
  ASSERT_EQ(Unlock(a_.decl), 0);
  EXPECT_EQ(Records(b_.decl), 3);
}

TEST_F(DatStationsTest, SharingModesRefuseConflictingOpens) {
  TestFile c(dir_.Path("SHARED"));
  EXPECT_EQ(Open(c.decl, kReadWrite | kDenyAll), 5);
  EXPECT_EQ(Open(c.decl, kReadOnly | kDenyWrite), 5);  // others write
  ASSERT_EQ(Open(c.decl, kReadOnly | kDenyNone), 0);
  EXPECT_EQ(Records(c.decl), 3);
  ASSERT_EQ(Close(c.decl), 0);
}

}  // namespace
}  // namespace pw::files::testing
