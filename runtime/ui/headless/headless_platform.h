// A platform without a screen: it mirrors what the engine shows and holds
// every wait for the user (message box, pop-up, file dialog) open until a
// driver (the scripted user, a test) answers it. Time is virtual: timers
// fire only when the driver advances the clock (ProgramHost).
//
// Engine-side methods follow platform.h. The driver-side methods may be
// called from any thread; they read a copy of the mirror under the
// platform's own mutex (lock order: runtime lock, then this mutex).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform.h"

namespace pw::ui {

class HeadlessPlatform : public Platform {
 public:
  // What the mirror holds of one window.
  struct WindowState {
    WindowView view;                      // without controls
    std::map<int, ControlView> controls;  // by control number
    std::vector<int> order;               // control numbers in creation order
    int focus = 0;
  };
  enum class WaitKind : uint8_t { kNone, kMessage, kPopup, kFile, kPrinter };
  struct Wait {
    WaitKind kind = WaitKind::kNone;
    int id = 0;  // distinct for every wait
    MessageRequest message;
    std::vector<PopupItem> popup;
    FileDialogRequest file;
  };

  explicit HeadlessPlatform(Rect screen = {0, 0, 800, 600});

  // ---- Platform ----
  Rect Screen() const override { return screen_; }
  bool VirtualTime() const override { return true; }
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

  // ---- The driver's side ----
  // Window ids, oldest first.
  std::vector<int> Windows() const;
  int ActiveWindow() const;  // 0: none
  std::optional<WindowState> Window(int id) const;
  // The oldest open wait for the user, if any.
  std::optional<Wait> PendingWait() const;
  // Answers wait `id`: a button value, a pop-up entry number, or for a
  // file dialog `ok` with `path`. False when no such wait is open.
  bool Answer(int id, int value, bool ok = true, const std::string& path = {});
  // Grows with every notification that changed the mirror.
  uint64_t Changes() const;
  int Beeps() const;
  bool ProgramHasEnded() const;

 private:
  int WaitFor(Wait wait, int cancelled_value, std::string* path, bool* ok);

  Rect screen_;
  mutable std::mutex mu_;
  std::condition_variable answered_;
  std::map<int, WindowState> windows_;
  std::vector<int> activation_;
  struct OpenWait {
    Wait wait;
    int thread = 0;  // the runtime thread that waits
    bool done = false;
    int value = 0;
    bool ok = false;
    std::string path;
  };
  std::vector<OpenWait*> waits_;
  int next_wait_id_ = 0;
  bool cancelled_ = false;
  uint64_t changes_ = 0;
  int beeps_ = 0;
  bool ended_ = false;
};

}  // namespace pw::ui
