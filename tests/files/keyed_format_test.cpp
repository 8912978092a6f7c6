// Byte-exact layout of the keyed format: header, pages, record and
// run-length packing, encryption blocks, region placement and key bytes,
// each against bytes worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "core/value.h"
#include "files/keyed/key_encoding.h"
#include "files/keyed/keyed_crypt.h"
#include "files/keyed/keyed_header.h"
#include "files/keyed/keyed_page.h"
#include "files/keyed/page_store.h"
#include "files/keyed/region_alloc.h"
#include "files/keyed/run_length.h"
#include "files/keyed/table_definition.h"
#include "keyed_fixture.h"

namespace pw::files::keyed {
namespace {

using Raw = std::vector<uint8_t>;

// Helpers that build the expected bytes by hand. Le16 and Le32 write the low byte first.
Raw Str(const std::string& s) { return Raw(s.begin(), s.end()); }
Raw Cat(std::initializer_list<Raw> parts) {
  Raw out;
  for (const Raw& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Raw Le16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Raw Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// ---- Header --------------------------------------------------------------------

TEST(KeyedFormat, NewFileIsOneEmptyHeader) {
  testing::TempFolder dir;
  std::string path = dir.File("new.brk");
  {
    PageStore store;
    int os = 0;
    // The true argument creates the file. Closing it straight away leaves only the header.
    ASSERT_EQ(store.Open(path, kReadWrite | kDenyAll, true, "", &os), 0);
    ASSERT_EQ(store.Close(), 0);
  }
  std::ifstream in(path, std::ios::binary);
  Raw bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 512u);
  // Going by the header test below, the fields are a zero word, 512 as a 16-bit field, two 32-bit
  // lengths of 512, the signature, a 16-bit zero and a zero last_number.
  Raw expected = Cat({Le32(0), Le16(0x200), Le32(512), Le32(512), Str("bRaK"), Le16(0), Le32(0)});
  EXPECT_EQ(Raw(bytes.begin(), bytes.begin() + 24), expected);
  // Bytes 24..27: the change counter, written at least once.
  EXPECT_NE(Raw(bytes.begin() + 24, bytes.begin() + 28), Le32(0));
  // Bytes 28 to 31, where the header test places root, are all one bits in the empty file.
  EXPECT_EQ(Raw(bytes.begin() + 28, bytes.begin() + 32), Le32(0xFFFFFFFF));
  EXPECT_EQ(Raw(bytes.begin() + 32, bytes.end()), Raw(480, 0));
}

TEST(KeyedFormat, HeaderFieldsAndBigEndianRecordNumber) {
  Header h;
  h.last_number = 0x01020304;
  h.counter = 7;
  h.root = 3;
  h.start[1] = 0;
  h.end[1] = 3;
  h.start[2] = 3;
  h.end[2] = 5;
  // Regions 1 and 2 fill units 0 to 5, and the higher regions sit empty at 5. UsedLength is then
  // 512 + 5 * 256 = 1792.
  for (int i = 3; i < kRegionCount; ++i) h.start[i] = h.end[i] = 5;
  h.length1 = h.length2 = h.UsedLength();
  EXPECT_EQ(h.UsedLength(), 512u + 256u * 5);
  uint8_t raw[512];
  EncodeHeader(h, raw);
  Raw head(raw, raw + 32);
  // last_number is the one field stored high byte first: 0x01020304 becomes 1, 2, 3, 4. The
  // counter and root that follow are stored low byte first.
  EXPECT_EQ(head, Cat({Le32(0), Le16(512), Le32(1792), Le32(1792), Str("bRaK"), Le16(0), {1, 2, 3, 4}, Le32(7),
                       Le32(3)}));
  // start[i] sits at 32 + 4 * i, so start[1] and start[2] begin at 36.
  EXPECT_EQ(Raw(raw + 32 + 4, raw + 32 + 12), Cat({Le32(0), Le32(3)}));      // start[1], start[2]
  // end[i] sits at 272 + 4 * i.
  EXPECT_EQ(Raw(raw + 272 + 4, raw + 272 + 12), Cat({Le32(3), Le32(5)}));    // end[1], end[2]
  Header back;
  ASSERT_TRUE(DecodeHeader({raw, 512}, back));
  EXPECT_EQ(back.last_number, 0x01020304u);
  // Byte 15 is the second letter of the signature at 14 to 17. Changing its case makes
  // DecodeHeader refuse the header.
  raw[15] = 'r';
  EXPECT_FALSE(DecodeHeader({raw, 512}, back));
}

// ---- Pages and record packing ----------------------------------------------------

struct PageCase {
  const char* name;
  uint8_t level;
  std::vector<std::tuple<std::string, std::string, uint32_t>> records;  // key, data, child
  Raw stream;  // the record bytes as stored
  bool packed;
  uint32_t unpacked_stream;  // record bytes before run-length packing (packed pages)
};

TEST(KeyedFormat, PagesAreByteExact) {
  std::string seventy;  // 70 bytes without a run
  for (int i = 0; i < 7; ++i) seventy += "0123456789";
  // In a record's first byte, 0x80 means a new total length follows and 0x40 a new key length,
  // while the low six bits count the bytes shared with the previous key. The first record sets
  // both flags (0xC0). Lengths are 16 bits, low byte first.
  const std::vector<PageCase> cases = {
      {"first record carries both lengths, the next shares a prefix", 0,
       {{"AB", "x", 0}, {"AC", "x", 0}},
       {0xC0, 0x03, 0x00, 0x02, 0x00, 'A', 'B', 'x', 0x01, 'C', 'x'}, false, 11},
      {"a changed total length is written alone", 0,
       {{"AB", "x", 0}, {"AC", "xy", 0}},
       {0xC0, 0x03, 0x00, 0x02, 0x00, 'A', 'B', 'x', 0x81, 0x04, 0x00, 'C', 'x', 'y'}, false, 14},
      {"a changed key length is written alone", 0,
       {{"AB", "xy", 0}, {"ABC", "y", 0}},
       {0xC0, 0x04, 0x00, 0x02, 0x00, 'A', 'B', 'x', 'y', 0x42, 0x03, 0x00, 'C', 'y'}, false, 14},
      {"sharing stops at 63 bytes", 0,
       {{seventy + "1", "", 0}, {seventy + "2", "", 0}},
       Cat({{0xC0, 71, 0, 71, 0}, Str(seventy + "1"), {0x3F}, Str("3456789" "2")}), false, 0},
      {"blank data is packed as a run", 0,
       {{"K", std::string(10, ' '), 0}},
       {0x07, 0xC0, 0x0B, 0x00, 0x01, 0x00, 'K', ' ', 0x09, 0x00}, true, 16},
      {"separators above the leaves carry no data", 1,
       {{"A", "", 5}, {"M", "", 9}},
       {0xC0, 0x01, 0x00, 0x01, 0x00, 'A', 0x00, 'M'}, false, 8},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    // Page ref 6 puts the page at 512 + 256 * 6, the file offset it writes as its first four
    // bytes.
    page.ref = 6;
    page.level = c.level;
    for (const auto& [key, data, child] : c.records) page.Insert(page.Count(), Str(key), Str(data), child);
    Raw out;
    page.Serialize(out);
    const uint32_t n = static_cast<uint32_t>(c.records.size());
    // Pages above the leaves hold one 4-byte child word per record, between the header and the
    // record stream.
    const uint32_t head = kPageHeaderBytes + (c.level > 0 ? 4 * n : 0);
    uint32_t fill = 0;
    for (const auto& [key, data, child] : c.records) {
      // The fill counts key and data plus 5 bytes per record, and 4 more for a child above the
      // leaves. For two records of "AB" + "x" that is 8 + 8 = 16.
      fill += static_cast<uint32_t>(key.size() + data.size()) + 5 + (c.level > 0 ? 4 : 0);
    }
    uint32_t stream_bytes = c.packed ? c.unpacked_stream : static_cast<uint32_t>(c.stream.size());
    // The page header is the position, the stored size, the unpacked size, the fill and the count,
    // then the level byte. In the blank-data case, stored is 13 + 10 = 23 and unpacked is 13 + 16
    // = 29.
    Raw expected = Cat({Le32(512 + 256 * 6), Le16(head + static_cast<uint32_t>(c.stream.size())),
                        Le16(head + stream_bytes), Le16(fill), Le16(n), {c.level}});
    for (const auto& [key, data, child] : c.records) {
      if (c.level > 0) expected = Cat({expected, Le32(child)});
    }
    expected = Cat({expected, c.stream});
    EXPECT_EQ(out, expected);
    // And it reads back to the same records.
    Raw slot = out;
    // Parse takes a whole slot of the page's class, so the serialized bytes are padded with zeros
    // up to class * kUnitBytes.
    slot.resize(ClassOfSize(static_cast<uint32_t>(out.size())) * kUnitBytes, 0);
    Page back;
    ASSERT_EQ(Page::Parse(slot, 6, ClassOfSize(static_cast<uint32_t>(out.size())), back), 0);
    ASSERT_EQ(back.Count(), c.records.size());
    for (size_t i = 0; i < back.Count(); ++i) {
      EXPECT_EQ(Raw(back.Key(i).begin(), back.Key(i).end()), Str(std::get<0>(c.records[i])));
      EXPECT_EQ(Raw(back.Data(i).begin(), back.Data(i).end()), Str(std::get<1>(c.records[i])));
      if (c.level > 0) {
        EXPECT_EQ(back.children[i], std::get<2>(c.records[i]));
      }
    }
  }
}

TEST(KeyedFormat, DamagedPagesAreRefused) {
  Page page;
  page.ref = 2;
  page.Insert(0, Str("AB"), Str("x"));
  page.Insert(1, Str("AC"), Str("x"));
  Raw good;
  page.Serialize(good);
  // The good page is padded to 256 bytes, one slot of class 1.
  good.resize(256, 0);
  struct Damage {
    const char* name;
    size_t at;
    uint8_t value;
  };
  // Offsets into the page header: 1 is inside the position, 5 is the high byte of the stored size,
  // 6 is the low byte of the unpacked size and 10 is the count. At 13 + 8 is the second record's
  // first byte, which then claims 5 shared bytes of a 2-byte key.
  const std::vector<Damage> cases = {
      {"position names another page", 1, 0x09},
      {"stored size past the slot", 5, 0x02},
      {"unpacked size larger than the records", 6, 0x30},
      {"record count too high", 10, 3},
      {"shared prefix longer than the previous record", 13 + 8, 0x05},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    Raw bad = good;
    bad[d.at] = d.value;
    Page out;
    EXPECT_NE(Page::Parse(bad, 2, 1, out), 0);
  }
  Page out;
  // The undamaged page is refused when Parse is told it lies in a region of class 2.
  EXPECT_NE(Page::Parse(good, 2, 2, out), 0) << "a page in a region of another class";
}

TEST(KeyedFormat, PageClassIsTheStoredSizeRoundedUp) {
  // The class is the size in 256-byte units, rounded up: 257 needs 2, and 15104 is exactly 59 *
  // 256.
  const std::vector<std::pair<uint32_t, uint32_t>> cases = {{13, 1}, {256, 1}, {257, 2}, {300, 2}, {512, 2},
                                                            {15104, 59}};
  for (auto [size, cls] : cases) EXPECT_EQ(ClassOfSize(size), cls) << size;
}

// ---- Run-length packing ------------------------------------------------------------

TEST(KeyedFormat, CountsAreBase128LowGroupFirst) {
  const std::vector<std::pair<uint32_t, Raw>> cases = {
      {0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x01}}, {200, {0xC8, 0x01}}, {16384, {0x80, 0x80, 0x01}}};
  for (const auto& [value, bytes] : cases) {
    Raw out;
    PutCount(out, value);
    EXPECT_EQ(out, bytes) << value;
    EXPECT_EQ(CountBytes(value), bytes.size()) << value;
  }
}

TEST(KeyedFormat, RunLengthPacking) {
  Raw two_hundred;  // 199 bytes without a run, then a run of 5
  for (int i = 0; i < 199; ++i) two_hundred.push_back(static_cast<uint8_t>(i % 3));
  Raw run5(5, 'x');
  two_hundred.insert(two_hundred.end(), run5.begin(), run5.end());
  // The first 'x' ends the literal group, which gives 200 literals (count 0xC8 0x01). The
  // remaining 4 are a repeat of 4, and an empty literal group 0x00 closes the stream because it
  // ends on a run.
  Raw two_hundred_packed = Cat({{0xC8, 0x01}, Raw(two_hundred.begin(), two_hundred.begin() + 200), {0x04, 0x00}});
  struct Case {
    const char* name;
    Raw in;
    bool packs;
    Raw out;
  };
  // The packed form alternates a literal count, the literals, and a repeat count for the last
  // literal. For a run of 300 blanks, 1 literal is followed by 299 repeats, 0xAB 0x02. Without a
  // run of at least 4, PackRuns returns false and leaves the output empty.
  const std::vector<Case> cases = {
      {"a run of 3 stays unpacked", Str("AAA"), false, {}},
      {"a run of 4 keeps its first byte and repeats 3", Str("AAAA"), true, {0x01, 'A', 0x03, 0x00}},
      {"literals, a run, then trailing literals", Str("AB     C"), true, {0x03, 'A', 'B', ' ', 0x04, 0x01, 'C'}},
      {"a run of 300 has a two-byte count", Raw(300, ' '), true, {0x01, ' ', 0xAB, 0x02, 0x00}},
      {"two runs in a row", Str("aaaabbbb"), true, {0x01, 'a', 0x03, 0x01, 'b', 0x03, 0x00}},
      {"a literal part of 200 bytes", two_hundred, true, two_hundred_packed},
      {"nothing at all", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raw out;
    EXPECT_EQ(PackRuns(c.in, out), c.packs);
    EXPECT_EQ(out, c.out);
    if (!c.packs) continue;
    Raw back;
    ASSERT_TRUE(UnpackRuns(out, c.in.size(), back));
    EXPECT_EQ(back, c.in);
    PackedSizeMeter meter;
    // The meter is fed the input in two halves and must still give the exact packed length.
    meter.Feed(c.in.data(), c.in.size() / 2);
    meter.Feed(c.in.data() + c.in.size() / 2, c.in.size() - c.in.size() / 2);
    EXPECT_EQ(meter.SizeIfEnded(), out.size());
  }
}

// The meter that decides whether a page still fits must give PackRuns'
// length exactly, however the stream is cut into pieces (runs that cross a
// piece's edge or a word's edge included).
TEST(KeyedFormat, PackedSizeMeterMatchesThePackerInAnyPieces) {
  uint32_t seed = 7;
  auto rnd = [&] { return (seed = seed * 1103515245 + 12345) >> 8; };
  for (int round = 0; round < 300; ++round) {
    Raw in;
    while (in.size() < 600) {
      // Runs are mostly 1 to 5 bytes, with an occasional one up to 40, of a blank or one of four
      // letters. Some inputs therefore have no run of 4 at all.
      uint8_t b = static_cast<uint8_t>(rnd() % 3 == 0 ? ' ' : 'a' + rnd() % 4);
      in.insert(in.end(), 1 + rnd() % (rnd() % 4 == 0 ? 40 : 5), b);
    }
    Raw out;
    bool packs = PackRuns(in, out);
    PackedSizeMeter meter;
    for (size_t at = 0; at < in.size();) {
      size_t piece = std::min<size_t>(in.size() - at, 1 + rnd() % 70);
      meter.Feed(in.data() + at, piece);
      at += piece;
    }
    // HasRun must agree with PackRuns on whether the input packs at all.
    ASSERT_EQ(meter.HasRun(), packs) << round;
    if (packs) {
      ASSERT_EQ(meter.SizeIfEnded(), out.size()) << round;
    }
  }
}

TEST(KeyedFormat, MalformedRunsAreRefused) {
  struct Case {
    const char* name;
    Raw in;
    size_t expected;
  };
  // Each case lists the bytes and the expected unpacked size. A repeat needs a literal before it,
  // and literals may not pass the input's end. The output may not exceed the size (1 + 9 > 4) or
  // end short of it (1 < 3). Input may not be left over after the size is reached, and a count may
  // not keep its continuation bit set.
  const std::vector<Case> cases = {
      {"a repeat before any byte", {0x00, 0x03}, 3},
      {"input ends inside the literals", {0x05, 'a', 'b'}, 5},
      {"output would pass its size", {0x01, 'a', 0x09, 0x00}, 4},
      {"bytes left over", {0x02, 'a', 'b', 0x01}, 2},
      {"a count that never ends", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, 4},
      {"input ends before the repeat count", {0x01, 'a'}, 3},
  };
  for (const Case& c : cases) {
    Raw out;
    EXPECT_FALSE(UnpackRuns(c.in, c.expected, out)) << c.name;
  }
}

// ---- Encryption -------------------------------------------------------------------------

Raw Words(const std::array<uint32_t, 16>& w) {
  // Lays 16 words out as a 64-byte block, each low byte first.
  Raw out;
  for (uint32_t v : w) out = Cat({out, Le32(v)});
  return out;
}

TEST(KeyedFormat, BlocksAreEncryptedWordByWord) {
  std::array<uint32_t, 16> plain{};
  // Each plain word is 0x11111111 * (i + 1), so a swap or a mix between any two words shows in the
  // result.
  for (uint32_t i = 0; i < 16; ++i) plain[i] = 0x11111111u * (i + 1);
  CryptKey identity_plus{};
  for (uint32_t i = 0; i < 16; ++i) identity_plus[i] = i;
  CryptKey mixing = identity_plus;
  mixing[0] = 0xFFFFFFF1;  // pairs word 0 with word 1
  std::array<uint32_t, 16> rotated{};
  for (int i = 0; i < 16; ++i) rotated[i] = plain[(i + 15) % 16];
  std::array<uint32_t, 16> plus_index{};
  for (uint32_t i = 0; i < 16; ++i) plus_index[i] = plain[i] + i;
  std::array<uint32_t, 16> mixed = plus_index;
  // a = 11111111, b = 22222222, k = FFFFFFF1:
  // word 1 = ((b & k) | (a & ~k)) + k = 22222220 + FFFFFFF1 = 22222211, then + 1 for K1;
  // word 0 = ((a & k) | (b & ~k)) + k = 11111113 + FFFFFFF1 = 11111104.
  mixed[0] = 0x11111104;
  mixed[1] = 0x22222212;
  struct Case {
    const char* name;
    CryptKey key;
    std::array<uint32_t, 16> expected;
  };
  const std::vector<Case> cases = {
      {"a zero key swaps word 0 through every word", CryptKey{}, rotated},
      {"a key word naming its own word adds itself", identity_plus, plus_index},
      {"a key word naming another word mixes the two by its bits", mixing, mixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two identical 64-byte blocks must encrypt to the same bytes, which shows that each block is
    // handled independently of the other.
    Raw block = Cat({Words(plain), Words(plain)});  // two blocks, each on its own
    EncryptBlocks(c.key, block.data(), block.size());
    EXPECT_EQ(block, Cat({Words(c.expected), Words(c.expected)}));
    // Decrypting with the same key must restore the plain words in every case.
    DecryptBlocks(c.key, block.data(), block.size());
    EXPECT_EQ(block, Cat({Words(plain), Words(plain)}));
  }
}

TEST(KeyedFormat, PasswordKeyIsTheSpreadCharactersEncryptedTwiceBySelf) {
  // For "A" the characters run 0, 'A', 0, 'A' ... (from the second one, the
  // terminating zero included); byte (17 * i) mod 64 is that character + i.
  uint8_t bytes[64];
  // With i from 0 to 63, the even steps hold 0 + i and the odd steps 'A' + i. Each value lands at
  // byte (17 * i) mod 64, and 17 being odd means every byte is written once.
  for (int i = 0; i < 64; ++i) bytes[(17 * i) % 64] = static_cast<uint8_t>((i % 2 == 0 ? 0 : 'A') + i);
  CryptKey expected;
  for (int w = 0; w < 16; ++w) {
    expected[w] = uint32_t{bytes[4 * w]} | uint32_t{bytes[4 * w + 1]} << 8 | uint32_t{bytes[4 * w + 2]} << 16 |
                  uint32_t{bytes[4 * w + 3]} << 24;
  }
  // The expected key is then encrypted twice, each time with itself as the key, as the test name
  // states.
  for (int round = 0; round < 2; ++round) {
    Raw block = Words(expected);
    EncryptBlocks(expected, block.data(), block.size());
    for (int w = 0; w < 16; ++w) {
      expected[w] = uint32_t{block[4 * w]} | uint32_t{block[4 * w + 1]} << 8 | uint32_t{block[4 * w + 2]} << 16 |
                    uint32_t{block[4 * w + 3]} << 24;
    }
  }
  EXPECT_EQ(MakeCryptKey("A"), expected);
  EXPECT_NE(MakeCryptKey("B"), expected);
}

// ---- Region placement -------------------------------------------------------------------

struct Moved {
  uint32_t from, to, cls;
  bool operator==(const Moved&) const = default;
};

class RecordingMover : public PageMover {
 public:
  // Records each move instead of copying pages, so the test can compare the exact sequence of
  // moves.
  int Move(uint32_t from, uint32_t to, uint32_t cls) override {
    moves.push_back({from, to, cls});
    return 0;
  }
  std::vector<Moved> moves;
};

// Regions given as {class, start, end}; every other region sits empty at
// the end of the one below it.
Header Regions(std::vector<std::array<uint32_t, 3>> used) {
  // Each class missing from the list gets an empty region at the end of the last listed one below
  // it. The listed regions must come in rising class order.
  Header h;
  uint32_t at = 0;
  size_t next = 0;
  for (int i = 1; i < kRegionCount; ++i) {
    if (next < used.size() && used[next][0] == static_cast<uint32_t>(i)) {
      h.start[i] = used[next][1];
      h.end[i] = used[next][2];
      at = h.end[i];
      ++next;
    } else {
      h.start[i] = h.end[i] = at;
    }
  }
  return h;
}

TEST(KeyedFormat, PagesArePlacedBySlidingAndPushingRegions) {
  struct Case {
    const char* name;
    Header before;
    bool allocate;  // else free
    uint32_t cls;
    uint32_t ref;  // freed page
    uint32_t want_ref;
    std::vector<Moved> moves;
    std::vector<std::array<uint32_t, 3>> after;  // regions to check
  };
  // Refs and region bounds are in 256-byte units, and a page of class c takes c units. In the
  // sliding case, the class 2 page needs units 4 and 5. Region 1's pages at 5 and 4 therefore move
  // down to 3 and 2, leaving region 1 at [2,4) and region 2 at [4,8).
  const std::vector<Case> cases = {
      {"the first page of an empty file", Regions({}), true, 1, 0, 0, {}, {{1, 0, 1}}},
      {"room below: the region grows downward", Regions({{2, 4, 6}}), true, 2, 0, 2, {}, {{2, 2, 6}}},
      {"the region below slides down page by page", Regions({{1, 4, 6}, {2, 6, 8}}), true, 2, 0, 4,
       {{5, 3, 1}, {4, 2, 1}}, {{1, 2, 4}, {2, 4, 8}}},
      {"no room below: the first page above moves to its region's end", Regions({{1, 0, 1}, {2, 1, 5}}), true, 1,
       0, 1, {{1, 5, 2}}, {{1, 0, 2}, {2, 3, 7}}},
      {"a lone page above moves up by the missing room", Regions({{1, 0, 1}, {3, 1, 4}}), true, 1, 0, 1,
       {{1, 2, 3}}, {{1, 0, 2}, {3, 2, 5}}},
      {"freeing the last page of a region moves nothing", Regions({{2, 0, 4}}), false, 2, 2, 0, {}, {{2, 0, 2}}},
      {"freeing fills the hole with the region's last page", Regions({{2, 0, 6}}), false, 2, 0, 0, {{4, 0, 2}},
       {{2, 0, 4}}},
      {"freeing the only page empties the region", Regions({{3, 0, 3}}), false, 3, 0, 0, {}, {{3, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Header h = c.before;
    RecordingMover mover;
    if (c.allocate) {
      uint32_t ref = kNoPage;
      ASSERT_EQ(AllocatePage(h, c.cls, mover, &ref), 0);
      EXPECT_EQ(ref, c.want_ref);
    } else {
      ASSERT_EQ(FreePage(h, c.ref, c.cls, mover), 0);
    }
    EXPECT_EQ(mover.moves, c.moves);
    for (const auto& [cls, start, end] : c.after) {
      EXPECT_EQ(h.start[cls], start) << "start of region " << cls;
      EXPECT_EQ(h.end[cls], end) << "end of region " << cls;
    }
    // Both lengths are set from the moved regions so that ValidateRegions checks the layout and
    // not stale lengths.
    h.length1 = h.length2 = h.UsedLength();
    EXPECT_EQ(ValidateRegions(h), 0);
  }
}

// ---- Key encoding ---------------------------------------------------------------------------

// Identity sort order; lower-case ASCII letters have upper-case partners.
CharTables PlainTables() {
  // Every character's collation is itself. Only 'a' to 'z' get class 2 and a partner 32 below, so
  // NOCASE upper-cases just these.
  CharTables t;
  for (int c = 0; c < 256; ++c) {
    t.collation[c] = static_cast<uint8_t>(c);
    t.collation_oem[c] = static_cast<uint8_t>(c);
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    t.char_class[c] = 2;
    t.case_partner[c] = static_cast<uint8_t>(c - 32);
  }
  return t;
}

// Takes a value's bytes in the machine's own order, as a record field would hold them.
template <typename T>
Raw As(T v) {
  Raw out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

TEST(KeyedFormat, KeyValuesEncodeInSortOrder) {
  struct Case {
    const char* name;
    uint8_t type;
    Raw field;
    bool descending;
    bool nocase;
    Raw expected;
  };
  // Signed integers flip the sign bit and are written high byte first. A positive REAL flips its
  // sign bit, and a negative one inverts every bit, so 1.0 (3FF0...) becomes BFF0... and -1.0
  // becomes 400F.... A negative DECIMAL (sign nibble F) is the positive form 81 23 45 inverted.
  // Descending inverts the ascending bytes.
  const std::vector<Case> cases = {
      {"LONG -1", kLong, As<int32_t>(-1), false, false, {0x7F, 0xFF, 0xFF, 0xFF}},
      {"LONG 0", kLong, As<int32_t>(0), false, false, {0x80, 0x00, 0x00, 0x00}},
      {"LONG 258", kLong, As<int32_t>(258), false, false, {0x80, 0x00, 0x01, 0x02}},
      {"LONG 1 descending", kLong, As<int32_t>(1), true, false, {0x7F, 0xFF, 0xFF, 0xFE}},
      {"SHORT -2", kShort, As<int16_t>(-2), false, false, {0x7F, 0xFE}},
      {"USHORT is big-endian", kUShort, As<uint16_t>(0x1234), false, false, {0x12, 0x34}},
      {"ULONG is big-endian", kULong, As<uint32_t>(0x01020304), false, false, {1, 2, 3, 4}},
      {"DATE is big-endian", kDate, As<int32_t>(80000), false, false, {0x00, 0x01, 0x38, 0x80}},
      {"BYTE as it is", kByte, {0xAB}, false, false, {0xAB}},
      {"REAL 1.0", kReal, As<double>(1.0), false, false, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"REAL 0.0", kReal, As<double>(0.0), false, false, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"REAL -1.0", kReal, As<double>(-1.0), false, false, {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"REAL -2.0", kReal, As<double>(-2.0), false, false, {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"REAL 1.0 descending", kReal, As<double>(1.0), true, false,
       {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"REAL -1.0 descending sorts after 1.0", kReal, As<double>(-1.0), true, false,
       {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"SREAL -1.0", kSReal, As<float>(-1.0f), false, false, {0x40, 0x7F, 0xFF, 0xFF}},
      {"DECIMAL +123.45", kDecimal, {0x01, 0x23, 0x45}, false, false, {0x81, 0x23, 0x45}},
      {"DECIMAL -123.45", kDecimal, {0xF1, 0x23, 0x45}, false, false, {0x7E, 0xDC, 0xBA}},
      {"DECIMAL -123.45 descending", kDecimal, {0xF1, 0x23, 0x45}, true, false, {0x81, 0x23, 0x45}},
      {"STRING keeps its case", kString, Str("ab Z"), false, false, Str("ab Z")},
      {"STRING NOCASE upper-cases", kString, Str("ab Z"), false, true, Str("AB Z")},
      {"STRING descending", kString, Str("A"), true, false, {0xBE}},
      {"GROUP as STRING", kGroup, Str("xy"), false, true, Str("XY")},
      {"CSTRING up to its zero, zero-padded", kCString, {'a', 'b', 0, 'z', 'z'}, false, false,
       {'a', 'b', 0, 0, 0}},
      {"PSTRING without its length byte", kPString, {2, 'a', 'b', 'x', 'y'}, false, true, {'A', 'B', 0, 0, 0}},
  };
  const CharTables tables = PlainTables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyShape shape;
    shape.nocase = c.nocase;
    shape.parts.push_back({c.type, 1, static_cast<uint32_t>(c.field.size()), c.descending});
    shape.length = static_cast<uint32_t>(c.field.size());
    // The 0xEE bytes on both sides of the field show that encoding reads only the field's own
    // bytes.
    Raw record = Cat({{0xEE}, c.field, {0xEE}});  // the field at offset 1, between strangers
    // The 0x55 already in out shows that EncodeKey appends to the output instead of replacing it.
    Raw out = {0x55};
    EncodeKey(shape, tables, record.data(), out);
    EXPECT_EQ(out, Cat({{0x55}, c.expected}));
  }
}

TEST(KeyedFormat, ComponentsFollowOneAnother) {
  // LONG ascending then STRING(2) descending NOCASE.
  KeyShape shape;
  shape.nocase = true;
  shape.parts = {{kLong, 0, 4, false}, {kString, 4, 2, true}};
  shape.length = 6;
  Raw record = Cat({As<int32_t>(-1), Str("ab")});
  Raw out;
  EncodeKey(shape, PlainTables(), record.data(), out);
  // -1 gives 7F FF FF FF. The string is upper-cased by NOCASE and then inverted for descending.
  EXPECT_EQ(out, Raw({0x7F, 0xFF, 0xFF, 0xFF, static_cast<uint8_t>(~'A'), static_cast<uint8_t>(~'B')}));
}

TEST(KeyedFormat, EncodedOrderIsTheValueOrder) {
  const std::vector<double> ascending = {-1e300, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 1e300};
  for (bool descending : {false, true}) {
    KeyShape shape;
    shape.parts = {{kReal, 0, 8, descending}};
    shape.length = 8;
    std::vector<Raw> keys;
    for (double v : ascending) {
      Raw out;
      EncodeKey(shape, PlainTables(), As(v).data(), out);
      keys.push_back(out);
    }
    for (size_t i = 1; i < keys.size(); ++i) {
      // Comparing the byte vectors lexicographically must follow the numbers' order, reversed when
      // descending.
      EXPECT_EQ(keys[i - 1] < keys[i], !descending) << ascending[i - 1] << " vs " << ascending[i];
    }
  }
}

}  // namespace
}  // namespace pw::files::keyed
