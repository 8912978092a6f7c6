// Per-thread runtime state: the work stacks, the evaluator's scope chain and
// the current error. Every operating-system thread that runs runtime code
// has its own; the event engine may also swap a state in explicitly.
#pragma once

#include <memory>

namespace pw {

class StringStack;
class DecimalStack;
class ScopeChain;

struct ThreadState {
  ThreadState();
  ~ThreadState();
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  std::unique_ptr<StringStack> strings;
  std::unique_ptr<DecimalStack> decimals;
  std::unique_ptr<ScopeChain> scopes;
  int error = 0;
  int os_error = 0;
};

// The state of the calling thread: the one swapped in by
// SetCurrentThreadState, else one made for this OS thread on first use.
ThreadState& CurrentThreadState();
// Makes `state` current for the calling OS thread (nullptr: back to the
// thread's own). The caller keeps ownership.
void SetCurrentThreadState(ThreadState* state);

StringStack& TheStringStack();
DecimalStack& TheDecimalStack();
ScopeChain& TheScopeChain();

}  // namespace pw
