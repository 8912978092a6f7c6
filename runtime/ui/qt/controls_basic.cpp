// Texts, edit fields, buttons, check boxes, radios, frames, pictures,
// progress bars and drawn shapes.
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <algorithm>
#include <type_traits>

#include "ui/events.h"
#include "ui/qt/control_kinds.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/window_host.h"

namespace pw::ui::qt {
namespace {

// Chooses the text alignment inside an edit field from the view's flags. Centre is checked only
// when right alignment is not set, so a view with both flags gets right alignment. The text is
// always centred vertically.
Qt::Alignment EntryAlignment(uint32_t flags) {
  if (flags & kControlRightAlign) return Qt::AlignRight | Qt::AlignVCenter;
  if (flags & kControlCenterAlign) return Qt::AlignHCenter | Qt::AlignVCenter;
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// Compares only the key part of a code. The bits outside kKeyCodeMask are dropped first, so the
// result depends on which of those bits the mask keeps.
bool IsKey(int code, int key) { return (code & kKeyCodeMask) == key; }

// Buttons, check boxes and radios leave every key to the engine but Tab
// (the focus moves on) and Space (their own click); the keys that would
// move the focus among them do only what the engine makes of them.
bool ButtonKey(const ControlItem& item, const QKeyEvent& event, int code) {
  // Tab, with or without Shift, and Space without any modifier go to the widget, so Qt moves the
  // focus or clicks the button itself. A Space with a modifier does not match here and is reported
  // to the engine.
  if ((code & ~kShiftKey) == kTabKey || code == kSpaceKey) return false;
  // Every other key is reported before deciding whether the widget may also act on it. Enter,
  // Escape, paging, Home, End and the arrows are consumed, so Qt's own focus moves and
  // default-button handling never happen. Other keys are reported and also reach the widget.
  item.PostKey(event, code);
  switch (code & 0xFF) {
    case kEnterKey:
    case kEscKey:
    case kPageUpKey:
    case kPageDownKey:
    case kEndKey:
    case kHomeKey:
    case kLeftKey:
    case kUpKey:
    case kRightKey:
    case kDownKey:
      return true;
    default:
      return false;
  }
}

// ---- Strings and prompts -----------------------------------------------------

class LabelItem : public ControlItem {
 public:
  // Plain text format stops the engine's text from being read as rich text.
  LabelItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    label_ = new QLabel(ParentArea());
    label_->setTextFormat(Qt::PlainText);
    SetWidget(label_);
  }
  // Only a prompt links, and only to a control that has a focus target. Pictures, frames and
  // progress bars return no focus target, so they are skipped. ShowText runs again because its
  // output depends on whether a buddy is now set.
  void LinkTo(ControlItem* next) override {
    if (kind() != ControlKind::kPrompt || !next || !next->FocusTarget()) return;
    label_->setBuddy(next->FocusTarget());
    ShowText();
  }

 protected:
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    // A string shows the view's value and a prompt shows its text, so a change in either one
    // refreshes the label.
    if (!before || before->text != now.text || before->value != now.value) ShowText();
    if (!before || before->at != now.at || before->flags != now.flags) {
      // A label as tall as one line centres its text on the fields beside it;
      // a taller one is a paragraph.
      const int one_line = window_.units().base_y() * 3 / 2;
      const bool paragraph = window_.units().YToPx(now.at.height) > one_line;
      label_->setWordWrap(paragraph);
      Qt::Alignment h = Qt::AlignLeft;
      if (now.flags & kControlRightAlign) h = Qt::AlignRight;
      // Centre is assigned after right, so when both flags are set the label is centred. This
      // differs from EntryAlignment.
      if (now.flags & kControlCenterAlign) h = Qt::AlignHCenter;
      label_->setAlignment(h | (paragraph ? Qt::AlignTop : Qt::AlignVCenter));
    }
  }

 private:
  void ShowText() {
    // A string shows its value as it stands, with no mnemonic handling.
    if (kind() == ControlKind::kString) {
      label_->setText(ToQString(view_.value));
      return;
    }
    const QString text = ToQString(view_.text);
    // Only a prompt with a buddy can use its mnemonic; the others show the text.
    label_->setTextFormat(Qt::PlainText);
    label_->setText(label_->buddy() ? text : WithoutMnemonic(text));
  }

  QLabel* label_;
};

// ---- Entries -----------------------------------------------------------------

class EntryItem : public ControlItem {
 public:
  EntryItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    edit_ = new QLineEdit(ParentArea());
    SetWidget(edit_);
  }
  bool Key(const QKeyEvent& event, int code) override {
    // The edited text is posted before the base class handles the Enter key, so the engine sees
    // the new text ahead of the key.
    if (IsKey(code, kEnterKey)) Commit();
    return ControlItem::Key(event, code);
  }
  void Commit() override {
    // Only text the user changed is reported. Clearing the flag stops a later Commit, such as on
    // leaving the field after Enter, from reporting the same text twice.
    if (!edit_->isModified()) return;
    edit_->setModified(false);
    UserInput in;
    in.kind = UserInput::Kind::kEnter;
    in.text = ToStdString(edit_->text());
    Post(in);
  }

 protected:
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    if (!before || before->flags != now.flags) {
      edit_->setEchoMode((now.flags & kControlPassword) ? QLineEdit::Password : QLineEdit::Normal);
      edit_->setAlignment(EntryAlignment(now.flags));
      // With the skip flag the field is passed over by Tab but still takes the focus when clicked.
      edit_->setFocusPolicy((now.flags & kControlSkip) ? Qt::ClickFocus : Qt::StrongFocus);
    }
    if (!before || before->read_only != now.read_only) edit_->setReadOnly(now.read_only);
    const QString value = ToQString(now.value);
    // The text is replaced only when it differs from what the engine sends, so a repeated view
    // leaves the cursor and selection alone. QLineEdit::setText also clears the modified flag, so
    // text from the engine is never reported back.
    if (!before || edit_->text() != value) edit_->setText(value);
  }

 private:
  QLineEdit* edit_;
};

class TextItem : public ControlItem {
 public:
  TextItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    edit_ = new QPlainTextEdit(ParentArea());
    // Tab moves the focus instead of inserting a tab character. It still reaches the base Key
    // handling.
    edit_->setTabChangesFocus(true);
    SetWidget(edit_);
  }
  bool Key(const QKeyEvent& event, int code) override {
    // Enter and the arrow and page keys edit the text.
    const int key = code & 0xFF;
    // With Ctrl or Alt held, these keys go to the engine like any other command key.
    const bool plain = !(code & (kCtrlKey | kAltKey));
    if (plain && (key == kEnterKey || key == kUpKey || key == kDownKey || key == kPageUpKey ||
                  key == kPageDownKey || key == kInsertKey))
      return false;
    return ControlItem::Key(event, code);
  }
  void Commit() override {
    if (!edit_->document()->isModified()) return;
    edit_->document()->setModified(false);
    UserInput in;
    in.kind = UserInput::Kind::kEnter;
    in.text = ToStdString(edit_->toPlainText());
    Post(in);
  }

 protected:
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    if (!before || before->read_only != now.read_only) edit_->setReadOnly(now.read_only);
    const QString value = ToQString(now.value);
    if (!before || edit_->toPlainText() != value) {
      edit_->setPlainText(value);
      // The engine's own text is marked unmodified so that Commit does not report it back as a
      // user edit.
      edit_->document()->setModified(false);
    }
  }

 private:
  QPlainTextEdit* edit_;
};

// ---- Buttons, check boxes, radios ----------------------------------------------

class ButtonItem : public ControlItem {
 public:
  ButtonItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    button_ = new QPushButton(ParentArea());
    // Without auto-default, a focused button does not become the dialog default. Enter is then
    // left to ButtonKey, which reports it to the engine.
    button_->setAutoDefault(false);
    // A click is reported without the control's number. Post fills that in.
    QObject::connect(button_, &QPushButton::clicked, [this] { Post({.kind = UserInput::Kind::kClick}); });
    SetWidget(button_);
  }
  bool ClickReportsFocus() const override { return true; }
  bool Key(const QKeyEvent& event, int code) override { return ButtonKey(*this, event, code); }

 protected:
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    if (!before || before->text != now.text) button_->setText(ToQString(now.text));
    if (!before || before->flags != now.flags) {
      // Which button is the default comes only from the view's flag.
      button_->setDefault(now.flags & kControlDefault);
      button_->setFocusPolicy((now.flags & kControlSkip) ? Qt::ClickFocus : Qt::StrongFocus);
    }
  }

 private:
  QPushButton* button_;
};

// Check boxes and radios show only what the engine says: a click is
// reported, and the engine's next view checks or clears the box.
template <typename Base>
class EngineButton : public Base {
 public:
  using Base::Base;

 protected:
  // QAbstractButton calls this on every click to flip the check state. Leaving it empty keeps the
  // state unchanged until the engine's view sets it.
  void nextCheckState() override {}
};

template <typename Widget>
class CheckableItem : public ControlItem {
 public:
  CheckableItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    button_ = new EngineButton<Widget>(ParentArea());
    button_->setCheckable(true);
    // Auto-exclusive radios in the same parent would clear each other on a click. Turning it off
    // leaves every radio's state to the engine.
    if constexpr (std::is_same_v<Widget, QRadioButton>) button_->setAutoExclusive(false);
    QObject::connect(button_, &QAbstractButton::clicked, [this] { Post({.kind = UserInput::Kind::kClick}); });
    SetWidget(button_);
  }
  bool ClickReportsFocus() const override { return true; }
  bool Key(const QKeyEvent& event, int code) override { return ButtonKey(*this, event, code); }

 protected:
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    if (!before || before->text != now.text) button_->setText(ToQString(now.text));
    // setChecked does not emit clicked, so showing the engine's state is never reported back as a
    // click.
    if (!before || before->checked != now.checked) button_->setChecked(now.checked);
    if (!before || before->flags != now.flags)
      button_->setFocusPolicy((now.flags & kControlSkip) ? Qt::ClickFocus : Qt::StrongFocus);
  }

 private:
  Widget* button_;
};

// ---- Frames --------------------------------------------------------------------

class GroupItem : public ControlItem {
 public:
  GroupItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    QWidget* area = ParentArea();
    // A panel becomes a sunken frame, and an option group without a title becomes a bare widget.
    // Every other group gets a titled QGroupBox, so only that case sets box_.
    if (v.kind == ControlKind::kPanel) {
      auto* frame = new QFrame(area);
      frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
      SetWidget(frame);
    } else if (v.kind == ControlKind::kOption && v.text.empty()) {
      SetWidget(new QWidget(area));
    } else {
      box_ = new QGroupBox(area);
      SetWidget(box_);
    }
  }
  // Contained controls' widgets are created inside the frame itself. They therefore move and hide
  // with it.
  QWidget* ChildArea() const override { return widget_; }
  QWidget* FocusTarget() const override { return nullptr; }

 protected:
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    if (box_ && (!before || before->text != now.text)) box_->setTitle(ToQString(now.text));
  }
  // The frame is always placed by Apply, whatever widget the constructor chose.
  bool Placeable() const override { return true; }

 private:
  QGroupBox* box_ = nullptr;
};

// ---- Pictures, progress bars, shapes -------------------------------------------------

class ImageItem : public ControlItem {
 public:
  ImageItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    label_ = new QLabel(ParentArea());
    label_->setAlignment(Qt::AlignCenter);
    SetWidget(label_);
  }
  QWidget* FocusTarget() const override { return nullptr; }

 protected:
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    // The file is read on the first view and again only when its path changes.
    if (before && before->text == now.text) return;
    // The picture is a file; one that cannot be read shows nothing.
    QPixmap picture(ToQString(now.text));
    label_->setPixmap(picture);
  }

 private:
  QLabel* label_;
};

class ProgressItem : public ControlItem {
 public:
  ProgressItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    bar_ = new QProgressBar(ParentArea());
    bar_->setTextVisible(false);
    SetWidget(bar_);
  }
  QWidget* FocusTarget() const override { return nullptr; }

 protected:
  void ApplyKind(const ControlView& now, const ControlView*) override {
    // An empty or reversed range falls back to 0..100. For example, range 0..0 with progress 150
    // shows 100 of 100, and range 10..20 with progress 5 shows 10.
    const bool ranged = now.range_low < now.range_high;
    const int low = ranged ? now.range_low : 0;
    const int high = ranged ? now.range_high : 100;
    bar_->setRange(low, high);
    bar_->setValue(std::clamp(now.progress, low, high));
  }

 private:
  QProgressBar* bar_;
};

class ShapeWidget : public QWidget {
 public:
  ShapeWidget(ControlKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    // Clicks pass through the shape to the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void Set(QColor border, QColor fill) {
    border_ = border;
    fill_ = fill;
    // Schedules a repaint so new colours show at the next paint.
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // A region is an invisible area and draws nothing.
    if (kind_ == ControlKind::kRegion) return;
    QPainter p(this);
    // An unset border uses the palette's text colour, and an unset fill leaves the inside
    // unpainted.
    p.setPen(border_.isValid() ? border_ : palette().color(QPalette::WindowText));
    p.setBrush(fill_.isValid() ? QBrush(fill_) : QBrush(Qt::NoBrush));
    // The one-pixel shrink keeps the pen's right and bottom edges inside the widget. For example,
    // a 10x10 widget is drawn in the rectangle from 0,0 to 9,9.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    switch (kind_) {
      // The line runs corner to corner, so a widget one pixel tall draws a horizontal line and one
      // pixel wide draws a vertical line.
      case ControlKind::kLine: p.drawLine(r.topLeft(), r.bottomRight()); break;
      case ControlKind::kBox: p.drawRect(r); break;
      case ControlKind::kEllipse:
        p.setRenderHint(QPainter::Antialiasing);
        p.drawEllipse(r);
        break;
      default: break;
    }
  }

 private:
  ControlKind kind_;
  QColor border_, fill_;
};

class ShapeItem : public ControlItem {
 public:
  ShapeItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    shape_ = new ShapeWidget(v.kind, ParentArea());
    SetWidget(shape_);
  }
  QWidget* FocusTarget() const override { return nullptr; }
  void Place() override {
    ControlItem::Place();
    // A line along one axis has no extent across it; draw it one pixel thick.
    if (widget_) widget_->resize(std::max(1, widget_->width()), std::max(1, widget_->height()));
  }

 protected:
  void ApplyKind(const ControlView& now, const ControlView*) override {
    // Colours are set on every view without comparing them to the previous one, so the shape
    // repaints each time.
    shape_->Set(ColorOf(now.font_color), ColorOf(now.fill_color));
  }

 private:
  ShapeWidget* shape_;
};

}  // namespace

std::unique_ptr<ControlItem> MakeLabel(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<LabelItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeEntry(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<EntryItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeTextEdit(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<TextItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeButton(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<ButtonItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeCheck(WindowHost& w, const ControlView& v, ControlItem* p) {
  // Check boxes and radios share CheckableItem and differ only in the Qt widget class.
  return std::make_unique<CheckableItem<QCheckBox>>(w, v, p);
}
std::unique_ptr<ControlItem> MakeRadio(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<CheckableItem<QRadioButton>>(w, v, p);
}
std::unique_ptr<ControlItem> MakeGroup(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<GroupItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeImage(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<ImageItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeProgress(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<ProgressItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeShape(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<ShapeItem>(w, v, p);
}

}  // namespace pw::ui::qt
