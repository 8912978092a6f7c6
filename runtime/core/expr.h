// Expression evaluator and name binding.
#pragma once

#include <memory>

namespace pw {

// The binding scopes of one runtime thread: the current scope's names and
// the chain of saved outer scopes.
class ScopeChain {
 public:
  ScopeChain();
  ~ScopeChain();
  ScopeChain(const ScopeChain&) = delete;
  ScopeChain& operator=(const ScopeChain&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pw
