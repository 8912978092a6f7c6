// Byte-exact layouts of the data-file family against hand-built
// expectations: header and checksum, owner key word and encryption, field
// and key descriptions, record slots and the deleted chain, the memo
// file's header and blocks, and the key-value encodings.
#include <gtest/gtest.h>

#include <cmath>

#include "core/dates.h"
#include "core/errors.h"
#include "files/dat21/dat_crypt.h"
#include "files/dat21/dat_header.h"
#include "files/dat21/key_encoding.h"
#include "files/dat_fixture.h"

namespace pw::files::testing {
namespace {

using dat21::EncodeKeyValue;
using dat21::KeyComponent;
using dat21::KeyShape;

// 2 January 2024, 10:20:30.40: day 81454, time 3723041.
class PinnedClock : public LocalClock {
 public:
  // Answers the same moment on every call, so the time and day in a new header are fixed bytes.
  void Now(DateRecord& date, TimeRecord& time) const override {
    date = DateRecord{2024, 2, 1};
    time = TimeRecord{10, 20, 30, 40};
  }
};

class DatFormatTest : public ::testing::Test {
 protected:
  // Installed for each test and cleared afterwards.
  void SetUp() override { SetLocalClock(&clock_); }
  void TearDown() override { SetLocalClock(nullptr); }
  PinnedClock clock_;
  TempDir dir_;
};

// Each int keeps only its low byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// n bytes starting at from; the caller keeps from + n within the vector.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
  return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n));
}

TEST_F(DatFormatTest, NewFileHeaderIsByteExact) {
  TestFile f(dir_.Path("FMT"));
  ASSERT_EQ(Create(f.decl), 0);
  std::vector<uint8_t> dat = ReadBytes(dir_.Path("FMT.DAT"));
  // 85 + 5 fields * 27 + keys (19 + 6) + (19 + 6) + (19 + 2 * 6) = 301.
  ASSERT_EQ(dat.size(), 301u);
  // Multi-byte fields are little-endian, e.g. first record 301 = 0x012D stored as 2D 01.
  std::vector<uint8_t> expected = Cat({
      Bytes({0x51, 0x33}),              // signature "Q3"
      Bytes({0xA0, 0x00}),              // always 0x80, RECLAIM 0x20
      Bytes({3}),                       // keys
      Bytes({0, 0, 0, 0, 0, 0, 0, 0}),  // slots, deleted
      Bytes({5, 0, 0, 0, 0, 0}),        // fields, pictures, arrays
      Bytes({36, 0}),                   // slot length 31 + 5
      Bytes({0x2D, 0x01, 0, 0}),        // first record at 301
      Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),  // highest, lowest, deleted head
      Text(std::string(24, ' ')),       // record and memo names
      Text("TST"), Text("   "),         // file and record prefix
      Bytes({0, 0, 0, 0, 0, 0, 0, 0}),  // memo length, width, reserved
      Bytes({0x21, 0xCF, 0x38, 0x00}),  // time 3723041
      Bytes({0x2E, 0x3E, 0x01, 0x00}),  // day 81454
      Bytes({0x6E, 0x07}),              // checksum 0x076E
  });
  EXPECT_EQ(Slice(dat, 0, 85), expected);
  // Each key gets its own file of two 512-byte pages: the key header and an empty root.
  for (const char* ext : {"FMT.K00", "FMT.K01", "FMT.K02"}) {
    EXPECT_EQ(std::filesystem::file_size(dir_.Path(ext)), 1024u) << ext;
  }
}

TEST_F(DatFormatTest, FieldAndKeyDescriptionsAreByteExact) {
  TestFile f(dir_.Path("DESC"));
  ASSERT_EQ(Create(f.decl), 0);
  std::vector<uint8_t> dat = ReadBytes(dir_.Path("DESC.DAT"));
  // A field description is 27 bytes: type, label padded to 16, offset and length as 16-bit values,
  // then six zero bytes.
  auto field = [](int type, const std::string& name, int offset, int length) {
    std::string padded = name + std::string(16 - name.size(), ' ');
    return Cat({Bytes({type}), Text(padded), Bytes({offset, 0, length, 0, 0, 0, 0, 0, 0, 0})});
  };
  std::vector<uint8_t> fields = Cat({
      field(1, "TST:ID", 0, 4), field(3, "TST:NAME", 4, 10), field(2, "TST:AMOUNT", 14, 8),
      field(5, "TST:FLAG", 22, 1), field(3, "TST:CODE", 23, 8),
  });
  // Five 27-byte descriptions directly after the 85-byte header.
  EXPECT_EQ(Slice(dat, 85, 135), fields);
  // Each key holds its component count, label padded to 16, an attribute byte and the value
  // length, then six bytes per component with type, field number, offset and length; BYAMOUNT's 12
  // is 8 for AMOUNT plus 4 for ID.
  std::vector<uint8_t> keys = Cat({
      Bytes({1}), Text("TST:BYID        "), Bytes({0x40, 4}), Bytes({1, 1, 0, 0, 0, 4}),
      Bytes({1}), Text("TST:BYNAME      "), Bytes({0x70, 10}), Bytes({3, 2, 0, 4, 0, 10}),
      Bytes({2}), Text("TST:BYAMOUNT    "), Bytes({0x50, 12}), Bytes({2, 3, 0, 14, 0, 8}),
      Bytes({1, 1, 0, 0, 0, 4}),
  });
  // The 81 key bytes fill 220 up to the first record at 301.
  EXPECT_EQ(Slice(dat, 220, 81), keys);
}

TEST_F(DatFormatTest, LabelIsWrittenWithPrefixAndBlanks) {
  // The prefix is the text before the colon; the name is stored upper-cased and blank-padded.
  static const FieldDecl kFields[] = {FieldDecl{kString, 0, 284, 0, 0, "TLY:Comment"}};
  RecordLayout layout{284, kFields};
  FileDecl decl;
  decl.layout = &layout;
  dat21::Description d;
  // Describe needs only the layout; the same FileDecl is completed afterwards for Create.
  ASSERT_EQ(dat21::Describe(decl, d), 0);
  ASSERT_EQ(d.fields.size(), 1u);
  EXPECT_EQ(std::string(d.fields[0].name.data(), 16), "TLY:COMMENT     ");
  EXPECT_EQ(std::string(d.file_prefix.data(), 3), "TLY");

  // A record declared 284 bytes long occupies 289-byte slots.
  uint8_t record[284];
  std::string path = dir_.Path("LONG");
  decl.entry = &Dat21Entry;
  decl.name = TextRef{path.c_str(), static_cast<uint32_t>(path.size())};
  decl.label = "LONG";
  decl.record = record;
  ASSERT_EQ(Create(decl), 0);
  std::vector<uint8_t> dat = ReadBytes(path + ".DAT");
  // Bytes 19 and 20 hold the slot length: 284 plus the 5-byte prefix.
  EXPECT_EQ(LoadU16(dat.data() + 19), 289);
  // One field description and no key descriptions, because decl declares no keys.
  EXPECT_EQ(dat.size(), 85u + 27u);
}

TEST_F(DatFormatTest, SlotsAndTheDeletedChain) {
  TestFile f(dir_.Path("SLOTS"));
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyAll), 0);
  for (int id = 1; id <= 3; ++id) {
    f.Set({id, "n", 0, 0, ""});
    ASSERT_EQ(Add(f.decl), 0);
  }
  // Each delete puts its slot at the chain head, so after 2 then 3 the head is 3, which links to
  // 2.
  ASSERT_EQ(Get(f.decl, 2), 0);
  ASSERT_EQ(Delete(f.decl), 0);
  ASSERT_EQ(Get(f.decl, 3), 0);
  ASSERT_EQ(Delete(f.decl), 0);
  ASSERT_EQ(Get(f.decl, 1), 0);
  f.Set({1, "m", 0, 0, ""});
  ASSERT_EQ(Put(f.decl), 0);
  ASSERT_EQ(Close(f.decl), 0);
  std::vector<uint8_t> dat = ReadBytes(dir_.Path("SLOTS.DAT"));
  // Deleted slots stay in the file: three 36-byte slots after the 301-byte head.
  ASSERT_EQ(dat.size(), 301u + 3 * 36);
  EXPECT_EQ(LoadU32(dat.data() + 5), 3u);   // slots
  EXPECT_EQ(LoadU32(dat.data() + 9), 2u);   // deleted
  EXPECT_EQ(LoadU32(dat.data() + 25), 3u);  // highest
  EXPECT_EQ(LoadU32(dat.data() + 29), 1u);  // lowest
  EXPECT_EQ(LoadU32(dat.data() + 33), 3u);  // chain head: the last deleted
  // Slot 1: changed by PUT, no memo, then the record as declared.
  EXPECT_EQ(Slice(dat, 301, 10), Bytes({0x04, 0, 0, 0, 0, 1, 0, 0, 0, 'm'}));
  // 0x10 marks a deleted slot and the next four bytes are its link, 0 ending the chain.
  EXPECT_EQ(Slice(dat, 337, 5), Bytes({0x10, 0, 0, 0, 0}));  // slot 2 ends the chain
  EXPECT_EQ(Slice(dat, 373, 5), Bytes({0x10, 2, 0, 0, 0}));  // slot 3 links to 2
}

TEST_F(DatFormatTest, OwnerWordEncryptsHeaderFromByteFourAndRecords) {
  EXPECT_EQ(dat21::OwnerKeyWord("AB"), 0xC1C0);
  EXPECT_EQ(dat21::OwnerKeyWord("ABC"), 0xC1C0);  // a final odd character is not used
  EXPECT_EQ(dat21::OwnerKeyWord(""), 0x7F7F);
  // The word is applied little-endian per pair: 0x10^0xC0 = 0xD0, 0x20^0xC1 = 0xE1, and the
  // unpaired 0x30 is untouched.
  uint8_t odd[3] = {0x10, 0x20, 0x30};
  dat21::XorWords(odd, 3, 0xC1C0);
  EXPECT_EQ(std::vector<uint8_t>(odd, odd + 3), Bytes({0xD0, 0xE1, 0x30}));

  TestFile f(dir_.Path("SECRET"), kFileEncrypt | kFileReclaim, "AB");
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyAll), 0);
  f.Set({1, "", 0, 0, ""});
  ASSERT_EQ(Add(f.decl), 0);
  ASSERT_EQ(Close(f.decl), 0);
  std::vector<uint8_t> dat = ReadBytes(dir_.Path("SECRET.DAT"));
  EXPECT_EQ(Slice(dat, 0, 4), Bytes({0x51, 0x33, 0xA6, 0x00}));  // plain: owned, encrypted
  // Encryption starts at byte 4, so byte 4 takes the word's low byte and byte 5 its high byte.
  EXPECT_EQ(dat[4], 3 ^ 0xC0);                                 // keys, XORed with the low byte
  EXPECT_EQ(Slice(dat, 5, 4), Bytes({1 ^ 0xC1, 0xC0, 0xC1, 0xC0}));  // slots = 1
  // The checksum is over the plain bytes; byte 84 (its high byte) stays plain.
  std::vector<uint8_t> plain = Slice(dat, 0, 85);
  // Bytes 4 to 84 are 81, an odd count, so the last byte is never XORed; the stored checksum is
  // checked against the decrypted header.
  dat21::XorWords(plain.data() + 4, 81, 0xC1C0);
  EXPECT_EQ(dat21::HeaderChecksum(plain.data()), LoadU16(plain.data() + 83));
  EXPECT_EQ(plain[84], dat[84]);
  // Record data: id 1 = 01 00 00 00 XOR C0 C1 C0 C1; the prefix is plain.
  EXPECT_EQ(Slice(dat, 301, 9), Bytes({0x01, 0, 0, 0, 0, 0xC1, 0xC1, 0xC0, 0xC1}));
  // The 31-byte record ends in an odd byte, which stays plain (a blank).
  EXPECT_EQ(dat[301 + 5 + 30], ' ');
}

TEST_F(DatFormatTest, MemoHeaderAndBlocks) {
  TestFile f(dir_.Path("NOTES"), kFileReclaim, "", true);
  ASSERT_EQ(Create(f.decl), 0);
  // A new memo file is only its six-byte head: signature and four zero bytes.
  EXPECT_EQ(ReadBytes(dir_.Path("NOTES.MEM")), Bytes({0x4D, 0x33, 0, 0, 0, 0}));
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyAll), 0);
  f.Set({1, "", 0, 0, ""});
  std::memset(f.memo_buffer, ' ', sizeof f.memo_buffer);
  std::memcpy(f.memo_buffer, "hello", 5);
  ASSERT_EQ(Add(f.decl), 0);
  ASSERT_EQ(Close(f.decl), 0);
  std::vector<uint8_t> mem = ReadBytes(dir_.Path("NOTES.MEM"));
  // A single 256-byte block follows the head for five characters.
  ASSERT_EQ(mem.size(), 6u + 256u);
  // Block 1: no next block, the length 5, then the text without blanks.
  EXPECT_EQ(Slice(mem, 6, 13), Cat({Bytes({0, 0, 0, 0, 5, 0, 0, 0}), Text("hello")}));
  std::vector<uint8_t> dat = ReadBytes(dir_.Path("NOTES.DAT"));
  EXPECT_EQ(dat[2], 0xA8);                                   // attributes: memo bit
  // The only slot is the last 36 bytes; byte 1 of it starts the memo block number.
  EXPECT_EQ(LoadU32(dat.data() + dat.size() - 36 + 1), 1u);  // the slot names block 1
}

struct EncodingCase {
  const char* name;
  TypeCode type;
  std::vector<uint8_t> field;
  bool nocase;
  std::vector<uint8_t> encoded;
};

// Stores in file order, so each case starts from the bytes a record would hold.
std::vector<uint8_t> LongBytes(int32_t v) {
  std::vector<uint8_t> b(4);
  StoreU32(b.data(), static_cast<uint32_t>(v));
  return b;
}
std::vector<uint8_t> RealBytes(double v) {
  std::vector<uint8_t> b(8);
  StoreF64(b.data(), v);
  return b;
}

class KeyEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(KeyEncodingTest, EncodesAsDocumented) {
  const EncodingCase& c = GetParam();
  KeyShape shape;
  shape.nocase = c.nocase;
  // One ascending component covering the whole field, so the result is that field alone encoded.
  shape.components.push_back(KeyComponent{c.type, 0, static_cast<uint32_t>(c.field.size()), false});
  shape.value_length = static_cast<uint32_t>(c.field.size());
  EXPECT_EQ(EncodeKeyValue(shape, c.field.data()), c.encoded);
}

// Longs turn big-endian with the sign bit flipped (-1 to 7FFFFFFF, 0 to 80000000); positive reals
// get the sign bit set and negative ones every bit inverted (0.5 to BFE0..., -0.5 to 401F FF...),
// with -0 as 0; decimal F1 23 is inverted to 0E DC, 01 23 gets its top bit (81 23), F0 00 becomes
// 80 00; strings pass through, upper-cased under NOCASE.
INSTANTIATE_TEST_SUITE_P(
    Types, KeyEncodingTest,
    ::testing::Values(
        EncodingCase{"LongMinusOne", kLong, LongBytes(-1), false, Bytes({0x7F, 0xFF, 0xFF, 0xFF})},
        EncodingCase{"LongZero", kLong, LongBytes(0), false, Bytes({0x80, 0, 0, 0})},
        EncodingCase{"LongBigEndian", kLong, LongBytes(0x01020304), false, Bytes({0x81, 2, 3, 4})},
        EncodingCase{"ShortMinusTwo", kShort, Bytes({0xFE, 0xFF}), false, Bytes({0x7F, 0xFE})},
        EncodingCase{"Byte", kByte, Bytes({0xC8}), false, Bytes({0xC8})},
        EncodingCase{"RealHalf", kReal, RealBytes(0.5), false, Bytes({0xBF, 0xE0, 0, 0, 0, 0, 0, 0})},
        EncodingCase{"RealMinusHalf", kReal, RealBytes(-0.5), false, Bytes({0x40, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        EncodingCase{"RealNegativeZeroIsZero", kReal, RealBytes(-0.0), false, Bytes({0x80, 0, 0, 0, 0, 0, 0, 0})},
        EncodingCase{"DecimalPositive", kDecimal, Bytes({0x01, 0x23}), false, Bytes({0x81, 0x23})},
        EncodingCase{"DecimalNegative", kDecimal, Bytes({0xF1, 0x23}), false, Bytes({0x0E, 0xDC})},
        EncodingCase{"DecimalNegativeZero", kDecimal, Bytes({0xF0, 0x00}), false, Bytes({0x80, 0x00})},
        EncodingCase{"StringAsIs", kString, Text("ab "), false, Text("ab ")},
        EncodingCase{"StringNoCase", kString, Text("ab "), true, Text("AB ")},
        EncodingCase{"GroupNoCase", kGroup, Text("x1"), true, Text("X1")}),
    [](const auto& info) { return std::string(info.param.name); });

// Byte order of the encoded values must follow numeric order across signs and extremes.
TEST(KeyEncodingOrder, SignedNumbersSortBytewise) {
  KeyShape shape;
  shape.components.push_back(KeyComponent{kReal, 0, 8, false});
  shape.value_length = 8;
  const double values[] = {-1e300, -2.5, -0.5, 0.0, 0.5, 3.0, 1e300};
  for (size_t i = 0; i + 1 < std::size(values); ++i) {
    auto a = RealBytes(values[i]);
    auto b = RealBytes(values[i + 1]);
    EXPECT_LT(EncodeKeyValue(shape, a.data()), EncodeKeyValue(shape, b.data())) << values[i];
  }
  KeyShape descending;
  // The true flag makes the component descending, so 1 encodes greater than 2.
  descending.components.push_back(KeyComponent{kLong, 0, 4, true});
  descending.value_length = 4;
  auto one = LongBytes(1);
  auto two = LongBytes(2);
  EXPECT_GT(EncodeKeyValue(descending, one.data()), EncodeKeyValue(descending, two.data()));
}

}  // namespace
}  // namespace pw::files::testing
