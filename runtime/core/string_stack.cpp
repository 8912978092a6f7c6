#include "core/string_stack.h"

namespace pw {

StringStack::~StringStack() = default;

}  // namespace pw
