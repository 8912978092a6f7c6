// Inside the expression evaluator: tree nodes, symbols, operator and
// function codes. Only the evaluator's own files and its tests include this.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/expr.h"

namespace pw {

class ValueRef;

// Operator codes. Their order is the order of the operator table; binding
// strength is given by OperatorLevel.
enum ExprOperator : uint8_t {
  kOpPower = 2,
  kOpMultiply = 3,
  kOpDivide = 4,
  kOpModulus = 5,
  kOpNegate = 6,
  kOpAdd = 7,
  kOpSubtract = 8,
  kOpConcat = 9,
  kOpEqual = 10,
  kOpNotEqual = 11,
  kOpLess = 12,
  kOpGreater = 13,
  kOpLessEqual = 14,
  kOpGreaterEqual = 15,
  kOpNot = 16,
  kOpAnd = 17,
  kOpOr = 18,
  kOpXor = 19,
  kOpArgSeparator = 20,
  kOpSliceSeparator = 21,
};

enum ExprFunction : uint8_t {
  kFnProcedure = 0,  // a bound procedure; none can be bound here
  kFnMemory = 1,
  kFnSub,
  kFnInstring,
  kFnClip,
  kFnAll,
  kFnCenter,
  kFnChr,
  kFnDeformat,
  kFnFormat,
  kFnLeft,
  kFnLen,
  kFnLower,
  kFnNumeric,
  kFnRight,
  kFnUpper,
  kFnVal,
  kFnAbs,
  kFnInrange,
  kFnInt,
  kFnLoge,
  kFnLog10,
  kFnRandom,
  kFnRound,
  kFnSqrt,
  kFnSin,
  kFnCos,
  kFnTan,
  kFnAsin,
  kFnAcos,
  kFnAtan,
  kFnBand,
  kFnBor,
  kFnBxor,
  kFnBshift,
  kFnToday,
  kFnClock,
  kFnDate,
  kFnDay,
  kFnMonth,
  kFnYear,
  kFnAge,
  kFnChoose,
  kFnInlist,
  kFnGetini = 44,
};

struct BuiltinFunction {
  std::string_view name;
  uint8_t code;
  uint8_t max_args;
  ResultClass cls;
};
// The 44 built-in functions in code order.
std::span<const BuiltinFunction> BuiltinFunctions();
// The entry of `code`, or nullptr.
const BuiltinFunction* FindBuiltin(int code);

// The printed spelling of an operator (" + ", "NOT ", ...), "" if unknown.
std::string_view OperatorSpelling(int code);
// Grammar level of an operator, loosest 1 (OR, XOR) to tightest 9 (unary
// minus); 0 for an unknown code.
int OperatorLevel(int code);
// The result class an operator yields.
ResultClass OperatorClass(int code);

// ---- Symbols --------------------------------------------------------------

struct Symbol {
  enum class Kind : uint8_t { kKeyword, kFunction, kVariable };
  std::string name;  // as bound
  Kind kind = Kind::kVariable;
  int code = 0;      // operator code (keyword) or function code
  int max_args = 0;  // functions
  ResultClass cls = ResultClass::kLong;
  ValueRef* ref = nullptr;  // variables
};

// The result class of a bound variable of type `type_code`.
ResultClass ClassOfType(int type_code);
// Characters of names: letters (a case partner in the case table, or an
// ASCII letter), digits (class letter or digit), "_" and ":".
bool IsNameStart(uint8_t c);
bool IsNameChar(uint8_t c);
bool IsNameSuffix(uint8_t c);  // "#", "$", '"'

// Finds `name` as a lookup through `scopes` does (current tree, then the
// saved trees out to the first stop); seeds the current tree if needed.
const Symbol* LookupSymbol(ScopeChain& scopes, std::string_view name);

// ---- Tree -------------------------------------------------------------------

enum class NodeKind : uint8_t {
  kConstant,   // value in long_value / real_value / text
  kVariable,   // ref, name in text
  kUnary,      // code, children[0]
  kBinary,     // code, children[0] op children[1]
  kCall,       // code, children = argument slots given (null: omitted)
  kSubscript,  // ref, name in text, children = indices
  kSlice,      // ref, name in text, children = start, end
};

struct ExprNode {
  NodeKind kind = NodeKind::kConstant;
  ResultClass cls = ResultClass::kLong;
  int code = 0;
  int32_t long_value = 0;
  double real_value = 0;
  // String or picture constant: the text. Numeric constant: its spelling.
  // Variable: the name as written.
  std::string text;
  ValueRef* ref = nullptr;
  std::vector<std::unique_ptr<ExprNode>> children;
  int height = 1;
};

// Node evaluation (expr_eval.cpp).
bool NodeTruth(const ExprNode& node);
int32_t NodeLong(const ExprNode& node);
double NodeReal(const ExprNode& node);
std::string NodeText(const ExprNode& node);
// Three-way comparison of two nodes by their result classes: integer when
// both are truth/LONG, text when both are STRING or picture, else REAL.
int CompareNodes(const ExprNode& left, const ExprNode& right);
// REAL comparison with the evaluator's tolerance: equal when the difference
// is 0 or its binary exponent is more than 50 below that of the larger
// operand (0 counts as 1.0).
int CompareReals(double a, double b);

// Function calls by class (expr_functions.cpp).
int32_t CallLong(const ExprNode& call);
double CallReal(const ExprNode& call);
std::string CallText(const ExprNode& call);

// ROUND(x, step) (expr_functions.cpp).
double RoundToStep(double x, double step);

}  // namespace pw
