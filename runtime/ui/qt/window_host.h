// One window the engine opened, as Qt widgets: the MDI frame (menu bar,
// toolbar, MDI area, status bar with zones), an MDI child, or a dialog
// window (modal unless the engine says otherwise).
//
// Contracts:
//  - GUI thread only; owned by GuiHost, which destroys it when the engine
//    closes the window.
//  - The window's rectangle in a view is its client area in dialog units,
//    relative to the screen (to the frame's MDI area for a child). A move
//    or resize by the user is reported (coalesced) as kMoveSize; a view
//    equal to what is shown changes nothing, so the two never chase each
//    other.
//  - The close box reports kClose and leaves the window open: the engine
//    decides. Only Close() lets it go.
//  - Maximising, minimising or restoring by the user is reported as
//    kMaximize, kIconize or kRestore; the view's state is shown with
//    showMaximized / showMinimized / showNormal (an MDI child inside the
//    frame's area), the normal place applied whenever the window shows
//    normally.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "ui/platform.h"
#include "ui/qt/dialog_units.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QVBoxLayout;

namespace pw::ui::qt {

class ControlItem;
class GuiHost;
class WindowEvents;

class WindowHost {
 public:
  WindowHost(GuiHost& gui, const WindowView& view);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  int id() const { return view_.id; }
  WindowKind kind() const { return view_.kind; }
  const WindowView& view() const { return view_; }
  GuiHost& gui() const { return gui_; }
  const DialogUnits& units() const;

  // The top-level widget (the frame's main window, a dialog) or, for an MDI
  // child, its subwindow.
  QWidget* top() const { return top_; }
  // Where the window's own controls are placed.
  QWidget* client() const { return client_; }
  QMdiArea* mdi_area() const { return mdi_; }
  QMdiSubWindow* subwindow() const;
  QMenuBar* MenuBar();  // made on first use
  QStatusBar* status_bar() const { return status_; }
  // The texts the status-bar zones show now.
  QStringList StatusTexts() const;

  void Update(const WindowView& view);
  void UpdateControl(const ControlView& view);
  void RemoveControl(int number);
  void SetFocus(int number);
  void Show();
  // Lets the window go (the engine closed it).
  void Close();

  ControlItem* Control(int number) const;
  // Every item, in the engine's control order.
  std::vector<ControlItem*> Controls() const;
  // Adds a toolbar in the window's toolbar area.
  void AddToolBar(QToolBar* bar);

  // ---- Called by the window's widgets and controls ----
  void Post(UserInput input) const;  // fills in the window
  // The focused control's status-bar message (0: none focused).
  void ShowFocusMessage(int control);
  // A message shown instead of zone 1's text while a menu item is under
  // the mouse; an empty one brings the text back.
  void ShowTransientMessage(const QString& text);
  void OnCloseBox();
  void OnGeometryChanged();
  void OnStateChanged();
  void OnActivated();
  // Keys that reach the client area itself (no control focused).
  bool OnClientKey(const QKeyEvent& event);

 private:
  void BuildTop();
  void AddControl(const ControlView& view, ControlItem* parent);
  void LinkPrompts();
  void ApplyWindow(const WindowView& view, bool first);
  void ApplyStatusBar();
  void ApplyGeometry();
  void ApplyShow();
  // Shows the top window in view_.show; `first` for its first showing.
  void ShowInState(bool first);
  // The client rectangle shown now, in dialog units (screen or MDI area).
  Rect ShownRect() const;
  int ExtraTop() const;
  int ExtraBottom() const;
  ControlItem* ContainerFor(const ControlView& view, const std::vector<ControlItem*>& by_level) const;

  GuiHost& gui_;
  WindowView view_;
  std::unique_ptr<WindowEvents> events_;  // key, focus and layout hooks
  QPointer<QWidget> top_;
  QWidget* content_ = nullptr;  // menu bar, toolbars, client and status bar
  QVBoxLayout* layout_ = nullptr;
  QWidget* client_ = nullptr;
  QMdiArea* mdi_ = nullptr;
  QMenuBar* menu_bar_ = nullptr;
  std::vector<QToolBar*> toolbars_;
  QStatusBar* status_ = nullptr;
  std::vector<QLabel*> zones_;
  std::vector<std::unique_ptr<ControlItem>> items_;  // control order
  std::map<int, ControlItem*> by_number_;             // numbered controls
  QString focus_message_;
  QString transient_message_;
  bool closing_ = false;
  bool applying_geometry_ = false;
  bool applying_show_ = false;
  // The states asked of the window system lately, oldest first, each until
  // it reports it (or a second passes): those reports are not the user's.
  struct AskedShow {
    WindowShow show;
    std::chrono::steady_clock::time_point at;
  };
  std::deque<AskedShow> asked_shows_;
  bool geometry_post_pending_ = false;
  bool shown_ = false;
  bool first_activation_ = true;  // the window system's, when it first shows
};

}  // namespace pw::ui::qt
