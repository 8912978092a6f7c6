/*
 * Builds a key value by encoding each key component of the record image in turn and placing the
 * results end to end, so that comparing the bytes unsigned follows the declared order. It also
 * maps the program's type codes to this format's type numbers.
 */
#include "files/dat21/key_encoding.h"

#include <cstring>

#include "core/codepage.h"
#include "core/locale.h"

namespace pw::files::dat21 {

FormatType FormatTypeOf(TypeCode type, bool has_picture) {
  switch (type) {
    case kLong: return kFmtLong;
    case kReal: return kFmtReal;
    case kString: return has_picture ? kFmtPictureString : kFmtString;
    case kByte: return kFmtByte;
    case kShort: return kFmtShort;
    case kGroup: return kFmtGroup;
    case kDecimal: return kFmtDecimal;
    default: return kFmtOther;
  }
}

// The picture flag only splits STRING into two numbers, so passing false does not change which
// types are accepted.
bool IsKeyableType(TypeCode type) { return FormatTypeOf(type, false) != kFmtOther; }

namespace {

// The reversal assumes the record holds the number least significant byte first; inverting the
// sign bit puts negatives below positives, e.g. SHORT 1 (01 00) becomes 80 01 and SHORT -1 (FF FF)
// becomes 7F FF.
void EncodeBigEndianSigned(const uint8_t* src, uint32_t length, uint8_t* out) {
  for (uint32_t i = 0; i < length; ++i) out[i] = src[length - 1 - i];
  out[0] ^= 0x80;
}

void EncodeReal(const uint8_t* src, uint8_t* out) {
  double value;
  std::memcpy(&value, src, 8);
  if (value == 0.0) value = 0.0;  // one key value for both zeros
  uint8_t bytes[8];
  std::memcpy(bytes, &value, 8);
  for (int i = 0; i < 8; ++i) out[i] = bytes[7 - i];
  // After the reversal the sign bit leads. For example, 1.0 (3F F0 ..) becomes BF F0 .., -1.0
  // becomes 40 0F FF .. and -2.0 becomes 3F FF FF .., giving -2 < -1 < 1.
  if (out[0] & 0x80) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  } else {
    out[0] |= 0x80;
  }
}

void EncodeDecimal(const uint8_t* src, uint32_t length, uint8_t* out) {
  // The zero test skips the first byte's high nibble, so a zero of either sign encodes as 80
  // followed by zeros.
  bool zero = (src[0] & 0x0F) == 0;
  for (uint32_t i = 1; zero && i < length; ++i) zero = src[i] == 0;
  if (zero) {
    std::memset(out, 0, length);
    out[0] = 0x80;
    return;
  }
  if (src[0] & 0x80) {
    for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(~src[i]);
  } else {
    std::memcpy(out, src, length);
    out[0] |= 0x80;
  }
}

void EncodeText(const uint8_t* src, uint32_t length, bool nocase, bool oem, uint8_t* out) {
  // The tables are looked up once: this runs for every byte of every key
  // value a search or a write encodes.
  const LocaleTables& locale = Locale();
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c = src[i];
    // Only characters the locale marks as lower-case letters are swapped for their partner, so
    // both cases get the same weight.
    if (nocase && (locale.char_class[c] & kLowerLetter)) c = locale.case_partner[c];
    out[i] = oem ? locale.collation_oem[AnsiToOemChar(c)] : locale.collation[c];
  }
}

}  // namespace

void EncodeKeyValue(const KeyShape& shape, const uint8_t* record, uint8_t* out) {
  uint8_t* at = out;
  for (const KeyComponent& c : shape.components) {
    const uint8_t* src = record + c.offset;
    switch (c.type) {
      case kShort:
      case kLong: EncodeBigEndianSigned(src, c.length, at); break;
      case kReal: EncodeReal(src, at); break;
      case kDecimal: EncodeDecimal(src, c.length, at); break;
      case kString:
      case kGroup: EncodeText(src, c.length, shape.nocase, shape.oem, at); break;
      default: std::memcpy(at, src, c.length); break;  // BYTE
    }
    // The inversion comes after encoding, so it reverses this component's order without affecting
    // the others.
    if (c.descending) {
      for (uint32_t i = 0; i < c.length; ++i) at[i] = static_cast<uint8_t>(~at[i]);
    }
    at += c.length;
  }
}

std::vector<uint8_t> EncodeKeyValue(const KeyShape& shape, const uint8_t* record) {
  // Sized by value_length, which must cover the sum of the component lengths written above.
  std::vector<uint8_t> out(shape.value_length);
  EncodeKeyValue(shape, record, out.data());
  return out;
}

}  // namespace pw::files::dat21
