/*
 * Keeps the engine's windows as WindowHost objects in a map by id and forwards each engine
 * notification to the matching one, ignoring ids it does not know. frame_id_ records the
 * application window and engine_active_ the window the engine last activated. While the engine
 * opens, closes or activates a window, a Counting guard holds engine_changes_ above 0, so
 * activations Qt reports meanwhile are not posted as the user's. The destructor cancels the open
 * dialogs, closes every window and pops any wait cursor still set.
 */
#include "ui/qt/gui_host.h"

#include <QtGui/QGuiApplication>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QStatusBar>

#include "ui/qt/window_host.h"

namespace pw::ui::qt {
namespace {

struct Counting {
  // The counter is raised for the guard's lifetime, and nested guards stack.
  explicit Counting(int& n) : n_(n) { ++n_; }
  ~Counting() { --n_; }
  int& n_;
};

}  // namespace

GuiHost::GuiHost(DialogUnits units, InputSink sink) : units_(units), sink_(std::move(sink)) {}

GuiHost::~GuiHost() {
  CancelDialogs();
  CloseAll();
  if (wait_cursor_) QGuiApplication::restoreOverrideCursor();
}

void GuiHost::OpenWindow(const WindowView& view) {
  // A second open of the same id is ignored and keeps the first window.
  if (windows_.contains(view.id)) return;
  const Counting engine_change(engine_changes_);
  auto host = std::make_unique<WindowHost>(*this, view);
  WindowHost& w = *host;
  // The window is stored before Show, so Window(view.id) already finds it while it shows.
  windows_[view.id] = std::move(host);
  // A later application window replaces the earlier frame id.
  if (view.kind == WindowKind::kApplication) frame_id_ = view.id;
  w.Show();
}

void GuiHost::UpdateWindow(const WindowView& view) {
  if (WindowHost* w = Window(view.id)) w->Update(view);
}

void GuiHost::UpdateControl(int window, const ControlView& view) {
  if (WindowHost* w = Window(window)) w->UpdateControl(view);
}

void GuiHost::RemoveControl(int window, int control) {
  if (WindowHost* w = Window(window)) w->RemoveControl(control);
}

void GuiHost::SetFocus(int window, int control) {
  if (WindowHost* w = Window(window)) w->SetFocus(control);
}

void GuiHost::ActivateWindow(int window) {
  WindowHost* w = Window(window);
  if (!w || !w->top()) return;
  const Counting engine_change(engine_changes_);
  // Set before activating, so the activation that Qt reports later matches engine_active_ and is
  // not posted.
  engine_active_ = window;
  // A subwindow is made active inside its MDI area, and then the main window holding it is
  // activated.
  if (QMdiSubWindow* sub = w->subwindow()) {
    if (QMdiArea* mdi = sub->mdiArea(); mdi && mdi->activeSubWindow() != sub) mdi->setActiveSubWindow(sub);
    if (QWidget* main = sub->window(); main && !main->isActiveWindow()) main->activateWindow();
    return;
  }
  w->top()->raise();
  w->top()->activateWindow();
}

void GuiHost::CloseWindow(int window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  const Counting engine_change(engine_changes_);
  // Moved out and erased before Close, so lookups made while it closes no longer find it.
  std::unique_ptr<WindowHost> closing = std::move(it->second);
  windows_.erase(it);
  if (window == frame_id_) frame_id_ = 0;
  if (window == engine_active_) engine_active_ = 0;
  closing->Close();
}

void GuiHost::CloseAll() {
  // Children first: the frame's MDI area holds their subwindows.
  for (int id : WindowIds())
    if (id != frame_id_) CloseWindow(id);
  if (frame_id_) CloseWindow(frame_id_);
}

void GuiHost::Beep() { QApplication::beep(); }

void GuiHost::SetCursor(CursorShape shape) {
  const bool wait = shape == CursorShape::kWait;
  // Only one override cursor is ever pushed, so each restore pops exactly the one this host set.
  if (wait == wait_cursor_) return;
  wait_cursor_ = wait;
  if (wait)
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

WindowHost* GuiHost::Window(int id) const {
  const auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<int> GuiHost::WindowIds() const {
  std::vector<int> ids;
  for (const auto& [id, w] : windows_) ids.push_back(id);
  return ids;
}

WindowHost* GuiHost::Frame() const { return frame_id_ ? Window(frame_id_) : nullptr; }

QMainWindow* GuiHost::FrameWidget() const {
  WindowHost* f = Frame();
  return f ? dynamic_cast<QMainWindow*>(f->top()) : nullptr;
}

QWidget* GuiHost::OwnerWidget(int id) const {
  // The owner is the top-level window holding the window's widget, else the frame, and nullptr
  // when neither exists.
  if (WindowHost* w = Window(id); w && w->top()) return w->top()->window();
  return FrameWidget();
}

void GuiHost::Post(const UserInput& input) const {
  if (sink_) sink_(input);
}

void GuiHost::UserActivated(int id) {
  // Skipped while the engine is changing windows, for id 0, for the window already active, and for
  // unknown ids.
  if (engine_changes_ > 0 || id == 0 || id == engine_active_ || !Window(id)) return;
  engine_active_ = id;
  UserInput in;
  in.kind = UserInput::Kind::kActivate;
  in.window = id;
  Post(in);
}

WindowHost* GuiHost::StatusBarWindow(WindowHost& for_window) const {
  if (for_window.status_bar()) return &for_window;
  WindowHost* frame = Frame();
  // A window with its own status bar uses it; otherwise it uses the frame's, or none.
  return frame && frame->status_bar() ? frame : nullptr;
}

}  // namespace pw::ui::qt
