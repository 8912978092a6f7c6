// Expression evaluator and name binding.
//
// The program binds its variables and record fields to names (Bind) inside
// binding scopes (PushScope / PopScope), then compiles expression texts such
// as "TLY:DATE >= Glo:DateBegin AND TLY:DATE <= Glo:DateEnd" into trees and
// evaluates them as a truth value, LONG, REAL or STRING. Views also ask a
// three-valued question of a tree to learn which key range can hold
// passing records (AnalyseKeyRange).
//
// Invariants:
//  1. Scopes belong to one runtime thread (its ThreadState): one procedure's
//     PopScope never pops another thread's scope.
//  2. Every scope's name tree holds the keywords AND, OR, XOR, NOT and the
//     built-in functions from its first use on; a Bind of one of those names
//     replaces it in that scope only.
//  3. Names compare case-insensitively through the locale's case table and
//     collation weights as they are when the name is bound and looked up.
//  4. A compiled tree refers to the bound variables, not to the scope: it
//     stays usable after PopScope, as long as the variables themselves live.
//
// Scope life:
//   (no tree) -> current tree   [first Bind or Compile seeds it]
//   current   -> new, empty     [PushScope: the old tree is saved aside]
//   current   -> saved tree     [PopScope: the current tree is destroyed]
//   current   -> (no tree)      [ClearScope]
//
// Text is code page 1251 throughout. Errors are reported as codes through
// SetError (errors.h): 800 text does not compile, 801 a name is not bound;
// PopScope without an open scope and an unknown function or operator code
// are fatal runtime errors 802 and 406.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

class ValueRef;
struct ExprNode;

// What a node or a bound name yields. Truth values are computed as LONG 0/1.
enum class ResultClass : uint8_t { kTruth = 0, kLong = 1, kReal = 2, kPicture = 3, kString = 4 };

// The binding scopes of one runtime thread: the current scope's names and
// the chain of saved outer scopes. Use the free functions below for the
// calling thread's chain; the methods serve explicit chains (tests).
class ScopeChain {
 public:
  ScopeChain();
  ~ScopeChain();
  ScopeChain(const ScopeChain&) = delete;
  ScopeChain& operator=(const ScopeChain&) = delete;

  // Opens a new, empty current scope. Unless `keep_outer`, names of the
  // scopes outside it are not found until it is popped.
  void Push(bool keep_outer);
  // Destroys the current scope and makes the saved one current again.
  // Returns false (and changes nothing) when no scope is open.
  bool Pop();
  // Binds `name`, cut at its first character that is not a letter, digit,
  // "_" or ":" (one trailing "#", "$" or '"' is kept), to `variable` in the
  // current scope, replacing a binding of the same name there. An empty cut
  // name or a null variable binds nothing. The variable must outlive every
  // tree compiled while the name was visible.
  void Bind(std::string_view name, ValueRef* variable);
  // Destroys the current scope's names.
  void Clear();
  // Number of open scopes (PushScope calls not yet popped).
  int Depth() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The calling thread's chain (TheScopeChain()).
void PushScope(bool keep_outer = false);
// Fatal runtime error 802 when no scope is open.
void PopScope();
void Bind(std::string_view name, ValueRef* variable);
void ClearScope();

// A compiled expression tree. Owned by whoever compiled it.
class Expression {
 public:
  explicit Expression(std::unique_ptr<ExprNode> root);
  ~Expression();
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  ResultClass Class() const;
  const ExprNode& Root() const { return *root_; }

 private:
  std::unique_ptr<ExprNode> root_;
};

// Deepest nesting of parentheses, arguments and prefix operators, and the
// tallest tree, that compile; deeper texts fail with 800 rather than
// exhausting the stack.
constexpr int kMaxExpressionNesting = 200;
constexpr int kMaxExpressionHeight = 1000;

// Compiles `text` against the names visible in the calling thread's scopes
// (or in `scopes`). Returns nullptr when the text is not one complete
// expression (800) or names something not bound (801); the code is stored
// with SetError and, when `error` is given, in *error (0 on success; the
// current error is left alone then).
std::unique_ptr<Expression> CompileExpression(std::string_view text, int* error = nullptr);
std::unique_ptr<Expression> CompileExpression(std::string_view text, ScopeChain& scopes,
                                              int* error = nullptr);

// Evaluation reads the bound variables as they are now. Arithmetic is done
// in REAL; a STRING operand of arithmetic is read as a number by the
// standard decimal-to-binary conversion of its leading numeric text.
bool EvaluateTruth(const Expression& expr);
int32_t EvaluateLong(const Expression& expr);
double EvaluateReal(const Expression& expr);
std::string EvaluateString(const Expression& expr);
// Evaluates as STRING and pushes the text onto TheStringStack() as one
// owned entry (not stored when the stack is full).
void EvaluateToStringStack(const Expression& expr);

// The tree back as text, with the operators spelled " + ", " AND ", ...,
// parentheses only where the binding order needs them, names as written
// and functions in upper case. Compiling the text gives the same tree.
std::string PrintExpression(const Expression& expr);

// ---- RANDOM -------------------------------------------------------------

// The generator behind RANDOM(low, high). Tests pin it.
struct RandomSource {
  virtual ~RandomSource() = default;
  // One draw of 0..32767.
  virtual int Draw15() = 0;
};
// Replaces the generator for the whole process (nullptr: the default one,
// a per-thread pseudo-random generator seeded at first use). Set it before
// runtime threads start; the caller keeps ownership.
void SetRandomSource(RandomSource* source);

// ---- Key ranges -----------------------------------------------------------
//
// A view asks what the key components it has fixed so far already decide
// about the records it is about to read, and which range of each component
// can hold records that pass.
//
// Contract:
//  - A variable counts as belonging to the record when its reference (the
//    pointer bound with Bind) is in `record_fields` or is a key component.
//    Everything else (globals, constants, TODAY() ...) is record-independent.
//  - A fixed component's current value must be in its variable (the view
//    has loaded it into the record buffer); a part of the tree that depends
//    on no record field other than fixed components is evaluated.
//  - verdict: 0 every record with these fixed values passes, 1 none passes,
//    2 undecided. AND is 1 when either side is 1, 0 when both are 0; OR is 0
//    when either side is 0, 1 when both are 1; NOT swaps 0 and 1; XOR is
//    decided only when both sides are; anything else that depends on an
//    open record field is 2.
//  - Limits come from comparisons between a key component (a plain
//    variable) and a record-independent part, and only from those joined to
//    the root by AND (a limit under OR, XOR or NOT would not restrict the
//    whole filter): ">" and ">=" raise the lower limit, "<" and "<=" lower
//    the upper limit, "=" sets both; "<>" sets none. The value is held in
//    the comparison's working class (LONG, REAL or STRING).
//  - Limits are a hint to skip records: the per-record test still decides.
//    STRING limits follow the evaluator's comparison (collation, trailing
//    blanks ignored); REAL limits compare within the evaluator's tolerance.
//
// Example: key TLY:PRIMARY with components (TLY:Date, ...) and the filter
// "TLY:DATE >= Glo:DateBegin AND TLY:DATE <= Glo:DateEnd AND
// (Tly:Firm=Glo:Firm)": ranges[0] is [DateBegin, DateEnd], both inclusive;
// with the date fixed outside that range the verdict is 1.

struct KeyRangeQuery {
  struct Component {
    const ValueRef* field = nullptr;
    bool fixed = false;
  };
  std::vector<const ValueRef*> record_fields;
  std::vector<Component> components;  // in key order
};

enum KeyVerdict : int { kKeyPasses = 0, kKeyFails = 1, kKeyUndecided = 2 };

struct KeyValue {
  ResultClass cls = ResultClass::kLong;  // kLong, kReal or kString
  int32_t long_value = 0;
  double real_value = 0;
  std::string text;

  // Stores the value into `target` (e.g. a key component before seeking).
  void AssignTo(ValueRef& target) const;
};

struct KeyLimit {
  bool set = false;
  bool inclusive = true;  // false for ">" and "<"
  KeyValue value;
};

struct KeyComponentRange {
  KeyLimit lower;
  KeyLimit upper;
};

struct KeyRangeResult {
  int verdict = kKeyUndecided;
  std::vector<KeyComponentRange> ranges;  // one per query component
};

KeyRangeResult AnalyseKeyRange(const Expression& expr, const KeyRangeQuery& query);

}  // namespace pw
