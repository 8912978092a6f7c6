/*
 * Turns an owner string into a 16-bit key word and XORs the bytes of a buffer, pair by pair, with
 * that word; because XOR undoes itself, the same XorWords call both masks and unmasks.
 */
#include "files/dat21/dat_crypt.h"

namespace pw::files::dat21 {

uint16_t OwnerKeyWord(std::string_view owner) {
  uint32_t word = 0x7F7F;
  for (size_t i = 0; i + 1 < owner.size(); i += 2) {
    uint32_t low = static_cast<uint8_t>(owner[i]);
    uint32_t high = static_cast<uint8_t>(owner[i + 1]);
    word += low | (high << 8);
  }
  return static_cast<uint16_t>(word);
}

void XorWords(uint8_t* data, size_t size, uint16_t key) {
  const uint8_t low = static_cast<uint8_t>(key);
  const uint8_t high = static_cast<uint8_t>(key >> 8);
  for (size_t i = 0; i + 1 < size; i += 2) {
    data[i] ^= low;
    data[i + 1] ^= high;
  }
}

}  // namespace pw::files::dat21
