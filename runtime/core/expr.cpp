// Operator and function tables, the Expression object and the evaluation
// entry points.
#include "core/expr.h"

#include <iterator>

#include "core/expr_tree.h"
#include "core/string_stack.h"
#include "core/thread_state.h"

namespace pw {

namespace {

constexpr ResultClass kL = ResultClass::kLong;
constexpr ResultClass kR = ResultClass::kReal;
constexpr ResultClass kS = ResultClass::kString;

// FindBuiltin returns the entry at position code - 1, so each entry's place in this table is what
// its function code finds: code 1 gives MEMORY and code 44 gives GETINI. Moving an entry changes
// which function a code reaches. The third column is 0 for TODAY and CLOCK and 25 for CHOOSE and
// INLIST. The last column is the result class of the call.
constexpr BuiltinFunction kBuiltins[] = {
    {"MEMORY", kFnMemory, 1, kL},   {"SUB", kFnSub, 3, kS},           {"INSTRING", kFnInstring, 4, kL},
    {"CLIP", kFnClip, 1, kS},       {"ALL", kFnAll, 2, kS},           {"CENTER", kFnCenter, 2, kS},
    {"CHR", kFnChr, 1, kS},         {"DEFORMAT", kFnDeformat, 2, kS}, {"FORMAT", kFnFormat, 2, kS},
    {"LEFT", kFnLeft, 2, kS},       {"LEN", kFnLen, 1, kL},           {"LOWER", kFnLower, 1, kS},
    {"NUMERIC", kFnNumeric, 1, kL}, {"RIGHT", kFnRight, 2, kS},       {"UPPER", kFnUpper, 1, kS},
    {"VAL", kFnVal, 1, kL},         {"ABS", kFnAbs, 1, kR},           {"INRANGE", kFnInrange, 3, kL},
    {"INT", kFnInt, 1, kL},         {"LOGE", kFnLoge, 1, kR},         {"LOG10", kFnLog10, 1, kR},
    {"RANDOM", kFnRandom, 2, kL},   {"ROUND", kFnRound, 2, kR},       {"SQRT", kFnSqrt, 1, kR},
    {"SIN", kFnSin, 1, kR},         {"COS", kFnCos, 1, kR},           {"TAN", kFnTan, 1, kR},
    {"ASIN", kFnAsin, 1, kR},       {"ACOS", kFnAcos, 1, kR},         {"ATAN", kFnAtan, 1, kR},
    {"BAND", kFnBand, 2, kL},       {"BOR", kFnBor, 2, kL},           {"BXOR", kFnBxor, 2, kL},
    {"BSHIFT", kFnBshift, 2, kL},   {"TODAY", kFnToday, 0, kL},       {"CLOCK", kFnClock, 0, kL},
    {"DATE", kFnDate, 3, kL},       {"DAY", kFnDay, 1, kL},           {"MONTH", kFnMonth, 1, kL},
    {"YEAR", kFnYear, 1, kL},       {"AGE", kFnAge, 2, kS},           {"CHOOSE", kFnChoose, 25, kS},
    {"INLIST", kFnInlist, 25, kL},  {"GETINI", kFnGetini, 4, kS},
};
// This assertion fixes the table at 44 entries. FindBuiltin's range check is based on this count,
// so adding or dropping an entry fails the build.
static_assert(std::size(kBuiltins) == 44);

}  // namespace

std::span<const BuiltinFunction> BuiltinFunctions() { return kBuiltins; }

const BuiltinFunction* FindBuiltin(int code) {
  // Codes outside 1..44, such as 0, a negative value or 45, give nullptr instead of reading past
  // either end of the table.
  if (code < 1 || code > static_cast<int>(std::size(kBuiltins))) return nullptr;
  return &kBuiltins[code - 1];
}

// Binary operators are padded with a blank on each side. NOT has only a trailing blank and
// negation has none, so the printed forms are "NOT x" and "-x". Codes that are not operators give
// empty text.
std::string_view OperatorSpelling(int code) {
  switch (code) {
    case kOpPower:
      return " ^ ";
    case kOpMultiply:
      return " * ";
    case kOpDivide:
      return " / ";
    case kOpModulus:
      return " % ";
    case kOpNegate:
      return "-";
    case kOpAdd:
      return " + ";
    case kOpSubtract:
      return " - ";
    case kOpConcat:
      return " & ";
    case kOpEqual:
      return " = ";
    case kOpNotEqual:
      return " <> ";
    case kOpLess:
      return " < ";
    case kOpGreater:
      return " > ";
    case kOpLessEqual:
      return " <= ";
    case kOpGreaterEqual:
      return " >= ";
    case kOpNot:
      return "NOT ";
    case kOpAnd:
      return " AND ";
    case kOpOr:
      return " OR ";
    case kOpXor:
      return " XOR ";
    case kOpArgSeparator:
      return ", ";
    case kOpSliceSeparator:
      return " : ";
    default:
      return "";
  }
}

// Binding levels run from the loosest (1) to the tightest (9), and anything that is not an
// operator gets 0. In "A OR B AND C", AND (2) binds before OR (1). NOT (3) sits below the
// comparisons, so "NOT a = b" negates the comparison. Concatenation (5) sits below +, so "a & b +
// c" adds first.
int OperatorLevel(int code) {
  switch (code) {
    case kOpOr:
    case kOpXor:
      return 1;
    case kOpAnd:
      return 2;
    case kOpNot:
      return 3;
    case kOpEqual:
    case kOpNotEqual:
    case kOpLess:
    case kOpGreater:
    case kOpLessEqual:
    case kOpGreaterEqual:
      return 4;
    case kOpConcat:
      return 5;
    case kOpAdd:
    case kOpSubtract:
      return 6;
    case kOpMultiply:
    case kOpDivide:
    case kOpModulus:
      return 7;
    case kOpPower:
      return 8;
    case kOpNegate:
      return 9;
    default:
      return 0;
  }
}

ResultClass OperatorClass(int code) {
  // This treats every code from kOpPower through kOpSubtract as arithmetic, and relies on those
  // codes forming one contiguous block. Every other code, including comparisons, logic and
  // separators, is classed as truth.
  if (code >= kOpPower && code <= kOpSubtract) return ResultClass::kReal;
  if (code == kOpConcat) return ResultClass::kString;
  return ResultClass::kTruth;
}

Expression::Expression(std::unique_ptr<ExprNode> root) : root_(std::move(root)) {}
Expression::~Expression() = default;

// The root must not be null, since Class and Root both dereference it.
ResultClass Expression::Class() const { return root_->cls; }

// Each entry point starts at the root. The node functions convert the root's native class to the
// class asked for.
bool EvaluateTruth(const Expression& expr) { return NodeTruth(expr.Root()); }
int32_t EvaluateLong(const Expression& expr) { return NodeLong(expr.Root()); }
double EvaluateReal(const Expression& expr) { return NodeReal(expr.Root()); }
std::string EvaluateString(const Expression& expr) { return NodeText(expr.Root()); }

void EvaluateToStringStack(const Expression& expr) {
  // The text is evaluated into a local string first. The stack then holds its own copy.
  std::string text = NodeText(expr.Root());
  TheStringStack().PushCopy(text);
}

}  // namespace pw
