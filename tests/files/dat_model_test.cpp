// Random ADD, PUT and DELETE against a std::map model, spread over two
// opens of one file (as two stations would be) or made by one open that
// uses the file alone in STREAM mode, with the driver's caches large or so
// small that they write blocks in the middle of an operation; after each
// round every key is walked in both directions, and the record order too,
// and compared; at the end the files are read again by a fresh open.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>

#include "core/errors.h"
#include "files/dat21/dat_state.h"
#include "files/dat_fixture.h"

namespace pw::files::testing {
namespace {

// Builds the value the NOCASE name key is expected to order by: every byte upper-cased, then
// padded with blanks or cut to 10 characters. So "alpha" and "Alpha" both become "ALPHA" plus five
// blanks, and the empty name becomes ten blanks.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  s.resize(10, ' ');
  return s;
}

using Model = std::map<uint32_t, TestRecord>;

// Returns the model's record numbers in the order a walk over key `key` must yield. Key 0 sorts by
// id alone, which the model keeps unique. Key 1 sorts by upper-cased name, with the record number
// breaking ties. Any other value sorts by amount ascending, then id descending, then record
// number. Example: ids 3 and 7 both with amount 1.5 put id 7 first, because -7 < -3.
std::vector<uint32_t> ExpectedOrder(const Model& model, int key) {
  std::vector<uint32_t> order;
  // std::map iterates record numbers in ascending order, so this starting order is also the plain
  // record order.
  for (const auto& [rec, r] : model) order.push_back(rec);
  auto by = [&](uint32_t a, uint32_t b) {
    const TestRecord& x = model.at(a);
    const TestRecord& y = model.at(b);
    switch (key) {
      case 0: return x.id < y.id;
      case 1: return std::make_tuple(Upper(x.name), a) < std::make_tuple(Upper(y.name), b);
      default: return std::make_tuple(x.amount, -int64_t{x.id}, a) < std::make_tuple(y.amount, -int64_t{y.id}, b);
    }
  };
  std::sort(order.begin(), order.end(), by);
  return order;
}

// Checks all three keys in both directions, plus record order, against the model. Each record read
// forward must match the model's id and name. Each key's record count must equal the model's size.
void ExpectWalks(TestFile& f, const Model& model) {
  KeyDecl* keys[] = {&f.ById(), &f.ByName(), &f.ByAmount()};
  for (int k = 0; k < 3; ++k) {
    std::vector<uint32_t> expected = ExpectedOrder(model, k);
    std::vector<uint32_t> forward;
    ASSERT_EQ(Set(*keys[k]), 0);
    while (Next(f.decl) == 0) {
      forward.push_back(static_cast<uint32_t>(Pointer(f.decl)));
      const TestRecord& m = model.at(forward.back());
      TestRecord got = f.Get();
      EXPECT_EQ(got.id, m.id);
      EXPECT_EQ(got.name, m.name);
    }
    // The forward loop stops on any non-zero code; requiring 33 shows it stopped at the end of the
    // sequence and not on some other failure.
    EXPECT_EQ(ErrorCode(), 33);
    EXPECT_EQ(forward, expected) << "key " << k << " forward";
    std::vector<uint32_t> backward;
    ASSERT_EQ(Set(*keys[k]), 0);
    while (Previous(f.decl) == 0) backward.push_back(static_cast<uint32_t>(Pointer(f.decl)));
    // Previous gives the key order backwards, so reversing it lets the same expected vector serve
    // both directions.
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected) << "key " << k << " backward";
    EXPECT_EQ(Records(*keys[k]), static_cast<int64_t>(model.size()));
  }
  std::vector<uint32_t> physical;
  // Set on the file declaration itself walks in record-number order, which matches the ascending
  // keys of the model.
  ASSERT_EQ(Set(f.decl), 0);
  while (Next(f.decl) == 0) physical.push_back(static_cast<uint32_t>(Pointer(f.decl)));
  std::vector<uint32_t> expected;
  for (const auto& [rec, r] : model) expected.push_back(rec);
  EXPECT_EQ(physical, expected);
  EXPECT_EQ(Records(f.decl), static_cast<int64_t>(model.size()));
}

struct ModelCase {
  const char* name;
  // two_stations picks two shared opens of the family; cache_bytes is written into the driver's
  // settings for the whole case.
  bool two_stations;  // else one open, deny-all, in STREAM mode
  size_t cache_bytes;
  // By name: the bytes gtest would print otherwise include padding.
  friend void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }
};

class DatModel : public ::testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override { dat21::Settings().cache_bytes = GetParam().cache_bytes; }
  void TearDown() override { dat21::Settings().cache_bytes = saved_; }
  // saved_ is read when the fixture is built, before SetUp overwrites the setting, so TearDown
  // puts back the earlier value and a 4096-byte cache does not carry into later tests.
  size_t saved_ = dat21::Settings().cache_bytes;
};

TEST_P(DatModel, RandomChangesKeepEveryKeyInStep) {
  const ModelCase& c = GetParam();
  TempDir dir;
  TestFile a(dir.Path("MODEL"));
  // Both objects name the same family; b is opened only in the two-station cases.
  TestFile b(dir.Path("MODEL"));
  ASSERT_EQ(Create(a.decl), 0);
  if (c.two_stations) {
    ASSERT_EQ(Share(a.decl), 0);
    ASSERT_EQ(Share(b.decl), 0);
  } else {
    ASSERT_EQ(Open(a.decl, kReadWrite | kDenyAll), 0);
    ASSERT_EQ(Stream(a.decl), 0);
  }
  Model model;
  // A fixed seed gives the same sequence of operations on every run, so a failure repeats.
  std::mt19937 rng(2024);
  // Case variants and an empty name give the NOCASE key many equal values, so its record-number
  // tie-break is exercised.
  const char* names[] = {"alpha", "Alpha", "BETA", "beta", "gamma", "Delta", "", "zeta"};
  auto random_record = [&](int32_t id) {
    // The amount is a multiple of 0.5 in [-5, 5]: rng() % 21 gives 0..20, minus 10, times 0.5, so
    // 3 gives -3.5. The frequent equal amounts exercise the id tie-break of the third key.
    return TestRecord{id, names[rng() % 8], static_cast<double>(static_cast<int>(rng() % 21) - 10) * 0.5,
                      static_cast<uint8_t>(rng() % 2), "x"};
  };
  // Reports whether any record other than `except` already holds this id. A PUT passes its own
  // record so that keeping its id is no clash. ADD passes 0, which is never a record number the
  // model holds.
  auto id_taken = [&](int32_t id, uint32_t except) {
    for (const auto& [rec, r] : model) {
      if (r.id == id && rec != except) return true;
    }
    return false;
  };
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 400; ++i) {
      // With two stations each operation picks a or b at random, so each open must see the other's
      // changes; alone, every operation goes through a.
      TestFile& f = rng() % 2 || !c.two_stations ? a : b;
      // An empty model can only ADD, because PUT and DELETE need an existing record to pick.
      int action = model.empty() ? 0 : static_cast<int>(rng() % 3);
      if (action == 0) {
        // Ids drawn from [-300, 299] over up to 2400 adds clash often, so the refused-with-40 path
        // runs regularly.
        TestRecord r = random_record(static_cast<int32_t>(rng() % 600) - 300);
        f.Set(r);
        int rc = Add(f.decl);
        // The expected result is decided from the model before it changes. A clash must give 40
        // and leave the model as it was. Otherwise the record number that Pointer reports becomes
        // the model's key for the new record.
        if (id_taken(r.id, 0)) {
          ASSERT_EQ(rc, 40);
        } else {
          ASSERT_EQ(rc, 0);
          model[static_cast<uint32_t>(Pointer(f.decl))] = r;
        }
      } else {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        uint32_t rec = it->first;
        // Reading by record number makes that record the current one that the following Put or
        // Delete acts on.
        ASSERT_EQ(Get(f.decl, static_cast<int32_t>(rec)), 0);
        if (action == 1) {
          // One PUT in four tries a fresh random id; the rest keep the record's id and change only
          // its other fields.
          TestRecord r = random_record(rng() % 4 == 0 ? static_cast<int32_t>(rng() % 600) - 300 : it->second.id);
          f.Set(r);
          int rc = Put(f.decl);
          if (id_taken(r.id, rec)) {
            ASSERT_EQ(rc, 40);
          } else {
            ASSERT_EQ(rc, 0);
            it->second = r;
          }
        } else {
          ASSERT_EQ(Delete(f.decl), 0);
          model.erase(it);
        }
      }
    }
    // After each round of 400 operations, every open is compared with the model.
    ExpectWalks(a, model);
    if (c.two_stations) {
      ExpectWalks(b, model);
    }
  }
  ASSERT_EQ(Close(a.decl), 0);
  if (c.two_stations) {
    ASSERT_EQ(Close(b.decl), 0);
  }
  // Opened after both closes, so the comparison sees only what the closes left on disk.
  TestFile fresh(dir.Path("MODEL"));
  ASSERT_EQ(Open(fresh.decl, kReadOnly | kDenyNone), 0);
  ExpectWalks(fresh, model);
  ASSERT_EQ(Close(fresh.decl), 0);
}

// Four cases: two stations or alone in STREAM, each with a 32 MiB cache (32 << 20) and with a
// 4096-byte one.
INSTANTIATE_TEST_SUITE_P(
    Opens, DatModel,
    ::testing::Values(ModelCase{"TwoStations", true, size_t{32} << 20}, ModelCase{"TwoStationsTinyCache", true, 4096},
                      ModelCase{"AloneInStream", false, size_t{32} << 20},
                      ModelCase{"AloneInStreamTinyCache", false, 4096}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pw::files::testing
