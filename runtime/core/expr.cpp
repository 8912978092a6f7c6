#include "core/expr.h"

namespace pw {

struct ScopeChain::Impl {};

ScopeChain::ScopeChain() : impl_(std::make_unique<Impl>()) {}
ScopeChain::~ScopeChain() = default;

}  // namespace pw
