// Encryption of keyed files with an owner password: 64-byte blocks of
// sixteen little-endian 32-bit words, keyed by a 64-byte block made from
// the password.
//
// Key: byte (17 * i) mod 64 of the key is c + i (mod 256), i = 0..63, where
// c runs over the password's characters and its terminating zero,
// cyclically, starting with the second character; the block is then
// encrypted twice with itself as key. Worked example: for the password "A"
// the characters taken are 0, 'A', 0, 'A' ..., so key byte 0 is 0 and key
// byte 17 is 'A' + 1 before the two self-encryptions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pw::files::keyed {

using CryptKey = std::array<uint32_t, 16>;

CryptKey MakeCryptKey(std::string_view password);
// In place; `size` must be a multiple of 64.
void EncryptBlocks(const CryptKey& key, uint8_t* data, size_t size);
void DecryptBlocks(const CryptKey& key, uint8_t* data, size_t size);

}  // namespace pw::files::keyed
