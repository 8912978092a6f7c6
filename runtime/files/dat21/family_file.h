// One operating-system file of a data-file family (the data file, the memo
// file or a key file), with its writes routed through the transaction
// journal while a LOGOUT transaction covers the family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

  // Each returns 0 or an errno value.
  int Read(uint64_t offset, void* buffer, size_t size, size_t* done) {
    return file.ReadAt(offset, buffer, size, done);
  }
  // Reads exactly `size` bytes; EIO-free shortness is reported through
  // `*whole` (false: the file ended first).
  int ReadWhole(uint64_t offset, void* buffer, size_t size, bool* whole);
  // Saves the before-image into the journal first, when there is one.
  int Write(uint64_t offset, const void* buffer, size_t size);
  int Truncate(uint64_t size);
  int Size(uint64_t* size) { return file.Size(size); }
  int Sync() { return file.Sync(); }
};

}  // namespace pw::files::dat21
