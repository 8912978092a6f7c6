// The system collation and case tables of code page 1251, computed live
// from ICU. Used by the generator of runtime/core/system_collation.cpp and
// by the test that checks the fixed tables still match ICU.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pw::tools {

// Weights as documented in core/system_collation.h. On failure (no "ru"
// collator) returns false and sets `error`.
bool IcuCollationWeights(std::array<uint8_t, 256>& weights, std::string& error);
// Upper-case letter -> its lower-case form, both in 1251; 0 otherwise.
std::array<uint8_t, 256> IcuLowerOfUpper();

}  // namespace pw::tools
