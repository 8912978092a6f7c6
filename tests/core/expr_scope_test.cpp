/*
 * Tests how names are bound and looked up through the per-thread scope chain. Binding helpers put
 * a name in the innermost scope, PushScope(true) lets lookup continue outward, and
 * PushScope(false) stops the lookup at that scope. PopScope and ClearScope undo bindings, and an
 * unknown name compiles to error 801. Other tests cover name matching without regard to case, how
 * bound names are cut, built-ins that a binding can shadow, how the result class follows the type
 * code, and a mismatched pop, which is caught through hooks.
 */
#include <thread>

#include "core/expr_fixture.h"

namespace pw {
namespace {

// The hooks installed here capture this, so TearDown has to remove them before the fixture goes
// away.
class ExprScopeTest : public ExprFixture {
 protected:
  // Installs hooks so a fatal runtime error is recorded and returns.
  void CatchRuntimeErrors() {
    // Records the error number and text instead of the default handling.
    SetRuntimeErrorHook([this](int number, const std::string& text) {
      error_number_ = number;
      error_text_ = text;
    });
    // Records the exit code of the halt that follows a fatal runtime error.
    SetHaltHook([this](int code, const std::string&) { exit_code_ = code; });
  }
  // Resets both hooks so later tests get the default behaviour and no lambda outlives its fixture.
  void TearDown() override {
    SetRuntimeErrorHook(nullptr);
    SetHaltHook(nullptr);
    ExprFixture::TearDown();
  }
  int error_number_ = 0;
  std::string error_text_;
  int exit_code_ = -1;
};

// The filter spells the names differently from their bindings (TLY:DATE for TLY:Date, Glo:Firm for
// GLO:FIRM). The date 73116 lies within 73000..73200 and both firms are equal, so the filter is
// true.
TEST_F(ExprScopeTest, FilterOfTheBookCompilesWithNamesInAnyCase) {
  Var("TLY:Date", kDate).AssignLong(73116);
  LongVar("Glo:DateBegin", 73000);
  LongVar("Glo:DateEnd", 73200);
  TextVar("TLY:Firm", 40, "ACME");
  TextVar("GLO:FIRM", 40, "ACME");
  auto expr = Compile("TLY:DATE >= Glo:DateBegin AND TLY:DATE <= Glo:DateEnd AND (Tly:Firm=Glo:Firm)");
  ASSERT_TRUE(expr);
  EXPECT_TRUE(EvaluateTruth(*expr));
}

// "X" differs from "x" only in case, so it rebinds the same name and the later value wins.
TEST_F(ExprScopeTest, BindingTwiceKeepsTheSecond) {
  LongVar("x", 1);
  LongVar("X", 2);
  EXPECT_EQ(Eval("x"), "2");
}

// The steps run in order and share the chain state. Depth goes 1, 0, 1, 2, 3, and the three pops
// bring it back to 0, which is checked after the loop.
TEST_F(ExprScopeTest, ScopesHideAndShowOuterNames) {
  LongVar("outer", 1);
  struct Step {
    const char* name;
    void (*action)();
    const char* outer;  // Eval("outer") afterwards
  } steps[] = {
      {"PushHidesOuter", [] { PushScope(false); }, "error 801"},
      {"PopShowsOuterAgain", [] { PopScope(); }, "1"},
      {"PushKeepingOuterShowsIt", [] { PushScope(true); }, "1"},
      {"NestedKeepWalksOut", [] { PushScope(true); }, "1"},
      {"InnerStopHidesEverythingOutside", [] { PushScope(false); }, "error 801"},
      {"PopBackThroughKeeps",
       [] {
         PopScope();
         PopScope();
         PopScope();
       },
       "1"},
  };
  for (const auto& s : steps) {
    s.action();
    EXPECT_EQ(Eval("outer"), s.outer) << s.name;
  }
  EXPECT_EQ(TheScopeChain().Depth(), 0);
}

// The innermost scope lets the walk out, so b is found in the stopping scope, but the walk ends
// there and never reaches a.
TEST_F(ExprScopeTest, StopFlagOfAnOuterRecordEndsTheWalk) {
  LongVar("a", 1);
  PushScope(false);
  LongVar("b", 2);
  PushScope(true);
  EXPECT_EQ(Eval("b"), "2");          // one level out, no stop there
  EXPECT_EQ(Eval("a"), "error 801");  // beyond the record that stops
  PopScope();
  PopScope();
}

TEST_F(ExprScopeTest, InnerBindingShadowsOuter) {
  LongVar("x", 1);
  PushScope(true);
  LongVar("x", 2);
  EXPECT_EQ(Eval("x"), "2");
  PopScope();
  EXPECT_EQ(Eval("x"), "1");
}

// Names are resolved when the tree is compiled, so after the pop the tree still evaluates local as
// 5, giving 10, while a new lookup of local fails.
TEST_F(ExprScopeTest, CompiledTreeOutlivesItsScope) {
  PushScope(false);
  LongVar("local", 5);
  auto expr = Compile("local * 2");
  PopScope();
  ASSERT_TRUE(expr);
  EXPECT_EQ(EvaluateLong(*expr), 10);
  EXPECT_EQ(Eval("local"), "error 801");
}

// Only the innermost scope is emptied; the scope itself stays pushed, so the pop below still
// balances.
TEST_F(ExprScopeTest, ClearScopeForgetsItsNamesOnly) {
  LongVar("kept", 1);
  PushScope(true);
  LongVar("gone", 2);
  ClearScope();
  EXPECT_EQ(Eval("gone"), "error 801");
  EXPECT_EQ(Eval("kept + LEN('ab')"), "3");  // outer names and built-ins remain
  PopScope();
}

// A pop at depth 0 reports kMismatchedScope through the runtime-error hook, then halts with code
// 2, and leaves the depth at 0.
TEST_F(ExprScopeTest, PopWithoutScopeIsRuntimeError802) {
  CatchRuntimeErrors();
  PopScope();
  EXPECT_EQ(error_number_, kMismatchedScope);
  EXPECT_EQ(error_text_, "Mismatched PUSHSCOPE/POPSCOPE");
  EXPECT_EQ(exit_code_, 2);
  EXPECT_EQ(TheScopeChain().Depth(), 0);
}

// A bound name is cut at the first character that cannot appear in a name, keeping at most one $
// or # suffix. "Name$x" is therefore bound as "Name$", and writing "Name$x" does not reach it. The
// "a_1:b2" case shows that colons, digits and underscores are kept and that case is ignored.
TEST_F(ExprScopeTest, BoundNamesAreCut) {
  struct Case {
    const char* name;
    const char* bound;
    const char* written;
    bool found;
  } cases[] = {
      {"CutAtBlank", "Glo:Firm  ", "Glo:Firm", true},
      {"CutAtOtherCharacter", "LOC:Total-x", "LOC:Total", true},
      {"DollarKept", "Name$x", "Name$", true},
      {"NumberSignKept", "Count#", "Count#", true},
      {"OnlyOneSuffixKept", "Tag##", "Tag#", true},
      {"DigitsAndUnderscore", "a_1:b2", "A_1:B2", true},
      {"CutBeforeSuffixLetters", "Name$x", "Name$x", false},
  };
  for (const auto& c : cases) {
    PushScope(false);
    // Each case binds in its own stopping scope, so no binding from an earlier case can satisfy
    // the lookup.
    LongVar(c.bound, 9);
    EXPECT_EQ(Eval(c.written) == "9", c.found) << c.name;
    PopScope();
  }
}

// "+x" is cut to an empty name, so like "" it binds nothing. A null variable binds nothing either,
// which the lookup of "none" confirms.
TEST_F(ExprScopeTest, NothingIsBoundForAnEmptyNameOrNullVariable) {
  Variable v(kLong, 4);
  Bind("", &v.Ref());
  Bind("+x", &v.Ref());
  Bind("none", nullptr);
  EXPECT_EQ(Eval("none"), "error 801");
}

// Inside this scope "len" and "or" are read as the bound variables, so LEN can no longer be called
// and gives error 800. After the pop LEN is a function and OR an operator again: 2 OR 0 gives 1.
TEST_F(ExprScopeTest, BindingABuiltInNameReplacesItInThatScopeOnly) {
  PushScope(false);
  LongVar("Len", 3);
  LongVar("Or", 4);
  EXPECT_EQ(Eval("len + or"), "7");
  EXPECT_EQ(Eval("LEN('ab')"), "error 800");
  PopScope();
  EXPECT_EQ(Eval("LEN('ab') OR 0"), "1");
}

// A stopping scope hides outer bindings but not built-ins.
TEST_F(ExprScopeTest, BuiltInsAreFoundInsideAStoppingScope) {
  PushScope(false);
  EXPECT_EQ(Eval("LEN('abc') AND 1"), "1");
  PopScope();
}

// Fixed-size types pass 0 as the size; sized types pass 5.
TEST_F(ExprScopeTest, ResultClassFollowsTheTypeCode) {
  struct Case {
    const char* name;
    TypeCode type;
    int size;
    ResultClass cls;
  } cases[] = {
      {"Byte", kByte, 0, ResultClass::kLong},         {"Short", kShort, 0, ResultClass::kLong},
      {"Date", kDate, 0, ResultClass::kLong},         {"Time", kTime, 0, ResultClass::kLong},
      {"Long", kLong, 0, ResultClass::kLong},         {"Ulong", kULong, 0, ResultClass::kReal},
      {"Sreal", kSReal, 0, ResultClass::kReal},       {"Real", kReal, 0, ResultClass::kReal},
      {"Decimal", kDecimal, 5, ResultClass::kReal},   {"String", kString, 5, ResultClass::kString},
      {"Cstring", kCString, 5, ResultClass::kString}, {"Group", kGroup, 5, ResultClass::kString},
  };
  for (const auto& c : cases) {
    // Each case rebinds "v" in the same scope, which replaces the previous binding.
    Var("v", c.type, c.size);
    auto expr = Compile("v");
    ASSERT_TRUE(expr) << c.name;
    EXPECT_EQ(expr->Class(), c.cls) << c.name;
  }
}

// After the decimal is assigned from text, it acts as a real in arithmetic and comparison: 12.50 *
// 2 prints as 25.
TEST_F(ExprScopeTest, DecimalVariableTakesPartAsReal) {
  ValueRef& amount = Var("amount", kDecimal, DecimalBytes(9), 2);
  amount.AssignText("12.50");
  EXPECT_EQ(Eval("amount * 2"), "25");
  EXPECT_EQ(Eval("amount = 12.5"), "1");
}

// The new thread starts with its own chain at depth 0, whose scopes do not hold "mine", so
// compiling the name there fails with 801. The main thread's pushed scope is still in place
// afterwards.
TEST_F(ExprScopeTest, EachThreadHasItsOwnScopes) {
  LongVar("mine", 1);
  PushScope(true);
  std::string seen;
  int other_depth = -1;
  std::thread other([&] {
    int error = 0;
    seen = CompileExpression("mine", &error) ? "found" : "error " + std::to_string(error);
    other_depth = TheScopeChain().Depth();
  });
  other.join();
  EXPECT_EQ(seen, "error 801");
  EXPECT_EQ(other_depth, 0);
  EXPECT_EQ(TheScopeChain().Depth(), 1);
  PopScope();
}

}  // namespace
}  // namespace pw
