// Whole procedures under the scripted user: a frame with a menu that starts
// an MDI list on its own thread, a modal form on that thread, a pop-up
// menu, message boxes with the program's button captions, a timer-driven
// report, and scripts that fail.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/locale.h"
#include "core/queue.h"
#include "core/value.h"
#include "headless_run.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/headless/headless_platform.h"
#include "ui/list_source.h"
#include "ui/threads.h"
#include "ui/window_ops.h"

namespace pw::ui {
namespace {

using uitest::Cp;
using uitest::RunHeadless;
using uitest::Utf;

// ---- The form: a modal window on the list's thread ----

constexpr ControlDef kFormControls[] = {
    {.kind = ControlKind::kEntry, .use = "?F:NAME", .at = {4, 4, 60, 10}, .picture = "@s10"},
    {.kind = ControlKind::kEntry, .use = "?F:SUM", .at = {4, 18, 60, 10}, .picture = "@n8.2"},
    {.kind = ControlKind::kButton, .use = "?OK", .text = "&OK", .at = {4, 34, 40, 14}},
    {.kind = ControlKind::kButton, .use = "?CANCEL", .text = "О&тменить", .at = {50, 34, 40, 14}},
};
// A modal form opened from the list's thread; RunForm addresses its controls by position, 1 and 2
// the entries, 3 and 4 the buttons.
constexpr WindowDef kForm{.caption = "Новая запись", .at = {20, 20, 120, 60}, .controls = kFormControls};

// One queue record; the QueueField list in ListProcedure gives name 10 bytes at offset 0 and sum
// its place at offsetof(Row, sum), so both must change together.
struct Row {
  char name[10];
  double sum;
};

// Returns true only when the form ended with kEventCompleted; row is filled from the fields either
// way, so a caller must check the result before using it.
bool RunForm(Row& row) {
  Variable name(kString, 10), sum(kReal, 8);
  bool saved = false;
  if (OpenWindow(kForm) != 0) return false;
  BindUse(1, &name.Ref());
  BindUse(2, &sum.Ref());
  while (Accept()) {
    // OK asks every field to accept, which leads to kEventCompleted handled below; Cancel just
    // closes, leaving saved false.
    if (Accepted() == 3) AcceptAll();
    if (Accepted() == 4) PostEvent(kEventCloseWindow);
    if (Event() == kEventCompleted) {
      saved = true;
      PostEvent(kEventCloseWindow);
    }
  }
  CloseWindow();
  // Copies exactly sizeof row.name bytes; the name is fixed width and not ended by a zero.
  std::memcpy(row.name, name.Data(), sizeof row.name);
  row.sum = sum.Ref().GetReal();
  return saved;
}

// ---- The list: an MDI child on its own thread ----

enum : int { kList = 1, kInsert, kClose, kPicked };
// Two columns, name and sum, drawn with the @s10 and @n8.2 pictures, which is why the script
// expects row 2 as Б|20.00.
constexpr ControlDef kListControls[] = {
    {.kind = ControlKind::kList,
     .use = "?LIST",
     .at = {4, 4, 100, 60},
     .flags = kControlVScroll,
     .format = "40L(2)|M~Имя~C(0)@s10@40R(2)|M~Сумма~C(0)@n8.2@"},
    {.kind = ControlKind::kButton, .use = "?INSERT", .text = "&Доб.", .at = {4, 70, 40, 14}},
    {.kind = ControlKind::kButton, .use = "?CLOSE", .text = "Закрыть", .at = {50, 70, 40, 14}},
    {.kind = ControlKind::kString, .use = "?PICKED", .at = {4, 90, 60, 10}},
};
// An MDI child of the frame, so it closes with the frame, as ClosingTheFrameClosesChildren relies
// on.
constexpr WindowDef kListWindow{.kind = WindowKind::kMdiChild,
                                .caption = "Список",
                                .at = {0, 0, 140, 110},
                                .flags = kWindowSystemMenu | kWindowResizable,
                                .controls = kListControls};

// Written by procedures on the program's threads and read by the test after RunHeadless returns;
// the answer vectors keep every answer in order.
struct Shared {
  bool restricted = false;  // the "Служебные" menu is disabled
  std::vector<int> popup_answers;
  std::vector<int> box_answers;
  int report_ticks = 0;
};

// The queue copies from and into row: Add appends row's current contents and Get(r) loads record r
// back into it, so row is the one buffer for every record.
void ListProcedure(Shared& shared) {
  Row row{};
  const std::vector<QueueField> fields = {{kString, 0, 10}, {kReal, offsetof(Row, sum), 8}};
  Queue queue(&row, sizeof row, fields);
  for (auto [name, sum] : {std::pair{"А", 10.0}, {"Б", 20.0}, {"В", 30.0}}) {
    // Names are fixed width, padded with spaces rather than ended by a zero.
    std::memset(row.name, ' ', sizeof row.name);
    const std::string n = Cp(name);
    std::memcpy(row.name, n.data(), n.size());
    row.sum = sum;
    queue.Add();
  }
  auto source = MakeQueueList(queue, fields);
  if (OpenWindow(kListWindow) != 0) return;
  BindList(kList, source.get());
  // A right click becomes kEventAlertKey and is re-posted as kEventNewSelection; KeyCode still
  // reading kMouseRight there is what tells the pop-up apart from an ordinary selection.
  AddAlert(kList, kMouseRight);
  while (Accept()) {
    switch (Event()) {
      case kEventAlertKey:
        if (KeyCode() == kMouseRight) PostEvent(kEventNewSelection, kList);
        break;
      case kEventNewSelection:
        if (KeyCode() == kMouseRight) {
          const int chosen = Popup(Cp("&Добавить|~&Удалить"));
          shared.popup_answers.push_back(chosen);
          // Choosing the first item is handled as a press of ?INSERT; a cancelled pop-up returns 0
          // and does nothing.
          if (chosen == 1) PostEvent(kEventAccepted, kInsert);
        } else if (const int r = GetProp(kList, Prop::kSelected); r > 0) {
          queue.Get(r);
          // row.name has no terminating zero, so its length of 10 is given explicitly.
          SetPropText(kPicked, Prop::kText, std::string(row.name, 10));
        }
        break;
      case kEventAccepted:
        if (Field() == kInsert) {
          Row added{};
          // The form runs on this thread and holds up this loop until it closes; only a saved form
          // is appended, so closing it leaves four rows.
          if (RunForm(added)) {
            row = added;
            queue.Add();
          }
        }
        if (Field() == kClose) PostEvent(kEventCloseWindow);
        break;
    }
  }
  CloseWindow();
}

// ---- A report: its own thread, driven by a fast timer ----

constexpr ControlDef kReportControls[] = {
    {.kind = ControlKind::kString, .use = "?COUNT", .at = {4, 4, 60, 10}},
};
constexpr WindowDef kReport{.caption = "Отчёт",
                            .at = {10, 10, 100, 40},
                            .flags = kWindowModeless,
                            .timer = 1,
                            .controls = kReportControls};

void ReportProcedure(Shared& shared) {
  if (OpenWindow(kReport) != 0) return;
  while (Accept()) {
    // The timer is stopped before the message box, so no tick past the 500th is counted and the
    // test can expect exactly 500.
    if (Event() == kEventTimer && ++shared.report_ticks == 500) {
      SetProp(0, Prop::kTimer, 0);
      MessageBox(Cp("Готово"), Cp("Отчёт"));
      PostEvent(kEventCloseWindow);
    }
  }
  CloseWindow();
}

// ---- The frame ----

constexpr int kStatusZones[] = {100, -1};
// FrameProcedure addresses menu entries by negative numbers: -1 ?OPENLIST, -2 ?ASK, -3 the ?MISK
// menu, -4 ?REPORT, -5 ?EXIT; ?ANSWER is control 1.
constexpr ControlDef kFrameControls[] = {
    {.kind = ControlKind::kMenu, .text = "&Таблицы"},
    {.kind = ControlKind::kItem, .use = "?OPENLIST", .text = "&Список", .level = 1},
    {.kind = ControlKind::kItem, .use = "?ASK", .text = "&Вопрос", .level = 1},
    {.kind = ControlKind::kMenu, .use = "?MISK", .text = "&Служебные"},
    {.kind = ControlKind::kItem, .use = "?REPORT", .text = "&Отчёт", .level = 1},
    {.kind = ControlKind::kItem, .use = "?EXIT", .text = "&Выход", .std_action = StdAction::kClose},
    {.kind = ControlKind::kString, .use = "?ANSWER", .at = {4, 4, 60, 10}},
};
constexpr WindowDef kFrame{.kind = WindowKind::kApplication,
                           .caption = "Главное окно",
                           .at = {0, 0, 400, 300},
                           .flags = kWindowSystemMenu | kWindowStatusBar,
                           .timer = 100,
                           .status_zones = kStatusZones,
                           .controls = kFrameControls};

void FrameProcedure(Shared& shared) {
  if (OpenWindow(kFrame) != 0) return;
  // Disabling the ?MISK menu disables its item ?REPORT too, as DisabledMenu checks.
  if (shared.restricted) Disable(-3);
  while (Accept()) {
    switch (Event()) {
      case kEventTimer:
        // The clock: rewrites the same text, so an idle frame stays idle.
        SetPropText(0, Prop::kStatusText, Cp("Суббота"), 2);
        break;
      case kEventAccepted:
        // Each list gets a thread of its own, so the frame keeps handling its menu while a list is
        // open.
        if (Field() == -1) StartThread([&] { ListProcedure(shared); }, 50000);
        if (Field() == -2) {
          // Yes, No and Cancel under the captions from ORBBUTTON, No as default; the chosen
          // button's constant is recorded and shown, which the script reads as 4 for No and 64 for
          // Cancel.
          const int answer = MessageBox(Cp("Сохранить?|Подумайте"), Cp("Вопрос"), MessageIcon::kQuestion,
                                        kButtonYes | kButtonNo | kButtonCancel, kButtonNo);
          shared.box_answers.push_back(answer);
          SetPropText(1, Prop::kText, std::to_string(answer));
        }
        // The report counts on its own thread while the frame's loop goes on.
        if (Field() == -4) StartThread([&] { ReportProcedure(shared); }, 25000);
        break;
    }
  }
  CloseWindow();
}

class ScriptRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives message box buttons the program's own captions; the logged button list and the
    // script's "&Нет" answer depend on them.
    SetLocaleKey("ORBBUTTON", Cp("&Выполнить,&Да,&Нет,&Прервать,По&вторить,П&ропустить,&Отменить,По&мощь"));
  }
  // Restores the default captions so tests outside this fixture see them.
  void TearDown() override { ResetLocale(); }
  uitest::ScriptResult Run(const std::string& script) {
    return RunHeadless(script, [this] { FrameProcedure(shared_); });
  }
  Shared shared_;
};

// Closing the form instead of pressing OK leaves four rows; the pop-up is answered once with its
// first item, and ?ANSWER shows each box answer in turn.
TEST_F(ScriptRunner, FrameListFormAndMessages) {
  auto r = Run(R"(window "Главное окно"
menu ?OPENLIST
window "Список"
expect rows ?LIST 3
expect row ?LIST 2 "Б|20.00"
select ?LIST 3
expect text ?PICKED "В"
press ?INSERT
window "Новая запись"
type ?F:NAME "Г"
type ?F:SUM "40"
press ?OK
window "Список"
expect rows ?LIST 4
expect row ?LIST 4 "Г|40.00"
key ?LIST MouseRight
popup "Добавить"
window "Новая запись"
close
window "Список"
expect rows ?LIST 4
menu ?ASK
expect message "Вопрос" "Сохранить?|Подумайте"
message "Вопрос" "&Нет"
window "Список"
close
window "Главное окно"
expect text ?ANSWER "4"
menu ?ASK
message "Вопрос" Cancel
expect text ?ANSWER "64"
)");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(shared_.popup_answers, std::vector<int>{1});
  EXPECT_EQ(shared_.box_answers, (std::vector<int>{kButtonNo, kButtonCancel}));
  EXPECT_NE(r.log.find("message box \"Вопрос\" \"Сохранить?|Подумайте\" [&Да, &Нет, &Отменить]\n"),
            std::string::npos)
      << r.log;
  EXPECT_NE(r.log.find("popup menu [&Добавить, ~&Удалить]\n"), std::string::npos) << r.log;
  // A script that runs to its end writes ok as the log's last line.
  EXPECT_EQ(r.log.substr(r.log.size() - 3), "ok\n");
}

// The frame closing takes its MDI children with it: the script ends with
// a list still open and the program still ends.
TEST_F(ScriptRunner, ClosingTheFrameClosesChildren) {
  // Nothing closes the list; ending the script must still end its thread, leaving no active
  // threads.
  auto r = Run("window \"Главное окно\"\nmenu ?OPENLIST\nwindow \"Список\"\nmenu ?OPENLIST\n");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(ActiveThreads(), 0);
}

// Timer-driven work runs at full speed while the script waits for its
// outcome, and the frame's own clock timer does not count as work.
TEST_F(ScriptRunner, TimersRunFastWhileWaiting) {
  // Answering the report's box lets the report close, after which the frame is active again.
  auto r = Run("window \"Главное окно\"\nmenu ?REPORT\nmessage \"Отчёт\" OK\nwindow \"Главное окно\"\n");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(shared_.report_ticks, 500);
}

// Every failing script must end the run with status 1, name its line, never write ok and still let
// every thread end.
TEST_F(ScriptRunner, Failures) {
  struct Case {
    const char* name;
    const char* script;
    const char* report;
  };
  // Scripts without a first window line act on the frame, the window active at the start.
  const Case cases[] = {
      {"message box nobody answers", "window \"Главное окно\"\nmenu ?ASK\nclose\n",
       "FAIL line 3: expected no message box, found message box \"Вопрос\" \"Сохранить?|Подумайте\"\n"},
      {"row count", "menu ?OPENLIST\nwindow \"Список\"\nexpect rows ?LIST 5\n",
       "FAIL line 3: expected ?LIST 5 rows, found 3 rows\n"},
      {"other box", "menu ?ASK\nmessage \"Другое\" OK\n",
       "FAIL line 2: expected message box \"Другое\", found \"Вопрос\" \"Сохранить?|Подумайте\"\n"},
      {"button the box lacks", "menu ?ASK\nmessage \"Вопрос\" Retry\n",
       "FAIL line 2: the message box has no button Retry\n"},
      {"no such control", "press ?NOPE\n", "FAIL line 1: no control ?NOPE in window \"Главное окно\"\n"},
      {"window that never comes", "window \"Нет такого\"\n",
       "FAIL line 1: expected window \"Нет такого\" active, found \"Главное окно\"\n"},
      {"unknown command", "jump ?OK\n", "FAIL line 1: unknown command jump\n"},
      {"unclosed quote", "window \"Главное\n", "FAIL line 1: unclosed quote\n"},
      {"unknown key", "menu ?OPENLIST\nkey ?LIST Hyper\n", "FAIL line 2: unknown key Hyper\n"},
  };
  for (const Case& c : cases) {
    Shared shared;
    auto r = RunHeadless(c.script, [&] { FrameProcedure(shared); });
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.log;
    EXPECT_NE(r.log.find(c.report), std::string::npos) << c.name << "\n" << r.log;
    EXPECT_EQ(r.log.find("ok\n"), std::string::npos) << c.name;
    EXPECT_EQ(ActiveThreads(), 0) << c.name;
  }
}

// Items of a disabled menu can be chosen neither by the scripted user nor
// by input that reaches the engine anyway.
TEST(DisabledMenu, ItemsDoNothing) {
  Shared shared;
  shared.restricted = true;
  auto r = RunHeadless("expect disabled ?REPORT\nexpect enabled ?ASK\nmenu ?REPORT\n",
                       [&] { FrameProcedure(shared); });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.log.find("FAIL line 3: menu item ?REPORT is disabled\n"), std::string::npos) << r.log;

  // The second half skips the script and posts raw clicks, the input that reaches the engine
  // anyway.
  HeadlessPlatform platform;
  ProgramHost host(platform);
  host.Start([&] { FrameProcedure(shared); });
  ASSERT_TRUE(host.WaitIdle(10000));
  const int frame = platform.ActiveWindow();
  // A click on the disabled ?REPORT item is dropped, so the frame's thread is the only one left.
  PostInput({.kind = UserInput::Kind::kClick, .window = frame, .control = -4});
  ASSERT_TRUE(host.WaitIdle(10000));
  EXPECT_EQ(ActiveThreads(), 1);  // no report was started
  // ?EXIT carries the close action, so clicking it ends the program.
  PostInput({.kind = UserInput::Kind::kClick, .window = frame, .control = -5});
  EXPECT_TRUE(host.WaitEnded(10000));
}

// Dialogs are answered in the order the script lists them, with no window open.
TEST(Dialogs, AnsweredByTheScript) {
  std::vector<std::string> paths;
  std::vector<bool> chosen;
  int popup = -1;
  auto program = [&] {
    for (int i = 0; i < 2; ++i) {
      std::string path = "Tally.amy";
      // ChooseFile reads the starting path from path and writes the choice back: the first call
      // gets /tmp/book.amy and returns true, the second is cancelled, returns false and leaves
      // Tally.amy.
      chosen.push_back(ChooseFile(Cp("Архив"), path, Cp("Архивы|*.amy"), true));
      paths.push_back(path);
    }
    // A cancelled pop-up returns 0.
    popup = Popup(Cp("&Первый|&Второй"));
  };
  auto r = RunHeadless("file \"/tmp/book.amy\"\nfile cancel\npopup cancel\n", program);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(chosen, (std::vector<bool>{true, false}));
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/book.amy", "Tally.amy"}));
  EXPECT_EQ(popup, 0);
  EXPECT_NE(r.log.find("file dialog \"Архив\"\n"), std::string::npos) << r.log;
}

// The dump names each window with its thread, the list on thread 2, and lists each control by
// number with its type, use, focus and state.
TEST_F(ScriptRunner, DumpListsControls) {
  auto r = Run("menu ?OPENLIST\nwindow \"Список\"\nselect ?LIST 2\ndump\n");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_NE(r.log.find("window \"Список\" thread 2\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("  1 LIST ?LIST focus rows=3 selected=2\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("  2 BUTTON ?INSERT text=\"&Доб.\"\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("  4 STRING ?PICKED value=\"Б\"\n"), std::string::npos) << r.log;
}

}  // namespace
}  // namespace pw::ui
