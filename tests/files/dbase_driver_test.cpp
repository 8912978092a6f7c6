// The dBase driver through the file statements: values of every column
// kind back as written, record order, code pages, and the answers to
// operations it does not serve.
#include <gtest/gtest.h>

#include "core/codepage.h"
#include "core/errors.h"
#include "dbase_fixture.h"

namespace pw::files::dbase {
namespace {

using testing::Note;
using testing::PinnedClock;
using testing::ReadBytes;
using testing::TallyFile;
using testing::TallyRow;
using testing::TempDir;
using testing::WriteBytes;

// Arguments run month, day, year, as Date(12, 31, 9999) shows. This is the day that PinnedClock
// reports as today.
const int32_t kMarch5 = Date(3, 5, 2026);

class DbaseDriver : public ::testing::Test {
 protected:
  // The file is declared as "Tally", and the driver keeps it on disk under this name with the .DBF
  // extension.
  std::string File() const { return dir.Path("Tally.DBF"); }
  // Creates the file with `rows`, then leaves it closed.
  void Make(const std::vector<TallyRow>& rows) {
    ASSERT_EQ(Create(t.file), 0);
    ASSERT_EQ(Open(t.file), 0);
    for (const TallyRow& r : rows) ASSERT_EQ(t.Add(r), 0);
    ASSERT_EQ(Close(t.file), 0);
  }
  // Reads every row in record order through a read-only, deny-none open. The loop stops on any
  // non-zero code, and the EXPECT on 33 makes an early failure show up instead of silently
  // shortening the list.
  std::vector<TallyRow> ReadAll() {
    std::vector<TallyRow> rows;
    EXPECT_EQ(Open(t.file, kReadOnly | kDenyNone), 0);
    EXPECT_EQ(Set(t.file), 0);
    int rc;
    while ((rc = Next(t.file)) == 0) rows.push_back(t.Get());
    EXPECT_EQ(rc, 33);
    EXPECT_EQ(Close(t.file), 0);
    return rows;
  }

  // Members are built in declaration order, so the clock is pinned before any file is used and
  // unpinned only after the TallyFile is gone.
  PinnedClock clock;
  TempDir dir;
  TallyFile t{dir.Path("Tally")};
};

// "Иванов", "Зарплата за март", "Расход" in code page 1251.
const std::string kIvanov = "\xC8\xE2\xE0\xED\xEE\xE2";
const std::string kSalary = "\xC7\xE0\xF0\xEF\xEB\xE0\xF2\xE0 \xE7\xE0 \xEC\xE0\xF0\xF2";
const std::string kExpense = "\xD0\xE0\xF1\xF5\xEE\xE4";

TEST_F(DbaseDriver, RowsComeBackAsWritten) {
  // The rows cover: day 0 (no date), negative amounts, the widest amounts that fit N(15.2), and
  // strings filling each text column to its full width (50, 20, 25 and 7 characters).
  const std::vector<TallyRow> rows = {
      {kMarch5, kSalary, "Cat", "Place", "Firm", kIvanov, 55000.25, 0, kExpense},
      {0, "no date", "", "", "", "", 0, 0, ""},
      {Date(1, 1, 1801), "negative", "", "", "", "", -1234.56, -0.01, ""},
      {Date(12, 31, 9999), "largest that fits", "", "", "", "", 999999999999.99, -99999999999.99, ""},
      {kMarch5, std::string(50, 'x'), std::string(20, 'y'), "", std::string(25, 'z'), "", 0.1, 0.2,
       "1234567"},
  };
  Make(rows);
  EXPECT_EQ(ReadAll(), rows);
}

TEST_F(DbaseDriver, AmountsRoundToTwoPlaces) {
  // 10.125 comes back as 10.13 and -3.14159 as -3.14.
  Make({{kMarch5, "", "", "", "", "", 10.125, -3.14159, ""}});
  std::vector<TallyRow> rows = ReadAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].cost, 10.13);
  EXPECT_EQ(rows[0].arrival, -3.14);
}

TEST_F(DbaseDriver, AmountTooWideIsRefusedNotCut) {
  Make({});
  std::vector<uint8_t> before = ReadBytes(File());
  ASSERT_EQ(Open(t.file), 0);
  // 1e13 with two decimals takes 17 characters, more than the 15 that N(15.2) holds, while
  // 999999999999.99 takes exactly 15. The ADD is refused and the file bytes stay as they were.
  EXPECT_EQ(t.Add({kMarch5, "", "", "", "", "", 1e13, 0, ""}), 47);
  EXPECT_EQ(Records(t.file), 0);
  ASSERT_EQ(Close(t.file), 0);
  EXPECT_EQ(ReadBytes(File()), before);
}

// Every type a declaration may hold, through its default column.
TEST_F(DbaseDriver, EveryColumnKindRoundTrips) {
  // Each offset is the previous offset plus its size, for example T:D at 25 with 6 bytes, then T:P
  // at 31. The fields fill the 65-byte record with no gaps.
  const FieldDecl fields[] = {
      {kByte, 0, 1, 0, 0, "T:B"},       {kShort, 1, 2, 0, 0, "T:S"},     {kUShort, 3, 2, 0, 0, "T:U"},
      {kLong, 5, 4, 0, 0, "T:L"},       {kULong, 9, 4, 0, 0, "T:UL"},    {kSReal, 13, 4, 0, 0, "T:SR"},
      {kReal, 17, 8, 0, 0, "T:R"},      {kDecimal, 25, 6, 11, 3, "T:D"}, {kPDecimal, 31, 4, 7, 2, "T:P"},
      {kString, 35, 10, 0, 0, "T:STR"}, {kCString, 45, 8, 0, 0, "T:CS"}, {kPString, 53, 8, 0, 0, "T:PS"},
      {kDate, 61, 4, 0, 0, "T:DT"},
  };
  RecordLayout layout{65, fields};
  std::vector<uint8_t> record(65, 0), written;
  std::string name = dir.Path("kinds");
  FileDecl f;
  f.entry = &DbaseEntry;
  f.name = TextRef{name.data(), static_cast<uint32_t>(name.size())};
  f.label = "KINDS";
  f.record = record.data();
  f.layout = &layout;
  f.fixed = kNameFixed | kOwnerFixed | kDriverStringFixed;

  // Each field gets a boundary value: the byte maximum, the short minimum, the unsigned short
  // maximum, a long near its minimum and an unsigned long above the signed range.
  record[0] = 255;
  StoreU16(&record[1], static_cast<uint16_t>(-32768));
  StoreU16(&record[3], 65535);
  StoreU32(&record[5], static_cast<uint32_t>(INT32_MIN + 1));
  StoreU32(&record[9], 4000000000u);
  StoreF32(&record[13], -2.5f);
  StoreF64(&record[17], 123456.789012);
  Decimal::FromText("-12345678.901").StorePacked(&record[25], 6, 3);
  Decimal::FromText("12345.67").StorePdecimal(&record[31], 4, 2);
  std::memcpy(&record[35], (kIvanov + "    ").data(), 10);
  std::memcpy(&record[45], "abc\0\0\0\0\0", 8);
  std::memcpy(&record[53], "\x03xyz    ", 8);
  DayToPackedDate(kMarch5, &record[61]);
  written = record;

  ASSERT_EQ(Create(f), 0);
  ASSERT_EQ(Open(f), 0);
  ASSERT_EQ(Add(f), 0);
  // The buffer is cleared before GET, so the equality below proves the bytes came from the file.
  std::fill(record.begin(), record.end(), 0);
  ASSERT_EQ(Get(f, 1), 0);
  EXPECT_EQ(record, written);
  ASSERT_EQ(Close(f), 0);
}

TEST_F(DbaseDriver, RecordOrderAndRecordNumbers) {
  Make({Note(kMarch5, "1"), Note(kMarch5, "2"), Note(kMarch5, "3"), Note(kMarch5, "4")});
  ASSERT_EQ(Open(t.file), 0);
  EXPECT_EQ(Next(t.file), 33) << "NEXT before SET";
  EXPECT_EQ(Records(t.file), 4);

  ASSERT_EQ(Set(t.file), 0);
  EXPECT_EQ(Previous(t.file), 0);
  EXPECT_EQ(t.Get().comment, "4") << "PREVIOUS after SET starts at the end";
  EXPECT_EQ(Pointer(t.file), 4);

  ASSERT_EQ(Set(t.file, 2), 0);
  ASSERT_EQ(Next(t.file), 0);
  EXPECT_EQ(t.Get().comment, "2");
  ASSERT_EQ(Next(t.file), 0);
  EXPECT_EQ(t.Get().comment, "3");
  ASSERT_EQ(Previous(t.file), 0);
  EXPECT_EQ(t.Get().comment, "2");

  // DELETE marks the record; reads step over it and RECORDS leaves it out.
  ASSERT_EQ(Get(t.file, 3), 0);
  ASSERT_EQ(Delete(t.file), 0);
  EXPECT_EQ(Records(t.file), 3);
  EXPECT_EQ(Get(t.file, 3), 35);
  // SET 2 places the cursor before record 2, and SKIP 1 passes record 2. NEXT then steps over the
  // deleted record 3 and reads record 4.
  ASSERT_EQ(Set(t.file, 2), 0);
  ASSERT_EQ(Skip(t.file, 1), 0);
  ASSERT_EQ(Next(t.file), 0);
  EXPECT_EQ(t.Get().comment, "4");
  EXPECT_TRUE(Eof(t.file));
  EXPECT_EQ(Next(t.file), 33);
  EXPECT_EQ(t.Get().comment, "4") << "a failed NEXT leaves the buffer";

  // PUT rewrites the current record in place.
  ASSERT_EQ(Get(t.file, 1), 0);
  t.Set({kMarch5, "one", "", "", "", "", 7, 8, ""});
  ASSERT_EQ(Put(t.file), 0);
  // Only record numbers 1 to 4 exist, so 0 and 5 are refused with the same code as a deleted
  // record.
  EXPECT_EQ(Get(t.file, 0), 35);
  EXPECT_EQ(Get(t.file, 5), 35);
  ASSERT_EQ(Get(t.file, 1), 0);
  EXPECT_EQ(t.Get().comment, "one");
  EXPECT_EQ(t.Get().arrival, 8);
  ASSERT_EQ(Close(t.file), 0);

  // After reopening, the deleted record stays left out, leaving three rows with record 4's comment
  // last.
  std::vector<TallyRow> rows = ReadAll();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].comment, "one");
  EXPECT_EQ(rows[2].comment, "4");
}

TEST_F(DbaseDriver, ReadingNeverChangesTheFile) {
  Make({Note(kMarch5, "a"), Note(0, "b")});
  std::vector<uint8_t> before = ReadBytes(File());
  // The write time is compared too, so even a FLUSH that rewrote identical bytes would fail the
  // test.
  auto stamp = std::filesystem::last_write_time(File());
  ASSERT_EQ(Open(t.file, kReadWrite | kDenyWrite), 0);
  ASSERT_EQ(Set(t.file), 0);
  while (Next(t.file) == 0) {
  }
  ASSERT_EQ(Get(t.file, 2), 0);
  EXPECT_EQ(Records(t.file), 2);
  ASSERT_EQ(Flush(t.file), 0);
  ASSERT_EQ(Close(t.file), 0);
  EXPECT_EQ(ReadBytes(File()), before);
  EXPECT_EQ(std::filesystem::last_write_time(File()), stamp);
}

// The export prepares its file so: open denying write, EMPTY, close, open.
TEST_F(DbaseDriver, ExportEmptiesAnOldFile) {
  Make({Note(kMarch5, "old"), Note(kMarch5, "older")});
  ASSERT_EQ(Open(t.file, kReadWrite | kDenyWrite), 0);
  ASSERT_EQ(Empty(t.file), 0);
  ASSERT_EQ(Close(t.file), 0);
  ASSERT_EQ(Open(t.file), 0);
  EXPECT_EQ(Records(t.file), 0);
  ASSERT_EQ(t.Add(Note(kMarch5, "new")), 0);
  ASSERT_EQ(Close(t.file), 0);
  std::vector<TallyRow> rows = ReadAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].comment, "new");
  EXPECT_EQ(ReadBytes(File()).size(), 321u + 181 + 1);

  ASSERT_EQ(Open(t.file, kReadWrite | kDenyNone), 0);
  EXPECT_EQ(Empty(t.file), 63) << "others may be writing";
  ASSERT_EQ(Close(t.file), 0);
}

TEST_F(DbaseDriver, StreamModeWritesTheCountAtFlush) {
  Make({});
  ASSERT_EQ(Open(t.file), 0);
  ASSERT_EQ(Stream(t.file), 0);
  ASSERT_EQ(t.Add(Note(kMarch5, "a")), 0);
  ASSERT_EQ(t.Add(Note(kMarch5, "b")), 0);
  // The four bytes at offset 4 hold the record count, which stays 0 through stream-mode ADDs until
  // FLUSH writes 2.
  EXPECT_EQ(LoadU32(ReadBytes(File()).data() + 4), 0u);
  ASSERT_EQ(Flush(t.file), 0);
  EXPECT_EQ(LoadU32(ReadBytes(File()).data() + 4), 2u);
  ASSERT_EQ(Close(t.file), 0);
}

TEST_F(DbaseDriver, StateAndUnsupportedOperations) {
  // Opening before Make fails, because no file exists yet.
  EXPECT_EQ(Open(t.file), 2) << "no file yet";
  Make({Note(kMarch5, "a")});
  ASSERT_EQ(Open(t.file, kReadOnly | kDenyNone), 0);
  // A second OPEN on an open declaration is refused. ADD is refused under read-only, and PUT is
  // refused with no current record.
  EXPECT_EQ(Open(t.file), 52);
  EXPECT_EQ(t.Add(Note(kMarch5, "b")), 5);
  EXPECT_EQ(Put(t.file), 33);
  // LOCK, LOGOUT, RENAME and POSITION share one refusal code. POSITION returns an empty string and
  // leaves that code in ErrorCode.
  EXPECT_EQ(Lock(t.file), 80);
  EXPECT_EQ(Build(t.file), 63);
  EXPECT_EQ(Logout(1, {&t.file}), 80);
  ASSERT_EQ(Get(t.file, 1), 0);
  EXPECT_EQ(Position(t.file), "");
  EXPECT_EQ(ErrorCode(), 80);
  EXPECT_EQ(Name(t.file), dir.Path("Tally"));
  ASSERT_EQ(Close(t.file), 0);
  EXPECT_EQ(Rename(t.file, dir.Path("Other")), 80);
  // REMOVE works on the closed declaration and deletes Tally.DBF.
  EXPECT_EQ(Remove(t.file), 0);
  EXPECT_FALSE(std::filesystem::exists(File()));
}

// A file in DOS code page 866 (language byte 0x26 or 0x65) reads as 1251;
// one declared with the OEM attribute is written in 866.
TEST_F(DbaseDriver, DosCodePage) {
  // Uses its own file name, so the OEM file is written beside Tally.DBF rather than over it.
  TallyFile oem(dir.Path("oem"), kFileReclaim | kFileOem);
  ASSERT_EQ(Create(oem.file), 0);
  ASSERT_EQ(Open(oem.file), 0);
  ASSERT_EQ(oem.Add({kMarch5, kSalary, "", "", "", kIvanov, 1, 2, kExpense}), 0);
  ASSERT_EQ(Close(oem.file), 0);
  std::vector<uint8_t> bytes = ReadBytes(dir.Path("oem.DBF"));
  ASSERT_GT(bytes.size(), 340u);
  // A file written with the OEM attribute carries 0x26 in byte 29.
  EXPECT_EQ(bytes[29], 0x26);
  // The comment is stored already converted with AnsiToOem, so the conversion happens on write.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[321 + 9]), kSalary.size()), AnsiToOem(kSalary));

  for (uint8_t language : {0x26, 0x65}) {
    // The OEM bytes are copied over Tally.DBF with each DOS language byte in turn. ReadAll must
    // then return the original 1251 text.
    bytes[29] = language;
    WriteBytes(File(), bytes);
    std::vector<TallyRow> rows = ReadAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].comment, kSalary);
    EXPECT_EQ(rows[0].person, kIvanov);
    EXPECT_EQ(rows[0].kind, kExpense);
  }
  // Unknown or no language byte: the text is taken as 1251.
  for (uint8_t language : {0x00, 0x57}) {
    bytes[29] = language;
    WriteBytes(File(), bytes);
    std::vector<TallyRow> rows = ReadAll();
    ASSERT_EQ(rows.size(), 1u);
    // With no recognised DOS language byte, the stored bytes come back unconverted.
    EXPECT_EQ(rows[0].comment, AnsiToOem(kSalary));
  }
}

}  // namespace
}  // namespace pw::files::dbase
