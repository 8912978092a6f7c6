// The program started as a process: `penwick --headless --script FILE
// DATA_DIR` runs the real start-up against a data folder it creates, and
// its exit status tells how it ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    char pattern[] = "/tmp/pw_prog_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~ProgramTest() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Runs the program with `args`; its output is kept in out_.
  int Penwick(const std::string& args) {
    const std::string out = dir_ + "/out.txt";
    const int raw = std::system((std::string(PENWICK_APP_PATH) + " " + args + " >'" + out + "' 2>&1").c_str());
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    out_ = text.str();
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string Script(const std::string& lines) {
    const std::string path = dir_ + "/script.txt";
    std::ofstream(path) << lines;
    return path;
  }

  std::string dir_;
  std::string out_;
};

TEST_F(ProgramTest, ExitStatus) {
  const std::string first_run =
      "window \"Активация шифрования\"\npress ?BUTTON1\nwindow \"Книга доходов-расходов\"\nmenu ?EXIT\n";
  struct Case {
    const char* name;
    std::string script;  // "" : no script argument
    std::string extra;
    int status;
  };
  const Case cases[] = {
      {"the script is met", first_run, "", 0},
      {"a line is not met", "window \"Нет такого окна\"\n", "", 1},
      {"an unknown option", "", "--colour", 2},
      {"headless without a script", "", "--headless", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = dir_ + "/data folder";
    std::system(("rm -rf '" + data + "'").c_str());
    std::string args = c.extra;
    if (!c.script.empty()) args += " --headless --script '" + Script(c.script) + "'";
    args += " '" + data + "'";
    EXPECT_EQ(Penwick(args), c.status) << out_;
  }
}

TEST_F(ProgramTest, TheDataFolderIsCreatedAndHoldsTheFiles) {
  // Longer than 260 characters, in parts a folder name may have.
  const std::string part(100, 'x');
  const std::string data = dir_ + "/" + part + "/" + part + "/" + part;
  ASSERT_EQ(Penwick("--headless --script '" +
                    Script("window \"Активация шифрования\"\npress ?BUTTON1\n"
                           "window \"Книга доходов-расходов\"\nmenu ?EXIT\n") +
                    "' '" + data + "'"),
            0)
      << out_;
  EXPECT_EQ(access((data + "/PASSW.DAT").c_str(), F_OK), 0);
  EXPECT_NE(access("PASSW.DAT", F_OK), 0) << "nothing lands in the current folder";
}

}  // namespace
