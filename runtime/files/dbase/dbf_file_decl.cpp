/*
 * Reads a dBase header from a path and builds a standalone file declaration from its columns.
 * ReadHeader reads the 32-byte prefix to learn the header length, then rereads the whole header
 * region and hands it to ParseHeader with the file size. FileFromColumns turns each column into a
 * field laid out back to back from offset 0. It owns the labels, fields, layout and zeroed record
 * buffer that its declaration points into, and the declaration's entry is the dBase driver.
 * Copying is deleted because the declaration holds pointers into the object's own members.
 */
#include "files/dbase/dbf_file_decl.h"

#include <algorithm>

#include "core/value.h"
#include "files/drivers.h"
#include "files/os_errors.h"
#include "files/posix_file.h"

namespace pw::files::dbase {

int ReadHeader(const std::string& os_path, Header& out, int* os_error) {
  PosixFile file;
  int rc = file.Open(os_path, kReadOnly | kDenyNone, false, os_error);
  if (rc != 0) return rc;
  uint64_t size = 0;
  int err = file.Size(&size);
  uint8_t prefix[kPrefixSize];
  size_t done = 0;
  if (err == 0) err = file.ReadAt(0, prefix, sizeof prefix, &done);
  if (err != 0) return FileErrorFromErrno(err, os_error, os_path);
  if (done != sizeof prefix) return kInvalidDataFile;
  uint32_t length = ClaimedHeaderLength(prefix);
  // The claimed length must cover at least the prefix and fit in the file before it is read.
  // ParseHeader then checks it against the descriptors and the terminator.
  if (length < kPrefixSize || length > size) return kInvalidDataFile;
  std::vector<uint8_t> bytes(length);
  err = file.ReadAt(0, bytes.data(), bytes.size(), &done);
  if (err != 0) return FileErrorFromErrno(err, os_error, os_path);
  if (done != bytes.size()) return kInvalidDataFile;
  return ParseHeader(bytes, size, out);
}

FileFromColumns::FileFromColumns(const Header& header, std::string name) : name_(std::move(name)) {
  labels_.reserve(header.columns.size());
  uint32_t offset = 0;
  for (const Column& c : header.columns) {
    labels_.push_back(c.name);
    FieldDecl f;
    f.offset = offset;
    switch (c.type) {
      case 'N':
      case 'F': {
        // The larger of width and decimals becomes the digit count, capped at 31, and places never
        // exceed digits. For example, N(40.2) gives DECIMAL(31, 2).
        int digits = std::min<int>(std::max<int>(c.width, c.decimals), 31);
        f.type = kDecimal;
        f.digits = static_cast<uint8_t>(digits);
        f.places = static_cast<uint8_t>(std::min<int>(c.decimals, digits));
        f.size = static_cast<uint32_t>(DecimalBytes(digits));
        break;
      }
      case 'D':
        f.type = kDate;
        f.size = 4;
        break;
      // A logical column is carried as one character of text, so 'T', 'F', '?' or blank reach the
      // record as they stand.
      case 'L':
        f.type = kString;
        f.size = 1;
        break;
      default:
        f.type = kString;
        f.size = c.width;
        break;
    }
    // Numbers and dates take their in-memory sizes, not their column widths, so field offsets do
    // not follow the file's column offsets.
    offset += f.size;
    fields_.push_back(f);
  }
  // The labels are in place now: point the fields at them.
  // The column name is also the external name, so that it is matched as
  // it stands (a ':' in it is no prefix).
  for (size_t i = 0; i < fields_.size(); ++i) fields_[i].label = fields_[i].name = labels_[i];
  // The record buffer is exactly the sum of the field sizes and starts zeroed.
  layout_.record_size = offset;
  layout_.fields = fields_;
  record_.assign(offset, 0);
  decl_.entry = &DbaseEntry;
  decl_.name = TextRef{name_.data(), static_cast<uint32_t>(name_.size())};
  decl_.label = "DBF";
  decl_.record = record_.data();
  decl_.layout = &layout_;
  decl_.fixed = kNameFixed | kOwnerFixed | kDriverStringFixed;
}

}  // namespace pw::files::dbase
