#include "files/dat21/block_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/mman.h>

namespace pw::files::dat21 {
namespace {
// The most bytes one write of contiguous dirty blocks carries.
constexpr size_t kMaxRun = size_t{1} << 18;
}  // namespace

BlockCache::BlockCache(uint32_t block_size, size_t max_bytes)
    : block_size_(block_size), max_blocks_(static_cast<uint32_t>(std::max<size_t>(8, max_bytes / block_size))) {}

BlockCache::~BlockCache() {
  if (bytes_ != nullptr) ::munmap(bytes_, size_t{max_blocks_} * block_size_);
}

void BlockCache::Forget() {
  // Only the cached blocks' entries: the array keeps its length, as the
  // file mostly does.
  for (uint64_t block : block_of_) {
    if (block != kNoBlock) slot_of_[block] = kNoSlot;
  }
  block_of_.clear();
  dirty_.clear();
  used_bit_.clear();
  dirty_list_.clear();
  free_.clear();
  used_ = 0;
  hand_ = 0;
  size_known_ = false;
  last_block_ = UINT64_MAX;
}

int BlockCache::Evict(PosixFile& file) {
  // A clock sweep over the clean blocks: blocks used since the last sweep
  // stay (the upper pages of a key's tree are used by every search), the
  // others go until an eighth of the slots is free. Dirty blocks are passed
  // over; only when too few clean ones go are all dirty blocks written (in
  // Flush's order), and the sweep goes on over them. A small share per
  // sweep keeps the pages a deep tree needs; two turns of the hand clear
  // every used bit, so after a flush a sweep always frees a slot.
  const uint32_t want = std::max<uint32_t>(1, used_ / 8);
  bool flushed = dirty_list_.empty();
  for (;;) {
    for (uint32_t step = 0; step < 2 * used_ && free_.size() < want; ++step) {
      uint32_t slot = hand_;
      hand_ = hand_ + 1 == used_ ? 0 : hand_ + 1;
      if (block_of_[slot] == kNoBlock) continue;
      if (used_bit_[slot]) {
        used_bit_[slot] = 0;
        continue;
      }
      if (dirty_[slot]) continue;
      slot_of_[block_of_[slot]] = kNoSlot;
      block_of_[slot] = kNoBlock;
      free_.push_back(slot);
    }
    if (free_.size() >= want || flushed) break;
    int err = Flush(file);
    if (err != 0) return err;
    flushed = true;
  }
  last_block_ = UINT64_MAX;
  return 0;
}

int BlockCache::KnowSize(PosixFile& file) {
  if (size_known_) return 0;
  int err = file.Size(&size_);
  if (err == 0) size_known_ = true;
  return err;
}

int BlockCache::Size(PosixFile& file, uint64_t* size) {
  int err = KnowSize(file);
  if (err == 0) *size = size_;
  return err;
}

int BlockCache::Slot(PosixFile& file, uint64_t block, bool load, uint32_t* slot) {
  if (block == last_block_) {
    *slot = last_slot_;
    return 0;
  }
  uint32_t found = SlotOf(block);
  if (found != kNoSlot) {
    *slot = found;
    used_bit_[found] = 1;
  } else {
    if (free_.empty() && used_ == max_blocks_) {
      int err = Evict(file);
      if (err != 0) return err;
    }
    uint32_t s = 0;
    if (!free_.empty()) {
      s = free_.back();
      free_.pop_back();
    } else {
      s = used_++;
      if (bytes_ == nullptr) {
        // Reserved whole but only touched pages take memory. Past its first
        // 2 MB a cache that grows large is asked for huge pages: a search
        // reads blocks all over it, and with small pages address
        // translation becomes a cost of its own.
        size_t total = size_t{max_blocks_} * block_size_;
        void* at = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) {
          --used_;
          return ENOMEM;
        }
        bytes_ = static_cast<uint8_t*>(at);
        constexpr size_t kHuge = size_t{2} << 20;
        if (total > 2 * kHuge) ::madvise(bytes_ + kHuge, total - kHuge, MADV_HUGEPAGE);
      }
      block_of_.push_back(kNoBlock);
      dirty_.push_back(0);
      used_bit_.push_back(0);
    }
    uint8_t* at = Bytes(s);
    size_t got = 0;
    if (load) {
      int err = file.ReadAt(block * block_size_, at, block_size_, &got);
      if (err != 0) {
        free_.push_back(s);
        return err;
      }
    }
    std::memset(at + got, 0, block_size_ - got);
    block_of_[s] = block;
    dirty_[s] = 0;
    // Only a block looked up again is kept over the others by a sweep.
    used_bit_[s] = 0;
    if (block >= slot_of_.size()) slot_of_.resize(std::max<uint64_t>(block + 1, slot_of_.size() * 3 / 2), kNoSlot);
    slot_of_[block] = s;
    *slot = s;
  }
  last_block_ = block;
  last_slot_ = *slot;
  return 0;
}

int BlockCache::Read(PosixFile& file, uint64_t offset, void* buffer, size_t size, size_t* done) {
  *done = 0;
  int err = KnowSize(file);
  if (err != 0) return err;
  if (offset >= size_) return 0;
  size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
  auto* out = static_cast<uint8_t*>(buffer);
  while (*done < size) {
    uint64_t at = offset + *done;
    uint64_t block = at / block_size_;
    size_t within = static_cast<size_t>(at % block_size_);
    size_t n = std::min<size_t>(size - *done, block_size_ - within);
    uint32_t slot = 0;
    err = Slot(file, block, true, &slot);
    if (err != 0) return err;
    std::memcpy(out + *done, Bytes(slot) + within, n);
    *done += n;
  }
  return 0;
}

int BlockCache::View(PosixFile& file, uint64_t offset, size_t size, const uint8_t** bytes) {
  *bytes = nullptr;
  int err = KnowSize(file);
  if (err != 0) return err;
  uint64_t block = offset / block_size_;
  size_t within = static_cast<size_t>(offset % block_size_);
  if (size == 0 || within + size > block_size_ || offset + size > size_) return 0;
  uint32_t slot = 0;
  err = Slot(file, block, true, &slot);
  if (err != 0) return err;
  *bytes = Bytes(slot) + within;
  return 0;
}

int BlockCache::Write(PosixFile& file, uint64_t offset, const void* buffer, size_t size) {
  int err = KnowSize(file);
  if (err != 0) return err;
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    uint64_t at = offset + done;
    uint64_t block = at / block_size_;
    size_t within = static_cast<size_t>(at % block_size_);
    size_t n = std::min<size_t>(size - done, block_size_ - within);
    // A block wholly overwritten, or lying past the end, needs no read.
    bool load = n != block_size_ && block * block_size_ < size_;
    uint32_t slot = 0;
    err = Slot(file, block, load, &slot);
    if (err != 0) return err;
    std::memcpy(Bytes(slot) + within, in + done, n);
    if (!dirty_[slot]) {
      dirty_[slot] = 1;
      dirty_list_.push_back(slot);
    }
    done += n;
    // Block by block: a full cache flushes before the next block, and the
    // flush writes each block only as far as the file goes.
    size_ = std::max<uint64_t>(size_, at + n);
  }
  return 0;
}

void BlockCache::Follow(uint64_t offset, const void* buffer, size_t size) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    uint64_t at = offset + done;
    uint64_t block = at / block_size_;
    size_t within = static_cast<size_t>(at % block_size_);
    size_t n = std::min<size_t>(size - done, block_size_ - within);
    uint32_t found = SlotOf(block);
    if (found != kNoSlot) std::memcpy(Bytes(found) + within, in + done, n);
    done += n;
  }
  if (size_known_) size_ = std::max<uint64_t>(size_, offset + size);
}

int BlockCache::Flush(PosixFile& file) {
  if (dirty_list_.empty()) return 0;
  std::sort(dirty_list_.begin(), dirty_list_.end(),
            [&](uint32_t a, uint32_t b) { return block_of_[a] < block_of_[b]; });
  std::vector<uint8_t> run;
  size_t i = 0;
  while (i < dirty_list_.size()) {
    uint64_t first = block_of_[dirty_list_[i]];
    size_t j = i;
    run.clear();
    while (j < dirty_list_.size() && block_of_[dirty_list_[j]] == first + (j - i) &&
           run.size() + block_size_ <= kMaxRun) {
      const uint8_t* b = Bytes(dirty_list_[j]);
      run.insert(run.end(), b, b + block_size_);
      ++j;
    }
    uint64_t start = first * block_size_;
    // The last block of the file is written only as far as the file goes.
    uint64_t end = std::min<uint64_t>(start + run.size(), size_);
    if (end > start) {
      int err = file.WriteAt(start, run.data(), static_cast<size_t>(end - start));
      if (err != 0) {
        // What was written stays dirty too: writing it again is harmless.
        return err;
      }
    }
    i = j;
  }
  for (uint32_t slot : dirty_list_) dirty_[slot] = 0;
  dirty_list_.clear();
  return 0;
}

int BlockCache::Truncate(PosixFile& file, uint64_t size) {
  int err = Flush(file);
  if (err == 0) err = file.Truncate(size);
  if (err != 0) {
    Forget();
    return err;
  }
  // Blocks past the new end go; the one it cuts keeps zeros beyond it, as
  // the file would read after growing again.
  uint64_t keep = (size + block_size_ - 1) / block_size_;
  bool any_gone = false;
  for (uint64_t block = keep; block < slot_of_.size(); ++block) {
    if (slot_of_[block] != kNoSlot) any_gone = true;
  }
  if (any_gone) {
    Forget();
  } else if (size % block_size_ != 0) {
    uint32_t found = SlotOf(size / block_size_);
    if (found != kNoSlot) {
      size_t within = static_cast<size_t>(size % block_size_);
      std::memset(Bytes(found) + within, 0, block_size_ - within);
    }
  }
  size_known_ = true;
  size_ = size;
  return 0;
}

}  // namespace pw::files::dat21
