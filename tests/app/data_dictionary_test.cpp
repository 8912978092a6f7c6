/*
 * Checks the declared data files against fixed numbers: record sizes, field and key counts, field
 * order and offsets, key labels, components and attributes, file attributes and owners, and the
 * names the command line finds layouts by. Two tests reach into the files layer. One writes the
 * export table through the dBase driver, reads it back and inspects its header bytes. The other
 * encodes the book's layout descriptor and decodes it again. The globals tests pin the values
 * ResetGlobals gives and the cut-and-pad rule of AssignText, and every test that changes glo calls
 * ResetGlobals at its end so later tests start from those values.
 */
#include "app/data_dictionary.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/globals.h"
#include "files/dispatch.h"
#include "files/drivers.h"
#include "files/record_layout.h"

namespace pw::app {
namespace {

using files::FileDecl;
using files::KeyDecl;

TEST(DataDictionaryTest, RecordLengthsAndFieldCounts) {
  struct Case {
    const char *label;
    FileDecl &file;
    uint32_t record;
    size_t fields;
    size_t keys;
  } cases[] = {
      {"PENWICK", PenwickFile(), 289, 12, 9},
      {"CURRENCY", CurrencyFile(), 24, 3, 2},
      {"PERSON", PersonFile(), 50, 1, 1},
      {"PLACE", PlaceFile(), 50, 1, 1},
      {"CATEGORY", CategoryFile(), 50, 1, 1},
      {"FIRM", FirmFile(), 50, 1, 1},
      {"PASSW", PasswFile(), 42, 3, 1},
      {"TALLY", TallyFile(), 162, 9, 0},
      {"TALLY133", Tally133File(), 174, 12, 9},
      {"TALLY134", Tally134File(), 289, 12, 9},
  };
  // Besides the numbers, each file's layout must pass ValidateLayout, every key must point back to
  // the file that holds it, and every key component must name a field that exists.
  for (const Case &c : cases) {
    EXPECT_EQ(c.file.label, c.label);
    EXPECT_EQ(c.file.RecordSize(), c.record) << c.label;
    EXPECT_EQ(c.file.layout->fields.size(), c.fields) << c.label;
    EXPECT_EQ(c.file.keys.size(), c.keys) << c.label;
    EXPECT_EQ(files::ValidateLayout(*c.file.layout), 0) << c.label;
    for (const KeyDecl &key : c.file.keys) {
      EXPECT_EQ(key.file, &c.file) << key.label;
      for (int32_t component : key.components) {
        EXPECT_NE(c.file.layout->Field(component), nullptr) << key.label;
      }
    }
  }
}

TEST(DataDictionaryTest, PenwickFieldsInOrder) {
  struct Case {
    int number;
    const char *label;
    TypeCode type;
    uint32_t offset;
    uint32_t size;
  } cases[] = {
      {tly::kDate, "TLY:Date", kLong, 0, 4},
      {tly::kComment, "TLY:Comment", kString, 4, 50},
      {tly::kCategory, "TLY:Category", kString, 54, 50},
      {tly::kPlace, "TLY:Place", kString, 104, 50},
      {tly::kFirm, "TLY:Firm", kString, 154, 50},
      {tly::kPerson, "TLY:Person", kString, 204, 50},
      {tly::kCost, "TLY:Cost", kReal, 254, 8},
      {tly::kArrival, "TLY:Arrival", kReal, 262, 8},
      {tly::kCurrency, "TLY:Currency", kString, 270, 3},
      {tly::kRateCur, "TLY:RateCur", kReal, 273, 8},
      {tly::kFlagCur, "TLY:FlagCur", kByte, 281, 1},
      {tly::kFlagArCost, "TLY:FlagArCost", kString, 282, 7},
  };
  // The book's fields lie end to end: each offset is the previous offset plus its size, and the
  // last, 282 + 7, gives the 289-byte record checked above.
  for (const Case &c : cases) {
    const files::FieldDecl &field = FieldOf(PenwickFile(), c.number);
    EXPECT_EQ(field.label, c.label);
    EXPECT_EQ(field.type, c.type) << c.label;
    EXPECT_EQ(field.offset, c.offset) << c.label;
    EXPECT_EQ(field.size, c.size) << c.label;
  }
}

TEST(DataDictionaryTest, TransactionKeysAreDupNocaseInOrder) {
  // Order matters because the tly key constants index book.keys, as the check on kKeyFlagCur below
  // relies on.
  const std::vector<std::pair<std::string, std::vector<int32_t>>> expected = {
      {"TLY:PRIMARY",
       {tly::kDate, tly::kFlagArCost, tly::kCategory, tly::kPlace, tly::kFirm,
        tly::kPerson}},
      {"TLY:KEY_DATE", {tly::kDate}},
      {"TLY:KEY_CATEGORY", {tly::kCategory}},
      {"TLY:KEY_PLACE", {tly::kPlace}},
      {"TLY:KEY_FIRM", {tly::kFirm}},
      {"TLY:KEY_PERSON", {tly::kPerson}},
      {"TLY:KEY_ARRIVAL", {tly::kArrival}},
      {"TLY:KEY_COST", {tly::kCost}},
      {"TLY:KEY_FLAGCUR", {tly::kCurrency, tly::kFlagCur}},
  };
  const FileDecl &book = PenwickFile();
  ASSERT_EQ(book.keys.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const KeyDecl &key = book.keys[i];
    EXPECT_EQ(key.label, expected[i].first);
    EXPECT_EQ(
        std::vector<int32_t>(key.components.begin(), key.components.end()),
        expected[i].second)
        << key.label;
    EXPECT_EQ(key.attributes, files::kKeyDup | files::kKeyNoCase) << key.label;
  }
  // The index constant for the currency key must land on the ninth key.
  EXPECT_EQ(book.keys[tly::kKeyFlagCur].label, "TLY:KEY_FLAGCUR");
}

TEST(DataDictionaryTest, OldVersionFilesCarryTheirOwnKeyLabels) {
  const char *tly3[] = {
      "TLY3:PRIMARY",     "TLY3:KEY_DATE", "TLY3:KEY_CATEGORY",
      "TLY3:KEY_PLACE",   "TLY3:KEY_FIRM", "TLY3:KEY_PERSON",
      "TLY3:KEY_ARRIVAL", "TLY3:KEY_COST", "TLY3:KEY_FLAGCUR"};
  const char *tly4[] = {"TLY4:PRIMARY",   "TLY4:KEY_DATE", "TLY4:KEY_CATEG",
                        "TLY4:KEY_PLACE", "TLY4:KEY_FIRM", "TLY4:KEY_PERSO",
                        "TLY4:KEY_ARRIV", "TLY4:KEY_COST", "TLY4:KEY_FLAGC"};
  // All nine keys of both old versions use the same field numbers as the book's; the four-iterator
  // std::equal also fails on a length mismatch.
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(Tally133File().keys[i].label, tly3[i]);
    EXPECT_EQ(Tally134File().keys[i].label, tly4[i]);
    // Same components as the book, by field number.
    const auto &book = PenwickFile().keys[i].components;
    EXPECT_TRUE(std::equal(book.begin(), book.end(),
                           Tally134File().keys[i].components.begin(),
                           Tally134File().keys[i].components.end()));
    EXPECT_TRUE(std::equal(book.begin(), book.end(),
                           Tally133File().keys[i].components.begin(),
                           Tally133File().keys[i].components.end()));
  }
  // 1.33 had narrower text fields.
  EXPECT_EQ(FieldOf(Tally133File(), 3).size, 20u);
  // Field 5 is the firm, as the label check on the 1.34 file confirms.
  EXPECT_EQ(FieldOf(Tally133File(), 5).size, 25u);
  EXPECT_EQ(FieldOf(Tally134File(), 5).label, "TLY4:Firm");
}

TEST(DataDictionaryTest, LookupKeysAreUniqueAndCaseBlind) {
  struct Case {
    FileDecl &file;
    const char *key;
    uint32_t attributes;
    std::vector<int32_t> components;
  } cases[] = {
      {CurrencyFile(),
       "CUR:CURRENCY",
       files::kKeyDup | files::kKeyNoCase,
       {cur::kShortName}},
      {PersonFile(), "PER:PER", files::kKeyNoCase, {1}},
      {PlaceFile(), "PLA:PLA", files::kKeyNoCase, {1}},
      {CategoryFile(), "CAT:CAT", files::kKeyNoCase, {1}},
      {FirmFile(), "FIR:FIR", files::kKeyNoCase, {1}},
      {PasswFile(),
       "PAS:PASSW",
       files::kKeyOpt | files::kKeyNoCase,
       {pas::kName, pas::kPassword}},
  };
  for (const Case &c : cases) {
    const KeyDecl &key = c.file.keys[0];
    EXPECT_EQ(key.label, c.key);
    EXPECT_EQ(key.attributes, c.attributes) << c.key;
    EXPECT_EQ(
        std::vector<int32_t>(key.components.begin(), key.components.end()),
        c.components)
        << c.key;
  }
  // CUR:CURFLAG, unlike CUR:CURRENCY, does not allow duplicates; it pairs the short name with the
  // flag.
  const KeyDecl &cur_flag = CurrencyFile().keys[cur::kCurFlag];
  EXPECT_EQ(cur_flag.label, "CUR:CURFLAG");
  EXPECT_EQ(cur_flag.attributes, files::kKeyNoCase);
  EXPECT_EQ(std::vector<int32_t>(cur_flag.components.begin(),
                                 cur_flag.components.end()),
            (std::vector<int32_t>{cur::kShortName, cur::kFlag}));
}

TEST(DataDictionaryTest, AttributesOwnersAndDrivers) {
  const uint32_t book =
      files::kFileEncrypt | files::kFileCreate | files::kFileReclaim;
  // The six data files share encrypt, create and reclaim. PASSW drops reclaim and has its own
  // owner text of 8 characters. The three tally files only reclaim, have no owner and are opened
  // under a 256-byte name.
  for (FileDecl *file : {&PenwickFile(), &CurrencyFile(), &PersonFile(),
                         &PlaceFile(), &CategoryFile(), &FirmFile()}) {
    EXPECT_EQ(file->attributes, book) << file->label;
    EXPECT_EQ(file->entry, &files::Dat21Entry) << file->label;
    EXPECT_FALSE(file->name.Present()) << file->label; // opened under the label
    // The owner points at the global encrypt buffer itself, so a new encryption code takes effect
    // without touching the declarations, as the next test shows.
    EXPECT_EQ(file->owner.data, glo.encrypt) << file->label;
    EXPECT_FALSE(file->fixed & files::kOwnerFixed) << file->label;
  }
  EXPECT_EQ(PasswFile().attributes, files::kFileEncrypt | files::kFileCreate);
  EXPECT_EQ(PasswFile().owner.Clipped(), PasswOwner());
  EXPECT_EQ(PasswOwner().size(), 8u);
  for (FileDecl *file : {&TallyFile(), &Tally133File(), &Tally134File()}) {
    EXPECT_EQ(file->attributes, files::kFileReclaim) << file->label;
    EXPECT_FALSE(file->owner.Present()) << file->label;
    EXPECT_TRUE(file->name.Present()) << file->label;
    EXPECT_EQ(file->name.length, 256u) << file->label;
  }
}

TEST(DataDictionaryTest, BookOwnerFollowsEncryptionCode) {
  AssignText(glo.encrypt, "code one");
  EXPECT_EQ(PenwickFile().owner.Clipped(), "code one");
  AssignText(glo.encrypt, "");
  EXPECT_EQ(FirmFile().owner.Clipped(), "");
  // Restores the initial globals so the encrypt code set here does not reach later tests.
  ResetGlobals();
}

TEST(DataDictionaryTest, ExportLayoutNamesItsNumericColumns) {
  const FileDecl &tally = TallyFile();
  EXPECT_EQ(FieldOf(tally, tly2::kDate).type, kDate);
  EXPECT_EQ(FieldOf(tally, tly2::kCost).name, "COST=N(15.2)");
  EXPECT_EQ(FieldOf(tally, tly2::kArrival).name, "ARRIVAL=N(15.2)");
  EXPECT_EQ(FieldOf(tally, tly2::kFlagArCost).offset, 155u);
  // The export file's name defaults to Tally.dbf, and the export test below swaps it for a full
  // path.
  EXPECT_EQ(std::string(ClippedText(glo.tally_name)), "Tally.dbf");
}

// The export file is written by the dBase driver: a table in code page
// 1251 whose amounts are N(15.2) columns, and its rows read back.
TEST(DataDictionaryTest, ExportFileIsADbaseTable) {
  // A folder named after the process id keeps concurrent runs of the test binary apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pw_dd_tally_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Tally.dbf").string();
  AssignText(glo.tally_name, path);
  FileDecl &tally = TallyFile();
  ASSERT_EQ(files::Create(tally), 0);
  ASSERT_EQ(files::Open(tally), 0);
  std::memset(tally.record, ' ', tally.RecordSize());
  // Zero in the date's four bytes marks the record as having no date.
  std::memset(tally.record, 0, 4);  // no date
  std::memcpy(tally.record + FieldOf(tally, tly2::kComment).offset, "rent", 4);
  StoreF64(tally.record + FieldOf(tally, tly2::kCost).offset, 1234.5);
  StoreF64(tally.record + FieldOf(tally, tly2::kArrival).offset, 0);
  ASSERT_EQ(files::Add(tally), 0);
  // The record is wiped before reading back, so the values checked next can only come from the
  // file.
  std::memset(tally.record, 0, tally.RecordSize());
  ASSERT_EQ(files::Set(tally), 0);
  ASSERT_EQ(files::Next(tally), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(tally.record + FieldOf(tally, tly2::kComment).offset), 4),
            "rent");
  EXPECT_EQ(LoadF64(tally.record + FieldOf(tally, tly2::kCost).offset), 1234.5);
  ASSERT_EQ(files::Close(tally), 0);

  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 321u + 181u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[29]), 0xC9);        // language: Russian Windows 1251
  // A dBase header is 32 bytes plus 32 per column plus one terminator byte: 32 + 9 × 32 + 1 = 321.
  EXPECT_EQ(LoadU16(reinterpret_cast<const uint8_t *>(&bytes[8])), 321);   // 9 columns
  // The dBase record holds a leading deletion-flag byte and the amounts as 15-character numeric
  // columns, so it is not the 162 bytes of the in-memory record.
  EXPECT_EQ(LoadU16(reinterpret_cast<const uint8_t *>(&bytes[10])), 181);  // record length
  // Column descriptors follow the 32-byte header, 32 bytes each, and COST is the seventh. Byte 11
  // holds the type, 16 the width and 17 the decimals.
  const char *cost = &bytes[32 + 6 * 32];
  EXPECT_EQ(std::string(cost), "COST");
  EXPECT_EQ(cost[11], 'N');
  EXPECT_EQ(cost[16], 15);
  EXPECT_EQ(cost[17], 2);
  std::filesystem::remove_all(dir);
  ResetGlobals();
}

TEST(DataDictionaryTest, LayoutDescriptorOfTheBook) {
  std::vector<uint8_t> bytes;
  ASSERT_EQ(files::EncodeLayout(*PenwickFile().layout, bytes), 0);
  // Group entry: GROUP, flags, size 289 (two bytes), 12 fields.
  ASSERT_GE(bytes.size(), 7u);
  EXPECT_EQ(bytes[0], kGroup);
  EXPECT_EQ(bytes[2], 33);
  EXPECT_EQ(bytes[3], 33);
  EXPECT_EQ(bytes[4], 12);
  files::DecodedLayout back;
  // Decoding what was just encoded must give back the second field's label and size.
  ASSERT_EQ(files::DecodeLayout(bytes, back), 0);
  EXPECT_EQ(back.fields[1].label, "TLY:Comment");
  EXPECT_EQ(back.fields[1].size, 50u);
}

TEST(DataDictionaryTest, LayoutNamesForTheCommandLine) {
  const char *names[] = {"penwick", "currency", "person",
                         "place",   "category", "firm",
                         "passw",   "tally133", "tally134"};
  // The list is checked in order; the export layout has no name in it.
  ASSERT_EQ(NamedLayouts().size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(NamedLayouts()[i].name, names[i]);
  // The lookup ignores case but takes only whole names, so "tally", an empty name and "penwick2"
  // find nothing.
  EXPECT_EQ(FindLayout("penwick"), &PenwickFile());
  EXPECT_EQ(FindLayout("PASSW"), &PasswFile());
  EXPECT_EQ(FindLayout("Tally134"), &Tally134File());
  EXPECT_EQ(FindLayout("tally"), nullptr);
  EXPECT_EQ(FindLayout(""), nullptr);
  EXPECT_EQ(FindLayout("penwick2"), nullptr);
}

TEST(GlobalsTest, InitialValues) {
  ResetGlobals();
  EXPECT_EQ(ClippedText(glo.select_import), "1.2");
  EXPECT_EQ(ClippedText(glo.flag_ar_cost), "\xC2\xF1\xE5"); // "Все"
  // The text is padded with spaces to 7 bytes, the width of TLY:FlagArCost.
  EXPECT_EQ(std::string(glo.flag_ar_cost, 7), "\xC2\xF1\xE5    ");
  EXPECT_EQ(ClippedText(glo.encrypt), "");
  EXPECT_EQ(glo.password, 0);
  EXPECT_EQ(glo.global_request, 0);
}

TEST(GlobalsTest, AssignTextCutsAndPads) {
  // AssignText fills the whole fixed-size buffer without a terminator: longer text is cut to the
  // buffer's 4 bytes and shorter text is padded with spaces, which ClippedText then drops.
  char buffer[4];
  AssignText(buffer, "abcdef");
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  AssignText(buffer, "x");
  EXPECT_EQ(std::string(buffer, 4), "x   ");
  EXPECT_EQ(ClippedText(buffer), "x");
}

} // namespace
} // namespace pw::app
