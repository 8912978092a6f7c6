// Reading a keyed file without declarations (the command-line tool) and
// verifying every invariant of the format.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/keyed/keyed_table.h"
#include "files/keyed/page_store.h"

namespace pw::files::keyed {

struct TableInfo {
  std::string name;
  uint32_t number = 0;
  Definition def;
  CharTables tables;
  Counters records;
  std::vector<Counters> keys;
};

// Opens `path` (an operating-system path) read-only, sharing.
int OpenForChecking(const std::string& path, std::string_view password, std::unique_ptr<PageStore>& out);
int ReadTables(PageStore& store, std::vector<TableInfo>& out);

// One data record with its memos (stored form).
struct StoredRecord {
  uint32_t number = 0;
  std::vector<uint8_t> image;
  std::vector<std::vector<uint8_t>> memos;
};
// Calls `each` for every data record of the table in record order; stops
// when it returns false.
int ForEachRecord(PageStore& store, const TableInfo& table,
                  const std::function<bool(const StoredRecord&)>& each);

// Checks regions, pages, packing, key order, separators, record kinds,
// definitions, counters, memo chunks and index entries. 0 when sound;
// otherwise `problem` names the first fault found.
int CheckFile(PageStore& store, std::string* problem);

}  // namespace pw::files::keyed
