// APPEND of archive-sized records (a LONG, a STRING(40) and a 289-byte
// memo, as the archive writes them) followed by BUILD of one key and a
// full read in key order, against SQLite doing the same work: one
// transaction of inserts, CREATE INDEX, an ordered scan. Records:
// PW_BENCH_RECORDS (default 1,000,000). File sizes are reported as counters.
// BM_Keyed runs with the memo buffer tracked (the writer reports the bytes
// it puts in, MemoDecl::Wrote), BM_KeyedWholeMemo with the buffer blanked
// and scanned whole at every read and write.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "files/dispatch.h"
#include "files/drivers.h"
#include "files/file_decl.h"

namespace {

using namespace pw::files;
using pw::kLong;
using pw::kString;

int64_t RecordCount() {
  const char* env = std::getenv("PW_BENCH_RECORDS");
  return env ? std::atoll(env) : 1'000'000;
}

// A book row: blank-padded text, a date and two amounts, like the archive's.
void FillRow(int64_t i, uint8_t* row) {
  std::memset(row, ' ', 289);
  int32_t date = 80000 + static_cast<int32_t>(i % 3650);
  std::memcpy(row, &date, 4);
  std::string comment = "payment " + std::to_string(i);
  std::memcpy(row + 4, comment.data(), comment.size());
  double cost = static_cast<double>(i % 10000) / 100.0;
  std::memcpy(row + 200, &cost, 8);
}

std::string Folder() {
  std::string dir = std::filesystem::temp_directory_path() / ("pw_keyed_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

void RunKeyed(benchmark::State& state, bool tracked) {
  const int64_t n = RecordCount();
  std::string dir = Folder();
  std::string path = dir + "/archive";
  std::array<uint8_t, 44> record{};
  std::array<uint8_t, 64000> memo{};
  std::array<FieldDecl, 2> fields{{{kLong, 0, 4, 0, 0, "AFILE:ORDER"}, {kString, 4, 40, 0, 0, "AFILE:TABLE"}}};
  RecordLayout layout{44, fields};
  std::array<int32_t, 1> order{1};
  std::array<KeyDecl, 1> keys{};
  keys[0].label = "AFILE:ARCHKEY";
  keys[0].attributes = kKeyDup;
  keys[0].components = order;
  std::array<MemoDecl, 1> memos{};
  memos[0].label = "AFILE:DATA";
  memos[0].size = 64000;
  memos[0].buffer = memo.data();
  memos[0].tracked = tracked;
  FileDecl file;
  file.entry = BracktonEntry;
  file.name = {path.data(), static_cast<uint32_t>(path.size())};
  file.label = "ARCHFILE";
  file.record = record.data();
  file.layout = &layout;
  file.memos = memos;
  file.keys = keys;
  keys[0].file = &file;
  memos[0].file = &file;
  for (auto _ : state) {
    Create(file);
    Open(file, kReadWrite | kDenyAll);
    Stream(file);
    memo.fill(' ');
    for (int64_t i = 0; i < n; ++i) {
      int32_t table = static_cast<int32_t>(6 - i % 6);
      std::memcpy(record.data(), &table, 4);
      std::memset(record.data() + 4, ' ', 40);
      std::memcpy(record.data() + 4, "PENWICK", 7);
      FillRow(i, memo.data());
      memos[0].Wrote(289);
      if (Append(file) != 0) state.SkipWithError("APPEND failed");
    }
    Flush(file);
    if (Build(keys[0]) != 0) state.SkipWithError("BUILD failed");
    Set(keys[0]);
    int64_t seen = 0;
    while (Next(file) == 0) ++seen;
    if (seen != n) state.SkipWithError("scan incomplete");
    Close(file);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path + ".BRK")) / 1e6;
  }
  std::filesystem::remove_all(dir);
}

void BM_Keyed(benchmark::State& state) { RunKeyed(state, true); }
void BM_KeyedWholeMemo(benchmark::State& state) { RunKeyed(state, false); }

void BM_Sqlite(benchmark::State& state) {
  const int64_t n = RecordCount();
  std::string dir = Folder();
  std::string path = dir + "/archive.db";
  std::array<uint8_t, 289> row{};
  for (auto _ : state) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE a(ord INTEGER, tbl TEXT, data BLOB)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO a VALUES(?,?,?)", -1, &ins, nullptr);
    for (int64_t i = 0; i < n; ++i) {
      FillRow(i, row.data());
      sqlite3_bind_int(ins, 1, static_cast<int>(6 - i % 6));
      sqlite3_bind_text(ins, 2, "PENWICK                                 ", 40, SQLITE_STATIC);
      sqlite3_bind_blob(ins, 3, row.data(), 289, SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE INDEX k ON a(ord)", nullptr, nullptr, nullptr);
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, "SELECT ord, tbl, data FROM a ORDER BY ord", -1, &scan, nullptr);
    int64_t seen = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_blob(scan, 2));
      ++seen;
    }
    sqlite3_finalize(scan);
    sqlite3_close(db);
    if (seen != n) state.SkipWithError("scan incomplete");
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_Keyed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KeyedWholeMemo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
