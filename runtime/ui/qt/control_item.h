// One control of a shown window: its Qt widget (or menu action) kept in
// step with the views the engine sends, and the user's actions on it
// reported as user input.
//
// Contracts:
//  - GUI thread only.
//  - The engine decides every state a control shows: a check box or radio
//    button does not toggle itself when clicked, a list does not move its
//    highlight; the click is reported and the engine's next view shows the
//    result.
//  - Positions in a view are dialog units relative to the window's client
//    area whatever the container (group, option, tab); a toolbar's controls
//    are relative to the toolbar.
//  - Widgets belong to their Qt parents; an item only points at them, so a
//    container's deletion never leaves an item with a dangling widget.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QWidget>

#include <memory>

#include "ui/platform.h"

class QKeyEvent;
class QMenu;

namespace pw::ui::qt {

class WindowHost;

class ControlItem {
 public:
  // Makes the item for `view` inside `parent` (nullptr: the window).
  static std::unique_ptr<ControlItem> Make(WindowHost& window, const ControlView& view,
                                           ControlItem* parent);
  virtual ~ControlItem();

  int number() const { return view_.number; }
  ControlKind kind() const { return view_.kind; }
  const ControlView& view() const { return view_; }
  ControlItem* parent() const { return parent_; }
  WindowHost& window() const { return window_; }
  QWidget* widget() const { return widget_; }
  // The widget that takes the keyboard focus (nullptr: none).
  virtual QWidget* FocusTarget() const { return widget_; }
  // Where the widgets of contained controls go (nullptr: holds none).
  virtual QWidget* ChildArea() const { return nullptr; }
  // Where contained controls' window-relative positions start, in the
  // client area's pixels.
  virtual QPoint ChildOrigin() const;
  // Contained controls are positioned relative to this container (toolbar)
  // rather than to the window's client area.
  virtual bool ChildrenRelative() const { return false; }
  // The menu contained items go into (menus only).
  virtual QMenu* Menu() const { return nullptr; }
  virtual QAction* Action() const { return nullptr; }

  // Shows `view` (the first call shows everything).
  void Apply(const ControlView& view);
  // Positions the widget from the view (after a container moved too).
  virtual void Place();

  // ---- The user's side (called by the window's event hooks) ----
  // A key pressed while the control has the focus; true when the key is
  // used up (the widget must not act on it).
  virtual bool Key(const QKeyEvent& event, int code);
  // The control is left: report text the user edited, if any.
  virtual void Commit() {}
  // A mouse click on the control reports itself (with the focus change),
  // so focus arriving by the mouse is not reported separately.
  virtual bool ClickReportsFocus() const { return false; }
  // A prompt labels the control that follows it (its mnemonic focuses it).
  virtual void LinkTo(ControlItem* /*next*/) {}
  // Reports `input` for this control (window and control filled in).
  void Post(UserInput input) const;
  void PostKey(const QKeyEvent& event, int code) const;

 protected:
  ControlItem(WindowHost& window, const ControlView& view, ControlItem* parent);
  // The part of Apply that depends on the kind; `before` is nullptr the first time.
  virtual void ApplyKind(const ControlView& now, const ControlView* before) = 0;
  // Whether Apply manages the widget's geometry and visibility (a tab page's
  // are its sheet's).
  virtual bool Placeable() const { return widget_ != nullptr; }
  // Records the widget and marks it (and `focus`) as this control's.
  void SetWidget(QWidget* widget);
  QWidget* ParentArea() const;

  WindowHost& window_;
  ControlItem* parent_;
  ControlView view_;
  bool applied_ = false;
  QPointer<QWidget> widget_;
};

// Keys an edit field leaves to the engine besides typing: Enter, Escape,
// Ctrl or Alt combinations, function keys, page keys, Insert.
bool IsCommandKey(int code);

}  // namespace pw::ui::qt
