// The program started as a process: `penwick --headless --script FILE
// DATA_DIR` runs the real start-up against a data folder it creates, and
// its exit status tells how it ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <dirent.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Each test gets its own temporary folder for the script, the program's output and its data
// folders; the destructor deletes it all.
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
    // Standard output and standard error go to one file, which is read back into out_ even when
    // the run fails.
    const int raw = std::system((std::string(PENWICK_APP_PATH) + " " + args + " >'" + out + "' 2>&1").c_str());
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    out_ = text.str();
    // A program killed by a signal gives -1, which matches none of the expected statuses.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string Script(const std::string& lines) {
    const std::string path = dir_ + "/script.txt";
    // The temporary stream is flushed and closed at the end of the statement, before the program
    // is started to read the file.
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
    // The data folder is deleted before each case so that every case is a first run.
    std::system(("rm -rf '" + data + "'").c_str());
    std::string args = c.extra;
    // Without a script only the extra option and the folder are passed, so "--headless" alone must
    // end with status 2.
    if (!c.script.empty()) args += " --headless --script '" + Script(c.script) + "'";
    args += " '" + data + "'";
    EXPECT_EQ(Penwick(args), c.status) << out_;
  }
}

TEST_F(ProgramTest, TheDataFolderIsCreatedAndHoldsTheFiles) {
  // Longer than 260 characters, in parts a folder name may have.
  const std::string part(100, 'x');
  // Three parts of 100 characters plus dir_ make a path longer than 300 characters.
  const std::string data = dir_ + "/" + part + "/" + part + "/" + part;
  ASSERT_EQ(Penwick("--headless --script '" +
                    Script("window \"Активация шифрования\"\npress ?BUTTON1\n"
                           "window \"Книга доходов-расходов\"\nmenu ?EXIT\n") +
                    "' '" + data + "'"),
            0)
      << out_;
  EXPECT_EQ(access((data + "/PASSW.DAT").c_str(), F_OK), 0);
  // The relative path is looked up in the test's working folder, which must not receive PASSW.DAT.
  EXPECT_NE(access("PASSW.DAT", F_OK), 0) << "nothing lands in the current folder";
}

// The book carried to another folder whose first start was given another
// code: the transaction browse's first open stops the program, and no data
// file changes.
TEST_F(ProgramTest, TheBookUnderAnotherCodeStopsTheProgramUntouched) {
  const std::string book = dir_ + "/book", other = dir_ + "/other";
  auto first_start = [&](const std::string& folder, const std::string& code, const std::string& more) {
    return Penwick("--headless --script '" +
                   Script("window \"Активация шифрования\"\ntype ?GLO:ENCRYPT \"" + code +
                          "\"\npress ?BUTTON1\nwindow \"Книга доходов-расходов\"\n" + more + "menu ?EXIT\n") +
                   "' '" + folder + "'");
  };
  ASSERT_EQ(first_start(book, "первый код",
                        "menu ?BROWSETALLY\nmessage \"Процедура не разработана\" OK\n"),
            0)
      << out_;
  ASSERT_EQ(first_start(other, "второй код", ""), 0) << out_;
  // Every data and key file of the book except PASSW is copied, so the other folder keeps its own
  // code record but holds the first folder's book.
  ASSERT_EQ(std::system(("cd '" + book + "' && for f in *; do case $f in PASSW.*) ;; *.DAT|*.K[0-9][0-9]) cp \"$f\" '" +
                         other + "'/;; esac; done")
                            .c_str()),
            0);
  auto files = [&] {
    std::map<std::string, std::string> out;
    DIR* d = opendir(other.c_str());
    // The loop stops at the first null entry, and a folder that fails to open gives an empty map.
    while (dirent* e = d ? readdir(d) : nullptr) {
      const std::string name = e->d_name;
      // The settings file is left out, so only the data and key files are compared.
      if (name == "." || name == ".." || name == "penwick.INI") continue;
      std::ifstream in(other + "/" + name, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      out[name] = bytes.str();
    }
    if (d) closedir(d);
    return out;
  };
  const std::map<std::string, std::string> before = files();
  // PENWICK.DAT must exist, which shows that the first start's browse created it.
  ASSERT_EQ(before.count("PENWICK.DAT"), 1u);
  EXPECT_EQ(Penwick("--headless --script '" +
                    Script("window \"Книга доходов-расходов\"\nmenu ?BROWSETALLY\n"
                           "expect message \"Ошибка при доступе к файлу\" \"Файл(" + other +
                           "/PENWICK) не может быть открыт.  Ошибка: Invalid Data File (36).\"\n"
                           "message \"Ошибка при доступе к файлу\" OK\n"
                           "message \"Halt\" OK\n") +
                    "' '" + other + "'"),
            0)
      << out_;
  // The halt comes before the browse, so its "not developed" message must never show.
  EXPECT_EQ(out_.find("не разработана"), std::string::npos) << out_;
  EXPECT_EQ(files(), before);
}

// The example script shipped with the tests, run by a copy of the program
// in a folder of its own, so that its settings file lies beside it.
TEST_F(ProgramTest, TheExampleScriptOfTheFirstStart) {
  const std::string bin = dir_ + "/bin", data = dir_ + "/data";
  // A copy of the binary runs from a folder of its own, so the penwick.INI it writes can be read
  // below.
  ASSERT_EQ(std::system(("mkdir -p '" + bin + "' && cp '" + PENWICK_APP_PATH + "' '" + bin + "/'").c_str()), 0);
  const std::string script = std::string(PENWICK_TEST_DATA) + "/scripts/first_start.txt";
  const int raw = std::system(("'" + bin + "/penwick' --headless --script '" + script + "' '" + data + "' >'" +
                               dir_ + "/out.txt' 2>&1")
                                  .c_str());
  std::ifstream log(dir_ + "/out.txt");
  std::ostringstream text;
  text << log.rdbuf();
  ASSERT_TRUE(WIFEXITED(raw)) << text.str();
  EXPECT_EQ(WEXITSTATUS(raw), 0) << text.str();
  // The output must contain a line reading "ok".
  EXPECT_NE(text.str().find("\nok\n"), std::string::npos) << text.str();
  for (const char* file : {"PASSW.DAT", "CURRENCY.DAT"})
    EXPECT_EQ(access((data + "/" + file).c_str(), F_OK), 0) << file;
  std::ifstream ini_file(bin + "/penwick.INI");
  std::ostringstream ini;
  ini << ini_file.rdbuf();
  for (const char* line : {"[Memo]", "?Glo:PropReport=1", "[Options]", "[Main]", "MaximizeYes=No"})
    EXPECT_NE(ini.str().find(line), std::string::npos) << line << "\n" << ini.str();
}

}  // namespace
