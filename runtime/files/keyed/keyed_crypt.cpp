/*
 * Applies a block transform to 64-byte blocks of sixteen little-endian words. MakeCryptKey spreads
 * the password over a key block and encrypts it twice with itself. EncryptBlocks and DecryptBlocks
 * transform each whole block in place.
 */
#include "files/keyed/keyed_crypt.h"

#include <cstring>

namespace pw::files::keyed {
namespace {

// Least significant byte first, so the block layout does not depend on the host.
void LoadWords(const uint8_t* bytes, uint32_t* words) {
  for (int i = 0; i < 16; ++i) {
    words[i] = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 | uint32_t{bytes[4 * i + 2]} << 16 |
               uint32_t{bytes[4 * i + 3]} << 24;
  }
}

void StoreWords(const uint32_t* words, uint8_t* bytes) {
  for (int i = 0; i < 16; ++i) {
    bytes[4 * i] = static_cast<uint8_t>(words[i]);
    bytes[4 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    bytes[4 * i + 2] = static_cast<uint8_t>(words[i] >> 16);
    bytes[4 * i + 3] = static_cast<uint8_t>(words[i] >> 24);
  }
}

// For each key word k in turn, words i and j = k mod 16 swap the bits where k is zero, then each
// gains k mod 2^32; when j equals i, that word only gains k.
void EncryptWords(const CryptKey& key, uint32_t* d) {
  for (int i = 0; i < 16; ++i) {
    uint32_t k = key[i];
    uint32_t j = k % 16;
    uint32_t a = d[i], b = d[j];
    d[j] = ((b & k) | (a & ~k)) + k;
    d[i] = ((a & k) | (b & ~k)) + k;
  }
}

// Undoes EncryptWords by taking the key words in reverse, subtracting k before swapping the same
// bits back.
void DecryptWords(const CryptKey& key, uint32_t* d) {
  for (int i = 15; i >= 0; --i) {
    uint32_t k = key[i];
    uint32_t j = k % 16;
    uint32_t x = d[i] - k, y = d[j] - k;
    d[i] = (x & k) | (y & ~k);
    d[j] = (y & k) | (x & ~k);
  }
}

}  // namespace

CryptKey MakeCryptKey(std::string_view password) {
  uint8_t bytes[64];
  // An empty password gives a cycle of 1, so every character taken is 0 and byte (17 * i) mod 64
  // is i.
  const size_t cycle = password.size() + 1;  // the terminating zero counts
  for (int i = 0; i < 64; ++i) {
    size_t at = (1 + static_cast<size_t>(i)) % cycle;
    uint8_t c = at < password.size() ? static_cast<uint8_t>(password[at]) : 0;
    bytes[(17 * i) % 64] = static_cast<uint8_t>(c + i);
  }
  CryptKey key;
  LoadWords(bytes, key.data());
  for (int round = 0; round < 2; ++round) {
    // The copy holds the key fixed while its own words change.
    CryptKey self = key;
    EncryptWords(self, key.data());
  }
  return key;
}

void EncryptBlocks(const CryptKey& key, uint8_t* data, size_t size) {
  uint32_t words[16];
  // A tail shorter than 64 bytes is left unchanged.
  for (size_t at = 0; at + 64 <= size; at += 64) {
    LoadWords(data + at, words);
    EncryptWords(key, words);
    StoreWords(words, data + at);
  }
}

void DecryptBlocks(const CryptKey& key, uint8_t* data, size_t size) {
  uint32_t words[16];
  for (size_t at = 0; at + 64 <= size; at += 64) {
    LoadWords(data + at, words);
    DecryptWords(key, words);
    StoreWords(words, data + at);
  }
}

}  // namespace pw::files::keyed
