// The keyed driver through its entry: tables, records, keys, memos,
// sequences, counters, several tables in one file and checks of the whole
// file after each scenario.
#include <gtest/gtest.h>

#include <set>

#include "core/errors.h"
#include "files/keyed/keyed_verify.h"
#include "files/keyed/keyed_state.h"
#include "keyed_fixture.h"

namespace pw::files::keyed {
namespace {

using testing::People;
using testing::TempFolder;

// Opens the finished file through a page store opened for checking and runs CheckFile over it. A
// failed open stops only this helper, so the calling test carries on and reports that failure. A
// check that finds damage reports the problem text it returns.
void ExpectSound(const std::string& path) {
  std::unique_ptr<PageStore> store;
  ASSERT_EQ(OpenForChecking(path, "", store), 0);
  std::string problem;
  EXPECT_EQ(CheckFile(*store, &problem), 0) << problem;
}

// Gets DriverTest's setup: disk syncs are skipped and internal errors are collected, and teardown
// fails the test if any were reported.
class KeyedDriver : public testing::DriverTest {};

TEST_F(KeyedDriver, CreateAddReadInBothOrders) {
  People p(dir.File("people"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  // The rows are chosen so that adding order, number order and name order all differ. "Alice" and
  // "alice" are equal under the name key's NOCASE, so that key holds a duplicate.
  const std::vector<std::pair<int, std::string>> rows = {{5, "carol"}, {-1, "Alice"}, {3, "bob"}, {0, "alice"}};
  for (auto& [n, name] : rows) {
    p.Set(n, name, n * 1.5, "note " + name);
    ASSERT_EQ(Add(p.file), 0);
  }
  EXPECT_EQ(Records(p.file), 4);
  // Record order is the order of adding.
  ASSERT_EQ(Set(p.file), 0);
  std::vector<int> seen;
  while (Next(p.file) == 0) seen.push_back(p.Number());
  // Next ran past the last record and returned 33, and ErrorCode still holds that result after the
  // loop.
  EXPECT_EQ(ErrorCode(), 33);
  EXPECT_EQ(seen, (std::vector<int>{5, -1, 3, 0}));
  // Key order: -1 before 0 (LONG), names without case, duplicates by record number.
  ASSERT_EQ(Set(p.keys[0]), 0);
  seen.clear();
  while (Next(p.file) == 0) seen.push_back(p.Number());
  EXPECT_EQ(seen, (std::vector<int>{-1, 0, 3, 5}));
  ASSERT_EQ(Set(p.keys[1]), 0);
  seen.clear();
  while (Next(p.file) == 0) seen.push_back(p.Number());
  // Under NOCASE, -1 "Alice" and 0 "alice" hold equal names. -1 was added second and 0 fourth, so
  // the record order puts -1 first. Then come bob (3) and carol (5).
  EXPECT_EQ(seen, (std::vector<int>{-1, 0, 3, 5}));
  ASSERT_EQ(Set(p.keys[0]), 0);
  seen.clear();
  while (Previous(p.file) == 0) seen.push_back(p.Number());
  EXPECT_EQ(seen, (std::vector<int>{5, 3, 0, -1}));
  // GET by key and the memo.
  p.Set(3, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  EXPECT_EQ(p.Name(), "bob");
  EXPECT_EQ(p.Notes(), "note bob");
  p.Set(4, "", 0);
  // Number 4 was never added, so Get by the unique key returns 35 and finds no record.
  EXPECT_EQ(Get(p.file, p.keys[0]), 35);
  // "ALICE" matches two names under NOCASE, and Get lands on the first of them in key order.
  p.Set(0, "ALICE", 0);
  ASSERT_EQ(Get(p.file, p.keys[1]), 0);
  EXPECT_EQ(p.Number(), -1);  // the first of the equal names
  EXPECT_EQ(Close(p.file), 0);
  // The driver keeps the table in the path plus ".BRK", which is the file the check reads.
  ExpectSound(dir.File("people.BRK"));
}

TEST_F(KeyedDriver, UniqueKeyRefusesDuplicateBeforeWriting) {
  People p(dir.File("dup"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  p.Set(1, "x", 0);
  ASSERT_EQ(Add(p.file), 0);
  p.Set(1, "y", 0);
  // The second add repeats number 1 on the unique key. It returns 40, and the counter still reads
  // 1. The check afterwards shows the refused add left no stray entry in either key.
  EXPECT_EQ(Add(p.file), 40);
  EXPECT_EQ(Records(p.file), 1);
  Close(p.file);
  ExpectSound(dir.File("dup.BRK"));
}

TEST_F(KeyedDriver, AppendLeavesKeysEmptyUntilBuilt) {
  People p(dir.File("app"));
  ASSERT_EQ(Create(p.file), 0);
  // Append is used with an exclusive read-write open. It stores records without adding entries to
  // their keys.
  ASSERT_EQ(Open(p.file, kReadWrite | kDenyAll), 0);
  for (int n : {3, 1, 2}) {
    p.Set(n, "n", 0);
    ASSERT_EQ(Append(p.file), 0);
  }
  EXPECT_EQ(Records(p.file), 3);
  ASSERT_EQ(Set(p.keys[0]), 0);
  // Key 0 has no entries yet, so the first Next already returns 33 even though three records
  // exist.
  EXPECT_EQ(Next(p.file), 33);
  ASSERT_EQ(Build(p.keys[0]), 0);
  ASSERT_EQ(Set(p.keys[0]), 0);
  std::vector<int> seen;
  while (Next(p.file) == 0) seen.push_back(p.Number());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  Close(p.file);
  ExpectSound(dir.File("app.BRK"));
}

TEST_F(KeyedDriver, BuildOrdersEqualValuesByRecordAndRefusesAUniqueClash) {
  People p(dir.File("build"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file, kReadWrite | kDenyAll), 0);
  // Under NOCASE the names sort a a b b c. "A" (2) was added before "a" (9), and "b" (4) before
  // "B" (7), which gives the order 2, 9, 4, 7, 2. Number 2 occurs twice.
  const std::vector<std::pair<int, std::string>> rows = {{4, "b"}, {2, "A"}, {9, "a"}, {2, "c"}, {7, "B"}};
  for (auto& [n, name] : rows) {
    p.Set(n, name, 0);
    ASSERT_EQ(Append(p.file), 0);
  }
  ASSERT_EQ(Build(p.keys[1]), 0);
  ASSERT_EQ(Set(p.keys[1]), 0);
  std::vector<int> seen;
  while (Next(p.file) == 0) seen.push_back(p.Number());
  EXPECT_EQ(seen, (std::vector<int>{2, 9, 4, 7, 2}));  // a a b b c, equal names in record order
  // Building the unique number key over two records holding 2 fails with 40.
  EXPECT_EQ(Build(p.keys[0]), 40);  // two records hold 2
  Close(p.file);
  ExpectSound(dir.File("build.BRK"));
}

TEST_F(KeyedDriver, PutAndDeleteKeepKeysAndCounters) {
  People p(dir.File("chg"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  // No record has been read yet, so Put has nothing to change and returns 33.
  EXPECT_EQ(Put(p.file), 33);  // no current record
  for (int n = 1; n <= 50; ++n) {
    p.Set(n, "name" + std::to_string(n % 7), n, std::string(n * 10, 'm'));
    ASSERT_EQ(Add(p.file), 0);
  }
  p.Set(10, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  // Put changes the unique key value from 10 to 100 and shrinks the memo from 100 characters to 5.
  // Key 0 must then find the record under 100 and no longer under 10.
  p.Set(100, "renamed", 1, "short");
  ASSERT_EQ(Put(p.file), 0);
  p.Set(20, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  ASSERT_EQ(Delete(p.file), 0);
  // 50 adds and one delete leave the counter at 49.
  EXPECT_EQ(Records(p.file), 49);
  p.Set(100, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  EXPECT_EQ(p.Notes(), "short");
  p.Set(20, "", 0);
  EXPECT_EQ(Get(p.file, p.keys[0]), 35);
  Close(p.file);
  ExpectSound(dir.File("chg.BRK"));
}

TEST_F(KeyedDriver, MemoOf600CharactersIsThreeChunksAndReadsBackBlankFilled) {
  People p(dir.File("memo"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  // Record 1 gets 600 characters of memo and record 2 gets 256.
  p.Set(1, "m", 0, std::string(600, 'z'));
  ASSERT_EQ(Add(p.file), 0);
  p.Set(2, "m", 0, std::string(256, 'q'));
  ASSERT_EQ(Add(p.file), 0);
  p.memo.fill('!');
  p.Set(1, "", 0);
  p.memo.fill('!');
  // The buffer was filled with '!' before the read, so the expected 600 'z' show that Get wrote
  // the whole memo.
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  EXPECT_EQ(p.Notes(), std::string(600, 'z'));
  p.Set(2, "", 0);
  p.memo.fill('!');
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  // Only 256 characters are stored for record 2, yet Get fills the rest of the 600-byte buffer
  // with blanks instead of leaving the '!'.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p.memo.data()), 600), std::string(256, 'q') + std::string(344, ' '));
  Close(p.file);
  std::unique_ptr<PageStore> store;
  ASSERT_EQ(OpenForChecking(dir.File("memo.BRK"), "", store), 0);
  std::vector<TableInfo> tables;
  ASSERT_EQ(ReadTables(*store, tables), 0);
  ASSERT_EQ(tables.size(), 1u);
  std::vector<size_t> sizes;
  // Tree lookups on the store sit between BeginRead and EndRead.
  ASSERT_EQ(store->BeginRead(), 0);
  Tree tree(*store);
  for (uint16_t c = 0; c < 4; ++c) {
    std::vector<uint8_t> data;
    bool found = false;
    ASSERT_EQ(tree.Get(MemoKey(TableIdOf(tables[0].number), 2 + 0, 0, c), &data, &found), 0);
    (void)found;
  }
  // Record numbers: table 1, records 2 and 3 (one counter for tables and records).
  for (uint16_t c = 0; c < 4; ++c) {
    std::vector<uint8_t> data;
    bool found = false;
    // Memo chunks are looked up by table id, record number 2, 0 and chunk index. Record number 2
    // is the first record, the one with the 600-character memo.
    ASSERT_EQ(tree.Get(MemoKey(TableIdOf(tables[0].number), 2, 0, c), &data, &found), 0);
    if (found) sizes.push_back(data.size());
  }
  store->EndRead();
  // 600 characters split as 256 + 256 + 88. The lookup of a fourth chunk finds nothing.
  EXPECT_EQ(sizes, (std::vector<size_t>{256, 256, 88}));
}

// A tracked memo buffer: the program reports its own writes past the blank
// mark, and reads blank only what was in use, with the same visible result
// as a buffer handled whole.
TEST_F(KeyedDriver, TrackedMemoBufferReadsAndWritesLikeAWholeOne) {
  People p(dir.File("tracked"));
  // With tracking on, the driver relies on the program's reports through Wrote and Touched, and on
  // blank_from, instead of treating the whole buffer as in use.
  p.memos[0].tracked = true;
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  // Each add reports the text's length as written before Add stores the memo.
  auto put = [&](int n, const std::string& text) {
    p.Set(n, "t", 0, text);
    p.memos[0].Wrote(static_cast<uint32_t>(text.size()));
    ASSERT_EQ(Add(p.file), 0);
  };
  put(1, std::string(590, 'L'));
  put(2, "short");
  put(3, "");
  // The last write was of an empty text, so blank_from is 0.
  EXPECT_EQ(p.memos[0].blank_from, 0u);  // the write found the text's end
  // The memo buffer is left as the previous read left it.
  auto read = [&](int32_t n) {
    std::memcpy(p.record.data(), &n, 4);
    EXPECT_EQ(Get(p.file, p.keys[0]), 0);
    return std::string(reinterpret_cast<char*>(p.memo.data()), p.memo.size());
  };
  EXPECT_EQ(read(1), std::string(590, 'L') + std::string(10, ' '));
  // After reading 590 'L' characters, blank_from marks where the blank part of the buffer starts.
  EXPECT_EQ(p.memos[0].blank_from, 590u);
  // Record 2 stores only "short", but the read must also blank characters 5 through 589 that the
  // previous read left.
  EXPECT_EQ(read(2), "short" + std::string(595, ' '));  // the long text's tail is gone
  EXPECT_EQ(read(3), std::string(600, ' '));
  // Text put in past the mark and reported is stored whole.
  p.Set(4, "t", 0);
  std::memset(p.memo.data() + 400, 'x', 100);
  // Set blanked the buffer, then 100 'x' were written at 400. Reporting 500 makes the add store
  // the text up to that point.
  p.memos[0].Wrote(500);
  ASSERT_EQ(Add(p.file), 0);
  EXPECT_EQ(read(4), std::string(400, ' ') + std::string(100, 'x') + std::string(100, ' '));
  // A buffer scribbled over and marked as touched reads back blank-filled.
  p.memo.fill('!');
  // Touched marks the buffer, now full of '!', as changed anywhere, so the next read blanks all
  // 600 bytes.
  p.memos[0].Touched();
  EXPECT_EQ(read(3), std::string(600, ' '));
  Close(p.file);
  ExpectSound(dir.File("tracked.BRK"));
}

TEST_F(KeyedDriver, EveryByteValueSurvivesWithoutOem) {
  People p(dir.File("bytes"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  std::vector<std::array<uint8_t, People::kSize>> written;
  for (int r = 0; r < 8; ++r) {
    // Across 8 records of 32 bytes, r * 32 + i runs through every byte value from 0 to 255. The
    // number field is then overwritten.
    for (uint32_t i = 0; i < People::kSize; ++i) p.record[i] = static_cast<uint8_t>(r * People::kSize + i);
    std::memcpy(p.record.data(), &r, 4);  // distinct unique key
    written.push_back(p.record);
    ASSERT_EQ(Add(p.file), 0);
  }
  ASSERT_EQ(Set(p.file), 0);
  for (const auto& expect : written) {
    ASSERT_EQ(Next(p.file), 0);
    // Records come back byte for byte in adding order, including bytes that do not form a valid
    // name or REAL.
    EXPECT_EQ(p.record, expect);
  }
  Close(p.file);
  ExpectSound(dir.File("bytes.BRK"));
}

TEST_F(KeyedDriver, TablesShareOneFile) {
  // The part after "\!" names a table inside the file named before it, so all three People refer
  // to the same multi.BRK.
  People a(dir.File("multi\\!ONE"));
  People b(dir.File("multi\\!two"));
  People plain(dir.File("multi"));
  ASSERT_EQ(Create(a.file), 0);
  ASSERT_EQ(Create(b.file), 0);
  // No table was created without a name, so opening the plain name fails with 2.
  EXPECT_EQ(Open(plain.file), 2);  // no table UNNAMED
  ASSERT_EQ(Open(a.file), 0);
  ASSERT_EQ(Open(b.file), 0);
  a.Set(1, "a", 0);
  ASSERT_EQ(Add(a.file), 0);
  for (int n = 0; n < 3; ++n) {
    b.Set(n, "b", 0);
    ASSERT_EQ(Add(b.file), 0);
  }
  EXPECT_EQ(Records(a.file), 1);
  EXPECT_EQ(Records(b.file), 3);
  Close(a.file);
  Close(b.file);
  // CREATE over an existing table leaves none of its records.
  ASSERT_EQ(Create(b.file), 0);
  ASSERT_EQ(Open(b.file), 0);
  EXPECT_EQ(Records(b.file), 0);
  Close(b.file);
  ExpectSound(dir.File("multi.BRK"));
  // REMOVE of one table keeps the other; of the last, deletes the file.
  ASSERT_EQ(Remove(b.file), 0);
  ASSERT_EQ(Open(a.file), 0);
  EXPECT_EQ(Records(a.file), 1);
  Close(a.file);
  ASSERT_EQ(Remove(a.file), 0);
  // Removing the last table removes the file itself.
  EXPECT_FALSE(std::filesystem::exists(dir.File("multi.BRK")));
}

TEST_F(KeyedDriver, DefinitionMismatchFailsWith47) {
  People p(dir.File("def"));
  ASSERT_EQ(Create(p.file), 0);
  People q(dir.File("def"));
  // A changed field label makes the stored definition differ, and Open fails with 47.
  q.fields[1].label = "PEO:Other";
  EXPECT_EQ(Open(q.file), 47);
  People r(dir.File("def"));
  // The key attributes differ only by kKeyPrimary, and Open still succeeds.
  r.keys[0].attributes |= kKeyPrimary;  // PRIMARY is not compared
  EXPECT_EQ(Open(r.file), 0);
  Close(r.file);
}

TEST_F(KeyedDriver, EncryptedFileNeedsItsPassword) {
  static const char owner[] = "secret";
  static const char wrong[] = "other";
  People p(dir.File("enc"));
  // The owner text and its length set the password the file is created and encrypted with.
  p.file.owner = {owner, 6};
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  p.Set(7, "hidden", 0, "memo");
  ASSERT_EQ(Add(p.file), 0);
  Close(p.file);
  People q(dir.File("enc"));
  q.file.owner = {wrong, 5};
  // The wrong password makes Open fail with 36. Opening again with the right one reads back the
  // name written before.
  EXPECT_EQ(Open(q.file), 36);
  ASSERT_EQ(Open(p.file), 0);
  p.Set(7, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  EXPECT_EQ(p.Name(), "hidden");
  Close(p.file);
}

TEST_F(KeyedDriver, StreamManyRecordsThenFlush) {
  People p(dir.File("bulk"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  // Stream puts the file into bulk writing, and Flush ends it before Close.
  ASSERT_EQ(Stream(p.file), 0);
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    // Every third row has an empty memo, and the others have 300 characters, so many records carry
    // memo chunks.
    p.Set(i, "row" + std::to_string(i % 97), i, i % 3 ? std::string(300, 'a' + i % 26) : std::string());
    ASSERT_EQ(Append(p.file), 0);
  }
  ASSERT_EQ(Flush(p.file), 0);
  Close(p.file);
  ExpectSound(dir.File("bulk.BRK"));
  // The file is closed here, and Build opens it by itself to fill the name key.
  ASSERT_EQ(Build(p.keys[1]), 0);  // closed file: opened for the build
  ASSERT_EQ(Open(p.file), 0);
  EXPECT_EQ(Records(p.file), n);
  ASSERT_EQ(Set(p.keys[1]), 0);
  std::string last;
  int count = 0;
  while (Next(p.file) == 0) {
    // The names are "row" plus digits, all in lower case, so their std::string order agrees with
    // the NOCASE key order.
    EXPECT_LE(last, p.Name());
    last = p.Name();
    ++count;
  }
  EXPECT_EQ(count, n);
  p.Set(7, "", 0);
  // Only key 1 was built, so the number key has no entries and a Get by number returns 35 although
  // record 7 exists.
  EXPECT_EQ(Get(p.file, p.keys[0]), 35);  // key 0 not built: no entry
  Close(p.file);
  ExpectSound(dir.File("bulk.BRK"));
}

TEST_F(KeyedDriver, RandomChangesAgainstAModel) {
  People p(dir.File("model"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  std::set<int> model;
  uint32_t seed = 12345;
  // A 32-bit linear congruential step that wraps on overflow. The low 8 bits are dropped because
  // they repeat in short cycles.
  auto rnd = [&] { return (seed = seed * 1103515245 + 12345) >> 8; };
  for (int step = 0; step < 3000; ++step) {
    int n = static_cast<int>(rnd() % 800);
    // Two steps in three try an add, and the third looks the number up and deletes it when found.
    if (rnd() % 3) {
      p.Set(n, "v" + std::to_string(n), n, std::string(rnd() % 700, 'x'));
      int rc = Add(p.file);
      // The model predicts each result: an add of a number already present fails with 40, and a
      // lookup of a missing number returns 35.
      EXPECT_EQ(rc, model.count(n) ? 40 : 0);
      model.insert(n);
    } else {
      p.Set(n, "", 0);
      int rc = Get(p.file, p.keys[0]);
      EXPECT_EQ(rc, model.count(n) ? 0 : 35);
      if (rc == 0) {
        ASSERT_EQ(Delete(p.file), 0);
        model.erase(n);
      }
    }
  }
  EXPECT_EQ(Records(p.file), static_cast<int64_t>(model.size()));
  ASSERT_EQ(Set(p.keys[0]), 0);
  std::vector<int> seen;
  while (Next(p.file) == 0) seen.push_back(p.Number());
  // The numbers are 0 to 799, all non-negative, so the ascending LONG key order matches std::set's
  // order.
  EXPECT_EQ(seen, std::vector<int>(model.begin(), model.end()));
  Close(p.file);
  ExpectSound(dir.File("model.BRK"));
}

}  // namespace
}  // namespace pw::files::keyed
