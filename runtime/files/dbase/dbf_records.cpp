// Reading and writing records of an open dBase file.
#include <vector>

#include "files/dbase/dbf_state.h"

namespace pw::files::dbase {
namespace {

uint64_t OffsetOf(const DbaseState& s, uint32_t record) {
  // Records are numbered from 1. With a 65-byte header and 16-byte records, record 3 starts at 65
  // + 2 * 16 = 97.
  return uint64_t{s.header.header_length} + uint64_t{record - 1} * s.header.record_length;
}

// Reads record `record` (1..records) whole.
int ReadImage(DbaseState& s, uint32_t record, std::vector<uint8_t>& image) {
  image.resize(s.header.record_length);
  size_t done = 0;
  int err = s.file.ReadAt(OffsetOf(s, record), image.data(), image.size(), &done);
  if (err != 0) return s.SysError(err);
  // The file was cut short behind this open's back.
  return done == image.size() ? 0 : kInvalidDataFile;
}

// The first live record a step from the cursor lands on (0 when none); its
// image is left in `image`.
int Find(DbaseState& s, bool forward, uint32_t* found, std::vector<uint8_t>& image) {
  *found = 0;
  const int64_t last = s.header.records;
  int64_t n = 0;
  // kEnds starts from the first or last record, and kPending examines the cursor record itself.
  // kOn moves one past the cursor.
  switch (s.at) {
    case At::kEnds:
      n = forward ? 1 : last;
      break;
    case At::kPending:
      n = s.cursor;
      break;
    case At::kOn:
      n = forward ? int64_t{s.cursor} + 1 : int64_t{s.cursor} - 1;
      break;
    case At::kNone:
      return kRecordNotAvailable;
  }
  // Deleted records are skipped. Running off either end leaves found at 0 and still returns 0.
  for (; n >= 1 && n <= last; n += forward ? 1 : -1) {
    int rc = ReadImage(s, static_cast<uint32_t>(n), image);
    if (rc != 0) return rc;
    if (image[0] != kDeletedMark) {
      *found = static_cast<uint32_t>(n);
      return 0;
    }
  }
  return 0;
}

int WriteImage(DbaseState& s, uint64_t offset, const std::vector<uint8_t>& image) {
  int err = s.file.WriteAt(offset, image.data(), image.size());
  return err != 0 ? s.SysError(err) : 0;
}

}  // namespace

int DoAdd(FileDecl& file, DbaseState& s, bool make_current) {
  // The record count is stored in 32 bits.
  if (s.header.records == UINT32_MAX) return kInvalidDataFile;
  std::vector<uint8_t> image;
  // A value that its column cannot hold is refused rather than cut.
  if (!EncodeRecord(s.header, s.bindings, file.record, s.cp, image)) return kInvalidRecordDecl;
  // The end-of-file mark is written just past the new record, so it moves back with each add.
  image.push_back(kEndOfFile);
  int rc = WriteImage(s, OffsetOf(s, s.header.records + 1), image);
  if (rc != 0) return rc;
  // The counts change only after the write has succeeded.
  ++s.header.records;
  ++s.live;
  s.header_pending = true;
  // ADD makes the new record current for a following PUT or DELETE; APPEND leaves current
  // unchanged.
  if (make_current) s.current = s.header.records;
  // In stream mode the header waits for FLUSH or CLOSE.
  return (s.bits & kStStream) ? 0 : WriteHeaderCounts(s);
}

int DoPut(FileDecl& file, DbaseState& s) {
  if (s.current == 0) return kRecordNotAvailable;
  std::vector<uint8_t> image;
  if (!EncodeRecord(s.header, s.bindings, file.record, s.cp, image)) return kInvalidRecordDecl;
  // The whole image, live flag included, replaces the current record in place.
  return WriteImage(s, OffsetOf(s, s.current), image);
}

int DoDelete(DbaseState& s) {
  if (s.current == 0) return kRecordNotAvailable;
  const std::vector<uint8_t> mark{kDeletedMark};
  // Only the flag byte is overwritten and the data stays. Current is cleared, so PUT or DELETE
  // needs the record read again.
  int rc = WriteImage(s, OffsetOf(s, s.current), mark);
  if (rc != 0) return rc;
  if (s.live > 0) --s.live;
  s.current = 0;
  return 0;
}

int DoGet(FileDecl& file, DbaseState& s, int64_t record) {
  if (record < 1 || record > s.header.records) return kRecordNotFound;
  std::vector<uint8_t> image;
  int rc = ReadImage(s, static_cast<uint32_t>(record), image);
  if (rc != 0) return rc;
  // A deleted record reads as not found, just like a number outside 1..records.
  if (image[0] == kDeletedMark) return kRecordNotFound;
  DecodeRecord(s.header, s.bindings, image, s.cp, file.record);
  // Only current moves; the cursor used by NEXT, PREVIOUS and SKIP stays where it was.
  s.current = static_cast<uint32_t>(record);
  return 0;
}

int DoStep(FileDecl& file, DbaseState& s, bool forward, bool read, int64_t count) {
  if (s.at == At::kNone) return kRecordNotAvailable;
  const At at = s.at;
  const uint32_t cursor = s.cursor;
  std::vector<uint8_t> image;
  // Each pass steps over one live record. If any step fails, the position is restored, so a failed
  // SKIP or NEXT leaves the cursor unmoved.
  for (int64_t i = 0; i < count; ++i) {
    uint32_t found = 0;
    int rc = Find(s, forward, &found, image);
    if (rc == 0 && found == 0) rc = kRecordNotAvailable;
    if (rc != 0) {
      s.at = at;
      s.cursor = cursor;
      return rc;
    }
    s.at = At::kOn;
    s.cursor = found;
  }
  // NEXT and PREVIOUS decode the last image found. SKIP only positions the cursor and leaves no
  // current record.
  if (read) {
    DecodeRecord(s.header, s.bindings, image, s.cp, file.record);
    s.current = s.cursor;
  } else {
    s.current = 0;
  }
  return 0;
}

int DoAtEnd(DbaseState& s, bool forward, int64_t* out) {
  std::vector<uint8_t> image;
  uint32_t found = 0;
  int rc = Find(s, forward, &found, image);
  // Reports 1 when no live record lies ahead in that direction, without moving the cursor.
  if (rc == 0) *out = found == 0 ? 1 : 0;
  return rc;
}

}  // namespace pw::files::dbase
