// The dBase file as bytes: a small export file byte for byte, the columns a
// declaration makes, and damaged headers refused without touching the file.
#include <gtest/gtest.h>

#include "dbase_fixture.h"
#include "files/dbase/dbf_columns.h"
#include "files/dbase/dbf_format.h"

namespace pw::files::dbase {
namespace {

using testing::PinnedClock;
using testing::ReadBytes;
using testing::TallyFile;
using testing::TallyRow;
using testing::TempDir;
using testing::WriteBytes;

// Date takes month, day, year: the expected record text below stores this value as 20260305.
const int32_t kMarch5 = Date(3, 5, 2026);

// Appends the raw characters with no terminator, so the expected bytes carry exactly what the
// writer must put on disk.
void Append(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Builds a 32-byte column descriptor with the name at byte 0, the type at 11, the width at 16 and
// the decimals at 17. Every other byte is zero, so the writer must leave those bytes zero as well.
std::vector<uint8_t> Descriptor(std::string_view name, char type, uint8_t width, uint8_t decimals) {
  std::vector<uint8_t> d(32, 0);
  std::memcpy(d.data(), name.data(), name.size());
  d[11] = static_cast<uint8_t>(type);
  d[16] = width;
  d[17] = decimals;
  return d;
}

// Builds the 32-byte prefix. Byte 0 is 0x03, and bytes 1 to 3 are the last-update date as year
// minus 1900, month and day. The record count is a 32-bit value at 4, and the header length is
// 0x0141 = 321 at 8. The record length is 0x00B5 = 181 at 10. Nine descriptors and the 0x0D
// terminator follow. That gives 32 + 9*32 + 1 = 321 bytes. The record length is 1 flag byte plus
// 8+50+20+20+25+20+15+15+7 = 181.
std::vector<uint8_t> TallyHeader(uint8_t records) {
  std::vector<uint8_t> h = {0x03, 126, 3, 5, records, 0, 0, 0, 0x41, 0x01, 0xB5, 0x00};
  // Zero-fills bytes 12 to 28, so the byte pushed next lands at byte 29.
  h.resize(29, 0);
  h.push_back(0xC9);
  h.push_back(0);
  h.push_back(0);
  const std::vector<uint8_t> columns[] = {
      Descriptor("DATE", 'D', 8, 0),   Descriptor("COMMENT", 'C', 50, 0), Descriptor("CATEGORY", 'C', 20, 0),
      Descriptor("PLACE", 'C', 20, 0), Descriptor("FIRM", 'C', 25, 0),    Descriptor("PERSON", 'C', 20, 0),
      Descriptor("COST", 'N', 15, 2),  Descriptor("ARRIVAL", 'N', 15, 2), Descriptor("FLAGARCOST", 'C', 7, 0),
  };
  for (const auto& c : columns) h.insert(h.end(), c.begin(), c.end());
  h.push_back(0x0D);
  return h;
}

// Pads on the right with spaces, or cuts a longer string down to the width.
std::string Pad(std::string_view s, size_t width) {
  std::string out(s);
  out.resize(width, ' ');
  return out;
}

TEST(DbaseFormat, ExportFileByteForByte) {
  PinnedClock clock;
  TempDir dir;
  TallyFile t(dir.Path("Tally"));
  // Create appends the .DBF extension to the declared name.
  ASSERT_EQ(Create(t.file), 0);
  std::vector<uint8_t> expected = TallyHeader(0);
  EXPECT_EQ(expected.size(), 321u);
  // With no records, the 0x1A end marker comes straight after the header.
  expected.push_back(0x1A);
  EXPECT_EQ(ReadBytes(dir.Path("Tally.DBF")), expected) << "an empty file: header and end marker";

  ASSERT_EQ(Open(t.file), 0);
  // "Продукты" and "Доход" in code page 1251.
  const std::string food = "\xCF\xF0\xEE\xE4\xF3\xEA\xF2\xFB";
  const std::string income = "\xC4\xEE\xF5\xEE\xE4";
  ASSERT_EQ(t.Add({kMarch5, "Bread", food, "Home", "Shop", "Me", 0, 1234.5, "Expense"}), 0);
  ASSERT_EQ(t.Add({0, "", "", "", "", "", -0.005, 99999999.999, income}), 0);
  ASSERT_EQ(Close(t.file), 0);

  expected = TallyHeader(2);
  // Every record starts with a space as its deletion flag, followed by the date as eight digits.
  Append(expected, " 20260305");
  Append(expected, Pad("Bread", 50) + Pad(food, 20) + Pad("Home", 20) + Pad("Shop", 25) + Pad("Me", 20));
  // Numbers are right-aligned in 15 characters with two decimals: 11 spaces plus "0.00", and 8
  // spaces plus "1234.50". "Expense" fills all seven characters of the last column.
  Append(expected, "           0.00        1234.50Expense");
  // A zero date is written as eight spaces. The five empty text columns take 50+20+20+25+20 = 135
  // spaces.
  Append(expected, std::string(" ") + std::string(8, ' ') + std::string(135, ' '));
  // Half away from zero: -0.005 is -0.01; 99999999.999 is 100000000.00.
  Append(expected, "          -0.01   100000000.00" + Pad(income, 7));
  expected.push_back(0x1A);
  EXPECT_EQ(ReadBytes(dir.Path("Tally.DBF")), expected);
}

// ---- Columns of a declaration ------------------------------------------

struct ColumnCase {
  const char* name;
  FieldDecl field;
  // Expected only when code is 0. The column's name, type, width and decimals are compared only
  // when ColumnsFor succeeds.
  int code;  // of ColumnsFor
  const char* column = "";
  char type = 0;
  uint8_t width = 0;
  uint8_t decimals = 0;
};

class DeclaredColumns : public ::testing::TestWithParam<ColumnCase> {};

// A single field at offset 0, in a record exactly as large as that field, isolates how one
// declaration maps to one column.
TEST_P(DeclaredColumns, Derive) {
  const ColumnCase& c = GetParam();
  FieldDecl fields[] = {c.field};
  fields[0].offset = 0;
  RecordLayout layout{fields[0].TotalBytes(), fields};
  std::vector<Column> columns;
  std::vector<Binding> bindings;
  ASSERT_EQ(ColumnsFor(layout, columns, bindings), c.code);
  if (c.code != 0) return;
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].name, c.column);
  EXPECT_EQ(columns[0].type, c.type);
  EXPECT_EQ(columns[0].width, c.width);
  EXPECT_EQ(columns[0].decimals, c.decimals);
}

// Offset 0 is fixed, so callers place fields themselves. The external name may carry a shape such
// as "COST=N(15.2)" that overrides the type-derived width.
constexpr FieldDecl Field(TypeCode type, uint32_t size, std::string_view label, std::string_view name = {},
                          uint8_t digits = 0, uint8_t places = 0) {
  return {type, 0, size, digits, places, label, name};
}

// These cases trace the naming and width rules. The name is the part of the label after the colon,
// upper-cased and cut to ten characters ("FlagArCostKind" becomes FLAGARCOST), unless an external
// name gives it. A real without a shape becomes N(20,6), and a decimal adds 2 to its digits (11
// gives 13) up to a cap of 20. A CString column is one byte narrower than its size. Time is
// refused with 79, and shapes that don't fit their type are refused with 47.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeclaredColumns,
    ::testing::Values(
        ColumnCase{"LabelWithoutPrefix", Field(kString, 50, "TLY2:Comment"), 0, "COMMENT", 'C', 50},
        ColumnCase{"ExternalNameAndShape", Field(kReal, 8, "TLY2:Cost", "COST=N(15.2)"), 0, "COST", 'N', 15,
                   2},
        ColumnCase{"NameCutToTen", Field(kString, 7, "TLY2:FlagArCostKind"), 0, "FLAGARCOST", 'C', 7},
        ColumnCase{"LowerCaseExternalName", Field(kLong, 4, "X:A", "qty=n(8)"), 0, "QTY", 'N', 8, 0},
        ColumnCase{"ExternalNameWithoutShape", Field(kReal, 8, "X:A", "Amount"), 0, "AMOUNT", 'N', 20, 6},
        ColumnCase{"Date", Field(kDate, 4, "TLY2:Date"), 0, "DATE", 'D', 8},
        ColumnCase{"Byte", Field(kByte, 1, "X:Flag"), 0, "FLAG", 'N', 3},
        ColumnCase{"Short", Field(kShort, 2, "X:S"), 0, "S", 'N', 6},
        ColumnCase{"Long", Field(kLong, 4, "X:L"), 0, "L", 'N', 11},
        ColumnCase{"Decimal", Field(kDecimal, 6, "X:D", {}, 11, 2), 0, "D", 'N', 13, 2},
        ColumnCase{"WideDecimalCapped", Field(kDecimal, 16, "X:D", {}, 31, 4), 0, "D", 'N', 20, 4},
        ColumnCase{"CString", Field(kCString, 11, "X:C"), 0, "C", 'C', 10},
        ColumnCase{"Time", Field(kTime, 4, "X:T"), 79},
        ColumnCase{"StringTooWide", Field(kString, 300, "X:S"), 47},
        ColumnCase{"NumberTooWide", Field(kReal, 8, "X:A", "A=N(21.2)"), 47},
        ColumnCase{"TooManyDecimals", Field(kReal, 8, "X:A", "A=N(5.4)"), 47},
        ColumnCase{"DateAsNumber", Field(kDate, 4, "X:A", "A=N(8)"), 47},
        ColumnCase{"TextAsNumber", Field(kString, 8, "X:A", "A=N(8)"), 47},
        ColumnCase{"BrokenShape", Field(kReal, 8, "X:A", "A=N(15.2"), 47},
        ColumnCase{"EmptyName", Field(kReal, 8, "X:A", "=N(15.2)"), 47}),
    [](const auto& info) { return std::string(info.param.name); });

// Different label prefixes still yield the same column NAME, and that duplicate is refused with
// 47.
TEST(DbaseFormat, DuplicateColumnNamesAreRefused) {
  FieldDecl fields[] = {Field(kString, 5, "A:Name"), Field(kString, 5, "B:Name")};
  fields[1].offset = 5;
  RecordLayout layout{10, fields};
  std::vector<Column> columns;
  std::vector<Binding> bindings;
  EXPECT_EQ(ColumnsFor(layout, columns, bindings), 47);
}

// ---- Damaged files -----------------------------------------------------

// A sound export file with two records (header 321 bytes, records 181).
std::vector<uint8_t> SoundFile(const TempDir& dir) {
  // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
  // value.
  PinnedClock clock;
  TallyFile t(dir.Path("sound"));
  EXPECT_EQ(Create(t.file), 0);
  EXPECT_EQ(Open(t.file), 0);
  EXPECT_EQ(t.Add({kMarch5, "one", "", "", "", "", 1, 2, ""}), 0);
  EXPECT_EQ(t.Add({kMarch5, "two", "", "", "", "", 3, 4, ""}), 0);
  EXPECT_EQ(Close(t.file), 0);
  return ReadBytes(dir.Path("sound.DBF"));
}

// apply corrupts the sound bytes in place, and code is the result Open must give on the damaged
// file.
struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>&);
  int code;
};

class DamagedFile : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedFile, RefusedWithoutChange) {
  TempDir dir;
  std::vector<uint8_t> bytes = SoundFile(dir);
  // 321 + 2*181 + 1 = 684 bytes. The damage offsets below assume this layout.
  ASSERT_EQ(bytes.size(), 321u + 2 * 181 + 1);
  GetParam().apply(bytes);
  WriteBytes(dir.Path("bad.DBF"), bytes);
  TallyFile t(dir.Path("bad"));
  int rc = Open(t.file);
  EXPECT_EQ(rc, GetParam().code);
  // If Open accepts the file, every record is read. The loop can only end on a nonzero code, and
  // it must be 33.
  if (rc == 0) {
    // Damage that only shows when reading: every answer is a code.
    ASSERT_EQ(Set(t.file), 0);
    while ((rc = Next(t.file)) == 0) {
    }
    EXPECT_EQ(rc, 33);
    Close(t.file);
  }
  // Checked whether Open refused or accepted: neither path may alter the file.
  EXPECT_EQ(ReadBytes(dir.Path("bad.DBF")), bytes) << "a read never writes";
}

// Descriptor i starts at 32 + 32*i, and the type, width and decimals sit at 11, 16 and 17 within
// it. Descriptor 1 is COMMENT, and descriptor 6 is COST with width 15, so 15 decimals equals its
// width. A count of 3 needs 321 + 3*181 = 864 bytes, more than 684. A header length of 300 falls
// inside the ninth descriptor (bytes 288 to 319). GarbledDigits hits 321+1+8+135, the first byte
// of COST in the first record.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values(
        Damage{"Empty", [](auto& b) { b.clear(); }, 36},
        Damage{"CutInsidePrefix", [](auto& b) { b.resize(20); }, 36},
        Damage{"CutInsideDescriptors", [](auto& b) { b.resize(200); }, 36},
        Damage{"CutBeforeTerminator", [](auto& b) { b.resize(320); }, 36},
        Damage{"HeaderLengthTooSmall", [](auto& b) { StoreU16(b.data() + 8, 40); }, 36},
        Damage{"HeaderLengthPastFile", [](auto& b) { StoreU16(b.data() + 8, 60000); }, 36},
        Damage{"HeaderLengthInsideDescriptor", [](auto& b) { StoreU16(b.data() + 8, 300); }, 36},
        Damage{"NoTerminator", [](auto& b) { b[320] = 'X'; }, 36},
        Damage{"RecordLengthLongerThanColumns", [](auto& b) { StoreU16(b.data() + 10, 182); }, 36},
        Damage{"RecordLengthShorterThanColumns", [](auto& b) { StoreU16(b.data() + 10, 180); }, 36},
        Damage{"RecordLengthZero", [](auto& b) { StoreU16(b.data() + 10, 0); }, 36},
        Damage{"CountBeyondFile", [](auto& b) { StoreU32(b.data() + 4, 3); }, 36},
        Damage{"CountHuge", [](auto& b) { StoreU32(b.data() + 4, 0xFFFFFFFF); }, 36},
        Damage{"LastRecordCut", [](auto& b) { b.resize(b.size() - 10); }, 36},
        Damage{"ColumnWidthZero", [](auto& b) { b[32 + 32 + 16] = 0; }, 36},
        Damage{"DateWidthNine", [](auto& b) { b[32 + 16] = 9; }, 36},
        Damage{"DecimalsNotBelowWidth", [](auto& b) { b[32 + 6 * 32 + 17] = 15; }, 36},
        Damage{"EmptyColumnName", [](auto& b) { b[32] = 0; }, 36},
        Damage{"ForeignVersion", [](auto& b) { b[0] = 0x30; }, 36},
        Damage{"MemoColumn", [](auto& b) { b[32 + 32 + 11] = 'M'; }, 79},
        // The declared column COMMENT is missing from the file.
        Damage{"DeclaredColumnMissing", [](auto& b) { b[32 + 32] = 'X'; }, 47},
        // A damaged value reads as nothing rather than failing.
        Damage{"GarbledDigits", [](auto& b) { b[321 + 1 + 8 + 135] = '?'; }, 0},
        Damage{"EndMarkerMissing", [](auto& b) { b.pop_back(); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pw::files::dbase
