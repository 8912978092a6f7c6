// The keyed file's on-disk constants, shared by every layer of the driver.
//
// FILE LAYOUT
//   byte 0      the 512-byte header (keyed_header.h)
//   byte 512    page space, counted in 256-byte units: unit u starts at
//               byte 512 + 256 * u. Region i (1..59) is the run of units
//               [start[i], end[i]) and holds only pages of i * 256 bytes,
//               without holes. Regions lie in class order.
//   past the    during a commit only: newer copies of pages and of the
//   last page   header (keyed_commit.cpp)
//
// Lock bytes (never data: files stay below 2^31 bytes) are listed with the
// locking code (page_store.h).
#pragma once

#include <cstdint>

namespace pw::files::keyed {

constexpr uint32_t kHeaderBytes = 512;
constexpr uint32_t kUnitBytes = 256;
constexpr int kRegionCount = 60;       // index 0 is never used for pages
constexpr int kMaxClass = 59;          // largest page: 59 * 256 bytes
constexpr uint32_t kMaxPageBytes = kMaxClass * kUnitBytes;  // 15,104
constexpr uint32_t kPageHeaderBytes = 13;
constexpr uint32_t kMaxUnpackedBytes = 65535;
constexpr int kMaxLevel = 32;          // deeper trees are damaged files
constexpr uint64_t kMaxFileBytes = 0x7FFFFFFF;
constexpr uint32_t kMaxUnits = (kMaxFileBytes - kHeaderBytes) / kUnitBytes;
constexpr uint32_t kNoPage = 0xFFFFFFFF;

constexpr uint64_t UnitPosition(uint32_t unit) { return kHeaderBytes + uint64_t{kUnitBytes} * unit; }
// A stored size rounded up to whole units: the page's class.
constexpr uint32_t ClassOfSize(uint32_t stored) { return (stored + kUnitBytes - 1) / kUnitBytes; }

// Record kinds: the byte after the table number in a record's key.
constexpr uint8_t kKindTableName = 0xFE;  // first byte of the whole key
constexpr uint8_t kKindData = 0xF3;
constexpr uint8_t kKindCounters = 0xF6;
constexpr uint8_t kKindDefinition = 0xFA;
constexpr uint8_t kKindCharTables = 0xFB;
constexpr uint8_t kKindMemo = 0xFC;

// Numbers issued from the header counter stay below this.
constexpr uint32_t kNumberLimit = 0xFE000000;

constexpr uint32_t kMemoChunkBytes = 256;
constexpr uint32_t kDefinitionBlockBytes = 512;
constexpr uint32_t kCharTablesBytes = 1152;

// Internal error numbers ("Possible data corruption in file ... (n)").
enum InternalError : int {
  kErrRecordsShort = 1602,      // unpacked records do not end at the unpacked size
  kErrNumberLimit = 1173,       // record number about to reach 0xFE000000
  kErrOutsideRegions = 1735,    // a reference outside every region
  kErrClassMismatch = 1477,     // a page's size does not match its region
  kErrNotMultipleOf64 = 1101,   // an I/O length that is not a multiple of 64
  kErrShortRead = 1102,         // a short or failed read of a page
  kErrWrongPosition = 1103,     // a page whose position field names another place
  kErrChildNotFound = 1104,     // a child reference missing from its parent
  kErrBadPage = 1105,           // a page header or record stream that does not parse
  kErrBadTree = 1106,           // levels, order or separators that do not fit
  kErrBadHeader = 1107,         // regions or lengths that do not fit
  kErrBadCopy = 1108,           // a newer page copy that does not fit
};

}  // namespace pw::files::keyed
