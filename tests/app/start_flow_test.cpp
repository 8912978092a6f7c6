// The whole program under the scripted user, against real files in a
// folder of its own: what its start does with the data files (the users
// file missing or locked, the book files made under another encryption
// code, the book files the menu's procedures open), and the settings it
// keeps from one start to the next.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <fstream>
#include <map>

#include "app/login.h"
#include "app/program.h"
#include "book_fixture.h"
#include "core/dates.h"
#include "core/profile.h"
#include "files/mono_clock.h"

namespace pw::app::test {
namespace {

constexpr const char* kFrameCaption = "Книга доходов-расходов";

class StartFlowTest : public BookFolder {
 protected:
  StartFlowTest() { Prepare(dir_); }
  ~StartFlowTest() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    files::SetMonotonicClock(nullptr);
  }
  void Prepare(const std::string& program_dir) {
    std::string error;
    EXPECT_TRUE(PrepareProgram(program_dir, dir_, error)) << error;
  }
  int Start(const std::string& script) { return Run(script, ProgramBody); }

  // PASSW as an earlier run left it: code records (master password), then
  // users (name, password, access).
  void Passw(std::initializer_list<const char*> codes,
             std::initializer_list<std::array<const char*, 3>> users = {}) {
    files::FileDecl& passw = PasswFile();
    ASSERT_EQ(files::Create(passw), 0);
    ASSERT_EQ(files::Open(passw, files::kReadWrite | files::kDenyNone), 0);
    auto add = [&](std::string_view name, std::string_view password, std::string_view access) {
      std::memset(passw.record, ' ', passw.RecordSize());
      SetText(passw, pas::kName, name);
      SetText(passw, pas::kPassword, password);
      SetText(passw, pas::kAccess, access);
      ASSERT_EQ(files::Add(passw), 0);
    };
    for (const char* code : codes) add(code, kMasterPassword, "");
    for (const auto& u : users) add(u[0], u[1], u[2]);
    files::Close(passw);
  }

  // The six book files with one record each, made under `code`.
  void BookFilesUnder(std::string_view code) {
    AssignText(glo.encrypt, Cp(code));
    for (BookFile f : kAllBookFiles) {
      if (f == BookFile::kPassw) continue;
      files::FileDecl& file = DeclOf(f);
      ASSERT_EQ(files::Create(file), 0) << file.label;
      ASSERT_EQ(files::Open(file, files::kReadWrite | files::kDenyNone), 0) << file.label;
      if (f == BookFile::kPenwick) {
        AddTx({Date(4, 5, 2024), "Еда", "Ларёк", "RUB", 1});
      } else {
        AddLookup(file, f == BookFile::kCurrency ? "RUB" : "Запись");
      }
      files::Close(file);
    }
    AssignText(glo.encrypt, "");
  }

  // Every file of the folder but the settings file, name -> bytes.
  std::map<std::string, std::string> DataFiles() const {
    std::map<std::string, std::string> out;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || name == "penwick.INI") continue;
      std::ifstream in(Path(name), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      out[name] = bytes.str();
    }
    if (d) closedir(d);
    return out;
  }

  // Another process holds PASSW for itself alone for `hold_ms` (or until
  // killed); returns once it does.
  void PasswHeldElsewhere(int hold_ms) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(fds[0]);
      files::FileDecl& passw = PasswFile();
      int code = files::Create(passw);
      if (code == 0) code = files::Open(passw, files::kReadWrite | files::kDenyAll);
      const char ok = code == 0 ? 'y' : 'n';
      if (write(fds[1], &ok, 1) != 1) _exit(3);
      usleep(static_cast<useconds_t>(hold_ms) * 1000);
      _exit(0);
    }
    close(fds[1]);
    char ok = 0;
    ASSERT_EQ(read(fds[0], &ok, 1), 1);
    close(fds[0]);
    ASSERT_EQ(ok, 'y');
  }

  static void ExpectAllClosed() {
    for (BookFile f : kAllBookFiles) EXPECT_EQ(UseCount(f), 0) << DeclOf(f).label;
  }

  pid_t child_ = -1;
};

// The book files made under one code, the program started with another:
// the first procedure that opens them meets standard warning 30 and the
// program stops, the files as they were.
TEST_F(StartFlowTest, AWrongEncryptionCodeStopsTheProgramAndLeavesTheFilesAlone) {
  struct Case {
    const char* name;
    bool code_record;    // PASSW holds a code record already
    std::string before;  // the script up to the frame
  };
  const Case cases[] = {
      {"a code record of another book", true, "window \"Книга доходов-расходов\"\n"},
      {"the wrong code typed at the first start", false,
       "window \"Активация шифрования\"\ntype ?GLO:ENCRYPT \"не тот код\"\npress ?BUTTON1\n"
       "window \"Книга доходов-расходов\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("rm -f '" + dir_ + "'/*").c_str());
    BookFilesUnder("верный код");
    if (c.code_record) Passw({"чужой код"});
    const std::map<std::string, std::string> before = DataFiles();
    const int status = Start(c.before +
                             "menu ?BROWSETALLY\n"
                             "expect message \"Ошибка при доступе к файлу\" \"Файл(" +
                             Path("PENWICK") +
                             ") не может быть открыт.  Ошибка: Invalid Data File (36).\"\n"
                             "message \"Ошибка при доступе к файлу\" OK\n"
                             "expect message \"Halt\" \"Ошибка диска\"\n"
                             "message \"Halt\" OK\n");
    EXPECT_EQ(status, 0) << log_;
    EXPECT_EQ(log_.find("не разработана"), std::string::npos) << "the procedure went on: " << log_;
    std::map<std::string, std::string> after = DataFiles();
    if (!c.code_record) {
      // The first start stores the code it was given, and nothing else.
      ASSERT_EQ(after.count("PASSW.DAT"), 1u);
      std::erase_if(after, [](const auto& file) { return file.first.starts_with("PASSW."); });
    }
    EXPECT_EQ(after, before) << "the data files were changed";
    ExpectAllClosed();
  }
}

// Each menu procedure opens its files through the pairs before it says it
// is not built yet: missing files are created (under the book's code) and
// every file is closed again when it ends.
TEST_F(StartFlowTest, TheMenuProceduresCreateTheirMissingFiles) {
  struct Case {
    const char* item;
    const char* procedure;
    std::vector<const char*> created;
  };
  const Case cases[] = {
      {"?BROWSETALLY", "BrowseTally",
       {"PENWICK.DAT", "CATEGORY.DAT", "CURRENCY.DAT", "FIRM.DAT", "PERSON.DAT", "PLACE.DAT"}},
      {"?BROWSECURRENCY", "BrowseCurrency", {"CURRENCY.DAT"}},
      {"?BROWSEPERSON", "BrowsePerson", {"PERSON.DAT"}},
      {"?BROWSEPLACE", "BrowsePlace", {"PLACE.DAT"}},
      {"?BROWSECATEGORY", "BrowseCategory", {"CATEGORY.DAT"}},
      {"?BROWSEFIRM", "BrowseFirm", {"FIRM.DAT"}},
      {"?BROWSEPASSWORD", "Password", {}},
      {"?ARHIVEDATA", "Arhive", {}},
      {"?REARHIVEDATA", "Rearhive", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    std::system(("rm -f '" + dir_ + "'/*").c_str());
    Passw({"код книги"});
    const std::string warning = std::string("Процедура ") + c.procedure + " еще не разработана.";
    ASSERT_EQ(Start(std::string("window \"Книга доходов-расходов\"\nmenu ") + c.item +
                    "\nexpect message \"Процедура не разработана\" \"" + warning +
                    "\"\nmessage \"Процедура не разработана\" OK\nmenu ?EXIT\n"),
              0)
        << log_;
    ExpectAllClosed();
    std::vector<std::string> made;
    for (const auto& [name, bytes] : DataFiles()) {
      if (name.ends_with(".DAT") && name != "PASSW.DAT") made.push_back(name);
    }
    EXPECT_EQ(made.size(), c.created.size());
    AssignText(glo.encrypt, Cp("код книги"));
    for (const char* name : c.created) {
      EXPECT_TRUE(Exists(name)) << name;
      for (BookFile f : kAllBookFiles) {
        files::FileDecl& file = DeclOf(f);
        if (std::string(file.label) + ".DAT" != name) continue;
        EXPECT_EQ(files::Open(file, files::kReadOnly | files::kDenyNone), 0) << name << " under the book's code";
        EXPECT_EQ(files::Records(file), 0) << name;
        files::Close(file);
      }
    }
  }
}

TEST_F(StartFlowTest, TheUsersFileIsCreatedAtTheFirstStart) {
  ASSERT_FALSE(Exists("PASSW.DAT"));
  ASSERT_EQ(Start("window \"Активация шифрования\"\npress ?BUTTON1\n"
                  "window \"Книга доходов-расходов\"\nmenu ?EXIT\n"),
            0)
      << log_;
  EXPECT_TRUE(Exists("PASSW.DAT"));
  ExpectAllClosed();
}

// Another Penwick holds the users file for itself: the start waits for it.
TEST_F(StartFlowTest, AUsersFileLockedElsewhereIsWaitedFor) {
  PasswHeldElsewhere(1500);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Start("window \"Активация шифрования\"\npress ?BUTTON1\n"
                  "window \"Книга доходов-расходов\"\nmenu ?EXIT\n"),
            0)
      << log_;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(glo.password, 1);
}

// Moves a second per reading, so ten seconds of retries pass at once.
class HurriedClock : public files::MonotonicClock {
 public:
  int64_t NowNanos() const override { return now_ += 1'000'000'000; }

 private:
  mutable int64_t now_ = 0;
};

TEST_F(StartFlowTest, AUsersFileLockedForTenSecondsStopsTheStart) {
  PasswHeldElsewhere(60'000);
  HurriedClock clock;
  files::SetMonotonicClock(&clock);
  const std::map<std::string, std::string> before = DataFiles();
  ASSERT_EQ(Start("expect message \"Ошибка при доступе к файлу\" \"Файл(" + Path("PASSW") +
                  ") не может быть открыт.  Ошибка: Access Denied (5).\"\n"
                  "message \"Ошибка при доступе к файлу\" OK\n"
                  "expect message \"Halt\" \"Ошибка диска\"\n"
                  "message \"Halt\" OK\n"),
            0)
      << log_;
  EXPECT_EQ(log_.find("Активация шифрования"), std::string::npos) << log_;
  EXPECT_EQ(log_.find("Ввод пароля доступа"), std::string::npos) << log_;
  EXPECT_EQ(DataFiles(), before);
  ExpectAllClosed();
}

// Only the first code record in file order names the book's code.
TEST_F(StartFlowTest, TheFirstCodeRecordGivesTheCode) {
  Passw({"первый", "второй"});
  ASSERT_EQ(Start("window \"Книга доходов-расходов\"\nmenu ?EXIT\n"), 0) << log_;
  EXPECT_EQ(Cp1251ToUtf8(ClippedText(glo.encrypt)), "первый");
  EXPECT_EQ(glo.password, 1);
}

// The option is written when it is ticked and read at the next start.
TEST_F(StartFlowTest, TheOptionOutlivesTheProgram) {
  Passw({"код"});
  ASSERT_EQ(Start("window \"Книга доходов-расходов\"\nmenu ?OPTIONS\nwindow \"Установка опций\"\n"
                  "expect unchecked ?GLO:PROPREPORT\npress ?GLO:PROPREPORT\npress ?OKBUTTON\n"
                  "window \"Книга доходов-расходов\"\nmenu ?EXIT\n"),
            0)
      << log_;
  EXPECT_EQ(GetProfileString(Path("penwick.INI"), "Memo", "?Glo:PropReport", ""), "1");
  glo.prop_report = 0;
  ASSERT_EQ(Start("window \"Книга доходов-расходов\"\nmenu ?OPTIONS\nwindow \"Установка опций\"\n"
                  "expect checked ?GLO:PROPREPORT\npress ?OKBUTTON\n"
                  "window \"Книга доходов-расходов\"\nmenu ?EXIT\n"),
            0)
      << log_;
}

// A program deep in the file system keeps its settings beside it, under
// the whole path.
TEST_F(StartFlowTest, TheSettingsFileMayLieDeep) {
  std::string program_dir = dir_;
  for (int i = 0; i < 4; ++i) program_dir += "/" + std::string(90, 'a' + i);
  ASSERT_EQ(std::system(("mkdir -p '" + program_dir + "'").c_str()), 0);
  Prepare(program_dir);
  ASSERT_GT(glo.st_name_ini_file.size(), 300u);
  Passw({"код"});
  ASSERT_EQ(Start("window \"Книга доходов-расходов\"\nmenu ?EXIT\n"), 0) << log_;
  EXPECT_EQ(GetProfileString(program_dir + "/penwick.INI", "Main", "MaximizeYes", ""), "No");
}

}  // namespace
}  // namespace pw::app::test
