/*
 * Tests compiling and evaluating expressions from end to end. Compile returns a tree, or null with
 * an error code, and the fixture's Eval gives the result as text or as "error N". The tests check
 * operator precedence, the comparison rules, constants and pictures, text read as a number,
 * subscripts, and evaluation as truth, long, real or onto the string stack. Other tests cover
 * compile errors, limits on nesting and height, printing a tree back as text, and the case table
 * used to match names.
 */
#include "core/expr.h"

#include <cmath>
#include <string>

#include "core/expr_fixture.h"
#include "core/string_stack.h"

namespace pw {
namespace {

class ExprTest : public ExprFixture {
 protected:
  // s is 8 characters wide, so "abc" reads back with 5 trailing blanks; q holds a quote for the
  // doubled-quote case.
  void SetUp() override {
    ExprFixture::SetUp();
    LongVar("n", 7);
    RealVar("r", 2.5);
    TextVar("s", 8, "abc");
    TextVar("q", 6, "it's");
    Var("d", kDate).AssignLong(73116);  // 5 March 2001
  }
};

struct EvalCase {
  const char* name;
  const char* text;
  const char* expected;  // EvaluateString
};

// Unary minus binds tighter than power: "-2 ^ 2" is 4. Power is left-associative: (2^3)^2 = 64.
// Modulus takes the sign of the dividend: -7 % 3 = -1. "1 + 2 & 3" joins "3" and "3" into "33". OR
// and XOR share one level, so "1 OR 1 XOR 1" is (1 OR 1) XOR 1 = 0. "3 > 2 > 1" compares the truth
// value 1 with 1 and gives 0.
TEST_F(ExprTest, EvaluatesAsText) {
  // Equal reals within a tolerance compare as equal and neither greater nor less, yet 1.0000001
  // still differs from 1. Text against a number compares as real, 10 > 9, while two texts compare
  // as text, where '1' sorts before '9'. "~<" means not less, so "1 ~< 2" is 0. In a picture,
  // commas inside parentheses belong to it, which makes @N(1, 2) 8 characters long, while a comma
  // outside ends it. A pattern keeps one trailing B, so @P##PB has length 6.
  const EvalCase cases[] = {
      // Binding order and associativity.
      {"MultiplyBeforeAdd", "2 + 3 * 4", "14"},
      {"ParenthesesFirst", "(2 + 3) * 4", "20"},
      {"UnaryMinusBeforePower", "-2 ^ 2", "4"},
      {"PowerLeftAssociative", "2 ^ 3 ^ 2", "64"},
      {"Modulus", "10 % 4", "2"},
      {"NegativeModulus", "-7 % 3", "-1"},
      {"SubtractLeftAssociative", "10 - 4 - 3", "3"},
      {"DivideLeftAssociative", "64 / 4 / 2", "8"},
      {"DivisionIsReal", "7 / 2", "3.5"},
      {"UnaryPlusHasNoEffect", "+5", "5"},
      {"DoubleMinus", "- -5", "5"},
      {"SumBeforeConcatenation", "1 + 2 & 3", "33"},
      {"ConcatenationBeforeComparison", "'a' & 'b' = 'ab'", "1"},
      {"AndBeforeOr", "1 OR 0 AND 0", "1"},
      {"OrThenXorLeftToRight", "1 OR 1 XOR 1", "0"},
      {"XorThenOrLeftToRight", "1 XOR 1 OR 1", "1"},
      {"NotLooserThanComparison", "NOT 1 = 2", "1"},
      {"NotTighterThanAnd", "NOT 0 AND 0", "0"},
      {"TildeIsNot", "~0", "1"},
      {"NotNotIsTruthOfNumber", "NOT NOT 5", "1"},
      {"NotNotIsTruthOfText", "NOT NOT 'x'", "1"},
      {"NotNotOfBlankText", "NOT NOT '  '", "0"},
      {"XorOfTwoTrue", "2 XOR 3", "0"},
      {"ComparisonsChainOnTruthValues", "3 > 2 > 1", "0"},
      // Comparison methods.
      {"TextWithTrailingBlanksIsEqual", "'abc' = 'abc  '", "1"},
      {"LongEqualsReal", "1 = 1.0", "1"},
      {"RealToleranceEqual", "0.1 + 0.2 = 0.3", "1"},
      {"RealToleranceNotGreater", "0.1 + 0.2 > 0.3", "0"},
      {"RealToleranceNotLess", "0.3 < 0.1 + 0.2", "0"},
      {"SmallButVisibleDifference", "1.0000001 = 1", "0"},
      {"TextLess", "'abc' < 'abd'", "1"},
      {"TextAgainstNumberIsReal", "'10' > 9", "1"},
      {"TwoTextsCompareAsText", "'10' > '9'", "0"},
      {"EqualLessIsLessOrEqual", "2 =< 2", "1"},
      {"EqualGreaterIsGreaterOrEqual", "3 => 2", "1"},
      {"TildeLessIsGreaterOrEqual", "1 ~< 2", "0"},
      {"TildeGreaterIsLessOrEqual", "1 ~> 2", "1"},
      {"LessGreaterIsNotEqual", "1 <> 2", "1"},
      {"DoubledQuoteInText", "q = 'it''s'", "1"},
      // Constants.
      {"LeadingPointReal", ".5 + 1", "1.5"},
      {"RealWithExponent", "1.5e2", "150"},
      {"RealWithNegativeExponent", "25.0E-1", "2.5"},
      {"DigitsBeyondLongMakeReal", "3000000000 + 1", "3000000001"},
      {"PictureConstantIsItsText", "@n10.2", "@n10.2"},
      {"PatternPictureWithBlank", "@P## ##P", "@P## ##P"},
      {"PatternTakesOneTrailingB", "LEN(@P##PB)", "6"},
      {"LowerCasePattern", "@p#)#p & '|'", "@p#)#p|"},
      {"PictureTildeTextIsLiteral", "@n~a b~5", "@n~a b~5"},
      {"PictureParenthesesHoldCommas", "LEN(@N(1, 2))", "8"},
      {"PictureEndsAtComma", "CHOOSE(2, @n5, 'x')", "x"},
      // Text read as a number.
      {"TextOperandOfArithmetic", "'12.5abc' + 1", "13.5"},
      {"TextWithExponentWithoutPoint", "'1e2' * 1", "100"},
      {"TextWithoutDigits", "'abc' + 1", "1"},
      // Bound variables.
      {"LongVariable", "n * 2", "14"},
      {"RealVariable", "r * 2", "5"},
      {"NameCaseDoesNotMatter", "N + R", "9.5"},
      {"StringVariableHasItsFullLength", "s & '|'", "abc     |"},
      {"DateIsItsDayNumber", "d + 1", "73117"},
      {"Subscript", "s[2]", "b"},
      {"SubscriptOutsideText", "s[20] & '|'", "|"},
      {"SubscriptZero", "s[0] & '|'", "|"},
      {"Slice", "s[2:3]", "bc"},
      {"SliceCutToText", "s[2:99]", "bc     "},
      {"SliceBackwardsIsEmpty", "s[3:2] & '|'", "|"},
      {"SliceFromBeforeStart", "s[-5:2]", "ab"},
  };
  // Text read as a number uses its leading numeric part and counts as 0 without digits. Subscripts
  // start at 1: an index outside the text gives empty text, and a slice is clipped to the
  // 8-character width, so s[2:99] keeps 7 characters and s[-5:2] starts at 1.
  for (const auto& c : cases) EXPECT_EQ(Eval(c.text), c.expected) << c.name << ": " << c.text;
}

// Each pair is split at its first comma. The "'a', 'a '" pair covers trailing-blank equality and
// the last pair covers real tolerance. "NOT a = b" negates the whole comparison because NOT binds
// looser than =.
TEST_F(ExprTest, NotEqualFormsAgree) {
  for (const char* pair : {"1, 2", "2, 2", "'a', 'a '", "'a', 'b'", "0.1 + 0.2, 0.3"}) {
    const std::string p = pair;
    const std::string a = p.substr(0, p.find(','));
    const std::string b = p.substr(p.find(',') + 1);
    const std::string expected = Eval(a + " <> " + b);
    EXPECT_EQ(Eval(a + " ~= " + b), expected) << pair;
    EXPECT_EQ(Eval("NOT " + a + " = " + b), expected) << pair;
    EXPECT_EQ(Eval(a + " =< " + b), Eval(a + " <= " + b)) << pair;
  }
}

// Text is true when not blank, so '0' is true while its number is 0. The long value truncates
// toward zero (-3.9 gives -3) and saturates at the int32 limits. "1 & 2" is the text "12", which
// reads as 12.
TEST_F(ExprTest, EvaluatesInEveryClass) {
  struct Case {
    const char* name;
    const char* text;
    bool truth;
    int32_t as_long;
    double as_real;
  } cases[] = {
      {"NumericText", "'12.7abc'", true, 12, 12.7},
      {"BlankTextIsFalse", "'   '", false, 0, 0},
      {"TextZeroIsTrue", "'0'", true, 0, 0},
      {"NegativeRealTruncates", "-3.9", true, -3, -3.9},
      {"ComparisonIsOneOrZero", "2 > 1", true, 1, 1},
      {"RealZeroIsFalse", "0.0", false, 0, 0},
      {"ConcatenatedDigits", "1 & 2", true, 12, 12},
      {"LargeRealSaturatesAsLong", "1.0e20", true, 2147483647, 1e20},
      {"LargeNegativeSaturates", "-1.0e20", true, -2147483647 - 1, -1e20},
  };
  for (const auto& c : cases) {
    auto expr = Compile(c.text);
    ASSERT_TRUE(expr) << c.name;
    EXPECT_EQ(EvaluateTruth(*expr), c.truth) << c.name;
    EXPECT_EQ(EvaluateLong(*expr), c.as_long) << c.name;
    EXPECT_DOUBLE_EQ(EvaluateReal(*expr), c.as_real) << c.name;
  }
}

// Arithmetic gives a real even for long operands ("1 + 1"), a comparison gives a truth value, and
// a date variable is in the long class.
TEST_F(ExprTest, ResultClassOfTree) {
  struct Case {
    const char* text;
    ResultClass cls;
  } cases[] = {
      {"1", ResultClass::kLong},      {"1.5", ResultClass::kReal},      {"1 + 1", ResultClass::kReal},
      {"'a'", ResultClass::kString},  {"1 & 1", ResultClass::kString},  {"1 = 1", ResultClass::kTruth},
      {"@n5", ResultClass::kPicture}, {"LEN('a')", ResultClass::kLong}, {"s", ResultClass::kString},
      {"d", ResultClass::kLong},      {"r", ResultClass::kReal},        {"s[1]", ResultClass::kString},
  };
  for (const auto& c : cases) {
    auto expr = Compile(c.text);
    ASSERT_TRUE(expr) << c.text;
    EXPECT_EQ(expr->Class(), c.cls) << c.text;
  }
}

// Real division by zero gives infinity, and the long view saturates it to the int32 maximum.
TEST_F(ExprTest, DivisionByZeroGivesInfinityNotACrash) {
  auto expr = Compile("1 / 0");
  ASSERT_TRUE(expr);
  EXPECT_TRUE(std::isinf(EvaluateReal(*expr)));
  EXPECT_EQ(EvaluateLong(*expr), 2147483647);
}

// The tree is compiled once; after the assignment it reads the new value without being compiled
// again.
TEST_F(ExprTest, VariablesAreReadAtEvaluation) {
  ValueRef& firm = TextVar("Glo:Firm", 10, "ACME");
  auto expr = Compile("glo:firm = 'ACME'");
  ASSERT_TRUE(expr);
  EXPECT_TRUE(EvaluateTruth(*expr));
  firm.AssignText("Other");
  EXPECT_FALSE(EvaluateTruth(*expr));
}

// The pushed "below" shows that evaluation leaves the result on top without using what lies
// beneath. At(1) counts from the top.
TEST_F(ExprTest, StringResultLeftOnTheStringStack) {
  auto expr = Compile("'ab' & 'cd'");
  ASSERT_TRUE(expr);
  TheStringStack().PushCopy("below");
  EvaluateToStringStack(*expr);
  ASSERT_EQ(TheStringStack().Count(), 2);
  EXPECT_EQ(TheStringStack().Top(), "abcd");
  EXPECT_EQ(TheStringStack().At(1), "below");
}

// ClearError before each case makes ErrorCode show that case alone, since a failure sets both the
// out value and the current error. The NUL case passes an explicit length of 6 so the text after
// the NUL is kept. "1E5" fails because an exponent needs a point, and "12." fails because a point
// needs digits after it.
TEST_F(ExprTest, CompilationFailures) {
  struct Case {
    const char* name;
    std::string_view text;
    int error;
  } cases[] = {
      {"EmptyText", "", kInvalidExpression},
      {"OnlyBlanks", "   ", kInvalidExpression},
      {"MissingOperand", "1 +", kInvalidExpression},
      {"UnclosedParenthesis", "(1 + 2", kInvalidExpression},
      {"ExtraClosingParenthesis", "1 + 2)", kInvalidExpression},
      {"TrailingText", "1 2", kInvalidExpression},
      {"TrailingName", "n n", kInvalidExpression},
      {"UnterminatedString", "'abc", kInvalidExpression},
      {"UnknownCharacter", "1 # 2", kInvalidExpression},
      {"ControlCharacter", "1 +\x01 2", kInvalidExpression},
      {"NulCharacter", std::string_view("1 +\0 2", 6), kInvalidExpression},
      {"PointWithoutDigits", "12.", kInvalidExpression},
      {"ExponentWithoutPoint", "1E5", kInvalidExpression},
      {"FunctionWithoutParentheses", "LEN", kInvalidExpression},
      {"TooManyArguments", "LEN('a', 'b')", kInvalidExpression},
      {"ArgumentsForNoArgumentFunction", "TODAY(1)", kInvalidExpression},
      {"EmptyArgumentsForNoArgumentFunction", "TODAY(,)", kInvalidExpression},
      {"UnclosedCall", "LEN('a'", kInvalidExpression},
      {"SeveralIndices", "s[1, 2]", kInvalidExpression},
      {"UnclosedSubscript", "s[1", kInvalidExpression},
      {"KeywordAsOperand", "AND", kInvalidExpression},
      {"NotAsRightOperand", "1 = NOT 2", kInvalidExpression},
      {"TildeAlone", "1 ~ 2", kInvalidExpression},
      {"UnboundName", "nobody + 1", kNoBind},
      {"UnboundNameInCall", "LEN(nobody)", kNoBind},
      {"QuestionMarkNameUnbound", "?BROWSE:1", kNoBind},
  };
  for (const auto& c : cases) {
    ClearError();
    int error = -1;
    EXPECT_FALSE(Compile(c.text, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(ErrorCode(), c.error) << c.name;
  }
}

// A successful compile sets the out value to 0 but leaves the current error, 35, unchanged.
TEST_F(ExprTest, SuccessLeavesTheCurrentErrorAlone) {
  SetError(35);
  int error = -1;
  EXPECT_TRUE(Compile("n + 1", &error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ErrorCode(), 35);
}

// An omitted start makes SUB begin at 1 ("ab"), an omitted length takes the rest ("bcde"), and
// LEN() gives 0.
TEST_F(ExprTest, OmittedArgumentsCompile) {
  EXPECT_EQ(Eval("SUB('abcde',,2)"), "ab");
  EXPECT_EQ(Eval("SUB('abcde', 2, )"), "bcde");
  EXPECT_EQ(Eval("LEN()"), "0");
}

// nested builds levels copies of open, then core, then levels copies of close. The nesting limit
// covers parentheses, unary minus, NOT and calls, and a separate height limit covers long operator
// chains. 100000 unclosed parentheses are refused with an error rather than failing fatally.
TEST_F(ExprTest, DeepNestingIsRefusedNotFatal) {
  auto nested = [](int levels, const char* open, const char* core, const char* close) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += core;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool compiles;
  } cases[] = {
      {"ParenthesesWithinLimit", nested(150, "(", "1", ")"), true},
      {"ParenthesesBeyondLimit", nested(kMaxExpressionNesting + 1, "(", "1", ")"), false},
      {"HostileParentheses", std::string(100000, '('), false},
      {"MinusesBeyondLimit", nested(kMaxExpressionNesting + 1, "-", "1", ""), false},
      {"NotsBeyondLimit", nested(kMaxExpressionNesting + 1, "NOT ", "1", ""), false},
      {"CallsBeyondLimit", nested(kMaxExpressionNesting + 1, "ABS(", "1", ")"), false},
      {"LongChainWithinHeight", "1" + nested(kMaxExpressionHeight - 2, "+1", "", ""), true},
      {"LongChainBeyondHeight", "1" + nested(kMaxExpressionHeight + 5, "+1", "", ""), false},
  };
  for (const auto& c : cases) {
    int error = 0;
    auto expr = Compile(c.text, &error);
    EXPECT_EQ(expr != nullptr, c.compiles) << c.name;
    if (!c.compiles) {
      // A refused depth reports the same kInvalidExpression as a syntax error.
      EXPECT_EQ(error, kInvalidExpression) << c.name;
    }
  }
  // 1 plus kMaxExpressionHeight - 2 ones adds up to kMaxExpressionHeight - 1.
  auto chain = Compile("1" + nested(kMaxExpressionHeight - 2, "+1", "", ""));
  ASSERT_TRUE(chain);
  EXPECT_EQ(EvaluateLong(*chain), kMaxExpressionHeight - 1);
}

// Printing puts one blank around operators, writes functions in upper case and uses one spelling
// per operator (~= as <>, ~< as >=). Names, real constants and pictures stay as written.
// Parentheses are kept only where precedence or a right operand of the same level needs them.
// Compiling the printed text and printing it again must give the same text.
TEST_F(ExprTest, PrintsBackAsText) {
  struct Case {
    const char* name;
    const char* text;
    const char* printed;
  } cases[] = {
      {"Spacing", "n+1", "n + 1"},
      {"PrecedenceNeedsNoParentheses", "2+3*4", "2 + 3 * 4"},
      {"ParenthesesKept", "(2+3)*4", "(2 + 3) * 4"},
      {"RedundantParenthesesDropped", "((n))", "n"},
      {"RightOperandOfSameLevel", "1-(2-3)", "1 - (2 - 3)"},
      {"LeftOperandOfSameLevel", "(1-2)-3", "1 - 2 - 3"},
      {"MinusBeforePower", "-2^2", "-2 ^ 2"},
      {"PowerOfNegative", "2^-2", "2 ^ -2"},
      {"NegatedSum", "-(1+2)", "-(1 + 2)"},
      {"NotEqualSpellings", "n~=1 OR n<>2", "n <> 1 OR n <> 2"},
      {"TildeNot", "~n", "NOT n"},
      {"TwoTokenOperators", "n=<1 AND n=>2 AND n~<3 AND n~>4", "n <= 1 AND n >= 2 AND n >= 3 AND n <= 4"},
      {"NotOfComparison", "NOT n = 1", "NOT n = 1"},
      {"NotOfConjunction", "NOT (n AND r)", "NOT (n AND r)"},
      {"ComparisonOfNot", "1 = (NOT n)", "1 = (NOT n)"},
      {"DisjunctionInsideConjunction", "(n OR r) AND s", "(n OR r) AND s"},
      {"Concatenation", "'a'&n", "'a' & n"},
      {"QuotesDoubled", "q='it''s'", "q = 'it''s'"},
      {"FunctionsInUpperCase", "sub(s,,2)", "SUB(s, , 2)"},
      {"EmptyArguments", "today()", "TODAY()"},
      {"PictureArgument", "format(n,@n10.2)", "FORMAT(n, @n10.2)"},
      {"NamesAsWritten", "TLY:date", "TLY:date"},
      {"Slice", "s[1:2]", "s[1 : 2]"},
      {"PictureBeforeClosingBracket", "s[1 : @n5 ]", "s[1 : @n5 ]"},
      {"RealAsSpelled", ".50 + 1.5e2", ".50 + 1.5e2"},
      {"ModulusAndDivision", "n%2/3", "n % 2 / 3"},
      {"XorAndOr", "n XOR r OR s", "n XOR r OR s"},
  };
  // Binding TLY:Date lets "TLY:date" compile, and its printed form keeps the case in which it was
  // written.
  TextVar("TLY:Date", 4, "x");
  for (const auto& c : cases) {
    auto expr = Compile(c.text);
    ASSERT_TRUE(expr) << c.name;
    const std::string printed = PrintExpression(*expr);
    EXPECT_EQ(printed, c.printed) << c.name;
    auto again = Compile(printed);
    ASSERT_TRUE(again) << c.name;
    EXPECT_EQ(PrintExpression(*again), printed) << c.name;
  }
}

// CountingSource counts the draws that RANDOM makes. A non-zero count shows that the right side
// ran even though the left side already decided the result.
TEST_F(ExprTest, AndAndOrEvaluateBothSides) {
  struct CountingSource : RandomSource {
    int draws = 0;
    int Draw15() override { return ++draws; }
  } source;
  SetRandomSource(&source);
  for (const char* text : {"0 AND RANDOM(1, 9) > 0", "1 OR RANDOM(1, 9) > 0"}) {
    source.draws = 0;
    auto expr = Compile(text);
    ASSERT_TRUE(expr) << text;
    EvaluateTruth(*expr);
    EXPECT_EQ(source.draws, 3) << text;
  }
  // Removes the counting source so later tests do not draw from it.
  SetRandomSource(nullptr);
}

TEST_F(ExprTest, CyrillicNamesMatchAcrossCaseWithCaseTable) {
  // "ИМЯ" bound, "имя" written; only letters with case partners start names.
  EXPECT_EQ(SetLocaleKey("ORBCASE", "\xC8\xCC\xDF,\xE8\xEC\xFF"), 0);
  LongVar("\xC8\xCC\xDF", 42);
  EXPECT_EQ(Eval("\xE8\xEC\xFF + 1"), "43");
  // Without the table the lower-case spelling no longer reaches the binding and gives error 800,
  // not 801.
  ResetLocale();
  EXPECT_EQ(Eval("\xE8\xEC\xFF + 1"), "error 800");
}

}  // namespace
}  // namespace pw
