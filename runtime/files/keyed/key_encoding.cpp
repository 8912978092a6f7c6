/*
 * Builds the shape of a declared key from a table definition and writes key values whose byte
 * order matches the declared order. ShapeOfKey must succeed first: EncodeKey trusts the offsets
 * and sizes it recorded and reads the record through them.
 */
#include "files/keyed/key_encoding.h"

#include <cstring>

#include "core/codepage.h"
#include "core/value.h"
#include "files/file_decl.h"

namespace pw::files::keyed {
namespace {

void Text(const uint8_t* src, uint32_t n, bool nocase, const CharTables& t, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t c = src[i];
    // NOCASE folds only bytes whose class has bit 2 and that have a case partner; folding precedes
    // the weight lookup, so both cases get one weight.
    if (nocase && (t.char_class[c] & 2) && t.case_partner[c] != 0) c = t.case_partner[c];
    out[i] = t.oem ? t.collation_oem[AnsiToOemChar(c)] : t.collation[c];
  }
}

void Reverse(const uint8_t* src, uint32_t n, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i) out[i] = src[n - 1 - i];
}

}  // namespace

bool ShapeOfKey(const Definition& def, size_t k, KeyShape& shape) {
  // Reset first, so a failed call never leaves parts of an earlier key.
  shape = KeyShape();
  const DefKey& key = def.keys[k];
  shape.nocase = (key.attributes & kKeyNoCase) != 0;
  shape.dup = (key.attributes & kKeyDup) != 0;
  for (const auto& [field, attr] : key.components) {
    if (field >= def.fields.size()) return false;
    const DefField& f = def.fields[field];
    // Rejects a component that would end past the record, so EncodeKey never reads outside it.
    if (uint32_t{f.offset} + f.size > def.record_length) return false;
    shape.parts.push_back({f.type, f.offset, f.size, (attr & kComponentDescending) != 0});
    shape.length += f.size;
  }
  return true;
}

void EncodeKey(const KeyShape& shape, const CharTables& t, const uint8_t* record, std::vector<uint8_t>& out) {
  for (const KeyPart& p : shape.parts) {
    size_t at = out.size();
    out.resize(at + p.size);
    uint8_t* o = out.data() + at;
    const uint8_t* src = record + p.offset;
    const uint32_t n = p.size;
    switch (p.type) {
      case kString:
      case kGroup: Text(src, n, shape.nocase, t, o); break;
      case kCString:
      case kPString: {
        std::vector<uint8_t> chars(n, 0);
        if (p.type == kCString) {
          for (uint32_t i = 0; i < n && src[i] != 0; ++i) chars[i] = src[i];
        } else if (n > 0) {
          // The length byte is capped at n-1 characters, the bytes the field holds after it.
          uint32_t len = std::min<uint32_t>(src[0], n - 1);
          std::memcpy(chars.data(), src + 1, len);
        }
        Text(chars.data(), n, shape.nocase, t, o);
        break;
      }
      case kUShort:
      case kULong:
      case kDate:
      case kTime: Reverse(src, n, o); break;
      case kShort:
      case kLong:
        Reverse(src, n, o);
        // Example: SHORT 1 stored 01 00 becomes 00 01, then 80 01; -1 (FF FF) becomes 7F FF, so
        // negatives sort first.
        if (n > 0) o[0] ^= 0x80;
        break;
      case kSReal:
      case kReal:
        Reverse(src, n, o);
        // A positive real gets its sign bit set so it sorts above every negative; a negative one
        // is fully inverted, so a larger magnitude sorts lower.
        if (n > 0 && (o[0] & 0x80)) {
          for (uint32_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(~o[i]);
        } else if (n > 0) {
          o[0] |= 0x80;
        }
        break;
      case kDecimal:
        std::memcpy(o, src, n);
        if (n > 0 && (o[0] & 0xF0)) {
          o[0] &= 0x0F;
          for (uint32_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(~o[i]);
        }
        if (n > 0) o[0] ^= 0x80;
        break;
      default: std::memcpy(o, src, n); break;
    }
    // Descending inversion comes after the type transform, reversing the component's whole order.
    if (p.descending) {
      for (uint32_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(~o[i]);
    }
  }
}

}  // namespace pw::files::keyed
