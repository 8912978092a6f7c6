// The platform that shows the engine's windows with Qt 6 widgets.
//
// Threads: Qt allows widgets only on its GUI thread, the process's main
// thread, which runs Qt's event loop in Run(). Every other method is
// called on a runtime thread (platform.h) and is handed to the GUI thread:
//  - notifications are queued and return at once (they never wait for the
//    GUI, so a runtime thread holding the runtime lock is never held up);
//  - waits for the user queue the dialog and block the calling runtime
//    thread on this platform's own mutex until the dialog is answered or
//    CancelWaits is called; several may be open at once;
//  - the GUI thread never takes the runtime lock: what the user does goes
//    back through PostInput, which does not block.
// Queued calls from one runtime thread reach the GUI thread in the order
// they were made.
//
// This header names no Qt type, so the program's start can create the
// platform without seeing Qt.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ui/platform.h"

class QApplication;

namespace pw::ui::qt {

class GuiHost;

class QtPlatform final : public Platform {
 public:
  // Call on the process's main thread, which then runs Run(). Makes the
  // QApplication when the process has none (from `argc` and `argv`, which
  // must outlive the platform); an application the process made must be a
  // QApplication.
  QtPlatform(int& argc, char** argv);
  ~QtPlatform() override;
  QtPlatform(const QtPlatform&) = delete;
  QtPlatform& operator=(const QtPlatform&) = delete;

  void Run() override;
  Rect Screen() const override;

  void OpenWindow(const WindowView& window) override;
  void UpdateWindow(const WindowView& window) override;
  void UpdateControl(int window, const ControlView& control) override;
  void RemoveControl(int window, int control) override;
  void SetFocus(int window, int control) override;
  void ActivateWindow(int window) override;
  void CloseWindow(int window) override;
  void Beep() override;
  void SetCursor(CursorShape shape) override;
  void ProgramEnded(int exit_code) override;

  int ShowMessage(const MessageRequest& request) override;
  int ShowPopup(int window, const std::vector<PopupItem>& items) override;
  bool ChooseFile(const FileDialogRequest& request, std::string& path) override;
  bool PrinterSetup(int window) override;
  void CancelWaits() override;

  // ---- For tests and demonstrations ----
  // Where the user's actions go (PostInput unless set). Set it before
  // windows open, on the GUI thread.
  void SetInputSink(std::function<void(const UserInput&)> sink);
  // Runs `f` on the GUI thread and waits until it has run (at once when
  // called there). `f` must not wait for the runtime.
  void RunOnGui(const std::function<void()>& f);
  // The GUI-thread side; use it only on the GUI thread.
  GuiHost& gui() { return *gui_; }

 private:
  struct WaitState {
    bool done = false;
    int value = 0;
    bool ok = false;
    std::string path;
  };
  using Finish = std::function<void(int value, bool ok, const std::string& path)>;

  void Post(std::function<void()> call);
  // Starts a dialog on the GUI thread with `start` and waits for its
  // answer; `fallback` when the waits are cancelled.
  WaitState Wait(std::function<void(Finish)> start, WaitState fallback);

  std::unique_ptr<QApplication> own_app_;
  std::unique_ptr<GuiHost> gui_;
  mutable std::mutex mu_;
  std::condition_variable answered_;
  bool cancelled_ = false;  // mu_
  Rect screen_;             // mu_
};

}  // namespace pw::ui::qt
