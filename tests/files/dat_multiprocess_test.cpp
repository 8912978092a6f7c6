// Several processes on one data-file family at once, and processes killed
// at random moments while they write: the files must stay sound and no
// committed change may be lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/dat_check.h"
#include "cli/dat_family.h"
#include "files/dat21/dat_state.h"
#include "files/dispatch.h"
#include "files/drivers.h"
#include "files/file_decl.h"

namespace pw::files {
namespace {

namespace fs = std::filesystem;

// Record (19 bytes): 1 ID LONG @0, 2 NAME STRING(10) @4, 3 VALUE LONG @14,
// 4 MARK BYTE @18. Keys: BYID (ID) unique; BYNAME (NAME) DUP NOCASE;
// BYVALUE (VALUE, ID) unique.
struct Row {
  int32_t id = 0;
  std::string name;
  int32_t value = 0;
  // The defaulted equality compares id, name and value; MARK has no place in Row, so it is never
  // compared.
  bool operator==(const Row&) const = default;
};

// Holds everything the driver reads for one open of the 19-byte family: field declarations,
// layout, three keys and the record buffer. decl points into these members.
class MpFile {
 public:
  static constexpr uint32_t kSize = 19;

  explicit MpFile(const std::string& path) : path_(path) {
    fields_ = {FieldDecl{kLong, 0, 4, 0, 0, "MP:ID"}, FieldDecl{kString, 4, 10, 0, 0, "MP:NAME"},
               FieldDecl{kLong, 14, 4, 0, 0, "MP:VALUE"}, FieldDecl{kByte, 18, 1, 0, 0, "MP:MARK"}};
    layout_.record_size = kSize;
    layout_.fields = fields_;
    // Key field lists are field numbers counted from 1. BYVALUE lists VALUE then ID, so records
    // with equal values still give distinct key entries.
    keys_[0] = KeyDecl{{}, "MP:BYID", 0, by_id_, &decl};
    keys_[1] = KeyDecl{{}, "MP:BYNAME", kKeyDup | kKeyNoCase, by_name_, &decl};
    keys_[2] = KeyDecl{{}, "MP:BYVALUE", 0, by_value_, &decl};
    decl.entry = &Dat21Entry;
    // The name refers into path_'s characters, so path_ must stay unchanged for as long as decl is
    // used.
    decl.name = TextRef{path_.data(), static_cast<uint32_t>(path_.size())};
    decl.label = "MP";
    decl.attributes = kFileReclaim;
    decl.record = record;
    decl.layout = &layout_;
    decl.keys = keys_;
  }
  // Copying is deleted because decl holds pointers into this object's own members; a copy's decl
  // would still point at the original.
  MpFile(const MpFile&) = delete;
  MpFile& operator=(const MpFile&) = delete;

  KeyDecl& ById() { return keys_[0]; }

  // Blank-fills the whole buffer first, so a name shorter than 10 bytes ends in blanks. A longer
  // name is cut at 10. Id and value are copied in host byte order, and MARK is cleared to 0.
  void Put(const Row& r) {
    std::memset(record, ' ', kSize);
    std::memcpy(record, &r.id, 4);
    std::memcpy(record + 4, r.name.data(), std::min<size_t>(r.name.size(), 10));
    std::memcpy(record + 14, &r.value, 4);
    record[18] = 0;
  }
  // Reverses Put. Trailing blanks are stripped, so an all-blank name gives npos + 1 = 0 and an
  // empty string.
  Row Get() const {
    Row r;
    std::memcpy(&r.id, record, 4);
    r.name.assign(reinterpret_cast<const char*>(record + 4), 10);
    r.name.erase(r.name.find_last_not_of(' ') + 1);
    std::memcpy(&r.value, record + 14, 4);
    return r;
  }
  // GET by ID.
  int Find(int32_t id) {
    // Only the ID bytes are set; a Get on BYID then looks up that value and, on success, fills the
    // buffer with the found record.
    std::memcpy(record, &id, 4);
    return files::Get(decl, ById());
  }
  // Every record in ID order; the file must be open.
  std::map<int32_t, Row> All() {
    // If the walk cannot start, the empty map comes back, which makes any comparison with a
    // non-empty model fail.
    std::map<int32_t, Row> rows;
    if (Set(ById()) != 0) return rows;
    while (Next(decl) == 0) rows[Get().id] = Get();
    return rows;
  }

  FileDecl decl;
  uint8_t record[kSize] = {};

 private:
  std::string path_;
  std::array<FieldDecl, 4> fields_{};
  RecordLayout layout_{};
  static constexpr int32_t by_id_[1] = {1};
  static constexpr int32_t by_name_[1] = {2};
  static constexpr int32_t by_value_[2] = {3, 1};
  std::array<KeyDecl, 3> keys_{};
};

class DatMultiprocessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the process id so that concurrent test processes stay apart;
    // remove_all first clears leftovers from an earlier run that had the same id.
    dir_ = fs::temp_directory_path() / ("pw_datmp_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "SHARED").string();
    dat21::Settings().program_name = "mptest";
  }
  void TearDown() override {
    dat21::Settings().program_name.clear();
    fs::remove_all(dir_);
  }

  // The family's own verification (the one `penwick-cli dat check` runs).
  void ExpectSound() {
    cli::DatFamily family;
    std::string problem;
    // ReadFamily loads the family's files and reports a failure through `problem`; CheckFamily
    // then judges the loaded family.
    ASSERT_EQ(cli::ReadFamily(path_, "", family, &problem), 0) << problem;
    std::string note;
    EXPECT_TRUE(cli::CheckFamily(family, &problem, &note)) << problem;
    if (!note.empty()) ++notes_;
  }
  int notes_ = 0;  // sound families with bytes past the last slot

  fs::path dir_;
  std::string path_;
};

// Waits for a child and gives its exit code (-signal when killed).
int WaitFor(pid_t pid) {
  int status = 0;
  // A wait interrupted by a signal is retried.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // -1000 marks a status that is neither an exit nor a signal; it cannot equal an exit code 0..255
  // or a negated signal number.
  return WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

// The counter's id 0 lies below every station's own ids, which start at 100000.
constexpr int32_t kCounterId = 0;

// One station's share of the work: adds, changes and deletes of its own
// records, and increments of the shared counter under WATCH (retried when
// another station changed it first). Writes its final records to `model`.
int StationWork(const std::string& path, int station, int ops, int increments, const std::string& model) {
  MpFile f(path);
  if (Share(f.decl) != 0) return 10;
  // A different seed per station makes the stations' work differ while each station still repeats
  // from run to run.
  std::mt19937 rng(static_cast<unsigned>(station) * 7919u + 1u);
  static const char* const kNames[] = {"alpha", "ALPHA", "Beta", "gamma", "delta"};
  std::map<int32_t, Row> mine;
  // Station s uses ids from (s + 1) * 100000 upward, so station 2 starts at 300000 and stations
  // never clash on BYID.
  int32_t next_id = (station + 1) * 100000;
  int done_increments = 0;
  for (int i = 0; i < ops; ++i) {
    int dice = static_cast<int>(rng() % 10);
    // dice 0..4, or an empty set of own records, adds; 5..7 changes a record; 8..9 deletes one.
    if (mine.empty() || dice < 5) {
      Row r{next_id++, kNames[rng() % 5], static_cast<int32_t>(rng() % 1000)};
      f.Put(r);
      if (Add(f.decl) != 0) return 11;
      mine[r.id] = r;
    } else {
      auto it = mine.begin();
      std::advance(it, static_cast<long>(rng() % mine.size()));
      // No other station touches these ids, so the record read back must equal this station's own
      // copy exactly.
      if (f.Find(it->first) != 0 || !(f.Get() == it->second)) return 12;
      if (dice < 8) {
        Row r = it->second;
        r.value = static_cast<int32_t>(rng() % 1000);
        r.name = kNames[rng() % 5];
        f.Put(r);
        if (files::Put(f.decl) != 0) return 13;
        it->second = r;
      } else {
        if (Delete(f.decl) != 0) return 14;
        mine.erase(it);
      }
    }
    // With 150 ops and 15 increments the step is 10, so increments follow ops 0, 10, ..., 140,
    // which is 15 in all.
    if (done_increments < increments && i % (ops / increments) == 0) {
      for (;;) {
        // Watch comes before the read. A Put that then returns 89 means another station wrote the
        // counter in between, so the loop reads again and retries. Any other non-zero code fails
        // with 16.
        if (Watch(f.decl) != 0 || f.Find(kCounterId) != 0) return 15;
        Row c = f.Get();
        ++c.value;
        f.Put(c);
        int rc = files::Put(f.decl);
        if (rc == 0) break;
        if (rc != 89) return 16;
      }
      ++done_increments;
    }
  }
  if (done_increments != increments) return 17;
  if (Close(f.decl) != 0) return 18;
  // Writes one tab-separated "id name value" line per record the station still owns; the parent
  // parses these lines.
  std::ofstream out(model);
  for (const auto& [id, r] : mine) out << r.id << '\t' << r.name << '\t' << r.value << '\n';
  return out ? 0 : 19;
}

TEST_F(DatMultiprocessTest, StationsWorkingAtOnceLoseNoUpdate) {
  constexpr int kStations = 4, kOps = 150, kIncrements = 15;
  {
    MpFile f(path_);
    ASSERT_EQ(Create(f.decl), 0);
    ASSERT_EQ(Share(f.decl), 0);
    f.Put({kCounterId, "counter", 0});
    ASSERT_EQ(Add(f.decl), 0);
    ASSERT_EQ(Close(f.decl), 0);
  }
  std::vector<pid_t> children;
  for (int s = 0; s < kStations; ++s) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // _exit ends the child with StationWork's code without running the copied parent's gtest
      // teardown or atexit handlers.
      _exit(StationWork(path_, s, kOps, kIncrements, (dir_ / ("model" + std::to_string(s))).string()));
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) EXPECT_EQ(WaitFor(pid), 0);

  std::map<int32_t, Row> model;
  // Four stations with fifteen increments each must leave exactly 60; any lost increment shows up
  // as a smaller count.
  model[kCounterId] = {kCounterId, "counter", kStations * kIncrements};
  for (int s = 0; s < kStations; ++s) {
    std::ifstream in(dir_ / ("model" + std::to_string(s)));
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      Row r;
      std::string value;
      std::getline(fields, value, '\t');
      r.id = std::stoi(value);
      std::getline(fields, r.name, '\t');
      std::getline(fields, value);
      r.value = std::stoi(value);
      // The stations' id ranges do not overlap, so their models merge without overwriting one
      // another.
      model[r.id] = r;
    }
  }
  MpFile f(path_);
  ASSERT_EQ(Open(f.decl), 0);
  // Comparing whole maps catches both wrong contents and extra records; Records then checks the
  // count the file itself keeps.
  EXPECT_EQ(f.All(), model);
  EXPECT_EQ(Records(f.decl), static_cast<int64_t>(model.size()));
  ASSERT_EQ(Close(f.decl), 0);
  ExpectSound();
}

TEST_F(DatMultiprocessTest, ChangeOverAnotherProcesssChangeIsRefusedWith89) {
  MpFile f(path_);
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Share(f.decl), 0);
  f.Put({7, "seven", 70});
  ASSERT_EQ(Add(f.decl), 0);

  // The parent arms Watch and reads record 7. The child then changes the value to 71 and closes
  // before the parent's own Put, so that Put must be refused.
  ASSERT_EQ(Watch(f.decl), 0);
  ASSERT_EQ(f.Find(7), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    MpFile other(path_);
    if (Share(other.decl) != 0 || other.Find(7) != 0) _exit(1);
    other.Put({7, "seven", 71});
    _exit(files::Put(other.decl) == 0 && Close(other.decl) == 0 ? 0 : 2);
  }
  ASSERT_EQ(WaitFor(pid), 0);
  f.Put({7, "mine", 99});
  EXPECT_EQ(files::Put(f.decl), 89);
  ASSERT_EQ(f.Find(7), 0);
  // Reading again shows the child's 71 and not the parent's 99.
  EXPECT_EQ(f.Get(), (Row{7, "seven", 71}));  // the refused change wrote nothing
  // Read again after the other's change, the change goes through.
  ASSERT_EQ(Watch(f.decl), 0);
  ASSERT_EQ(f.Find(7), 0);
  f.Put({7, "mine", 99});
  EXPECT_EQ(files::Put(f.decl), 0);
  ASSERT_EQ(Close(f.decl), 0);
  ExpectSound();
}

// The writer the crash test kills. Groups of three records (ids 1..30) are
// changed together inside LOGOUT/COMMIT, each member set to the same value;
// records 31..40 are changed one by one outside a transaction; new records
// are added both ways. Each finished change is reported on `fd` as
// "T group value added_id", "C id value" or "A id value".
[[noreturn]] void CrashWriter(const std::string& path, int fd, unsigned seed) {
  // Loops until it is killed. A report is written only after the calls for that change have
  // succeeded, so each line on the pipe is a change the driver finished.
  MpFile f(path);
  if (Share(f.decl) != 0) _exit(3);
  std::mt19937 rng(seed);
  auto report = [&](const std::string& line) {
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
  };
  for (int32_t step = 1;; ++step) {
    // For example, seed 3 at step 12 gives 3012; within one run the value grows with step.
    int32_t value = static_cast<int32_t>(seed % 100000) * 1000 + step;  // grows within a run
    // Added ids are built the same way from 1000000 upward, so seed 3 at step 12 adds 1003012, far
    // above the preset ids 1..40.
    int32_t added = 1000000 + static_cast<int32_t>(seed % 100000) * 1000 + step;
    if (rng() % 8 == 0) {
      // A group g covers ids 3g+1..3g+3, so group 4 means records 13, 14 and 15.
      int32_t group = static_cast<int32_t>(rng() % 10);
      // The three changes and the add made between Logout and Commit must, after a kill, be all
      // present or all absent; the report follows Commit.
      if (Logout(1, {&f.decl}) != 0) _exit(5);
      for (int32_t id = group * 3 + 1; id <= group * 3 + 3; ++id) {
        if (f.Find(id) != 0) _exit(6);
        Row r = f.Get();
        r.value = value;
        f.Put(r);
        if (files::Put(f.decl) != 0) _exit(7);
      }
      f.Put({added, "txn", value});
      if (Add(f.decl) != 0) _exit(8);
      if (Commit() != 0) _exit(9);
      report("T " + std::to_string(group) + " " + std::to_string(value) + " " + std::to_string(added) + "\n");
    } else if (rng() % 2 == 0) {
      int32_t id = 31 + static_cast<int32_t>(rng() % 10);
      if (f.Find(id) != 0) _exit(10);
      Row r = f.Get();
      r.value = value;
      f.Put(r);
      if (files::Put(f.decl) != 0) _exit(11);
      report("C " + std::to_string(id) + " " + std::to_string(value) + "\n");
    } else {
      f.Put({added, "single", value});
      if (Add(f.decl) != 0) _exit(12);
      report("A " + std::to_string(added) + " " + std::to_string(value) + "\n");
    }
  }
}

TEST_F(DatMultiprocessTest, ProcessesKilledAtRandomLeaveRepairableFilesAndLoseNoCommit) {
  {
    MpFile f(path_);
    ASSERT_EQ(Create(f.decl), 0);
    ASSERT_EQ(Share(f.decl), 0);
    for (int32_t id = 1; id <= 40; ++id) {
      f.Put({id, id <= 30 ? "group" : "free", 0});
      ASSERT_EQ(Add(f.decl), 0);
    }
    ASSERT_EQ(Close(f.decl), 0);
  }
  // What the killed writers finished: the least value each record must
  // have, and the records that must exist.
  std::map<int32_t, int32_t> at_least;
  std::vector<int32_t> must_exist;
  int runs = 0, rebuilds = 0, reported = 0;
  std::mt19937 rng(20261212);
  // A run count and a wall-clock limit both bound the loop; the end of the test still requires at
  // least 20 runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (std::chrono::steady_clock::now() < deadline && runs < 1000) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipe_fds[0]);
      // CrashWriter never returns, so the child never reaches the parent's code below.
      CrashWriter(path_, pipe_fds[1], static_cast<unsigned>(runs + 1));
    }
    ::close(pipe_fds[1]);
    ::usleep(static_cast<useconds_t>(1000 + rng() % 60000));
    ::kill(pid, SIGKILL);
    int status = WaitFor(pid);
    // Any status other than SIGKILL means the writer left by one of its own _exit codes, that is,
    // a driver call failed.
    ASSERT_EQ(status, -SIGKILL) << "the writer stopped by itself in run " << runs;
    std::string text;
    char buffer[4096];
    // The child is dead and the parent closed its write end, so read reaches end of file after
    // every line the child wrote.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    std::istringstream lines(text);
    // A "T" line raises the floor of its three records and adds its new record to those that must
    // exist. A "C" line raises the floor of one record. Any other kind is read as "A" and only
    // adds a record that must exist.
    for (std::string kind; lines >> kind;) {
      ++reported;
      if (kind == "T") {
        int32_t group, value, added;
        lines >> group >> value >> added;
        // A missing map entry starts at 0, which is the value every preset record was created
        // with.
        for (int32_t id = group * 3 + 1; id <= group * 3 + 3; ++id) at_least[id] = std::max(at_least[id], value);
        must_exist.push_back(added);
      } else if (kind == "C") {
        int32_t id, value;
        lines >> id >> value;
        at_least[id] = std::max(at_least[id], value);
      } else {
        int32_t id, value;
        lines >> id >> value;
        must_exist.push_back(id);
      }
    }
    ++runs;

    SCOPED_TRACE("run " + std::to_string(runs));
    MpFile f(path_);
    // Opened exclusively. Code 46 is taken as meaning the family needs BUILD: it is counted, and
    // Build must succeed before the records are read.
    int rc = Open(f.decl, kReadWrite | kDenyAll);
    if (rc == 46) {
      ++rebuilds;
      ASSERT_EQ(Build(f.decl), 0);
    } else {
      ASSERT_EQ(rc, 0);
    }
    std::map<int32_t, Row> rows = f.All();
    // Each reported value is a floor: later changes that were never reported may have raised a
    // record, but none may lower it.
    for (const auto& [id, value] : at_least) {
      ASSERT_TRUE(rows.count(id)) << "record " << id << " lost";
      EXPECT_GE(rows[id].value, value) << "record " << id << " lost a committed change";
    }
    for (int32_t group = 0; group < 10; ++group) {
      // A transaction's changes are there all together or not at all.
      EXPECT_EQ(rows[group * 3 + 1].value, rows[group * 3 + 2].value) << "group " << group;
      EXPECT_EQ(rows[group * 3 + 1].value, rows[group * 3 + 3].value) << "group " << group;
    }
    for (int32_t id : must_exist) ASSERT_TRUE(rows.count(id)) << "added record " << id << " lost";
    EXPECT_EQ(Records(f.decl), static_cast<int64_t>(rows.size()));
    ASSERT_EQ(Close(f.decl), 0);
    ExpectSound();
    // Stops at the first failing run, because later runs would keep working on the same family.
    if (HasFailure()) break;
  }
  std::cout << "[ crash runs ] " << runs << " runs, " << rebuilds << " needed BUILD, " << reported
            << " finished changes reported, " << notes_
            << " left bytes past the last slot\n";
  EXPECT_GE(runs, 20);
}

}  // namespace
}  // namespace pw::files
