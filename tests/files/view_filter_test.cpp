// Filters through a view against a plain read of the file filtered record
// by record: the same records in the same order, forwards, backwards, from
// a position in the middle, in every order; and how much a period filter
// reads of the file.
#include <gtest/gtest.h>

#include "files/view_fixture.h"

namespace pw::files::testing {
namespace {

struct FilterCase {
  const char* name;
  const char* filter;
};

const FilterCase kFilters[] = {
    {"AllRecords", ""},
    {"Period", "BK:Date >= Glo:DateBegin AND BK:Date <= Glo:DateEnd"},
    {"PeriodAndFirm", "BK:DATE >= Glo:DateBegin AND BK:DATE <= Glo:DateEnd AND (Bk:Firm=Glo:Firm)"},
    {"StrictBounds", "BK:Date > 1010 AND BK:Date < 1020"},
    {"ValueOnTheLeft", "1090 <= BK:Date"},
    {"UpperOnly", "BK:Date < 1004"},
    {"OneDate", "BK:Date = 1050"},
    {"DateThatNeverOccurs", "BK:Date = 1003"},
    {"EqualityOnSecondComponent", "BK:Kind = 'income'"},
    {"DateAndSecondComponent", "BK:Date = 1033 AND BK:Kind = 'income'"},
    {"EqualityOnThirdComponent", "BK:Firm = 'ACME' AND BK:Date >= 1040 AND BK:Date < 1060"},
    {"Or", "BK:Date < 1005 OR BK:Date > 1095"},
    {"TwoDaysApart", "BK:Date = 1020 OR BK:Date = 1050"},
    {"LaterComponentsOnly", "BK:Kind = 'income' AND BK:Firm = 'acme'"},
    {"RangeOnSecondComponent", "BK:Date >= 1020 AND BK:Date <= 1029 AND BK:Kind >= 'd'"},
    {"NotOfNotEqual", "NOT (BK:Date <> 1050)"},
    {"OrUnderAnd", "BK:Date >= 1020 AND (BK:Firm = 'Beta' OR BK:Amount > 900)"},
    {"Not", "NOT (BK:Date >= 1010 AND BK:Date <= 1090)"},
    {"NotEqual", "BK:Date <> 1050 AND BK:Date < 1060 AND BK:Date >= 1045"},
    {"Xor", "(BK:Date < 1050) XOR (BK:Firm = 'Beta')"},
    {"ModulusOfKey", "BK:Date % 7 = 0"},
    {"FunctionOfKey", "INRANGE(BK:Date, 1040, 1042)"},
    {"FunctionOfString", "UPPER(BK:Firm) = 'ACME' AND BK:Date > 1080"},
    {"NotAKeyField", "BK:Amount > 500"},
    {"NotAKeyFieldWithRange", "BK:Amount < 100 AND BK:Date >= 1080"},
    {"BlankFirm", "BK:Firm = ''"},
    {"RealLimits", "BK:Date >= 1030.5 AND BK:Date <= 1032.2"},
    {"LimitBeyondTheType", "BK:Date > 3000000000 OR BK:Date = 1001"},
    {"EmptyRange", "BK:Date > 1050 AND BK:Date < 1040"},
    {"EmptyBeyondTheData", "BK:Date > 5000"},
    {"ConstantFalse", "1 = 0"},
    {"GlobalOnlyTrue", "Glo:Firm = 'Acme'"},
    {"RangeFromArithmetic", "BK:Date >= Glo:DateBegin + 50 AND BK:Date - 1 < Glo:DateEnd + 50"},
};

struct OrderCase {
  const char* name;
  BookViewTest::Order order;
};

class ViewFilterTest : public BookViewTest,
                       public ::testing::WithParamInterface<std::tuple<FilterCase, OrderCase>> {};

TEST_P(ViewFilterTest, SameRecordsAsAPlainScan) {
  const auto& [fc, oc] = GetParam();
  const std::vector<int32_t> expected = PlainScan(oc.order, fc.filter);

  OpenWith(oc.order, fc.filter);
  EXPECT_EQ(ReadAll(true), expected) << "forwards";
  EXPECT_EQ(end_code_, 33);
  EXPECT_EQ(Property(kPropDelivered), static_cast<int64_t>(expected.size()));

  OpenWith(oc.order, fc.filter);
  std::vector<int32_t> backwards = ReadAll(false);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, expected) << "backwards";
  EXPECT_EQ(RecordsView(view_.view), static_cast<int64_t>(expected.size()));

  // From a position: the first, the middle and the last record, each
  // taken by POSITION and given back to RESET, read in both directions.
  for (const size_t at : {size_t{0}, expected.size() / 2, expected.size() - 1}) {
    if (at >= expected.size()) break;
    SCOPED_TRACE("from record " + std::to_string(at) + " of " + std::to_string(expected.size()));
    OpenWith(oc.order, fc.filter);
    for (size_t i = 0; i <= at; ++i) ASSERT_EQ(NextView(view_.view), 0);
    const std::string position = PositionView(view_.view);
    ASSERT_FALSE(position.empty());
    // Turning round delivers the record before.
    if (at > 0) {
      ASSERT_EQ(PreviousView(view_.view), 0);
      EXPECT_EQ(book_.Id(), expected[at - 1]);
    } else {
      EXPECT_EQ(PreviousView(view_.view), 33);
    }

    OpenWith(oc.order, fc.filter);
    ASSERT_EQ(ResetView(view_.view, position), 0);
    EXPECT_EQ(ReadAll(true), std::vector<int32_t>(expected.begin() + static_cast<long>(at), expected.end()))
        << "forwards from the position";
    // After the end, the way back starts before the last record.
    if (expected.size() > 1) {
      ASSERT_EQ(PreviousView(view_.view), 0);
      EXPECT_EQ(book_.Id(), expected[expected.size() - 2]);
    } else {
      EXPECT_EQ(PreviousView(view_.view), 33);
    }

    ASSERT_EQ(ResetView(view_.view, position), 0);
    std::vector<int32_t> head = ReadAll(false);
    std::reverse(head.begin(), head.end());
    EXPECT_EQ(head, std::vector<int32_t>(expected.begin(), expected.begin() + static_cast<long>(at) + 1))
        << "backwards from the position";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, ViewFilterTest,
    ::testing::Combine(::testing::ValuesIn(kFilters),
                       ::testing::Values(OrderCase{"Primary", BookViewTest::Order::kPrimary},
                                         OrderCase{"DateDescending", BookViewTest::Order::kDateDesc},
                                         OrderCase{"Firm", BookViewTest::Order::kByFirm},
                                         OrderCase{"RecordOrder", BookViewTest::Order::kRecord})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

class ViewReadCountTest : public BookViewTest {};

// A period filter over the date key reads about the period's records, not
// the book: a few reads to find the start and one past the end.
TEST_F(ViewReadCountTest, PeriodReadsCloseToTheDeliveredRecords) {
  const std::string filter = "BK:Date >= Glo:DateBegin AND BK:Date <= Glo:DateEnd AND (BK:Firm = Glo:Firm)";
  const size_t in_period = PlainScan(Order::kPrimary, "BK:Date >= Glo:DateBegin AND BK:Date <= Glo:DateEnd").size();
  const size_t delivered = PlainScan(Order::kPrimary, filter).size();
  ASSERT_GT(delivered, 0u);

  for (bool forward : {true, false}) {
    OpenWith(Order::kPrimary, filter);
    EXPECT_EQ(ReadAll(forward).size(), delivered);
    EXPECT_LE(Property(kPropRead), static_cast<int64_t>(in_period) + 4) << (forward ? "forwards" : "backwards");
    EXPECT_LT(Property(kPropRead), kRows / 4);
  }
}

// The application sets the key at the period's first date before opening
// the view; reading starts there.
TEST_F(ViewReadCountTest, StartsWhereTheFileWasSet) {
  const std::string filter = "BK:Date >= Glo:DateBegin AND BK:Date <= Glo:DateEnd";
  const std::vector<int32_t> expected = PlainScan(Order::kPrimary, filter);
  CloseView(view_.view);
  ASSERT_EQ(SetViewFilter(view_.view, filter), 0);
  book_.Set({1020, "", "", 0, 0, ""});
  ASSERT_EQ(Set(book_.KeyAt(BookFile::kPrimary), book_.KeyAt(BookFile::kPrimary)), 0);
  ASSERT_EQ(OpenView(view_.view), 0);
  EXPECT_EQ(ReadAll(true), expected);
  EXPECT_LE(Property(kPropRead), static_cast<int64_t>(expected.size()) + 1);
}

// Days that cannot pass are stepped over a day at a time.
TEST_F(ViewReadCountTest, DaysThatCannotPassAreSkipped) {
  const std::string filter = "BK:Date % 10 = 0";
  const std::vector<int32_t> expected = PlainScan(Order::kPrimary, filter);
  OpenWith(Order::kPrimary, filter);
  EXPECT_EQ(ReadAll(true), expected);
  EXPECT_LT(Property(kPropRead), kRows / 2);
}

}  // namespace
}  // namespace pw::files::testing
