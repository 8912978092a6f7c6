// The memo file (".MEM") of a data file whose record has a MEMO.
//
//   off size
//    0  2  signature 0x334D (bytes 4D 33, "M3")
//    2  4  first free block (0: none; 0 in a new file)
//   block n (n >= 1) lies at 6 + (n - 1) * 256:
//    0  4  next block of the same memo (0: the last one)
//    4 252 data. The data of a memo's blocks, taken in chain order, is the
//          4-byte length of the text and then the text.
// A record slot's 4-byte prefix names the first block of its memo (0: no
// memo). Freed chains are pushed whole onto the free list. In an encrypted
// file the 252 data bytes of every block are XORed with the key word.
//
// Invariants: 1. a block belongs to one chain (a memo's or the free list);
// 2. a chain never revisits a block, so its length is bounded by the file.
#pragma once

#include <cstdint>
#include <vector>

#include "files/dat21/family_file.h"

namespace pw::files::dat21 {

constexpr uint16_t kMemoSignature = 0x334D;
constexpr uint32_t kMemoHeaderSize = 6;
constexpr uint32_t kMemoBlockSize = 256;
constexpr uint32_t kMemoBlockData = kMemoBlockSize - 4;

class MemoFile {
 public:
  MemoFile(FamilyFile& file, bool encrypted, uint16_t key) : file_(file), encrypted_(encrypted), key_(key) {}

  // Results are file error codes: 0; 57 for a damaged memo file; 90 with
  // `*os_error` for a failed system call.
  int Create(int* os_error);
  int Check(int* os_error);
  // Stores `size` bytes as a new chain; `*first` is 0 for an empty text.
  int Write(const uint8_t* text, uint32_t size, uint32_t* first, int* os_error);
  // Reads the chain at `first` into `out` (at most `limit` bytes kept).
  int Read(uint32_t first, uint32_t limit, std::vector<uint8_t>& out, int* os_error);
  // Returns a chain to the free list.
  int Free(uint32_t first, int* os_error);

 private:
  int ReadHead(uint32_t* free_head, uint64_t* size, int* os_error);
  int WriteFreeHead(uint32_t free_head, int* os_error);

  FamilyFile& file_;
  bool encrypted_;
  uint16_t key_;
};

}  // namespace pw::files::dat21
