/*
 * Tests AnalyseKeyRange, which takes a compiled filter and a two-part key and returns a verdict
 * (passes, fails or undecided) and, for each key component, an optional lower and upper limit. The
 * fixture binds the key components, the record fields and some globals, and Analyse compiles the
 * filter, may fix component values and builds the KeyRangeQuery. Verdicts come from fixed
 * components and record-independent terms. Limits come only from comparisons joined by AND that
 * set a component against a value that is not a record field. Later tests check the class of the
 * limits and that a limit can be stored back into its component.
 */
#include <optional>

#include "core/expr_fixture.h"

namespace pw {
namespace {

// A view over the book by key (TLY:Date, TLY:Category); TLY:Firm and
// TLY:Amount are other fields of the record, GLO:* are globals.
class KeyRangeTest : public ExprFixture {
 protected:
  // Keeps the component and record-field variables so Analyse can put them in the query; the
  // globals supply the values for the book filter's date limits.
  void SetUp() override {
    ExprFixture::SetUp();
    date_ = &Var("TLY:Date", kDate);
    category_ = &TextVar("TLY:Category", 20, "");
    firm_ = &TextVar("TLY:Firm", 40, "");
    amount_ = &RealVar("TLY:Amount", 0);
    LongVar("Glo:DateBegin", 73000);
    LongVar("Glo:DateEnd", 73200);
    TextVar("Glo:Firm", 40, "ACME");
  }

  // An empty date or a null category leaves that component open. On a failed compile it records
  // the failure and returns an empty result, whose ranges the callers then check with ASSERT
  // before indexing.
  KeyRangeResult Analyse(const char* filter, std::optional<int32_t> date, const char* category = nullptr) {
    auto expr = Compile(filter);
    EXPECT_TRUE(expr) << filter;
    if (!expr) return {};
    // Values are assigned after compiling, which works because the tree reads variables when it is
    // evaluated.
    if (date) date_->AssignLong(*date);
    if (category) category_->AssignText(category);
    KeyRangeQuery query;
    // The order here fixes the result's indexing: ranges[0] is the date and ranges[1] the
    // category. The flag marks a component whose value is fixed for the verdict.
    query.components = {{date_, date.has_value()}, {category_, category != nullptr}};
    // A comparison with one of these fields stays undecided and never yields a limit, as
    // NoLimitAgainstRecordField checks.
    query.record_fields = {firm_, amount_};
    return AnalyseKeyRange(*expr, query);
  }

  ValueRef* date_ = nullptr;
  ValueRef* category_ = nullptr;
  ValueRef* firm_ = nullptr;
  ValueRef* amount_ = nullptr;
};

// A limit as the tests write it: unset, or a value and inclusiveness.
struct Bound {
  bool set = false;
  double value = 0;
  bool inclusive = true;
};
constexpr Bound kNone{};
constexpr Bound Incl(double v) { return {true, v, true}; }
constexpr Bound Excl(double v) { return {true, v, false}; }

// The value is compared only when both sides are set, and it is read as real_value for kReal and
// as long_value otherwise, so text limits cannot be checked here and are tested on their own
// below.
void ExpectLimit(const KeyLimit& actual, const Bound& expected, const std::string& what) {
  EXPECT_EQ(actual.set, expected.set) << what;
  if (!actual.set || !expected.set) return;
  const KeyValue& v = actual.value;
  const double value = v.cls == ResultClass::kReal ? v.real_value : v.long_value;
  EXPECT_EQ(value, expected.value) << what;
  EXPECT_EQ(actual.inclusive, expected.inclusive) << what;
}

TEST_F(KeyRangeTest, VerdictsAndDateLimits) {
  const char* book = "TLY:DATE >= Glo:DateBegin AND TLY:DATE <= Glo:DateEnd AND (Tly:Firm=Glo:Firm)";
  // Limits are derived even when the verdict is fails, as BookFilterDateBefore shows. In
  // LimitsOnlyTighten the lower limit keeps the largest of >=5, >=8 and >8, giving Excl(8) because
  // the exclusive 8 is tighter, and the upper limit keeps the smallest of <=20, <30 and <=25,
  // giving Incl(20). ValueOnTheLeft shows that "10 > Date" is read as Date < 10. In
  // AndFailsWhenEitherFails a fixed date of 9 fails "Date < 5", so the AND fails but still leaves
  // an upper limit of Excl(5).
  struct Case {
    const char* name;
    const char* filter;
    std::optional<int32_t> date;  // fixed date, or open
    // One of kKeyPasses, kKeyFails or kKeyUndecided.
    int verdict;
    Bound lower, upper;
  } cases[] = {
      {"BookFilterOpen", book, std::nullopt, kKeyUndecided, Incl(73000), Incl(73200)},
      {"BookFilterDateBefore", book, 72000, kKeyFails, Incl(73000), Incl(73200)},
      {"BookFilterDateAfter", book, 73201, kKeyFails, Incl(73000), Incl(73200)},
      {"BookFilterDateInsideLeavesFirm", book, 73100, kKeyUndecided, Incl(73000), Incl(73200)},
      {"DateConditionsAloneDecide", "TLY:DATE >= Glo:DateBegin AND TLY:DATE <= Glo:DateEnd", 73100,
       kKeyPasses, Incl(73000), Incl(73200)},
      {"ValueOnTheLeft", "Glo:DateBegin <= TLY:Date AND 10 > TLY:Date", std::nullopt, kKeyUndecided,
       Incl(73000), Excl(10)},
      {"StrictBounds", "TLY:Date > 5 AND TLY:Date < 10", std::nullopt, kKeyUndecided, Excl(5), Excl(10)},
      {"LimitsOnlyTighten",
       "TLY:Date >= 5 AND TLY:Date >= 8 AND TLY:Date > 8 AND TLY:Date <= 20 AND TLY:Date < 30 AND TLY:Date "
       "<= 25",
       std::nullopt, kKeyUndecided, Excl(8), Incl(20)},
      {"EqualitySetsBoth", "TLY:Date = 7", std::nullopt, kKeyUndecided, Incl(7), Incl(7)},
      {"NestedConjunctions", "(TLY:Date >= 5 AND Tly:Firm = 'x') AND (TLY:Date <= 9)", std::nullopt,
       kKeyUndecided, Incl(5), Incl(9)},
      {"RealValueKeepsItsFraction", "TLY:Date >= 5.5", std::nullopt, kKeyUndecided, Incl(5.5), kNone},
      {"NoLimitUnderOr", "TLY:Date >= 5 OR TLY:Firm = 'x'", std::nullopt, kKeyUndecided, kNone, kNone},
      {"NoLimitUnderNot", "NOT TLY:Date < 5", std::nullopt, kKeyUndecided, kNone, kNone},
      {"NoLimitUnderXor", "TLY:Date < 5 XOR TLY:Firm = 'x'", std::nullopt, kKeyUndecided, kNone, kNone},
      {"NoLimitForNotEqual", "TLY:Date <> 5", std::nullopt, kKeyUndecided, kNone, kNone},
      {"NoLimitAgainstRecordField", "TLY:Date >= TLY:Amount", std::nullopt, kKeyUndecided, kNone, kNone},
      {"NoLimitForExpressionOfComponent", "TLY:Date + 1 >= 5", std::nullopt, kKeyUndecided, kNone, kNone},
      {"RecordIndependentTrue", "Glo:DateBegin < Glo:DateEnd", std::nullopt, kKeyPasses, kNone, kNone},
      {"RecordIndependentFalse", "1 = 2", std::nullopt, kKeyFails, kNone, kNone},
      {"OrPassesWhenOneSidePasses", "TLY:Date < 5 OR TLY:Firm = 'x'", 3, kKeyPasses, kNone, kNone},
      {"OrUndecidedWhenOneSideFails", "TLY:Date < 5 OR TLY:Firm = 'x'", 9, kKeyUndecided, kNone, kNone},
      {"OrFailsWhenBothFail", "TLY:Date < 5 OR 1 = 2", 9, kKeyFails, kNone, kNone},
      {"AndFailsWhenEitherFails", "TLY:Firm = 'x' AND TLY:Date < 5", 9, kKeyFails, kNone, Excl(5)},
      {"NotSwapsADecision", "NOT TLY:Date < 5", 3, kKeyFails, kNone, kNone},
      {"NotKeepsUndecided", "NOT TLY:Firm = 'x'", 3, kKeyUndecided, kNone, kNone},
      {"XorUndecidedWithOpenSide", "TLY:Date < 5 XOR TLY:Firm = 'x'", 3, kKeyUndecided, kNone, kNone},
      {"XorOfTwoPassesFails", "TLY:Date < 5 XOR Glo:DateBegin > 0", 3, kKeyFails, kNone, kNone},
      {"XorOfPassAndFailPasses", "TLY:Date < 5 XOR Glo:DateBegin < 0", 3, kKeyPasses, kNone, kNone},
  };
  // No case fixes or compares the category, so its range must stay empty in every row.
  for (const auto& c : cases) {
    const KeyRangeResult r = Analyse(c.filter, c.date);
    EXPECT_EQ(r.verdict, c.verdict) << c.name;
    // The result has one range per component even when neither component gets a limit.
    ASSERT_EQ(r.ranges.size(), 2u) << c.name;
    ExpectLimit(r.ranges[0].lower, c.lower, std::string(c.name) + " lower");
    ExpectLimit(r.ranges[0].upper, c.upper, std::string(c.name) + " upper");
    EXPECT_FALSE(r.ranges[1].lower.set || r.ranges[1].upper.set) << c.name;
  }
}

// The date component is declared kDate, and its limit from a long global stays in the long class
// with its integer value.
TEST_F(KeyRangeTest, DateLimitsAreInTheLongClass) {
  const KeyRangeResult r = Analyse("TLY:Date >= Glo:DateBegin", std::nullopt);
  EXPECT_EQ(r.ranges[0].lower.value.cls, ResultClass::kLong);
  EXPECT_EQ(r.ranges[0].lower.value.long_value, 73000);
}

// The date equality fixes both date limits, and the two category conditions give text limits: 'B'
// inclusive and 'D' exclusive.
TEST_F(KeyRangeTest, SecondComponentTakesTextLimits) {
  const KeyRangeResult r =
      Analyse("TLY:Date = 73100 AND TLY:Category >= 'B' AND TLY:Category < 'D'", std::nullopt);
  ASSERT_TRUE(r.ranges[1].lower.set);
  ASSERT_TRUE(r.ranges[1].upper.set);
  EXPECT_EQ(r.ranges[1].lower.value.cls, ResultClass::kString);
  EXPECT_EQ(r.ranges[1].lower.value.text, "B");
  EXPECT_TRUE(r.ranges[1].lower.inclusive);
  EXPECT_EQ(r.ranges[1].upper.value.text, "D");
  EXPECT_FALSE(r.ranges[1].upper.inclusive);
}

// The filter passes only when every component it tests is fixed and matches. Leaving the category
// open makes it undecided, even with a matching date.
TEST_F(KeyRangeTest, FixedComponentsDecideTogether) {
  const char* filter = "TLY:Date = 73100 AND TLY:Category = 'Food'";
  EXPECT_EQ(Analyse(filter, 73100, "Food").verdict, kKeyPasses);
  EXPECT_EQ(Analyse(filter, 73100, "Rent").verdict, kKeyFails);
  EXPECT_EQ(Analyse(filter, 73100).verdict, kKeyUndecided);
}

// AssignTo stores a limit with the component's own type: the category text is padded to its
// declared width of 20, so "Car" gains 17 blanks.
TEST_F(KeyRangeTest, LimitsCanBeStoredIntoTheComponent) {
  const KeyRangeResult r = Analyse("TLY:Date >= Glo:DateBegin AND TLY:Category > 'Car'", std::nullopt);
  r.ranges[0].lower.value.AssignTo(*date_);
  r.ranges[1].lower.value.AssignTo(*category_);
  EXPECT_EQ(date_->GetLong(), 73000);
  EXPECT_EQ(category_->GetText(), std::string("Car") + std::string(17, ' '));
}

}  // namespace
}  // namespace pw
