// Opening, creating, emptying and closing dBase files.
#include <algorithm>
#include <vector>

#include "core/dates.h"
#include "files/dbase/dbf_file_decl.h"
#include "files/dbase/dbf_state.h"
#include "files/file_names.h"
#include "files/os_errors.h"

namespace pw::files::dbase {
namespace {

// When today's day number cannot be converted, the header keeps its old date.
void StampToday(Header& h) {
  DateRecord d;
  if (!DayToDate(Today(), d)) return;
  h.year = d.year;
  h.month = d.month;
  h.day = d.day;
}

// Counts the records without the deleted mark, reading a block at a time.
int CountLive(DbaseState& s) {
  const uint32_t length = s.header.record_length;
  // About 64 KiB of records are read per block, and at least one. A record length of 19 gives 3449
  // records per block.
  const uint32_t per_block = std::max<uint32_t>(1, (1u << 16) / length);
  std::vector<uint8_t> block;
  s.live = 0;
  for (uint32_t first = 0; first < s.header.records; first += per_block) {
    uint32_t n = std::min(per_block, s.header.records - first);
    block.resize(size_t{n} * length);
    size_t done = 0;
    int err =
        s.file.ReadAt(s.header.header_length + uint64_t{first} * length, block.data(), block.size(), &done);
    if (err != 0) return s.SysError(err);
    // A short read means the file holds fewer records than the header counts.
    if (done != block.size()) return kInvalidDataFile;
    for (uint32_t i = 0; i < n; ++i) {
      // Only the flag byte is checked; anything other than '*' counts as live.
      if (block[size_t{i} * length] != kDeletedMark) ++s.live;
    }
  }
  return 0;
}

}  // namespace

int DbaseState::SysError(int err) { return FileErrorFromErrno(err, &os_error, path); }

std::string PathForName(std::string_view name) {
  return ResolveCase(WithDefaultExtension(OsPathFromName(name), ".DBF"));
}

std::string PathFor(const FileDecl& file, const DbaseState& s) {
  // A name kept in the state takes precedence over the declaration's label.
  return PathForName(s.name.empty() ? file.label : std::string_view(s.name));
}

int DoOpen(FileDecl& file, DbaseState& s, int mode) {
  if (file.layout == nullptr) return kInvalidRecordDecl;
  s.path = PathFor(file, s);
  int rc = s.file.Open(s.path, mode, false, &s.os_error);
  if (rc != 0) return rc;
  // Every failure after the open closes the file and drops the bindings. The caller adds the open
  // bits only when the result is 0.
  auto fail = [&s](int code) {
    s.file.Close();
    s.bindings.clear();
    return code;
  };
  uint64_t size = 0;
  int err = s.file.Size(&size);
  if (err != 0) return fail(s.SysError(err));
  uint8_t prefix[kPrefixSize];
  size_t done = 0;
  err = s.file.ReadAt(0, prefix, sizeof prefix, &done);
  if (err != 0) return fail(s.SysError(err));
  if (done != sizeof prefix) return fail(kInvalidDataFile);
  uint32_t header_length = ClaimedHeaderLength(prefix);
  // Stricter than ReadHeader: the header must hold at least one descriptor and the terminator, so
  // a near-empty file is refused before parsing.
  if (header_length < kPrefixSize + kDescriptorSize + 1 || header_length > size)
    return fail(kInvalidDataFile);
  std::vector<uint8_t> bytes(header_length);
  err = s.file.ReadAt(0, bytes.data(), bytes.size(), &done);
  if (err != 0) return fail(s.SysError(err));
  if (done != bytes.size()) return fail(kInvalidDataFile);
  rc = ParseHeader(bytes, size, s.header);
  // The header is parsed first, then bound to the layout by name, then its live records are
  // counted. Each step runs only if the one before succeeded.
  if (rc == 0) rc = BindColumns(*file.layout, s.header.columns, s.bindings);
  if (rc == 0) rc = CountLive(s);
  if (rc != 0) return fail(rc);
  // The code page comes from the file's language byte, not from the declaration's attributes.
  s.cp = CodePageOf(s.header.language);
  s.header_pending = false;
  // A fresh open has no position, so reads answer 33 until SET or SET with a pointer places the
  // cursor.
  s.at = At::kNone;
  s.cursor = s.current = 0;
  return 0;
}

int DoCreate(FileDecl& file, DbaseState& s) {
  if (file.layout == nullptr) return kInvalidRecordDecl;
  Header h;
  std::vector<Binding> bindings;
  // Columns come from the declared layout, and Complete then fixes their offsets and both lengths.
  // Either step failing refuses the create before any file is touched.
  int rc = ColumnsFor(*file.layout, h.columns, bindings);
  if (rc != 0) return rc;
  if (!Complete(h)) return kInvalidRecordDecl;
  h.language = (file.attributes & kFileOem) ? kLanguage866 : kLanguage1251;
  StampToday(h);
  std::vector<uint8_t> bytes = EncodeHeader(h);
  // An empty table is the header followed directly by the end-of-file mark.
  bytes.push_back(kEndOfFile);

  s.path = PathFor(file, s);
  PosixFile out;
  rc = out.Open(s.path, kReadWrite | kDenyAll, true, &s.os_error);
  if (rc != 0) return rc;
  int err = out.WriteAt(0, bytes.data(), bytes.size());
  // Truncating after the write drops whatever an existing file held past the new header.
  if (err == 0) err = out.Truncate(bytes.size());
  if (err == 0) err = out.Sync();
  return err != 0 ? s.SysError(err) : 0;
}

int WriteHeaderCounts(DbaseState& s) {
  // Only the date and record count, bytes 1..7, are rewritten, and only when something changed
  // since the last write.
  if (!s.header_pending) return 0;
  StampToday(s.header);
  uint8_t bytes[7];
  EncodeDateAndCount(s.header, bytes);
  int err = s.file.WriteAt(1, bytes, sizeof bytes);
  if (err != 0) return s.SysError(err);
  s.header_pending = false;
  return 0;
}

int DoClose(DbaseState& s) {
  // A failed write-back leaves the file open, so that nothing is lost
  // silently and CLOSE can be tried again.
  int rc = WriteHeaderCounts(s);
  if (rc != 0) return rc;
  s.file.Close();
  s.bindings.clear();
  s.at = At::kNone;
  s.cursor = s.current = 0;
  return 0;
}

int DoEmpty(DbaseState& s) {
  const uint8_t end = kEndOfFile;
  // The file is cut to its header, and the end-of-file mark is written right after it.
  int err = s.file.Truncate(s.header.header_length);
  if (err == 0) err = s.file.WriteAt(s.header.header_length, &end, 1);
  if (err != 0) return s.SysError(err);
  s.header.records = 0;
  s.live = 0;
  s.at = At::kNone;
  s.cursor = s.current = 0;
  // The new count is written at once, even in stream mode.
  s.header_pending = true;
  return WriteHeaderCounts(s);
}

int DoRemove(FileDecl& file, DbaseState& s) {
  std::string path = PathFor(file, s);
  int err = Io().Unlink(path);
  return err != 0 ? FileErrorFromErrno(err, &s.os_error, path) : 0;
}

}  // namespace pw::files::dbase
