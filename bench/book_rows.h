// The book rows the data-file benchmarks write: reproducible from their
// number, spread over ten years from day 80000, in the PENWICK layout (289
// bytes) for the driver and as the twelve columns of the SQLite table.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/data_dictionary.h"
#include "files/drivers.h"
#include "files/file_decl.h"

namespace penwick_bench {

// The size of the FillRecord layout, whose last field (7 bytes at offset 282) ends at byte 289.
constexpr uint32_t kRecord = 289;
constexpr int32_t kFirstDay = 80000;
constexpr int32_t kDays = 3650;

struct Row {
  int32_t date;
  std::string comment, category, place, firm, person, currency, flagarcost;
  double cost, arrival, rate;
  uint8_t flagcur;
};

// Every field is a pure function of i, so a lookup can rebuild the row it is looking for. For
// example, i = 1 gives date 80000 + 7919 % 3650 = 80619, cost 1.01 and arrival 0. At most one of
// cost and arrival is non-zero, and for i = 0 both are 0.
inline Row MakeRow(int64_t i) {
  static const char* const kCurrencies[] = {"RUB", "USD", "EUR", "GBP", "CNY"};
  Row r;
  r.date = kFirstDay + static_cast<int32_t>((i * 7919) % kDays);
  r.comment = "payment " + std::to_string(i);
  r.category = "category " + std::to_string((i * 31) % 40);
  r.place = "place " + std::to_string((i * 17) % 10);
  r.firm = "firm " + std::to_string((i * 13) % 200);
  r.person = "person " + std::to_string((i * 7) % 20);
  r.cost = i % 3 == 0 ? 0.0 : static_cast<double>((i * 101) % 100000) / 100.0;
  r.arrival = i % 3 == 0 ? static_cast<double>((i * 103) % 100000) / 100.0 : 0.0;
  r.currency = kCurrencies[i % 5];
  r.rate = 1.0 + static_cast<double>(i % 100) / 10.0;
  r.flagcur = static_cast<uint8_t>(i % 2);
  r.flagarcost = i % 3 == 0 ? "income" : "expense";
  return r;
}

// Pads with spaces and cuts longer texts without notice; "expense" exactly fills its 7 bytes.
inline void PutText(uint8_t* at, uint32_t size, const std::string& s) {
  std::memset(at, ' ', size);
  std::memcpy(at, s.data(), std::min<size_t>(s.size(), size));
}

// Numbers are copied in host byte order. The layout is date 0-3, five 50-byte texts from 4, cost
// 254, arrival 262, currency 270 (3 bytes), rate 273, flagcur 281 and flagarcost 282-288.
inline void FillRecord(const Row& r, uint8_t* rec) {
  std::memcpy(rec, &r.date, 4);
  PutText(rec + 4, 50, r.comment);
  PutText(rec + 54, 50, r.category);
  PutText(rec + 104, 50, r.place);
  PutText(rec + 154, 50, r.firm);
  PutText(rec + 204, 50, r.person);
  std::memcpy(rec + 254, &r.cost, 8);
  std::memcpy(rec + 262, &r.arrival, 8);
  PutText(rec + 270, 3, r.currency);
  std::memcpy(rec + 273, &r.rate, 8);
  rec[281] = r.flagcur;
  PutText(rec + 282, 7, r.flagarcost);
}

// Binds the row to an INSERT of the twelve columns.
inline void BindRow(sqlite3_stmt* st, const Row& r) {
  // Parameter numbers follow the table's column order. SQLITE_TRANSIENT makes SQLite copy each
  // text, so the Row may be a temporary.
  sqlite3_bind_int(st, 1, r.date);
  sqlite3_bind_text(st, 2, r.comment.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, r.category.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 4, r.place.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 5, r.firm.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 6, r.person.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_double(st, 7, r.cost);
  sqlite3_bind_double(st, 8, r.arrival);
  sqlite3_bind_text(st, 9, r.currency.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_double(st, 10, r.rate);
  sqlite3_bind_int(st, 11, r.flagcur);
  sqlite3_bind_text(st, 12, r.flagarcost.c_str(), -1, SQLITE_TRANSIENT);
}

// Errors and result rows are ignored.
inline void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The application's PENWICK declaration under another name, not owned.
struct Book {
  // `record` and `keys` are declared before `file`, so both exist when the constructor points
  // `file` at them.
  std::string name;
  std::array<uint8_t, kRecord> record{};
  std::vector<pw::files::KeyDecl> keys;
  pw::files::FileDecl file;

  explicit Book(const std::string& path) : name(path) {
    pw::files::FileDecl& app = pw::app::PenwickFile();
    keys.assign(app.keys.begin(), app.keys.end());
    file.entry = pw::files::Dat21Entry;
    file.name = {name.data(), static_cast<uint32_t>(name.size())};
    file.label = "PENWICK";
    file.attributes = pw::files::kFileReclaim;
    file.record = record.data();
    file.layout = app.layout;
    file.keys = keys;
    // Each copied key is pointed at this Book's file and its state reset to 0. Copying is deleted
    // because a copy would keep pointers into the source Book.
    for (pw::files::KeyDecl& k : keys) k.file = &file, k.state = 0;
  }
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;
};

}  // namespace penwick_bench
