/*
 * Creates each thread state with its three work objects and picks the calling thread's current
 * one: a state swapped in for this OS thread wins, else a thread_local one made on first use. The
 * stack accessors go through that choice at every call.
 */
#include "core/thread_state.h"

#include "core/decimal.h"
#include "core/expr.h"
#include "core/string_stack.h"

namespace pw {

ThreadState::ThreadState()
    : strings(std::make_unique<StringStack>()),
      decimals(std::make_unique<DecimalStack>()),
      scopes(std::make_unique<ScopeChain>()) {}

ThreadState::~ThreadState() = default;

namespace {
thread_local ThreadState* swapped_in = nullptr;

ThreadState& OwnState() {
  thread_local ThreadState own;
  return own;
}
}  // namespace

ThreadState& CurrentThreadState() { return swapped_in ? *swapped_in : OwnState(); }
void SetCurrentThreadState(ThreadState* state) { swapped_in = state; }

StringStack& TheStringStack() { return *CurrentThreadState().strings; }
DecimalStack& TheDecimalStack() { return *CurrentThreadState().decimals; }
ScopeChain& TheScopeChain() { return *CurrentThreadState().scopes; }

}  // namespace pw
