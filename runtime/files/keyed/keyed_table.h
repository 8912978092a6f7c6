// Tables inside a keyed file: the records of each kind (T = the table's
// four number bytes, N = a record's four number bytes, both big-endian):
//
//   kind              key                                 data
//   table name        FE, the name in upper case          T
//   data record       T F3 N                              the record buffer
//   counters          T F6 F3 (records) | T F6 k (key k)  two LE32: count, second
//   character tables  T FB 01                             flag + 1152 bytes
//   definition block  T FA b0 b1 (block number, LE16)     up to 512 bytes of the stream
//   memo/blob chunk   T FC N m c1 c0 (chunk number, BE16) up to 256 bytes
//   index entry       T k value [N when DUP]              N
//
// Counters: the records counter holds the number of data records (second:
// 0). Key k's counter holds its number of index entries and, second, the
// number of data records added without an entry (APPEND) since the last
// BUILD; so first + second always equals the number of data records.
// Worked example: table 1's data record 7 has the key 00 00 00 01 F3 00 00 00 07.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/keyed/keyed_tree.h"
#include "files/keyed/table_definition.h"

namespace pw::files::keyed {

using TableId = std::array<uint8_t, 4>;

TableId TableIdOf(uint32_t number);
uint32_t NumberOf(const uint8_t* four);
void PutNumber(std::vector<uint8_t>& out, uint32_t number);

std::vector<uint8_t> TableNameKey(std::string_view upper_name);
std::vector<uint8_t> DataKey(const TableId& t, uint32_t record);
std::vector<uint8_t> CountersKey(const TableId& t, uint8_t which);  // kKindData or a key number
std::vector<uint8_t> CharTablesKey(const TableId& t);
std::vector<uint8_t> DefinitionKey(const TableId& t, uint16_t block);
std::vector<uint8_t> MemoKey(const TableId& t, uint32_t record, uint8_t memo, uint16_t chunk);
// T k: the prefix of key k's index entries.
std::vector<uint8_t> IndexPrefix(const TableId& t, uint8_t key);

// True when `key` starts with `prefix`.
bool HasPrefix(Bytes key, Bytes prefix);

// The table number of `upper_name`; *found false when it is not there.
int FindTable(Tree& tree, std::string_view upper_name, uint32_t* number, bool* found);
// Every table name of the file with its number, in name order.
int ListTables(Tree& tree, std::vector<std::pair<std::string, uint32_t>>& out);
// Reads and decodes the definition (47 when missing or malformed).
int ReadDefinition(Tree& tree, const TableId& t, Definition& out, std::vector<uint8_t>* raw = nullptr);
int WriteDefinition(Tree& tree, const TableId& t, const Definition& def);
// 36 when missing or malformed.
int ReadCharTables(Tree& tree, const TableId& t, CharTables& out);

struct Counters {
  uint32_t count = 0;
  uint32_t second = 0;
};
// *found false when the counters record is missing (count 0).
int ReadCounters(Tree& tree, const TableId& t, uint8_t which, Counters* out, bool* found);
int WriteCounters(Tree& tree, const TableId& t, uint8_t which, const Counters& c);

// Removes every record with the prefix (committing early when the store
// asks for it).
int ErasePrefix(Tree& tree, PageStore& store, Bytes prefix);

// Memo and blob chunks of one record. `text` is the stored form.
int WriteChunks(Tree& tree, const TableId& t, uint32_t record, uint8_t memo, Bytes text);
// Reads memo `memo` of `record`; for a BLOB the leading length is checked
// and removed. 36 (internal error) for a broken chunk sequence.
// `hint` (optional) carries the search's place from one call to the next.
int ReadChunks(Tree& tree, PageStore& store, const TableId& t, uint32_t record, uint8_t memo, bool blob,
               uint32_t limit, std::vector<uint8_t>& out, SeekHint* hint = nullptr);
int EraseChunks(Tree& tree, const TableId& t, uint32_t record, uint8_t memo);

}  // namespace pw::files::keyed
