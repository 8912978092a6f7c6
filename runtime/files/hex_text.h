// Bytes as upper-case hexadecimal text and back: the form the drivers give
// their saved positions (POSITION, then RESET or REGET).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pw::files {

void AppendHex(std::string& out, const uint8_t* bytes, size_t count);
// Two digits a byte, '0'-'9' and 'A'-'F' only; false for anything else or
// an odd length.
bool ParseHex(std::string_view text, std::vector<uint8_t>& out);

}  // namespace pw::files
