// Evaluation of expression trees. Each node computes natively in its own
// result class; asking for another class converts the native value:
// LONG -> REAL exactly, REAL -> LONG truncating (saturated), numbers -> text
// by the LONG and REAL rules, text -> numbers by the standard
// decimal-to-binary conversion of its leading numeric text.
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/expr_tree.h"
#include "core/string_stack.h"
#include "core/value.h"

namespace pw {

namespace {

// Truth counts as integral because truth values are held as LONG 0/1. PICTURE counts as text.
bool IsIntegral(ResultClass c) { return c == ResultClass::kTruth || c == ResultClass::kLong; }
bool IsText(ResultClass c) { return c == ResultClass::kString || c == ResultClass::kPicture; }

int32_t NoReturnValue() {
  // RuntimeError halts the program unless a halt hook returns. If it does return, the caller gets
  // 0.
  RuntimeError(kNoReturnValue);
  return 0;
}

// Truth and LONG nodes.
int32_t LongNative(const ExprNode& n) {
  // Any kind-and-code pairing not handled below falls through to error 406.
  switch (n.kind) {
    case NodeKind::kConstant:
      return n.long_value;
    case NodeKind::kVariable:
      return n.ref->GetLong();
    case NodeKind::kUnary:
      // NOT reads its child's truth whatever the child's class, so NOT 5 gives 0.
      if (n.code == kOpNot) return NodeTruth(*n.children[0]) ? 0 : 1;
      break;
    case NodeKind::kBinary: {
      const ExprNode& l = *n.children[0];
      const ExprNode& r = *n.children[1];
      switch (n.code) {
        case kOpEqual:
          return CompareNodes(l, r) == 0;
        case kOpNotEqual:
          return CompareNodes(l, r) != 0;
        case kOpLess:
          return CompareNodes(l, r) < 0;
        case kOpGreater:
          return CompareNodes(l, r) > 0;
        case kOpLessEqual:
          return CompareNodes(l, r) <= 0;
        case kOpGreaterEqual:
          return CompareNodes(l, r) >= 0;
        // Both sides are always evaluated.
        case kOpAnd: {
          const bool a = NodeTruth(l);
          const bool b = NodeTruth(r);
          return a && b;
        }
        case kOpOr: {
          const bool a = NodeTruth(l);
          const bool b = NodeTruth(r);
          return a || b;
        }
        case kOpXor: {
          const bool a = NodeTruth(l);
          const bool b = NodeTruth(r);
          return a != b;
        }
        default:
          break;
      }
      break;
    }
    case NodeKind::kCall:
      return CallLong(n);
    default:
      break;
  }
  return NoReturnValue();
}

double RealNative(const ExprNode& n) {
  switch (n.kind) {
    case NodeKind::kConstant:
      return n.real_value;
    case NodeKind::kVariable:
      return n.ref->GetReal();
    case NodeKind::kUnary:
      if (n.code == kOpNegate) return -NodeReal(*n.children[0]);
      break;
    case NodeKind::kBinary: {
      // Both operands are read as REAL before the operator is chosen. Division follows IEEE rules:
      // 1/0 is infinity and 0/0 is NaN. A zero divisor for % gives NaN.
      const double a = NodeReal(*n.children[0]);
      const double b = NodeReal(*n.children[1]);
      switch (n.code) {
        case kOpPower:
          return std::pow(a, b);
        case kOpMultiply:
          return a * b;
        case kOpDivide:
          return a / b;
        case kOpModulus:
          return std::fmod(a, b);
        case kOpAdd:
          return a + b;
        case kOpSubtract:
          return a - b;
        default:
          break;
      }
      break;
    }
    case NodeKind::kCall:
      return CallReal(n);
    default:
      break;
  }
  return NoReturnValue();
}

std::string TextNative(const ExprNode& n) {
  switch (n.kind) {
    case NodeKind::kConstant:
      return n.text;
    case NodeKind::kVariable:
      return n.ref->GetText();
    case NodeKind::kBinary:
      if (n.code == kOpConcat) return NodeText(*n.children[0]) + NodeText(*n.children[1]);
      break;
    case NodeKind::kCall:
      return CallText(n);
    case NodeKind::kSubscript: {
      // One character of the variable's text, 1-based; none outside it.
      const int64_t i = NodeLong(*n.children[0]);
      std::string text = n.ref->GetText();
      // For the text "ABC", i = 3 gives "C", while i = 0 and i = 4 both give empty text.
      if (i < 1 || i > static_cast<int64_t>(text.size())) return {};
      return text.substr(static_cast<size_t>(i - 1), 1);
    }
    case NodeKind::kSlice: {
      // Characters start..end of the text, both 1-based, cut to the text.
      const int64_t start = std::max<int64_t>(1, NodeLong(*n.children[0]));
      int64_t end = NodeLong(*n.children[1]);
      std::string text = n.ref->GetText();
      end = std::min<int64_t>(end, static_cast<int64_t>(text.size()));
      if (end < start) return {};
      return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start + 1));
    }
    default:
      break;
  }
  NoReturnValue();
  // This is reached only if the halt hook returned.
  return {};
}

}  // namespace

bool NodeTruth(const ExprNode& n) {
  if (IsIntegral(n.cls)) return LongNative(n) != 0;
  if (n.cls == ResultClass::kReal) return RealNative(n) != 0;
  // A text node's truth is decided by StringIsTrue on its text.
  return StringIsTrue(TextNative(n));
}

int32_t NodeLong(const ExprNode& n) {
  if (IsIntegral(n.cls)) return LongNative(n);
  if (n.cls == ResultClass::kReal) return RealToLong(RealNative(n));
  // Text goes through TextToReal and then RealToLong, so "12.7" gives 12.
  return RealToLong(TextToReal(TextNative(n)));
}

double NodeReal(const ExprNode& n) {
  if (IsIntegral(n.cls)) return LongNative(n);
  if (n.cls == ResultClass::kReal) return RealNative(n);
  return TextToReal(TextNative(n));
}

std::string NodeText(const ExprNode& n) {
  if (IsIntegral(n.cls)) return LongToText(LongNative(n));
  if (n.cls == ResultClass::kReal) return RealToText(RealNative(n));
  return TextNative(n);
}

// The working class is chosen from both sides. Two integral operands compare as LONG and two text
// operands compare by collation. Any other mix, such as LONG against STRING, compares as REAL with
// tolerance, so 5 and "5.0" compare equal.
int CompareNodes(const ExprNode& left, const ExprNode& right) {
  if (IsIntegral(left.cls) && IsIntegral(right.cls)) {
    const int32_t a = NodeLong(left);
    const int32_t b = NodeLong(right);
    // This form yields -1, 0 or 1 without computing a - b, which could overflow for extreme LONG
    // values.
    return (a > b) - (a < b);
  }
  if (IsText(left.cls) && IsText(right.cls)) {
    const std::string a = NodeText(left);
    const std::string b = NodeText(right);
    const int c = CompareText(a, b);
    return (c > 0) - (c < 0);
  }
  const double a = NodeReal(left);
  const double b = NodeReal(right);
  return CompareReals(a, b);
}

int CompareReals(double a, double b) {
  // This exact test also settles two equal infinities before their difference could become NaN.
  if (a == b) return 0;
  if (std::isnan(a) || std::isnan(b)) {
    // NaN sorts below every number and equals only itself.
    if (std::isnan(a) && std::isnan(b)) return 0;
    return std::isnan(a) ? -1 : 1;
  }
  const double difference = a - b;
  // When the difference overflows, as with 1e308 against -1e308, ilogb would be meaningless, so
  // the order is decided directly.
  if (std::isinf(difference)) return a < b ? -1 : 1;
  // A zero operand takes the exponent of 1.0, which is 0, because ilogb(0) is not a usable scale.
  const int ea = a == 0 ? std::ilogb(1.0) : std::ilogb(a);
  const int eb = b == 0 ? std::ilogb(1.0) : std::ilogb(b);
  // Differences more than 50 binary orders below the larger exponent count as equal. For 1 and 1 +
  // 2^-52, ilogb(2^-52) = -52 < -50, giving 0. For 1 and 1 + 2^-49, -49 is not below -50, giving
  // -1. For 0 and 1e-16, -54 < -50, giving 0.
  if (std::ilogb(difference) < std::max(ea, eb) - 50) return 0;
  return difference < 0 ? -1 : 1;
}

}  // namespace pw
