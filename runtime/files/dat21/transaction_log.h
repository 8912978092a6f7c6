// The transaction journal (".LOG" beside a data file): before-images of
// every block of the family's files that a LOGOUT transaction overwrites,
// and the files' sizes when it began, so that ROLLBACK - or the next
// program after a crash - can put the family back as it was.
//
// Journal file, numbers little-endian:
//   header   0  8  "Q21JRNL" and a 0 byte
//            8  8  transaction id (the one in the marker file)
//           16  4  number of files n
//           20  2  length m of the marker path, then m bytes (absolute)
//                  per file: 2 length, the name (in the journal's folder),
//                  8 size at the start of the transaction
//                  4  sum of all header bytes before it
//   records  4  0x4543524A ("JREC")   2 file number   8 offset
//            4  length (1..512)       the bytes before the change
//            4  sum of the record's bytes before it
// A record that is cut short or fails its sum ends the journal: its block
// was never overwritten, because a block is written only after its record.
//
// Invariants while a transaction is open:
//  1. every block below a file's starting size that was changed has exactly
//     one record, holding its bytes as they were when the transaction began;
//  2. the journal file carries an exclusive lock of its owner, so a journal
//     nobody locks is abandoned.
// States: NONE -> OPEN [Begin] -> NONE [Discard after commit, RollBack].
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "files/dat21/family_file.h"

namespace pw::files::dat21 {

class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Creates and locks the journal at `path` for `files` (indexed by their
  // FamilyFile::index) and attaches itself to them. Returns 0 or errno.
  int Begin(const std::string& path, uint64_t txid, const std::string& marker_path,
            const std::vector<FamilyFile*>& files);
  // Records the before-image of [offset, offset + size) of `file`.
  int Save(FamilyFile& file, uint64_t offset, size_t size);
  // Makes the family's files durable (after the last change of a commit).
  int SyncFiles();
  // Restores every saved block and the starting sizes, then syncs.
  int RollBack();
  // Detaches from the files, unlocks and deletes the journal.
  void Discard();
  // Detaches and unlocks but leaves the journal for a later recovery.
  void Abandon();
  const std::string& Path() const { return path_; }

 private:
  int Append(const std::vector<uint8_t>& bytes);

  std::string path_;
  PosixFile log_;
  uint64_t end_ = 0;
  std::vector<FamilyFile*> files_;
  std::vector<uint64_t> start_sizes_;
  std::vector<std::unordered_set<uint64_t>> saved_;
};

// Reads the journal at `path` and puts its files back as they were
// (opening them itself). Used for a journal nobody holds. Returns 0, or
// errno when a file could not be restored; the journal is deleted only on
// success.
int RecoverJournal(const std::string& path);
// The transaction id and marker path a journal names; false if unreadable.
bool ReadJournalOwner(const std::string& path, uint64_t* txid, std::string* marker_path);
// True when a live transaction holds the journal at `path`.
bool JournalHeld(const std::string& path);

}  // namespace pw::files::dat21
