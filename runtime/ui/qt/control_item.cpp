/*
 * Wraps one engine control in a Qt widget. Make picks a factory by the view's kind. Apply keeps
 * the last ControlView, lets ApplyKind handle what is specific to the kind, then pushes only the
 * common attributes that changed. Place turns the dialog-unit rectangle into pixels inside the
 * parent's child area. Key and Post turn keys into UserInput tagged with this control's number and
 * hand it to the WindowHost. The item deletes its widget when it is destroyed.
 */
#include "ui/qt/control_item.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include "ui/events.h"
#include "ui/qt/control_kinds.h"
#include "ui/qt/key_codes.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/window_host.h"

namespace pw::ui::qt {

// Ctrl or Alt combinations, the 24 keys from F1 on (low byte), and the listed keys count as
// commands for the engine; other keys are left to the widget.
bool IsCommandKey(int code) {
  if (code & (kCtrlKey | kAltKey)) return true;
  const int key = code & 0xFF;
  if (key >= kF1Key && key < kF1Key + 24) return true;
  switch (key) {
    case kEnterKey:
    case kEscKey:
    case kPageUpKey:
    case kPageDownKey:
    case kUpKey:
    case kDownKey:
    case kInsertKey:
      return true;
    default:
      return false;
  }
}

// Kinds not listed fall back to a shape.
std::unique_ptr<ControlItem> ControlItem::Make(WindowHost& window, const ControlView& view,
                                               ControlItem* parent) {
  switch (view.kind) {
    case ControlKind::kString:
    case ControlKind::kPrompt: return MakeLabel(window, view, parent);
    case ControlKind::kEntry: return MakeEntry(window, view, parent);
    case ControlKind::kText: return MakeTextEdit(window, view, parent);
    case ControlKind::kButton: return MakeButton(window, view, parent);
    case ControlKind::kCheck: return MakeCheck(window, view, parent);
    case ControlKind::kRadio: return MakeRadio(window, view, parent);
    case ControlKind::kOption:
    case ControlKind::kGroup:
    case ControlKind::kPanel: return MakeGroup(window, view, parent);
    case ControlKind::kImage: return MakeImage(window, view, parent);
    case ControlKind::kProgress: return MakeProgress(window, view, parent);
    case ControlKind::kRegion:
    case ControlKind::kLine:
    case ControlKind::kBox:
    case ControlKind::kEllipse: return MakeShape(window, view, parent);
    case ControlKind::kSpin: return MakeSpin(window, view, parent);
    case ControlKind::kCombo:
    case ControlKind::kDropList: return MakeCombo(window, view, parent);
    case ControlKind::kList: return MakeList(window, view, parent);
    case ControlKind::kSheet: return MakeSheet(window, view, parent);
    case ControlKind::kTab: return MakeTab(window, view, parent);
    case ControlKind::kMenu: return MakeMenu(window, view, parent);
    case ControlKind::kItem: return MakeMenuItem(window, view, parent);
    case ControlKind::kToolbar: return MakeToolbar(window, view, parent);
  }
  return MakeShape(window, view, parent);
}

ControlItem::ControlItem(WindowHost& window, const ControlView& view, ControlItem* parent)
    : window_(window), parent_(parent), view_(view) {}

// Deleting a null pointer does nothing, so an item that never got a widget is destroyed without
// harm.
ControlItem::~ControlItem() { delete widget_.data(); }

void ControlItem::SetWidget(QWidget* widget) {
  widget_ = widget;
  // Tags the widget with its control number and window id.
  widget->setProperty("pwControl", view_.number);
  widget->setProperty("pwWindow", window_.id());
}

// Children sit in the parent's child area when it has one, otherwise in the window's client
// widget.
QWidget* ControlItem::ParentArea() const {
  if (parent_ && parent_->ChildArea()) return parent_->ChildArea();
  return window_.client();
}

void ControlItem::Apply(const ControlView& view) {
  // The old view is moved out before it is overwritten. On the first Apply there is no earlier
  // view to compare, so every attribute is set.
  ControlView previous = std::move(view_);
  view_ = view;
  const ControlView* before = applied_ ? &previous : nullptr;
  applied_ = true;
  ApplyKind(view_, before);
  // Items that cannot be placed, or have no widget, stop after ApplyKind.
  if (!Placeable() || !widget_) return;
  if (!before || before->at != view_.at) Place();
  if (!before || before->disabled != view_.disabled) widget_->setEnabled(!view_.disabled);
  if (!before || before->tip != view_.tip) widget_->setToolTip(ToQString(view_.tip));
  if (!before || before->font != view_.font) {
    // An empty font goes back to the parent's font only on an update; the first Apply leaves the
    // widget's own font.
    if (!view_.font.empty())
      widget_->setFont(FontFor(view_.font));
    else if (before)
      widget_->setFont(widget_->parentWidget() ? widget_->parentWidget()->font() : QFont());
  }
  if (!before || before->font_color != view_.font_color || before->fill_color != view_.fill_color) {
    // Each time, the palette starts from the parent's, so a colour that ColorOf rejects leaves
    // those roles as the parent has them. The background is filled only when a fill colour is
    // valid.
    QPalette pal = widget_->parentWidget() ? widget_->parentWidget()->palette() : QApplication::palette();
    if (const QColor fg = ColorOf(view_.font_color); fg.isValid()) {
      for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(role, fg);
    }
    const QColor bg = ColorOf(view_.fill_color);
    if (bg.isValid()) {
      for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) pal.setColor(role, bg);
    }
    widget_->setAutoFillBackground(bg.isValid());
    widget_->setPalette(pal);
  }
  if (!before || before->hidden != view_.hidden) widget_->setVisible(!view_.hidden);
}

// The pixel offset of the child area inside the client; (0,0) when the area is missing, is the
// client itself or lies outside it.
QPoint ControlItem::ChildOrigin() const {
  QWidget* area = ChildArea();
  QWidget* client = window_.client();
  if (!area || area == client || !client->isAncestorOf(area)) return {};
  return area->mapTo(client, QPoint(0, 0));
}

void ControlItem::Place() {
  if (!Placeable() || !widget_) return;
  QRect r = window_.units().ToPx(view_.at);
  // ToPx gives client coordinates, so for a parent whose children are not relative, the child
  // area's offset is subtracted. Example: an area at (10,20) and a control at (50,60) px end at
  // (40,40) inside the area.
  if (parent_ && !parent_->ChildrenRelative()) r.translate(-parent_->ChildOrigin());
  widget_->setGeometry(r);
}

// Command keys are posted to the engine. Only Enter and Esc return true; other command keys are
// posted and still return false.
bool ControlItem::Key(const QKeyEvent& event, int code) {
  if (!IsCommandKey(code)) return false;
  PostKey(event, code);
  const int key = code & kKeyCodeMask;
  return key == kEnterKey || key == kEscKey;
}

void ControlItem::Post(UserInput input) const {
  // Every input leaves with this control's number, whatever the caller set.
  input.control = view_.number;
  window_.Post(std::move(input));
}

void ControlItem::PostKey(const QKeyEvent& event, int code) const {
  UserInput in;
  in.kind = UserInput::Kind::kKey;
  in.key = code;
  in.character = TypedCharacter(event);
  Post(in);
}

}  // namespace pw::ui::qt
