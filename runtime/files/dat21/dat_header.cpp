/*
 * Converts the 2.1 data-file header and its description between structs and bytes, and builds a
 * description from the program's record and key declarations. SealHeader and UnsealHeader wrap
 * EncodeHeader and DecodeHeader with a byte-sum checksum and, for owned files, the XOR word cipher
 * over everything after the first four bytes. Describe turns declarations into a Description;
 * EncodeDescription writes it as fields, keys, pictures, arrays with no counts, so
 * DecodeDescription needs the header's counts to read it back. CompareDescriptions checks a stored
 * description against the declared one by position.
 */
#include "files/dat21/dat_header.h"

#include <algorithm>
#include <cstring>

#include "core/value.h"
#include "files/dat21/dat_crypt.h"
#include "files/dat21/key_encoding.h"

namespace pw::files::dat21 {
namespace {

constexpr int kInvalidDataFile = 36;
constexpr int kInvalidRecordDecl = 47;
constexpr int kUnsupportedType = 79;
constexpr int kInvalidKeyLength = 88;
// A key page holds 499 bytes of entries and must take at least two of them,
// or a full page could never be split.
constexpr uint32_t kMaxKeyValueLength = 499 / 2 - 4;

// Blank-fills first, then copies at most N bytes, so "AB" in a 3-byte name becomes "AB " and
// longer text is cut; no terminator is written.
template <size_t N>
void PutName(std::array<char, N>& dst, std::string_view text) {
  dst.fill(' ');
  std::memcpy(dst.data(), text.data(), std::min(N, text.size()));
}

// Only a to z change, whatever the C locale, so stored names never depend on it.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// "TLY:Comment" -> "TLY:COMMENT"; the prefix keeps at most 3 letters.
std::string FieldName(std::string_view label) {
  std::string out;
  size_t colon = label.find(':');
  if (colon == std::string_view::npos) {
    out = std::string(label);
  } else {
    // "Invoice:Total" becomes "INV:TOTAL"; a label without a colon is only uppercased.
    out = std::string(label.substr(0, std::min<size_t>(colon, 3)));
    out += ':';
    out += label.substr(colon + 1);
  }
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// The array a field belongs to: its own dimensions, or those of the
// innermost array group that contains it.
int ArrayOwner(const RecordLayout& layout, size_t index) {
  const FieldDecl& f = layout.fields[index];
  if (f.dims[0] != 0) return static_cast<int>(index);
  // A field with its own dimensions owns its array; otherwise the smallest dimensioned group whose
  // byte range holds the field's offset wins, which picks the innermost one when groups nest, and
  // -1 means no array.
  int best = -1;
  uint32_t best_size = UINT32_MAX;
  for (size_t g = 0; g < layout.fields.size(); ++g) {
    const FieldDecl& group = layout.fields[g];
    if (g == index || group.type != kGroup || group.dims[0] == 0) continue;
    uint32_t size = group.TotalBytes();
    if (f.offset >= group.offset && f.offset < group.offset + size && size < best_size) {
      best = static_cast<int>(g);
      best_size = size;
    }
  }
  return best;
}

// Appends little-endian values to the caller's vector, low byte first.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void Bytes(const char* p, size_t n) { out_.insert(out_.end(), p, p + n); }

 private:
  std::vector<uint8_t>& out_;
};

// A read cursor that does no bounds checks of its own: callers must call Need before each U8, U16
// or Bytes.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Need(size_t n) const { return pos_ + n <= bytes_.size(); }
  uint8_t U8() { return bytes_[pos_++]; }
  uint16_t U16() {
    uint16_t v = LoadU16(bytes_.data() + pos_);
    pos_ += 2;
    return v;
  }
  void Bytes(char* dst, size_t n) {
    std::memcpy(dst, bytes_.data() + pos_, n);
    pos_ += n;
  }
  size_t Pos() const { return pos_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace

// Names and prefixes start as blanks, the same padding PutName uses.
DatHeader::DatHeader() {
  record_name.fill(' ');
  memo_name.fill(' ');
  file_prefix.fill(' ');
  record_prefix.fill(' ');
}

// Fields are packed at fixed offsets with no alignment padding, ending with the checksum at 83 and
// 84; the memset leaves every other byte of kHeaderSize zero. DecodeHeader reads the same offsets,
// so both must change together.
void EncodeHeader(const DatHeader& h, uint8_t* out) {
  std::memset(out, 0, kHeaderSize);
  StoreU16(out + 0, h.signature);
  StoreU16(out + 2, h.attributes);
  out[4] = h.key_count;
  StoreU32(out + 5, h.slots);
  StoreU32(out + 9, h.deleted);
  StoreU16(out + 13, h.field_count);
  StoreU16(out + 15, h.picture_count);
  StoreU16(out + 17, h.array_count);
  StoreU16(out + 19, h.slot_length);
  StoreU32(out + 21, h.first_record);
  StoreU32(out + 25, h.highest);
  StoreU32(out + 29, h.lowest);
  StoreU32(out + 33, h.deleted_head);
  std::memcpy(out + 37, h.record_name.data(), 12);
  std::memcpy(out + 49, h.memo_name.data(), 12);
  std::memcpy(out + 61, h.file_prefix.data(), 3);
  std::memcpy(out + 64, h.record_prefix.data(), 3);
  StoreU16(out + 67, h.memo_length);
  StoreU16(out + 69, h.memo_width);
  StoreU32(out + 71, h.reserved);
  StoreU32(out + 75, h.time);
  StoreU32(out + 79, h.date);
  StoreU16(out + 83, h.checksum);
}

void DecodeHeader(const uint8_t* in, DatHeader& h) {
  h.signature = LoadU16(in + 0);
  h.attributes = LoadU16(in + 2);
  h.key_count = in[4];
  h.slots = LoadU32(in + 5);
  h.deleted = LoadU32(in + 9);
  h.field_count = LoadU16(in + 13);
  h.picture_count = LoadU16(in + 15);
  h.array_count = LoadU16(in + 17);
  h.slot_length = LoadU16(in + 19);
  h.first_record = LoadU32(in + 21);
  h.highest = LoadU32(in + 25);
  h.lowest = LoadU32(in + 29);
  h.deleted_head = LoadU32(in + 33);
  std::memcpy(h.record_name.data(), in + 37, 12);
  std::memcpy(h.memo_name.data(), in + 49, 12);
  std::memcpy(h.file_prefix.data(), in + 61, 3);
  std::memcpy(h.record_prefix.data(), in + 64, 3);
  h.memo_length = LoadU16(in + 67);
  h.memo_width = LoadU16(in + 69);
  h.reserved = LoadU32(in + 71);
  h.time = LoadU32(in + 75);
  h.date = LoadU32(in + 79);
  h.checksum = LoadU16(in + 83);
}

// Sums every header byte except the two checksum bytes at 83 and 84, keeping the low 16 bits.
uint16_t HeaderChecksum(const uint8_t* bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i < kHeaderSize; ++i) {
    if (i != 83 && i != 84) sum += bytes[i];
  }
  return static_cast<uint16_t>(sum);
}

// The checksum is zeroed, the header encoded, summed and stored before the cipher runs, so the sum
// always covers plain bytes; the first four bytes stay plain so a reader can see the signature and
// the owned flag. The caller's h.checksum is updated too.
void SealHeader(DatHeader& h, uint16_t key, uint8_t* out) {
  h.checksum = 0;
  EncodeHeader(h, out);
  h.checksum = HeaderChecksum(out);
  StoreU16(out + 83, h.checksum);
  if (h.Has(kHdrOwned)) XorWords(out + 4, kHeaderSize - 4, key);
}

// Works on a copy, leaving the caller's bytes as they are; the signature is checked on the plain
// first bytes, the owned flag decides whether to decipher, and a wrong key shows up as a checksum
// mismatch, returned as 36.
int UnsealHeader(const uint8_t* in, uint16_t key, DatHeader& h) {
  uint8_t plain[kHeaderSize];
  std::memcpy(plain, in, kHeaderSize);
  if (LoadU16(plain) != kDatSignature) return kInvalidDataFile;
  if (LoadU16(plain + 2) & kHdrOwned) XorWords(plain + 4, kHeaderSize - 4, key);
  if (HeaderChecksum(plain) != LoadU16(plain + 83)) return kInvalidDataFile;
  DecodeHeader(plain, h);
  return 0;
}

// Matches what EncodeDescription writes, used only to reserve space; each picture costs a length
// byte plus its text.
uint32_t Description::EncodedSize() const {
  size_t size = fields.size() * kFieldDescSize + arrays.size() * kArrayDescSize;
  for (const KeyDesc& k : keys) size += kKeyDescSize + k.components.size() * kKeyComponentSize;
  for (const std::string& p : pictures) size += 1 + p.size();
  return static_cast<uint32_t>(size);
}

// Keys marked kKeyOnDemand get no stored description.
bool IsStoredKey(const KeyDecl& key) { return (key.attributes & kKeyOnDemand) == 0; }

int Describe(const FileDecl& file, Description& out) {
  out = Description();
  if (file.layout == nullptr) return kInvalidRecordDecl;
  const RecordLayout& layout = *file.layout;
  // The record plus its slot prefix must fit the 16-bit slot length.
  if (layout.record_size == 0 || layout.record_size > 0xFFFF - kSlotPrefix) return kInvalidRecordDecl;
  if (ValidateLayout(layout) != 0) return kInvalidRecordDecl;

  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldDecl& f = layout.fields[i];
    if (f.over != 0) continue;  // lies over another field: not described
    if (f.offset > 0xFFFF || f.size > 0xFFFF) return kInvalidRecordDecl;
    FieldDesc d;
    d.type = FormatTypeOf(f.type, !f.picture.empty());
    PutName(d.name, FieldName(f.label));
    d.offset = static_cast<uint16_t>(f.offset);
    d.length = static_cast<uint16_t>(f.size);
    if (f.type == kDecimal) {
      d.places = f.places;
      // A 5-byte decimal with 2 places gets 2*5-1-2 = 7 digits.
      d.digits = static_cast<uint8_t>(2 * f.size - 1 - f.places);
    }
    int owner = ArrayOwner(layout, i);
    // A new ArrayDesc is pushed for every field inside an array, even when fields share an owner;
    // d.array holds its 1-based index, 0 meaning none, and d.picture below works the same way.
    if (owner >= 0) {
      const FieldDecl& a = layout.fields[static_cast<size_t>(owner)];
      ArrayDesc desc;
      desc.dims = a.dims;
      desc.element = static_cast<uint16_t>(std::min<uint32_t>(a.size, 0xFFFF));
      out.arrays.push_back(desc);
      d.array = static_cast<uint16_t>(out.arrays.size());
    }
    if (f.type == kString && !f.picture.empty()) {
      if (f.picture.size() > 255) return kInvalidRecordDecl;
      out.pictures.emplace_back(f.picture);
      d.picture = static_cast<uint16_t>(out.pictures.size());
    }
    out.fields.push_back(d);
    // Only the first label with a non-empty prefix before a colon sets the file prefix:
    // "Inv:Total" gives "INV".
    if (out.file_prefix[0] == ' ') {
      size_t colon = f.label.find(':');
      if (colon != std::string_view::npos && colon > 0) {
        std::string prefix = FieldName(f.label.substr(0, colon + 1));
        PutName(out.file_prefix, std::string_view(prefix).substr(0, prefix.find(':')));
      }
    }
  }
  if (out.fields.size() > 0xFFFF || out.arrays.size() > 0xFFFF) return kInvalidRecordDecl;

  for (const KeyDecl& key : file.keys) {
    if (!IsStoredKey(key)) continue;
    if (key.components.empty() || key.components.size() > 255) return kInvalidRecordDecl;
    KeyDesc k;
    std::string_view name = key.TraceName();
    PutName(k.name, name);
    if ((key.attributes & kKeyDup) != 0) k.kind |= kKindDup;
    if ((key.attributes & kKeyOpt) == 0) k.kind |= kKindNotOpt;
    if ((key.attributes & kKeyNoCase) != 0) k.kind |= kKindNoCase;
    if ((key.attributes & kKeyIndex) != 0) k.kind |= kKindIndex;
    uint32_t total = 0;
    for (int32_t component : key.components) {
      // The sign of a component is dropped here, so -3 and 3 describe the same field; a field
      // lying over another is stored as field 0 because it has no field description.
      int number = component < 0 ? -component : component;
      const FieldDecl* f = layout.Field(number);
      if (f == nullptr) return kInvalidRecordDecl;
      if (!IsKeyableType(f->type) || f->dims[0] != 0) return kUnsupportedType;
      if (f->size == 0 || f->size > 255) return kInvalidKeyLength;
      KeyComponentDesc c;
      c.type = FormatTypeOf(f->type, !f->picture.empty());
      c.field = f->over != 0 ? 0 : static_cast<uint16_t>(number);
      c.offset = static_cast<uint16_t>(f->offset);
      c.length = static_cast<uint8_t>(f->size);
      total += f->size;
      k.components.push_back(c);
    }
    // The sum of component sizes is limited to 245 bytes (499 / 2 - 4), so two 200-byte strings,
    // 400 in all, fail with 88.
    if (total > kMaxKeyValueLength) return kInvalidKeyLength;
    k.value_length = static_cast<uint8_t>(total);
    out.keys.push_back(std::move(k));
  }
  if (out.keys.size() > 255) return kInvalidRecordDecl;
  return 0;
}

// The layout here is what DecodeDescription expects, and the header's field, key, picture and
// array counts must come from this same Description, since none is written here.
std::vector<uint8_t> EncodeDescription(const Description& d) {
  std::vector<uint8_t> out;
  out.reserve(d.EncodedSize());
  Writer w(out);
  for (const FieldDesc& f : d.fields) {
    w.U8(f.type);
    w.Bytes(f.name.data(), 16);
    w.U16(f.offset);
    w.U16(f.length);
    w.U8(f.digits);
    w.U8(f.places);
    w.U16(f.array);
    w.U16(f.picture);
  }
  for (const KeyDesc& k : d.keys) {
    w.U8(static_cast<uint8_t>(k.components.size()));
    w.Bytes(k.name.data(), 16);
    w.U8(k.kind);
    w.U8(k.value_length);
    for (const KeyComponentDesc& c : k.components) {
      w.U8(c.type);
      w.U16(c.field);
      w.U16(c.offset);
      w.U8(c.length);
    }
  }
  for (const std::string& p : d.pictures) {
    w.U8(static_cast<uint8_t>(p.size()));
    w.Bytes(p.data(), p.size());
  }
  for (const ArrayDesc& a : d.arrays) {
    for (uint16_t dim : a.dims) w.U16(dim);
    w.U16(a.element);
  }
  return out;
}

// Every read is preceded by Need, so truncated bytes give 36 rather than overrunning; each key's
// component lengths must add up to its stored value length, between 1 and 245, and bytes left over
// after the arrays are also refused.
int DecodeDescription(std::span<const uint8_t> bytes, const DatHeader& h, Description& out) {
  out = Description();
  out.file_prefix = h.file_prefix;
  Reader r(bytes);
  for (uint32_t i = 0; i < h.field_count; ++i) {
    if (!r.Need(kFieldDescSize)) return kInvalidDataFile;
    FieldDesc f;
    f.type = r.U8();
    r.Bytes(f.name.data(), 16);
    f.offset = r.U16();
    f.length = r.U16();
    f.digits = r.U8();
    f.places = r.U8();
    f.array = r.U16();
    f.picture = r.U16();
    out.fields.push_back(f);
  }
  for (uint32_t i = 0; i < h.key_count; ++i) {
    if (!r.Need(kKeyDescSize)) return kInvalidDataFile;
    KeyDesc k;
    uint8_t count = r.U8();
    r.Bytes(k.name.data(), 16);
    k.kind = r.U8();
    k.value_length = r.U8();
    if (count == 0 || !r.Need(count * kKeyComponentSize)) return kInvalidDataFile;
    uint32_t total = 0;
    for (uint8_t c = 0; c < count; ++c) {
      KeyComponentDesc comp;
      comp.type = r.U8();
      comp.field = r.U16();
      comp.offset = r.U16();
      comp.length = r.U8();
      total += comp.length;
      k.components.push_back(comp);
    }
    if (total != k.value_length || total == 0 || total > kMaxKeyValueLength) return kInvalidDataFile;
    out.keys.push_back(std::move(k));
  }
  for (uint32_t i = 0; i < h.picture_count; ++i) {
    if (!r.Need(1)) return kInvalidDataFile;
    uint8_t length = r.U8();
    if (!r.Need(length)) return kInvalidDataFile;
    std::string p(length, ' ');
    r.Bytes(p.data(), length);
    out.pictures.push_back(std::move(p));
  }
  for (uint32_t i = 0; i < h.array_count; ++i) {
    if (!r.Need(kArrayDescSize)) return kInvalidDataFile;
    ArrayDesc a;
    for (uint16_t& dim : a.dims) dim = r.U16();
    a.element = r.U16();
    out.arrays.push_back(a);
  }
  if (r.Pos() != bytes.size()) return kInvalidDataFile;
  for (const FieldDesc& f : out.fields) {
    // Array and picture indexes are 1-based, so a value equal to the count is valid and 0 means
    // none.
    if (f.array > out.arrays.size() || f.picture > out.pictures.size()) return kInvalidDataFile;
  }
  return 0;
}

// Compares by position only; field names, digits, array and picture indexes, key names and
// component types and field numbers are not compared, so renaming a field or key still matches.
int CompareDescriptions(const Description& on_disk, const Description& declared) {
  if (on_disk.fields.size() != declared.fields.size()) return kInvalidRecordDecl;
  for (size_t i = 0; i < declared.fields.size(); ++i) {
    const FieldDesc& a = on_disk.fields[i];
    const FieldDesc& b = declared.fields[i];
    // A STRING with or without a picture holds the same bytes.
    auto base = [](uint8_t t) { return t == kFmtPictureString ? uint8_t{kFmtString} : t; };
    if (base(a.type) != base(b.type) || a.offset != b.offset || a.length != b.length ||
        a.places != b.places) {
      return kInvalidRecordDecl;
    }
  }
  if (on_disk.keys.size() != declared.keys.size()) return kInvalidRecordDecl;
  for (size_t i = 0; i < declared.keys.size(); ++i) {
    const KeyDesc& a = on_disk.keys[i];
    const KeyDesc& b = declared.keys[i];
    if (a.kind != b.kind || a.value_length != b.value_length || a.components.size() != b.components.size()) {
      return kInvalidRecordDecl;
    }
    for (size_t c = 0; c < a.components.size(); ++c) {
      if (a.components[c].offset != b.components[c].offset || a.components[c].length != b.components[c].length) {
        return kInvalidRecordDecl;
      }
    }
  }
  return 0;
}

}  // namespace pw::files::dat21
