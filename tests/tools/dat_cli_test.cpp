// penwick-cli dat, called in-process: create/load/dump round trips over the
// application's layouts, key order, refused rows, owners, check and rebuild.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/locale_env.h"
#include "cli/dat_command.h"
#include "cli/dat_family.h"
#include "files/dat21/dat_header.h"
#include "files/dat21/dat_state.h"
#include "files/dat21/key_file.h"
#include "files/dat_fixture.h"
#include "files/dispatch.h"

namespace pw::cli {
namespace {

namespace fs = std::filesystem;

// code starts at -1 so a Result that RunDat never filled cannot pass as a success.
struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

class DatCliTest : public ::testing::Test {
 protected:
  // The folder name joins the process id with a counter that grows within the process. Tests in
  // one run and parallel runs each get a folder of their own, and TearDown removes it with
  // everything in it.
  void SetUp() override {
    static int counter = 0;
    dir_ = fs::temp_directory_path() / ("pw_datcli_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  // input stands in for stdin, which load reads its rows from; out and err are captured whole
  // after RunDat returns.
  Result Run(std::vector<std::string> args, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    Result r;
    r.code = RunDat(args, in, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  // Every file of the folder with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    // Each file's name is mapped to its full contents, so two snapshots are equal only if no file
    // was added, removed or changed in any byte.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      files[entry.path().filename().string()] = s.str();
    }
    return files;
  }

  fs::path dir_;
};

std::string Lines(std::initializer_list<std::string> rows) {
  std::string s;
  // Every row ends with a newline, the form load reads and dump writes, so the result compares
  // directly with dump output.
  for (const auto& r : rows) s += r + "\n";
  return s;
}

struct LayoutCase {
  const char* name;
  const char* layout;
  const char* owner;
  std::vector<std::string> rows;
};

// Each layout goes through create, load, dump and check. The dump must give back the loaded text
// exactly, including Cyrillic, guillemets, negative and fractional numbers, and 255 in a flag
// field.
TEST_F(DatCliTest, CreateLoadDumpRoundTripsEveryLayout) {
  const std::vector<LayoutCase> cases = {
      {"penwick", "penwick", "",
       {"80000\tОбед в кафе\tЕда\tДом\tКафе «Ёлка»\tИван Петров\t123.45\t0\tRUB\t1\t1\tРасход",
        "80001\t\t\t\t\t\t0\t1000000.5\tUSD\t92.37\t0\tДоход"}},
      {"penwick owned", "penwick", "Секрет1",
       {"80002\tКнига\tПокупки\tРабота\tМагазин\tАнна\t-0.25\t0\tEUR\t100.125\t255\tРасход"}},
      {"currency", "currency", "", {"Российский рубль\tRUB\t1", "Доллар США\tUSD\t0"}},
      {"person", "person", "", {"Пётр Ильич", "Ёжиков"}},
      {"place", "place", "", {"Дача"}},
      {"category", "category", "", {"Коммунальные услуги"}},
      {"firm", "firm", "", {"ООО «Ромашка»"}},
      {"passw", "passw", "Qv7mR2kX", {"Администратор\tпароль\tполный", "Гость\t\tограниченный"}},
      {"tally133", "tally133", "",
       {"75000\tСтарая запись\tЕда\tДом\tРынок\tМария\t10\t0\tRUB\t1\t1\tРасход"}},
      {"tally134", "tally134", "",
       {"76000\tЗапись 1.34\tЕда\tДом\tРынок\tМария\t0\t7.5\tRUB\t1\t0\tДоход"}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A case with a non-empty owner gets its own file with an _owned suffix, so it never shares a
    // family with the same layout created without one.
    std::string file = File(std::string(c.layout) + (c.owner[0] ? "_owned" : ""));
    std::vector<std::string> owner;
    if (c.owner[0]) owner = {"--owner", c.owner};
    // with() appends the owner options after each command's own arguments, so every step of an
    // owned case opens the file with the owner it was created with.
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.end(), owner.begin(), owner.end());
      return args;
    };
    Result created = Run(with({"create", file, "--layout", c.layout}));
    ASSERT_EQ(created.code, 0) << created.err;
    std::string input;
    for (const auto& r : c.rows) input += r + "\n";
    Result loaded = Run(with({"load", file}), input);
    ASSERT_EQ(loaded.code, 0) << loaded.err;
    Result dumped = Run(with({"dump", file}));
    ASSERT_EQ(dumped.code, 0) << dumped.err;
    EXPECT_EQ(dumped.out, input);
    Result checked = Run(with({"check", file}));
    EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
  }
}

TEST_F(DatCliTest, InfoShowsTheFilesOwnDescriptions) {
  std::string file = File("BOOK");
  ASSERT_EQ(Run({"create", file, "--layout", "penwick"}).code, 0);
  ASSERT_EQ(Run({"load", file}, "80000\tА\tБ\tВ\tГ\tД\t1\t2\tRUB\t1\t0\tX\n").code, 0);
  Result r = Run({"info", file});
  ASSERT_EQ(r.code, 0) << r.err;
  // 289 is the penwick record length. In the disabled test, the last field written is 7 bytes at
  // offset 282, and 282 + 7 = 289.
  EXPECT_NE(r.out.find("record length\t289\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("records\t1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("keys\t9\n"), std::string::npos) << r.out;
  // A field line gives number, label, type, offset and length, tab-separated. A key line gives
  // flags, entry length and component labels.
  EXPECT_NE(r.out.find("field 2\tTLY:COMMENT\tSTRING\toffset 4\tlength 50\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("key 9\tTLY:KEY_FLAGCUR\tDUP NOCASE\tlength 4\tTLY:CURRENCY,TLY:FLAGCUR\n"),
            std::string::npos)
      << r.out;
}

TEST_F(DatCliTest, DumpByKeyFollowsTheKeysOrder) {
  std::string file = File("BOOK");
  ASSERT_EQ(Run({"create", file, "--layout", "penwick"}).code, 0);
  // The three rows are loaded out of date order, so each key's dump shows its own order and not
  // the load order.
  std::string rows = Lines({
      "80003\tc\tЯблоки\t\t\t\t5\t0\tRUB\t1\t0\t",
      "80001\ta\tборщ\t\t\t\t-2.5\t0\tRUB\t1\t0\t",
      "80002\tb\tАрбуз\t\t\t\t100\t0\tRUB\t1\t0\t",
  });
  ASSERT_EQ(Run({"load", file}, rows).code, 0);
  struct Order {
    const char* key;
    std::vector<std::string> comments;
  };
  // Key names match regardless of case, as tly:key_date shows. Category order b, a, c is Арбуз,
  // борщ, Яблоки compared without case. Date order a, b, c follows 80001 to 80003. Cost order a,
  // c, b follows -2.5, 5, 100, numeric and not textual.
  for (const Order& o : std::vector<Order>{{"TLY:KEY_CATEGORY", {"b", "a", "c"}},
                                           {"tly:key_date", {"a", "b", "c"}},
                                           {"TLY:KEY_COST", {"a", "c", "b"}}}) {
    SCOPED_TRACE(o.key);
    Result r = Run({"dump", file, "--key", o.key});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> comments;
    std::istringstream lines(r.out);
    // The comment is a line's second field, the text between its first and second tab.
    for (std::string line; std::getline(lines, line);) {
      size_t a = line.find('\t');
      comments.push_back(line.substr(a + 1, line.find('\t', a + 1) - a - 1));
    }
    EXPECT_EQ(comments, o.comments);
  }
  // An unknown key name is a usage error with exit 2, not a read failure.
  Result unknown = Run({"dump", file, "--key", "TLY:NOSUCH"});
  EXPECT_EQ(unknown.code, 2);
}

// A refused line does not stop the load. The other lines are still written, load exits 1, and
// check still passes on what is left.
TEST_F(DatCliTest, RefusedLinesAreReportedAndNothingOfThemWritten) {
  struct Case {
    const char* name;
    const char* layout;
    std::string rows;
    std::string error;  // expected on stderr
    std::string dump;   // what stays in the file
  };
  const std::vector<Case> cases = {
      {"duplicate key", "person", Lines({"Анна", "АННА", "Борис"}), "line 2: 40 Creates Duplicate Key\n",
       Lines({"Анна", "Борис"})},
      {"bad number", "currency", Lines({"Рубль\tRUB\t1", "Евро\tEUR\tодин", "Фунт\tGBP\t300"}),
       "line 2: CUR:FLAG", Lines({"Рубль\tRUB\t1"})},
      {"too long", "currency", Lines({"Рубль\tRUBL\t1", "Евро\tEUR\t0"}), "line 1: CUR:SHORTNAME: longer than the field",
       Lines({"Евро\tEUR\t0"})},
      {"wrong field count", "currency", Lines({"Рубль\tRUB", "Евро\tEUR\t0"}), "line 1: 2 fields, the file has 3",
       Lines({"Евро\tEUR\t0"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = File(c.name);
    ASSERT_EQ(Run({"create", file, "--layout", c.layout}).code, 0);
    Result loaded = Run({"load", file}, c.rows);
    EXPECT_EQ(loaded.code, 1);
    Result dumped = Run({"dump", file});
    EXPECT_EQ(dumped.out, c.dump);
    EXPECT_EQ(Run({"check", file}).code, 0);
    // The bad-number case refuses two lines with different messages, so both are checked instead
    // of its single error text.
    if (std::string(c.name) == "bad number") {
      // Line 3's flag 300 does not fit a BYTE either.
      EXPECT_NE(loaded.err.find("line 2: CUR:FLAG: not a whole number"), std::string::npos) << loaded.err;
      EXPECT_NE(loaded.err.find("line 3: CUR:FLAG: out of range"), std::string::npos) << loaded.err;
    } else {
      EXPECT_NE(loaded.err.find(c.error), std::string::npos) << loaded.err;
    }
  }
}

// Every command given a wrong owner, and dump given none, must stop with 36 before touching the
// family. The folder's bytes must stay exactly as they were after the owned load.
TEST_F(DatCliTest, WrongOwnerAnswers36AndChangesNothing) {
  std::string file = File("BOOK");
  ASSERT_EQ(Run({"create", file, "--layout", "penwick", "--owner", "верный"}).code, 0);
  ASSERT_EQ(Run({"load", file, "--owner", "верный"}, "80000\tА\tБ\tВ\tГ\tД\t1\t2\tRUB\t1\t0\tX\n").code, 0);
  auto before = Snapshot();
  const std::vector<std::vector<std::string>> commands = {
      {"info", file, "--owner", "неверный"},  {"dump", file, "--owner", "неверный"},
      {"load", file, "--owner", "неверный"},  {"check", file, "--owner", "неверный"},
      {"rebuild", file, "--owner", "неверный"}, {"dump", file},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + (args.size() > 2 ? " with a wrong owner" : " without an owner"));
    // Each command gets the same input row; only load would read it, and with a wrong owner it
    // must not be added.
    Result r = Run(args, "80001\tА\tБ\tВ\tГ\tД\t1\t2\tRUB\t1\t0\tX\n");
    EXPECT_EQ(r.code, 2);
    // rfind from position 0 checks that stderr starts with the message and allows more text after
    // it.
    EXPECT_EQ(r.err.rfind("36 Invalid Data File\n", 0), 0u) << r.err;
    EXPECT_EQ(Snapshot(), before);
  }
}

// Exit 2 covers a missing command, an unknown command, create without --layout and an unknown
// layout, whose message must name penwick. It also covers info on a missing file and --owner with
// no value after it.
TEST_F(DatCliTest, UsageErrorsAndMissingFiles) {
  EXPECT_EQ(Run({}).code, 2);
  EXPECT_EQ(Run({"frobnicate", File("X")}).code, 2);
  EXPECT_EQ(Run({"create", File("X")}).code, 2);  // no --layout
  Result unknown = Run({"create", File("X"), "--layout", "ledger"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("penwick"), std::string::npos);
  EXPECT_EQ(Run({"info", File("MISSING")}).code, 2);
  EXPECT_EQ(Run({"dump", File("X"), "--owner"}).code, 2);
}

// Faults planted behind the driver's back, found by check and, for the
// keys, repaired by rebuild.
TEST_F(DatCliTest, CheckFindsPlantedFaultsAndRebuildRepairsKeys) {
  using namespace pw::files;
  using namespace pw::files::dat21;
  // Each case plants one fault through direct writes to the files and names the text check must
  // print. rebuild_repairs says whether rebuild is expected to clear it; the deleted-slot mismatch
  // is only checked, not rebuilt.
  struct Case {
    const char* name;
    std::function<void(const DatFamily&)> plant;
    std::string finding;
    bool rebuild_repairs;
  };
  // Opens the .K02 tree with the length, kind and component count that description.keys[2] gives,
  // then removes its second entry by value and record. That key then misses one record, while the
  // data and the other keys stay whole.
  auto remove_entry = [](const DatFamily& f) {
    FamilyFile kf;
    int os = 0;
    ASSERT_EQ(kf.file.Open(FamilyPath(f.data_path, ".K02"), kReadWrite | kDenyNone, false, &os), 0);
    const KeyDesc& d = f.description.keys[2];
    KeyFile tree(kf, d.value_length, d.kind, static_cast<uint8_t>(d.components.size()));
    ASSERT_EQ(tree.Load(), 0);
    std::vector<KeyEntry> entries;
    ASSERT_EQ(tree.Entries(&entries), 0);
    ASSERT_FALSE(entries.empty());
    bool found = false;
    ASSERT_EQ(tree.Remove(entries[1].value.data(), entries[1].record, &found), 0);
    ASSERT_TRUE(found);
  };
  // Record 2's place text (field 4 at offset 104) changed in its slot.
  auto change_record = [](const DatFamily& f) {
    std::fstream data(f.data_path, std::ios::in | std::ios::out | std::ios::binary);
    // Slots follow first_record one slot_length apart, each holding kSlotPrefix bytes before the
    // record. Adding one slot_length and the prefix reaches record 2, and 104 more reaches its
    // place field.
    data.seekp(f.header.first_record + f.header.slot_length + kSlotPrefix + 104);
    data.write("Z", 1);
  };
  auto mark_deleted = [](const DatFamily& f) {
    std::fstream data(f.data_path, std::ios::in | std::ios::out | std::ios::binary);
    // 0x10 over the first slot's first byte marks that slot deleted without linking it into the
    // deleted chain, so the header's count and the slots disagree.
    data.seekp(f.header.first_record);
    data.put(0x10);
  };
  // The .K05 key file is cut to its first 512 bytes, which check must report as a header that does
  // not describe its key.
  auto truncate_key = [](const DatFamily& f) { fs::resize_file(FamilyPath(f.data_path, ".K05"), 512); };
  const std::vector<Case> cases = {
      {"key entry removed", remove_entry, "key TLY:KEY_CATEGORY: record", true},
      {"record changed behind the keys", change_record, "key TLY:PRIMARY: entry for record 2 does not match", true},
      {"key file cut short", truncate_key, "key TLY:KEY_PERSON: header does not describe this key", true},
      {"slot marked deleted outside the chain", mark_deleted, "header counts 0 deleted records, the slots hold 1",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index gives each case its own family, F0 to F3, so damage planted by one case
    // never reaches another.
    std::string file = File(std::string("F") + std::to_string(&c - cases.data()));
    ASSERT_EQ(Run({"create", file, "--layout", "penwick"}).code, 0);
    ASSERT_EQ(Run({"load", file}, Lines({"80000\tа\tЕда\t\t\tИван\t1\t0\tRUB\t1\t0\t",
                                         "80001\tб\tДом\t\t\tПётр\t2\t0\tRUB\t1\t0\t",
                                         "80002\tв\tКино\t\t\tАнна\t3\t0\tRUB\t1\t0\t"}))
                  .code,
              0);
    // check must pass before planting, so what it finds afterwards comes from the plant alone.
    ASSERT_EQ(Run({"check", file}).code, 0);
    DatFamily f;
    std::string problem;
    // An empty owner matches these penwick families, which were created without --owner. f then
    // holds the paths, header and key descriptions the plant lambdas use.
    ASSERT_EQ(ReadFamily(file, "", f, &problem), 0) << problem;
    c.plant(f);
    Result found = Run({"check", file});
    EXPECT_EQ(found.code, 1);
    EXPECT_NE(found.out.find(c.finding), std::string::npos) << found.out;
    // Only key faults are rebuilt, and check must pass again afterwards.
    if (c.rebuild_repairs) {
      Result rebuilt = Run({"rebuild", file});
      EXPECT_EQ(rebuilt.code, 0) << rebuilt.err;
      Result again = Run({"check", file});
      EXPECT_EQ(again.code, 0) << again.out;
    }
  }
}

// The key file does not record a component's direction: the check reads
// it from the stored entries, so a sound family with a descending
// component passes, read from its files alone.
TEST_F(DatCliTest, CheckPassesAKeyWithADescendingComponent) {
  std::string name = File("DESCEND");
  // The family is written here through the file driver, not by the tool. Setting the tool's locale
  // makes the stored NOCASE entries follow the same collation check compares them with.
  app::SetLocaleEnv();  // the collation the tool keys with
  {
    files::testing::TestFile f(name);
    ASSERT_EQ(files::Create(f.decl), 0);
    ASSERT_EQ(files::Open(f.decl, files::kReadWrite | files::kDenyAll), 0);
    for (int id = 1; id <= 40; ++id) {
      f.Set({id, "n" + std::to_string(id % 7), static_cast<double>(id % 5) - 2, 0, "c"});
      ASSERT_EQ(files::Add(f.decl), 0);
    }
    // Close's result is checked so every page is on disk before the tool opens the family.
    ASSERT_EQ(files::Close(f.decl), 0);
  }
  Result r = Run({"check", name});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
}

TEST_F(DatCliTest, CheckTellsAShortDataFileFromAnOrphanSlot) {
  std::string file = File("CUR");
  ASSERT_EQ(Run({"create", file, "--layout", "currency"}).code, 0);
  ASSERT_EQ(Run({"load", file}, Lines({"Рубль\tRUB\t1", "Евро\tEUR\t0"})).code, 0);
  DatFamily f;
  std::string problem;
  ASSERT_EQ(ReadFamily(file, "", f, &problem), 0) << problem;
  // size is the data file's length with both slots complete.
  const uint64_t size = fs::file_size(f.data_path);
  // The slot of an ADD stopped before it was counted: harmless, noted.
  fs::resize_file(f.data_path, size + f.header.slot_length);
  Result orphan = Run({"check", file});
  EXPECT_EQ(orphan.code, 0) << orphan.out;
  EXPECT_NE(orphan.out.find("29 bytes past the last slot"), std::string::npos) << orphan.out;
  // A counted slot that is not all there is a fault.
  fs::resize_file(f.data_path, size - 10);
  Result cut = Run({"check", file});
  EXPECT_EQ(cut.code, 1);
  EXPECT_NE(cut.out.find("2 slots need"), std::string::npos) << cut.out;
}

// Driver fault, relayed to the driver's developer: ADD of the 536,723rd
// book record (bench/dat_bench.cpp's rows, exclusive STREAM) fails with 38.
// The primary key (215-byte entries, two to a page) has by then grown to 65
// levels and 5.4 million pages (2.8 GB) for 536,722 entries, past the 64
// levels its header check allows: its splits do not keep the tree shallow.
// Disabled because it fails and takes minutes; run with
// --gtest_also_run_disabled_tests.
TEST_F(DatCliTest, DISABLED_SixHundredThousandBookRecordsAddAndCheck) {
  using namespace pw::files;
  std::string file = File("BIG");
  ASSERT_EQ(Run({"create", file, "--layout", "penwick"}).code, 0);
  DatFamily f;
  std::string problem;
  ASSERT_EQ(ReadFamily(file, "", f, &problem), 0) << problem;
  // The family is opened through the driver with deny-all access and streaming on. Records are
  // then written from f.record's buffer straight into Add, bypassing the tool's load.
  ASSERT_EQ(Open(*f.file, kReadWrite | kDenyAll), 0);
  ASSERT_EQ(Stream(*f.file), 0);
  uint8_t* rec = f.record.data();
  // Blank-fills the field, then copies at most size bytes, so long values are cut and short ones
  // blank-padded.
  auto text = [](uint8_t* at, uint32_t size, const std::string& v) {
    std::memset(at, ' ', size);
    std::memcpy(at, v.data(), std::min<size_t>(v.size(), size));
  };
  int failed_rc = 0;
  int64_t failed_at = 0;
  // The loop stops at the first non-zero Add result. failed_rc keeps that code and failed_at the
  // one-based record number for the message.
  for (int64_t i = 0; i < 600'000 && failed_rc == 0; ++i) {
    // Dates are spread over 3650 days from 80000 rather than written in order. For example, i = 1
    // gives 80000 + 7919 % 3650 = 80619.
    int32_t date = 80000 + static_cast<int32_t>((i * 7919) % 3650);
    std::memcpy(rec, &date, 4);
    text(rec + 4, 50, "payment " + std::to_string(i));
    text(rec + 54, 50, "category " + std::to_string((i * 31) % 40));
    text(rec + 104, 50, "place " + std::to_string((i * 17) % 10));
    text(rec + 154, 50, "firm " + std::to_string((i * 13) % 200));
    text(rec + 204, 50, "person " + std::to_string((i * 7) % 20));
    // One row in three (i % 3 == 0) has an arrival amount and zero cost, with income as its text
    // at offset 282. The other rows have a cost and expense as their text.
    double cost = i % 3 == 0 ? 0.0 : static_cast<double>((i * 101) % 100000) / 100.0;
    double arrival = i % 3 == 0 ? static_cast<double>((i * 103) % 100000) / 100.0 : 0.0;
    double rate = 1.0 + static_cast<double>(i % 100) / 10.0;
    std::memcpy(rec + 254, &cost, 8);
    std::memcpy(rec + 262, &arrival, 8);
    static const char* const kCurrencies[] = {"RUB", "USD", "EUR", "GBP", "CNY"};
    text(rec + 270, 3, kCurrencies[i % 5]);
    std::memcpy(rec + 273, &rate, 8);
    rec[281] = static_cast<uint8_t>(i % 2);
    text(rec + 282, 7, i % 3 == 0 ? "income" : "expense");
    failed_rc = Add(*f.file);
    failed_at = i + 1;
  }
  Close(*f.file);
  // Which key file the driver found damaged.
  std::string trees;
  // After the adds, each key file is opened read-only, loaded and checked by CheckTree. Its code,
  // reason, pages and levels are joined into one string, so the failure message shows which tree
  // is damaged. A key file that cannot be opened is skipped.
  for (size_t k = 0; k < f.keys.size(); ++k) {
    using namespace pw::files::dat21;
    FamilyFile kf;
    int os = 0;
    if (kf.file.Open(FamilyPath(f.data_path, KeyExtension(f.keys[k], static_cast<int>(k))), kReadOnly | kDenyNone,
                     false, &os) != 0) {
      continue;
    }
    const KeyDesc& d = f.description.keys[k];
    KeyFile tree(kf, d.value_length, d.kind, static_cast<uint8_t>(d.components.size()));
    std::string why;
    int rc = tree.Load();
    if (rc == 0) rc = tree.CheckTree(&why);
    trees += f.key_names[k] + ": " + std::to_string(rc) + " " + why + " (" +
             std::to_string(tree.Header().pages) + " pages, " + std::to_string(tree.Header().levels) + " levels); ";
  }
  Result checked = Run({"check", file});
  // The message carries the number of the record whose Add failed, check's output and the per-tree
  // summary.
  EXPECT_EQ(failed_rc, 0) << "ADD of record " << failed_at << "; check says: " << checked.out << "; trees: " << trees;
  EXPECT_EQ(checked.code, 0) << checked.out;
}

}  // namespace
}  // namespace pw::cli
