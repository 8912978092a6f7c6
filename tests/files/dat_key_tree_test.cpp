// The key file's tree against a std::set model: random insertions and
// removals for several page capacities, with the invariants checked and
// every entry compared, plus searches from both sides.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/value.h"
#include "files/dat21/key_file.h"
#include "files/file_decl.h"

namespace pw::files::dat21 {
namespace {

class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("pw_keytree_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

using Model = std::set<std::pair<std::vector<uint8_t>, uint32_t>>;

std::vector<uint8_t> ValueOf(uint32_t v, uint32_t length) {
  std::vector<uint8_t> out(length, 0x20);
  // Big-endian so bytewise order is numeric order.
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
  return out;
}

struct TreeCase {
  const char* name;
  uint32_t value_length;  // decides the entries per page
  int distinct_values;    // few values: long runs of duplicates
  int operations;
  // 0: no cache. A few blocks: searches read pages in place in the cache
  // while reading other pages evicts blocks under them.
  uint32_t cache_blocks = 0;
  friend void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }
};

class KeyTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(KeyTreeTest, RandomChangesMatchModel) {
  const TreeCase& c = GetParam();
  TempDir dir;
  FamilyFile f;
  int os = 0;
  ASSERT_EQ(f.file.Open(dir.File("T.K00"), kReadWrite | kDenyNone, true, &os), 0);
  if (c.cache_blocks != 0) f.UseCache(kPageSize, size_t{c.cache_blocks} * kPageSize);
  KeyFile key(f, c.value_length, 0x10, 1);
  ASSERT_EQ(key.Reset(), 0);
  Model model;
  std::mt19937 rng(12345);
  for (int i = 0; i < c.operations; ++i) {
    bool insert = model.empty() || rng() % 100 < 60;
    if (insert) {
      auto v = ValueOf(rng() % c.distinct_values, c.value_length);
      uint32_t rec = 1 + rng() % 5000;
      bool existed = false;
      ASSERT_EQ(key.Insert(v.data(), rec, &existed), 0);
      EXPECT_EQ(existed, model.count({v, rec}) == 1);
      model.insert({v, rec});
    } else {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      auto entry = *it;
      bool found = false;
      ASSERT_EQ(key.Remove(entry.first.data(), entry.second, &found), 0);
      EXPECT_TRUE(found);
      model.erase(it);
    }
    if (!model.empty() && i % 5 == 0) {
      // NEXT from an entry, twice: the second step starts where the first
      // ended, unless a change since then moved the entries.
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      KeyEntry got{it->first, it->second};
      for (int step = 0; step < 2 && it != model.end(); ++step) {
        bool found = false;
        ASSERT_EQ(key.Seek(got.value.data(), got.record, true, &got, &found), 0);
        ++it;
        ASSERT_EQ(found, it != model.end()) << "after operation " << i;
        if (found) {
          ASSERT_EQ(std::make_pair(got.value, got.record), *it) << "after operation " << i;
        }
      }
    }
    if (i % 97 == 0 || i == c.operations - 1) {
      std::string why;
      ASSERT_EQ(key.CheckTree(&why), 0) << "after operation " << i << ": " << why;
    }
  }
  std::vector<KeyEntry> entries;
  ASSERT_EQ(key.Entries(&entries), 0);
  ASSERT_EQ(entries.size(), model.size());
  size_t i = 0;
  for (const auto& m : model) {
    EXPECT_EQ(entries[i].value, m.first);
    EXPECT_EQ(entries[i].record, m.second);
    ++i;
  }
  EXPECT_EQ(key.Header().count, model.size());

  // Searches from both sides of values that are and are not present.
  for (int probe = 0; probe < 200; ++probe) {
    auto v = ValueOf(rng() % (c.distinct_values + 2), c.value_length);
    uint32_t rec = rng() % 5002;
    KeyEntry got;
    bool found = false;
    ASSERT_EQ(key.Seek(v.data(), rec, false, &got, &found), 0);
    auto lb = model.lower_bound({v, rec});
    ASSERT_EQ(found, lb != model.end());
    if (found) {
      EXPECT_EQ(std::make_pair(got.value, got.record), *lb);
    }
    ASSERT_EQ(key.SeekBefore(v.data(), rec, true, &got, &found), 0);
    auto ub = model.upper_bound({v, rec});
    ASSERT_EQ(found, ub != model.begin());
    if (found) {
      EXPECT_EQ(std::make_pair(got.value, got.record), *std::prev(ub));
    }
  }

  // Removing everything leaves an empty one-level key.
  for (const auto& m : model) {
    bool found = false;
    ASSERT_EQ(key.Remove(m.first.data(), m.second, &found), 0);
    ASSERT_TRUE(found);
  }
  std::string why;
  EXPECT_EQ(key.CheckTree(&why), 0) << why;
  EXPECT_EQ(key.Header().count, 0u);
  EXPECT_EQ(key.Header().levels, 1);
  KeyEntry none;
  bool found = true;
  ASSERT_EQ(key.First(&none, &found), 0);
  EXPECT_FALSE(found);
}

INSTANTIATE_TEST_SUITE_P(
    Capacities, KeyTreeTest,
    ::testing::Values(TreeCase{"TwoPerPage", 245, 50, 1500}, TreeCase{"ThreePerPage", 160, 400, 1500},
                      TreeCase{"SixtyTwoPerPage", 4, 3000, 6000},
                      TreeCase{"LongDuplicateRuns", 4, 3, 6000},
                      TreeCase{"TwoPerPageSmallCache", 245, 50, 1500, 8},
                      TreeCase{"LongDuplicateRunsSmallCache", 4, 3, 6000, 8},
                      TreeCase{"ThreePerPageLargeCache", 160, 400, 1500, 4096}),
    [](const auto& info) { return std::string(info.param.name); });

// Orders in which records commonly arrive. Each must keep the tree shallow
// (height within a log bound of the entry count) and its pages well used.
struct LoadCase {
  const char* name;
  uint32_t value_length;
  // In order: pages fill up completely. Otherwise they are 1..per_page full,
  // which with two entries a page costs a few levels and more pages.
  bool ordered;
  // The value for the i-th insertion (record number i + 1).
  uint32_t (*value)(uint32_t i, std::mt19937& rng);
  uint32_t count;
};

class KeyTreeLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(KeyTreeLoadTest, StaysShallowAndFull) {
  const LoadCase& c = GetParam();
  TempDir dir;
  FamilyFile f;
  int os = 0;
  ASSERT_EQ(f.file.Open(dir.File("T.K00"), kReadWrite | kDenyNone, true, &os), 0);
  KeyFile key(f, c.value_length, 0x10, 1);
  ASSERT_EQ(key.Reset(), 0);
  std::mt19937 rng(777);
  for (uint32_t i = 0; i < c.count; ++i) {
    auto v = ValueOf(c.value(i, rng), c.value_length);
    bool existed = true;
    ASSERT_EQ(key.Insert(v.data(), i + 1, &existed), 0) << "insertion " << i;
    ASSERT_FALSE(existed);
  }
  std::string why;
  // Also proves every leaf lies at the same depth, levels - 1 below the root.
  ASSERT_EQ(key.CheckTree(&why), 0) << why;
  const KeyFileHeader& h = key.Header();
  EXPECT_EQ(h.count, c.count);
  RecordProperty("levels", h.levels);
  RecordProperty("pages", static_cast<int>(h.pages));
  // Even at two entries a page a balanced tree needs about log2(count)
  // levels; the broken split needed hundreds.
  int log2 = 0;
  while ((1u << log2) < c.count) ++log2;
  EXPECT_LE(h.levels, log2 + (c.ordered ? 2 : 5)) << "pages " << h.pages;
  // Full leaves need count / per_page pages and the upper levels at most as
  // many again.
  uint32_t leaves = (c.count + key.PerPage() - 1) / key.PerPage();
  EXPECT_LE(h.pages, c.ordered ? leaves * 5 / 2 : leaves * 3) << "levels " << h.levels;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, KeyTreeLoadTest,
    ::testing::Values(
        // Date order with long runs of equal dates, 215-byte entries (two per page).
        LoadCase{"AscendingDuplicatesTwoPerPage", 211, true, [](uint32_t i, std::mt19937&) { return i / 40; }, 20000},
        // One value only: the order comes from the record numbers.
        LoadCase{"AllEqualTwoPerPage", 211, true, [](uint32_t, std::mt19937&) { return 7u; }, 20000},
        // Dates ascend, a second field is random within each date.
        LoadCase{"AscendingGroupsRandomWithinTwoPerPage", 211, false,
                 [](uint32_t i, std::mt19937& rng) -> uint32_t { return (i / 40) * 64 + rng() % 64; }, 20000},
        // Dates recur in a cycle: each record joins the end of its date's run.
        LoadCase{"CyclingDatesTwoPerPage", 211, false, [](uint32_t i, std::mt19937&) { return i * 7919 % 3650; }, 20000},
        // Every new value goes just before the previous one.
        LoadCase{"DescendingTwoPerPage", 211, true, [](uint32_t i, std::mt19937&) { return 60000 - i; }, 20000},
        LoadCase{"AscendingDuplicatesThreePerPage", 160, true, [](uint32_t i, std::mt19937&) { return i / 40; }, 20000},
        LoadCase{"RandomTwoPerPage", 211, false, [](uint32_t, std::mt19937& rng) -> uint32_t { return rng() % 60000; }, 20000},
        LoadCase{"AscendingManyPerPage", 4, true, [](uint32_t i, std::mt19937&) { return i / 3; }, 60000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyTree, BulkLoadBuildsAValidTree) {
  TempDir dir;
  for (uint32_t count : {0u, 1u, 2u, 62u, 63u, 5000u}) {
    FamilyFile f;
    int os = 0;
    ASSERT_EQ(f.file.Open(dir.File("B" + std::to_string(count) + ".K00"), kReadWrite | kDenyNone, true, &os), 0);
    KeyFile key(f, 4, 0x10, 1);
    std::vector<uint8_t> packed;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t entry[8];
      StoreU32(entry, i + 1);
      auto v = ValueOf(i / 3, 4);
      std::copy(v.begin(), v.end(), entry + 4);
      packed.insert(packed.end(), entry, entry + 8);
    }
    ASSERT_EQ(key.BulkLoad(packed, count), 0);
    std::string why;
    ASSERT_EQ(key.CheckTree(&why), 0) << count << ": " << why;
    EXPECT_EQ(key.Header().count, count);
    // Further changes keep it valid.
    bool existed = false;
    auto v = ValueOf(1, 4);
    ASSERT_EQ(key.Insert(v.data(), 99999, &existed), 0);
    ASSERT_EQ(key.CheckTree(&why), 0) << count << ": " << why;
  }
}

TEST(KeyTree, NewKeyFileIsTwoPagesWithItsHeader) {
  TempDir dir;
  FamilyFile f;
  int os = 0;
  ASSERT_EQ(f.file.Open(dir.File("N.K00"), kReadWrite | kDenyNone, true, &os), 0);
  KeyFile key(f, 4, 0x50, 1);  // one LONG component, DUP, not OPT
  ASSERT_EQ(key.Reset(), 0);
  EXPECT_EQ(std::filesystem::file_size(dir.File("N.K00")), 1024u);
  uint8_t bytes[1024];
  size_t done = 0;
  ASSERT_EQ(f.Read(0, bytes, sizeof bytes, &done), 0);
  const uint8_t expected_header[35] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 62, 1, 8, 0, 1, 0};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 35), std::vector<uint8_t>(expected_header, expected_header + 35));
  for (size_t i = 35; i < 1024; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(KeyTree, PageBytesAfterTwoInsertions) {
  TempDir dir;
  FamilyFile f;
  int os = 0;
  ASSERT_EQ(f.file.Open(dir.File("P.K00"), kReadWrite | kDenyNone, true, &os), 0);
  KeyFile key(f, 4, 0x40, 1);
  ASSERT_EQ(key.Reset(), 0);
  const uint8_t b[4] = {0x80, 0, 0, 2};
  const uint8_t a[4] = {0x7F, 0xFF, 0xFF, 0xFF};
  bool existed = false;
  ASSERT_EQ(key.Insert(b, 7, &existed), 0);
  ASSERT_EQ(key.Insert(a, 3, &existed), 0);
  uint8_t page[512];
  size_t done = 0;
  ASSERT_EQ(f.Read(512, page, sizeof page, &done), 0);
  // count 2, leaf, greatest record 7, then (3, 7FFFFFFF) and (7, 80000002).
  const uint8_t expected[29] = {2, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0,
                                0x7F, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 0x80, 0, 0, 2};
  EXPECT_EQ(std::vector<uint8_t>(page, page + 29), std::vector<uint8_t>(expected, expected + 29));
}

}  // namespace
}  // namespace pw::files::dat21
