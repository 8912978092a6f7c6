/*
 * Builds a DatFamily, a driver declaration for a data file of the 2.1 format, in one of two ways.
 * ReadFamily reads and unseals the file's fixed header with a key word derived from the owner,
 * then reads the description bytes between the header and the first record and turns the field and
 * key descriptions into FieldDecl and KeyDecl entries. LayoutFamily copies an application layout's
 * fields, keys and memos instead. Both end in Finish, which sizes the record buffer and points a
 * new FileDecl at the family's own strings, layout and buffers, so those must not be resized or
 * moved once Finish has run.
 */
#include "cli/dat_family.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/data_dictionary.h"
#include "core/locale.h"
#include "files/dat21/dat_crypt.h"
#include "files/dat21/dat_state.h"
#include "files/dat21/key_encoding.h"
#include "files/drivers.h"

namespace pw::cli {
namespace {

using namespace pw::files;
using namespace pw::files::dat21;

// File error codes this file returns: 36 for a short read or a header that fails its sanity
// checks, 79 for a key that names an undescribed field.
constexpr int kInvalidDataFile = 36;
constexpr int kUnsupportedType = 79;

// Reads exactly `size` bytes at `offset`, looping over short reads and retrying when interrupted;
// false on a read error or when the end of file comes first (pread returns 0).
bool ReadAll(int fd, uint64_t offset, void* buffer, size_t size) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// The runtime type that describes as `fmt` with `length` bytes. A type this
// format does not number becomes DATE when it is 4 bytes long (the only
// such type the application keeps), otherwise CSTRING, which keeps the
// length as it is.
TypeCode TypeFor(uint8_t fmt, uint16_t length) {
  switch (fmt) {
    case kFmtLong: return kLong;
    case kFmtReal: return kReal;
    // Both string formats give STRING; the picture itself is attached separately, from the
    // description's picture table, in ReadFamily.
    case kFmtString:
    case kFmtPictureString: return kString;
    case kFmtByte: return kByte;
    case kFmtShort: return kShort;
    case kFmtGroup: return kGroup;
    case kFmtDecimal: return kDecimal;
    default: return length == 4 ? kDate : kCString;
  }
}

// Case-insensitive byte-by-byte comparison through ToUpperChar; names of different lengths never
// match. FindKey uses it to look up a key name.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToUpperChar(static_cast<uint8_t>(a[i])) != ToUpperChar(static_cast<uint8_t>(b[i]))) return false;
  }
  return true;
}

void Finish(DatFamily& f, uint32_t attributes) {
  // The record buffer is zero-filled to the layout's size before its address is taken, because
  // assign may reallocate.
  f.record.assign(f.layout.record_size, 0);
  f.file = std::make_unique<FileDecl>();
  FileDecl& d = *f.file;
  d.entry = Dat21Entry;
  d.name = TextRef{f.name.data(), static_cast<uint32_t>(f.name.size())};
  d.label = f.name;
  if (!f.owner.empty()) d.owner = TextRef{f.owner.data(), static_cast<uint32_t>(f.owner.size())};
  d.attributes = attributes;
  d.record = f.record.data();
  d.layout = &f.layout;
  d.keys = f.keys;
  d.memos = f.memos;
  d.fixed = kNameFixed | kOwnerFixed | kDriverStringFixed;
  // Each key and memo of the family gets a back-pointer to the new declaration.
  for (KeyDecl& k : f.keys) k.file = &d;
  for (MemoDecl& m : f.memos) m.file = &d;
}

}  // namespace

// For example "CUSTNO" followed by two blanks and two NULs becomes "CUSTNO"; a name of only blanks
// and NULs becomes empty.
std::string ClipName(const char* data, size_t size) {
  std::string s(data, size);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// A linear scan in description order, so with two keys of the same name the first one wins.
int DatFamily::FindKey(std::string_view wanted) const {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (SameName(keys[i].TraceName(), wanted)) return static_cast<int>(i);
  }
  return -1;
}

int ReadFamily(const std::string& name, const std::string& owner, DatFamily& out, std::string* problem) {
  out.name = name;
  out.owner = owner;
  out.data_path = DataPathFor(name);
  int fd = ::open(out.data_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *problem = "cannot open " + out.data_path + ": " + std::strerror(errno);
    // Exit code 2 for a missing file, 5 for any other failure to open.
    return errno == ENOENT ? 2 : 5;
  }
  uint8_t bytes[kHeaderSize];
  bool ok = ReadAll(fd, 0, bytes, sizeof bytes);
  std::vector<uint8_t> desc;
  int rc = 0;
  if (!ok) {
    rc = kInvalidDataFile;
  } else {
    // The key word comes from the owner code; whatever UnsealHeader returns for a wrong owner is
    // passed on as the result.
    out.key_word = OwnerKeyWord(owner);
    rc = UnsealHeader(bytes, out.key_word, out.header);
  }
  const DatHeader& h = out.header;
  // The slot must be longer than its prefix so that RecordSize is positive, and the description
  // area is capped before it is allocated; first_record = kHeaderSize + 300 gives 300 description
  // bytes.
  if (rc == 0 && (h.slot_length <= kSlotPrefix || h.first_record < kHeaderSize ||
                  h.first_record - kHeaderSize > kMaxDescriptionBytes)) {
    rc = kInvalidDataFile;
  }
  if (rc == 0) {
    desc.resize(h.first_record - kHeaderSize);
    if (!ReadAll(fd, kHeaderSize, desc.data(), desc.size())) rc = kInvalidDataFile;
  }
  ::close(fd);
  if (rc == 0) rc = DecodeDescription(desc, h, out.description);
  if (rc != 0) return rc;

  const Description& d = out.description;
  // All labels are stored before the second loop, so this vector does not grow while the fields
  // take their labels from it.
  out.labels.clear();
  out.labels.reserve(d.fields.size());
  for (const FieldDesc& desc_field : d.fields) {
    out.labels.push_back(ClipName(desc_field.name.data(), desc_field.name.size()));
  }
  out.fields.clear();
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const FieldDesc& src = d.fields[i];
    FieldDecl f;
    f.type = TypeFor(src.type, src.length);
    f.offset = src.offset;
    f.size = src.length;
    f.places = src.places;
    // Packed DECIMAL holds two digits per byte less one: a 5-byte field gives 9 digits.
    if (f.type == kDecimal) f.digits = static_cast<uint8_t>(2 * src.length - 1);
    f.label = out.labels[i];
    // Picture numbers are 1-based, with 0 for none; a number past the end of the picture table
    // leaves the field without one.
    if (src.picture != 0 && src.picture <= d.pictures.size()) f.picture = d.pictures[src.picture - 1];
    out.fields.push_back(f);
  }
  // The record size comes from the header's slot length, not from the extent of the fields.
  out.layout.record_size = out.RecordSize();
  out.layout.fields = out.fields;

  out.key_names.clear();
  out.key_names.reserve(d.keys.size());
  out.components.clear();
  out.directions_known = false;
  out.components.reserve(d.keys.size());
  out.keys.clear();
  for (const KeyDesc& k : d.keys) {
    out.key_names.push_back(ClipName(k.name.data(), k.name.size()));
    std::vector<int32_t> parts;
    for (const KeyComponentDesc& c : k.components) {
      // Component field numbers are 1-based; 0 or a number above the field count stops the read
      // with 79.
      if (c.field == 0 || c.field > out.fields.size()) {
        *problem = "key " + out.key_names.back() + " names a field that is not described";
        return kUnsupportedType;
      }
      parts.push_back(c.field);
    }
    out.components.push_back(std::move(parts));
    KeyDecl key;
    key.label = out.key_names.back();
    if (k.kind & kKindDup) key.attributes |= kKeyDup;
    // The flag is inverted: a key is optional unless the file marks it as not optional.
    if (!(k.kind & kKindNotOpt)) key.attributes |= kKeyOpt;
    if (k.kind & kKindNoCase) key.attributes |= kKeyNoCase;
    if (k.kind & kKindIndex) key.attributes |= kKeyIndex;
    key.components = out.components.back();
    out.keys.push_back(key);
  }
  out.memos.clear();
  // A file flagged as having a memo gets exactly one memo, named MEMO, with a zeroed buffer of the
  // header's memo length.
  if (h.Has(kHdrMemo)) {
    out.memo_buffer.assign(h.memo_length, 0);
    MemoDecl m;
    m.label = "MEMO";
    m.size = h.memo_length;
    m.buffer = out.memo_buffer.data();
    out.memos.push_back(m);
  }
  // Of the header's flags only encryption and reclaim carry over into the file attributes.
  uint32_t attributes = 0;
  if (h.Has(kHdrEncrypted)) attributes |= kFileEncrypt;
  if (h.Has(kHdrReclaim)) attributes |= kFileReclaim;
  Finish(out, attributes);
  return 0;
}

std::unique_ptr<DatFamily> LayoutFamily(std::string_view layout, const std::string& name, const std::string& owner) {
  FileDecl* app = app::FindLayout(layout);
  if (app == nullptr || app->layout == nullptr) return nullptr;
  auto f = std::make_unique<DatFamily>();
  f->name = name;
  f->owner = owner;
  f->data_path = DataPathFor(name);
  f->fields.assign(app->layout->fields.begin(), app->layout->fields.end());
  f->layout.record_size = app->layout->record_size;
  f->layout.fields = f->fields;
  f->keys.assign(app->keys.begin(), app->keys.end());
  // Key state from the application's declaration is reset, so the copy starts unopened.
  for (KeyDecl& k : f->keys) k.state = 0;
  for (const MemoDecl& m : app->memos) {
    MemoDecl copy = m;
    f->memo_buffer.assign(m.size, 0);
    copy.buffer = f->memo_buffer.data();
    f->memos.push_back(copy);
  }
  // The application's create attribute is dropped from the copy.
  Finish(*f, app->attributes & ~kFileCreate);
  return f;
}

}  // namespace pw::cli
