/*
 * Stores texts in chains of 256-byte blocks that follow a 6-byte header, and keeps unused blocks
 * on a singly linked free list whose head sits in header bytes 2..5. Write reads the header, takes
 * block numbers from the free list and then from past the end of the file, writes each block with
 * a link to the next, and only then stores the new free head. Free walks a chain to its tail,
 * links the old free list behind it and makes the chain the new head. Read follows links until the
 * stored length is covered. Every chain walk is capped by a count derived from the file size, so a
 * cycle ends in error 57 instead of looping.
 */
#include "files/dat21/memo_file.h"

#include <cstring>

#include "core/value.h"
#include "files/dat21/dat_crypt.h"
#include "files/os_errors.h"

namespace pw::files::dat21 {
namespace {

constexpr int kInvalidMemoFile = 57;

// Block numbers start at 1: block 1 lies at 6 and block 3 at 6 + 2 * 256 = 518. The subtraction is
// done in 32 bits, so callers pass only nonzero numbers; 0 means "none".
uint64_t BlockAt(uint32_t n) { return kMemoHeaderSize + uint64_t{n - 1} * kMemoBlockSize; }

// Every I/O result, success included, goes through here, so a caller can return its value
// directly.
int Sys(int err, FamilyFile& f, int* os_error) { return FileErrorFromErrno(err, os_error, f.Path()); }

}  // namespace

// Truncating to the header size drops any blocks from an earlier file, and the zeroed header
// leaves the free list empty.
int MemoFile::Create(int* os_error) {
  uint8_t header[kMemoHeaderSize] = {};
  StoreU16(header, kMemoSignature);
  int err = file_.Write(0, header, sizeof header);
  if (err == 0) err = file_.Truncate(kMemoHeaderSize);
  return Sys(err, file_, os_error);
}

// Also hands back the file size, which callers use for bounds checks and for numbering new blocks.
int MemoFile::ReadHead(uint32_t* free_head, uint64_t* size, int* os_error) {
  uint8_t header[kMemoHeaderSize];
  bool whole = false;
  int err = file_.ReadWhole(0, header, sizeof header, &whole);
  if (err == 0) err = file_.Size(size);
  if (err != 0) return Sys(err, file_, os_error);
  if (!whole || LoadU16(header) != kMemoSignature) return kInvalidMemoFile;
  *free_head = LoadU32(header + 2);
  // The free head must name a block lying wholly inside the file: a 518-byte file holds blocks 1
  // and 2, so a head of 3 needs 774 bytes and yields 57.
  if (*free_head != 0 && BlockAt(*free_head) + kMemoBlockSize > *size) return kInvalidMemoFile;
  return 0;
}

int MemoFile::WriteFreeHead(uint32_t free_head, int* os_error) {
  uint8_t bytes[4];
  StoreU32(bytes, free_head);
  return Sys(file_.Write(2, bytes, 4), file_, os_error);
}

int MemoFile::Check(int* os_error) {
  uint32_t free_head = 0;
  uint64_t size = 0;
  return ReadHead(&free_head, &size, os_error);
}

int MemoFile::Write(const uint8_t* text, uint32_t size, uint32_t* first, int* os_error) {
  *first = 0;
  // An empty text stores nothing and leaves the file untouched; `*first` stays 0.
  if (size == 0) return 0;
  uint32_t free_head = 0;
  uint64_t file_size = 0;
  int rc = ReadHead(&free_head, &file_size, os_error);
  if (rc != 0) return rc;
  std::vector<uint8_t> data(4 + static_cast<size_t>(size));
  StoreU32(data.data(), size);
  std::memcpy(data.data() + 4, text, size);
  // Blocks needed, rounded up: a 500-byte text gives 504 bytes with its length, which is exactly 2
  // blocks of 252; a 501-byte text needs 3.
  size_t blocks = (data.size() + kMemoBlockData - 1) / kMemoBlockData;
  // Take blocks from the free list first, then from the end of the file.
  std::vector<uint32_t> numbers;
  // A free list can't hold more distinct blocks than the file has, so walking further than this
  // means it loops.
  uint64_t limit = file_size / kMemoBlockSize + 1;
  // First number past the file's end, with a partial last block rounded up: size 518 gives 3, and
  // size 520 gives 4, skipping the partial block.
  uint32_t next_new = static_cast<uint32_t>((file_size - kMemoHeaderSize + kMemoBlockSize - 1) / kMemoBlockSize) + 1;
  while (numbers.size() < blocks) {
    if (free_head != 0) {
      if (numbers.size() > limit || BlockAt(free_head) + kMemoBlockSize > file_size) return kInvalidMemoFile;
      numbers.push_back(free_head);
      uint8_t link[4];
      bool whole = false;
      int err = file_.ReadWhole(BlockAt(free_head), link, 4, &whole);
      if (err != 0) return Sys(err, file_, os_error);
      if (!whole) return kInvalidMemoFile;
      // The free block's first 4 bytes link to the next free block. Taking it moves the head
      // along.
      free_head = LoadU32(link);
    } else {
      numbers.push_back(next_new++);
    }
  }
  for (size_t i = 0; i < blocks; ++i) {
    uint8_t block[kMemoBlockSize] = {};
    // Each block links to the next number chosen, and the last one links to 0.
    StoreU32(block, i + 1 < blocks ? numbers[i + 1] : 0);
    size_t at = i * kMemoBlockData;
    std::memcpy(block + 4, data.data() + at, std::min<size_t>(kMemoBlockData, data.size() - at));
    // Only the 252 data bytes are XORed. Links stay plain, which is why Free can follow them
    // without the key.
    if (encrypted_) XorWords(block + 4, kMemoBlockData, key_);
    int err = file_.Write(BlockAt(numbers[i]), block, sizeof block);
    if (err != 0) return Sys(err, file_, os_error);
  }
  // The new head is the first free block left unused, or 0 if the list ran out.
  rc = WriteFreeHead(free_head, os_error);
  if (rc == 0) *first = numbers[0];
  return rc;
}

int MemoFile::Read(uint32_t first, uint32_t limit, std::vector<uint8_t>& out, int* os_error) {
  out.clear();
  // First block 0 means no memo: `out` is empty and the result is 0.
  if (first == 0) return 0;
  uint64_t size = 0;
  int err = file_.Size(&size);
  if (err != 0) return Sys(err, file_, os_error);
  uint64_t max_blocks = size / kMemoBlockSize + 1;
  std::vector<uint8_t> data;
  uint32_t length = 0;
  uint32_t n = first;
  for (uint64_t count = 0; n != 0; ++count) {
    if (count > max_blocks || BlockAt(n) + kMemoBlockSize > size) return kInvalidMemoFile;
    uint8_t block[kMemoBlockSize];
    bool whole = false;
    err = file_.ReadWhole(BlockAt(n), block, sizeof block, &whole);
    if (err != 0) return Sys(err, file_, os_error);
    if (!whole) return kInvalidMemoFile;
    if (encrypted_) XorWords(block + 4, kMemoBlockData, key_);
    data.insert(data.end(), block + 4, block + kMemoBlockSize);
    if (count == 0) {
      length = LoadU32(block + 4);
      // A length larger than the whole file can't be real. Rejecting it here avoids following
      // links for it.
      if (length > size) return kInvalidMemoFile;
    }
    // Stops once the length word and the text are covered, without reading the last link: a
    // 500-byte text stops after 2 blocks (504 bytes).
    if (data.size() >= 4 + static_cast<size_t>(length)) break;
    n = LoadU32(block);
  }
  // Reached when a link of 0 arrives before the stored length was covered.
  if (data.size() < 4 + static_cast<size_t>(length)) return kInvalidMemoFile;
  // Keeps at most `limit` bytes, but the whole chain was still checked.
  out.assign(data.begin() + 4, data.begin() + 4 + std::min(length, limit));
  return 0;
}

int MemoFile::Free(uint32_t first, int* os_error) {
  if (first == 0) return 0;
  uint32_t free_head = 0;
  uint64_t size = 0;
  int rc = ReadHead(&free_head, &size, os_error);
  if (rc != 0) return rc;
  // Walk to the chain's last block and hang the old free list behind it.
  uint64_t max_blocks = size / kMemoBlockSize + 1;
  uint32_t n = first;
  for (uint64_t count = 0;; ++count) {
    if (count > max_blocks || BlockAt(n) + kMemoBlockSize > size) return kInvalidMemoFile;
    uint8_t link[4];
    bool whole = false;
    int err = file_.ReadWhole(BlockAt(n), link, 4, &whole);
    if (err != 0) return Sys(err, file_, os_error);
    if (!whole) return kInvalidMemoFile;
    uint32_t next = LoadU32(link);
    // The tail block now links to the old free list, so the whole chain joins it in one write.
    if (next == 0) {
      StoreU32(link, free_head);
      err = file_.Write(BlockAt(n), link, 4);
      if (err != 0) return Sys(err, file_, os_error);
      break;
    }
    n = next;
  }
  // Writing the head last leaves the freed chain reachable only once it is linked.
  return WriteFreeHead(first, os_error);
}

}  // namespace pw::files::dat21
