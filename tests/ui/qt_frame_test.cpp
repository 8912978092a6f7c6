// The MDI frame on the Qt platform: its menu, toolbar and status bar, an
// MDI child on a thread of its own, and the waits for the user (message
// boxes with the ORBBUTTON captions, pop-up menus, file and printer
// dialogs), driven by the real engine.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtPrintSupport/QPrintDialog>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

#include "core/codepage.h"
#include "core/locale.h"
#include "core/value.h"
#include "qt_fixture.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/qt/control_item.h"
#include "ui/qt/gui_host.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/window_host.h"
#include "ui/threads.h"
#include "ui/window_def.h"
#include "ui/window_ops.h"

namespace pw::ui::qt {
namespace {

using namespace std::chrono_literals;
using testing::Watchdog;

// The frame's menu as the program has it; items are numbered -1, -2, ...
enum MenuNumber : int {
  // The values follow the order of kFrameControls, counting ?BROWSETALLY as the first item. ?ABOUT
  // is the seventh entry (-7), the ?MISK menu the eighth (-8) and ?EXIT the fourteenth (-14). The
  // opening menu, which has no use, takes no number in this count.
  kBrowseTally = -1, kAbout = -7, kMisk = -8, kSetupPrinter = -9, kExit = -14,
};

// Entries at level 1 sit under the nearest kMenu before them, while a level-0 item such as ?ABOUT
// lands right on the menu bar. The toolbar button's level 1 places it inside the toolbar. ?EXIT
// carries StdAction::kClose, which the first test relies on to close the frame.
constexpr ControlDef kFrameControls[] = {
    {.kind = ControlKind::kMenu, .text = "&Таблицы", .msg = "Таблицы"},
    {.kind = ControlKind::kItem, .use = "?BROWSETALLY", .text = "&Книга доходов-расходов",
     .msg = "Книга доходов-расходов", .level = 1},
    {.kind = ControlKind::kItem, .use = "?BROWSECURRENCY", .text = "&Валюта", .msg = "Просмотр валют",
     .level = 1},
    {.kind = ControlKind::kItem, .use = "?BROWSEPERSON", .text = "&Персоны",
     .msg = "Просмотр данных Персоны", .level = 1},
    {.kind = ControlKind::kItem, .use = "?BROWSEPLACE", .text = "&Группа", .msg = "Просмотр данных Группа",
     .level = 1},
    {.kind = ControlKind::kItem, .use = "?BROWSECATEGORY", .text = "К&атегория",
     .msg = "Просмотр файла Категория", .level = 1},
    {.kind = ControlKind::kItem, .use = "?BROWSEFIRM", .text = "&Фирмы", .msg = "Просмотр данных Фирмы",
     .level = 1},
    {.kind = ControlKind::kItem, .use = "?ABOUT", .text = "&О программе", .msg = "О программе"},
    {.kind = ControlKind::kMenu, .use = "?MISK", .text = "&Служебные", .msg = "Служебные"},
    {.kind = ControlKind::kItem, .use = "?SETUPPRINTER", .text = "&Настройки принтера",
     .msg = "Настройки принтера", .level = 1, .std_action = StdAction::kPrintSetup},
    {.kind = ControlKind::kItem, .use = "?BROWSEPASSWORD", .text = "&Пароль", .msg = "Пароль", .level = 1},
    {.kind = ControlKind::kItem, .use = "?OPTIONS", .text = "&Опции", .msg = "Опции", .level = 1},
    {.kind = ControlKind::kItem, .use = "?ARHIVEDATA", .text = "&Архивация", .level = 1},
    {.kind = ControlKind::kItem, .use = "?REARHIVEDATA", .text = "&Восстановление", .level = 1},
    {.kind = ControlKind::kItem, .use = "?EXIT", .text = "&Выход", .msg = "Выход из приложения",
     .std_action = StdAction::kClose},
    {.kind = ControlKind::kToolbar, .use = "?TOOLBAR", .at = {0, 0, 200, 14}},
    {.kind = ControlKind::kButton, .use = "?TBTALLY", .text = "Книга", .at = {2, 1, 40, 12},
     .tip = "Книга доходов-расходов", .level = 1},
};
// Zone widths are in dialog units. -1 lets the first zone take whatever width is left, so here
// zone 2 is XToPx(80) pixels wide and zone 3 is XToPx(110).
constexpr int kFrameZones[] = {-1, 80, 110};
// kWindowStatusBar is what gives the frame the status bar whose zones and texts the tests read;
// the MDI area becomes the main window's central widget.
constexpr WindowDef kFrame{.kind = WindowKind::kApplication,
                           .caption = "Книга доходов-расходов",
                           .at = {0, 0, 420, 280},
                           .flags = kWindowStatusBar | kWindowSystemMenu | kWindowResizable,
                           .status_zones = kFrameZones,
                           .controls = kFrameControls};
// Positive numbers count the non-menu controls in order: the toolbar is 1, so its button is 2.
constexpr int kToolbarButton = 2;  // after the toolbar (1); menus are not numbered

// Numbers follow kChildControls in order, the prompt first; only kCode is used, to bind the entry
// to a variable.
enum ChildNumber : int { kCodePrompt = 1, kCode, kClose };
constexpr ControlDef kChildControls[] = {
    {.kind = ControlKind::kPrompt, .text = "Код:", .at = {8, 10, 30, 10}},
    {.kind = ControlKind::kEntry, .use = "?GLO:ENCRYPT", .at = {40, 10, 100, 10}, .picture = "@s20",
     .tip = "Код, определяющий алгоритм шифрования", .msg = "Код шифрования"},
    {.kind = ControlKind::kButton, .use = "?CLOSE", .text = "Закрыть", .at = {150, 60, 50, 14},
     .tip = "Закрыть окно"},
};
// at places the client area in dialog units within the frame's MDI area; the tests compare the
// shown client rectangle against units.ToPx(kChild.at).
constexpr WindowDef kChild{.kind = WindowKind::kMdiChild,
                           .caption = "Данные доходов-расходов",
                           .at = {12, 24, 210, 84},
                           .flags = kWindowSystemMenu | kWindowResizable,
                           .controls = kChildControls};

// Loops over the procedure's events until one matches. A control of -1 matches any field. Accept()
// returning false, as it does once a kEventCloseWindow has been taken, ends the loop, so false
// means the awaited event never came.
bool AwaitEvent(int event, int control = -1) {
  while (Accept())
    if (Event() == event && (control < 0 || Field() == control)) return true;
  return false;
}

// The engine takes program strings in code page 1251 while Qt reports UTF-8 texts, so each string
// a procedure passes goes through here. The checks then compare widget texts against plain UTF-8
// literals.
std::string Cp(const char* utf8) {
  std::string out;
  Utf8ToCp1251(utf8, out);
  return out;
}

// Separators become "-", the same mark a Popup string uses, so a built menu can be compared with
// the string that made it.
QStringList Texts(const QList<QAction*>& actions) {
  QStringList out;
  for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

class QtFrameTest : public ::testing::Test {
 protected:
  // argc_ is declared before platform_, so it already holds 0 when platform_ is built from it.
  // ORBBUTTON lists button captions in a fixed order, and message boxes take their captions from
  // it: Yes, No and Cancel show as "&Да", "&Нет" and "&Отменить", as the second test checks.
  QtFrameTest() : platform_(argc_, nullptr) {
    SetLocaleKey("ORBBUTTON",
                 Cp("&Выполнить,&Да,&Нет,&Прервать,По&вторить,П&ропустить,&Отменить,По&мощь"));
  }
  // Resets the locale so the next test starts without the captions set here.
  ~QtFrameTest() override { ResetLocale(); }

  // Runs f on the GUI thread; every check that touches a widget goes through here, since only that
  // thread may use widgets.
  void Gui(const std::function<void()>& f) { platform_.RunOnGui(f); }

  // Arranges for `act` to run on the GUI thread with the first open dialog
  // of type D as soon as one shows (the procedure is waiting for it then).
  template <typename D>
  void WhenOpen(std::function<void(D*)> act) {
    // The timer is built on the GUI thread and parented to the GUI object. It must be armed before
    // the procedure calls the blocking wait, since that call does not return until act answers the
    // dialog.
    Gui([this, act] {
      auto* timer = new QTimer(&platform_.gui());
      // Every 5 ms the open dialogs are scanned. The timer is stopped and scheduled for deletion
      // before act runs, so each WhenOpen handles exactly one dialog, even if act takes long.
      QObject::connect(timer, &QTimer::timeout, [this, timer, act] {
        for (QWidget* w : platform_.gui().OpenDialogs()) {
          if (auto* d = dynamic_cast<D*>(w)) {
            timer->stop();
            timer->deleteLater();
            act(d);
            return;
          }
        }
      });
      timer->start(5);
    });
  }

  // Host looks a window up by the id CurrentWindowId returned; Item gives the QAction behind a
  // menu control, by the negative numbers of MenuNumber.
  WindowHost& Host(int id) { return *platform_.gui().Window(id); }
  QMainWindow* Main(int id) { return dynamic_cast<QMainWindow*>(Host(id).top()); }
  QAction* Item(int window, int number) { return Host(window).Control(number)->Action(); }

  int argc_ = 0;
  QtPlatform platform_;
};

TEST_F(QtFrameTest, MenuToolbarAndStatusBar) {
  Watchdog dog(60s, "MenuToolbarAndStatusBar");
  RunProgram(platform_, [&] {
    ASSERT_EQ(OpenWindow(kFrame), 0);
    const int frame = CurrentWindowId();
    // The last argument is the zone counted from 1, so the text lands in zones[2], as checked
    // below. It is set right after OpenWindow, before the open event is taken.
    SetPropText(0, Prop::kStatusText, Cp("Среда, 12.12.24"), 3);
    ASSERT_TRUE(AwaitEvent(kEventOpenWindow));
    Gui([&] {
      QMainWindow* main = Main(frame);
      ASSERT_NE(main, nullptr);
      EXPECT_EQ(main->windowTitle(), "Книга доходов-расходов");
      EXPECT_NE(dynamic_cast<QMdiArea*>(main->centralWidget()), nullptr);

      const QList<QAction*> bar = main->menuBar()->actions();
      // Only the kMenu entries and the level-0 items appear on the bar; the level-1 items sit
      // inside the two menus.
      EXPECT_EQ(Texts(bar), QStringList({"&Таблицы", "&О программе", "&Служебные", "&Выход"}));
      ASSERT_EQ(bar.size(), 4);
      ASSERT_NE(bar[0]->menu(), nullptr);
      EXPECT_EQ(Texts(bar[0]->menu()->actions()),
                QStringList({"&Книга доходов-расходов", "&Валюта", "&Персоны", "&Группа", "К&атегория",
                             "&Фирмы"}));
      EXPECT_EQ(bar[1]->menu(), nullptr) << "an item right on the menu bar";
      ASSERT_NE(bar[2]->menu(), nullptr);
      EXPECT_EQ(Texts(bar[2]->menu()->actions()),
                QStringList({"&Настройки принтера", "&Пароль", "&Опции", "&Архивация", "&Восстановление"}));
      // ?MISK, although a menu, has a number, and Item returns the bar's action for it. That is
      // what lets Disable(kMisk) below grey the whole menu at once.
      EXPECT_EQ(Item(frame, kMisk), bar[2]);
      EXPECT_EQ(Item(frame, kBrowseTally), bar[0]->menu()->actions().front());

      QStatusBar* status = main->statusBar();
      ASSERT_NE(status, nullptr);
      // Only direct children are counted, so labels nested deeper in the status bar are not taken
      // for zones.
      const QList<QLabel*> zones = status->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
      ASSERT_EQ(zones.size(), 3);
      const DialogUnits& u = Host(frame).units();
      EXPECT_EQ(zones[1]->width(), u.XToPx(80));
      EXPECT_EQ(zones[2]->width(), u.XToPx(110));
      EXPECT_GT(zones[0]->width(), zones[2]->width()) << "the first zone takes the rest";
      EXPECT_EQ(zones[2]->text(), "Среда, 12.12.24");

      QToolBar* toolbar = main->findChild<QToolBar*>();
      ASSERT_NE(toolbar, nullptr);
      auto* button = dynamic_cast<QPushButton*>(Host(frame).Control(kToolbarButton)->widget());
      ASSERT_NE(button, nullptr);
      EXPECT_TRUE(toolbar->isAncestorOf(button));
      EXPECT_EQ(button->toolTip(), "Книга доходов-расходов");
      // The button's at of {2, 1} is converted to pixels relative to the toolbar, not to the
      // frame.
      EXPECT_EQ(button->pos(), QPoint(u.XToPx(2), u.YToPx(1))) << "placed within the toolbar";

      // A menu item under the mouse shows its message in the first zone.
      bar[0]->menu()->actions()[1]->hover();
      EXPECT_EQ(Host(frame).StatusTexts().front(), "Просмотр валют");
    });

    // A menu item and a toolbar button reach the procedure.
    Gui([&] { Item(frame, kBrowseTally)->trigger(); });
    ASSERT_TRUE(AwaitEvent(kEventAccepted, kBrowseTally));
    Gui([&] { QTest::mouseClick(Host(frame).Control(kToolbarButton)->widget(), Qt::LeftButton); });
    ASSERT_TRUE(AwaitEvent(kEventAccepted, kToolbarButton));

    // The procedure disables a whole menu (a restricted user).
    Disable(kMisk);
    DisplayControl();
    Gui([&] { EXPECT_FALSE(Item(frame, kMisk)->isEnabled()); });
    Enable(kMisk);
    DisplayControl();
    Gui([&] {
      EXPECT_TRUE(Item(frame, kMisk)->isEnabled());
      testing::SaveScreen(Main(frame), "frame");
    });

    // The user resizes the frame; the engine keeps its minimum.
    SetProp(0, Prop::kMinWidth, 300);
    Gui([&] { Main(frame)->resize(Host(frame).units().XToPx(360), Main(frame)->height()); });
    ASSERT_TRUE(AwaitEvent(kEventSized));
    EXPECT_EQ(GetProp(0, Prop::kWidth), 360);
    Gui([&] { Main(frame)->resize(Host(frame).units().XToPx(200), Main(frame)->height()); });
    ASSERT_TRUE(AwaitEvent(kEventSized));
    EXPECT_EQ(GetProp(0, Prop::kWidth), 300);
    Gui([&] { EXPECT_EQ(Main(frame)->width(), Host(frame).units().XToPx(300)); });

    // "&Выход" closes the frame by the standard action.
    Gui([&] { Item(frame, kExit)->trigger(); });
    ASSERT_TRUE(AwaitEvent(kEventCloseWindow));
    EXPECT_FALSE(Accept());
    CloseWindow();
  });
  Gui([&] { EXPECT_TRUE(platform_.gui().WindowIds().empty()); });
}

// A child on its own thread: it shows inside the frame, its focused field's
// message shows in the frame's status bar, and its waits for the user are
// answered while the frame's thread goes on.
TEST_F(QtFrameTest, ChildWindowAndWaitsForTheUser) {
  Watchdog dog(90s, "ChildWindowAndWaitsForTheUser");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // An empty file is created so the open dialog has an existing file to select; the inner block
  // closes it before any dialog runs.
  const QString existing = dir.filePath(QStringLiteral("Penwick.dat"));
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  int frame = 0;
  // A 20-character string variable, bound below to the entry ?GLO:ENCRYPT through kCode.
  Variable code(kString, 20);

  // Body of the child thread started by StartThread; its window opens as an MDI child of the
  // frame, whose id the frame's thread stored in frame before starting it.
  auto child = [&] {
    ASSERT_EQ(OpenWindow(kChild), 0);
    const int id = CurrentWindowId();
    BindUse(kCode, &code.Ref());
    ASSERT_TRUE(AwaitEvent(kEventOpenWindow));
    Gui([&] {
      QMdiSubWindow* sub = Host(id).subwindow();
      ASSERT_NE(sub, nullptr);
      EXPECT_EQ(sub->mdiArea(), Host(frame).mdi_area());
      EXPECT_EQ(sub->windowTitle(), "Данные доходов-расходов");
      const DialogUnits& u = Host(id).units();
      // The client's top-left is mapped into the MDI area's viewport, so the rectangle is in the
      // same coordinates that kChild.at describes.
      const QRect client(Host(id).client()->mapTo(sub->mdiArea()->viewport(), QPoint(0, 0)),
                         Host(id).client()->size());
      EXPECT_EQ(client, u.ToPx(kChild.at)) << "the client area where the definition puts it";
      // Only the entry has a msg here; the message appears in the frame's status bar, not in the
      // child.
      EXPECT_EQ(Host(frame).StatusTexts().front(), "Код шифрования")
          << "the focused field's message in the frame's status bar";
      testing::SaveScreen(Main(frame), "frame-child");
    });
    // Moved to the area's very top, the child keeps its title bar in view.
    SetProp(0, Prop::kYPos, 0);
    DisplayControl();
    Gui([&] {
      QMdiSubWindow* sub = Host(id).subwindow();
      EXPECT_EQ(sub->y(), 0);
      EXPECT_GE(Host(id).client()->mapTo(sub->mdiArea()->viewport(), QPoint(0, 0)).y(),
                sub->contentsMargins().top());
    });

    // A question with the ORBBUTTON captions, in the fixed order.
    QStringList captions;
    QString default_caption, title, text;
    // Armed before MessageBox, which blocks this thread until the box is answered. The handler
    // clicks "&Да", so MessageBox returns kButtonYes.
    WhenOpen<QMessageBox>([&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
      for (QAbstractButton* b : box->buttons()) captions << b->text();
      default_caption = box->defaultButton() ? box->defaultButton()->text() : QString();
      EXPECT_EQ(box->icon(), QMessageBox::Question);
      testing::SaveScreen(box, "message");
      for (QAbstractButton* b : box->buttons())
        if (b->text() == "&Да") b->click();
    });
    // The "|" in the text becomes a line break. The buttons show in the order Yes, No, Cancel, and
    // kButtonNo makes "&Нет" the default.
    const int answer = MessageBox(Cp("Добавить новую запись?|Запись не найдена в списке."),
                                  Cp("Запись не найдена"), MessageIcon::kQuestion,
                                  kButtonYes | kButtonNo | kButtonCancel, kButtonNo);
    EXPECT_EQ(answer, kButtonYes);
    EXPECT_EQ(title, "Запись не найдена");
    EXPECT_EQ(text, "Добавить новую запись?\nЗапись не найдена в списке.");
    EXPECT_EQ(captions, QStringList({"&Да", "&Нет", "&Отменить"}));
    EXPECT_EQ(default_caption, "&Нет");

    // Escape is the cancel button; without one, the close box answers the default.
    struct Dismissal {
      const char* name;
      int buttons;
      int default_button;
      std::function<void(QMessageBox*)> act;
      int expected;
    } dismissals[] = {
        {"Escape", kButtonOk | kButtonCancel, kButtonOk,
         [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, kButtonCancel},
        {"close box", kButtonYes | kButtonNo, kButtonNo, [](QMessageBox* box) { box->close(); }, kButtonNo},
        {"Enter takes the default", kButtonAbort | kButtonRetry | kButtonIgnore, kButtonRetry,
         [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, kButtonRetry},
    };
    for (const Dismissal& d : dismissals) {
      // A new watcher is armed for each box, since each one deletes itself after handling a single
      // dialog.
      WhenOpen<QMessageBox>(d.act);
      EXPECT_EQ(MessageBox(Cp("Текст"), Cp("Вопрос"), MessageIcon::kExclamation, d.buttons, d.default_button),
                d.expected)
          << d.name;
    }

    // The right-click menu of a browse.
    WhenOpen<QMenu>([&](QMenu* menu) {
      const QList<QAction*> top = menu->actions();
      EXPECT_EQ(Texts(top), QStringList({"&Доб.", "&Изм.", "-", "Спрятать/показать колонку"}));
      EXPECT_FALSE(top[1]->isEnabled()) << "a disabled button greys its entry";
      ASSERT_NE(top[3]->menu(), nullptr);
      const QList<QAction*> columns = top[3]->menu()->actions();
      EXPECT_EQ(Texts(columns), QStringList({"Дата", "Сумма"}));
      EXPECT_TRUE(columns[0]->isChecked());
      EXPECT_FALSE(columns[1]->isChecked());
      columns[1]->trigger();
      menu->close();
    });
    // Entries are numbered in order, skipping the separator and the submenu's own entry: &Доб. is
    // 1, &Изм. 2, Дата 3 and Сумма 4. Triggering Сумма therefore returns 4.
    EXPECT_EQ(Popup(Cp("&Доб.|~&Изм.|-|Спрятать/показать колонку{+Дата|-Сумма}")), 4);
    // A menu closed without a choice returns 0.
    WhenOpen<QMenu>([](QMenu* menu) { menu->close(); });
    EXPECT_EQ(Popup(Cp("&Доб.|&Изм.")), 0) << "dismissed";

    // File dialogs with the filters of the program.
    WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
      EXPECT_EQ(dialog->windowTitle(), "Открыть файл");
      EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
      EXPECT_EQ(dialog->nameFilters(), QStringList({"Файлы базы данных (*.dat)", "Все файлы (*)"}));
      dialog->setDirectory(dir.path());
      dialog->selectFile(existing);
      // accept is invoked directly because this already runs on the GUI thread. ChooseFile then
      // returns true and replaces the initial name in path with the chosen full path.
      QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    std::string path = "Penwick.dat";
    EXPECT_TRUE(ChooseFile(Cp("Открыть файл"), path, Cp("Файлы базы данных|*.dat|Все файлы|*.*"), false));
    EXPECT_EQ(path, existing.toStdString());

    WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
      EXPECT_EQ(dialog->windowTitle(), "Сохранить файл как");
      EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
      dialog->reject();
    });
    path = "Tally.dbf";
    // true asks for a save dialog; rejecting it makes ChooseFile return false and leave path as it
    // was.
    EXPECT_FALSE(ChooseFile(Cp("Сохранить файл как"), path, Cp("Файлы базы данных|*.dbf|Все файлы|*.*"), true));
    EXPECT_EQ(path, "Tally.dbf") << "a cancelled dialog leaves the name";

    // A rejected print dialog makes PrinterSetup return false.
    WhenOpen<QPrintDialog>([](QPrintDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(PrinterSetup());

    // The close box of the child.
    Gui([&] { Host(id).subwindow()->close(); });
    ASSERT_TRUE(AwaitEvent(kEventCloseWindow));
    EXPECT_FALSE(Accept());
    CloseWindow();
    // The third argument names the thread. Number 1 is the frame's thread, whose
    // AwaitEvent(kEventCompleted) ends on this event.
    PostEvent(kEventCompleted, 0, 1);
  };

  RunProgram(platform_, [&] {
    ASSERT_EQ(OpenWindow(kFrame), 0);
    frame = CurrentWindowId();
    ASSERT_TRUE(AwaitEvent(kEventOpenWindow));
    // A non-zero result means the child thread started; the frame's thread then waits in its own
    // Accept loop while the child runs.
    ASSERT_NE(StartThread(child, 25000), 0);
    ASSERT_TRUE(AwaitEvent(kEventCompleted));
    // The frame posts a close to itself and takes it, which ends its Accept loop and lets
    // RunProgram return.
    PostEvent(kEventCloseWindow);
    AwaitEvent(kEventCloseWindow);
  });
}

// A child maximised, iconised and restored by the program and by the user,
// and a frame maximised by the program.
TEST_F(QtFrameTest, ChildMaximisedIconisedAndRestored) {
  Watchdog dog(60s, "ChildMaximisedIconisedAndRestored");
  int frame = 0;
  auto child = [&] {
    ASSERT_EQ(OpenWindow(kChild), 0);
    const int id = CurrentWindowId();
    ASSERT_TRUE(AwaitEvent(kEventOpenWindow));
    // units is read on the GUI thread; the pointer is used later only inside Gui lambdas.
    const DialogUnits* units = nullptr;
    Gui([&] { units = &Host(id).units(); });
    // client_in_area touches widgets, so it is called only from inside Gui lambdas.
    auto client_in_area = [&] {
      QMdiSubWindow* sub = Host(id).subwindow();
      return QRect(Host(id).client()->mapTo(sub->mdiArea()->viewport(), QPoint(0, 0)),
                   Host(id).client()->size());
    };

    // Maximised by the program, the subwindow covers the whole viewport of the frame's MDI area.
    SetProp(0, Prop::kMaximize, 1);
    Gui([&] {
      QMdiSubWindow* sub = Host(id).subwindow();
      EXPECT_TRUE(sub->isMaximized());
      EXPECT_EQ(sub->geometry(), sub->mdiArea()->viewport()->rect()) << "it fills the frame's area";
      testing::SaveScreen(Main(frame), "frame-child-maximized");
    });
    SetProp(0, Prop::kMaximize, 0);
    Gui([&] {
      EXPECT_FALSE(Host(id).subwindow()->isMaximized());
      EXPECT_EQ(client_in_area(), units->ToPx(kChild.at)) << "back at its normal place";
    });

    // The user's buttons: each raises the request and then the result.
    struct Step {
      const char* name;
      std::function<void(QMdiSubWindow*)> act;
      int request, done;
      int maximized, iconized;
    } steps[] = {
        {"minimise", [](QMdiSubWindow* sub) { sub->showMinimized(); }, kEventIconize, kEventIconized, 0, 1},
        {"restore", [](QMdiSubWindow* sub) { sub->showNormal(); }, kEventRestore, kEventRestored, 0, 0},
        {"maximise", [](QMdiSubWindow* sub) { sub->showMaximized(); }, kEventMaximize, kEventMaximized, 1, 0},
    };
    // The steps run in order: minimise gives iconized 1, restore gives 0 and 0, and maximise
    // leaves the child maximised for the check below.
    for (const Step& step : steps) {
      Gui([&] { step.act(Host(id).subwindow()); });
      ASSERT_TRUE(AwaitEvent(step.request)) << step.name;
      ASSERT_TRUE(AwaitEvent(step.done)) << step.name;
      EXPECT_EQ(GetProp(0, Prop::kMaximize), step.maximized) << step.name;
      EXPECT_EQ(GetProp(0, Prop::kIconize), step.iconized) << step.name;
    }
    // Closed maximised, the normal place is still known.
    SetProp(0, Prop::kMaximize, 0);
    EXPECT_EQ(GetProp(0, Prop::kWidth), kChild.at.width);
    Gui([&] { EXPECT_EQ(client_in_area(), units->ToPx(kChild.at)); });
    PostEvent(kEventCloseWindow);
    AwaitEvent(kEventCloseWindow);
    CloseWindow();
    PostEvent(kEventCompleted, 0, 1);
  };

  RunProgram(platform_, [&] {
    ASSERT_EQ(OpenWindow(kFrame), 0);
    frame = CurrentWindowId();
    ASSERT_TRUE(AwaitEvent(kEventOpenWindow));
    // The frame is maximised by the program before the child starts, so the child's later maximise
    // fills the larger area.
    SetProp(0, Prop::kMaximize, 1);
    Gui([&] { EXPECT_TRUE(Main(frame)->isMaximized()); });
    ASSERT_NE(StartThread(child, 25000), 0);
    ASSERT_TRUE(AwaitEvent(kEventCompleted));
    PostEvent(kEventCloseWindow);
    AwaitEvent(kEventCloseWindow);
  });
}

// The user brings another child to the front: its procedure gains the
// focus and the other loses it.
TEST_F(QtFrameTest, UserActivatesAnotherChild) {
  Watchdog dog(60s, "UserActivatesAnotherChild");
  int ids[2] = {0, 0};
  std::vector<std::string> seen[2];  // runtime threads only, under the runtime lock
  // child(which) returns a lambda holding its own copy of which, since the parameter is gone once
  // child returns and the thread runs later.
  auto child = [&](int which) {
    return [&, which] {
      if (OpenWindow(kChild) != 0) return;
      ids[which] = CurrentWindowId();
      // Focus events are recorded until the frame posts kEventCompleted to this thread.
      while (Accept()) {
        if (Event() == kEventGainFocus) seen[which].push_back("gain");
        if (Event() == kEventLoseFocus) seen[which].push_back("lose");
        if (Event() == kEventCompleted) break;
      }
      CloseWindow();
    };
  };
  RunProgram(platform_, [&] {
    ASSERT_EQ(OpenWindow(kFrame), 0);
    ASSERT_TRUE(AwaitEvent(kEventOpenWindow));
    // The frame waits on its timer while the children run.
    auto wait_until = [&](const std::function<bool()>& done) {
      SetProp(0, Prop::kTimer, 1);
      while (!done())
        if (!AwaitEvent(kEventTimer)) return false;
      SetProp(0, Prop::kTimer, 0);
      return true;
    };
    const int first = StartThread(child(0), 25000);
    ASSERT_TRUE(wait_until([&] { return ids[0] != 0; }));
    const int second = StartThread(child(1), 25000);
    // The first child gains focus on opening and loses it when the second opens; the second has
    // gained it once, so the sizes are 2 and 1.
    ASSERT_TRUE(wait_until([&] { return ids[1] != 0 && seen[0].size() == 2 && seen[1].size() == 1; }));
    EXPECT_EQ(seen[0], std::vector<std::string>({"gain", "lose"})) << "opened, then the second opened";
    EXPECT_EQ(seen[1], std::vector<std::string>({"gain"}));

    // Activating the first subwindow as the user would adds "gain" to the first child (size 3) and
    // "lose" to the second (size 2).
    Gui([&] {
      QMdiSubWindow* sub = Host(ids[0]).subwindow();
      sub->mdiArea()->setActiveSubWindow(sub);
    });
    ASSERT_TRUE(wait_until([&] { return seen[0].size() == 3 && seen[1].size() == 2; }));
    EXPECT_EQ(seen[0].back(), "gain");
    EXPECT_EQ(seen[1].back(), "lose");

    // Each child is sent kEventCompleted by the number StartThread returned. ActiveThreads() drops
    // to 1 once both have closed, leaving only the frame's thread.
    PostEvent(kEventCompleted, 0, first);
    PostEvent(kEventCompleted, 0, second);
    ASSERT_TRUE(wait_until([] { return ActiveThreads() == 1; }));
    PostEvent(kEventCloseWindow);
    AwaitEvent(kEventCloseWindow);
  });
}

// Two threads wait for the user at once; each gets its own answer, in
// whatever order the user gives them.
TEST_F(QtFrameTest, TwoWaitsOpenAtOnce) {
  Watchdog dog(60s, "TwoWaitsOpenAtOnce");
  int first = 0, second = 0;
  // Each thread calls ShowMessage on the platform directly, without the engine, and blocks until
  // its own box is answered.
  std::thread a([&] {
    MessageRequest r;
    r.caption = "Первый";
    r.text = "1";
    r.buttons = {{kButtonOk, "OK"}, {kButtonCancel, "Cancel"}};
    first = platform_.ShowMessage(r);
  });
  std::thread b([&] {
    MessageRequest r;
    r.caption = "Второй";
    r.text = "2";
    r.buttons = {{kButtonYes, "Yes"}, {kButtonNo, "No"}};
    second = platform_.ShowMessage(r);
  });
  QMessageBox* boxes[2] = {};
  // Answer the second box first, then the first.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : platform_.gui().OpenDialogs())
      if (auto* box = dynamic_cast<QMessageBox*>(w)) boxes[box->windowTitle() == "Первый" ? 0 : 1] = box;
    if (!boxes[0] || !boxes[1]) return;
    poll.stop();
    // buttons()[1] is each box's second button, Cancel for the first box and No for the second.
    // The second box is answered first, and each thread must still get its own answer.
    boxes[1]->buttons()[1]->click();
    boxes[0]->buttons()[1]->click();
    // The loop exits 50 ms later so Run returns; only then are the threads joined.
    QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
  });
  poll.start(5);
  platform_.Run();
  a.join();
  b.join();
  EXPECT_EQ(first, kButtonCancel);
  EXPECT_EQ(second, kButtonNo);
}

// When the program halts, open waits answer at once: a message box its
// default button, later waits too.
TEST_F(QtFrameTest, CancelledWaitsAnswerAtOnce) {
  Watchdog dog(60s, "CancelledWaitsAnswerAtOnce");
  int answer = 0;
  int later = 0;
  bool chose = true;
  // After CancelWaits, the open box answers its default kButtonNo. The next ShowMessage gives the
  // default at once, and ChooseFile returns false. ProgramEnded then ends Run, which has no other
  // exit in this test.
  std::thread t([&] {
    MessageRequest r;
    r.caption = "Вопрос";
    r.text = "?";
    r.buttons = {{kButtonYes, "&Да"}, {kButtonNo, "&Нет"}};
    r.default_button = kButtonNo;
    answer = platform_.ShowMessage(r);
    later = platform_.ShowMessage(r);
    std::string path;
    FileDialogRequest file;
    file.title = "Файл";
    chose = platform_.ChooseFile(file, path);
    platform_.ProgramEnded(0);
  });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Waits are cancelled as soon as any dialog is open, that is while the first box is up.
    if (platform_.gui().OpenDialogs().empty()) return;
    poll.stop();
    platform_.CancelWaits();
  });
  poll.start(5);
  platform_.Run();
  t.join();
  EXPECT_EQ(answer, kButtonNo);
  EXPECT_EQ(later, kButtonNo);
  EXPECT_FALSE(chose);
  EXPECT_TRUE(platform_.gui().OpenDialogs().empty()) << "the box was closed";
}

// The window system reports each state asked of it some time later; the
// reports of states the program has already left again are not the user's
// (taken for them, the engine and the window would bounce between states).
TEST_F(QtFrameTest, LateStateReportsAreNotTheUsers) {
  Watchdog dog(60s, "LateStateReportsAreNotTheUsers");
  std::vector<std::string> requests;
  int maximized_after = -1;
  RunProgram(platform_, [&] {
    ASSERT_EQ(OpenWindow(kFrame), 0);
    const int frame = CurrentWindowId();
    ASSERT_TRUE(AwaitEvent(kEventOpenWindow));
    // Three maximise-and-restore pairs are issued back to back; the window system reports each of
    // these states some time later.
    for (int i = 0; i < 3; ++i) {
      SetProp(0, Prop::kMaximize, 1);
      SetProp(0, Prop::kMaximize, 0);
    }
    // The loop takes events until 10 timer ticks have passed, recording any maximise, restore or
    // iconise request. None may appear, since each would be a late report taken for the user's.
    SetProp(0, Prop::kTimer, 5);
    for (int ticks = 0; ticks < 10 && Accept();) {
      if (Event() == kEventTimer) ++ticks;
      if (Event() == kEventMaximize || Event() == kEventRestore || Event() == kEventIconize)
        requests.emplace_back(EventName(Event()));
    }
    // The engine and the window must both end not maximised, the last state the program asked for.
    maximized_after = GetProp(0, Prop::kMaximize);
    Gui([&] { EXPECT_FALSE(Main(frame)->isMaximized()); });
    PostEvent(kEventCloseWindow);
    AwaitEvent(kEventCloseWindow);
  });
  EXPECT_EQ(requests, std::vector<std::string>());
  EXPECT_EQ(maximized_after, 0);
}

// Each icon of a message box, one given by a picture file, and one whose
// file cannot be read; Enter answers the default button.
TEST_F(QtFrameTest, MessageBoxIcons) {
  Watchdog dog(60s, "MessageBoxIcons");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString picture = dir.filePath(QStringLiteral("Tally.png"));
  {
    // A 16 by 16 PNG gives the named icon a readable file.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picture));
  }
  struct Case {
    const char* name;
    MessageIcon icon;
    std::string icon_name;
    QMessageBox::Icon shown;
    bool own_picture;
    int default_button;
  };
  // Each standard icon maps to a Qt icon. A readable picture shows as NoIcon with its own pixmap,
  // while an unreadable file falls back to Information. The default buttons alternate between OK
  // and Cancel.
  const Case cases[] = {
      {"none", MessageIcon::kNone, "", QMessageBox::NoIcon, false, kButtonOk},
      {"hand", MessageIcon::kHand, "", QMessageBox::Critical, false, kButtonCancel},
      {"question", MessageIcon::kQuestion, "", QMessageBox::Question, false, kButtonOk},
      {"exclamation", MessageIcon::kExclamation, "", QMessageBox::Warning, false, kButtonCancel},
      {"asterisk", MessageIcon::kAsterisk, "", QMessageBox::Information, false, kButtonOk},
      {"a picture file", MessageIcon::kNamed, picture.toStdString(), QMessageBox::NoIcon, true, kButtonOk},
      {"a file that cannot be read", MessageIcon::kNamed, "/nonexistent/Tally.ico", QMessageBox::Information,
       false, kButtonCancel},
  };
  struct Seen {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool picture = false;
    QString default_caption;
  };
  std::vector<Seen> seen(std::size(cases));
  std::vector<int> answers(std::size(cases), -1);
  // The boxes are shown one after another, each ShowMessage blocking until Return answers it;
  // ProgramEnded then ends Run.
  std::thread t([&] {
    for (size_t i = 0; i < std::size(cases); ++i) {
      MessageRequest r;
      r.caption = cases[i].name;
      r.text = "Текст";
      r.icon = cases[i].icon;
      r.icon_name = cases[i].icon_name;
      r.buttons = {{kButtonOk, "&Выполнить"}, {kButtonCancel, "&Отменить"}};
      r.default_button = cases[i].default_button;
      answers[i] = platform_.ShowMessage(r);
    }
    platform_.ProgramEnded(0);
  });
  size_t next = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : platform_.gui().OpenDialogs()) {
      auto* box = dynamic_cast<QMessageBox*>(w);
      // Only the box titled cases[next].name is taken, so a box still listed after it was answered
      // is not counted twice.
      if (!box || next >= seen.size() || box->windowTitle() != cases[next].name) continue;
      seen[next].icon = box->icon();
      seen[next].picture = !box->iconPixmap().isNull();
      seen[next].default_caption = box->defaultButton() ? box->defaultButton()->text() : QString();
      ++next;
      QTest::keyClick(box, Qt::Key_Return);
      return;
    }
  });
  poll.start(5);
  platform_.Run();
  t.join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(seen[i].icon, cases[i].shown);
    // A pixmap is present whenever a standard icon shows or a picture file was read. Only the
    // "none" case has neither.
    EXPECT_EQ(seen[i].picture, cases[i].shown != QMessageBox::NoIcon || cases[i].own_picture);
    // Return answers the default button, so both the caption and the answer follow default_button.
    EXPECT_EQ(seen[i].default_caption, cases[i].default_button == kButtonOk ? "&Выполнить" : "&Отменить");
    EXPECT_EQ(answers[i], cases[i].default_button);
  }
}

}  // namespace
}  // namespace pw::ui::qt
