/*
 * Implements the ten-entry decimal work stack: values are pushed, combined in place by the
 * arithmetic operations, and popped or stored out. Each operation first checks how many entries it
 * needs. On a shortfall or overflow it reports through RuntimeError, which halts unless a halt
 * hook returns. If it returns, the operation continues with a fallback: the push is ignored, a
 * zero value is returned, the stack is left as it was, or, for Compare, the stack is emptied.
 */
#include "core/decimal.h"
#include "core/errors.h"
#include "core/string_stack.h"
#include "core/thread_state.h"

namespace pw {
namespace {

constexpr std::string_view kStackError = "String Stack Error";

// Top returns a reference, so the empty-stack fallback needs an object with static lifetime rather
// than a temporary.
const Decimal& Zero() {
  static const Decimal zero;
  return zero;
}

}  // namespace

void DecimalStack::Push(const Decimal& d) {
  if (count_ == kCapacity) {
    RuntimeError(kDecimalStackOverflow, kStackError);
    return;
  }
  // count_ is both the number of entries and the index of the next free slot.
  entries_[count_++] = d;
}

Decimal DecimalStack::Pop() {
  if (count_ == 0) {
    RuntimeError(kDecimalStackUnderflow, kStackError);
    return Decimal();
  }
  // The popped slot is not cleared; it only becomes free for the next push.
  return entries_[--count_];
}

const Decimal& DecimalStack::Top() const {
  if (count_ == 0) {
    RuntimeError(kDecimalStackUnderflow, kStackError);
    return Zero();
  }
  return entries_[count_ - 1];
}

void DecimalStack::StoreAsText() { TheStringStack().PushCopy(Pop().ToText()); }

namespace {

// Applies `op` to (lower, top), leaving the result in lower.
template <typename Op>
void Binary(Decimal* entries, int& count, Op op) {
  // With fewer than two entries nothing is changed: the count stays and no result is written.
  if (count < 2) {
    RuntimeError(kDecimalStackUnderflow, kStackError);
    return;
  }
  // Stack [a, b] with count 2 becomes [op(a, b)] with count 1. The lower entry is always the left
  // operand, so Subtract gives lower - top.
  entries[count - 2] = op(entries[count - 2], entries[count - 1]);
  --count;
}

}  // namespace

void DecimalStack::Add() {
  Binary(entries_, count_, [](const Decimal& a, const Decimal& b) { return a + b; });
}
void DecimalStack::Subtract() {
  Binary(entries_, count_, [](const Decimal& a, const Decimal& b) { return a - b; });
}
void DecimalStack::ReverseSubtract() {
  // Lower 5 and top 2 leave -3.
  Binary(entries_, count_, [](const Decimal& a, const Decimal& b) { return b - a; });
}
void DecimalStack::Multiply() {
  Binary(entries_, count_, [](const Decimal& a, const Decimal& b) { return a * b; });
}
void DecimalStack::Divide() {
  Binary(entries_, count_, [](const Decimal& a, const Decimal& b) { return a / b; });
}
void DecimalStack::Power() {
  // The exponent is the top's integer part, truncated toward zero: 2 ^ 3.9 gives 8.
  Binary(entries_, count_, [](const Decimal& a, const Decimal& b) { return a.Pow(b.ToLong()); });
}

void DecimalStack::Negate() {
  if (count_ == 0) {
    RuntimeError(kDecimalStackUnderflow, kStackError);
    return;
  }
  entries_[count_ - 1] = -entries_[count_ - 1];
}

void DecimalStack::Absolute() {
  if (count_ == 0) {
    RuntimeError(kDecimalStackUnderflow, kStackError);
    return;
  }
  entries_[count_ - 1] = entries_[count_ - 1].Abs();
}

int DecimalStack::Compare() {
  if (count_ < 2) {
    RuntimeError(kDecimalStackUnderflow, kStackError);
    // Unlike the binary operations, an underflowing Compare empties the whole stack.
    count_ = 0;
    return 0;
  }
  const int result = Decimal::Compare(entries_[count_ - 2], entries_[count_ - 1]);
  count_ -= 2;
  return result;
}

// On an empty stack Top returns Zero, so TestZero then answers true after reporting the error.
bool DecimalStack::TestZero() const { return Top().IsZero(); }

}  // namespace pw
