/*
 * Tests the record layout helpers: the short-number encoding, the layout descriptor that
 * EncodeLayout writes and DecodeLayout reads back, and ValidateLayout's checks on field sizes and
 * offsets. Damaged descriptors are expected to fail with 75 and fields that do not fit with 47.
 */
#include "files/record_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace pw::files {
namespace {

using Bytes = std::vector<uint8_t>;

// Below 32 a value is its own byte; from 32 to 8191 it takes two bytes, as 300 = 1*256 + 44 comes
// out 33, 44. Decoding must consume exactly what was written, and 8192 is refused with nothing
// written.
TEST(ShortNumberTest, OneByteBelow32TwoBytesUpTo8191) {
  struct Case {
    uint32_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0}},        {31, {31}},      {32, {32, 32}},    {50, {32, 50}},
      {289, {33, 33}}, {300, {33, 44}}, {8191, {63, 255}},
  };
  for (const Case& c : cases) {
    Bytes out;
    ASSERT_TRUE(PutShortNumber(out, c.value)) << c.value;
    EXPECT_EQ(out, c.bytes) << c.value;
    size_t pos = 0;
    uint32_t back = 0;
    ASSERT_TRUE(GetShortNumber(out, pos, back));
    EXPECT_EQ(back, c.value);
    EXPECT_EQ(pos, out.size());
  }
  Bytes out;
  EXPECT_FALSE(PutShortNumber(out, 8192));
  EXPECT_TRUE(out.empty());
}

TEST(ShortNumberTest, RejectsMalformedBytes) {
  // An empty input, a two-byte lead with no second byte, and lead bytes 0x40, 0x80 and 0xE0 all
  // fail.
  const Bytes cases[] = {{}, {32}, {0x40}, {0x80, 1}, {0xE0, 1}};
  for (const Bytes& bytes : cases) {
    size_t pos = 0;
    uint32_t value = 0;
    EXPECT_FALSE(GetShortNumber(bytes, pos, value)) << bytes.size();
  }
}

// A 61-byte record with four fields: a LONG, a STRING, a DECIMAL with digits and places, and a
// STRING carrying a name and a picture.
const FieldDecl kFields[] = {
    {kLong, 0, 4, 0, 0, "T:Date"},
    {kString, 4, 50, 0, 0, "T:Comment"},
    {kDecimal, 54, 4, 7, 2, "T:Rate"},
    {kString, 58, 3, 0, 0, "T:Code", "CODE", "s3"},
};
const RecordLayout kLayout{61, kFields};

TEST(LayoutDescriptorTest, StringOf50IsWritten32And50) {
  const FieldDecl fields[] = {{kString, 0, 50, 0, 0, "A:B"}};
  Bytes out;
  ASSERT_EQ(EncodeLayout(RecordLayout{50, fields}, out), 0);
  // The 9 counts every byte after it up to and including END: the field entry's eight bytes plus
  // END.
  const Bytes expected = {kGroup,  0, 32, 50, 1, 9,              // group: size 50, 1 field, 9 bytes follow
                          kString, 0, 32, 50, 3, 'A', ':', 'B',  // the field
                          kEnd};
  EXPECT_EQ(out, expected);
}

TEST(LayoutDescriptorTest, RoundTripKeepsEveryAttribute) {
  Bytes bytes;
  ASSERT_EQ(EncodeLayout(kLayout, bytes), 0);
  DecodedLayout back;
  ASSERT_EQ(DecodeLayout(bytes, back), 0);
  EXPECT_EQ(back.record_size, 61u);
  ASSERT_EQ(back.fields.size(), 4u);
  EXPECT_EQ(back.fields[1].size, 50u);
  EXPECT_EQ(back.fields[1].label, "T:Comment");
  EXPECT_EQ(back.fields[2].digits, 7);
  EXPECT_EQ(back.fields[2].places, 2);
  EXPECT_EQ(back.fields[3].picture, "s3");
  EXPECT_EQ(back.fields[3].name, "CODE");
}

TEST(LayoutDescriptorTest, DamagedDescriptorsGive75) {
  Bytes good;
  ASSERT_EQ(EncodeLayout(kLayout, good), 0);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"not a group", Bytes(good.begin() + 1, good.end())});
  cases.push_back({"cut short", Bytes(good.begin(), good.end() - 3)});
  Bytes trailing = good;
  trailing.push_back(0);
  cases.push_back({"trailing byte", trailing});
  Bytes no_end = good;
  no_end.pop_back();  // the END entry becomes a field type
  no_end.push_back(kLong);
  cases.push_back({"missing END", no_end});
  Bytes many = good;
  // 61 is at least 32, so the record size takes bytes 2 and 3 and the field count sits at index 4.
  many[4] = 30;  // field count far beyond the bytes present
  cases.push_back({"count too large", many});
  // Label length 200 with one label byte present; in the next case type 99 is no known field type.
  Bytes label = {kGroup, 0, 4, 1, 6, kLong, 0, 4, 200, 'x', kEnd};
  cases.push_back({"label past the end", label});
  Bytes type = {kGroup, 0, 4, 1, 5, 99, 0, 4, 0, kEnd};
  cases.push_back({"unknown type", type});
  for (const Case& c : cases) {
    DecodedLayout out;
    EXPECT_EQ(DecodeLayout(c.bytes, out), 75) << c.name;
  }
}

TEST(LayoutDescriptorTest, TooLongLabelGives75) {
  std::string label(256, 'x');
  const FieldDecl fields[] = {{kLong, 0, 4, 0, 0, label}};
  Bytes out;
  EXPECT_EQ(EncodeLayout(RecordLayout{4, fields}, out), 75);
  EXPECT_TRUE(out.empty());
}

// Offset plus size must fit the record, so 2 + 10 = 12 fails against 11; a LONG needs 4 bytes,
// DECIMAL(7,2) exactly 4, places may not exceed digits, an array of 3 LONGs needs 12 of 11, and an
// empty string or a class with no storage is refused.
TEST(ValidateLayoutTest, FindsFieldsThatDoNotFit) {
  struct Case {
    const char* name;
    FieldDecl field;
    uint32_t record_size;
    int expected;
  } cases[] = {
      {"fits", {kLong, 0, 4, 0, 0, "A"}, 4, 0},
      {"past the end", {kString, 2, 10, 0, 0, "A"}, 11, 47},
      {"LONG of two bytes", {kLong, 0, 2, 0, 0, "A"}, 4, 47},
      {"REAL of eight bytes", {kReal, 0, 8, 0, 0, "A"}, 8, 0},
      {"DECIMAL size mismatch", {kDecimal, 0, 3, 7, 2, "A"}, 4, 47},
      {"DECIMAL(7,2)", {kDecimal, 0, 4, 7, 2, "A"}, 4, 0},
      {"places beyond digits", {kDecimal, 0, 2, 3, 4, "A"}, 4, 47},
      {"array past the end", {kLong, 0, 4, 0, 0, "A", {}, {}, {3, 0, 0, 0}}, 11, 47},
      {"empty string", {kString, 0, 0, 0, 0, "A"}, 4, 47},
      {"no storage type", {kClass, 0, 4, 0, 0, "A"}, 4, 47},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidateLayout(RecordLayout{c.record_size, {&c.field, 1}}), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pw::files
