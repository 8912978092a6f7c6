/*
 * Checks that ParseListFormat splits a list's format text into ListColumn entries (width,
 * alignment, indent, border, resize and colour flags, header and picture), gives each column its
 * field number and returns one error code for each kind of malformed text. It also checks that
 * WriteListFormat turns the columns back into text that keeps every part as written except the
 * widths, which come from the columns.
 */
#include "ui/list_format.h"

#include <gtest/gtest.h>

#include "headless_run.h"

namespace pw::ui {
namespace {

using uitest::Cp;

// Eight coloured columns (the * after M) whose text must survive parsing and writing unchanged.
TEST(ListFormat, BrowseColumns) {
  const std::string format =
      Cp("33R(2)|M*~Дата~C(0)@d5.@60L(2)|M*~Категория~C(0)@s50@60L(2)|M*~Группа~C(0)@s50@"
         "60L(2)|M*~Фирма~C(0)@s50@60L(2)|M*~Персона~C(0)@s50@16R(2)|M*~Вал.~C(0)@s3@"
         "58R(2)|M*~Доход~C(0)@n-19.2B@58R(2)|M*~Расход~C(0)@n-19.2B@");
  std::vector<ListColumn> cols;
  ASSERT_EQ(ParseListFormat(format, cols), kListFormatOk);
  ASSERT_EQ(cols.size(), 8u);
  // The date column traced: "33R(2)" gives width 33, right alignment and indent 2; "|" sets
  // right_border, "M" resizable and "*" colored; "~Дата~C(0)" gives the header, centred, indent 0;
  // the picture is what lies between the last two @ signs.
  const ListColumn& date = cols[0];
  EXPECT_EQ(date.width, 33);
  EXPECT_EQ(date.align, ColumnAlign::kRight);
  EXPECT_EQ(date.indent, 2);
  EXPECT_TRUE(date.right_border);
  EXPECT_TRUE(date.resizable);
  EXPECT_TRUE(date.colored);
  EXPECT_EQ(date.header, Cp("Дата"));
  EXPECT_EQ(date.header_align, ColumnAlign::kCenter);
  EXPECT_EQ(date.header_indent, 0);
  EXPECT_EQ(date.picture, "@d5.");
  // Each coloured column is followed by its four colour fields.
  for (size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(cols[i].field, static_cast<int>(1 + 5 * i)) << i;
  // The last column sits at field 36 (1 + 5 * 7), and its picture keeps every character up to the
  // closing @.
  EXPECT_EQ(cols[7].picture, "@n-19.2B");
  // Byte-for-byte equality shows that no flag, indent or header is lost in the round trip.
  EXPECT_EQ(WriteListFormat(cols), format);
}

TEST(ListFormat, Cases) {
  struct Case {
    const char* name;
    const char* text;
    int error;
    size_t columns;
    std::vector<int> fields;
  };
  // "#3#" places its column at field 3, so the next one is 4; "I" takes a field of its own, so
  // after field 1 the next column is 3; "@K##@@K@" holds @ inside one picture; every error case
  // ends with zero columns.
  const Case cases[] = {
      {"lookup list", "80L(2)|M~Name~C(0)@s50@", kListFormatOk, 1, {1}},
      {"two columns", "80L(2)|M~Name~C(0)@s20@48L(2)|M~Short~C(0)@s3@", kListFormatOk, 2, {1, 2}},
      {"explicit field", "20L#3#@s5@20L@s5@", kListFormatOk, 2, {3, 4}},
      {"negative indent, no header", "40R(-2)@n8@", kListFormatOk, 1, {1}},
      {"icon field is skipped", "20LI@s5@20L@s5@", kListFormatOk, 2, {1, 3}},
      {"key-in picture holds @", "30L@K##@@K@", kListFormatOk, 1, {1}},
      {"empty", "", kListFormatOk, 0, {}},
      {"no width", "L(2)@s5@", kListFormatNoWidth, 0, {}},
      {"no alignment", "80@s5@", kListFormatBadAlign, 0, {}},
      {"unclosed header", "80L~Name", kListFormatUnclosed, 0, {}},
      {"unclosed picture", "80L@s50", kListFormatUnclosed, 0, {}},
      {"unclosed indent", "80L(2", kListFormatUnclosed, 0, {}},
      {"unknown modifier", "80LQ", kListFormatUnknown, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<ListColumn> cols;
    EXPECT_EQ(ParseListFormat(c.text, cols), c.error) << c.name;
    // ASSERT rather than EXPECT, so c.fields is never indexed past the columns actually parsed.
    ASSERT_EQ(cols.size(), c.columns) << c.name;
    for (size_t i = 0; i < cols.size(); ++i) EXPECT_EQ(cols[i].field, c.fields[i]) << c.name;
  }
}

// A user's column widths go back into the text; everything else stays
// as written, so the saved format compares equal to the compiled one
// when nothing was resized.
TEST(ListFormat, WidthsWrittenBack) {
  std::vector<ListColumn> cols;
  ASSERT_EQ(ParseListFormat("80L(2)|M~A~C(0)@s20@48L(2)|M~B~C(0)@s3@", cols), kListFormatOk);
  // A width of 0 is written as "0" in front of the alignment letter, not dropped.
  cols[0].width = 0;
  cols[1].width = 120;
  EXPECT_EQ(WriteListFormat(cols), "0L(2)|M~A~C(0)@s20@120L(2)|M~B~C(0)@s3@");
}

}  // namespace
}  // namespace pw::ui
