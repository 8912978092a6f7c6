// The driver's block caches seen from outside: writes held back in STREAM
// mode and inside a transaction, what another open sees and when, and
// what a program killed while writes were held back leaves on disk (the
// files copied at that moment, as SIGKILL would leave them).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <numeric>

#include "cli/dat_check.h"
#include "cli/dat_family.h"
#include "core/errors.h"
#include "files/dat21/dat_state.h"
#include "files/dat_fixture.h"

namespace pw::files::testing {
namespace {

namespace fs = std::filesystem;

// Sets the driver's cache size for one test.
class CacheSize {
 public:
  explicit CacheSize(size_t bytes) : saved_(dat21::Settings().cache_bytes) { dat21::Settings().cache_bytes = bytes; }
  ~CacheSize() { dat21::Settings().cache_bytes = saved_; }

 private:
  size_t saved_;
};

void AddRecords(TestFile& f, int first, int count) {
  for (int id = first; id < first + count; ++id) {
    f.Set({id, "n" + std::to_string(id % 37), static_cast<double>(id % 11), 0, "c"});
    ASSERT_EQ(Add(f.decl), 0) << "id " << id;
  }
}

// The ids in BYID order, read through `f` (open).
std::vector<int32_t> Ids(TestFile& f) {
  std::vector<int32_t> ids;
  if (Set(f.ById()) != 0) return ids;
  while (Next(f.decl) == 0) ids.push_back(f.Get().id);
  return ids;
}

// The family's own verification (the one `penwick-cli dat check` runs).
// The files do not record a key component's direction: read generically,
// every component would be ascending and TST:BYAMOUNT's descending ID would
// look out of place, so the declaration's signs are put back first.
void ExpectSound(const std::string& name) {
  cli::DatFamily family;
  std::string problem;
  ASSERT_EQ(cli::ReadFamily(name, "", family, &problem), 0) << problem;
  TestFile declared(name);
  ASSERT_EQ(family.keys.size(), declared.decl.keys.size());
  for (size_t k = 0; k < family.keys.size(); ++k) {
    std::span<const int32_t> signs = declared.decl.keys[k].components;
    ASSERT_EQ(family.components[k].size(), signs.size());
    family.components[k].assign(signs.begin(), signs.end());
    family.keys[k].components = family.components[k];
  }
  family.directions_known = true;
  EXPECT_TRUE(cli::CheckFamily(family, &problem)) << problem;
}

std::map<std::string, std::vector<uint8_t>> FamilyBytes(const fs::path& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = ReadBytes(e.path().string());
  return files;
}

struct KillCase {
  const char* name;
  size_t cache_bytes;  // small: the cache fills and writes blocks mid-stream
  int records;
  // By name: the bytes gtest would print otherwise include padding.
  friend void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }
};

class DatCacheKillTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(DatCacheKillTest, FilesLeftMidStreamOpenWith46AndBuildRepairsThem) {
  const KillCase& c = GetParam();
  CacheSize size(c.cache_bytes);
  TempDir live;
  TempDir killed;
  TestFile f(live.Path("STREAMED"));
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyAll), 0);
  ASSERT_EQ(Stream(f.decl), 0);
  AddRecords(f, 1, c.records);
  ASSERT_EQ(Get(f.decl, 5), 0);
  f.Set({5, "changed", 99, 0, ""});
  ASSERT_EQ(Put(f.decl), 0);
  // What a kill now would leave behind.
  for (const auto& e : fs::directory_iterator(live.Dir())) fs::copy_file(e.path(), killed.Dir() / e.path().filename());
  ASSERT_EQ(Flush(f.decl), 0);
  ASSERT_EQ(Close(f.decl), 0);

  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);
  std::vector<int32_t> all(static_cast<size_t>(c.records));
  std::iota(all.begin(), all.end(), 1);
  EXPECT_EQ(Ids(f), all);
  ASSERT_EQ(Get(f.decl, 5), 0);
  EXPECT_EQ(f.Get().name, "changed");
  ASSERT_EQ(Close(f.decl), 0);
  ExpectSound(live.Path("STREAMED"));

  TestFile k(killed.Path("STREAMED"));
  ASSERT_EQ(Open(k.decl, kReadWrite | kDenyAll), 46);
  ASSERT_EQ(Build(k.decl), 0);
  std::vector<int32_t> kept = Ids(k);
  // Whatever reached the disk is whole: a run of the added records, each
  // readable by its key, and the counts agree.
  ASSERT_LE(kept.size(), all.size());
  EXPECT_EQ(kept, std::vector<int32_t>(all.begin(), all.begin() + static_cast<long>(kept.size())));
  EXPECT_EQ(Records(k.decl), static_cast<int64_t>(kept.size()));
  EXPECT_EQ(Records(k.ByName()), static_cast<int64_t>(kept.size()));
  ASSERT_EQ(Close(k.decl), 0);
  ExpectSound(killed.Path("STREAMED"));
}

INSTANTIATE_TEST_SUITE_P(Caches, DatCacheKillTest,
                         ::testing::Values(KillCase{"TinyCacheWritesMidStream", 4096, 400},
                                           KillCase{"DefaultCacheHoldsEverything", size_t{32} << 20, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DatCache, StreamOnAFileUsedAloneWritesNothingButTheMarkUntilFlush) {
  TempDir dir;
  TestFile f(dir.Path("HELD"));
  ASSERT_EQ(Create(f.decl), 0);
  std::vector<uint8_t> k00 = ReadBytes(dir.Path("HELD.K00"));
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyAll), 0);
  ASSERT_EQ(Stream(f.decl), 0);
  AddRecords(f, 1, 50);
  EXPECT_EQ(Records(f.decl), 50);
  EXPECT_EQ(ReadBytes(dir.Path("HELD.K00")), k00);
  std::vector<uint8_t> dat = ReadBytes(dir.Path("HELD.DAT"));
  EXPECT_EQ(dat[2] & 0x01, 0x01);  // the header says changes are pending
  ASSERT_EQ(Flush(f.decl), 0);
  dat = ReadBytes(dir.Path("HELD.DAT"));
  EXPECT_EQ(dat[2] & 0x01, 0);
  EXPECT_EQ(LoadU32(dat.data() + 5), 50u);
  // Out of STREAM mode every change reaches the files before it returns.
  AddRecords(f, 51, 1);
  EXPECT_EQ(LoadU32(ReadBytes(dir.Path("HELD.DAT")).data() + 5), 51u);
  ASSERT_EQ(Close(f.decl), 0);
  ExpectSound(dir.Path("HELD"));
}

TEST(DatCache, ReaderSeesEachChangeOfADenyWriteWriterAtOnce) {
  TempDir dir;
  TestFile w(dir.Path("SOLE"));
  TestFile r(dir.Path("SOLE"));
  ASSERT_EQ(Create(w.decl), 0);
  ASSERT_EQ(Open(w.decl, kReadWrite | kDenyWrite), 0);
  ASSERT_EQ(Open(r.decl, kReadOnly | kDenyNone), 0);
  AddRecords(w, 1, 100);
  EXPECT_EQ(Records(r.decl), 100);
  ASSERT_EQ(Get(r.decl, 40), 0);
  EXPECT_EQ(r.Get().id, 40);
  // A change of a key value moves the record in the reader's key order.
  ASSERT_EQ(Get(w.decl, 40), 0);
  w.Set({1000, "zzz", 1, 0, ""});
  ASSERT_EQ(Put(w.decl), 0);
  std::vector<int32_t> ids = Ids(r);
  ASSERT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.back(), 1000);
  r.Set({40, "", 0, 0, ""});
  EXPECT_EQ(Get(r.decl, r.ById()), 35);
  ASSERT_EQ(Get(w.decl, 41), 0);
  ASSERT_EQ(Delete(w.decl), 0);
  EXPECT_EQ(Records(r.ById()), 99);
  // The writer reads its own changes from what it keeps.
  EXPECT_EQ(Ids(w), Ids(r));
  ASSERT_EQ(Close(r.decl), 0);
  ASSERT_EQ(Close(w.decl), 0);
  ExpectSound(dir.Path("SOLE"));
}

TEST(DatCache, UnlockWritesWhatALockedStreamHeldBack) {
  CacheSize size(4096);
  dat21::Settings().lock_wait_millis = 50;
  TempDir dir;
  TestFile a(dir.Path("LOCKED"));
  TestFile b(dir.Path("LOCKED"));
  ASSERT_EQ(Create(a.decl), 0);
  ASSERT_EQ(Share(a.decl), 0);
  ASSERT_EQ(Share(b.decl), 0);
  AddRecords(a, 1, 10);
  EXPECT_EQ(Records(b.ById()), 10);
  ASSERT_EQ(Lock(a.decl), 0);
  ASSERT_EQ(Stream(a.decl), 0);
  AddRecords(a, 11, 200);
  EXPECT_EQ(Records(b.decl), 0);  // the lock keeps b out meanwhile
  EXPECT_EQ(ErrorCode(), 5);
  ASSERT_EQ(Unlock(a.decl), 0);
  EXPECT_EQ(Records(b.ById()), 210);
  EXPECT_EQ(Ids(b).size(), 210u);
  // Still in STREAM mode but shared again: changes are written at once.
  AddRecords(a, 211, 1);
  EXPECT_EQ(Records(b.ById()), 211);
  ASSERT_EQ(Close(a.decl), 0);
  ASSERT_EQ(Close(b.decl), 0);
  dat21::Settings().lock_wait_millis = 5000;
  ExpectSound(dir.Path("LOCKED"));
}

TEST(DatCache, RollbackLeavesTheFamilyByteForByteAsItWas) {
  CacheSize size(4096);
  TempDir dir;
  TestFile f(dir.Path("UNDONE"));
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Share(f.decl), 0);
  AddRecords(f, 1, 60);
  auto before = FamilyBytes(dir.Dir());
  ASSERT_EQ(Logout(1, {&f.decl}), 0);
  AddRecords(f, 61, 100);
  ASSERT_EQ(Get(f.decl, 7), 0);
  f.Set({7, "moved", 3, 0, ""});
  ASSERT_EQ(Put(f.decl), 0);
  ASSERT_EQ(Get(f.decl, 8), 0);
  ASSERT_EQ(Delete(f.decl), 0);
  ASSERT_EQ(Rollback(), 0);
  std::vector<int32_t> all(60);
  std::iota(all.begin(), all.end(), 1);
  EXPECT_EQ(Ids(f), all);
  ASSERT_EQ(Get(f.decl, 7), 0);
  EXPECT_EQ(f.Get().name, "n7");
  ASSERT_EQ(Close(f.decl), 0);
  auto after = FamilyBytes(dir.Dir());
  after.erase("UNDONE.LOG");
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace pw::files::testing
