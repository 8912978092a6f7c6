// The owner key word and the XOR word cipher of owned data files.
//
// Worked example: the owner "AB" gives 0x7F7F + 0x4241 = 0xC1C0; the owner
// "ABC" gives the same word (a final odd character is not used). XORing the
// bytes 10 20 30 with 0xC1C0 gives D0 E1 30: the aligned pair 10 20 is
// XORed with C0 C1 (low byte first), the trailing odd byte stays plain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pw::files::dat21 {

// 0x7F7F plus, modulo 65536, each little-endian word of consecutive pairs of
// the owner's characters (the first character of a pair is the low byte).
uint16_t OwnerKeyWord(std::string_view owner);

// XORs each aligned pair of `data` with `key` (low byte first); a trailing
// odd byte stays as it is. Applying it twice gives the original bytes.
void XorWords(uint8_t* data, size_t size, uint16_t key);

}  // namespace pw::files::dat21
