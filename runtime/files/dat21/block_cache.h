// A write-back cache of fixed-size blocks of one operating-system file of a
// data-file family.
//
// Invariants:
//  1. a cached block holds the file's bytes as the driver last wrote or
//     read them; a dirty block holds bytes not yet written to the file;
//  2. Size() is the file's length including what dirty blocks add;
//  3. a block absent from the cache is what the file holds on disk:
//     nothing dirty is ever dropped except by Forget().
// Dirty blocks reach the file only through Flush(), in ascending order of
// position, contiguous blocks in one write; a full cache drops clean
// blocks not used lately (a clock sweep) before it takes another block;
// only when too few clean ones go does it flush (every dirty block, as
// Flush does) and sweep on. A sweep frees at least one slot.
//
// Blocks:  CLEAN -> DIRTY [Write]   DIRTY -> CLEAN [Flush]
//          CLEAN -> ABSENT [a full cache's sweep]
//          any -> ABSENT [Forget, Truncate past the block]
//
// Results are errno values (0 for success), as PosixFile gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/posix_file.h"

namespace pw::files::dat21 {

class BlockCache {
 public:
  // `max_bytes` bounds the memory the blocks take (at least 8 blocks).
  BlockCache(uint32_t block_size, size_t max_bytes);
  ~BlockCache();
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  int Read(PosixFile& file, uint64_t offset, void* buffer, size_t size, size_t* done);
  // The cached bytes themselves, when [offset, offset + size) lies in one
  // block and within the file; else `*bytes` is null and the caller reads.
  // They stay valid only until the next call on this cache.
  int View(PosixFile& file, uint64_t offset, size_t size, const uint8_t** bytes);
  // Copies the bytes into the cache; the file sees them at the next Flush.
  int Write(PosixFile& file, uint64_t offset, const void* buffer, size_t size);
  // After the caller wrote these bytes to the file itself: cached copies
  // follow, their dirty state unchanged.
  void Follow(uint64_t offset, const void* buffer, size_t size);
  int Flush(PosixFile& file);
  // Flushes, then cuts the file and the cache at `size`.
  int Truncate(PosixFile& file, uint64_t size);
  int Size(PosixFile& file, uint64_t* size);
  // Drops every block, dirty ones too: the file changed behind the cache.
  void Forget();
  bool HasDirty() const { return !dirty_list_.empty(); }

 private:
  int KnowSize(PosixFile& file);
  // Frees slots of clean blocks not used since the last sweep, flushing and
  // sweeping on when too few of them go.
  int Evict(PosixFile& file);
  // The cached copy of `block`, read from the file when absent; `load`
  // false when the caller overwrites the whole block.
  int Slot(PosixFile& file, uint64_t block, bool load, uint32_t* slot);
  uint8_t* Bytes(uint32_t slot) { return bytes_ + size_t{slot} * block_size_; }

  uint32_t block_size_;
  uint32_t max_blocks_;
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  uint32_t SlotOf(uint64_t block) const { return block < slot_of_.size() ? slot_of_[block] : kNoSlot; }

  // The slot of each block of the file, kNoSlot when not cached: looked up
  // for every page a search reads, so an array, not a hash (four bytes per
  // block of the file as far as it was used).
  std::vector<uint32_t> slot_of_;
  uint8_t* bytes_ = nullptr;  // max_blocks_ blocks, mapped at the first one
  std::vector<uint64_t> block_of_;
  static constexpr uint64_t kNoBlock = UINT64_MAX;  // a free slot's block
  std::vector<uint8_t> dirty_;
  std::vector<uint8_t> used_bit_;  // looked up since the last sweep
  std::vector<uint32_t> dirty_list_;
  std::vector<uint32_t> free_;
  uint32_t hand_ = 0;  // where the next sweep starts
  uint32_t used_ = 0;
  bool size_known_ = false;
  uint64_t size_ = 0;
  // The last block looked up: runs of reads stay on one block.
  uint64_t last_block_ = UINT64_MAX;
  uint32_t last_slot_ = 0;
};

}  // namespace pw::files::dat21
