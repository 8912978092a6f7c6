/*
 * Checks a record layout and converts it to and from its descriptor bytes. ValidateLayout walks
 * the static field list once and returns 47 at the first field whose type, size, digits, extent or
 * overlay is wrong. EncodeLayout first builds every field entry into a separate body, so the group
 * header can carry the body's length, then appends the body after the header. DecodeLayout reads
 * the same order back into owned strings and vectors, checking each length against the bytes left.
 * Both directions share the short-number and length-byte helpers, so a change to one side's byte
 * order must be matched on the other.
 */
#include "files/record_layout.h"

namespace pw::files {
namespace {

// Storage bytes a numeric type must have; 0 for types sized by declaration.
uint32_t DeclaredTypeBytes(TypeCode type) { return static_cast<uint32_t>(FixedSize(type)); }

// ValidateLayout refuses any field whose type is not in this list, so a new storable type must be
// added here as well as to the encoding.
bool StorableType(TypeCode type) {
  switch (type) {
    case kByte:
    case kShort:
    case kUShort:
    case kDate:
    case kTime:
    case kLong:
    case kULong:
    case kSReal:
    case kReal:
    case kDecimal:
    case kPDecimal:
    case kBFloat4:
    case kBFloat8:
    case kString:
    case kCString:
    case kPString:
    case kMemo:
    case kGroup:
    case kBlob:
      return true;
    default:
      return false;
  }
}

// A text is one length byte followed by its bytes. Text longer than 255 returns false and writes
// nothing, which EncodeLayout turns into 75.
bool PutText(std::vector<uint8_t>& out, std::string_view text) {
  if (text.size() > 255) return false;
  out.push_back(static_cast<uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return true;
}

// The length byte is checked against the bytes that follow it, so a truncated text fails instead
// of reading past the span.
bool GetText(std::span<const uint8_t> bytes, size_t& pos, std::string& text) {
  if (pos >= bytes.size()) return false;
  size_t length = bytes[pos++];
  if (length > bytes.size() - pos) return false;
  text.assign(reinterpret_cast<const char*>(bytes.data() + pos), length);
  pos += length;
  return true;
}

bool GetByte(std::span<const uint8_t> bytes, size_t& pos, uint8_t& value) {
  if (pos >= bytes.size()) return false;
  value = bytes[pos++];
  return true;
}

bool IsDecimal(TypeCode type) { return type == kDecimal || type == kPDecimal; }

// These are bits of the flags byte in a field entry. Each set bit adds one optional part to the
// entry, in this order. DecodeLayout refuses any flag above 0x0F.
enum FieldFlags : uint8_t { kHasPicture = 0x01, kHasDims = 0x02, kHasOver = 0x04, kHasName = 0x08 };

}  // namespace

// Field numbers are 1-based, so number 1 is fields[0]. Zero, a negative number or a number past
// the end gives nullptr.
const FieldDecl* RecordLayout::Field(int number) const {
  if (number < 1 || static_cast<size_t>(number) > fields.size()) return nullptr;
  return &fields[number - 1];
}

// For example, a field at offset 10 with size 4 and dims {3} takes 12 bytes and ends at 22, so
// record_size must be at least 22. `over` is 1-based and `i` is 0-based, so the third field (i =
// 2) may lie over field 1 or 2; over = 3 would name the field itself and is refused.
int ValidateLayout(const RecordLayout& layout) {
  constexpr int kInvalidRecord = 47;
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldDecl& field = layout.fields[i];
    if (!StorableType(field.type) || field.size == 0) return kInvalidRecord;
    uint32_t fixed = DeclaredTypeBytes(field.type);
    // A type with a fixed storage size must declare exactly that size; types whose fixed size is 0
    // take any nonzero size.
    if (fixed != 0 && field.size != fixed) return kInvalidRecord;
    if (IsDecimal(field.type) &&
        (field.digits == 0 || field.size != static_cast<uint32_t>(DecimalBytes(field.digits)) ||
         field.places > field.digits)) {
      return kInvalidRecord;
    }
    // The sum is done in 64 bits so an offset near the top of uint32_t cannot wrap. TotalBytes
    // saturates, so a huge array also exceeds record_size here.
    uint64_t end = uint64_t{field.offset} + field.TotalBytes();
    if (end > layout.record_size) return kInvalidRecord;
    if (field.over != 0 && field.over > i) return kInvalidRecord;
  }
  return 0;
}

bool PutShortNumber(std::vector<uint8_t>& out, uint32_t value) {
  if (value < 32) {
    out.push_back(static_cast<uint8_t>(value));
    return true;
  }
  // Two bytes hold 13 bits, so 8191 is the largest value, encoded as 0x3F, 0xFF.
  if (value > 8191) return false;
  out.push_back(static_cast<uint8_t>(0x20 | (value >> 8)));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  return true;
}

bool GetShortNumber(std::span<const uint8_t> bytes, size_t& pos, uint32_t& value) {
  if (pos >= bytes.size()) return false;
  uint8_t first = bytes[pos];
  if ((first & 0x20) == 0) {
    // A one-byte number uses only the low five bits.
    if (first >= 32) return false;
    value = first;
    pos += 1;
    return true;
  }
  // In the two-byte form the first byte must not exceed 0x3F. A first byte of 0x40 or above is
  // damage, and so is a missing second byte.
  if (first > 0x3F || pos + 1 >= bytes.size()) return false;
  value = (static_cast<uint32_t>(first & 0x1F) << 8) | bytes[pos + 1];
  pos += 2;
  return true;
}

// `ok` short-circuits, so after the first failure no further numbers or texts are written. The
// output is then cleared and 75 is returned.
int EncodeLayout(const RecordLayout& layout, std::vector<uint8_t>& out) {
  constexpr int kBadDescriptor = 75;
  out.clear();
  std::vector<uint8_t> body;
  bool ok = true;
  for (const FieldDecl& field : layout.fields) {
    uint8_t flags = 0;
    if (!field.picture.empty()) flags |= kHasPicture;
    // Dimensions are counted up to the first zero entry, so dims {5, 0, 7, 0} encodes only the 5.
    if (field.dims[0] != 0) flags |= kHasDims;
    if (field.over != 0) flags |= kHasOver;
    if (!field.name.empty()) flags |= kHasName;
    body.push_back(static_cast<uint8_t>(field.type));
    body.push_back(flags);
    // A size above 8191 cannot be encoded, and the whole descriptor fails.
    ok = ok && PutShortNumber(body, field.size);
    if (IsDecimal(field.type)) {
      body.push_back(field.digits);
      body.push_back(field.places);
    }
    ok = ok && PutText(body, field.label);
    if (flags & kHasPicture) ok = ok && PutText(body, field.picture);
    if (flags & kHasDims) {
      uint8_t count = 0;
      while (count < field.dims.size() && field.dims[count] != 0) ++count;
      body.push_back(count);
      for (uint8_t d = 0; d < count; ++d) ok = ok && PutShortNumber(body, field.dims[d]);
    }
    if (flags & kHasOver) ok = ok && PutShortNumber(body, field.over);
    if (flags & kHasName) ok = ok && PutText(body, field.name);
  }
  // The END byte goes into the body, so the length written in the header counts it.
  body.push_back(kEnd);
  out.push_back(kGroup);
  out.push_back(0);
  ok = ok && PutShortNumber(out, layout.record_size);
  ok = ok && PutShortNumber(out, static_cast<uint32_t>(layout.fields.size()));
  ok = ok && PutShortNumber(out, static_cast<uint32_t>(body.size()));
  if (!ok) {
    out.clear();
    return kBadDescriptor;
  }
  out.insert(out.end(), body.begin(), body.end());
  return 0;
}

// `out` is reset first; a failure can leave in it the fields decoded before the fault.
int DecodeLayout(std::span<const uint8_t> bytes, DecodedLayout& out) {
  constexpr int kBadDescriptor = 75;
  out = DecodedLayout{};
  size_t pos = 0;
  uint8_t type = 0, flags = 0;
  uint32_t count = 0, length = 0;
  // The length in the header must match exactly the bytes that follow it, so both trailing bytes
  // and missing bytes are refused.
  if (!GetByte(bytes, pos, type) || type != kGroup || !GetByte(bytes, pos, flags) ||
      !GetShortNumber(bytes, pos, out.record_size) || !GetShortNumber(bytes, pos, count) ||
      !GetShortNumber(bytes, pos, length) || length != bytes.size() - pos) {
    return kBadDescriptor;
  }
  // Each field entry takes at least four bytes, so a count beyond that is
  // damage rather than a large record.
  if (count > (bytes.size() - pos) / 4) return kBadDescriptor;
  for (uint32_t i = 0; i < count; ++i) {
    DecodedField field;
    uint8_t code = 0;
    // Type codes above kStdNum and END are refused here, so END can appear only as the final byte.
    if (!GetByte(bytes, pos, code) || code == kEnd || code > kStdNum) return kBadDescriptor;
    field.type = static_cast<TypeCode>(code);
    if (!GetByte(bytes, pos, field.flags) || (field.flags & ~0x0F) != 0 ||
        !GetShortNumber(bytes, pos, field.size)) {
      return kBadDescriptor;
    }
    if (IsDecimal(field.type) && (!GetByte(bytes, pos, field.digits) || !GetByte(bytes, pos, field.places))) {
      return kBadDescriptor;
    }
    if (!GetText(bytes, pos, field.label)) return kBadDescriptor;
    if ((field.flags & kHasPicture) && !GetText(bytes, pos, field.picture)) return kBadDescriptor;
    if (field.flags & kHasDims) {
      uint8_t dims = 0;
      // A field can have one to four dimensions, matching the four slots of FieldDecl::dims.
      if (!GetByte(bytes, pos, dims) || dims == 0 || dims > 4) return kBadDescriptor;
      for (uint8_t d = 0; d < dims; ++d) {
        uint32_t dim = 0;
        if (!GetShortNumber(bytes, pos, dim)) return kBadDescriptor;
        field.dims.push_back(dim);
      }
    }
    if ((field.flags & kHasOver) && !GetShortNumber(bytes, pos, field.over)) return kBadDescriptor;
    if ((field.flags & kHasName) && !GetText(bytes, pos, field.name)) return kBadDescriptor;
    out.fields.push_back(std::move(field));
  }
  // After `count` entries exactly one byte may remain, and it must be END.
  if (pos + 1 != bytes.size() || bytes[pos] != kEnd) return kBadDescriptor;
  return 0;
}

}  // namespace pw::files
