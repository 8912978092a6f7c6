// The program itself on the Qt platform: the first-run window, the login
// window and the frame as the user sees them (pictures of them are saved
// when PENWICK_SCREENS names a folder).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "app/data_dictionary.h"
#include "app/globals.h"
#include "app/login.h"
#include "app/program.h"
#include "core/codepage.h"
#include "core/locale.h"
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
  struct Step {
    const char* name;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  explicit GuiSteps(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (steps_.empty() || !steps_.front().ready()) return;
      last_ = steps_.front().name;
      steps_.front().act();
      steps_.pop_front();
    });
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
  QtProgramTest() : platform_(argc_, nullptr) {
    char pattern[] = "/tmp/pw_qtprog_XXXXXX";
    dir_ = mkdtemp(pattern);
    app::ResetGlobals();
    std::string error;
    EXPECT_TRUE(app::PrepareProgram(dir_, dir_, error)) << error;
  }
  ~QtProgramTest() override {
    files::Close(app::PasswFile());
    std::system(("rm -rf '" + dir_ + "'").c_str());
    app::ResetGlobals();
    ResetLocale();
  }
  // The shown window with this caption.
  WindowHost* Shown(const QString& caption) {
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
    return frame && !Shown(dialog) && frame->StatusTexts().size() >= 3 && !frame->StatusTexts()[2].isEmpty();
  }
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

  int argc_ = 0;
  QtPlatform platform_;
  std::string dir_;
};

TEST_F(QtProgramTest, FirstRunThenTheFrame) {
  testing::Watchdog dog(60s, "FirstRunThenTheFrame");
  GuiSteps steps({
      {"the encryption-code window", [&] { return Shown("Активация шифрования") != nullptr; },
       [&] {
         WindowHost* w = Shown("Активация шифрования");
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
         for (const QString& text : {day, QStringLiteral("Воскресенье, Сентябрь 30, 2026")})
           EXPECT_LE(zone->fontMetrics().horizontalAdvance(text), zone->contentsRect().width())
               << text.toStdString();
         testing::SaveScreen(w->top(), "main_frame");
         w->top()->close();
       }},
  });
  EXPECT_EQ(RunProgram(platform_, app::ProgramBody), 0);
  EXPECT_EQ(steps.left(), 0u) << "stopped after: " << steps.last();
  EXPECT_EQ(app::glo.password, 1);
}

TEST_F(QtProgramTest, TheLoginWindow) {
  testing::Watchdog dog(60s, "TheLoginWindow");
  {
    files::FileDecl& passw = app::PasswFile();
    ASSERT_EQ(files::Create(passw), 0);
    ASSERT_EQ(files::Open(passw, files::kReadWrite | files::kDenyNone), 0);
    auto add = [&](std::string_view name, std::string_view password, std::string_view access) {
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
         QLineEdit* password = Find<QLineEdit>(w);
         ASSERT_NE(password, nullptr);
         password->setFocus(Qt::TabFocusReason);
         testing::TypeText(password, "pw1");
         testing::SaveScreen(w->top(), "login");
         // Enter takes the password and presses the default button.
         QTest::keyClick(password, Qt::Key_Return);
       }},
      {"the frame", [&] { return FrameReady("Ввод пароля доступа"); },
       [&] { Shown("Книга доходов-расходов")->top()->close(); }},
  });
  EXPECT_EQ(RunProgram(platform_, app::ProgramBody), 0);
  EXPECT_EQ(steps.left(), 0u) << "stopped after: " << steps.last();
  EXPECT_EQ(app::glo.password, 2);
}

}  // namespace
}  // namespace pw::ui::qt
