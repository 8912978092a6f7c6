// The program itself on the Qt platform: the first-run window, the login
// window and the frame as the user sees them (pictures of them are saved
// when PENWICK_SCREENS names a folder).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "app/data_dictionary.h"
#include "app/globals.h"
#include "app/login.h"
#include "app/options.h"
#include "app/program.h"
#include "core/codepage.h"
#include "core/locale.h"
#include "core/profile.h"
#include "files/dispatch.h"
#include "qt_fixture.h"
#include "ui/qt/control_item.h"
#include "ui/qt/gui_host.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/window_host.h"
#include "ui/threads.h"

namespace pw::ui::qt {
namespace {

using namespace std::chrono_literals;

// Steps run on the GUI thread, each once what it waits for shows.
class GuiSteps {
 public:
  // ready is polled on each tick; act runs once, the first time ready returns true, and the step
  // is then dropped.
  struct Step {
    const char* name;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  // Copies the steps into a deque and polls the front one every 5 ms on the GUI thread. Steps run
  // strictly in order, so a step whose ready never turns true blocks every later one. left() and
  // last() then show where the run stopped.
  explicit GuiSteps(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // Only the front step is tested; later steps wait even if their conditions already hold.
      if (steps_.empty() || !steps_.front().ready()) return;
      // The name is recorded before act runs, so a step whose act stops at a failed ASSERT still
      // shows as the last one reached.
      last_ = steps_.front().name;
      steps_.front().act();
      steps_.pop_front();
    });
    // The timer fires only while an event loop runs, which is inside RunProgram, so a GuiSteps
    // must be built before RunProgram is called.
    timer_.start(5);
  }
  size_t left() const { return steps_.size(); }
  const std::string& last() const { return last_; }

 private:
  std::deque<Step> steps_;
  std::string last_;
  QTimer timer_;
};

class QtProgramTest : public ::testing::Test {
 protected:
  // Each test gets a new temporary folder, cleared globals and a program prepared with that folder
  // as both of its paths.
  QtProgramTest() : platform_(argc_, nullptr) {
    char pattern[] = "/tmp/pw_qtprog_XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer and returns it; the result is copied into dir_
    // before pattern goes out of scope.
    dir_ = mkdtemp(pattern);
    app::ResetGlobals();
    std::string error;
    EXPECT_TRUE(app::PrepareProgram(dir_, dir_, error)) << error;
  }
  // Closes the password file before the folder is removed, then clears the globals and the locale
  // so the next test starts from the same state.
  ~QtProgramTest() override {
    files::Close(app::PasswFile());
    std::system(("rm -rf '" + dir_ + "'").c_str());
    app::ResetGlobals();
    ResetLocale();
  }
  // The shown window with this caption.
  WindowHost* Shown(const QString& caption) {
    // Returns the first window the GUI host knows whose top widget is visible and has this
    // caption. Hidden and closed windows don't count, which is how the tests see a dialog go away.
    for (int id : platform_.gui().WindowIds()) {
      WindowHost* w = platform_.gui().Window(id);
      if (w && w->top() && w->top()->isVisible() && w->top()->windowTitle() == caption) return w;
    }
    return nullptr;
  }
  // The frame once the start-up window `dialog` is gone and the frame has
  // written its day and date.
  bool FrameReady(const QString& dialog) {
    WindowHost* frame = Shown("Книга доходов-расходов");
    // Status zone 2 holds the day and date; testing that its text is not empty waits until the
    // frame has filled it, not merely made it.
    return frame && !Shown(dialog) && frame->StatusTexts().size() >= 3 && !frame->StatusTexts()[2].isEmpty();
  }
  // Returns the first control of w whose widget is a W, skipping null items. For push buttons the
  // caption must also equal text.
  template <typename W>
  static W* Find(WindowHost* w, const QString& text = {}) {
    for (ControlItem* item : w->Controls()) {
      W* widget = item ? dynamic_cast<W*>(item->widget()) : nullptr;
      if (!widget) continue;
      if constexpr (std::is_same_v<W, QPushButton>) {
        if (widget->text() != text) continue;
      }
      return widget;
    }
    return nullptr;
  }

  // The texts of every label control in w, in control order, empty ones included; the About step
  // uses an empty entry to see that a label is not yet filled.
  static QStringList Labels(WindowHost* w) {
    QStringList texts;
    for (ControlItem* item : w->Controls())
      if (auto* label = item ? dynamic_cast<QLabel*>(item->widget()) : nullptr) texts << label->text();
    return texts;
  }
  // The texts of `w`'s prompts and buttons that do not fit their widgets.
  static QStringList Clipped(WindowHost* w) {
    QStringList out;
    for (ControlItem* item : w->Controls()) {
      QWidget* widget = item ? item->widget() : nullptr;
      if (!widget || widget->isHidden()) continue;
      // A word-wrapping label fits when its height at the available width is within its height; a
      // single-line label fits when its text's advance is within its width.
      if (auto* label = dynamic_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
        const QRect room = label->contentsRect();
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(room.width()) <= room.height()
                              : label->fontMetrics().horizontalAdvance(label->text()) <= room.width();
        if (!fits) out << label->text();
      } else if (auto* choice = dynamic_cast<QAbstractButton*>(widget);
                 choice && !dynamic_cast<QPushButton*>(widget)) {
        // A check box or radio: its box and its text.
        if (choice->sizeHint().width() > choice->width()) out << choice->text();
      } else if (auto* button = dynamic_cast<QPushButton*>(widget)) {
        // The & marker is removed from a copy before measuring, so the reported text still has it.
        // The text must leave at least 8 px of the button's width free.
        if (button->fontMetrics().horizontalAdvance(button->text().remove(QLatin1Char('&'))) >
            button->width() - 8)
          out << button->text();
      }
    }
    // A text that reaches into a panel or group box lies wholly inside it
    // (else the box's edge runs through it).
    std::vector<QRect> boxes;
    // The boxes are group boxes and frames that are not labels (QLabel derives from QFrame). Each
    // is mapped into the top window's coordinates, so controls with different parents can be
    // compared.
    for (ControlItem* item : w->Controls()) {
      QWidget* widget = item ? item->widget() : nullptr;
      if (widget && !widget->isHidden() &&
          (dynamic_cast<QGroupBox*>(widget) ||
           (dynamic_cast<QFrame*>(widget) && !dynamic_cast<QLabel*>(widget))))
        boxes.push_back(QRect(widget->mapTo(w->top(), QPoint(0, 0)), widget->size()));
    }
    for (ControlItem* item : w->Controls()) {
      auto* label = item ? dynamic_cast<QLabel*>(item->widget()) : nullptr;
      if (!label || label->isHidden() || label->text().isEmpty()) continue;
      const QRect at(label->mapTo(w->top(), QPoint(0, 0)), label->size());
      for (const QRect& box : boxes)
        if (box.intersects(at) && !box.contains(at)) out << label->text() + " (on a box's edge)";
    }
    return out;
  }

  // Declared before platform_, so it is initialised before the platform's constructor receives it.
  int argc_ = 0;
  QtPlatform platform_;
  std::string dir_;
};

// Unlike TheLoginWindow, this test writes no user records beforehand, and the program opens with
// the encryption-code window. Apply leads to the frame, and closing the frame lets RunProgram
// return.
TEST_F(QtProgramTest, FirstRunThenTheFrame) {
  testing::Watchdog dog(60s, "FirstRunThenTheFrame");
  GuiSteps steps({
      {"the encryption-code window", [&] { return Shown("Активация шифрования") != nullptr; },
       [&] {
         WindowHost* w = Shown("Активация шифрования");
         // Clipped gives the texts that don't fit, joined by |, so an empty string means all of
         // them fit and a failure names the ones that don't.
         EXPECT_EQ(Clipped(w).join("|").toStdString(), "");
         testing::SaveScreen(w->top(), "first_run");
         QPushButton* apply = Find<QPushButton>(w, "Применить");
         ASSERT_NE(apply, nullptr);
         QTest::mouseClick(apply, Qt::LeftButton);
       }},
      {"the frame with the day in its status bar", [&] { return FrameReady("Активация шифрования"); },
       [&] {
         WindowHost* w = Shown("Книга доходов-расходов");
         const QString day = w->StatusTexts().value(2);
         EXPECT_TRUE(day.contains(", ")) << w->StatusTexts().join("|").toStdString();
         // The day and date fit their zone, and so does the longest of them.
         QLabel* zone = nullptr;
         for (QLabel* label : w->top()->findChildren<QLabel*>())
           if (label->text() == day) zone = label;
         ASSERT_NE(zone, nullptr);
         // Besides today's text, a long fixed sample is measured, so a longer day and date would
         // also fit the zone.
         for (const QString& text : {day, QStringLiteral("Воскресенье, Сентябрь 30, 2026")})
           EXPECT_LE(zone->fontMetrics().horizontalAdvance(text), zone->contentsRect().width())
               << text.toStdString();
         testing::SaveScreen(w->top(), "main_frame");
         w->top()->close();
       }},
  });
  EXPECT_EQ(RunProgram(platform_, app::ProgramBody), 0);
  // If some ready never held, the number of steps left and the name of the last one run show where
  // the program stalled.
  EXPECT_EQ(steps.left(), 0u) << "stopped after: " << steps.last();
  EXPECT_EQ(app::glo.password, 1);
}

TEST_F(QtProgramTest, TheLoginWindow) {
  testing::Watchdog dog(60s, "TheLoginWindow");
  {
    // Writes two records into the password file before the run, the master-password entry and a
    // second user with password pw1, so the program starts at the login window.
    files::FileDecl& passw = app::PasswFile();
    ASSERT_EQ(files::Create(passw), 0);
    ASSERT_EQ(files::Open(passw, files::kReadWrite | files::kDenyNone), 0);
    auto add = [&](std::string_view name, std::string_view password, std::string_view access) {
      // Blank-fills the record first, so fields not assigned are spaces. The name and access texts
      // are converted to code page 1251 before storing; the password is stored as given. 20, 10
      // and 12 are the lengths passed for each field.
      std::memset(passw.record, ' ', passw.RecordSize());
      std::string cp;
      Utf8ToCp1251(name, cp);
      app::AssignText(reinterpret_cast<char*>(app::FieldData(passw, app::pas::kName)), 20, cp);
      app::AssignText(reinterpret_cast<char*>(app::FieldData(passw, app::pas::kPassword)), 10, password);
      Utf8ToCp1251(access, cp);
      app::AssignText(reinterpret_cast<char*>(app::FieldData(passw, app::pas::kAccess)), 12, cp);
      ASSERT_EQ(files::Add(passw), 0);
    };
    add("код", app::kMasterPassword, "");
    add("Анна", "pw1", "Полный");
    files::Close(passw);
  }
  GuiSteps steps({
      {"the login window", [&] { return Shown("Ввод пароля доступа") != nullptr; },
       [&] {
         WindowHost* w = Shown("Ввод пароля доступа");
         // The first line edit in the login window is taken as the password field.
         QLineEdit* password = Find<QLineEdit>(w);
         ASSERT_NE(password, nullptr);
         // Focus goes to the field first, so the typed text and then Return reach it.
         password->setFocus(Qt::TabFocusReason);
         testing::TypeText(password, "pw1");
         EXPECT_EQ(Clipped(w).join("|").toStdString(), "");
         testing::SaveScreen(w->top(), "login");
         // Enter takes the password and presses the default button.
         QTest::keyClick(password, Qt::Key_Return);
       }},
      {"the frame: the About window", [&] { return FrameReady("Ввод пароля доступа"); },
       [&] {
         WindowHost* frame = Shown("Книга доходов-расходов");
         auto* main = dynamic_cast<QMainWindow*>(frame->top());
         ASSERT_NE(main, nullptr);
         // Finds the About action in the menu bar by its text, & marker included, and triggers it.
         for (QAction* a : main->menuBar()->actions())
           if (a->text() == "&О программе") a->trigger();
       }},
      // Once the procedure has shown the user (it binds the name after the
      // window opens).
      {"the About window shows the user",
       [&] {
         WindowHost* w = Shown("О программе");
         // An empty entry in Labels means some label is still unfilled, so the step waits until
         // there is none.
         return w && !Labels(w).contains(QString());
       },
       [&] {
         WindowHost* w = Shown("О программе");
         const QStringList texts = Labels(w);
         EXPECT_TRUE(texts.contains("Анна")) << texts.join("|").toStdString();
         EXPECT_TRUE(texts.contains("Книга расходов-доходов, V1.35")) << texts.join("|").toStdString();
         EXPECT_EQ(Clipped(w).join("|").toStdString(), "");
         testing::SaveScreen(w->top(), "about");
         QPushButton* close = Find<QPushButton>(w, "Закрыть");
         ASSERT_NE(close, nullptr);
         QTest::mouseClick(close, Qt::LeftButton);
       }},
      {"the frame again", [&] { return FrameReady("О программе"); },
       [&] { Shown("Книга доходов-расходов")->top()->close(); }},
  });
  EXPECT_EQ(RunProgram(platform_, app::ProgramBody), 0);
  EXPECT_EQ(steps.left(), 0u) << "stopped after: " << steps.last();
  EXPECT_EQ(app::glo.password, 2);
}

// The frame closed maximised by the user stores its normal place and opens
// maximised at the next start.
TEST_F(QtProgramTest, TheFrameReopensMaximised) {
  testing::Watchdog dog(60s, "TheFrameReopensMaximised");
  // The INI file in the test folder where the frame stores its place and state.
  const std::string ini = dir_ + "/penwick.INI";
  {
    // First run: after Apply the frame is maximised, and it is closed only once it reports itself
    // maximised, so the state stored is the maximised one.
    GuiSteps steps({
        {"the encryption-code window", [&] { return Shown("Активация шифрования") != nullptr; },
         [&] {
           QTest::mouseClick(Find<QPushButton>(Shown("Активация шифрования"), "Применить"), Qt::LeftButton);
         }},
        {"the frame, maximised", [&] { return FrameReady("Активация шифрования"); },
         [&] { Shown("Книга доходов-расходов")->top()->showMaximized(); }},
        {"closed", [&] { return Shown("Книга доходов-расходов")->top()->isMaximized(); },
         [&] { Shown("Книга доходов-расходов")->top()->close(); }},
    });
    EXPECT_EQ(RunProgram(platform_, app::ProgramBody), 0);
    EXPECT_EQ(steps.left(), 0u) << "stopped after: " << steps.last();
  }
  // Although the frame closed maximised, the stored width and height are its normal size, not the
  // maximised one.
  EXPECT_EQ(GetProfileString(ini, "Main", "MaximizeYes", ""), "Yes");
  EXPECT_EQ(GetProfileString(ini, "Main", "Width", ""), "480") << "the normal size";
  EXPECT_EQ(GetProfileString(ini, "Main", "Height", ""), "300");
  {
    // The window system reports the states asked of it late: give it up
    // to 10 s to settle (a bound for loaded machines, not a speed check).
    bool maximized = false;
    // Set by the first step when the frame is ready; the second step's time bound counts from it.
    std::chrono::steady_clock::time_point ready_at{};
    GuiSteps steps({
        {"the frame", [&] { return FrameReady("Ввод пароля доступа"); },
         [&] { ready_at = std::chrono::steady_clock::now(); }},
        {"maximised",
         [&] {
           return Shown("Книга доходов-расходов")->top()->isMaximized() ||
                  std::chrono::steady_clock::now() - ready_at > 10s;
         },
         [&] {
           // The state is read before closing and checked after RunProgram returns, when the frame
           // no longer exists.
           maximized = Shown("Книга доходов-расходов")->top()->isMaximized();
           Shown("Книга доходов-расходов")->top()->close();
         }},
    });
    EXPECT_EQ(RunProgram(platform_, app::ProgramBody), 0);
    EXPECT_EQ(steps.left(), 0u) << "stopped after: " << steps.last();
    EXPECT_TRUE(maximized);
  }
}

// The options and import-version windows: every text whole, none on a
// box's edge.
TEST_F(QtProgramTest, TheSmallWindowsShowTheirTextsWhole) {
  // procedure runs as the program body in place of ProgramBody, so its window opens directly.
  struct Case {
    const char* caption;
    const char* screen;
    void (*procedure)();
  };
  const Case cases[] = {
      {"Установка опций", "options", app::Options},
      {"Выбор версии программы для импорта", "select_import", app::SelectImport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // Both cases run inside one test, so they share one fixture: the same folder, globals and
    // platform, with a separate watchdog and separate steps for each RunProgram.
    testing::Watchdog dog(60s, c.caption);
    GuiSteps steps({
        {"the window", [&] { return Shown(c.caption) != nullptr; },
         [&] {
           WindowHost* w = Shown(c.caption);
           EXPECT_EQ(Clipped(w).join("|").toStdString(), "");
           testing::SaveScreen(w->top(), c.screen);
           // Closing the window lets the procedure, and with it RunProgram, return.
           w->top()->close();
         }},
    });
    EXPECT_EQ(RunProgram(platform_, c.procedure), 0);
    EXPECT_EQ(steps.left(), 0u);
  }
}

}  // namespace
}  // namespace pw::ui::qt
