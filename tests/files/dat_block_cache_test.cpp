// The write-back block cache in front of a family's files: what a reader of
// the cache and a reader of the file each see before and after Flush, and
// how the file's end, truncation, a full cache and Forget are handled.
#include <gtest/gtest.h>

#include <numeric>

#include "files/dat21/block_cache.h"
#include "files/dat_fixture.h"

namespace pw::files::testing {
namespace {

using dat21::BlockCache;

class BlockCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int os = 0;
    ASSERT_EQ(file_.Open(path_, kReadWrite | kDenyNone, true, &os), 0);
  }
  // Through the cache.
  std::vector<uint8_t> Cached(BlockCache& cache, uint64_t offset, size_t size) {
    std::vector<uint8_t> out(size);
    size_t done = 0;
    EXPECT_EQ(cache.Read(file_, offset, out.data(), size, &done), 0);
    out.resize(done);
    return out;
  }
  std::vector<uint8_t> OnDisk() { return ReadBytes(path_); }

  TempDir dir_;
  std::string path_ = dir_.Path("CACHE.BIN");
  PosixFile file_;
};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  std::iota(v.begin(), v.end(), seed);
  return v;
}

TEST_F(BlockCacheTest, WritesAreReadBackButReachTheFileOnlyAtFlush) {
  BlockCache cache(64, 1 << 16);
  std::vector<uint8_t> bytes = Pattern(150, 1);  // spans three blocks
  ASSERT_EQ(cache.Write(file_, 10, bytes.data(), bytes.size()), 0);
  EXPECT_TRUE(OnDisk().empty());
  EXPECT_EQ(Cached(cache, 10, 150), bytes);
  uint64_t size = 0;
  ASSERT_EQ(cache.Size(file_, &size), 0);
  EXPECT_EQ(size, 160u);
  EXPECT_EQ(Cached(cache, 100, 500).size(), 60u);  // a read stops at the end
  ASSERT_EQ(cache.Flush(file_), 0);
  EXPECT_FALSE(cache.HasDirty());
  std::vector<uint8_t> disk = OnDisk();
  ASSERT_EQ(disk.size(), 160u);  // the last block only as far as the file goes
  EXPECT_EQ(std::vector<uint8_t>(disk.begin() + 10, disk.end()), bytes);
  EXPECT_EQ(disk[0], 0);  // the gap before the first write reads as zeros
}

TEST_F(BlockCacheTest, PartialWriteKeepsTheRestOfTheBlockFromTheFile) {
  std::vector<uint8_t> base = Pattern(200, 50);
  WriteBytes(path_, base);
  BlockCache cache(64, 1 << 16);
  uint8_t patch[3] = {0xEE, 0xEE, 0xEE};
  ASSERT_EQ(cache.Write(file_, 70, patch, 3), 0);
  ASSERT_EQ(cache.Flush(file_), 0);
  std::vector<uint8_t> expected = base;
  std::fill(expected.begin() + 70, expected.begin() + 73, 0xEE);
  EXPECT_EQ(OnDisk(), expected);
}

TEST_F(BlockCacheTest, TruncateCutsFileAndCacheAndGrowingAgainReadsZeros) {
  BlockCache cache(64, 1 << 16);
  std::vector<uint8_t> bytes = Pattern(256, 7);
  ASSERT_EQ(cache.Write(file_, 0, bytes.data(), bytes.size()), 0);
  ASSERT_EQ(cache.Truncate(file_, 100), 0);
  EXPECT_EQ(OnDisk(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));  // flushed first
  uint8_t one = 0x55;
  ASSERT_EQ(cache.Write(file_, 200, &one, 1), 0);
  std::vector<uint8_t> back = Cached(cache, 0, 201);
  ASSERT_EQ(back.size(), 201u);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 100), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 100, back.begin() + 200), std::vector<uint8_t>(100, 0));
  EXPECT_EQ(back[200], 0x55);
  ASSERT_EQ(cache.Flush(file_), 0);
  EXPECT_EQ(OnDisk(), back);
}

TEST_F(BlockCacheTest, FullCacheWritesItsBlocksBeforeTakingAnother) {
  BlockCache cache(64, 8 * 64);  // eight blocks
  std::vector<uint8_t> bytes = Pattern(64 * 20, 3);
  for (size_t at = 0; at < bytes.size(); at += 64) ASSERT_EQ(cache.Write(file_, at, bytes.data() + at, 64), 0);
  // Blocks were written when the cache filled up, in order: what the file
  // holds is a beginning of the bytes, at least the first eight blocks.
  std::vector<uint8_t> disk = OnDisk();
  EXPECT_GE(disk.size(), 8u * 64);
  EXPECT_LT(disk.size(), bytes.size());
  EXPECT_EQ(disk, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(disk.size())));
  EXPECT_EQ(Cached(cache, 0, bytes.size()), bytes);
  ASSERT_EQ(cache.Flush(file_), 0);
  EXPECT_EQ(OnDisk(), bytes);
}

TEST_F(BlockCacheTest, FullCacheKeepsABlockUsedBetweenTheOthers) {
  WriteBytes(path_, Pattern(64 * 40, 0));
  BlockCache cache(64, 8 * 64);
  for (uint64_t block = 1; block < 40; ++block) {
    // Changed behind the cache: only blocks read again from now on see it.
    if (block == 4) WriteBytes(path_, std::vector<uint8_t>(64 * 40, 0xFF));
    EXPECT_EQ(Cached(cache, 0, 4), Pattern(4, 0)) << block;  // as a tree's root, read by every search
    Cached(cache, block * 64, 1);
  }
  EXPECT_EQ(Cached(cache, 64, 4), std::vector<uint8_t>(4, 0xFF));  // long gone
}

TEST_F(BlockCacheTest, FullCacheKeepsADirtyBlockAndWritesNothingWhileCleanOnesCanGo) {
  WriteBytes(path_, Pattern(64 * 40, 0));
  BlockCache cache(64, 8 * 64);
  std::vector<uint8_t> mine(64, 0xAB);
  ASSERT_EQ(cache.Write(file_, 0, mine.data(), mine.size()), 0);
  // Many sweeps, each with clean blocks enough to free.
  for (uint64_t block = 1; block < 40; ++block) EXPECT_EQ(Cached(cache, block * 64, 1), Pattern(1, static_cast<uint8_t>(block * 64))) << block;
  EXPECT_TRUE(cache.HasDirty());
  EXPECT_EQ(OnDisk(), Pattern(64 * 40, 0));  // nothing written behind the driver's back
  EXPECT_EQ(Cached(cache, 0, 64), mine);
  ASSERT_EQ(cache.Flush(file_), 0);
  std::vector<uint8_t> expected = Pattern(64 * 40, 0);
  std::copy(mine.begin(), mine.end(), expected.begin());
  EXPECT_EQ(OnDisk(), expected);
}

TEST_F(BlockCacheTest, FullCacheKeepsTheBlocksEverySearchReads) {
  // The upper pages of a deep tree, read by every search between pages
  // read once: they stay even when they fill most of the cache.
  for (uint64_t hot : {3u, 6u}) {
    SCOPED_TRACE(hot);
    WriteBytes(path_, Pattern(64 * 60, 0));
    BlockCache cache(64, 8 * 64);
    for (uint64_t block = hot; block < 60; ++block) {
      // Changed behind the cache: only blocks read again from now on see it.
      if (block == hot + 2) WriteBytes(path_, std::vector<uint8_t>(64 * 60, 0xFF));
      for (uint64_t h = 0; h < hot; ++h) EXPECT_EQ(Cached(cache, h * 64, 1), Pattern(1, static_cast<uint8_t>(h * 64))) << block;
      Cached(cache, block * 64, 1);
    }
    EXPECT_EQ(Cached(cache, hot * 64, 1), std::vector<uint8_t>(1, 0xFF));  // long gone
  }
}

TEST_F(BlockCacheTest, SweepOfAFullCacheOfBlocksAllInUseStillFreesOne) {
  // Every block used since the last sweep, clean or dirty: the next block
  // still finds a slot, dirty blocks being written first, all of them.
  for (bool dirty : {false, true}) {
    SCOPED_TRACE(dirty);
    WriteBytes(path_, Pattern(64 * 9, 0));
    BlockCache cache(64, 8 * 64);
    std::vector<uint8_t> mine(64, 0xCD);
    // The second turn finds each block cached: it counts as used.
    for (int turn = 0; turn < 2; ++turn) {
      for (uint64_t block = 0; block < 8; ++block) {
        if (dirty) {
          ASSERT_EQ(cache.Write(file_, block * 64, mine.data(), mine.size()), 0);
        } else {
          Cached(cache, block * 64, 1);
        }
      }
    }
    std::vector<uint8_t> before = Cached(cache, 0, 8 * 64);
    EXPECT_EQ(Cached(cache, 8 * 64, 64), Pattern(64, 0));  // the ninth block
    EXPECT_FALSE(cache.HasDirty());
    std::vector<uint8_t> expected = before;
    expected.resize(64 * 9);
    std::copy_n(Pattern(64 * 9, 0).begin() + 8 * 64, 64, expected.begin() + 8 * 64);
    EXPECT_EQ(OnDisk(), expected);
    EXPECT_EQ(Cached(cache, 0, 9 * 64), expected);
  }
}

TEST_F(BlockCacheTest, FullCacheInTheMiddleOfAnAppendKeepsWhatTheAppendBegan) {
  // Records appended as a data file grows: many straddle two blocks, and
  // the cache fills up between the two halves of such a write.
  BlockCache cache(64, 8 * 64);
  std::vector<uint8_t> bytes = Pattern(40 * 60, 11);
  for (size_t at = 0; at < bytes.size(); at += 40) ASSERT_EQ(cache.Write(file_, at, bytes.data() + at, 40), 0);
  EXPECT_EQ(Cached(cache, 0, bytes.size()), bytes);
  ASSERT_EQ(cache.Flush(file_), 0);
  EXPECT_EQ(OnDisk(), bytes);
}

TEST_F(BlockCacheTest, ForgetDropsHeldBackBytesAndRereadsTheFile) {
  WriteBytes(path_, Pattern(100, 0));
  BlockCache cache(64, 1 << 16);
  EXPECT_EQ(Cached(cache, 0, 100), Pattern(100, 0));
  std::vector<uint8_t> other = Pattern(120, 9);  // another writer, behind the cache
  WriteBytes(path_, other);
  EXPECT_EQ(Cached(cache, 0, 100), Pattern(100, 0));  // still the cached copy
  uint8_t mine = 0xAA;
  ASSERT_EQ(cache.Write(file_, 5, &mine, 1), 0);
  cache.Forget();
  EXPECT_FALSE(cache.HasDirty());
  EXPECT_EQ(Cached(cache, 0, 200), other);
  ASSERT_EQ(cache.Flush(file_), 0);
  EXPECT_EQ(OnDisk(), other);
}

TEST_F(BlockCacheTest, FollowKeepsCachedCopiesOfBytesWrittenPastTheCache) {
  WriteBytes(path_, Pattern(100, 0));
  BlockCache cache(64, 1 << 16);
  EXPECT_EQ(Cached(cache, 0, 100), Pattern(100, 0));
  uint8_t header[4] = {9, 9, 9, 9};
  ASSERT_EQ(file_.WriteAt(2, header, 4), 0);
  cache.Follow(2, header, 4);
  std::vector<uint8_t> expected = Pattern(100, 0);
  std::fill(expected.begin() + 2, expected.begin() + 6, 9);
  EXPECT_EQ(Cached(cache, 0, 100), expected);
  EXPECT_FALSE(cache.HasDirty());
}

}  // namespace
}  // namespace pw::files::testing
