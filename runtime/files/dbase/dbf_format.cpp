#include "files/dbase/dbf_format.h"

#include <algorithm>
#include <cstring>

#include "core/dates.h"
#include "core/value.h"

namespace pw::files::dbase {
namespace {

bool KnownType(char type) { return type == 'C' || type == 'N' || type == 'F' || type == 'D' || type == 'L'; }

}  // namespace

// Only 0x26 and 0x65 select 866; every other byte, 0 included, reads as 1251.
CodePage CodePageOf(uint8_t language) {
  return language == kLanguage866 || language == kLanguage866Alt ? CodePage::k866 : CodePage::k1251;
}

// The length sits at bytes 8..9, so it can be read before the rest of the header is loaded.
uint32_t ClaimedHeaderLength(std::span<const uint8_t> prefix) {
  return prefix.size() < kPrefixSize ? 0 : LoadU16(prefix.data() + 8);
}

int ParseHeader(std::span<const uint8_t> bytes, uint64_t file_size, Header& out) {
  out = Header{};
  // The header region itself must fit inside the file.
  if (bytes.size() < kPrefixSize || file_size < bytes.size()) return kInvalidDataFile;
  const uint8_t* p = bytes.data();
  out.version = p[0];
  // Tables of the dBase III/IV family, with or without a memo file; the
  // memo columns themselves are refused below. Later versions lay their
  // descriptors out differently.
  if (out.version != 0x03 && out.version != 0x83 && out.version != 0x8B) {
    return kInvalidDataFile;
  }
  // Years since 1900; some writers keep only the last two digits.
  out.year = p[1] >= 100 ? 1900 + p[1] : ExpandYear(p[1]);
  out.month = p[2];
  out.day = p[3];
  out.records = LoadU32(p + 4);
  out.header_length = LoadU16(p + 8);
  out.record_length = LoadU16(p + 10);
  out.language = p[29];
  // The header length must match the bytes given and leave room for at least one descriptor and
  // the terminator: 32 + 32 + 1 = 65.
  if (out.header_length != bytes.size() || out.header_length < kPrefixSize + kDescriptorSize + 1) {
    return kInvalidDataFile;
  }

  uint32_t pos = kPrefixSize;
  uint32_t offset = 1;
  bool terminated = false;
  while (pos < out.header_length) {
    if (p[pos] == kHeaderEnd) {
      terminated = true;
      break;
    }
    // A descriptor must fit whole inside the header, and a 256th column is treated as damage.
    if (pos + kDescriptorSize > out.header_length || out.columns.size() == kMaxColumns)
      return kInvalidDataFile;
    const uint8_t* d = p + pos;
    Column c;
    size_t name_length = 0;
    while (name_length < 11 && d[name_length] != 0) ++name_length;
    c.name.assign(reinterpret_cast<const char*>(d), name_length);
    c.type = static_cast<char>(d[11]);
    c.width = d[16];
    c.decimals = d[17];
    if (c.name.empty() || c.width == 0) return kInvalidDataFile;
    if (!KnownType(c.type)) return kUnsupportedDataType;
    if (c.type == 'D' && c.width != kDateWidth) return kInvalidDataFile;
    // A number must keep room for digits before its decimals, so N(3.3) is refused.
    if ((c.type == 'N' || c.type == 'F') && c.decimals >= c.width) return kInvalidDataFile;
    // Offsets count from 1, after the flag byte. For example, C(10) then N(8.2) sit at offsets 1
    // and 11, and the record length is 19.
    c.offset = offset;
    offset += c.width;
    out.columns.push_back(std::move(c));
    pos += kDescriptorSize;
  }
  // A missing terminator, no columns, or a record length other than 1 plus the widths all mean a
  // damaged header.
  if (!terminated || out.columns.empty() || offset != out.record_length) return kInvalidDataFile;
  // Every counted record must lie in the file (the end marker may be missing).
  uint64_t end = uint64_t{out.header_length} + uint64_t{out.records} * out.record_length;
  if (end > file_size) return kInvalidDataFile;
  return 0;
}

// Names are compared exactly, so two names differing only in case both pass. The pairwise check is
// bounded by the 255-column limit.
bool Complete(Header& header) {
  if (header.columns.empty() || header.columns.size() > kMaxColumns) return false;
  uint32_t offset = 1;
  for (size_t i = 0; i < header.columns.size(); ++i) {
    Column& c = header.columns[i];
    if (c.name.empty() || c.name.size() > kMaxNameLength || c.width == 0 || !KnownType(c.type)) return false;
    for (size_t j = 0; j < i; ++j) {
      if (header.columns[j].name == c.name) return false;
    }
    c.offset = offset;
    offset += c.width;
  }
  // The record length is stored in 16 bits.
  if (offset > UINT16_MAX) return false;
  header.record_length = offset;
  // One column gives 32 + 32 + 1 = 65, the 0x41 in the format example.
  header.header_length = kPrefixSize + kDescriptorSize * static_cast<uint32_t>(header.columns.size()) + 1;
  return true;
}

void EncodeDateAndCount(const Header& header, uint8_t out[7]) {
  // The year byte holds years since 1900, clamped to 0..255, so 2026 is stored as 126 (0x7E).
  out[0] = static_cast<uint8_t>(std::clamp(header.year - 1900, 0, 255));
  out[1] = header.month;
  out[2] = header.day;
  StoreU32(out + 3, header.records);
}

std::vector<uint8_t> EncodeHeader(const Header& header) {
  std::vector<uint8_t> out(header.header_length, 0);
  // A length too short for the prefix and terminator yields all zeroes.
  if (out.size() < kPrefixSize + 1) return out;
  out[0] = header.version;
  EncodeDateAndCount(header, out.data() + 1);
  StoreU16(out.data() + 8, static_cast<uint16_t>(header.header_length));
  StoreU16(out.data() + 10, static_cast<uint16_t>(header.record_length));
  out[29] = header.language;
  size_t pos = kPrefixSize;
  for (const Column& c : header.columns) {
    // A descriptor is written only if a byte still follows it for the terminator. With lengths
    // from Complete, every column fits exactly.
    if (pos + kDescriptorSize >= out.size()) break;
    // The name is cut to ten characters; the remaining bytes stay zero as the NUL padding.
    std::memcpy(out.data() + pos, c.name.data(), std::min<size_t>(c.name.size(), kMaxNameLength));
    out[pos + 11] = static_cast<uint8_t>(c.type);
    out[pos + 16] = c.width;
    out[pos + 17] = c.decimals;
    pos += kDescriptorSize;
  }
  // After a full write, pos is header_length - 1, the last byte of the header.
  out[pos] = kHeaderEnd;
  return out;
}

}  // namespace pw::files::dbase
