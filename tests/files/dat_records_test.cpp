// Record writes and reads of the data-file driver: record numbers with and
// without RECLAIM, duplicate keys, sequences and positions, the codes the
// application relies on, memos, OEM text, STREAM and EMPTY.
#include <gtest/gtest.h>

#include "core/codepage.h"
#include "core/errors.h"
#include "files/dat_fixture.h"

namespace pw::files::testing {
namespace {

class DatRecordsTest : public ::testing::Test {
 protected:
  // Adds ids 1..count named "name<id>" with amount equal to id, so amount order and id order
  // agree.
  void Fill(TestFile& f, int count) {
    for (int id = 1; id <= count; ++id) {
      f.Set({id, "name" + std::to_string(id), id * 1.0, 0, "c"});
      ASSERT_EQ(Add(f.decl), 0) << id;
    }
  }
  TempDir dir_;
};

struct ReclaimCase {
  const char* name;
  uint32_t attributes;
  // new_pointer is the record number the ADD after deleting record 3 must get; slots is the count
  // read at byte 5 of the .DAT after close.
  int new_pointer;
  uint32_t slots;
};

class ReclaimTest : public DatRecordsTest, public ::testing::WithParamInterface<ReclaimCase> {};

// Five records with record 3 deleted: without RECLAIM the new record becomes number 6 and six
// slots are counted; with RECLAIM it takes number 3 and five slots stay. Records is 5 either way,
// since 5 - 1 + 1 = 5.
TEST_P(ReclaimTest, DeletedSlotReuse) {
  const ReclaimCase& c = GetParam();
  TestFile f(dir_.Path("RECL"), c.attributes);
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);
  Fill(f, 5);
  ASSERT_EQ(Get(f.decl, 3), 0);
  ASSERT_EQ(Delete(f.decl), 0);
  f.Set({9, "new", 9, 0, ""});
  ASSERT_EQ(Add(f.decl), 0);
  EXPECT_EQ(Pointer(f.decl), c.new_pointer);
  EXPECT_EQ(Records(f.decl), 5);
  ASSERT_EQ(Close(f.decl), 0);
  EXPECT_EQ(LoadU32(ReadBytes(dir_.Path("RECL.DAT")).data() + 5), c.slots);
}

INSTANTIATE_TEST_SUITE_P(Attributes, ReclaimTest,
                         ::testing::Values(ReclaimCase{"WithoutReclaim", 0, 6, 6},
                                           ReclaimCase{"WithReclaim", kFileReclaim, 3, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatRecordsTest, CodesTheApplicationReliesOn) {
  TestFile f(dir_.Path("CODES"));
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);
  EXPECT_EQ(Next(f.decl), 33);  // no sequence yet
  EXPECT_EQ(Put(f.decl), 33);   // no current record
  EXPECT_EQ(Delete(f.decl), 33);
  Fill(f, 3);
  f.Set({2, "dup", 0, 0, ""});
  // Id 2 already exists, so ADD gives 40 and the count stays at 3.
  EXPECT_EQ(Add(f.decl), 40);  // the unique id key
  EXPECT_EQ(Records(f.decl), 3);
  ASSERT_EQ(Set(f.ById()), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Next(f.decl), 0);
  EXPECT_EQ(Next(f.decl), 33);  // past the end
  f.Set({77, "", 0, 0, ""});
  // 35 comes back for an id with no record, for record number 0, and for 99, which lies past the
  // last record.
  EXPECT_EQ(Get(f.decl, f.ById()), 35);
  EXPECT_EQ(Get(f.decl, 0), 35);
  EXPECT_EQ(Get(f.decl, 99), 35);
  ASSERT_EQ(Get(f.decl, 1), 0);
  f.Set({3, "clash", 0, 0, ""});
  // Record 1 is current and its id would change to 3, which record 3 already holds.
  EXPECT_EQ(Put(f.decl), 40);  // would give id 3 a second record
  ASSERT_EQ(Close(f.decl), 0);

  // After reopening read-only, every write returns 5, ADD with a second argument included.
  ASSERT_EQ(Open(f.decl, kReadOnly | kDenyNone), 0);
  ASSERT_EQ(Get(f.decl, 1), 0);
  EXPECT_EQ(Put(f.decl), 5);
  EXPECT_EQ(Delete(f.decl), 5);
  f.Set({50, "", 0, 0, ""});
  EXPECT_EQ(Add(f.decl), 5);
  EXPECT_EQ(Add(f.decl, 4u), 5);
  ASSERT_EQ(Close(f.decl), 0);
}

TEST_F(DatRecordsTest, NoCaseValuesAreOneKeyValue) {
  TestFile f(dir_.Path("NOCASE"));
  // Set before Create and Open, replacing the fixture's attributes for this key.
  f.ByName().attributes = kKeyNoCase;  // unique, case-insensitive
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);
  f.Set({1, "abc", 0, 0, ""});
  ASSERT_EQ(Add(f.decl), 0);
  f.Set({2, "ABC", 0, 0, ""});
  // "ABC" equals "abc" once case is ignored, so the unique key refuses it with 40.
  EXPECT_EQ(Add(f.decl), 40);
  f.Set({0, "aBc", 0, 0, ""});
  // The lookup with "aBc" finds record 1 and returns the stored spelling "abc", not the one
  // searched for.
  ASSERT_EQ(Get(f.decl, f.ByName()), 0);
  EXPECT_EQ(f.Get().id, 1);
  EXPECT_EQ(f.Get().name, "abc");
  ASSERT_EQ(Close(f.decl), 0);
}

TEST_F(DatRecordsTest, SetByValueReadsBothWays) {
  TestFile f(dir_.Path("SETS"));
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);
  const char* names[] = {"b", "a", "c", "b", "a"};
  for (int i = 0; i < 5; ++i) {
    f.Set({i + 1, names[i], 0, 0, ""});
    ASSERT_EQ(Add(f.decl), 0);
  }
  // Equal names come in record order: a(2) a(5) b(1) b(4) c(3).
  f.Set({0, "B", 0, 0, ""});
  // Set with the key twice starts at the value now in the buffer, "B". Next gives the first "b",
  // record 1. Previous from the same start gives the last "b", record 4, then moves back through 1
  // to 5, the last "a".
  ASSERT_EQ(Set(f.ByName(), f.ByName()), 0);
  ASSERT_EQ(Next(f.decl), 0);
  EXPECT_EQ(Pointer(f.decl), 1);
  ASSERT_EQ(Set(f.ByName(), f.ByName()), 0);
  ASSERT_EQ(Previous(f.decl), 0);
  EXPECT_EQ(Pointer(f.decl), 4);  // the last "b"
  ASSERT_EQ(Previous(f.decl), 0);
  EXPECT_EQ(Pointer(f.decl), 1);
  ASSERT_EQ(Previous(f.decl), 0);
  EXPECT_EQ(Pointer(f.decl), 5);
  // Value and record number: start at b(4).
  f.Set({0, "b", 0, 0, ""});
  // The record number 4 makes the start b(4), so Next returns 4 rather than 1.
  ASSERT_EQ(Set(f.ByName(), f.ByName(), 4), 0);
  ASSERT_EQ(Next(f.decl), 0);
  EXPECT_EQ(Pointer(f.decl), 4);
  // Record order from a record number, and from a key value.
  ASSERT_EQ(Set(f.decl, 3), 0);
  ASSERT_EQ(Next(f.decl), 0);
  EXPECT_EQ(Pointer(f.decl), 3);
  f.Set({0, "c", 0, 0, ""});
  ASSERT_EQ(Set(f.decl, f.ByName()), 0);
  ASSERT_EQ(Next(f.decl), 0);
  EXPECT_EQ(Pointer(f.decl), 3);
  ASSERT_EQ(Next(f.decl), 0);
  EXPECT_EQ(Pointer(f.decl), 4);
  // SKIP moves over records without reading them.
  ASSERT_EQ(Set(f.ByName()), 0);
  // Skip 3 passes a(2), a(5) and b(1), so Next lands on b(4). Only c(3) is left after that, so
  // skipping 5 runs past the end and returns 33.
  ASSERT_EQ(Skip(f.decl, 3), 0);
  ASSERT_EQ(Next(f.decl), 0);
  EXPECT_EQ(Pointer(f.decl), 4);
  EXPECT_EQ(Skip(f.decl, 5), 33);
  ASSERT_EQ(Close(f.decl), 0);
}

TEST_F(DatRecordsTest, PositionSurvivesBlankPaddingAndChanges) {
  TestFile f(dir_.Path("POS"));
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);
  Fill(f, 10);
  // Because amount equals id here, four Next calls leave id 4 as the current record.
  ASSERT_EQ(Set(f.ByAmount()), 0);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Next(f.decl), 0);
  std::string position = Position(f.decl);
  ASSERT_EQ(ErrorCode(), 0);
  EXPECT_EQ(position.find_first_not_of("0123456789ABCDEFK"), std::string::npos);
  // Blank padding up to 512 characters checks that trailing blanks after the position text are
  // ignored.
  std::string padded = position + std::string(512 - position.size(), ' ');
  // Another record changes meanwhile; the position still finds its place.
  ASSERT_EQ(Get(f.decl, 2), 0);
  ASSERT_EQ(Delete(f.decl), 0);
  // Record 2, which lies before the saved place in amount order, is gone, yet Reset still resumes
  // at id 4. Reget reads that record directly. Blank text and malformed text both give 35.
  ASSERT_EQ(Reset(f.decl, padded), 0);
  ASSERT_EQ(Next(f.decl), 0);
  EXPECT_EQ(f.Get().id, 4);
  ASSERT_EQ(Next(f.decl), 0);
  EXPECT_EQ(f.Get().id, 5);  // still in amount order
  ASSERT_EQ(Reget(f.decl, padded), 0);
  EXPECT_EQ(f.Get().id, 4);
  EXPECT_EQ(Reset(f.decl, std::string(20, ' ')), 35);
  EXPECT_EQ(Reget(f.decl, "Kjunk"), 35);
  ASSERT_EQ(Close(f.decl), 0);
}

TEST_F(DatRecordsTest, MemoRoundTripAndBlockReuse) {
  // The family is made with kFileEncrypt and kFileReclaim; the raw search below checks that memo
  // text is not stored in plain form.
  TestFile f(dir_.Path("MEMO"), kFileEncrypt | kFileReclaim, "code", true);
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);
  // 590 bytes of repeating a..z need three memo blocks, so the .MEM grows to 6 bytes plus three
  // 256-byte blocks.
  std::string long_text(590, 'x');
  for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>('a' + i % 26);
  std::memset(f.memo_buffer, ' ', sizeof f.memo_buffer);
  std::memcpy(f.memo_buffer, long_text.data(), long_text.size());
  f.Set({1, "m", 0, 0, ""});
  ASSERT_EQ(Add(f.decl), 0);
  uintmax_t three_blocks = std::filesystem::file_size(dir_.Path("MEMO.MEM"));
  EXPECT_EQ(three_blocks, 6u + 3 * 256);
  std::memset(f.memo_buffer, 0, sizeof f.memo_buffer);
  ASSERT_EQ(Get(f.decl, 1), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.memo_buffer), 590), long_text);
  // The buffer was zeroed before the read, so a blank at byte 590 shows that Get fills the space
  // past the text with blanks.
  EXPECT_EQ(f.memo_buffer[590], ' ');
  // Shorter text: written to a new block before the old chain is freed;
  // the freed blocks serve the next record.
  std::memset(f.memo_buffer, ' ', sizeof f.memo_buffer);
  std::memcpy(f.memo_buffer, "short", 5);
  ASSERT_EQ(Put(f.decl), 0);
  // The short text takes one new block before the old chain is freed, so the file grows by 256
  // bytes; record 2's memo then reuses freed blocks and the size stays the same.
  EXPECT_EQ(std::filesystem::file_size(dir_.Path("MEMO.MEM")), three_blocks + 256);
  f.Set({2, "n", 0, 0, ""});
  ASSERT_EQ(Add(f.decl), 0);
  EXPECT_EQ(std::filesystem::file_size(dir_.Path("MEMO.MEM")), three_blocks + 256);
  // The text is not in the file in plain form.
  std::vector<uint8_t> mem = ReadBytes(dir_.Path("MEMO.MEM"));
  EXPECT_EQ(std::search(mem.begin(), mem.end(), long_text.begin(), long_text.begin() + 20), mem.end());
  // NoMemo affects only the next Get: the '#' fill survives it, and the Get after it loads the
  // memo again.
  ASSERT_EQ(NoMemo(f.decl), 0);
  std::memset(f.memo_buffer, '#', sizeof f.memo_buffer);
  ASSERT_EQ(Get(f.decl, 1), 0);
  EXPECT_EQ(f.memo_buffer[0], '#');  // NOMEMO: the memo is not read
  ASSERT_EQ(Get(f.decl, 1), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.memo_buffer), 6), "short ");
  ASSERT_EQ(Close(f.decl), 0);
}

TEST_F(DatRecordsTest, OemTextIsStoredInTheOemCodePage) {
  TestFile f(dir_.Path("OEM"), kFileOem);
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);
  std::string name("\xC6\xE8\xF0", 3);  // "Жир" in code page 1251
  f.Set({1, name, 0, 0, ""});
  ASSERT_EQ(Add(f.decl), 0);
  ASSERT_EQ(Close(f.decl), 0);
  std::vector<uint8_t> dat = ReadBytes(dir_.Path("OEM.DAT"));
  // Takes the three name bytes of record 1 straight from the raw .DAT. They must equal AnsiToOem
  // of the name and differ from the original, while Get gives back the original bytes.
  std::string stored(reinterpret_cast<char*>(dat.data()) + 301 + 5 + 4, 3);
  EXPECT_EQ(stored, AnsiToOem(name));
  EXPECT_NE(stored, name);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);
  ASSERT_EQ(Get(f.decl, 1), 0);
  EXPECT_EQ(f.Get().name, name);
  ASSERT_EQ(Close(f.decl), 0);
}

TEST_F(DatRecordsTest, StreamDefersTheHeaderUntilFlush) {
  TestFile f(dir_.Path("STREAM"));
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyAll), 0);
  ASSERT_EQ(Stream(f.decl), 0);
  Fill(f, 3);
  std::vector<uint8_t> dat = ReadBytes(dir_.Path("STREAM.DAT"));
  EXPECT_EQ(LoadU32(dat.data() + 5), 0u);  // slots not yet recorded
  EXPECT_EQ(dat[2] & 0x01, 0x01);          // ... and the header says so
  // Flush records the slot count, 3, and clears the header bit that STREAM had set.
  ASSERT_EQ(Flush(f.decl), 0);
  dat = ReadBytes(dir_.Path("STREAM.DAT"));
  EXPECT_EQ(LoadU32(dat.data() + 5), 3u);
  EXPECT_EQ(dat[2] & 0x01, 0);
  ASSERT_EQ(Close(f.decl), 0);
}

TEST_F(DatRecordsTest, EmptyLeavesAnEmptyFamily) {
  TestFile f(dir_.Path("EMPTY"));
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);
  Fill(f, 20);
  EXPECT_EQ(Empty(f.decl), 63);  // needs exclusive use
  ASSERT_EQ(Close(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyAll), 0);
  ASSERT_EQ(Empty(f.decl), 0);
  // Both the file's count and a key's count read 0 right after Empty.
  EXPECT_EQ(Records(f.decl), 0);
  EXPECT_EQ(Records(f.ByName()), 0);
  ASSERT_EQ(Close(f.decl), 0);
  EXPECT_EQ(std::filesystem::file_size(dir_.Path("EMPTY.DAT")), 301u);
  EXPECT_EQ(std::filesystem::file_size(dir_.Path("EMPTY.K01")), 1024u);
}

TEST_F(DatRecordsTest, NamesRenameCopyAndRemove) {
  {
    TestFile f(dir_.Path("CASED"));
    ASSERT_EQ(Create(f.decl), 0);
  }
  // Renames every file of the family to lower case, so Open must find the family under the
  // upper-case name it was given.
  for (const char* ext : {".DAT", ".K00", ".K01", ".K02"}) {
    std::string lower = std::string("cased") + ext;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::filesystem::rename(dir_.Path(std::string("CASED") + ext), dir_.Path(lower));
  }
  TestFile f(dir_.Path("CASED"));
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);  // the lower-case family is used
  Fill(f, 2);
  EXPECT_EQ(Rename(f.decl, dir_.Path("OTHER")), 52);  // still open
  ASSERT_EQ(Close(f.decl), 0);
  // No upper-case .DAT appears after use, so the open worked on the lower-case files without
  // renaming them.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("CASED.DAT")));
  // Copy and Rename run on the closed declaration; Rename takes the lower-case files to MOVED.
  ASSERT_EQ(Copy(f.decl, dir_.Path("TWIN")), 0);
  ASSERT_EQ(Rename(f.decl, dir_.Path("MOVED")), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("cased.dat")));
  for (const char* name : {"MOVED", "TWIN"}) {
    TestFile g(dir_.Path(name));
    ASSERT_EQ(Open(g.decl, kReadWrite | kDenyNone), 0) << name;
    EXPECT_EQ(Records(g.ByName()), 2) << name;
    ASSERT_EQ(Close(g.decl), 0);
    // Remove runs after Close and deletes the family's files, checked here through .DAT and .K02.
    ASSERT_EQ(Remove(g.decl), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path(std::string(name) + ".DAT")));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path(std::string(name) + ".K02")));
  }
  // f still names CASED, whose files were moved away, so Remove returns 2.
  EXPECT_EQ(Remove(f.decl), 2);
}

}  // namespace
}  // namespace pw::files::testing
