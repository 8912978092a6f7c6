// The application's calendar on the Qt platform: its window as the user
// sees it, and its keys and buttons pressed on the widgets.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <deque>

#include "app/calendar.h"
#include "core/codepage.h"
#include "core/dates.h"
#include "qt_fixture.h"
#include "ui/qt/control_item.h"
#include "ui/qt/gui_host.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/window_host.h"
#include "ui/threads.h"

namespace pw::ui::qt {
namespace {

using namespace std::chrono_literals;

// Control numbers of the calendar window: month list, year spin box, seven weekday labels from 4,
// the Today button.
constexpr int kMonthList = 1, kYearSpin = 2, kFirstWeekday = 4, kTodayButton = 11;
// 42 day buttons from control 12 (six columns of seven days); the two controls after them are
// searched for the Cancel button.
constexpr int kFirstDayButton = 12, kDayButtons = 42;

// Steps run on the GUI thread one after another, each when what it waits
// for shows (the engine answers the previous one meanwhile).
class GuiScript {
 public:
  // ready is polled until true; act then runs once.
  struct Step {
    const char* name;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  explicit GuiScript(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {
    // Each 5 ms tick looks only at the front step, so a step whose ready stays false holds back
    // all later ones. The name is recorded before act, so done().back() names the last step
    // started.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // Once every step has run, the timer stops.
      if (steps_.empty()) {
        timer_.stop();
        return;
      }
      if (!steps_.front().ready()) return;
      done_.push_back(steps_.front().name);
      steps_.front().act();
      steps_.pop_front();
    });
    timer_.start(5);
  }
  // After the program ends, left() above zero together with done().back() tells which step never
  // became ready.
  const std::vector<std::string>& done() const { return done_; }
  size_t left() const { return steps_.size(); }

 private:
  std::deque<Step> steps_;
  std::vector<std::string> done_;
  QTimer timer_;
};

class QtCalendarTest : public ::testing::Test {
 protected:
  // argc_ is declared before platform_, so it is already 0 when the platform's constructor
  // receives it.
  QtCalendarTest() : platform_(argc_, nullptr) {}

  // Null until the window of kind kWindow is open, which is why the ready checks call it first.
  WindowHost* Calendar() {
    for (int id : platform_.gui().WindowIds())
      if (WindowHost* w = platform_.gui().Window(id); w && w->kind() == WindowKind::kWindow) return w;
    return nullptr;
  }
  template <typename W>
  W* Widget(int control) {
    // Needs the calendar open: Calendar() is dereferenced unchecked.
    ControlItem* item = Calendar()->Control(control);
    // Null also when the control's widget is not of type W.
    return item ? dynamic_cast<W*>(item->widget()) : nullptr;
  }
  // The day button that has the keyboard focus, and the day it shows.
  QString FocusedDay() {
    // Empty when no day button has the keyboard focus.
    for (int i = 0; i < kDayButtons; ++i) {
      QPushButton* b = Widget<QPushButton>(kFirstDayButton + i);
      if (b && b->hasFocus()) return b->text();
    }
    return {};
  }
  QPushButton* DayButton(const QString& day) {
    for (int i = 0; i < kDayButtons; ++i) {
      QPushButton* b = Widget<QPushButton>(kFirstDayButton + i);
      // Hidden buttons are skipped, so only a day that shows can match.
      if (b && !b->isHidden() && b->text() == day) return b;
    }
    return nullptr;
  }
  bool Shows(const QString& month, const QString& year, const QString& day) {
    return Calendar() && Widget<QComboBox>(kMonthList)->currentText() == month &&
           Widget<QAbstractSpinBox>(kYearSpin)->text() == year && FocusedDay() == day;
  }
  void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Needs a focused widget; the step after the first waits for one.
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
  }

  int argc_ = 0;
  QtPlatform platform_;
};

TEST_F(QtCalendarTest, MonthKeysAndChoosingADay) {
  testing::Watchdog dog(60s, "MonthKeysAndChoosingADay");
  // 1 May 2024 is a Wednesday, so with Monday on top of each column it falls on the third button.
  const int32_t start = pw::Date(5, 15, 2024);  // a Wednesday is 1 May 2024
  int32_t chosen = 0;

  // The keys traced: 15 May, Page Up gives 15 June, Up the day before (14 June), Ctrl+Page Down a
  // year back (14 June 2023), Right a week on (21 June 2023), and the click on 20 chooses 20 June
  // 2023.
  GuiScript script({
      {"the window shows May 2024 on the 15th",
       [&] { return Calendar() && Calendar()->top()->isVisible() && Shows("Май", "2024", "15"); },
       [&] {
         WindowHost& w = *Calendar();
         EXPECT_EQ(w.top()->windowTitle(), "Календарь");
         const char* weekdays[] = {"ПНД", "ВТР", "СРД", "ЧТВ", "ПТН", "СУБ", "ВСК"};
         for (int d = 0; d < 7; ++d) {
           QLabel* label = Widget<QLabel>(kFirstWeekday + d);
           ASSERT_NE(label, nullptr);
           EXPECT_EQ(label->text(), weekdays[d]);
           EXPECT_LT(label->font().pixelSize(), w.top()->font().pixelSize()) << "Small Fonts";
         }
         // Weeks are columns, Monday on top: 1 May is the third button.
         EXPECT_TRUE(Widget<QPushButton>(kFirstDayButton)->isHidden());
         EXPECT_TRUE(Widget<QPushButton>(kFirstDayButton + 1)->isHidden());
         EXPECT_EQ(Widget<QPushButton>(kFirstDayButton + 2)->text(), "1");
         EXPECT_EQ(Widget<QPushButton>(kFirstDayButton + 32)->text(), "31");
         EXPECT_TRUE(Widget<QPushButton>(kFirstDayButton + 33)->isHidden());
         // Buttons 7 and 8 are Monday and Tuesday of the second week: same x, Monday higher.
         const QRect monday = Widget<QPushButton>(kFirstDayButton + 7)->geometry();
         const QRect tuesday = Widget<QPushButton>(kFirstDayButton + 8)->geometry();
         EXPECT_EQ(monday.x(), tuesday.x());
         EXPECT_LT(monday.y(), tuesday.y());
         EXPECT_TRUE(Widget<QPushButton>(kTodayButton)->text().startsWith("Сегодня - "));
         EXPECT_EQ(Widget<QComboBox>(kMonthList)->count(), 12);
         // Does nothing unless the screenshot variable is set.
         testing::SaveScreen(w.top(), "calendar");
         // Activated so that the key presses of the next steps reach the window.
         w.top()->activateWindow();
       }},
      {"Page Up: June", [&] { return QApplication::focusWidget() != nullptr && FocusedDay() == "15"; },
       [&] { Press(Qt::Key_PageUp); }},
      {"Up: the day before", [&] { return Shows("Июнь", "2024", "15"); }, [&] { Press(Qt::Key_Up); }},
      {"Ctrl+Page Down: a year back", [&] { return Shows("Июнь", "2024", "14"); },
       [&] { Press(Qt::Key_PageDown, Qt::ControlModifier); }},
      {"Right: a week on", [&] { return Shows("Июнь", "2023", "14"); }, [&] { Press(Qt::Key_Right); }},
      {"a click on the 20th chooses it", [&] { return Shows("Июнь", "2023", "21"); },
       [&] { QTest::mouseClick(DayButton("20"), Qt::LeftButton); }},
  });

  // The calendar runs as the program's procedure while this thread runs Qt; the script's timer
  // fires meanwhile.
  const int status = RunProgram(platform_, [&] { chosen = app::Calendar("", start); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(script.left(), 0u) << "stopped after: " << (script.done().empty() ? "" : script.done().back());
  EXPECT_EQ(chosen, pw::Date(6, 20, 2023));
}

TEST_F(QtCalendarTest, CancelGivesBackTheDate) {
  testing::Watchdog dog(60s, "CancelGivesBackTheDate");
  const int32_t start = pw::Date(3, 1, 2024);
  int32_t chosen = 0;
  GuiScript script({
      {"the window shows March 2024", [&] { return Calendar() && Shows("Март", "2024", "1"); },
       [&] {
         EXPECT_EQ(Calendar()->top()->windowTitle(), "Выбор даты");
         // Up from the 1st wraps within the month to the 31st.
         Press(Qt::Key_Up);  // day 1, Up: the last day
       }},
      {"cancel", [&] { return Shows("Март", "2024", "31"); },
       [&] {
         // The two controls after the 42 day buttons; the one with the Cancel caption is clicked.
         for (int i = kFirstDayButton + kDayButtons; i <= kFirstDayButton + kDayButtons + 1; ++i) {
           auto* b = Widget<QPushButton>(i);
           if (b && b->text() == "О&тменить") QTest::mouseClick(b, Qt::LeftButton);
         }
       }},
  });
  RunProgram(platform_, [&] {
    std::string title;
    // The title is converted to code page 1251 before Calendar gets it.
    Utf8ToCp1251("Выбор даты", title);
    chosen = app::Calendar(title, start);
  });
  EXPECT_EQ(script.left(), 0u) << "stopped after: " << (script.done().empty() ? "" : script.done().back());
  // Cancel gives back the date the calendar started with, not the 31st it showed.
  EXPECT_EQ(chosen, start);
}

}  // namespace
}  // namespace pw::ui::qt
