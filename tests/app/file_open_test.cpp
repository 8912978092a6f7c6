// Opening the data files through the use counters and CheckOpen, against
// real files: creation, shared opens, damaged structure, locked files.
#include "app/file_open.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "app/create_dir.h"
#include "book_fixture.h"
#include "core/errors.h"
#include "core/expr.h"
#include "files/mono_clock.h"

namespace pw::app::test {
namespace {

class FileOpenTest : public BookFolder {
 protected:
  ~FileOpenTest() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    files::SetMonotonicClock(nullptr);
  }
  // A process that creates PENWICK and keeps it open for itself alone for
  // `hold_ms` (or until killed); returns once the file is locked.
  void LockInAnotherProcess(int hold_ms) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(fds[0]);
      files::FileDecl& book = PenwickFile();
      int code = files::Create(book);
      if (code == 0) code = files::Open(book, files::kReadWrite | files::kDenyAll);
      char ok = code == 0 ? 'y' : 'n';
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
  pid_t child_ = -1;
};

TEST_F(FileOpenTest, AMissingFileIsCreatedInTheDataFolder) {
  int status = Run("", [] { OpenFile(BookFile::kCategory); });
  EXPECT_EQ(status, 0) << log_;
  EXPECT_TRUE(Exists("CATEGORY.DAT"));
  EXPECT_EQ(UseCount(BookFile::kCategory), 1);
  EXPECT_EQ(files::Records(CategoryFile()), 0);
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(FileOpenTest, AMissingFolderIsCreatedFirst) {
  SetDataFolder(Path("deeper/still"));
  int status = Run("", [] { OpenFile(BookFile::kPerson); });
  EXPECT_EQ(status, 0) << log_;
  EXPECT_TRUE(Exists("deeper/still/PERSON.DAT"));
}

TEST_F(FileOpenTest, TwoUsersShareOneOpenFileUntilTheLastCloses) {
  Run("", [] {
    OpenFile(BookFile::kPlace);
    AddLookup(PlaceFile(), "Дача");
    OpenFile(BookFile::kPlace);  // a second procedure
    EXPECT_EQ(UseCount(BookFile::kPlace), 2);
    CloseFile(BookFile::kPlace);
    EXPECT_EQ(files::Records(PlaceFile()), 1) << "still open for the first user";
    EXPECT_EQ(ErrorCode(), 0);
    CloseFile(BookFile::kPlace);
    EXPECT_EQ(UseCount(BookFile::kPlace), 0);
    files::Records(PlaceFile());
    EXPECT_NE(ErrorCode(), 0) << "closed with its last user";
    CloseFile(BookFile::kPlace);  // one close too many
    EXPECT_EQ(UseCount(BookFile::kPlace), 0);
  });
}

TEST_F(FileOpenTest, AnOpenFileLendsItsFieldsToExpressions) {
  std::string seen;
  Run("", [&] {
    OpenFile(BookFile::kCategory);
    SetText(CategoryFile(), 1, "Еда");
    auto expr = CompileExpression("CLIP(CAT:Category) & '!'");
    if (expr) seen = Cp1251ToUtf8(EvaluateString(*expr));
    CloseFile(BookFile::kCategory);
  });
  EXPECT_EQ(seen, "Еда!");
}

TEST_F(FileOpenTest, AFileOfAnotherStructureStopsTheProgram) {
  // A currency file under the firm's name: a sound file of other records.
  ASSERT_EQ(files::Create(CurrencyFile()), 0);
  for (const char* ext : {".DAT", ".K00", ".K01"}) {
    ASSERT_EQ(rename(Path(std::string("CURRENCY") + ext).c_str(), Path(std::string("FIRM") + ext).c_str()), 0);
  }
  Run("message \"Файл неправильной структуры\" OK\n", [&] {
    RecordHalts();
    OpenFile(BookFile::kFirm);
  });
  EXPECT_EQ(halt_message_, "Неправильная структура файла!") << log_;
}

TEST_F(FileOpenTest, AnUnreadableFileEndsWithTheDiskError) {
  {
    std::ofstream out(Path("FIRM.DAT"), std::ios::binary);
    out << std::string(600, 'x');
  }
  Run("message \"Ошибка при доступе к файлу\" OK\n", [&] {
    RecordHalts();
    OpenFile(BookFile::kFirm);
  });
  EXPECT_EQ(halt_message_, "Ошибка диска") << log_;
}

TEST_F(FileOpenTest, ALockedFileIsRetriedUntilItIsFree) {
  LockInAnotherProcess(1500);
  const auto start = std::chrono::steady_clock::now();
  int code = -1;
  const int status = Run("", [&] {
    code = CheckOpen(PenwickFile());
  });
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, 0) << log_;
  EXPECT_EQ(code, 0);
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
}

// Moves a second per reading, so ten seconds of retries pass at once.
class HurriedClock : public files::MonotonicClock {
 public:
  int64_t NowNanos() const override { return now_ += 1'000'000'000; }

 private:
  mutable int64_t now_ = 0;
};

TEST_F(FileOpenTest, AFileLockedForTenSecondsEndsWithTheDiskError) {
  LockInAnotherProcess(60'000);
  HurriedClock clock;
  files::SetMonotonicClock(&clock);
  int code = 0;
  Run("message \"Ошибка при доступе к файлу\" OK\n", [&] {
    RecordHalts();
    code = CheckOpen(PenwickFile());
  });
  EXPECT_EQ(code, kAccessDenied);
  EXPECT_EQ(halt_message_, "Ошибка диска") << log_;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST_F(FileOpenTest, AWrongEncryptionCodeStopsWithoutTouchingTheFiles) {
  Run("", [] {
    OpenFile(BookFile::kCategory);
    AddLookup(CategoryFile(), "Еда");
    CloseFile(BookFile::kCategory);
  });
  const std::string data = FileBytes(Path("CATEGORY.DAT")), key = FileBytes(Path("CATEGORY.K00"));
  ASSERT_FALSE(data.empty());
  AssignText(glo.encrypt, "another code");
  Run("message \"Ошибка при доступе к файлу\" OK\n", [&] {
    RecordHalts();
    OpenFile(BookFile::kCategory);
  });
  EXPECT_EQ(halt_message_, "Ошибка диска") << log_;
  files::Close(CategoryFile());
  EXPECT_EQ(FileBytes(Path("CATEGORY.DAT")), data);
  EXPECT_EQ(FileBytes(Path("CATEGORY.K00")), key);
}

TEST_F(FileOpenTest, LostKeysAreRebuiltUnderTheWaitWindow) {
  Run("", [] {
    OpenFile(BookFile::kCategory);
    AddLookup(CategoryFile(), "Еда");
    AddLookup(CategoryFile(), "Жильё");
    CloseFile(BookFile::kCategory);
  });
  ASSERT_EQ(unlink(Path("CATEGORY.K00").c_str()), 0);
  ASSERT_EQ(files::Open(CategoryFile(), files::kReadWrite | files::kDenyNone), 46) << "keys must be rebuilt";
  files::Close(CategoryFile());
  std::string found;
  ASSERT_EQ(Run("", [&] {
              OpenFile(BookFile::kCategory);
              SetText(CategoryFile(), 1, "жильё");
              if (files::Get(CategoryFile(), CategoryFile().keys[0]) == 0) found = Text(CategoryFile(), 1);
              CloseFile(BookFile::kCategory);
            }),
            0)
      << log_;
  EXPECT_EQ(found, "Жильё");
  EXPECT_TRUE(Exists("CATEGORY.K00"));
}

TEST_F(FileOpenTest, CreateDirMakesEveryMissingFolder) {
  EXPECT_TRUE(CreateDir(Cp(Path("a/b\\c/file.dat"))));
  struct stat st {};
  EXPECT_EQ(stat(Path("a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(Exists("a/b/c/file.dat"));
}

TEST_F(FileOpenTest, AFolderThatCannotBeMadeStopsTheProgram) {
  { std::ofstream(Path("plain")) << "x"; }
  bool made = true;
  Run("expect message \"Ошибка создания файла\" \"Ошибка: (Path Not Found (3)) при создании " + Path("plain/sub") +
          ".  Нажмите OK для завершения программы.\"\nmessage \"Ошибка создания файла\" OK\n",
      [&] {
        RecordHalts();
        made = CreateDir(Cp(Path("plain/sub/file")));
      });
  EXPECT_FALSE(made);
  EXPECT_EQ(halt_message_, "Ошибка создания файла!") << log_;
}

TEST_F(FileOpenTest, BuildKeysRefusesContradictoryArguments) {
  struct Case {
    const char* name;
    bool key;
    bool index;
    const char* components;
    const char* filter;
    const char* text;
  };
  const Case cases[] = {
      {"key and index", true, true, "", "", "Нельзя передавать одновременно метки ключей и индексов"},
      {"key with components", true, false, "+TLY:Date", "", "Нельзя передавать метку ключа"},
      {"filter alone", false, false, "", "TLY:Date > 0", "При передаче фильтра необходимо"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files::KeyDecl& key = PenwickFile().keys[1];
    int code = 0;
    Run("message \"Ошибка в передаче параметров\" OK\n", [&] {
      code = BuildKeys(PenwickFile(), c.key ? &key : nullptr, c.index ? &key : nullptr, c.components, c.filter);
    });
    EXPECT_EQ(code, -1);
    EXPECT_NE(log_.find(c.text), std::string::npos) << log_;
  }
}

}  // namespace
}  // namespace pw::app::test
