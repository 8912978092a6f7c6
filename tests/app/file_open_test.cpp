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
#include "ui/events.h"
#include "ui/threads.h"
#include "ui/window_ops.h"

namespace pw::app::test {
namespace {

// On top of the BookFolder fixture, whose Run, Path, log_ and halt_message_ these tests use, this
// adds the cleanup for a locking child process and for an injected clock.
class FileOpenTest : public BookFolder {
 protected:
  ~FileOpenTest() override {
    // The child may still be sleeping through its hold, so it is killed and reaped to end its
    // exclusive open before the folder is removed.
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    // Restoring the default clock keeps a fake clock from one test out of the retries of the next.
    files::SetMonotonicClock(nullptr);
  }
  // A process that creates PENWICK and keeps it open for itself alone for
  // `hold_ms` (or until killed); returns once the file is locked.
  void LockInAnotherProcess(int hold_ms) {
    int fds[2];
    // The pipe carries one byte as a handshake: the parent blocks in read until the child has
    // created the file and opened it with kDenyAll, so no test starts before the lock exists.
    ASSERT_EQ(pipe(fds), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(fds[0]);
      files::FileDecl& book = PenwickFile();
      int code = files::Create(book);
      if (code == 0) code = files::Open(book, files::kReadWrite | files::kDenyAll);
      // 'y' means that both Create and Open returned 0; the child leaves through _exit so that no
      // gtest or fixture teardown runs in the forked copy.
      char ok = code == 0 ? 'y' : 'n';
      if (write(fds[1], &ok, 1) != 1) _exit(3);
      usleep(static_cast<useconds_t>(hold_ms) * 1000);
      _exit(0);
    }
    // With the parent's write end closed, a child that dies before writing makes read return 0
    // instead of blocking, and the assertion fails.
    close(fds[1]);
    char ok = 0;
    ASSERT_EQ(read(fds[0], &ok, 1), 1);
    close(fds[0]);
    ASSERT_EQ(ok, 'y');
  }
  pid_t child_ = -1;
};

TEST_F(FileOpenTest, AMissingFileIsCreatedInTheDataFolder) {
  // The empty script means nothing is asked of the user; OpenFile must create CATEGORY.DAT and
  // leave it open with a use count of 1 and no error.
  int status = Run("", [] { OpenFile(BookFile::kCategory); });
  EXPECT_EQ(status, 0) << log_;
  EXPECT_TRUE(Exists("CATEGORY.DAT"));
  EXPECT_EQ(UseCount(BookFile::kCategory), 1);
  EXPECT_EQ(files::Records(CategoryFile()), 0);
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(FileOpenTest, AMissingFolderIsCreatedFirst) {
  // Both folder levels are missing, so OpenFile must make each of them before it creates PERSON.
  SetDataFolder(Path("deeper/still"));
  int status = Run("", [] { OpenFile(BookFile::kPerson); });
  EXPECT_EQ(status, 0) << log_;
  EXPECT_TRUE(Exists("deeper/still/PERSON.DAT"));
}

TEST_F(FileOpenTest, TwoUsersShareOneOpenFileUntilTheLastCloses) {
  Run("", [] {
    OpenFile(BookFile::kPlace);
    AddLookup(PlaceFile(), "Дача");
    // A second OpenFile only raises the count to 2; the first CloseFile lowers it to 1 and leaves
    // the file open, with its one record readable.
    OpenFile(BookFile::kPlace);  // a second procedure
    EXPECT_EQ(UseCount(BookFile::kPlace), 2);
    CloseFile(BookFile::kPlace);
    EXPECT_EQ(files::Records(PlaceFile()), 1) << "still open for the first user";
    EXPECT_EQ(ErrorCode(), 0);
    CloseFile(BookFile::kPlace);
    EXPECT_EQ(UseCount(BookFile::kPlace), 0);
    // With the count at 0 the file is really closed, so Records leaves a nonzero ErrorCode.
    files::Records(PlaceFile());
    EXPECT_NE(ErrorCode(), 0) << "closed with its last user";
    // A close past zero leaves the count at 0.
    CloseFile(BookFile::kPlace);  // one close too many
    EXPECT_EQ(UseCount(BookFile::kPlace), 0);
  });
}

// Two procedures on threads of their own, as the frame starts them: the
// second opens PLACE while the first holds it and leaves it open for the
// first when it ends.
TEST_F(FileOpenTest, TwoProceduresShareOneOpenFile) {
  static constexpr ui::ControlDef kButtons[] = {
      {.kind = ui::ControlKind::kButton, .use = "?GO", .text = "Дальше", .at = {4, 4, 40, 14}},
      {.kind = ui::ControlKind::kButton, .use = "?DONE", .text = "Готово", .at = {50, 4, 40, 14}},
  };
  static constexpr ui::WindowDef kFirst{.caption = "Первая", .at = {0, 0, 100, 30}, .controls = kButtons};
  static constexpr ui::WindowDef kSecond{.caption = "Вторая", .at = {10, 10, 100, 30}, .controls = kButtons};
  // These values match the order of kButtons, with 1 for ?GO and 2 for ?DONE, as Accepted() is
  // compared below.
  constexpr int kGo = 1, kDone = 2;
  // The procedures run on their own threads inside Run, so what they see is stored here and
  // checked after Run returns; -1 marks a value that was never recorded.
  struct Seen {
    int32_t count_in_second = -1;
    int64_t records_in_second = -1;
    int32_t count_after_second = -1;
    int64_t records_after_second = -1;
    int error_after_second = -1;
  } seen;
  // Runs a window until ?DONE; `go` on ?GO.
  auto window = [](const ui::WindowDef& def, const std::function<void()>& go) {
    if (ui::OpenWindow(def) != 0) return;
    while (ui::Accept()) {
      if (ui::Event() != ui::kEventAccepted) continue;
      if (ui::Accepted() == kGo && go) go();
      // ?DONE posts kEventCloseWindow, which ends the Accept loop, so CloseWindow follows; without
      // a callback, ?GO does nothing.
      if (ui::Accepted() == kDone) ui::PostEvent(ui::kEventCloseWindow);
    }
    ui::CloseWindow();
  };
  auto second = [&] {
    OpenFile(BookFile::kPlace);
    seen.count_in_second = UseCount(BookFile::kPlace);
    seen.records_in_second = files::Records(PlaceFile());
    window(kSecond, nullptr);
    CloseFile(BookFile::kPlace);
  };
  auto first = [&] {
    OpenFile(BookFile::kPlace);
    AddLookup(PlaceFile(), "Дача");
    // ?GO starts second on a new thread, passing 25000 as StartThread's second argument; the
    // script then drives the second window before it returns to the first.
    window(kFirst, [&] { ui::StartThread(second, 25000); });
    seen.count_after_second = UseCount(BookFile::kPlace);
    seen.records_after_second = files::Records(PlaceFile());
    seen.error_after_second = ErrorCode();
    CloseFile(BookFile::kPlace);
  };
  // Script order: ?GO in the first window, ?DONE in the second (second closes PLACE, and the count
  // falls from 2 to 1), then ?DONE in the first.
  ASSERT_EQ(Run("window \"Первая\"\npress ?GO\nwindow \"Вторая\"\npress ?DONE\n"
                "window \"Первая\"\npress ?DONE\n",
                first),
            0)
      << log_;
  EXPECT_EQ(seen.count_in_second, 2);
  EXPECT_EQ(seen.records_in_second, 1);
  EXPECT_EQ(seen.count_after_second, 1);
  EXPECT_EQ(seen.records_after_second, 1) << "still open for the first procedure";
  EXPECT_EQ(seen.error_after_second, 0);
  EXPECT_EQ(UseCount(BookFile::kPlace), 0);
  files::Records(PlaceFile());
  EXPECT_NE(ErrorCode(), 0) << "closed with its last user";
}

TEST_F(FileOpenTest, AnOpenFileLendsItsFieldsToExpressions) {
  std::string seen;
  Run("", [&] {
    OpenFile(BookFile::kCategory);
    SetText(CategoryFile(), 1, "Еда");
    // The expression reads CAT:Category from the open file's record buffer; CLIP must drop the
    // field's trailing padding for the result to equal "Еда!" after the conversion back to UTF-8.
    auto expr = CompileExpression("CLIP(CAT:Category) & '!'");
    if (expr) seen = Cp1251ToUtf8(EvaluateString(*expr));
    CloseFile(BookFile::kCategory);
  });
  EXPECT_EQ(seen, "Еда!");
}

TEST_F(FileOpenTest, AFileOfAnotherStructureStopsTheProgram) {
  // A currency file under the firm's name: a sound file of other records.
  ASSERT_EQ(files::Create(CurrencyFile()), 0);
  // Renaming a whole CURRENCY file set to the FIRM names gives a file that opens soundly but whose
  // records do not match FIRM's declaration.
  for (const char* ext : {".DAT", ".K00", ".K01"}) {
    ASSERT_EQ(rename(Path(std::string("CURRENCY") + ext).c_str(), Path(std::string("FIRM") + ext).c_str()), 0);
  }
  // The script answers the message box, and RecordHalts stores the halt text in halt_message_
  // instead of ending the test process.
  Run("message \"Файл неправильной структуры\" OK\n", [&] {
    RecordHalts();
    OpenFile(BookFile::kFirm);
  });
  EXPECT_EQ(halt_message_, "Неправильная структура файла!") << log_;
}

TEST_F(FileOpenTest, AnUnreadableFileEndsWithTheDiskError) {
  {
    std::ofstream out(Path("FIRM.DAT"), std::ios::binary);
    // 600 bytes of 'x' make a file that is not a data file at all, so this open ends with the
    // disk-error halt rather than the structure halt.
    out << std::string(600, 'x');
  }
  Run("message \"Ошибка при доступе к файлу\" OK\n", [&] {
    RecordHalts();
    OpenFile(BookFile::kFirm);
  });
  EXPECT_EQ(halt_message_, "Ошибка диска") << log_;
}

TEST_F(FileOpenTest, ALockedFileIsRetriedUntilItIsFree) {
  // The child's 1500 ms hold starts before start is taken, so the bound is set lower, at 1000 ms;
  // CheckOpen must keep retrying and return 0 once the child exits.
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
  // Each reading adds 1'000'000'000 ns and returns the sum: 1e9 at the first call, 2e9 at the
  // second, so about ten calls span ten seconds.
  int64_t NowNanos() const override { return now_ += 1'000'000'000; }

 private:
  // Mutable because NowNanos is const and still has to advance.
  mutable int64_t now_ = 0;
};

TEST_F(FileOpenTest, AFileLockedForTenSecondsEndsWithTheDiskError) {
  // The 60-second hold outlasts the retries, so CheckOpen gives up with kAccessDenied; the
  // fixture's destructor kills the child.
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
  // A file that cannot be opened yields an empty string, which is why the test below asserts that
  // the data bytes are not empty.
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
  // The data and key bytes after a clean write are kept to compare, byte for byte, after the open
  // that fails.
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
  // With the key file gone, a plain Open returns 46; OpenFile must then rebuild the keys and serve
  // a keyed Get.
  ASSERT_EQ(unlink(Path("CATEGORY.K00").c_str()), 0);
  ASSERT_EQ(files::Open(CategoryFile(), files::kReadWrite | files::kDenyNone), 46) << "keys must be rebuilt";
  files::Close(CategoryFile());
  std::string found;
  ASSERT_EQ(Run("", [&] {
              OpenFile(BookFile::kCategory);
              SetText(CategoryFile(), 1, "жильё");
              // Looking up the lower-case "жильё" through keys[0] finds the stored "Жильё", so the
              // rebuilt key matches regardless of letter case.
              if (files::Get(CategoryFile(), CategoryFile().keys[0]) == 0) found = Text(CategoryFile(), 1);
              CloseFile(BookFile::kCategory);
            }),
            0)
      << log_;
  EXPECT_EQ(found, "Жильё");
  EXPECT_TRUE(Exists("CATEGORY.K00"));
}

// The rebuild needs the file for itself; afterwards the file is open as
// CheckOpen was asked to open it, not simply shared for writing.
TEST_F(FileOpenTest, RebuiltKeysGiveTheFileBackInItsMode) {
  struct Case {
    const char* name;
    int mode;
    bool writable;
  };
  // After the rebuild, Add must fail in the read-only case and succeed in the read-write case,
  // which shows the requested mode was restored.
  const Case cases[] = {
      {"read-only", files::kReadOnly | files::kDenyNone, false},
      {"read-write", files::kReadWrite | files::kDenyNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files::FileDecl& category = CategoryFile();
    ASSERT_EQ(files::Create(category), 0);
    ASSERT_EQ(files::Open(category, files::kReadWrite | files::kDenyNone), 0);
    AddLookup(category, "Еда");
    files::Close(category);
    ASSERT_EQ(unlink(Path("CATEGORY.K00").c_str()), 0);
    int opened = -1, added = -1;
    int64_t records = -1;
    ASSERT_EQ(Run("", [&] {
                // c.mode is the mode CheckOpen is asked for; the rebuild in between needs the file
                // for itself alone.
                opened = CheckOpen(category, true, true, c.mode);
                records = files::Records(category);
                std::memset(category.record, ' ', category.RecordSize());
                SetText(category, 1, "Жильё");
                added = files::Add(category);
              }),
              0)
        << log_;
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(added == 0, c.writable) << "ADD gave " << added;
    EXPECT_TRUE(Exists("CATEGORY.K00"));
    files::Close(category);
    // The file set is removed so that the next case starts again from Create.
    ASSERT_EQ(files::Remove(category), 0);
  }
}

TEST_F(FileOpenTest, CreateDirMakesEveryMissingFolder) {
  // '/' and '\\' both split folders here; the last part is taken as a file name, so only a/b/c is
  // made.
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
    // The same keys[1] serves as the key argument, the index argument or neither, depending on the
    // case.
    files::KeyDecl& key = PenwickFile().keys[1];
    int code = 0;
    Run("message \"Ошибка в передаче параметров\" OK\n", [&] {
      code = BuildKeys(PenwickFile(), c.key ? &key : nullptr, c.index ? &key : nullptr, c.components, c.filter);
    });
    // Every contradictory combination makes BuildKeys return -1 after its parameter message; the
    // cases differ only in the text written to the log.
    EXPECT_EQ(code, -1);
    EXPECT_NE(log_.find(c.text), std::string::npos) << log_;
  }
}

}  // namespace
}  // namespace pw::app::test
