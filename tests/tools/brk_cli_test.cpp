// penwick-cli brk over files made by the driver: info, dump (UTF-8, tab-
// separated, memos as text), check of a sound and of a damaged file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/brk_command.h"
#include "files/dispatch.h"
#include "../files/keyed_fixture.h"

namespace pw::cli {
namespace {

using files::keyed::testing::People;
using files::keyed::testing::TempFolder;

struct Result {
  int code;
  std::string out, err;
};
// Brk runs the command in-process against string streams, not real stdout and stderr, so no binary
// is started and each test compares the exit code and both outputs as plain strings.
Result Brk(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = RunBrk(args, out, err);
  return {code, out.str(), err.str()};
}

class BrkCli : public ::testing::Test {
 protected:
  // Each test gets a new fixture and so its own two-record file: id 7 with text and a memo, and id
  // 8 with a negative value and an empty memo. The file is closed before the test body runs, so
  // the tool reads what is on disk.
  void SetUp() override {
    People p(dir.File("arch"));
    ASSERT_EQ(files::Create(p.file), 0);
    ASSERT_EQ(files::Open(p.file), 0);
    p.Set(7, "\xCF\xE5\xF2\xF0", 1.5, "\xEC\xE5\xEC\xEE");  // "Петр", "мемо" in 1251
    ASSERT_EQ(files::Add(p.file), 0);
    p.Set(8, "Ann", -2, "");
    ASSERT_EQ(files::Add(p.file), 0);
    files::Close(p.file);
  }
  TempFolder dir;
};

TEST_F(BrkCli, InfoShowsHeaderRegionsAndDefinition) {
  Result r = Brk({"info", dir.File("arch")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("root "), std::string::npos);
  EXPECT_NE(r.out.find("region "), std::string::npos);
  EXPECT_NE(r.out.find("table UNNAMED number 1 records 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("key 1 PEO:KeyName (+PEO:Name) dup nocase"), std::string::npos) << r.out;
}

TEST_F(BrkCli, DumpPrintsRecordsAsUtf8) {
  Result r = Brk({"dump", dir.File("arch")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("UNNAMED\t2\t7\tПетр\t1.5\tмемо\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t8\tAnn\t-2\t\n"), std::string::npos) << r.out;
  // A path with a backslash-qualified name the file does not hold makes dump exit with 1, the code
  // for a file that cannot be read, not 2.
  Result missing = Brk({"dump", dir.File("arch") + "\\!NOPE"});
  EXPECT_EQ(missing.code, 1);
}

TEST_F(BrkCli, CheckPassesThenCatchesADamagedPage) {
  EXPECT_EQ(Brk({"check", dir.File("arch")}).code, 0);
  {
    std::fstream f(dir.File("arch.BRK"), std::ios::in | std::ios::out | std::ios::binary);
    // Three 0x7F bytes overwrite stored bytes. The stream is closed at the end of the block, so
    // the bytes are on disk before check runs.
    f.seekp(512 + 20);  // inside the first page's records
    f.put('\x7F').put('\x7F').put('\x7F');
  }
  Result r = Brk({"check", dir.File("arch")});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(r.err.empty());
}

TEST_F(BrkCli, UsageErrors) {
  // Exit 2 marks a usage error (missing path, unknown option) and exit 1 a file that cannot be
  // read.
  EXPECT_EQ(Brk({"info"}).code, 2);
  EXPECT_EQ(Brk({"info", dir.File("arch"), "--bogus"}).code, 2);
  EXPECT_EQ(Brk({"info", dir.File("none")}).code, 1);
}

}  // namespace
}  // namespace pw::cli
