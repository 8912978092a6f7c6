/*
 * Sends every read through the block cache when there is one and the file is open, and straight to
 * the PosixFile otherwise. Each write first hands its range to the journal, when one is set, so
 * the before-image is saved before the bytes change. Each call that can change what a read would
 * return bumps the generation counter.
 */
#include "files/dat21/family_file.h"

#include "files/dat21/transaction_log.h"

namespace pw::files::dat21 {

void FamilyFile::UseCache(uint32_t block_size, size_t max_bytes) {
  // A new cache starts empty and a dropped one takes its blocks with it, so earlier views are no
  // longer valid and the generation must move.
  ++generation_;
  if (block_size == 0) {
    cache_.reset();
  } else {
    cache_ = std::make_unique<BlockCache>(block_size, max_bytes);
  }
}

int FamilyFile::Read(uint64_t offset, void* buffer, size_t size, size_t* done) {
  if (Cached()) return cache_->Read(file, offset, buffer, size, done);
  return file.ReadAt(offset, buffer, size, done);
}

int FamilyFile::ReadWhole(uint64_t offset, void* buffer, size_t size, bool* whole) {
  size_t done = 0;
  int err = Read(offset, buffer, size, &done);
  *whole = err == 0 && done == size;
  return err;
}

int FamilyFile::View(uint64_t offset, size_t size, const uint8_t** bytes) {
  *bytes = nullptr;
  // With no cache this returns 0 with a null pointer, which tells the caller to fall back to Read.
  return Cached() ? cache_->View(file, offset, size, bytes) : 0;
}

int FamilyFile::Write(uint64_t offset, const void* buffer, size_t size) {
  ++generation_;
  if (journal != nullptr) {
    // The journal copies the old bytes before they are overwritten; if that fails the write is
    // refused, so nothing unjournaled reaches the file.
    int err = journal->Save(*this, offset, size);
    if (err != 0) return err;
  }
  if (Cached()) return cache_->Write(file, offset, buffer, size);
  return file.WriteAt(offset, buffer, size);
}

int FamilyFile::WriteThrough(uint64_t offset, const void* buffer, size_t size) {
  ++generation_;
  if (journal != nullptr) {
    int err = journal->Save(*this, offset, size);
    if (err != 0) return err;
  }
  int err = file.WriteAt(offset, buffer, size);
  // The cache gets the written bytes only after the file write succeeds, so a failed write leaves
  // the cache unchanged.
  if (err == 0 && Cached()) cache_->Follow(offset, buffer, size);
  return err;
}

int FamilyFile::Truncate(uint64_t size) {
  ++generation_;
  // Cutting a file is undone by the starting size the journal keeps.
  if (Cached()) return cache_->Truncate(file, size);
  return file.Truncate(size);
}

int FamilyFile::Size(uint64_t* size) {
  if (Cached()) return cache_->Size(file, size);
  return file.Size(size);
}

int FamilyFile::Flush() { return Cached() ? cache_->Flush(file) : 0; }

int FamilyFile::Sync() {
  // Held-back blocks are written first; otherwise the system sync would miss them.
  int err = Flush();
  return err != 0 ? err : file.Sync();
}

void FamilyFile::Forget() {
  ++generation_;
  if (cache_ != nullptr) cache_->Forget();
}

}  // namespace pw::files::dat21
