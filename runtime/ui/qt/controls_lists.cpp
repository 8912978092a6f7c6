// Spin boxes, drop lists and list boxes.
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableView>

#include <algorithm>
#include <functional>

#include "ui/events.h"
#include "ui/qt/control_kinds.h"
#include "ui/qt/list_box.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/window_host.h"

namespace pw::ui::qt {
namespace {

bool IsKey(int code, int key) { return (code & kKeyCodeMask) == key; }

bool IsPlainNavigation(int code) {
  // Any modifier makes the key a command for the engine.
  if (code & (kCtrlKey | kAltKey | kShiftKey)) return false;
  const int key = code & 0xFF;
  return key == kUpKey || key == kDownKey || key == kPageUpKey || key == kPageDownKey;
}

// ---- Spin boxes ----------------------------------------------------------------

class SpinBox : public QAbstractSpinBox {
 public:
  using QAbstractSpinBox::QAbstractSpinBox;
  // Called after each step so the new text is reported at once.
  std::function<void()> stepped;
  int32_t low = 0, high = 0;

  QLineEdit* edit() const { return lineEdit(); }
  void stepBy(int steps) override {
    // The new text comes from StepNumber, which takes the current text, the number of steps and
    // the range.
    lineEdit()->setText(StepNumber(lineEdit()->text(), steps, low, high));
    // The step is reported through stepped, so the flag is cleared to stop a later Commit from
    // reporting the same text again.
    lineEdit()->setModified(false);
    if (stepped) stepped();
  }

 protected:
  StepEnabled stepEnabled() const override {
    // Both directions stay enabled whatever the value. Limits are left to StepNumber and the
    // engine.
    if (isReadOnly()) return StepNone;
    return StepUpEnabled | StepDownEnabled;
  }
  // Any text is accepted. The engine judges what the user typed once it is reported.
  QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
};

class SpinItem : public ControlItem {
 public:
  SpinItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    spin_ = new SpinBox(ParentArea());
    spin_->setKeyboardTracking(false);
    spin_->stepped = [this] { PostText(); };
    SetWidget(spin_);
  }
  bool Key(const QKeyEvent& event, int code) override {
    // Plain up, down and page keys stay with the spin box so it can step.
    if (IsPlainNavigation(code)) return false;
    if (IsKey(code, kEnterKey)) Commit();
    return ControlItem::Key(event, code);
  }
  void Commit() override {
    if (spin_->edit()->isModified()) PostText();
  }

 protected:
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    // The range is updated on every view, so the next step uses the engine's latest limits.
    spin_->low = now.range_low;
    spin_->high = now.range_high;
    if (!before || before->read_only != now.read_only) spin_->setReadOnly(now.read_only);
    if (!before || before->flags != now.flags)
      spin_->setAlignment((now.flags & kControlRightAlign) ? Qt::AlignRight | Qt::AlignVCenter
                                                           : Qt::AlignLeft | Qt::AlignVCenter);
    const QString value = ToQString(now.value);
    if (!before || spin_->edit()->text() != value) spin_->edit()->setText(value);
    // The flag is cleared even when the text is unchanged, so text the engine has seen is not
    // reported again.
    spin_->edit()->setModified(false);
  }

 private:
  void PostText() {
    spin_->edit()->setModified(false);
    UserInput in;
    in.kind = UserInput::Kind::kEnter;
    in.text = ToStdString(spin_->edit()->text());
    Post(in);
  }

  SpinBox* spin_;
};

// ---- Drop lists ------------------------------------------------------------------

class ComboItem : public ControlItem {
 public:
  ComboItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    combo_ = new QComboBox(ParentArea());
    model_ = new ListModel(combo_);
    combo_->setModel(model_);
    // An editable drop list does not add typed text as a row and offers no completion. Typed text
    // is reported only through Commit.
    if (v.kind == ControlKind::kCombo) {
      combo_->setEditable(true);
      combo_->setInsertPolicy(QComboBox::NoInsert);
      combo_->setCompleter(nullptr);
    }
    QObject::connect(combo_, &QComboBox::activated, [this](int index) {
      if (applying_ || index < 0) return;
      // Choosing a row clears the edit flag, so the row's text is not reported again as typed
      // text.
      if (combo_->lineEdit()) combo_->lineEdit()->setModified(false);
      UserInput in;
      in.kind = UserInput::Kind::kChoose;
      // Rows are numbered from 1 for the engine. For example, Qt index 0 is reported as row 1.
      in.row = index + 1;
      Post(in);
    });
    SetWidget(combo_);
  }
  bool Key(const QKeyEvent& event, int code) override {
    if (IsPlainNavigation(code)) return false;
    if (IsKey(code, kEnterKey)) Commit();
    return ControlItem::Key(event, code);
  }
  void Commit() override {
    QLineEdit* edit = combo_->lineEdit();
    if (!edit || !edit->isModified()) return;
    edit->setModified(false);
    UserInput in;
    in.kind = UserInput::Kind::kEnter;
    in.text = ToStdString(edit->text());
    Post(in);
  }

 protected:
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    // applying_ is set while the model and current index change, so activated is ignored during
    // these changes.
    applying_ = true;
    if (!before || before->flags != now.flags)
      combo_->setFocusPolicy((now.flags & kControlSkip) ? Qt::ClickFocus : Qt::StrongFocus);
    model_->Set(now.columns, now.rows, now.selected);
    combo_->setModelColumn(model_->FirstShownColumn());
    if (!before || before->columns != now.columns) ShapePopup(now);
    // The selection is numbered from 1. Zero, or a number past the last row, leaves no row
    // current. For example, selected 3 with 2 rows gives index -1.
    const bool in_list = now.selected > 0 && now.selected <= static_cast<int>(now.rows.size());
    combo_->setCurrentIndex(in_list ? now.selected - 1 : -1);
    const QString value = ToQString(now.value);
    if (QLineEdit* edit = combo_->lineEdit()) {
      if (edit->text() != value) edit->setText(value);
      edit->setModified(false);
      // A read-only editable combo still drops down its rows.
      edit->setReadOnly(now.read_only);
    } else {
      // Shown while the value is not one of the rows.
      combo_->setPlaceholderText(value);
    }
    applying_ = false;
  }

 private:
  // A drop list of several shown columns drops down as a table.
  void ShapePopup(const ControlView& now) {
    // Hidden columns, those with zero or negative width, add nothing to the width. For example,
    // widths 40, 0 and 60 give shown 2 and a width of the 40-unit and 60-unit columns in pixels.
    int shown = 0, width = 0;
    for (const ListColumnView& c : now.columns) {
      if (c.width > 0) ++shown;
      width += window_.units().XToPx(std::max(0, c.width));
    }
    // With fewer than two shown columns, the combo keeps its current popup view.
    if (shown < 2) return;
    // A table installed by an earlier view is reused rather than replaced.
    auto* table = dynamic_cast<QTableView*>(combo_->view());
    if (!table) {
      table = new QTableView;
      table->setSelectionBehavior(QAbstractItemView::SelectRows);
      table->setShowGrid(false);
      table->verticalHeader()->hide();
      table->horizontalHeader()->hide();
      combo_->setView(table);
    }
    for (size_t i = 0; i < now.columns.size(); ++i) {
      const int section = static_cast<int>(i);
      table->setColumnHidden(section, now.columns[i].width <= 0);
      if (now.columns[i].width > 0)
        table->setColumnWidth(section, window_.units().XToPx(now.columns[i].width));
    }
    table->setMinimumWidth(width + 4);
  }

  QComboBox* combo_;
  ListModel* model_;
  bool applying_ = false;
};

// ---- List boxes ------------------------------------------------------------------

class ListItem : public ControlItem {
 public:
  ListItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    // The list box reports its input through this item, so the window and control are filled in.
    list_ = new ListBox(w.units(), [this](UserInput in) { Post(std::move(in)); }, ParentArea());
    SetWidget(list_);
    list_->view()->setProperty("pwControl", v.number);
    list_->view()->setProperty("pwWindow", w.id());
  }
  QWidget* FocusTarget() const override { return list_->view(); }
  bool ClickReportsFocus() const override { return true; }
  bool Key(const QKeyEvent& event, int code) override {
    // Tab moves on; every other key is the engine's.
    if ((code & kKeyCodeMask & ~kShiftKey) == kTabKey) return false;
    // Each other key is reported and consumed, so the list's highlight moves only when the
    // engine's view moves it.
    PostKey(event, code);
    return true;
  }

 protected:
  // Every view is passed to the list box whole, with no comparison against the previous one.
  void ApplyKind(const ControlView& now, const ControlView*) override { list_->Apply(now); }

 private:
  ListBox* list_;
};

}  // namespace

std::unique_ptr<ControlItem> MakeSpin(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<SpinItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeCombo(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<ComboItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeList(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<ListItem>(w, v, p);
}

}  // namespace pw::ui::qt
