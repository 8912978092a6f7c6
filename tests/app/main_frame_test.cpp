// The program from its start under the scripted user, against real files:
// the first run, logins with full and restricted rights, the goodbye, the
// About window and the frame's menu.
#include "app/main_frame.h"

#include "app/locale_env.h"
#include "app/login.h"
#include "app/program.h"
#include "book_fixture.h"
#include "core/dates.h"
#include "core/profile.h"

namespace pw::app::test {
namespace {

// PrepareProgram is given the fixture's folder for both arguments, so the settings file
// penwick.INI and the data files land together in dir_.
class MainFrameTest : public BookFolder {
 protected:
  MainFrameTest() {
    std::string error;
    EXPECT_TRUE(PrepareProgram(dir_, dir_, error)) << error;
  }
  struct User {
    const char* name;
    const char* password;
    const char* access;
  };
  // PASSW as a previous run left it: the code record, then the users.
  void Users(const char* code, std::initializer_list<User> users) {
    files::FileDecl& passw = PasswFile();
    ASSERT_EQ(files::Create(passw), 0);
    ASSERT_EQ(files::Open(passw, files::kReadWrite | files::kDenyNone), 0);
    auto add = [&](std::string_view name, std::string_view password, std::string_view access) {
      // Blanking each record leaves the fields not set, such as the code record's empty access,
      // filled with spaces.
      std::memset(passw.record, ' ', passw.RecordSize());
      SetText(passw, pas::kName, name);
      SetText(passw, pas::kPassword, password);
      SetText(passw, pas::kAccess, access);
      ASSERT_EQ(files::Add(passw), 0);
    };
    // The first record holds the encryption code as its name and kMasterPassword; the login lists
    // only the records that follow it, as the row counts below show.
    add(code, kMasterPassword, "");
    for (const User& u : users) add(u.name, u.password, u.access);
    files::Close(passw);
  }
  int Start(const std::string& script) { return Run(script, ProgramBody); }
};

TEST_F(MainFrameTest, FirstStartAsksForTheCodeAndStoresIt) {
  // Without PASSW, the first start shows the activation window; the typed code goes into
  // glo.encrypt and becomes the name of the single PASSW record.
  ASSERT_EQ(Start("window \"Активация шифрования\"\n"
                  "type ?GLO:ENCRYPT \"мой код\"\n"
                  "press ?BUTTON1\n"
                  "window \"Книга доходов-расходов\"\n"
                  "expect enabled ?MISK\n"
                  "menu ?EXIT\n"),
            0)
      << log_;
  // In these tests glo.password is 1 when no login is needed, 2 after a full-rights login, 3 after
  // a restricted one, and 0 when the user leaves the login.
  EXPECT_EQ(glo.password, 1);
  EXPECT_EQ(ClippedText(glo.encrypt), Cp("мой код"));
  files::FileDecl& passw = PasswFile();
  ASSERT_EQ(files::Open(passw, files::kReadWrite | files::kDenyNone), 0);
  EXPECT_EQ(files::Records(passw), 1);
  // Set followed by Next reads the first record in file order.
  files::Set(passw);
  ASSERT_EQ(files::Next(passw), 0);
  EXPECT_EQ(Text(passw, pas::kName), "мой код");
  EXPECT_EQ(Text(passw, pas::kPassword), "vormitaxe");
  // The frame's settings were saved at closing.
  EXPECT_EQ(GetProfileString(dir_ + "/penwick.INI", "Main", "MaximizeYes", ""), "No");
  // The "-" default tells a missing key from a saved empty one.
  EXPECT_NE(GetProfileString(dir_ + "/penwick.INI", "Memo", "?Glo:FilterCurrency", "-"), "-");
}

TEST_F(MainFrameTest, OnlyTheCodeRecordGivesFullRightsWithoutLogin) {
  // An empty code name and no users: the program skips the login, and the About window reports
  // that there is no encryption.
  Users("", {});
  ASSERT_EQ(Start("window \"Книга доходов-расходов\"\n"
                  "menu ?ABOUT\n"
                  "window \"О программе\"\n"
                  "expect text ?GLO:USERNAME \"Без шифрования\"\n"
                  "press ?CLOSE\n"
                  "menu ?EXIT\n"),
            0)
      << log_;
  EXPECT_EQ(glo.password, 1);
}

TEST_F(MainFrameTest, ALoginAfterAWrongPasswordGivesFullRights) {
  Users("код", {{"Анна", "pw1", "Полный"}, {"Борис", "pw2", "Ограниченный"}});
  // Борис's password is typed while Анна is selected, so the warning appears and the login stays
  // open; Анна's own password then gets in.
  ASSERT_EQ(Start("window \"Ввод пароля доступа\"\n"
                  "expect rows ?PAS:NAME 2\n"
                  "expect text ?PAS:NAME \"Анна\"\n"
                  "type ?ENTRYPASSW \"pw2\"\n"
                  "press ?OKBUTTON\n"
                  "expect message \"Предупреждение\" \"Внимание! Пароль введён неправильно. Попытайтесь снова.\"\n"
                  "message \"Предупреждение\" OK\n"
                  "expect title \"Ввод пароля доступа\"\n"
                  "type ?ENTRYPASSW \"pw1\"\n"
                  "press ?OKBUTTON\n"
                  "window \"Книга доходов-расходов\"\n"
                  "expect enabled ?MISK\n"
                  "menu ?ABOUT\n"
                  "window \"О программе\"\n"
                  "expect text ?GLO:USERNAME \"Анна\"\n"
                  "press ?CLOSE\n"
                  "menu ?EXIT\n"),
            0)
      << log_;
  EXPECT_EQ(glo.password, 2);
  EXPECT_EQ(ClippedText(glo.encrypt), Cp("код"));
}

TEST_F(MainFrameTest, ARestrictedUserIsWarnedOnceAndLosesTheServiceMenu) {
  Users("код", {{"Анна", "pw1", "Полный"}, {"Борис", "pw2", "Ограниченный"}});
  ASSERT_EQ(Start("window \"Ввод пароля доступа\"\n"
                  "choose ?PAS:NAME \"Борис\"\n"
                  "type ?ENTRYPASSW \"pw2\"\n"
                  "press ?OKBUTTON\n"
                  "message \"Предупреждение\" OK\n"
                  "window \"Книга доходов-расходов\"\n"
                  "expect disabled ?MISK\n"
                  "menu ?EXIT\n"),
            0)
      << log_;
  EXPECT_EQ(glo.password, 3);
  size_t boxes = 0;
  // Counts every "message box" entry in the log; a restricted login must show only its one
  // warning.
  for (size_t at = log_.find("message box"); at != std::string::npos; at = log_.find("message box", at + 1)) {
    ++boxes;
  }
  EXPECT_EQ(boxes, 1u) << log_;
}

TEST_F(MainFrameTest, TwoUsersOfOneNameEachLogInWithTheirOwnRights) {
  struct Case {
    const char* name;
    const char* password;
    int state;
  };
  // Two records share the name Анна, so the list shows one row and the password alone picks the
  // record, and with it the rights.
  const Case cases[] = {{"first record", "aaa", 2}, {"second record", "bbb", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files::Remove(PasswFile());
    Users("код", {{"Анна", "aaa", "Полный"}, {"Анна", "bbb", "Ограниченный"}});
    // The state is cleared so that the value left by the previous case cannot satisfy the check.
    glo.password = 0;
    const std::string restricted = c.state == 3 ? "message \"Предупреждение\" OK\n" : "";
    ASSERT_EQ(Start("window \"Ввод пароля доступа\"\n"
                    "expect rows ?PAS:NAME 1\n"
                    "type ?ENTRYPASSW \"" + std::string(c.password) + "\"\n"
                    "press ?OKBUTTON\n" + restricted +
                    "window \"Книга доходов-расходов\"\n"
                    "menu ?EXIT\n"),
              0)
        << log_;
    EXPECT_EQ(glo.password, c.state);
  }
}

TEST_F(MainFrameTest, LeavingTheLoginSaysGoodbyeAndEndsTheProgram) {
  Users("код", {{"Анна", "pw1", "Полный"}});
  ASSERT_EQ(Start("window \"Ввод пароля доступа\"\n"
                  "press ?CANCELBUTTON\n"
                  "expect message \"Предупреждение\" \"Внимание! Вы не знаете пароль. До свидания!!!\"\n"
                  "message \"Предупреждение\" OK\n"),
            0)
      << log_;
  EXPECT_EQ(glo.password, 0);
}

TEST_F(MainFrameTest, MenuItemsWithoutTheirProcedureSayTheyAreNotDeveloped) {
  // With only the code record there is no login window, and the script starts in the frame.
  Users("код", {});
  ASSERT_EQ(Start("window \"Книга доходов-расходов\"\n"
                  "menu ?BROWSETALLY\n"
                  "expect message \"Процедура не разработана\" \"Процедура BrowseTally еще не разработана.\"\n"
                  "message \"Процедура не разработана\" OK\n"
                  "menu ?OPTIONS\n"
                  "window \"Установка опций\"\n"
                  "press ?OKBUTTON\n"
                  "window \"Книга доходов-расходов\"\n"
                  "menu ?EXIT\n"),
            0)
      << log_;
}

// Saturday 4 May 2024 until it has been read twice, then Sunday: the
// frame's timer must carry the status bar past midnight.
struct MidnightClock : LocalClock {
  // The first two readings give Saturday and later ones Sunday, always at 23:59:59, so the status
  // bar reaches Sunday only if the frame's timer reads the clock again.
  void Now(DateRecord& date, TimeRecord& time) const override {
    date = ++reads <= 2 ? DateRecord{.year = 2024, .day = 4, .month = 5}
                        : DateRecord{.year = 2024, .day = 5, .month = 5};
    time = {23, 59, 59, 0};
  }
  mutable int reads = 0;
};

TEST_F(MainFrameTest, TheStatusBarFollowsMidnight) {
  Users("код", {});
  MidnightClock clock;
  SetLocalClock(&clock);
  const int status = Start("window \"Книга доходов-расходов\"\n"
                           "expect status 3 \"Воскресенье, Май  5, 2024\"\n"
                           "menu ?EXIT\n");
  SetLocalClock(nullptr);
  EXPECT_EQ(status, 0) << log_;
  // Three or more readings show that the timer read the clock after the two Saturday readings.
  EXPECT_GE(clock.reads, 3);
}

TEST(DayStatus, NamesTheDayAndTheDate) {
  SetLocaleEnv();
  // Day numbers divisible by 7 are Sundays; the long date closes up after
  // the month name and blanks the day's leading zero.
  const int32_t sunday = Date(5, 5, 2024);
  // The test relies on this rule; sunday + 6 is then Saturday 11 May, whose two-digit day fills
  // the place that the blank takes for day 5.
  ASSERT_EQ(sunday % 7, 0);
  EXPECT_EQ(Cp1251ToUtf8(DayStatusText(sunday)), "Воскресенье, Май  5, 2024");
  EXPECT_EQ(Cp1251ToUtf8(DayStatusText(sunday + 6)), "Суббота, Май 11, 2024");
  // This plain TEST has no fixture, so the locale is reset here.
  ResetLocale();
}

}  // namespace
}  // namespace pw::app::test
