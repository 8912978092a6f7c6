// penwick-cli dat dump --filter / --bind / --stats: the records a filter
// keeps, in the key's order, what the view read for them, and the codes of
// filters that do not compile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/dat_command.h"

namespace pw::cli {
namespace {

namespace fs = std::filesystem;

// Exit code and captured streams of one in-process run; code stays -1 until Run sets it.
struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

class DatViewCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static counter and the process id together give each fixture its own directory, even
    // across tests in one process or test processes running side by side.
    static int counter = 0;
    dir_ = fs::temp_directory_path() / ("pw_viewcli_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(dir_);
    file_ = (dir_ / "BOOK").string();
    // ASSERT in SetUp stops the test before any case runs against a book that was never created or
    // loaded.
    ASSERT_EQ(Run({"create", file_, "--layout", "penwick"}).code, 0);
    // 200 entries over 100 days, two a day, firms alternating; written in
    // descending date order so record order is not the key's.
    std::string rows;
    // Row i gets date 80000 + i/2, comment c<i>, cost i, and firm Ромашка when i is odd, Acme when
    // even: i = 21 gives 80010, c21, Ромашка.
    for (int i = 199; i >= 0; --i) {
      rows += std::to_string(80000 + i / 2) + "\tc" + std::to_string(i) + "\tЕда\tДом\t" +
              (i % 2 ? "Ромашка" : "Acme") + "\tАнна\t" + std::to_string(i) + "\t0\tRUB\t1\t0\tРасход\n";
    }
    // The tab-separated rows reach load as its standard input.
    Result loaded = Run({"load", file_}, rows);
    ASSERT_EQ(loaded.code, 0) << loaded.err;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Calls RunDat directly, so the tool runs in this process with the given text as standard input.
  Result Run(std::vector<std::string> args, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    Result r;
    r.code = RunDat(args, in, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  // The comments ("c<i>") of the dumped rows, in order.
  static std::vector<std::string> Comments(const std::string& out) {
    std::vector<std::string> comments;
    std::istringstream lines(out);
    // Each output line gives the field between its first and second tab, which is the comment
    // column.
    for (std::string line; std::getline(lines, line);) {
      size_t a = line.find('\t');
      comments.push_back(line.substr(a + 1, line.find('\t', a + 1) - a - 1));
    }
    return comments;
  }

  fs::path dir_;
  std::string file_;
};

// Keeps the order the ids are given in, so expected lists can be ascending or descending.
std::vector<std::string> Range(std::initializer_list<int> ids) {
  std::vector<std::string> out;
  for (int i : ids) out.push_back("c" + std::to_string(i));
  return out;
}

TEST_F(DatViewCliTest, FiltersKeepTheirRecordsInTheKeysOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> comments;
  };
  // Glo: names take their values from --bind; TLY and Tly spell the same table.
  const std::string period = "TLY:DATE >= Glo:DateBegin AND TLY:DATE <= Glo:DateEnd AND (Tly:Firm=Glo:Firm)";
  // PeriodAndFirm: dates 80010 to 80012 are i 20 to 25, and Ромашка keeps the odd ones, 21, 23,
  // 25. CyrillicConstant: dates below 80002 are i 0 to 3, giving 1 and 3. NoMatch: the last date
  // is 80099. RecordOrder has no --key, so rows come in file order, i descending.
  const std::vector<Case> cases = {
      {"PeriodAndFirm",
       {"--key", "TLY:PRIMARY", "--filter", period, "--bind", "Glo:DateBegin=long:80010", "--bind",
        "Glo:DateEnd=long:80012", "--bind", "Glo:Firm=string(50):Ромашка"},
       Range({21, 23, 25})},
      {"CyrillicConstant", {"--key", "TLY:KEY_DATE", "--filter", "TLY:Date < 80002 AND TLY:Firm = 'Ромашка'"},
       Range({1, 3})},
      {"NoMatch", {"--key", "TLY:PRIMARY", "--filter", "TLY:Date > 90000"}, {}},
      {"RecordOrder", {"--filter", "TLY:Cost >= 197"}, Range({199, 198, 197})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case is prefixed with the dump verb and the book.
    std::vector<std::string> args = {"dump", file_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Comments(r.out), c.comments);
  }
}

// --stats: a three-day period reads its six entries and one past the end.
TEST_F(DatViewCliTest, StatsShowReadAndDelivered) {
  // Dates 80050 to 80052 are i 100 to 105; Acme keeps the even ones.
  Result r = Run({"dump", file_, "--key", "TLY:PRIMARY", "--filter",
                  "TLY:DATE >= Glo:B AND TLY:DATE <= Glo:E AND TLY:Firm = 'Acme'", "--bind", "Glo:B=long:80050",
                  "--bind", "Glo:E=long:80052", "--stats"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Comments(r.out), Range({100, 102, 104}));
  // The statistics line goes to the error stream, apart from the dumped rows.
  EXPECT_EQ(r.err, "read 8, delivered 3\n");

  // With neither key nor filter, every one of the 200 records is read and delivered.
  Result all = Run({"dump", file_, "--stats"});
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.err, "read 200, delivered 200\n");
}

TEST_F(DatViewCliTest, FiltersThatDoNotCompile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* err;
  };
  // Syntax errors report 800 and unbound names 801; the constant filter 1 compiles, so BadBind
  // fails only on its type.
  const std::vector<Case> cases = {
      {"Syntax", {"--filter", "TLY:Date >"}, 2, "800 "},
      {"UnboundName", {"--filter", "TLY:Date > Glo:Missing"}, 2, "801 "},
      {"BadBind", {"--filter", "1", "--bind", "Glo:X=NOTATYPE:1"}, 2, "--bind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"dump", file_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = Run(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // A filter that fails to compile dumps nothing.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace pw::cli
