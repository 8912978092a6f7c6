// The system's collation and case mapping of code page 1251, used where a
// program asks for "WINDOWS" (ORBCOLSEQ, ORBCASE, environment file
// "WINDOWS").
//
// Both tables are fixed data, generated once by tools/gen_collation from
// the Russian collation and the Unicode case mapping of a maintained
// library, so key order never changes between machines or library
// versions. Regenerate only on purpose: stored keys depend on the weights.
//
// kSystemCollation: the single characters 2..254 sorted by the Russian
// collation (insertion sort over ascending codes, so characters the
// collation finds equal keep code order); each code's weight is its rank
// counted from 2. Codes 0, 1 and 255 are not sorted and keep their own
// codes, so the table is a permutation of 0..255.
//
// kSystemLowerOf: for each upper-case letter of 1251 whose lower-case form
// is also in 1251, that form; 0 for every other code.
#pragma once

#include <array>
#include <cstdint>

namespace pw {

extern const std::array<uint8_t, 256> kSystemCollation;
extern const std::array<uint8_t, 256> kSystemLowerOf;

}  // namespace pw
