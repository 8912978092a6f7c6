// A view over the book (PENWICK layout, TLY:PRIMARY) with a one-month
// period filter, against SQLite answering the same query from its index on
// the same key's columns, in the same run.
//
// The book holds PW_VIEW_BENCH_ROWS entries (default 1,000,000) spread over
// ten years (3650 days). Both stores are built once into
// PW_VIEW_BENCH_DIR (default: view_bench_data under the build directory)
// and reused while the LAYOUT marker there matches; building the data file
// with the driver takes minutes at a million rows.
//
// Cases: /0 the view reads from the start of the key and lets the filter's
// limits find the month; /1 the file is first set at the month's first day,
// as the transaction browse does; /2 month and one firm. Counters: read
// (records the view took from the file), delivered, per iteration.
// BM_PlainMonth is the driver's own NEXT loop over the month, for what the
// view adds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/data_dictionary.h"
#include "book_rows.h"
#include "core/expr.h"
#include "core/value.h"
#include "files/dispatch.h"
#include "files/drivers.h"
#include "files/views/view.h"

namespace {

using namespace pw::files;
using namespace penwick_bench;
namespace fs = std::filesystem;

constexpr int32_t kMonthBegin = 81000;
constexpr int32_t kMonthEnd = 81029;

int64_t Rows() {
  const char* env = std::getenv("PW_VIEW_BENCH_ROWS");
  return env ? std::atoll(env) : 1'000'000;
}

std::string DataDir() {
  const char* env = std::getenv("PW_VIEW_BENCH_DIR");
  return env ? env : PENWICK_VIEW_BENCH_DIR;
}

// A firm with entries in the month: the first such entry's.
const std::string& MonthFirm() {
  static const std::string firm = [] {
    for (int64_t i = 0;; ++i) {
      Row r = MakeRow(i);
      if (r.date >= kMonthBegin && r.date <= kMonthEnd) return r.firm;
    }
  }();
  return firm;
}

std::string Marker(int64_t rows) {
  return "PENWICK 289 nine keys; rows " + std::to_string(rows) + " over " + std::to_string(kDays) +
         " days from " + std::to_string(kFirstDay) +
         "; sqlite k0 (date, flagarcost, category, place, firm, person)\n";
}

// Builds both stores unless the marker says they are there; false on failure.
bool EnsureData(const std::string& dir, int64_t rows, std::string& why) {
  const std::string marker_path = dir + "/LAYOUT";
  {
    std::ifstream in(marker_path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text == Marker(rows)) return true;
  }
  fs::remove_all(dir);
  fs::create_directories(dir);
  Book book(dir + "/PENWICK");
  if (Create(book.file) != 0 || Open(book.file, kReadWrite | kDenyAll) != 0 || Stream(book.file) != 0) {
    why = "create/open of the data file failed";
    return false;
  }
  for (int64_t i = 0; i < rows; ++i) {
    FillRecord(MakeRow(i), book.record.data());
    if (int rc = Add(book.file); rc != 0) {
      why = "ADD failed with " + std::to_string(rc);
      return false;
    }
  }
  Flush(book.file);
  Close(book.file);

  sqlite3* db = nullptr;
  sqlite3_open((dir + "/penwick.db").c_str(), &db);
  Exec(db, "PRAGMA synchronous=OFF");
  Exec(db, "PRAGMA journal_mode=MEMORY");
  Exec(db,
       "CREATE TABLE tly(date INTEGER, comment TEXT, category TEXT, place TEXT, firm TEXT, person TEXT, "
       "cost REAL, arrival REAL, currency TEXT, ratecur REAL, flagcur INTEGER, flagarcost TEXT)");
  Exec(db,
       "CREATE INDEX k0 ON tly(date, flagarcost COLLATE NOCASE, category COLLATE NOCASE, place COLLATE "
       "NOCASE, "
       "firm COLLATE NOCASE, person COLLATE NOCASE)");
  Exec(db, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO tly VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)", -1, &ins, nullptr);
  for (int64_t i = 0; i < rows; ++i) {
    BindRow(ins, MakeRow(i));
    if (sqlite3_step(ins) != SQLITE_DONE) {
      why = "INSERT failed";
      return false;
    }
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Exec(db, "COMMIT");
  sqlite3_close(db);
  std::ofstream(marker_path) << Marker(rows);
  return true;
}

bool Ready(benchmark::State& state) {
  static std::string why;
  static const bool ok = EnsureData(DataDir(), Rows(), why);
  if (!ok) state.SkipWithError(why.c_str());
  return ok;
}

void BM_ViewMonth(benchmark::State& state) {
  if (!Ready(state)) return;
  const int mode = static_cast<int>(state.range(0));
  Book book(DataDir() + "/PENWICK");
  if (Open(book.file, kReadOnly | kDenyNone) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  pw::Variable begin(pw::kLong, 4), end(pw::kLong, 4), firm(pw::kString, 50);
  begin.Ref().AssignLong(kMonthBegin);
  end.Ref().AssignLong(kMonthEnd);
  firm.Ref().AssignText(MonthFirm());
  pw::PushScope(true);
  pw::Bind("Glo:DateBegin", &begin.Ref());
  pw::Bind("Glo:DateEnd", &end.Ref());
  pw::Bind("Glo:Firm", &firm.Ref());
  FileDecl* const files[1] = {&book.file};
  ViewDeclaration view;
  view.entry = &ViewEntry;
  view.files = files;
  const char* filter = mode == 2
                           ? "TLY:DATE >= Glo:DateBegin AND TLY:DATE <= Glo:DateEnd AND (Tly:Firm=Glo:Firm)"
                           : "TLY:DATE >= Glo:DateBegin AND TLY:DATE <= Glo:DateEnd";
  KeyDecl& primary = book.keys[pw::app::tly::kPrimary];
  int64_t read = 0, delivered = 0;
  for (auto _ : state) {
    CloseView(view);
    SetViewFilter(view, filter);
    if (mode == 1) {
      std::memset(book.record.data(), 0, kRecord);
      std::memcpy(book.record.data(), &kMonthBegin, 4);
      Set(primary, primary);
    } else {
      Set(primary);
    }
    OpenView(view);
    delivered = 0;
    while (NextView(view) == 0) ++delivered;
    read = std::stoll("0" + GetViewProperty(view, kPropRead));
  }
  CloseView(view);
  pw::PopScope();
  Close(book.file);
  state.counters["read"] = static_cast<double>(read);
  state.counters["delivered"] = static_cast<double>(delivered);
}

// The floor under the view: the driver's own reads of the month in the
// key's order, from the month's first day, with no view in between.
void BM_PlainMonth(benchmark::State& state) {
  if (!Ready(state)) return;
  Book book(DataDir() + "/PENWICK");
  if (Open(book.file, kReadOnly | kDenyNone) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  KeyDecl& primary = book.keys[pw::app::tly::kPrimary];
  int64_t delivered = 0;
  for (auto _ : state) {
    std::memset(book.record.data(), 0, kRecord);
    std::memcpy(book.record.data(), &kMonthBegin, 4);
    Set(primary, primary);
    delivered = 0;
    while (Next(book.file) == 0) {
      int32_t date = 0;
      std::memcpy(&date, book.record.data(), 4);
      if (date > kMonthEnd) break;
      ++delivered;
    }
  }
  Close(book.file);
  state.counters["delivered"] = static_cast<double>(delivered);
}

void BM_SqliteMonth(benchmark::State& state) {
  if (!Ready(state)) return;
  const int mode = static_cast<int>(state.range(0));
  sqlite3* db = nullptr;
  sqlite3_open_v2((DataDir() + "/penwick.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string sql = "SELECT * FROM tly INDEXED BY k0 WHERE date >= ?1 AND date <= ?2";
  if (mode == 2) sql += " AND firm = ?3 COLLATE NOCASE";
  sql +=
      " ORDER BY date, flagarcost COLLATE NOCASE, category COLLATE NOCASE, place COLLATE NOCASE, "
      "firm COLLATE NOCASE, person COLLATE NOCASE";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  int64_t delivered = 0;
  for (auto _ : state) {
    sqlite3_bind_int(st, 1, kMonthBegin);
    sqlite3_bind_int(st, 2, kMonthEnd);
    if (mode == 2) sqlite3_bind_text(st, 3, MonthFirm().c_str(), -1, SQLITE_STATIC);
    delivered = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < 12; ++c) benchmark::DoNotOptimize(sqlite3_column_blob(st, c));
      ++delivered;
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  state.counters["delivered"] = static_cast<double>(delivered);
}

BENCHMARK(BM_ViewMonth)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteMonth)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
