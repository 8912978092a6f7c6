// The data-file driver against SQLite on the book layout (PENWICK, 289-byte
// records, nine keys): bulk ADD, GET by each key and a full read in
// TLY:PRIMARY order, at 100,000 and 1,000,000 records (and 10,000, small
// enough to profile).
//
// Durability is matched: the driver's file is opened exclusively in STREAM
// mode (header written at the end, nothing synced); SQLite runs one
// transaction with synchronous=OFF, an in-memory rollback journal and an
// exclusive lock, and its nine indexes exist before the inserts, as the
// driver's keys do. SQLite keeps its default page cache; the driver its
// default block caches (Dat21Settings::cache_bytes per file). Text indexes
// use NOCASE like the keys.
//
// Each phase's time is a counter: add_s, get_<key>_us (per lookup),
// scan_s, each also as CPU time (add_cpu_s ...), and the files' sizes in
// MB. PW_BENCH_LOOKUPS sets the lookups per key (default 20,000);
// PW_BENCH_CACHE_MB the driver's cache per file (a small one shows at
// 100,000 records how files far larger than the cache behave).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/data_dictionary.h"
#include "book_rows.h"
#include "files/dat21/dat_state.h"
#include "files/dispatch.h"
#include "files/drivers.h"
#include "files/file_decl.h"

namespace {

using namespace pw::files;
using namespace penwick_bench;
namespace fs = std::filesystem;

void UseCacheSize() {
  if (const char* env = std::getenv("PW_BENCH_CACHE_MB")) {
    pw::files::dat21::Settings().cache_bytes = static_cast<size_t>(std::atoll(env)) << 20;
  }
}

int64_t Lookups() {
  const char* env = std::getenv("PW_BENCH_LOOKUPS");
  return env ? std::atoll(env) : 20'000;
}

std::string Folder(const char* what) {
  fs::path dir = fs::temp_directory_path() / ("pw_dat_bench_" + std::to_string(::getpid()) + "_" + what);
  fs::create_directories(dir);
  return dir.string();
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The process's CPU time (user and system): on a shared machine wall times
// swing with the other load, CPU times much less.
double CpuNow() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

uint64_t FolderBytes(const std::string& dir) {
  uint64_t total = 0;
  for (const auto& e : fs::directory_iterator(dir)) total += e.file_size();
  return total;
}

const char* const kKeyNames[9] = {"primary", "date",    "category", "place",  "firm",
                                  "person",  "arrival", "cost",     "flagcur"};

void BM_Driver(benchmark::State& state) {
  const int64_t n = state.range(0);
  UseCacheSize();
  std::string dir = Folder("dat");
  std::string name = dir + "/PENWICK";
  Book book(name);
  FileDecl& file = book.file;
  std::vector<KeyDecl>& keys = book.keys;
  std::array<uint8_t, kRecord>& record = book.record;

  for (auto _ : state) {
    if (Create(file) != 0 || Open(file, kReadWrite | kDenyAll) != 0 || Stream(file) != 0) {
      state.SkipWithError("create/open failed");
      break;
    }
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuNow();
    for (int64_t i = 0; i < n; ++i) {
      FillRecord(MakeRow(i), record.data());
      if (int rc = Add(file); rc != 0) {
        std::string why = "ADD of record " + std::to_string(i + 1) + " failed with " + std::to_string(rc);
        state.SkipWithError(why.c_str());
        break;
      }
    }
    Flush(file);
    state.counters["add_s"] = Seconds(t0);
    state.counters["add_cpu_s"] = CpuNow() - c0;

    std::mt19937_64 rng(42);
    const int64_t lookups = Lookups();
    for (size_t k = 0; k < keys.size(); ++k) {
      auto t1 = std::chrono::steady_clock::now();
      double c1 = CpuNow();
      for (int64_t j = 0; j < lookups; ++j) {
        FillRecord(MakeRow(static_cast<int64_t>(rng() % static_cast<uint64_t>(n))), record.data());
        if (Get(file, keys[k]) != 0) {
          state.SkipWithError("GET failed");
          break;
        }
      }
      state.counters[std::string("get_") + kKeyNames[k] + "_us"] =
          Seconds(t1) * 1e6 / static_cast<double>(lookups);
      state.counters[std::string("get_") + kKeyNames[k] + "_cpu_us"] =
          (CpuNow() - c1) * 1e6 / static_cast<double>(lookups);
    }

    auto t2 = std::chrono::steady_clock::now();
    double c2 = CpuNow();
    int64_t seen = 0;
    Set(keys[0]);
    while (Next(file) == 0) ++seen;
    state.counters["scan_s"] = Seconds(t2);
    state.counters["scan_cpu_s"] = CpuNow() - c2;
    if (seen != n) state.SkipWithError("scan incomplete");
    Close(file);
    state.counters["data_MB"] = static_cast<double>(fs::file_size(name + ".DAT")) / 1e6;
    state.counters["all_MB"] = static_cast<double>(FolderBytes(dir)) / 1e6;
    // The primary key's entries are 215 bytes: two to a page.
    state.counters["k00_MB"] = static_cast<double>(fs::file_size(name + ".K00")) / 1e6;
  }
  fs::remove_all(dir);
}

void BM_Sqlite(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::string dir = Folder("sqlite");
  std::string path = dir + "/penwick.db";
  // The keys' components, in key order; text components compare NOCASE.
  const char* const kIndexes[9] = {
      "date, flagarcost COLLATE NOCASE, category COLLATE NOCASE, place COLLATE NOCASE, "
      "firm COLLATE NOCASE, person COLLATE NOCASE",
      "date",
      "category COLLATE NOCASE",
      "place COLLATE NOCASE",
      "firm COLLATE NOCASE",
      "person COLLATE NOCASE",
      "arrival",
      "cost",
      "currency COLLATE NOCASE, flagcur"};
  const char* const kWhere[9] = {
      "date=?1 AND flagarcost=?12 COLLATE NOCASE AND category=?3 COLLATE NOCASE AND place=?4 COLLATE NOCASE "
      "AND firm=?5 COLLATE NOCASE AND person=?6 COLLATE NOCASE",
      "date=?1",
      "category=?3 COLLATE NOCASE",
      "place=?4 COLLATE NOCASE",
      "firm=?5 COLLATE NOCASE",
      "person=?6 COLLATE NOCASE",
      "arrival=?8",
      "cost=?7",
      "currency=?9 COLLATE NOCASE AND flagcur=?11"};
  for (auto _ : state) {
    fs::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db, "PRAGMA synchronous=OFF");
    Exec(db, "PRAGMA journal_mode=MEMORY");
    Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
    Exec(db,
         "CREATE TABLE tly(date INTEGER, comment TEXT, category TEXT, place TEXT, firm TEXT, person TEXT, "
         "cost REAL, arrival REAL, currency TEXT, ratecur REAL, flagcur INTEGER, flagarcost TEXT)");
    for (int k = 0; k < 9; ++k) {
      std::string sql = std::string("CREATE INDEX k") + std::to_string(k) + " ON tly(" + kIndexes[k] + ")";
      Exec(db, sql.c_str());
    }
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuNow();
    Exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tly VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)", -1, &ins,
                       nullptr);
    for (int64_t i = 0; i < n; ++i) {
      BindRow(ins, MakeRow(i));
      if (sqlite3_step(ins) != SQLITE_DONE) state.SkipWithError("INSERT failed");
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec(db, "COMMIT");
    state.counters["add_s"] = Seconds(t0);
    state.counters["add_cpu_s"] = CpuNow() - c0;

    std::mt19937_64 rng(42);
    const int64_t lookups = Lookups();
    for (int k = 0; k < 9; ++k) {
      std::string sql = std::string("SELECT * FROM tly INDEXED BY k") + std::to_string(k) + " WHERE " +
                        kWhere[k] + " LIMIT 1";
      sqlite3_stmt* get = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &get, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        break;
      }
      auto t1 = std::chrono::steady_clock::now();
      double c1 = CpuNow();
      for (int64_t j = 0; j < lookups; ++j) {
        BindRow(get, MakeRow(static_cast<int64_t>(rng() % static_cast<uint64_t>(n))));
        if (sqlite3_step(get) != SQLITE_ROW) state.SkipWithError("SELECT found nothing");
        benchmark::DoNotOptimize(sqlite3_column_text(get, 1));
        sqlite3_reset(get);
      }
      state.counters[std::string("get_") + kKeyNames[k] + "_us"] =
          Seconds(t1) * 1e6 / static_cast<double>(lookups);
      state.counters[std::string("get_") + kKeyNames[k] + "_cpu_us"] =
          (CpuNow() - c1) * 1e6 / static_cast<double>(lookups);
      sqlite3_finalize(get);
    }

    auto t2 = std::chrono::steady_clock::now();
    double c2 = CpuNow();
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT * FROM tly INDEXED BY k0 ORDER BY date, flagarcost COLLATE NOCASE, category COLLATE "
        "NOCASE, place COLLATE NOCASE, firm COLLATE NOCASE, person COLLATE NOCASE",
        -1, &scan, nullptr);
    int64_t seen = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      for (int c = 0; c < 12; ++c) benchmark::DoNotOptimize(sqlite3_column_blob(scan, c));
      ++seen;
    }
    sqlite3_finalize(scan);
    state.counters["scan_s"] = Seconds(t2);
    state.counters["scan_cpu_s"] = CpuNow() - c2;
    sqlite3_close(db);
    if (seen != n) state.SkipWithError("scan incomplete");
    state.counters["all_MB"] = static_cast<double>(FolderBytes(dir)) / 1e6;
  }
  fs::remove_all(dir);
}

BENCHMARK(BM_Driver)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Sqlite)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
