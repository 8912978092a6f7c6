/*
 * Records what the engine shows in an in-memory mirror under mu_, so a driver can read it from
 * another thread. Every call that changes the mirror bumps changes_. A wait for the user blocks
 * the calling runtime thread on answered_ until the driver's Answer marks its record done or
 * CancelWaits cancels all waits. The driver-side queries return copies taken under mu_.
 */
#include "ui/headless/headless_platform.h"

#include <algorithm>

#include "ui/threads.h"

namespace pw::ui {

HeadlessPlatform::HeadlessPlatform(Rect screen) : screen_(screen) {}

// operator[] creates the entry. Controls go into a map by number plus a creation-order list, and
// the stored view is stripped of its controls.
void HeadlessPlatform::OpenWindow(const WindowView& window) {
  std::lock_guard lk(mu_);
  WindowState& w = windows_[window.id];
  w.view = window;
  w.view.controls.clear();
  for (const ControlView& c : window.controls) {
    w.controls[c.number] = c;
    w.order.push_back(c.number);
  }
  ++changes_;
}

// An unknown window id is ignored. The window's controls, order and focus are kept; only the
// window-level view is replaced.
void HeadlessPlatform::UpdateWindow(const WindowView& window) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(window.id);
  if (it == windows_.end()) return;
  it->second.view = window;
  it->second.view.controls.clear();
  ++changes_;
}

void HeadlessPlatform::UpdateControl(int window, const ControlView& control) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  WindowState& w = it->second;
  // A number is appended to order only the first time it is seen, so updates keep creation order.
  if (!w.controls.contains(control.number)) w.order.push_back(control.number);
  w.controls[control.number] = control;
  ++changes_;
}

void HeadlessPlatform::RemoveControl(int window, int control) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  it->second.controls.erase(control);
  auto& order = it->second.order;
  order.erase(std::remove(order.begin(), order.end(), control), order.end());
  ++changes_;
}

void HeadlessPlatform::SetFocus(int window, int control) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  it->second.focus = control;
  ++changes_;
}

void HeadlessPlatform::ActivateWindow(int window) {
  std::lock_guard lk(mu_);
  // Moves the window to the back, where ActiveWindow reads the active one.
  activation_.erase(std::remove(activation_.begin(), activation_.end(), window), activation_.end());
  activation_.push_back(window);
  ++changes_;
}

void HeadlessPlatform::CloseWindow(int window) {
  std::lock_guard lk(mu_);
  windows_.erase(window);
  // Closing the active window leaves the previously activated one at the back.
  activation_.erase(std::remove(activation_.begin(), activation_.end(), window), activation_.end());
  ++changes_;
}

void HeadlessPlatform::Beep() {
  std::lock_guard lk(mu_);
  ++beeps_;
}

void HeadlessPlatform::SetCursor(CursorShape) {}

void HeadlessPlatform::ProgramEnded(int) {
  std::lock_guard lk(mu_);
  ended_ = true;
  ++changes_;
}

// The OpenWait record lives on this thread's stack. waits_ holds its address only until it is
// erased below, and other threads touch it only under mu_.
int HeadlessPlatform::WaitFor(Wait wait, int cancelled_value, std::string* path, bool* ok) {
  std::unique_lock lk(mu_);
  // The cancelled flag stays set once raised, so every later wait returns cancelled_value with ok
  // false at once.
  if (cancelled_) {
    if (ok) *ok = false;
    return cancelled_value;
  }
  OpenWait open;
  open.thread = ThreadNumber();
  open.wait = std::move(wait);
  // Ids start at 1 and only grow, so the smallest open id is the oldest wait.
  open.wait.id = ++next_wait_id_;
  waits_.push_back(&open);
  ++changes_;
  // mu_ is released for NotifyWaitingForUser so the platform mutex is not held across that engine
  // call.
  lk.unlock();
  NotifyWaitingForUser();
  lk.lock();
  answered_.wait(lk, [&] { return open.done || cancelled_; });
  waits_.erase(std::remove(waits_.begin(), waits_.end(), &open), waits_.end());
  ++changes_;
  // done is checked first, so a wait answered before cancellation still returns its answer.
  if (!open.done) {
    if (ok) *ok = false;
    return cancelled_value;
  }
  if (path) *path = open.path;
  if (ok) *ok = open.ok;
  return open.value;
}

int HeadlessPlatform::ShowMessage(const MessageRequest& request) {
  Wait w;
  w.kind = WaitKind::kMessage;
  w.message = request;
  // Example: with default_button 0 and buttons valued 3 and 4, a cancelled message returns 3. With
  // no buttons it returns 0.
  int fallback = request.default_button;
  if (fallback == 0 && !request.buttons.empty()) fallback = request.buttons.front().value;
  return WaitFor(std::move(w), fallback, nullptr, nullptr);
}

int HeadlessPlatform::ShowPopup(int, const std::vector<PopupItem>& items) {
  Wait w;
  w.kind = WaitKind::kPopup;
  w.popup = items;
  return WaitFor(std::move(w), 0, nullptr, nullptr);
}

bool HeadlessPlatform::ChooseFile(const FileDialogRequest& request, std::string& path) {
  Wait w;
  w.kind = WaitKind::kFile;
  w.file = request;
  bool ok = false;
  // On cancellation path is left untouched and ok stays false.
  WaitFor(std::move(w), 0, &path, &ok);
  return ok;
}

bool HeadlessPlatform::PrinterSetup(int) {
  Wait w;
  w.kind = WaitKind::kPrinter;
  bool ok = false;
  WaitFor(std::move(w), 0, nullptr, &ok);
  return ok;
}

void HeadlessPlatform::CancelWaits() {
  std::lock_guard lk(mu_);
  cancelled_ = true;
  answered_.notify_all();
}

std::vector<int> HeadlessPlatform::Windows() const {
  std::lock_guard lk(mu_);
  std::vector<int> ids;
  for (const auto& [id, w] : windows_) ids.push_back(id);
  return ids;
}

int HeadlessPlatform::ActiveWindow() const {
  std::lock_guard lk(mu_);
  return activation_.empty() ? 0 : activation_.back();
}

std::optional<HeadlessPlatform::WindowState> HeadlessPlatform::Window(int id) const {
  std::lock_guard lk(mu_);
  auto it = windows_.find(id);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

// Answered records stay in waits_ until their thread wakes, so they are skipped.
std::optional<HeadlessPlatform::Wait> HeadlessPlatform::PendingWait() const {
  std::lock_guard lk(mu_);
  const OpenWait* oldest = nullptr;
  for (const OpenWait* w : waits_)
    if (!w->done && (!oldest || w->wait.id < oldest->wait.id)) oldest = w;
  if (!oldest) return std::nullopt;
  return oldest->wait;
}

bool HeadlessPlatform::Answer(int id, int value, bool ok, const std::string& path) {
  // The waiting thread counts as busy from the answer on, so a driver that
  // waits for the program to be idle again sees the answer's effects.
  int thread = 0;
  {
    std::lock_guard lk(mu_);
    for (const OpenWait* w : waits_)
      if (w->wait.id == id && !w->done) thread = w->thread;
  }
  if (thread == 0) return false;
  NotifyUserAnswered(thread);
  std::lock_guard lk(mu_);
  for (OpenWait* w : waits_) {
    // The wait may have been cancelled and erased while mu_ was released. In that case nothing
    // matches and false is returned.
    if (w->wait.id != id || w->done) continue;
    w->done = true;
    w->value = value;
    w->ok = ok;
    w->path = path;
    // Every waiter shares answered_, so all of them wake and each rechecks its own done flag.
    answered_.notify_all();
    return true;
  }
  return false;
}

uint64_t HeadlessPlatform::Changes() const {
  std::lock_guard lk(mu_);
  return changes_;
}

int HeadlessPlatform::Beeps() const {
  std::lock_guard lk(mu_);
  return beeps_;
}

bool HeadlessPlatform::ProgramHasEnded() const {
  std::lock_guard lk(mu_);
  return ended_;
}

}  // namespace pw::ui
