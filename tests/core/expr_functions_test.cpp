/*
 * Runs the expression language's built-in functions end to end: each case compiles a text through
 * the fixture, evaluates it as STRING and compares the result. Clock and random source are
 * replaced through process-wide setters. The fixture installs a clock pinned to one moment, each
 * random test installs a scripted source, and TearDown clears both. Variables bound in SetUp give
 * functions typed inputs. The last test builds expression nodes by hand to check that
 * unimplemented codes raise a runtime error.
 */
#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/dates.h"
#include "core/expr_fixture.h"
#include "core/expr_tree.h"

namespace pw {
namespace {

// Makes TODAY() and CLOCK() repeatable by always returning the same date and time.
class PinnedClock : public LocalClock {
 public:
  void Now(DateRecord& date, TimeRecord& time) const override {
    date.year = 2026;
    date.month = 6;
    date.day = 15;
    time = TimeRecord{12, 30, 15, 50};
  }
};

// Hands out the given 15-bit draws in order, then zeros.
class ScriptedRandom : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<int> draws) : draws_(std::move(draws)) {}
  // Once the script runs out every draw is 0; used() lets a test check how many draws an
  // evaluation consumed.
  int Draw15() override { return next_ < draws_.size() ? draws_[next_++] : 0; }
  size_t used() const { return next_; }

 private:
  std::vector<int> draws_;
  size_t next_ = 0;
};

class ExprFunctionsTest : public ExprFixture {
 protected:
  // The base SetUp runs first so the thread state is current before variables are bound. s has
  // declared length 8, which LEN(s) reports, and amount is a DECIMAL sized by DecimalBytes(9) with
  // 2 places.
  void SetUp() override {
    ExprFixture::SetUp();
    SetLocalClock(&clock_);
    TextVar("s", 8, "abc");
    Var("d", kDate).AssignLong(Date(3, 5, 2001));
    Var("amount", kDecimal, DecimalBytes(9), 2).AssignText("-1234.5");
  }
  // Runs in the reverse order of SetUp, clearing the process-wide clock and random source before
  // the base releases the thread state.
  void TearDown() override {
    SetLocalClock(nullptr);
    SetRandomSource(nullptr);
    ExprFixture::TearDown();
  }

  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // A failure names the case and shows the expression text.
  void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(Eval(c.text), c.expected) << c.name << ": " << c.text;
  }

  PinnedClock clock_;
};

TEST_F(ExprFunctionsTest, StringFunctions) {
  // A negative SUB start counts from the end, and a start before the text moves to its beginning.
  // CLIP removes only trailing blanks, ALL is capped at 65535 characters, and CENTER puts the odd
  // blank on the left. INSTRING's third argument is the step: with a step of 2, positions 1, 3 and
  // 5 of 'abcabc' are tried, so 'b' is found at 5, while a step of 3 tries 1 and 4 and misses.
  // CHOOSE with an index out of range takes the last value.
  RunCases({
      {"SubFromEnd", "SUB('abcde', -2, 2)", "de"},
      {"SubStartZero", "SUB('abcde', 0, 2)", "ab"},
      {"SubPastEnd", "SUB('abcde', 9, 2) & '|'", "|"},
      {"SubBeforeBeginning", "SUB('abcde', -9, 2)", "ab"},
      {"SubLengthDefaultsToRest", "SUB('abcde', 2)", "bcde"},
      {"SubStartDefaultsToOne", "SUB('abcde')", "abcde"},
      {"SubNegativeCountTakesRest", "SUB('abcde', 2, -1)", "bcde"},
      {"ClipDropsTrailingBlanks", "CLIP('ab  ') & '|'", "ab|"},
      {"ClipKeepsLeadingBlanks", "CLIP(' a ') & '|'", " a|"},
      {"ClipOfVariable", "CLIP(s) & '|'", "abc|"},
      {"AllRepeats", "ALL('ab', 5)", "ababa"},
      {"AllDefaultsTo255", "LEN(ALL('x'))", "255"},
      {"AllOfNothingIsBlanks", "ALL('', 3) & '|'", "   |"},
      {"AllNegativeWidthIsEmpty", "ALL('ab', -5) & '|'", "|"},
      {"AllHugeWidthIsCut", "LEN(ALL('x', 1000000000))", "65535"},
      {"CenterOddSurplusLeft", "CENTER('ab', 5)", "  ab "},
      {"CenterDefaultsToOwnLength", "CENTER('ab    ')", "  ab  "},
      {"CenterLosesBothEnds", "CENTER('abcdef', 2)", "cd"},
      {"LeftAligns", "LEFT('  ab', 4)", "ab  "},
      {"LeftDefaultsToOwnLength", "LEFT('  ab') & '|'", "ab  |"},
      {"LeftNegativeWidthIsEmpty", "LEFT('ab', -3) & '|'", "|"},
      {"RightAligns", "RIGHT('ab  ', 4)", "  ab"},
      {"RightDefaultsToOwnLength", "RIGHT('ab  ')", "  ab"},
      {"Upper", "UPPER('abC1')", "ABC1"},
      {"Lower", "LOWER('ABc1')", "abc1"},
      {"ChrOfCode", "CHR(65)", "A"},
      {"ChrTakesLowByte", "CHR(321)", "A"},
      {"ChrZeroIsOneCharacter", "LEN(CHR(0))", "1"},
      {"LenOfText", "LEN('abc')", "3"},
      {"LenOfStringVariableIsDeclaredLength", "LEN(s)", "8"},
      {"LenOfEmpty", "LEN('')", "0"},
      {"LenOfNumberText", "LEN(-12)", "3"},
      {"ValOfFirstCharacter", "VAL('AB')", "65"},
      {"ValOfEmptyIsZero", "VAL('')", "0"},
      {"ValIsUnsigned", "VAL(CHR(200))", "200"},
      {"NumericWithTrailingBlanks", "NUMERIC('12.5  ')", "1"},
      {"NumericWithComma", "NUMERIC('12,5')", "0"},
      {"NumericOfEmpty", "NUMERIC('')", "1"},
      {"InstringFound", "INSTRING('c', 'abcabc')", "3"},
      {"InstringFromStart", "INSTRING('c', 'abcabc', 1, 4)", "6"},
      {"InstringStepTwo", "INSTRING('b', 'abcabc', 2)", "5"},
      {"InstringStepMisses", "INSTRING('b', 'abcabc', 3)", "0"},
      {"InstringBackwards", "INSTRING('c', 'abcabc', -1)", "6"},
      {"InstringBackwardsFromStart", "INSTRING('c', 'abcabc', -1, 5)", "3"},
      {"InstringNotFound", "INSTRING('x', 'abc')", "0"},
      {"InstringEmptyNeedle", "INSTRING('', 'abc')", "0"},
      {"InstringNeedleLonger", "INSTRING('abcd', 'abc')", "0"},
      {"InstringStepZero", "INSTRING('a', 'abc', 0)", "0"},
      {"InstringHugeStep", "INSTRING('c', 'abcabc', 2147483647, 3)", "3"},
      {"ChooseMiddle", "CHOOSE(2, 'a', 'b', 'c')", "b"},
      {"ChooseLast", "CHOOSE(3, 'a', 'b', 'c')", "c"},
      {"ChooseBeyondTakesLast", "CHOOSE(5, 'a', 'b', 'c')", "c"},
      {"ChooseZeroTakesLast", "CHOOSE(0, 'a', 'b', 'c')", "c"},
      {"ChooseSingleValue", "CHOOSE(1, 'a')", "a"},
      {"ChooseNoValues", "CHOOSE(1) & '|'", "|"},
      {"ChooseNumbersAsText", "CHOOSE(2, 5, 6.5)", "6.5"},
      {"ChooseOmittedValue", "CHOOSE(1, , 'b') & '|'", "|"},
      {"InlistFirstMatch", "INLIST('b', 'a', 'b', 'b')", "2"},
      {"InlistNoMatch", "INLIST('z', 'a')", "0"},
      {"InlistBlankPadding", "INLIST('a  ', 'x', 'a')", "2"},
      {"InlistWithoutItems", "INLIST('a')", "0"},
      {"InlistManyItems",
       "INLIST('y', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, "
       "23, 'y')",
       "24"},
  });
}

TEST_F(ExprFunctionsTest, NumericFunctions) {
  // INRANGE allows enough tolerance for 0.1 + 0.2 to match 0.3. ROUND goes half away from zero; an
  // omitted or zero step gives 0, and a negative one keeps the value. BSHIFT shifts left for
  // positive counts and logically right for negative ones, so -1 shifted right by 28 leaves 15,
  // and counts of 32 give 0.
  RunCases({
      {"AbsOfNegative", "ABS(-2.5)", "2.5"},
      {"AbsOfText", "ABS('-3')", "3"},
      {"InrangeInside", "INRANGE(5, 1, 10)", "1"},
      {"InrangeAtBounds", "INRANGE(1, 1, 1)", "1"},
      {"InrangeAbove", "INRANGE(11, 1, 10)", "0"},
      {"InrangeWithinTolerance", "INRANGE(0.3, 0.1 + 0.2, 1)", "1"},
      {"IntTruncates", "INT(3.9)", "3"},
      {"IntTruncatesTowardZero", "INT(-3.9)", "-3"},
      {"IntOfText", "INT('7.5')", "7"},
      {"LogeOfOne", "LOGE(1)", "0"},
      {"LogeOfE", "ROUND(LOGE(2.718281828459045), 0.001)", "1"},
      {"Log10", "LOG10(1000)", "3"},
      {"Sqrt", "SQRT(16)", "4"},
      {"Sine", "SIN(0)", "0"},
      {"Cosine", "COS(0)", "1"},
      {"Tangent", "ROUND(TAN(ATAN(1)), 0.0001)", "1"},
      {"ArcSine", "ROUND(ASIN(1) * 2, 0.0001)", "3.1416"},
      {"ArcCosine", "ACOS(1)", "0"},
      {"ArcTangent", "ROUND(ATAN(1) * 4, 0.00001)", "3.14159"},
      {"RoundToHundredths", "ROUND(2.345, 0.01)", "2.35"},
      {"RoundNegativeAwayFromZero", "ROUND(-2.345, 0.01)", "-2.35"},
      {"RoundHalfAwayFromZero", "ROUND(-2.5, 1)", "-3"},
      {"RoundStepFiveIsUnits", "ROUND(1234.5, 5)", "1235"},
      {"RoundStepFiftyIsTens", "ROUND(1234.5, 50)", "1230"},
      {"RoundTensHalfUp", "ROUND(1235, 50)", "1240"},
      {"RoundSmallStepRoundsDown", "ROUND(0.3, 0.3)", "0"},
      {"RoundToTenThousandths", "ROUND(0.000123456, 0.0001)", "0.0001"},
      {"RoundLargeValue", "ROUND(123456789012345, 1000) = 123456789012000.0", "1"},
      {"RoundBelowHalfOfStepIsZero", "ROUND(0.004, 0.01)", "0"},
      {"RoundZero", "ROUND(0, 0.01)", "0"},
      {"RoundStepZero", "ROUND(5.5, 0)", "0"},
      {"RoundStepOmitted", "ROUND(5.5)", "0"},
      {"RoundNegativeStepKeepsValue", "ROUND(5.55, -1)", "5.55"},
      {"Band", "BAND(12, 10)", "8"},
      {"Bor", "BOR(12, 10)", "14"},
      {"Bxor", "BXOR(12, 10)", "6"},
      {"BandOfText", "BAND('12', 10)", "8"},
      {"BshiftLeft", "BSHIFT(1, 4)", "16"},
      {"BshiftRight", "BSHIFT(256, -4)", "16"},
      {"BshiftRightIsLogical", "BSHIFT(-1, -28)", "15"},
      {"BshiftIntoSignBit", "BSHIFT(1, 31)", "-2147483648"},
      {"BshiftBy32IsZero", "BSHIFT(1, 32)", "0"},
      {"BshiftRightBy31", "BSHIFT(-1, -31)", "1"},
      {"BshiftRightBy32IsZero", "BSHIFT(-1, -32)", "0"},
  });
}

TEST_F(ExprFunctionsTest, DateFunctions) {
  // DATE rolls a day past the month's end into the next month, and a day number outside the
  // supported range makes DAY and MONTH return 0. The 4501551 expected from CLOCK() equals 12 *
  // 360000 + 30 * 6000 + 15 * 100 + 50 + 1 for the pinned time record. AGE reports days, then
  // months, then years as the gap grows.
  RunCases({
      {"FirstDay", "DATE(1, 1, 1801)", "4"},
      {"LastDay", "DATE(12, 31, 9999)", "2994626"},
      {"BeforeFirstDay", "DATE(12, 31, 1800)", "-1"},
      {"DayRollsOver", "DATE(2, 30, 2001) = DATE(3, 2, 2001)", "1"},
      {"TodayFromClock", "TODAY() = DATE(6, 15, 2026)", "1"},
      {"ClockFromClock", "CLOCK()", "4501551"},
      {"DayOf", "DAY(d)", "5"},
      {"MonthOf", "MONTH(d)", "3"},
      {"YearOf", "YEAR(d)", "2001"},
      {"DayOfInvalid", "DAY(3)", "0"},
      {"MonthOfInvalid", "MONTH(2994627)", "0"},
      {"AgeInDays", "AGE(TODAY() - 30)", "30 DAYS"},
      {"AgeInMonths", "AGE(DATE(6, 15, 2024))", "24 MOS"},
      {"AgeInYears", "AGE(DATE(5, 15, 2024))", "2 YRS"},
      {"AgeAtBase", "AGE(DATE(1, 1, 2000), DATE(1, 1, 2010))", "10 YRS"},
  });
}

TEST_F(ExprFunctionsTest, FormatAndDeformat) {
  // A picture can be written bare or given as any string expression, including a concatenation. An
  // unknown picture shows the value unformatted, and DEFORMAT without a picture reads the number
  // from the text.
  RunCases({
      {"DateNumber", "FORMAT(DATE(3, 5, 2001), @d5.)", " 5.03.01"},
      {"DateVariable", "FORMAT(d, @d05.)", "05.03.01"},
      {"ZeroBlankWhenZero", "FORMAT(0, @d5.B) & '|'", "        |"},
      {"NumberWithGrouping", "FORMAT(-1234.5, @n-22.2)", "             -1,234.50"},
      {"DecimalVariable", "FORMAT(amount, @n-12.2)", "   -1,234.50"},
      {"PictureAsQuotedText", "FORMAT(2.345, '@n-10.4')", "    2.3450"},
      {"PictureFromConcatenation", "FORMAT(5, '@n' & 3)", "  5"},
      {"TextValue", "FORMAT('ab', @s4) & '|'", "ab  |"},
      {"InvalidPictureShowsValue", "FORMAT(12, '@Q')", "12"},
      {"DeformatDate", "DEFORMAT(' 5.03.01', @d5.) = DATE(3, 5, 2001)", "1"},
      {"DeformatNumber", "DEFORMAT('-1,234.50', @n-12.2) = -1234.5", "1"},
      {"DeformatWithoutPicture", "DEFORMAT('12.5') + 1", "13.5"},
  });
}

// The expectations match combining the draws as first << 30 | second << 15 | third, taken modulo
// the range width and added to the lower bound. For 10..20 the width is 11, and 1 << 15 = 32768
// leaves 10, giving 20. Equal or omitted bounds consume no draw, and reversed bounds behave like
// ordered ones.
TEST_F(ExprFunctionsTest, RandomDrawsThreeFifteenBitNumbers) {
  struct RandomCase {
    const char* name;
    const char* text;
    std::vector<int> draws;
    const char* expected;
    size_t used;
  } cases[] = {
      {"LowDraw", "RANDOM(10, 20)", {0, 0, 7}, "17", 3},
      {"MiddleDrawShifted", "RANDOM(10, 20)", {0, 1, 0}, "20", 3},
      {"HighDrawShifted", "RANDOM(10, 20)", {1, 0, 0}, "11", 3},
      {"EqualBoundsDrawNothing", "RANDOM(5, 5)", {9, 9, 9}, "5", 0},
      {"ReversedBounds", "RANDOM(20, 10)", {0, 0, 7}, "17", 3},
      {"FullLongRange", "RANDOM(-2147483648, 2147483647)", {3, 32767, 32767}, "2147483647", 3},
      {"OmittedBoundsAreZero", "RANDOM()", {1, 2, 3}, "0", 0},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh source, so used() counts only that evaluation, and the source is
    // detached before it goes out of scope.
    ScriptedRandom source(c.draws);
    SetRandomSource(&source);
    EXPECT_EQ(Eval(c.text), c.expected) << c.name;
    EXPECT_EQ(source.used(), c.used) << c.name;
    SetRandomSource(nullptr);
  }
}

TEST_F(ExprFunctionsTest, RandomDefaultStaysInRange) {
  // With no scripted source set, the default source answers; one compiled expression is evaluated
  // 200 times, and every result must fall in 1..6.
  auto expr = Compile("RANDOM(1, 6)");
  ASSERT_TRUE(expr);
  for (int i = 0; i < 200; ++i) {
    const int32_t v = EvaluateLong(*expr);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 6);
  }
}

TEST_F(ExprFunctionsTest, GetiniReadsTheNamedOrTheSystemProfile) {
  // XDG_CONFIG_HOME is pointed at a temporary directory, so the system profile is the win.ini
  // written there. The named file also holds a 2000-character value to show results are cut to
  // 1023 characters.
  const std::string dir = testing::TempDir() + "expr_getini";
  ASSERT_EQ(std::system(("mkdir -p " + dir + "/penwick").c_str()), 0);
  const std::string file = dir + "/app.ini";
  std::ofstream(file) << "[Sec]\nKey=Value\nLong=" << std::string(2000, 'x') << "\n";
  std::ofstream(dir + "/penwick/win.ini") << "[intl]\nsTime=.\n";
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  TextVar("file", 200, file);
  RunCases({
      {"Value", "GETINI('Sec', 'Key', 'def', file)", "Value"},
      {"MissingKeyGivesDefault", "GETINI('Sec', 'None', 'def', file)", "def"},
      {"TrailingBlanksRemoved", "GETINI('Sec  ', 'Key  ', 'def  ', file) & '|'", "Value|"},
      {"DefaultLosesTrailingBlanks", "GETINI('Sec', 'None', 'def  ', file) & '|'", "def|"},
      {"ResultCutTo1023", "LEN(GETINI('Sec', 'Long', '', file))", "1023"},
      {"EmptyFileNameReadsSystemProfile", "GETINI('intl', 'sTime', ':', '')", "."},
      {"OmittedFileNameReadsSystemProfile", "GETINI('intl', 'sTime', ':')", "."},
      {"MissingFileGivesDefault", "GETINI('Sec', 'Key', 'def', 'no/such.ini')", "def"},
  });
  // Restores the previous value, or removes the variable when it was unset.
  if (old) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(ExprFunctionsTest, UpperAndLowerFollowTheCaseTable) {
  // The case table is installed through the ORBCASE locale key, and the fixture's TearDown resets
  // the locale afterwards.
  ASSERT_EQ(SetLocaleKey("ORBCASE", "\xC0\xC1,\xE0\xE1"), 0);  // А Б / а б
  EXPECT_EQ(Eval("UPPER('\xE0\xE1x')"), "\xC0\xC1X");
  EXPECT_EQ(Eval("LOWER('\xC0\xC1X')"), "\xE0\xE1x");
}

// Nodes carrying a code no evaluator handles are built directly, with one or two empty children so
// unary and binary nodes have their operands. Each must report kNoReturnValue and halt with code
// 2, which the hooks record instead of ending the program.
TEST_F(ExprFunctionsTest, UnknownFunctionOrOperatorCodeIsRuntimeError406) {
  int number = 0, exit_code = -1;
  SetRuntimeErrorHook([&](int n, const std::string&) { number = n; });
  SetHaltHook([&](int code, const std::string&) { exit_code = code; });
  struct NodeCase {
    const char* name;
    NodeKind kind;
    ResultClass cls;
    int code;
  } cases[] = {
      {"LongFunction", NodeKind::kCall, ResultClass::kLong, 99},
      {"RealFunction", NodeKind::kCall, ResultClass::kReal, 0},
      {"StringFunction", NodeKind::kCall, ResultClass::kString, 45},
      {"TruthOperator", NodeKind::kUnary, ResultClass::kTruth, 99},
      {"RealOperator", NodeKind::kBinary, ResultClass::kReal, kOpConcat},
  };
  for (const auto& c : cases) {
    number = 0;
    auto node = std::make_unique<ExprNode>();
    node->kind = c.kind;
    node->cls = c.cls;
    node->code = c.code;
    if (c.kind != NodeKind::kCall) {
      node->children.push_back(std::make_unique<ExprNode>());
      if (c.kind == NodeKind::kBinary) node->children.push_back(std::make_unique<ExprNode>());
    }
    Expression expr(std::move(node));
    EvaluateString(expr);
    EXPECT_EQ(number, kNoReturnValue) << c.name;
    EXPECT_EQ(exit_code, 2) << c.name;
  }
  SetRuntimeErrorHook(nullptr);
  SetHaltHook(nullptr);
}

}  // namespace
}  // namespace pw
