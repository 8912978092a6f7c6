// One operating-system file of a data-file family (the data file, the memo
// file or a key file), with its writes routed through the transaction
// journal while a LOGOUT transaction covers the family, and, once the
// driver turns it on, a write-back block cache in front of it.
//
// The cache's owner decides how long cached blocks stay true (dat_access
// drops them when another station may have written) and when held-back
// writes must reach the file (Flush, Sync). A journal's before-image is
// taken through the cache at each Write, so it is what the file held when
// the transaction began, however late the block itself is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "files/dat21/block_cache.h"
#include "files/posix_file.h"

namespace pw::files::dat21 {

class Journal;

// Positions of the files of a family in a journal.
constexpr int kFamilyData = 0;
constexpr int kFamilyMemo = 1;
constexpr int FamilyKeyIndex(int key_slot) { return 2 + key_slot; }

class FamilyFile {
 public:
  PosixFile file;
  int index = kFamilyData;
  Journal* journal = nullptr;  // set while a transaction covers the family

  bool IsOpen() const { return file.IsOpen(); }
  const std::string& Path() const { return file.Path(); }

  // Puts an empty cache of `block_size` blocks in front of the file (or
  // takes it away with block_size 0). Anything cached before is dropped,
  // so the file must have nothing held back.
  void UseCache(uint32_t block_size, size_t max_bytes);

  // Each returns 0 or an errno value.
  int Read(uint64_t offset, void* buffer, size_t size, size_t* done);
  // Reads exactly `size` bytes; EIO-free shortness is reported through
  // `*whole` (false: the file ended first).
  int ReadWhole(uint64_t offset, void* buffer, size_t size, bool* whole);
  // The cached bytes of [offset, offset + size) without a copy, valid until
  // the next call on this file; null when there is no cache or the range
  // does not lie in one cached block within the file (then Read).
  int View(uint64_t offset, size_t size, const uint8_t** bytes);
  // Saves the before-image into the journal first, when there is one; with
  // a cache the bytes are held back until Flush.
  int Write(uint64_t offset, const void* buffer, size_t size);
  // As Write, but the bytes reach the file before it returns, ahead of
  // anything held back (the data file's header marks).
  int WriteThrough(uint64_t offset, const void* buffer, size_t size);
  int Truncate(uint64_t size);
  int Size(uint64_t* size);
  // Writes what the cache holds back, in order of position.
  int Flush();
  // Flush, then the system's buffers to the disk.
  int Sync();
  // Drops the cached blocks after the file was changed behind the cache;
  // blocks held back are lost.
  void Forget();
  bool HoldsBack() const { return cache_ != nullptr && cache_->HasDirty(); }
  // Changes with every write, cut and Forget: while it stays the same, what
  // was read from the file before is still what it holds.
  uint64_t Generation() const { return generation_; }

 private:
  bool Cached() const { return cache_ != nullptr && file.IsOpen(); }

  std::unique_ptr<BlockCache> cache_;
  uint64_t generation_ = 0;
};

}  // namespace pw::files::dat21
