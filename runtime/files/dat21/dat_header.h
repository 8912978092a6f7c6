// The data file's header and its description of the record and keys.
//
// Data file (".DAT"), all numbers little-endian, names blank-padded:
//
//   position 0     header, 85 bytes (below)
//   position 85    field descriptions, 27 bytes each
//                  key descriptions, 19 bytes + 6 per component each
//                  picture descriptions: 1 length byte, then the picture text
//                  array descriptions: 4 dimensions and the element size,
//                  five 16-bit numbers (10 bytes)
//   first_record   record slots (dat_records.h)
//
// Header:
//   off size field
//    0   2   signature 0x3351 (bytes 51 33, "Q3")
//    2   2   attributes: 0x01 changes not yet recorded, 0x02 owned,
//            0x04 encrypted, 0x08 memo file, 0x20 RECLAIM, 0x80 always set
//    4   1   keys stored in key files
//    5   4   record slots (live and deleted)
//    9   4   deleted records
//   13   2   fields described        15  2  pictures     17  2  arrays
//   19   2   slot length: record length + 5
//   21   4   position of the first record
//   25   4   highest record number written (0: none)
//   29   4   lowest record number written (0: none)
//   33   4   head of the deleted chain (0: none)
//   37  12   record name             49 12  memo name
//   61   3   file prefix             64  3  record prefix
//   67   2   memo length             69  2  memo width
//   71   4   reserved, 0
//   75   4   time of the last change  79  4  date of the last change
//   83   2   checksum: sum mod 65536 of the 85 plain bytes, this field 0
//
// An owned file keeps bytes 4..84 XORed with the owner key word (40 words,
// byte 84 plain); the checksum is taken over the plain bytes.
//
// Field description (27 bytes):
//    0  1  type in this format's numbering (key_encoding.h)
//    1 16  "PRE:LABEL": prefix cut to 3 letters, ":", the label, upper case
//   17  2  offset in the record    19  2  element length
//   21  1  DECIMAL: digits before the point (2 * length - 1 - places)
//   22  1  DECIMAL: places
//   23  2  array number (1-based) or 0    25  2  picture number or 0
//
// Key description (19 bytes, then 6 per component):
//    0  1  components     1 16  name (external NAME or label)
//   17  1  kind: 0x10 DUP, 0x40 not OPT, 0x20 NOCASE, 0x01 index
//   18  1  key value length
//   component: 0 1 type, 1 2 field number (0 for a field lying over
//   another), 3 2 offset, 5 1 length
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/file_decl.h"

namespace pw::files::dat21 {

constexpr uint16_t kDatSignature = 0x3351;
constexpr size_t kHeaderSize = 85;
constexpr size_t kFieldDescSize = 27;
constexpr size_t kKeyDescSize = 19;
constexpr size_t kKeyComponentSize = 6;
constexpr size_t kArrayDescSize = 10;
constexpr size_t kSlotPrefix = 5;
// Descriptions longer than this are not believed (a damaged count).
constexpr uint32_t kMaxDescriptionBytes = 1u << 20;

enum HeaderAttr : uint16_t {
  kHdrDirty = 0x01,
  kHdrOwned = 0x02,
  kHdrEncrypted = 0x04,
  kHdrMemo = 0x08,
  kHdrReclaim = 0x20,
  kHdrAlways = 0x80,
};

enum KeyKind : uint8_t {
  kKindIndex = 0x01,
  kKindDup = 0x10,
  kKindNoCase = 0x20,
  kKindNotOpt = 0x40,
};

struct DatHeader {
  uint16_t signature = kDatSignature;
  uint16_t attributes = kHdrAlways;
  uint8_t key_count = 0;
  uint32_t slots = 0;
  uint32_t deleted = 0;
  uint16_t field_count = 0;
  uint16_t picture_count = 0;
  uint16_t array_count = 0;
  uint16_t slot_length = 0;
  uint32_t first_record = kHeaderSize;
  uint32_t highest = 0;
  uint32_t lowest = 0;
  uint32_t deleted_head = 0;
  std::array<char, 12> record_name{};
  std::array<char, 12> memo_name{};
  std::array<char, 3> file_prefix{};
  std::array<char, 3> record_prefix{};
  uint16_t memo_length = 0;
  uint16_t memo_width = 0;
  uint32_t reserved = 0;
  uint32_t time = 0;
  uint32_t date = 0;
  uint16_t checksum = 0;

  DatHeader();  // names and prefixes blank
  bool Has(uint16_t attr) const { return (attributes & attr) != 0; }
};

// The plain 85 bytes (checksum as stored in `h`).
void EncodeHeader(const DatHeader& h, uint8_t* out);
void DecodeHeader(const uint8_t* in, DatHeader& h);
// Sum mod 65536 of the 85 bytes with the checksum field taken as 0.
uint16_t HeaderChecksum(const uint8_t* bytes);
// The bytes to write: checksum computed over the plain form, then bytes
// 4..84 XORed with `key` when the header says owned.
void SealHeader(DatHeader& h, uint16_t key, uint8_t* out);
// Decodes bytes read from disk: decrypts with `key` when the attributes say
// owned, checks signature and checksum. 0, or 36 (the caller may retry with
// another key).
int UnsealHeader(const uint8_t* in, uint16_t key, DatHeader& h);

struct FieldDesc {
  uint8_t type = 0;
  std::array<char, 16> name{};
  uint16_t offset = 0;
  uint16_t length = 0;
  uint8_t digits = 0;
  uint8_t places = 0;
  uint16_t array = 0;
  uint16_t picture = 0;
};

struct KeyComponentDesc {
  uint8_t type = 0;
  uint16_t field = 0;
  uint16_t offset = 0;
  uint8_t length = 0;
};

struct KeyDesc {
  std::array<char, 16> name{};
  uint8_t kind = 0;
  uint8_t value_length = 0;
  std::vector<KeyComponentDesc> components;
};

struct ArrayDesc {
  std::array<uint16_t, 4> dims{};
  uint16_t element = 0;
};

// What the file says about its record, or what a declaration would write.
struct Description {
  std::vector<FieldDesc> fields;
  std::vector<KeyDesc> keys;  // stored keys only, in declaration order
  std::vector<std::string> pictures;
  std::vector<ArrayDesc> arrays;
  std::array<char, 3> file_prefix{' ', ' ', ' '};

  uint32_t EncodedSize() const;
};

// True for a key kept in a key file (not built on demand).
bool IsStoredKey(const KeyDecl& key);

// Describes a declaration: 0, 47 (layout does not fit the format), 79 (a key
// component of a type this format cannot key on), 88 (a key value longer
// than a key page allows).
int Describe(const FileDecl& file, Description& out);
// The description bytes that follow the header.
std::vector<uint8_t> EncodeDescription(const Description& d);
// Parses descriptions with the header's counts; every count is checked
// against the bytes. 0 or 36.
int DecodeDescription(std::span<const uint8_t> bytes, const DatHeader& h, Description& out);
// 0 when the file's description matches the declaration's (types, offsets,
// lengths, keys and their kinds), else 47.
int CompareDescriptions(const Description& on_disk, const Description& declared);

}  // namespace pw::files::dat21
