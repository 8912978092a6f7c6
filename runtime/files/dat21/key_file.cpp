/*
 * Lays the key file header out at fixed offsets, writes an empty key, and reads the header back
 * while checking it against this key's shape and the header's own bounds. Load turns a damaged
 * header or a short file into the "must be rebuilt" result. MarkConsistent rereads the header
 * before changing the consistency mark.
 */
#include "files/dat21/key_file.h"

#include <cerrno>
#include <cstring>

#include "core/value.h"
#include "files/os_errors.h"

namespace pw::files::dat21 {
namespace {
constexpr int kInvalidKeyFile = 38;
constexpr int kKeyMustBeRebuilt = 46;
constexpr uint16_t kMaxLevels = 64;
}  // namespace

void EncodeKeyHeader(const KeyFileHeader& h, uint8_t* out) {
  std::memset(out, 0, kKeyHeaderSize);
  StoreU32(out + 0, h.root);
  StoreU32(out + 4, h.count);
  StoreU32(out + 8, h.pages);
  StoreU32(out + 12, h.consistent);
  StoreU32(out + 16, h.free_head);
  StoreU32(out + 20, h.reserved20);
  StoreU32(out + 24, h.reserved24);
  out[28] = h.kind;
  out[29] = h.per_page;
  out[30] = h.components;
  StoreU16(out + 31, h.entry_length);
  StoreU16(out + 33, h.levels);
}

void DecodeKeyHeader(const uint8_t* in, KeyFileHeader& h) {
  h.root = LoadU32(in + 0);
  h.count = LoadU32(in + 4);
  h.pages = LoadU32(in + 8);
  h.consistent = LoadU32(in + 12);
  h.free_head = LoadU32(in + 16);
  h.reserved20 = LoadU32(in + 20);
  h.reserved24 = LoadU32(in + 24);
  h.kind = in[28];
  h.per_page = in[29];
  h.components = in[30];
  h.entry_length = LoadU16(in + 31);
  h.levels = LoadU16(in + 33);
}

int KeyFile::IoError(int err) const {
  if (err == 0) return 0;
  int dos = DosErrorFromErrno(err, file_.Path());
  // Any DOS number of 19 or more is reported as 5.
  return dos >= 19 ? 5 : dos;
}

int KeyFile::Reset() {
  header_ = KeyFileHeader();
  header_.kind = kind_;
  header_.per_page = static_cast<uint8_t>(PerPage());
  header_.components = components_;
  header_.entry_length = static_cast<uint16_t>(EntryLength());
  // Two zeroed pages: page 0 for the header and page 1 as the root. An all-zero page reads as a
  // leaf with no entries, which matches the defaults root 1, pages 1 and levels 1.
  uint8_t pages[2 * kPageSize] = {};
  EncodeKeyHeader(header_, pages);
  int err = file_.Write(0, pages, sizeof pages);
  // The truncate removes any pages of an earlier tree that lie beyond 1024 bytes.
  if (err == 0) err = file_.Truncate(sizeof pages);
  if (err == 0) err = file_.Sync();
  return IoError(err);
}

int KeyFile::ReadHeader() {
  uint8_t bytes[kKeyHeaderSize];
  bool whole = false;
  int err = file_.ReadWhole(0, bytes, sizeof bytes, &whole);
  if (err != 0) return IoError(err);
  if (!whole) return kInvalidKeyFile;
  DecodeKeyHeader(bytes, header_);
  if (header_.entry_length != EntryLength() || header_.per_page != PerPage() ||
      header_.components != components_ || header_.kind != kind_) {
    return kInvalidKeyFile;
  }
  // These bounds reject a garbled header before any page is looked up by its number: root and free
  // head within pages, and 1 to 64 levels.
  if (header_.pages == 0 || header_.root == 0 || header_.root > header_.pages || header_.levels == 0 ||
      header_.levels > kMaxLevels || header_.free_head > header_.pages) {
    return kInvalidKeyFile;
  }
  return 0;
}

int KeyFile::Load() {
  int rc = ReadHeader();
  // A damaged header calls for a rebuild rather than a failure; read errors still pass through as
  // they are.
  if (rc != 0) return rc == kInvalidKeyFile ? kKeyMustBeRebuilt : rc;
  uint64_t size = 0;
  int err = file_.Size(&size);
  if (err != 0) return IoError(err);
  // Pages 0 to pages must all be present, e.g. pages 3 needs at least 2048 bytes.
  if (size < (uint64_t{header_.pages} + 1) * kPageSize) return kKeyMustBeRebuilt;
  return 0;
}

int KeyFile::WriteHeader() {
  uint8_t bytes[kKeyHeaderSize];
  EncodeKeyHeader(header_, bytes);
  return IoError(file_.Write(0, bytes, sizeof bytes));
}

int KeyFile::MarkConsistent(bool consistent) {
  // The header is read from the file again because nothing is kept between operations, so another
  // station's changes are not lost.
  int rc = ReadHeader();
  if (rc != 0) return rc;
  uint32_t want = consistent ? 1 : 0;
  // When the mark already matches, the write is skipped, along with its journal save.
  if (header_.consistent == want) return 0;
  header_.consistent = want;
  return WriteHeader();
}

}  // namespace pw::files::dat21
