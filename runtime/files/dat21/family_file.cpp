#include "files/dat21/family_file.h"

#include "files/dat21/transaction_log.h"

namespace pw::files::dat21 {

int FamilyFile::ReadWhole(uint64_t offset, void* buffer, size_t size, bool* whole) {
  size_t done = 0;
  int err = file.ReadAt(offset, buffer, size, &done);
  *whole = err == 0 && done == size;
  return err;
}

int FamilyFile::Write(uint64_t offset, const void* buffer, size_t size) {
  if (journal != nullptr) {
    int err = journal->Save(*this, offset, size);
    if (err != 0) return err;
  }
  return file.WriteAt(offset, buffer, size);
}

int FamilyFile::Truncate(uint64_t size) {
  // Cutting a file is undone by the starting size the journal keeps.
  return file.Truncate(size);
}

}  // namespace pw::files::dat21
