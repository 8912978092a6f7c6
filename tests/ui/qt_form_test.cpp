// A sample form on the Qt platform, driven by the real engine: the
// procedure runs on its runtime thread, the test's main thread runs Qt,
// and the user's actions are made on the widgets themselves.
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>

#include "core/codepage.h"
#include "core/value.h"
#include "qt_fixture.h"
#include "ui/events.h"
#include "ui/qt/control_item.h"
#include "ui/qt/gui_host.h"
#include "ui/qt/list_box.h"
#include "ui/qt/qt_platform.h"
#include "ui/qt/window_host.h"
#include "ui/threads.h"
#include "ui/window_def.h"
#include "ui/window_ops.h"

namespace pw::ui::qt {
namespace {

using namespace std::chrono_literals;
using testing::TestRows;
using testing::Watchdog;

// Numbers are the 1-based positions of the controls in kControls, from 1 to 29; check_places
// computes the same numbers from the array index.
enum FormControl : int {
  kNamePrompt = 1,
  kName,
  kPassPrompt,
  kPass,
  kAmountPrompt,
  kAmount,
  kDatePrompt,
  kDate,
  kKindPrompt,
  kKind,
  kCategoryPrompt,
  kCategory,
  kFilter,
  kState,
  kIncomeRadio,
  kExpenseRadio,
  kSheet,
  kOperationsTab,
  kCommentPrompt,
  kComment,
  kOtherTab,
  kYearPrompt,
  kYear,
  kTotalsGroup,
  kTotal,
  kBrowse,
  kProgress,
  kOk,
  kCancel,
};

// A higher level nests a control under the one before it: the radios in ?STATE, each tab in
// ?SHEET, a tab's prompt and field in that tab, ?TOTAL in the group. The browse's coloured Name
// column takes field 1 and its colours 2 to 5, the hidden width-0 column field 6 and Сумма field
// 7, matching the layout of TestRows.
constexpr ControlDef kControls[] = {
    {.kind = ControlKind::kPrompt, .text = "&Имя:", .at = {8, 8, 36, 10}},
    {.kind = ControlKind::kEntry,
     .use = "?NAME",
     .at = {46, 8, 90, 10},
     .picture = "@s20",
     .tip = "Имя пользователя",
     .msg = "Введите имя"},
    {.kind = ControlKind::kPrompt, .text = "Пароль:", .at = {8, 22, 36, 10}},
    {.kind = ControlKind::kEntry,
     .use = "?PASS",
     .at = {46, 22, 90, 10},
     .picture = "@s20",
     .tip = "Пароль (не отображается)",
     .flags = kControlPassword},
    {.kind = ControlKind::kPrompt, .text = "Сумма:", .at = {8, 36, 36, 10}},
    {.kind = ControlKind::kEntry,
     .use = "?AMOUNT",
     .at = {46, 36, 60, 10},
     .picture = "@n-12.2",
     .flags = kControlRightAlign},
    {.kind = ControlKind::kPrompt, .text = "Дата:", .at = {8, 50, 36, 10}},
    {.kind = ControlKind::kEntry, .use = "?DATE", .at = {46, 50, 44, 10}, .picture = "@d5."},
    {.kind = ControlKind::kPrompt, .text = "Вид:", .at = {150, 8, 40, 10}},
    {.kind = ControlKind::kDropList,
     .use = "?KIND",
     .at = {192, 8, 100, 10},
     .picture = "@s7",
     .from = "Доход|Расход|Все"},
    {.kind = ControlKind::kPrompt, .text = "Категория:", .at = {150, 22, 40, 10}},
    {.kind = ControlKind::kCombo,
     .use = "?CATEGORY",
     .at = {192, 22, 100, 10},
     .picture = "@s20",
     .tip = "Категория (служит для фильтрации записей)",
     .from = "Еда|Транспорт|Жильё"},
    {.kind = ControlKind::kCheck, .use = "?FILTER", .text = "Фильтр категорий", .at = {150, 36, 142, 10}},
    {.kind = ControlKind::kOption, .use = "?STATE", .text = "Состояние", .at = {150, 48, 142, 28}},
    {.kind = ControlKind::kRadio,
     .text = "Доход",
     .at = {158, 60, 60, 10},
     .tip = "Отображать только доходы",
     .level = 1},
    {.kind = ControlKind::kRadio,
     .text = "Расход",
     .at = {222, 60, 60, 10},
     .tip = "Отображать только расходы",
     .level = 1},
    {.kind = ControlKind::kSheet, .use = "?SHEET", .at = {8, 66, 136, 58}},
    {.kind = ControlKind::kTab, .text = "Операции", .level = 1},
    {.kind = ControlKind::kPrompt, .text = "Статья:", .at = {14, 86, 30, 10}, .level = 2},
    {.kind = ControlKind::kEntry, .use = "?COMMENT", .at = {46, 86, 92, 10}, .picture = "@s50", .level = 2},
    {.kind = ControlKind::kTab, .text = "Прочее", .level = 1},
    {.kind = ControlKind::kPrompt, .text = "Год:", .at = {14, 86, 30, 10}, .level = 2},
    {.kind = ControlKind::kSpin,
     .use = "?YEAR",
     .at = {46, 86, 40, 10},
     .picture = "@P####PB",
     .level = 2,
     .range_low = 1900,
     .range_high = 2100},
    {.kind = ControlKind::kGroup, .text = "Итого", .at = {150, 80, 142, 44}},
    {.kind = ControlKind::kString,
     .use = "?TOTAL",
     .at = {158, 100, 126, 10},
     .picture = "@n-14.2",
     .flags = kControlRightAlign,
     .level = 1},
    {.kind = ControlKind::kList,
     .use = "?BROWSE",
     .at = {8, 130, 284, 62},
     .flags = kControlVScroll | kControlImmediate,
     .format = "100L(2)|M*~Имя~C(0)@s10@0R(2)~Скрыто~@n6@60R(2)|~Сумма~C(0)@n6@"},
    {.kind = ControlKind::kProgress,
     .use = "?PROGRESS",
     .at = {8, 198, 120, 10},
     .range_low = 0,
     .range_high = 100},
    {.kind = ControlKind::kButton,
     .use = "?OK",
     .text = "&OK",
     .at = {184, 196, 50, 14},
     .tip = "Принять изменения",
     .flags = kControlDefault},
    {.kind = ControlKind::kButton,
     .use = "?CANCEL",
     .text = "О&тменить",
     .at = {240, 196, 52, 14},
     .tip = "Отмена изменений и закрытие окна"},
};

// Centred with a system menu; its size, 300 x 216 dialog units, is what the client area gets.
constexpr WindowDef kForm{.kind = WindowKind::kWindow,
                          .caption = "Образец формы",
                          .at = {0, 0, 300, 216},
                          .flags = kWindowSystemMenu | kWindowCentered,
                          .controls = kControls};

constexpr int32_t kRedBgr = 0x0000FF;  // red in the engine's 0x00BBGGRR
// Reads the same as RGB, unlike red.
constexpr int32_t kGreenBgr = 0x80FF80;

// What the form's controls are bound to.
struct FormData {
  Variable name{kString, 20};
  Variable pass{kString, 20};
  Variable amount{kReal, 8};
  Variable date{kLong, 4};
  Variable kind{kString, 7};
  Variable category{kString, 20};
  Variable filter{kByte, 1};
  Variable state{kString, 7};
  Variable comment{kString, 50};
  Variable year{kLong, 4};
  Variable total{kReal, 8};
  Variable progress{kLong, 4};
  TestRows rows;

  // The values the widgets show on opening.
  FormData() {
    name.Ref().AssignText("\xC0\xED\xED\xE0");  // Анна
    pass.Ref().AssignText("secret");
    amount.Ref().AssignReal(1234.5);
    date.Ref().AssignLong(80000);
    kind.Ref().AssignText("\xC4\xEE\xF5\xEE\xE4");  // Доход
    // The same text as the Доход radio, so that radio starts checked.
    state.Ref().AssignText("\xC4\xEE\xF5\xEE\xE4");
    year.Ref().AssignLong(2024);
    total.Ref().AssignReal(-42.25);
    progress.Ref().AssignLong(40);
    // The first row has a red foreground, the second a green background, the third default
    // colours.
    rows.Set({{.name = "\xC0\xED\xED\xE0", .fg = kRedBgr, .amount = 10},        // Анна
              {.name = "\xC1\xEE\xF0\xE8\xF1", .bg = kGreenBgr, .amount = 20},  // Борис
              {.name = "\xC2\xE5\xF0\xE0", .amount = 30}});                     // Вера
  }
  // Needs the window open: RunForm calls it right after OpenWindow.
  void Bind() {
    BindUse(kName, &name.Ref());
    BindUse(kPass, &pass.Ref());
    BindUse(kAmount, &amount.Ref());
    BindUse(kDate, &date.Ref());
    BindUse(kKind, &kind.Ref());
    BindUse(kCategory, &category.Ref());
    BindUse(kFilter, &filter.Ref());
    BindUse(kState, &state.Ref());
    BindUse(kComment, &comment.Ref());
    BindUse(kYear, &year.Ref());
    BindUse(kTotal, &total.Ref());
    BindUse(kProgress, &progress.Ref());
    BindList(kBrowse, &rows);
  }
};

// Drops the trailing spaces that pad a fixed string, then converts code page 1251 to UTF-8. The
// const_cast is there because Ref() is called on a non-const Variable.
std::string Utf8Of(const Variable& v) {
  std::string text = const_cast<Variable&>(v).Ref().GetText();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return Cp1251ToUtf8(text);
}

// Within the procedure: takes events until `event` for `control` comes (-1:
// any control). False when the window closes first.
bool AwaitEvent(int event, int control = -1) {
  // Every other event taken on the way is thrown away unanswered.
  while (Accept())
    if (Event() == event && (control < 0 || Field() == control)) return true;
  return false;
}

class QtFormTest : public ::testing::Test {
 protected:
  QtFormTest() : platform_(argc_, nullptr) {}

  // Runs `body` as the procedure of a program that opens the form; the
  // test's thread runs Qt meanwhile.
  void RunForm(const std::function<void()>& body) {
    // Named after the running test, so a hang reports which test it was.
    Watchdog dog(60s, ::testing::UnitTest::GetInstance()->current_test_info()->name());
    RunProgram(platform_, [&] {
      // A failed ASSERT returns only from this lambda, which ends the procedure, not the test.
      ASSERT_EQ(OpenWindow(kForm), 0);
      // Remembered for Window(), which the GUI thread uses.
      window_ = CurrentWindowId();
      data_.Bind();
      // The body starts only after the open event.
      ASSERT_TRUE(AwaitEvent(kEventOpenWindow));
      // Waits until the window is active, so the keys sent later reach it.
      Gui([&] {
        QWidget* top = Window().top();
        top->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(top));
      });
      body();
    });
  }
  // Runs `f` on the GUI thread (from the procedure) and waits for it.
  void Gui(const std::function<void()>& f) { platform_.RunOnGui(f); }

  // ---- GUI thread ----
  WindowHost& Window() { return *platform_.gui().Window(window_); }
  template <typename W>
  W* Widget(int control) {
    ControlItem* item = Window().Control(control);
    return item ? dynamic_cast<W*>(item->widget()) : nullptr;
  }
  // The widget within the control that takes the keyboard; it can differ from widget().
  QWidget* Focus(int control) { return Window().Control(control)->FocusTarget(); }
  // The user types into a field and leaves it with Tab.
  void TypeAndLeave(int control, const QString& text) {
    QWidget* w = Focus(control);
    w->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);  // select what is there
    testing::TypeText(w, text);
    // Leaving the field with Tab is what makes the engine accept or reject the text.
    QTest::keyClick(w, Qt::Key_Tab);
  }
  // Positions relative to the client area, so a widget inside a group or tab page compares with
  // its definition in the same way.
  QRect InClient(QWidget* w) { return QRect(w->mapTo(Window().client(), QPoint(0, 0)), w->size()); }

  int argc_ = 0;
  QtPlatform platform_;
  FormData data_;
  int window_ = 0;
};

TEST_F(QtFormTest, ShowsEveryControlOfTheForm) {
  RunForm([&] {
    Gui([&] {
      WindowHost& w = Window();
      const DialogUnits& u = w.units();
      EXPECT_EQ(w.top()->windowTitle(), "Образец формы");
      EXPECT_TRUE(w.top()->isWindow());
      EXPECT_EQ(w.top()->windowModality(), Qt::ApplicationModal);
      // The 300 x 216 dialog units of kForm converted to pixels.
      EXPECT_EQ(w.client()->size(), QSize(u.XToPx(300), u.YToPx(216)));

      // Every control in the definition has its widget, where it was put
      // (relative to the window, whatever holds it); those of the other
      // tab once it shows.
      auto check_places = [&](bool on_first_tab) {
        for (const ControlDef& d : kControls) {
          const int number = static_cast<int>(&d - kControls) + 1;
          ControlItem* item = w.Control(number);
          ASSERT_NE(item, nullptr) << number;
          ASSERT_NE(item->widget(), nullptr) << number;
          // Tabs have no rectangle of their own in the definition.
          if (d.kind == ControlKind::kTab) continue;
          const bool other_tab = number == kYearPrompt || number == kYear;
          // The first pass checks every control except the second tab's two; the second pass
          // checks only those two, once that tab shows.
          if (other_tab == on_first_tab) continue;
          EXPECT_EQ(InClient(item->widget()), u.ToPx(d.at)) << "control " << number;
        }
      };
      check_places(true);

      auto* name_prompt = Widget<QLabel>(kNamePrompt);
      ASSERT_NE(name_prompt, nullptr);
      EXPECT_EQ(name_prompt->text(), "&Имя:");
      // The & mnemonic of the prompt moves the focus to the entry after it.
      EXPECT_EQ(name_prompt->buddy(), Widget<QLineEdit>(kName)) << "its mnemonic focuses the entry";
      EXPECT_EQ(Widget<QLabel>(kAmountPrompt)->text(), "Сумма:");

      auto* name = Widget<QLineEdit>(kName);
      EXPECT_EQ(name->text(), "Анна");
      EXPECT_EQ(name->toolTip(), "Имя пользователя");
      auto* pass = Widget<QLineEdit>(kPass);
      EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
      EXPECT_EQ(pass->text(), "secret");
      auto* amount = Widget<QLineEdit>(kAmount);
      // 1234.5 through @n-12.2: thousands separator and two decimals.
      EXPECT_EQ(amount->text().trimmed(), "1,234.50");
      EXPECT_TRUE(amount->alignment() & Qt::AlignRight);
      EXPECT_FALSE(Widget<QLineEdit>(kDate)->text().trimmed().isEmpty());

      auto* kind = Widget<QComboBox>(kKind);
      ASSERT_NE(kind, nullptr);
      // A drop list is not editable; the combo at 1036 takes free entry.
      EXPECT_FALSE(kind->isEditable());
      ASSERT_EQ(kind->count(), 3);
      EXPECT_EQ(kind->itemText(1), "Расход");
      EXPECT_EQ(kind->currentText(), "Доход");
      auto* category = Widget<QComboBox>(kCategory);
      EXPECT_TRUE(category->isEditable());
      EXPECT_EQ(category->itemText(2), "Жильё");

      EXPECT_EQ(Widget<QCheckBox>(kFilter)->text(), "Фильтр категорий");
      EXPECT_FALSE(Widget<QCheckBox>(kFilter)->isChecked());
      EXPECT_EQ(Widget<QGroupBox>(kState)->title(), "Состояние");
      // Checked because ?STATE holds this radio's text.
      EXPECT_TRUE(Widget<QRadioButton>(kIncomeRadio)->isChecked());
      EXPECT_FALSE(Widget<QRadioButton>(kExpenseRadio)->isChecked());
      EXPECT_EQ(Widget<QRadioButton>(kExpenseRadio)->parentWidget(), Widget<QGroupBox>(kState));

      auto* sheet = Widget<QTabWidget>(kSheet);
      ASSERT_NE(sheet, nullptr);
      ASSERT_EQ(sheet->count(), 2);
      EXPECT_EQ(sheet->tabText(0), "Операции");
      EXPECT_EQ(sheet->tabText(1), "Прочее");
      EXPECT_EQ(sheet->currentIndex(), 0);
      EXPECT_TRUE(Widget<QLineEdit>(kComment)->isVisible());
      // Hidden with its tab page, yet it already shows its variable.
      EXPECT_FALSE(Widget<QAbstractSpinBox>(kYear)->isVisible()) << "on the tab not shown";
      EXPECT_EQ(Widget<QAbstractSpinBox>(kYear)->text(), "2024");

      EXPECT_EQ(Widget<QGroupBox>(kTotalsGroup)->title(), "Итого");
      EXPECT_EQ(Widget<QLabel>(kTotal)->text().trimmed(), "-42.25");
      EXPECT_EQ(Widget<QProgressBar>(kProgress)->value(), 40);

      auto* ok = Widget<QPushButton>(kOk);
      EXPECT_EQ(ok->text(), "&OK");
      EXPECT_EQ(ok->toolTip(), "Принять изменения");
      EXPECT_TRUE(ok->isDefault());
      EXPECT_EQ(Widget<QPushButton>(kCancel)->toolTip(), "Отмена изменений и закрытие окна");

      // The list: the format's columns, the rows the engine formatted, and
      // the colours converted from 0x00BBGGRR.
      auto* list = Widget<ListBox>(kBrowse);
      ASSERT_NE(list, nullptr);
      ListModel* model = list->model();
      ASSERT_EQ(model->rowCount(), 3);
      ASSERT_EQ(model->columnCount(), 3);
      // The width-0 column is hidden in the view, but the model still has all three columns.
      EXPECT_TRUE(list->view()->isColumnHidden(1));
      EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Сумма");
      EXPECT_EQ(model->data(model->index(1, 0), Qt::DisplayRole).toString(), "Борис");
      EXPECT_EQ(model->data(model->index(2, 2), Qt::DisplayRole).toString(), "30");
      // The row's foreground 0x0000FF in 0x00BBGGRR becomes red.
      EXPECT_EQ(model->data(model->index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
      EXPECT_EQ(model->data(model->index(1, 0), Qt::BackgroundRole).value<QColor>(),
                QColor(0x80, 0xFF, 0x80));
      // A colour of -1 gives no colour for the role, so the view uses its default.
      EXPECT_FALSE(model->data(model->index(2, 0), Qt::ForegroundRole).value<QColor>().isValid());
      ASSERT_NE(list->scroll_bar(), nullptr);
      // Shown because the list has kControlVScroll.
      EXPECT_TRUE(list->scroll_bar()->isVisible());

      testing::SaveScreen(w.top(), "form");
      Widget<QTabWidget>(kSheet)->setCurrentIndex(1);
      check_places(false);
      testing::SaveScreen(w.top(), "form-tab2");
    });
    // The procedure posts the close to itself and waits for it, so the body ends and RunProgram
    // can return.
    PostEvent(kEventCloseWindow);
    AwaitEvent(kEventCloseWindow);
  });
}

TEST_F(QtFormTest, EditsAndChoicesReachTheProcedure) {
  RunForm([&] {
    // Typed text goes through the picture into the variable.
    Gui([&] { TypeAndLeave(kName, "Иван"); });
    // Tab out of the field raises Accepted only after the text has gone through the picture into
    // the variable.
    ASSERT_TRUE(AwaitEvent(kEventAccepted, kName));
    EXPECT_EQ(Utf8Of(data_.name), "Иван");

    // Text the picture refuses is rejected; the procedure puts the value
    // back and the focus with it, as every form does.
    Gui([&] { TypeAndLeave(kAmount, "abc"); });
    ASSERT_TRUE(AwaitEvent(kEventRejected, kAmount));
    // After a rejection the procedure redisplays the variable's value and takes the focus back;
    // SelectControl raises Selected.
    DisplayControl(kAmount);
    SelectControl(kAmount);
    ASSERT_TRUE(AwaitEvent(kEventSelected, kAmount));
    Gui([&] {
      EXPECT_EQ(Widget<QLineEdit>(kAmount)->text().trimmed(), "1,234.50");
      EXPECT_TRUE(Focus(kAmount)->hasFocus());
    });
    // The rejected text never reached the variable.
    EXPECT_DOUBLE_EQ(data_.amount.Ref().GetReal(), 1234.5);

    Gui([&] { TypeAndLeave(kAmount, "99.5"); });
    ASSERT_TRUE(AwaitEvent(kEventAccepted, kAmount));
    EXPECT_DOUBLE_EQ(data_.amount.Ref().GetReal(), 99.5);
    // Redisplayed through @n-12.2 as 99.50.
    Gui([&] { EXPECT_EQ(Widget<QLineEdit>(kAmount)->text().trimmed(), "99.50"); });

    // Check box and radios show what the engine decides.
    Gui([&] { QTest::mouseClick(Widget<QCheckBox>(kFilter), Qt::LeftButton); });
    ASSERT_TRUE(AwaitEvent(kEventAccepted, kFilter));
    EXPECT_EQ(data_.filter.Ref().GetLong(), 1);
    Gui([&] { EXPECT_TRUE(Widget<QCheckBox>(kFilter)->isChecked()); });

    Gui([&] { QTest::mouseClick(Widget<QRadioButton>(kExpenseRadio), Qt::LeftButton); });
    // A radio's click is accepted for the option control ?STATE, which takes that radio's text.
    ASSERT_TRUE(AwaitEvent(kEventAccepted, kState));
    EXPECT_EQ(Utf8Of(data_.state), "Расход");
    Gui([&] {
      EXPECT_TRUE(Widget<QRadioButton>(kExpenseRadio)->isChecked());
      EXPECT_FALSE(Widget<QRadioButton>(kIncomeRadio)->isChecked());
    });

    // A drop list chosen from the keyboard.
    Gui([&] {
      QWidget* kind = Focus(kKind);
      kind->setFocus(Qt::TabFocusReason);
      // Down in the drop list moves from Доход to the next item, Расход.
      QTest::keyClick(kind, Qt::Key_Down);
    });
    ASSERT_TRUE(AwaitEvent(kEventAccepted, kKind));
    EXPECT_EQ(Utf8Of(data_.kind), "Расход");

    // A drop list with free entry takes typed text.
    Gui([&] { TypeAndLeave(kCategory, "Кино"); });
    ASSERT_TRUE(AwaitEvent(kEventAccepted, kCategory));
    // A text not among the items is taken as typed.
    EXPECT_EQ(Utf8Of(data_.category), "Кино");

    // The spin box's arrow.
    Gui([&] {
      // The spin box's tab is brought forward first; stepUp takes 2024 to 2025.
      Widget<QTabWidget>(kSheet)->setCurrentIndex(1);
      Widget<QAbstractSpinBox>(kYear)->stepUp();
    });
    ASSERT_TRUE(AwaitEvent(kEventAccepted, kYear));
    EXPECT_EQ(data_.year.Ref().GetLong(), 2025);

    // Ctrl+' with the Russian layout (the key types "э") is the history key.
    AddAlert(kName, kCtrlQuote);
    Gui([&] {
      QWidget* name = Focus(kName);
      name->setFocus(Qt::TabFocusReason);
      // Control with the key that types "э"; the engine maps it to kCtrlQuote.
      QKeyEvent press(QEvent::KeyPress, 0x042D, Qt::ControlModifier, QStringLiteral("э"));
      QApplication::sendEvent(name, &press);
    });
    ASSERT_TRUE(AwaitEvent(kEventAlertKey, kName));
    EXPECT_EQ(KeyCode(), kCtrlQuote);

    // Enter in a field accepts it and presses the default button.
    Gui([&] {
      // Back to the first tab, so the comment field shows and can take the focus.
      Widget<QTabWidget>(kSheet)->setCurrentIndex(0);
      QWidget* comment = Focus(kComment);
      comment->setFocus(Qt::TabFocusReason);
      testing::TypeText(comment, "Обед");
      QTest::keyClick(comment, Qt::Key_Return);
    });
    ASSERT_TRUE(AwaitEvent(kEventAccepted, kComment));
    EXPECT_EQ(Utf8Of(data_.comment), "Обед");
    // The Accepted of the field comes first, then that of the default button.
    ASSERT_TRUE(AwaitEvent(kEventAccepted, kOk));

    PostEvent(kEventCloseWindow);
    AwaitEvent(kEventCloseWindow);
  });
}

TEST_F(QtFormTest, ListClicksKeysAndScrollBar) {
  RunForm([&] {
    Gui([&] {
      ListBox* list = Widget<ListBox>(kBrowse);
      // The centre of row 2's first cell is where the click lands.
      const QRect row2 = list->view()->visualRect(list->model()->index(1, 0));
      QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, row2.center());
    });
    ASSERT_TRUE(AwaitEvent(kEventNewSelection, kBrowse));
    // kSelected counts rows from 1, as the model's selected() does.
    EXPECT_EQ(GetProp(kBrowse, Prop::kSelected), 2);
    Gui([&] { EXPECT_EQ(Widget<ListBox>(kBrowse)->model()->selected(), 2); });

    // Keys the browse asks for come as alert keys, with the typed character.
    AddAlert(kBrowse, kInsertKey);
    AddAlert(kBrowse, kCtrlEnter);
    AddAlert(kBrowse, kCommaKey);
    struct KeyCase {
      const char* name;
      int qt_key;
      Qt::KeyboardModifiers modifiers;
      const char* text;
      int code;
      // The byte KeyChar gives in code page 1251, 0 for keys that type nothing.
      uint8_t character;
    } keys[] = {
        {"Insert", Qt::Key_Insert, Qt::NoModifier, "", kInsertKey, 0},
        {"Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier, "", kCtrlEnter, 0},
        {"Russian б on the comma key", 0x0411, Qt::NoModifier, "б", kCommaKey, 0xE1},
    };
    for (const KeyCase& k : keys) {
      Gui([&] {
        QWidget* view = Focus(kBrowse);
        // The list takes the focus again before each key, so every press goes to it.
        view->setFocus(Qt::TabFocusReason);
        QKeyEvent press(QEvent::KeyPress, k.qt_key, k.modifiers, QString::fromUtf8(k.text));
        QApplication::sendEvent(view, &press);
      });
      ASSERT_TRUE(AwaitEvent(kEventAlertKey, kBrowse)) << k.name;
      EXPECT_EQ(KeyCode(), k.code) << k.name;
      EXPECT_EQ(KeyChar(), k.character) << k.name;
    }

    // The right button: the row under it, then the button itself.
    Gui([&] {
      ListBox* list = Widget<ListBox>(kBrowse);
      const QRect row3 = list->view()->visualRect(list->model()->index(2, 0));
      QTest::mouseClick(list->view()->viewport(), Qt::RightButton, {}, row3.center());
    });
    // A right click raises two NewSelection events: the first selects row 3, the second carries
    // kMouseRight.
    ASSERT_TRUE(AwaitEvent(kEventNewSelection, kBrowse));
    EXPECT_EQ(GetProp(kBrowse, Prop::kSelected), 3);
    ASSERT_TRUE(AwaitEvent(kEventNewSelection, kBrowse));
    EXPECT_EQ(KeyCode(), kMouseRight);

    // The scroll bar's actions are the procedure's scroll events.
    Gui([&] { Widget<ListBox>(kBrowse)->scroll_bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); });
    ASSERT_TRUE(AwaitEvent(kEventScrollDown, kBrowse));
    Gui([&] { Widget<ListBox>(kBrowse)->scroll_bar()->triggerAction(QAbstractSlider::SliderPageStepSub); });
    ASSERT_TRUE(AwaitEvent(kEventPageUp, kBrowse));
    Gui([&] {
      QScrollBar* bar = Widget<ListBox>(kBrowse)->scroll_bar();
      // Pressing, moving and releasing the slider raises one ScrollDrag, whose thumb is then 73.
      bar->setSliderDown(true);
      bar->setSliderPosition(73);
      bar->setSliderDown(false);
    });
    ASSERT_TRUE(AwaitEvent(kEventScrollDrag, kBrowse));
    EXPECT_EQ(GetProp(kBrowse, Prop::kThumb), 73);
    // The procedure sets the thumb; the bar shows it.
    SetProp(kBrowse, Prop::kThumb, 30);
    // The thumb set by the procedure reaches the bar once the control is redisplayed.
    DisplayControl(kBrowse);
    Gui([&] { EXPECT_EQ(Widget<ListBox>(kBrowse)->scroll_bar()->value(), 30); });

    // New rows from the procedure.
    data_.rows.Set({{.name = "\xC3\xEB\xE5\xE1", .amount = 7}});  // Глеб
    DisplayControl(kBrowse);
    Gui([&] {
      ListModel* model = Widget<ListBox>(kBrowse)->model();
      ASSERT_EQ(model->rowCount(), 1);
      EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString(), "Глеб");
    });

    PostEvent(kEventCloseWindow);
    AwaitEvent(kEventCloseWindow);
  });
}

TEST_F(QtFormTest, TabsPropertiesAndTheCloseBox) {
  RunForm([&] {
    // The user's tab choice raises NewSelection for the sheet and checks the chosen tab.
    Gui([&] { Widget<QTabWidget>(kSheet)->tabBar()->setCurrentIndex(1); });
    ASSERT_TRUE(AwaitEvent(kEventNewSelection, kSheet));
    EXPECT_EQ(GetProp(kOtherTab, Prop::kChecked), 1);
    EXPECT_EQ(GetProp(kOperationsTab, Prop::kChecked), 0);

    // The procedure changes properties; the widgets follow.
    Hide(kYear);
    Disable(kCancel);
    // A bound progress bar shows its variable, not a property.
    data_.progress.Ref().AssignLong(75);                        // a bound bar shows its variable
    SetPropText(kOk, Prop::kText, "\xC3\xEE\xF2\xEE\xE2\xEE");  // Готово
    // Control 0 is the window, whose text is its caption.
    SetPropText(0, Prop::kText, "\xCD\xEE\xE2\xFB\xE9");        // Новый
    // Checking the first tab moves the sheet back to index 0.
    SetProp(kOperationsTab, Prop::kChecked, 1);
    // The GUI checks follow this DisplayControl().
    DisplayControl();
    Gui([&] {
      EXPECT_TRUE(Widget<QAbstractSpinBox>(kYear)->isHidden());
      EXPECT_FALSE(Widget<QPushButton>(kCancel)->isEnabled());
      EXPECT_EQ(Widget<QProgressBar>(kProgress)->value(), 75);
      EXPECT_EQ(Widget<QPushButton>(kOk)->text(), "Готово");
      EXPECT_EQ(Window().top()->windowTitle(), "Новый");
      EXPECT_EQ(Widget<QTabWidget>(kSheet)->currentIndex(), 0);
    });
    Unhide(kYear);
    DisplayControl();
    Gui([&] { EXPECT_FALSE(Widget<QAbstractSpinBox>(kYear)->isHidden()); });

    // A picture made at run time, then destroyed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    Gui([&] {
      QImage image(12, 8, QImage::Format_RGB32);
      image.fill(Qt::blue);
      ASSERT_TRUE(image.save(picture));
    });
    const int image = CreateControl(ControlKind::kImage);
    // A created control is numbered after the 29 defined ones.
    ASSERT_GT(image, kCancel);
    SetPropText(image, Prop::kText, picture.toStdString());
    SetProp(image, Prop::kXPos, 250);
    SetProp(image, Prop::kYPos, 4);
    SetProp(image, Prop::kWidth, 20);
    SetProp(image, Prop::kHeight, 12);
    DisplayControl();
    Gui([&] {
      auto* label = Widget<QLabel>(image);
      ASSERT_NE(label, nullptr);
      // The pixmap keeps its own 12 x 8 pixels while the label takes the 20 x 12 dialog units set
      // for it.
      EXPECT_EQ(label->pixmap().size(), QSize(12, 8));
      EXPECT_EQ(InClient(label), Window().units().ToPx(Rect{250, 4, 20, 12}));
    });
    DestroyControl(image);
    DisplayControl();
    // Once destroyed and redisplayed, the control has no widget left.
    Gui([&] { EXPECT_EQ(Window().Control(image), nullptr); });

    // The close box asks; the window stays until the procedure closes it.
    Gui([&] { Window().top()->close(); });
    // The close box raises CloseWindow but does not close the window.
    ASSERT_TRUE(AwaitEvent(kEventCloseWindow));
    Gui([&] { EXPECT_TRUE(Window().top()->isVisible()); });
    // After the close event Accept returns false, so the procedure has to call CloseWindow itself.
    EXPECT_FALSE(Accept());
    CloseWindow();
    Gui([&] { EXPECT_EQ(platform_.gui().Window(window_), nullptr); });
  });
}

// Only the current tab's controls are visible: the procedure's choice of a
// field on another tab brings that tab forward, and the user's choice of a
// tab hides the other page from the engine too.
TEST_F(QtFormTest, TheCurrentTabDecidesWhatIsVisible) {
  RunForm([&] {
    // The spin box is on the second tab, so the engine reports it as not visible.
    EXPECT_EQ(GetProp(kYear, Prop::kVisible), 0);
    SelectControl(kYear);
    ASSERT_TRUE(AwaitEvent(kEventSelected, kYear));
    EXPECT_EQ(GetProp(kYear, Prop::kVisible), 1);
    EXPECT_EQ(GetProp(kComment, Prop::kVisible), 0);
    // The sheet's selection counts tabs from 1: 2 is Прочее.
    EXPECT_EQ(GetProp(kSheet, Prop::kSelected), 2);
    Gui([&] {
      EXPECT_EQ(Widget<QTabWidget>(kSheet)->currentIndex(), 1);
      EXPECT_TRUE(Focus(kYear)->isVisible());
      EXPECT_TRUE(Focus(kYear)->hasFocus());
    });

    Gui([&] { Widget<QTabWidget>(kSheet)->tabBar()->setCurrentIndex(0); });
    ASSERT_TRUE(AwaitEvent(kEventNewSelection, kSheet));
    EXPECT_EQ(GetProp(kYear, Prop::kVisible), 0);
    EXPECT_EQ(GetProp(kComment, Prop::kVisible), 1);
    // The focus left the page that went away (to the sheet, or where Qt put it).
    EXPECT_NE(pw::ui::Focus(), kYear);
    EXPECT_EQ(GetProp(pw::ui::Focus(), Prop::kVisible), 1);
    Gui([&] { EXPECT_FALSE(Focus(kYear)->isVisible()); });
    PostEvent(kEventCloseWindow);
    AwaitEvent(kEventCloseWindow);
  });
}

// The user types a text the field refuses and clicks a button: the field
// is rejected and keeps the focus, and the click is lost.
TEST_F(QtFormTest, AClickThatLeavesARejectedFieldIsLost) {
  RunForm([&] {
    constexpr int kMarkKey = kF1Key + 1;  // posted after the click: everything before it is handled
    // Registered for control 0, the window, so the key raises an alert whatever has the focus.
    AddAlert(0, kMarkKey);
    Gui([&] {
      QWidget* amount = Focus(kAmount);
      amount->setFocus(Qt::MouseFocusReason);
      QTest::keyClick(amount, Qt::Key_A, Qt::ControlModifier);
      testing::TypeText(amount, "abc");
      QTest::mouseClick(Widget<QPushButton>(kOk), Qt::LeftButton);
      // Posted on the GUI thread after the click, so its alert comes only after the events of the
      // typing and the click.
      PostInput({.kind = UserInput::Kind::kKey, .window = window_, .key = kMarkKey});
    });
    std::vector<std::string> seen;
    // Handles events the way a form does until the mark's alert shows that everything before it
    // has been handled.
    while (Accept()) {
      if (Event() == kEventAlertKey) break;
      if (Event() == kEventAccepted) seen.push_back("Accepted " + std::to_string(Field()));
      if (Event() == kEventRejected) {
        seen.push_back("Rejected " + std::to_string(Field()));
        DisplayControl(Field());
        SelectControl(Field());
      }
    }
    // Only the rejection arrives: the OK button's click raised no Accepted.
    EXPECT_EQ(seen, std::vector<std::string>{"Rejected " + std::to_string(kAmount)});
    EXPECT_EQ(pw::ui::Focus(), kAmount);
    Gui([&] { EXPECT_TRUE(Focus(kAmount)->hasFocus()); });
    PostEvent(kEventCloseWindow);
    AwaitEvent(kEventCloseWindow);
  });
}

// A window placed beyond the screen (a position saved on a larger one)
// opens on it, whole.
TEST_F(QtFormTest, WindowBeyondTheScreenOpensOnIt) {
  static constexpr ControlDef kOne[] = {
      {.kind = ControlKind::kButton, .use = "?CLOSE", .text = "Закрыть", .at = {10, 10, 50, 14}}};
  // At 2000, 1500, a position beyond the screen.
  static constexpr WindowDef kFar{.kind = WindowKind::kWindow, .caption = "Далеко",
                                  .at = {2000, 1500, 120, 40}, .controls = kOne};
  Watchdog dog(60s, "WindowBeyondTheScreenOpensOnIt");
  RunProgram(platform_, [&] {
    ASSERT_EQ(OpenWindow(kFar), 0);
    window_ = CurrentWindowId();
    ASSERT_TRUE(AwaitEvent(kEventOpenWindow));
    Gui([&] {
      QWidget* top = Window().top();
      const QRect screen = top->screen()->availableGeometry();
      // The whole frame lies within the screen's available area.
      EXPECT_TRUE(screen.contains(top->geometry())) << "window at " << top->x() << "," << top->y();
      // Moving the window onto the screen leaves its client size at the defined 120 x 40 dialog
      // units.
      EXPECT_EQ(Window().client()->size(), Window().units().ToPx(Rect{0, 0, 120, 40}).size());
    });
    PostEvent(kEventCloseWindow);
    AwaitEvent(kEventCloseWindow);
  });
}

}  // namespace
}  // namespace pw::ui::qt
