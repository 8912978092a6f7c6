/*
 * Converts bytes to upper-case hex text and back, two digits per byte, high nibble first.
 */
#include "files/hex_text.h"

namespace pw::files {

void AppendHex(std::string& out, const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const size_t at = out.size();
  // Grows the string once, then fills digits in place; byte 0x3C becomes '3' then 'C'.
  out.resize(at + 2 * count);
  for (size_t i = 0; i < count; ++i) {
    out[at + 2 * i] = kDigits[bytes[i] >> 4];
    out[at + 2 * i + 1] = kDigits[bytes[i] & 15];
  }
}

bool ParseHex(std::string_view text, std::vector<uint8_t>& out) {
  // An odd length fails before `out` is touched; a bad digit fails later with `out` holding the
  // bytes parsed so far.
  if (text.size() % 2 != 0) return false;
  out.clear();
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int v = 0;
    for (size_t j = 0; j < 2; ++j) {
      char c = text[i + j];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

}  // namespace pw::files
