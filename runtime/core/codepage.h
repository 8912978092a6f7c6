// Code page conversions at the runtime's edges.
//
// Inside the runtime text is code page 1251 ("ANSI"); the outside world
// (file system names, terminals, settings files, Qt) speaks UTF-8. Older
// files and settings may hold text in code page 866 ("OEM").
//
// Contracts:
//  - Cp1251ToUtf8 never fails: every byte has a character. Byte 0x98, which
//    has no assigned character in 1251, stands for U+0098 so that every byte
//    survives a round trip.
//  - Utf8ToCp1251 refuses (returns false) malformed UTF-8 (overlong forms,
//    surrogates, truncated sequences, code points above U+10FFFF) and any
//    character that code page 1251 cannot hold; it never substitutes.
//  - OEM <-> ANSI is a pair of inverse permutations of the 256 byte values:
//    characters present in both code pages map to each other; the rest
//    (box drawing in 866, typographic signs in 1251) are paired in
//    ascending code order, so a round trip never loses a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pw {

// The Unicode code point of a 1251 byte.
char32_t Cp1251ToUnicode(uint8_t c);
// The 1251 byte of a code point; false when 1251 has no such character.
bool UnicodeToCp1251(char32_t code_point, uint8_t& out);

std::string Cp1251ToUtf8(std::string_view text);
// On success `out` holds the 1251 text; on failure it is left empty.
bool Utf8ToCp1251(std::string_view utf8, std::string& out);
// Whether `text` is well-formed UTF-8 (any code point, not only 1251 ones).
bool IsValidUtf8(std::string_view text);

uint8_t OemToAnsiChar(uint8_t c);
uint8_t AnsiToOemChar(uint8_t c);
// In place over `length` bytes (NULs included).
void OemToAnsi(char* text, size_t length);
void AnsiToOem(char* text, size_t length);
std::string OemToAnsi(std::string_view text);
std::string AnsiToOem(std::string_view text);

}  // namespace pw
