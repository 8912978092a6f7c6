// The dBase IV table file (.DBF): header, column descriptors and records.
//
// FORMAT DETAILS (numbers little-endian)
//
//   Header prefix, 32 bytes:
//     0   1  version: 0x03 (a table without memo; the one this driver writes)
//     1   3  date of last update: year - 1900 (some writers: year % 100), month, day
//     4   4  record count
//     8   2  header length: 32 + 32 * columns + 1 (the 0x0D terminator)
//    10   2  record length: 1 (the deleted flag) + the column widths
//    12  17  reserved, zero (transaction and encryption flags, multi-user)
//    29   1  language driver: 0xC9 Russian Windows 1251, 0x26 / 0x65 DOS 866
//    30   2  reserved, zero
//   Column descriptor, 32 bytes each, in record order:
//     0  11  name: upper case, at most 10 characters, NUL-padded
//    11   1  type: 'C' text, 'N' / 'F' number, 'D' date, 'L' logical
//    12   4  reserved, zero
//    16   1  width in bytes
//    17   1  decimals (N and F)
//    18  14  reserved, zero
//   0x0D ends the descriptors; the records start at the header length.
//   Record: one flag byte (' ' live, '*' deleted), then the columns side by
//   side without separators:
//     C  text, left-aligned, blank-padded, in the language driver's code page
//     N  number right-aligned, '.' before the decimals, '-' for negatives:
//        -12.5 in N(8.2) is "  -12.50"; blanks mean no value
//     D  YYYYMMDD, eight blanks for no date
//     L  'T' / 'F' (also 'Y' / 'N'), '?' or blank for none
//   0x1A follows the last record.
//
// Example: one column COST=N(15.2) holding 1234.5, written on 5 March 2026:
//   03 7E 03 05 | 01 00 00 00 | 41 00 | 10 00 | 0 x17 | C9 | 00 00
//   "COST" 00 x7 | 'N' | 00 x4 | 0F | 02 | 00 x14 | 0D
//   ' ' "        1234.50" | 1A
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pw::files::dbase {

constexpr uint8_t kVersion = 0x03;
constexpr uint32_t kPrefixSize = 32;
constexpr uint32_t kDescriptorSize = 32;
constexpr uint8_t kHeaderEnd = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kLiveMark = ' ';
constexpr uint8_t kDeletedMark = '*';
constexpr uint8_t kLanguage1251 = 0xC9;
constexpr uint8_t kLanguage866 = 0x26;
constexpr uint8_t kLanguage866Alt = 0x65;
constexpr uint32_t kMaxNameLength = 10;
constexpr uint32_t kMaxColumns = 255;
constexpr uint32_t kMaxTextWidth = 254;
constexpr uint32_t kMaxNumberWidth = 20;
constexpr uint32_t kDateWidth = 8;

// File error codes this driver answers besides the state check's.
constexpr int kRecordNotAvailable = 33;
constexpr int kRecordNotFound = 35;
constexpr int kInvalidDataFile = 36;
constexpr int kInvalidRecordDecl = 47;
constexpr int kUnsupportedDataType = 79;

enum class CodePage : uint8_t { k1251, k866 };

// The code page a language-driver byte names; 1251 for 0 and unknown bytes.
CodePage CodePageOf(uint8_t language);

struct Column {
  std::string name;  // as stored, without the NUL padding
  char type = 'C';   // 'C', 'N', 'F', 'D' or 'L'
  uint8_t width = 0;
  uint8_t decimals = 0;
  uint32_t offset = 0;  // from the start of the record; the first column is at 1
};

struct Header {
  uint8_t version = kVersion;
  int32_t year = 0;  // of the last update (full year)
  uint8_t month = 0;
  uint8_t day = 0;
  uint32_t records = 0;
  uint32_t header_length = 0;
  uint32_t record_length = 0;
  uint8_t language = kLanguage1251;
  std::vector<Column> columns;
};

// The header length the prefix claims; 0 when `prefix` is shorter than 32
// bytes.
uint32_t ClaimedHeaderLength(std::span<const uint8_t> prefix);

// Parses the header bytes (the whole header region) of a file of
// `file_size` bytes and checks every length and count against each other
// and against the file: the descriptors and their terminator lie inside
// the header, the record length is the flag plus the widths, and every
// counted record lies inside the file. Returns 0, 36 for a damaged header,
// or 79 for a column type this driver does not read.
int ParseHeader(std::span<const uint8_t> bytes, uint64_t file_size, Header& out);

// Fills offsets, header and record lengths from the columns; false when
// the columns break a limit of the format (count, widths, names).
bool Complete(Header& header);

// The header bytes, terminator included.
std::vector<uint8_t> EncodeHeader(const Header& header);
// Bytes 1..7 of the prefix: the date of last update and the record count.
void EncodeDateAndCount(const Header& header, uint8_t out[7]);

}  // namespace pw::files::dbase
