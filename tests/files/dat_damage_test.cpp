// Damaged families, each a named fixture with one defect made by the test,
// give their codes and never crash; the repairable ones come back with
// BUILD.
#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"
#include "files/dat21/dat_crypt.h"
#include "files/dat21/dat_header.h"
#include "files/dat_fixture.h"

namespace pw::files::testing {
namespace {

// The first slot starts at byte 301: the 85-byte header, five 27-byte field descriptions and 81
// bytes of key descriptions.
constexpr uint32_t kFirstRecord = 301;
// A 5-byte slot prefix followed by the 31-byte record.
constexpr uint32_t kSlot = 36;

// Rewrites the plain header through `change` with a correct checksum.
void ChangeHeader(const std::string& path, const std::function<void(dat21::DatHeader&)>& change) {
  std::vector<uint8_t> dat = ReadBytes(path);
  dat21::DatHeader h;
  // Word 0 is used both to unseal and to reseal, which matches the unowned family built here; a
  // nonzero result stops the helper before anything is written.
  ASSERT_EQ(dat21::UnsealHeader(dat.data(), 0, h), 0);
  change(h);
  // Resealing recomputes the checksum, so OPEN has to reject the changed field by its value, not
  // by a bad sum.
  dat21::SealHeader(h, 0, dat.data());
  WriteBytes(path, dat);
}

// Writes raw bytes over the file without resealing; a patch that would run past the end fails
// before the file is rewritten.
void Patch(const std::string& path, size_t offset, std::vector<uint8_t> bytes) {
  std::vector<uint8_t> data = ReadBytes(path);
  ASSERT_LE(offset + bytes.size(), data.size());
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<long>(offset));
  WriteBytes(path, data);
}

void Cut(const std::string& path, uintmax_t size) { std::filesystem::resize_file(path, size); }

// One named defect, the code OPEN must give after it, the code that ends a scan by key 1 when OPEN
// gave 0, and whether BUILD must make the file fully readable again.
struct DamageCase {
  const char* name;
  std::function<void(const TempDir&)> damage;
  int open_code;   // OPEN's answer
  int read_code;   // reading every record by key 1 (when the open succeeded)
  bool build_repairs;
};

class DatDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DatDamageTest, GivesItsCode) {
  const DamageCase& c = GetParam();
  TempDir dir;
  {
    // Forty records, each with a memo; ids modulo 9 give only nine names, so the DUP key 1 holds
    // runs of duplicates.
    TestFile f(dir.Path("BROKEN"), kFileReclaim, "", true);
    ASSERT_EQ(Create(f.decl), 0);
    ASSERT_EQ(Open(f.decl, kReadWrite | kDenyAll), 0);
    for (int id = 1; id <= 40; ++id) {
      f.Set({id, "name" + std::to_string(id % 9), id * 1.0, 0, ""});
      std::memset(f.memo_buffer, ' ', sizeof f.memo_buffer);
      std::memcpy(f.memo_buffer, "memo", 4);
      ASSERT_EQ(Add(f.decl), 0);
    }
    ASSERT_EQ(Close(f.decl), 0);
  }
  c.damage(dir);
  TestFile f(dir.Path("BROKEN"), kFileReclaim, "", true);
  int rc = Open(f.decl, kReadWrite | kDenyAll);
  ASSERT_EQ(rc, c.open_code);
  // Any other OPEN failure ends the case here, while 46 goes on so BUILD can be tried.
  if (rc != 0 && rc != 46) return;
  if (rc == 0) {
    // If SET fails, its code is the one compared; otherwise NEXT repeats until it answers nonzero,
    // and that answer must be the case's read code.
    int read = Set(f.ByName());
    while (read == 0) read = Next(f.decl);
    EXPECT_EQ(read, c.read_code);
  }
  if (c.build_repairs) {
    // After BUILD a full scan must end with 33 and count exactly as many entries as Records
    // reports, and at least one.
    ASSERT_EQ(Build(f.decl), 0);
    ASSERT_EQ(Set(f.ByName()), 0);
    int count = 0;
    while (Next(f.decl) == 0) ++count;
    EXPECT_EQ(ErrorCode(), 33);
    EXPECT_GT(count, 0);
    EXPECT_EQ(count, Records(f.decl));
  }
  Close(f.decl);
}

// Offset 5 is the low byte of the slot count, patched without resealing; 60 bytes cuts the 85-byte
// header short; 85 + 5 * 27 + 17 is the attribute byte of the first key description, after its
// count and 16-character label; kFirstRecord + 39 * kSlot + 10 ends ten bytes into slot 40;
// key-file byte 512 is the entry count of the page after the header page; 0x10 first in a slot
// marks it deleted; kFirstRecord + 1 starts slot 1's memo block number.
const DamageCase kCases[] = {
    {"BadChecksum", [](const TempDir& d) { Patch(d.Path("BROKEN.DAT"), 5, {0x77}); }, 36, 0, false},
    {"BadSignature", [](const TempDir& d) { Patch(d.Path("BROKEN.DAT"), 0, {'X'}); }, 36, 0, false},
    {"ShortHeader", [](const TempDir& d) { Cut(d.Path("BROKEN.DAT"), 60); }, 36, 0, false},
    {"FieldCountTooLarge",
     [](const TempDir& d) { ChangeHeader(d.Path("BROKEN.DAT"), [](dat21::DatHeader& h) { h.field_count = 60000; }); },
     36, 0, false},
    {"FirstRecordPastTheEnd",
     [](const TempDir& d) {
       ChangeHeader(d.Path("BROKEN.DAT"), [](dat21::DatHeader& h) { h.first_record = 0x7FFFFFF0; });
     },
     36, 0, false},
    {"SlotLengthChanged",
     [](const TempDir& d) { ChangeHeader(d.Path("BROKEN.DAT"), [](dat21::DatHeader& h) { h.slot_length = 3; }); },
     36, 0, false},
    {"KeyDescriptionDiffers", [](const TempDir& d) { Patch(d.Path("BROKEN.DAT"), 85 + 5 * 27 + 17, {0x50}); }, 47, 0,
     false},
    {"DataCutInsideASlot", [](const TempDir& d) { Cut(d.Path("BROKEN.DAT"), kFirstRecord + 39 * kSlot + 10); }, 0, 36,
     false},
    {"SlotCountBeyondTheFile",
     [](const TempDir& d) { ChangeHeader(d.Path("BROKEN.DAT"), [](dat21::DatHeader& h) { h.slots = 100000; }); }, 0, 33,
     false},
    {"ChangesNotRecorded",
     [](const TempDir& d) { ChangeHeader(d.Path("BROKEN.DAT"), [](dat21::DatHeader& h) { h.attributes |= 1; }); }, 46, 0,
     true},
    {"KeyFileMissing", [](const TempDir& d) { std::filesystem::remove(d.Path("BROKEN.K01")); }, 46, 0, true},
    {"KeyFileCutInsideAPage", [](const TempDir& d) { Cut(d.Path("BROKEN.K01"), 512 + 100); }, 46, 0, true},
    {"KeyHeaderOfAnotherKey", [](const TempDir& d) { Patch(d.Path("BROKEN.K01"), 31, {8, 0}); }, 46, 0, true},
    {"KeyPageOverfull", [](const TempDir& d) { Patch(d.Path("BROKEN.K01"), 512, {200}); }, 0, 38, true},
    {"KeyPageNamesNoPage",
     [](const TempDir& d) {
       // The root of 40 entries of 14 bytes (35 a page) has two children;
       // point its first entry at a page number past the end.
       std::vector<uint8_t> k = ReadBytes(d.Path("BROKEN.K01"));
       uint32_t root = LoadU32(k.data());
       // Byte 13 is where the first entry starts, after the page's 13-byte head; the four bytes
       // name page 65535.
       Patch(d.Path("BROKEN.K01"), root * 512 + 13, {0xFF, 0xFF, 0, 0});
     },
     0, 38, true},
    {"KeyEntryNamesADeletedRecord", [](const TempDir& d) { Patch(d.Path("BROKEN.DAT"), kFirstRecord + 4 * kSlot, {0x10}); },
     0, 46, true},
    {"MemoFileMissing", [](const TempDir& d) { std::filesystem::remove(d.Path("BROKEN.MEM")); }, 73, 0, false},
    {"MemoSignature", [](const TempDir& d) { Patch(d.Path("BROKEN.MEM"), 0, {'X', 'X'}); }, 57, 0, false},
    {"MemoChainPastTheEnd", [](const TempDir& d) { Patch(d.Path("BROKEN.DAT"), kFirstRecord + 1, {0xFF, 0xFF, 0, 0}); },
     0, 57, false},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, DatDamageTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DatOwner, WrongOwnerIsAnInvalidFileAndThePaddedFormIsTried) {
  TempDir dir;
  {
    TestFile f(dir.Path("OWNED"), kFileEncrypt, "secret");
    ASSERT_EQ(Create(f.decl), 0);
  }
  TestFile wrong(dir.Path("OWNED"), kFileEncrypt, "public");
  // A wrong owner and a missing owner both get 36, the code a damaged header gets.
  EXPECT_EQ(Open(wrong.decl), 36);
  TestFile none(dir.Path("OWNED"), kFileEncrypt);
  EXPECT_EQ(Open(none.decl), 36);

  // A file whose word was made from the whole blank-padded 20-character
  // variable opens with the same code typed without the blanks.
  std::string path = dir.Path("OWNED.DAT");
  std::vector<uint8_t> dat = ReadBytes(path);
  dat21::DatHeader h;
  // The header is reread with the trimmed name's word and resealed with the word of the name
  // padded to the fixture's 20-character owner width.
  ASSERT_EQ(dat21::UnsealHeader(dat.data(), dat21::OwnerKeyWord("secret"), h), 0);
  dat21::SealHeader(h, dat21::OwnerKeyWord("secret" + std::string(14, ' ')), dat.data());
  WriteBytes(path, dat);
  TestFile padded(dir.Path("OWNED"), kFileEncrypt, "secret");
  // The fixture hands OPEN the owner as 20 blank-padded characters, and OPEN must still find the
  // resealed word.
  ASSERT_EQ(Open(padded.decl), 0);
  padded.Set({1, "x", 0, 0, ""});
  ASSERT_EQ(Add(padded.decl), 0);
  ASSERT_EQ(Get(padded.decl, 1), 0);
  EXPECT_EQ(padded.Get().name, "x");
  ASSERT_EQ(Close(padded.decl), 0);
}

}  // namespace
}  // namespace pw::files::testing
