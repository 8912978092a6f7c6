// Key files (".K00", ".K01" ..., ".I.." for an index): one balanced tree of
// 512-byte pages per stored key, entries ordered by (key value, record
// number).
//
// Page n lies at n * 512; page 0 holds the header, numbers little-endian:
//   off size
//    0  4  root page (1 in a new file)
//    4  4  entries in the key (0: empty)
//    8  4  pages in use: the highest page number (1 in a new file)
//   12  4  1 while the key matches its data file; 0 after an APPEND or a
//          detected inconsistency: the key must be rebuilt
//   16  4  first free page (0: none)
//   20  4  0        24  4  0
//   28  1  key kind (0x10 DUP, 0x40 not OPT, 0x20 NOCASE, 0x01 index)
//   29  1  entries per page: 499 / entry length
//   30  1  components
//   31  2  entry length: key value length + 4
//   33  2  levels of the tree (1: the root is a leaf)
//
// Page:
//    0  1  entries in the page
//    1  1  height above the lowest level (0: leaf; 0xFF: a free page)
//    2  4  record number of the greatest entry below this page
//    6  4  free pages: the next free page
//   10  3  0
//   13     entries: 4-byte number, then the key value. On the lowest level
//          the number is a record number; above it, a page of the next
//          level down, and the value is the greatest value below that page.
//
//   height 1:  [ p7 "B" | p3 "M" ]            (value = greatest below)
//                 /              \   (children)
//   height 0:  [ 4 "A" | 2 "B" ]  [ 9 "B" | 5 "M" ]
//   Equal values are ordered by record number, so (value, record) is unique.
//   The "B"s on both sides show why a page header keeps the greatest record
//   number below it: the left leaf's 2 sends a search for ("B", 5) right.
//
// Invariants (checked by CheckTree):
//  1. every leaf is at height 0, a child is one lower than its parent and
//     the root is at height levels - 1;
//  2. every page but the root holds 1..per_page entries; the root holds
//     none only when the key is empty (then it is a leaf);
//  3. entries ascend strictly by (value, number as record number), where an
//     upper entry's record number is its child's greatest record number;
//  4. an upper entry's value and its child's greatest record number are
//     those of the greatest entry below the child;
//  5. the header's entry count is the number of leaf entries;
//  6. free pages are chained from the header and reachable from no entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/dat21/family_file.h"

namespace pw::files::dat21 {

constexpr uint32_t kPageSize = 512;
constexpr uint32_t kKeyHeaderSize = 35;
constexpr uint32_t kPageHeader = 13;
constexpr uint32_t kPageRoom = kPageSize - kPageHeader;  // 499

struct KeyFileHeader {
  uint32_t root = 1;
  uint32_t count = 0;
  uint32_t pages = 1;
  uint32_t consistent = 1;
  uint32_t free_head = 0;
  uint32_t reserved20 = 0;
  uint32_t reserved24 = 0;
  uint8_t kind = 0;
  uint8_t per_page = 0;
  uint8_t components = 0;
  uint16_t entry_length = 0;
  uint16_t levels = 1;
};

void EncodeKeyHeader(const KeyFileHeader& h, uint8_t* out);
void DecodeKeyHeader(const uint8_t* in, KeyFileHeader& h);

// One entry: the key value and the record number it names.
struct KeyEntry {
  std::vector<uint8_t> value;
  uint32_t record = 0;
};

// A key file of an open family. Every operation reads what it needs from
// the file (nothing is cached between operations), so changes made by
// another station under the data file's lock are always seen.
// Results are file error codes: 0; 38 for a damaged file; for a failed
// system call 5 when its DOS number is 19 or more, else that number.
class KeyFile {
 public:
  KeyFile(FamilyFile& file, uint32_t value_length, uint8_t kind, uint8_t components);
  ~KeyFile();

  uint32_t ValueLength() const { return value_length_; }
  uint32_t EntryLength() const { return value_length_ + 4; }
  uint32_t PerPage() const { return kPageRoom / EntryLength(); }

  // Writes an empty key: header and a zeroed root page, 1024 bytes.
  int Reset();
  // Reads and checks the header against this key's shape: 0, or 46 when the
  // file is short or describes another key, or a read error.
  int Load();
  const KeyFileHeader& Header() const { return header_; }
  // Sets the header's consistency mark and writes the header.
  int MarkConsistent(bool consistent);

  // The first entry >= (value, record), or with `strict` > (value, record).
  // `*found` is false past the last entry.
  int Seek(const uint8_t* value, uint32_t record, bool strict, KeyEntry* out, bool* found);
  // The last entry < (value, record), or with `inclusive` <= (value, record).
  int SeekBefore(const uint8_t* value, uint32_t record, bool inclusive, KeyEntry* out, bool* found);
  int First(KeyEntry* out, bool* found);
  int Last(KeyEntry* out, bool* found);
  // Whether an entry with `value` names a record other than `except`.
  int HasOther(const uint8_t* value, uint32_t except, bool* found);

  // Inserts (value, record); `*existed` when it was there already.
  int Insert(const uint8_t* value, uint32_t record, bool* existed);
  // Removes (value, record); `*found` false when it was not there.
  int Remove(const uint8_t* value, uint32_t record, bool* found);
  // Replaces the whole tree by `count` entries packed as in a leaf page
  // (4-byte record number, then the value), sorted and unique.
  int BulkLoad(const std::vector<uint8_t>& packed, uint32_t count);

  // Walks the whole tree checking the invariants above; 0 or 38 with a
  // description of the first violation in `*why`.
  int CheckTree(std::string* why);
  // Every entry in order (tests and the dump of a key).
  int Entries(std::vector<KeyEntry>* out);

 private:
  struct Page;
  struct Frame;
  int ReadHeader();
  int WriteHeader();
  int ReadPage(uint32_t number, int height, Page& page);
  // The page's bytes in the cache, checked as ReadPage checks them; null
  // (and 0) when it must be read instead.
  int ViewPage(uint32_t number, int height, const uint8_t** bytes);
  // Reads a frame's page when the search only looked at it in the cache.
  int Load(Frame& frame);
  int WritePage(const Page& page);
  int Allocate(uint32_t* number);
  int Free(uint32_t number);
  int ChildMaxRecord(const Page& page, int index, uint32_t* record);
  int ShiftToNeighbour(std::vector<Frame>& path, int level, bool* parent_dirty);
  int SplitPoint(const std::vector<Frame>& path, int level, int grown, int count) const;
  int Descend(const uint8_t* value, uint32_t record, bool strict, std::vector<Frame>& path, bool* beyond);
  int EntryAt(std::vector<Frame>& path, KeyEntry* out, bool* found);
  int StepBack(std::vector<Frame>& path, KeyEntry* out, bool* found);
  int StepForward(std::vector<Frame>& path, KeyEntry* out, bool* found);
  int CheckPage(uint32_t number, int height, std::vector<bool>& seen, std::vector<uint8_t>& last,
                uint32_t* last_record, bool* have_last, uint64_t* entries, std::string* why);
  int IoError(int err) const;

  FamilyFile& file_;
  uint32_t value_length_;
  uint8_t kind_;
  uint8_t components_;
  KeyFileHeader header_;
  // The path to the entry the last Seek found, while the file's generation
  // stays: a Seek just past that entry (NEXT) starts from there instead of
  // the root. Other stations' changes come with a Forget, so it never
  // outlives an operation unless this station alone writes.
  std::vector<Frame> last_path_;
  uint64_t last_generation_ = 0;
};

}  // namespace pw::files::dat21
