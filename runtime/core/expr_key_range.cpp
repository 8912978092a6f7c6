// The three-valued walk for key ranges (contract in expr.h).
#include <algorithm>

#include "core/expr_tree.h"
#include "core/string_stack.h"
#include "core/value.h"

namespace pw {

namespace {

// Relies on the comparison codes forming one contiguous run from kOpEqual to kOpGreaterEqual.
bool IsComparison(int code) { return code >= kOpEqual && code <= kOpGreaterEqual; }

// The comparison seen from the other side: a < x is x > a.
int Mirrored(int code) {
  // Equality and inequality read the same from both sides, so they and any other code come back
  // unchanged.
  switch (code) {
    case kOpLess:
      return kOpGreater;
    case kOpGreater:
      return kOpLess;
    case kOpLessEqual:
      return kOpGreaterEqual;
    case kOpGreaterEqual:
      return kOpLessEqual;
    default:
      return code;
  }
}

bool IsIntegral(ResultClass c) { return c == ResultClass::kTruth || c == ResultClass::kLong; }
bool IsText(ResultClass c) { return c == ResultClass::kString || c == ResultClass::kPicture; }

// Converts any class to a double for mixed comparisons: strings go through TextToReal, and every
// class other than real and string is read from long_value.
double AsReal(const KeyValue& v) {
  switch (v.cls) {
    case ResultClass::kReal:
      return v.real_value;
    case ResultClass::kString:
      return TextToReal(v.text);
    default:
      return v.long_value;
  }
}

// Returns -1, 0 or 1: two longs compare exactly, two strings by CompareText, and any other
// pairing, such as long 3 against real 2.5, goes through CompareReals on both values as doubles.
int CompareKeyValues(const KeyValue& a, const KeyValue& b) {
  if (a.cls == ResultClass::kLong && b.cls == ResultClass::kLong) {
    // Subtracting the two booleans yields the sign without the overflow a plain difference of the
    // values could hit.
    return (a.long_value > b.long_value) - (a.long_value < b.long_value);
  }
  if (a.cls == ResultClass::kString && b.cls == ResultClass::kString) {
    const int c = CompareText(a.text, b.text);
    return (c > 0) - (c < 0);
  }
  return CompareReals(AsReal(a), AsReal(b));
}

// Tightens a lower limit: an unset limit or a larger value replaces it, an equal value keeps it
// but makes it exclusive if either side is, and a smaller value is ignored; x >= 5 then x > 5
// leaves 5, exclusive.
void Raise(KeyLimit& limit, const KeyValue& v, bool inclusive) {
  const int c = limit.set ? CompareKeyValues(v, limit.value) : 1;
  if (c > 0) {
    limit = KeyLimit{true, inclusive, v};
  } else if (c == 0) {
    limit.inclusive = limit.inclusive && inclusive;
  }
}

// Mirror of Raise for an upper limit: only a smaller value replaces it, so x < 9 then x <= 7
// leaves 7, inclusive.
void Lower(KeyLimit& limit, const KeyValue& v, bool inclusive) {
  const int c = limit.set ? CompareKeyValues(v, limit.value) : -1;
  if (c < 0) {
    limit = KeyLimit{true, inclusive, v};
  } else if (c == 0) {
    limit.inclusive = limit.inclusive && inclusive;
  }
}

// Holds the query and fills out_.ranges, sized in the constructor to one unset range per key
// component, in the same order.
class Walker {
 public:
  Walker(const KeyRangeQuery& query, KeyRangeResult& out) : query_(query), out_(out) {
    out_.ranges.assign(query.components.size(), KeyComponentRange{});
  }

  // Limits come from the comparisons joined to the root by AND only.
  void CollectLimits(const ExprNode& n) {
    // Only AND chains are followed; a comparison under OR, XOR or NOT need not hold for every
    // matching record, so it gives no limit.
    if (n.kind != NodeKind::kBinary) return;
    if (n.code == kOpAnd) {
      CollectLimits(*n.children[0]);
      CollectLimits(*n.children[1]);
    } else if (IsComparison(n.code)) {
      RecordLimit(n);
    }
  }

  int Walk(const ExprNode& n) {
    // A subtree that reads no open field already has a fixed value, so it is evaluated directly
    // instead of walked.
    if (!DependsOn(n, /*open_only=*/true)) return NodeTruth(n) ? kKeyPasses : kKeyFails;
    if (n.kind == NodeKind::kUnary && n.code == kOpNot) {
      const int c = Walk(*n.children[0]);
      // 1 - c swaps the two decided results, which relies on kKeyPasses and kKeyFails being 1 and
      // 0 in some order.
      return c == kKeyUndecided ? c : 1 - c;
    }
    // Any other node that still reads an open field, such as a comparison or a call, cannot be
    // decided here.
    if (n.kind != NodeKind::kBinary) return kKeyUndecided;
    switch (n.code) {
      case kOpAnd: {
        const int a = Walk(*n.children[0]);
        const int b = Walk(*n.children[1]);
        // One failing side decides AND even when the other is undecided; both sides are still
        // walked.
        if (a == kKeyFails || b == kKeyFails) return kKeyFails;
        return a == kKeyPasses && b == kKeyPasses ? kKeyPasses : kKeyUndecided;
      }
      case kOpOr: {
        const int a = Walk(*n.children[0]);
        const int b = Walk(*n.children[1]);
        // One passing side decides OR regardless of the other.
        if (a == kKeyPasses || b == kKeyPasses) return kKeyPasses;
        return a == kKeyFails && b == kKeyFails ? kKeyFails : kKeyUndecided;
      }
      case kOpXor: {
        const int a = Walk(*n.children[0]);
        const int b = Walk(*n.children[1]);
        // XOR needs both sides decided; it then passes only when they differ.
        if (a == kKeyUndecided || b == kKeyUndecided) return kKeyUndecided;
        return a != b ? kKeyPasses : kKeyFails;
      }
      default:
        return kKeyUndecided;
    }
  }

 private:
  // Matches by pointer identity against the components; -1 means the field is not a key component.
  int ComponentOf(const ValueRef* ref) const {
    for (size_t i = 0; i < query_.components.size(); ++i) {
      if (query_.components[i].field == ref) return static_cast<int>(i);
    }
    return -1;
  }

  bool IsRecordField(const ValueRef* ref) const {
    return ComponentOf(ref) >= 0 || std::find(query_.record_fields.begin(), query_.record_fields.end(),
                                              ref) != query_.record_fields.end();
  }

  // Whether the subtree reads a record field (open_only: one whose value is
  // not fixed yet).
  bool DependsOn(const ExprNode& n, bool open_only) const {
    // With open_only a key component counts only while it is not fixed; a field listed only in
    // record_fields always counts.
    if (n.ref != nullptr && IsRecordField(n.ref)) {
      const int c = ComponentOf(n.ref);
      if (!open_only || c < 0 || !query_.components[static_cast<size_t>(c)].fixed) return true;
    }
    for (const auto& child : n.children) {
      if (child && DependsOn(*child, open_only)) return true;
    }
    return false;
  }

  void RecordLimit(const ExprNode& n) {
    const ExprNode& l = *n.children[0];
    const ExprNode& r = *n.children[1];
    const ExprNode* value = nullptr;
    int component = -1;
    int code = n.code;
    // A bound needs a bare key component on one side and, on the other, a value reading no record
    // field at all, fixed components included; with the variable on the right the operator is
    // mirrored, so 5 < x records x > 5.
    if (l.kind == NodeKind::kVariable && (component = ComponentOf(l.ref)) >= 0 && !DependsOn(r, false)) {
      value = &r;
    } else if (r.kind == NodeKind::kVariable && (component = ComponentOf(r.ref)) >= 0 &&
               !DependsOn(l, false)) {
      value = &l;
      code = Mirrored(code);
    }
    if (!value || code == kOpNotEqual) return;
    // The value in the comparison's working class.
    KeyValue v;
    // The class comes from both operands, not the field alone: a long field compared with 2.5
    // gives a real 2.5, and a long against a string also falls to real.
    if (IsIntegral(l.cls) && IsIntegral(r.cls)) {
      v.cls = ResultClass::kLong;
      v.long_value = NodeLong(*value);
    } else if (IsText(l.cls) && IsText(r.cls)) {
      v.cls = ResultClass::kString;
      v.text = NodeText(*value);
    } else {
      v.cls = ResultClass::kReal;
      v.real_value = NodeReal(*value);
    }
    KeyComponentRange& range = out_.ranges[static_cast<size_t>(component)];
    switch (code) {
      case kOpEqual:
        // Equality pins both ends, inclusive, through the same tightening as the one-sided cases.
        Raise(range.lower, v, true);
        Lower(range.upper, v, true);
        break;
      case kOpGreater:
        Raise(range.lower, v, false);
        break;
      case kOpGreaterEqual:
        Raise(range.lower, v, true);
        break;
      case kOpLess:
        Lower(range.upper, v, false);
        break;
      case kOpLessEqual:
        Lower(range.upper, v, true);
        break;
      default:
        break;
    }
  }

  const KeyRangeQuery& query_;
  KeyRangeResult& out_;
};

}  // namespace

// Classes other than real and string, truth included, are assigned as a long.
void KeyValue::AssignTo(ValueRef& target) const {
  switch (cls) {
    case ResultClass::kReal:
      target.AssignReal(real_value);
      break;
    case ResultClass::kString:
      target.AssignText(text);
      break;
    default:
      target.AssignLong(long_value);
      break;
  }
}

// CollectLimits fills result.ranges and Walk sets result.verdict; the two passes share only the
// query, so neither depends on the other's output.
KeyRangeResult AnalyseKeyRange(const Expression& expr, const KeyRangeQuery& query) {
  KeyRangeResult result;
  Walker walker(query, result);
  walker.CollectLimits(expr.Root());
  result.verdict = walker.Walk(expr.Root());
  return result;
}

}  // namespace pw
