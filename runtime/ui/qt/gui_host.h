// The Qt platform's GUI-thread side: the windows the engine opened, the
// dialogs that wait for the user, and where the user's actions go.
//
// Contracts:
//  - Lives on, and is used only on, the GUI thread (QtPlatform marshals
//    every call to it). It never takes the runtime lock: user input leaves
//    through the input sink (PostInput by default), which never blocks.
//  - A wait for the user (message box, pop-up, file or printer dialog)
//    is started with a completion that runs exactly once on the GUI thread
//    with the answer; CancelDialogs closes every open one, each answering
//    as dismissed.
//  - Keeps which window the engine last made active, so the activations
//    it reports are only those the user made.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform.h"
#include "ui/qt/dialog_units.h"

class QMainWindow;
class QPrinter;
class QWidget;

namespace pw::ui::qt {

class WindowHost;

using InputSink = std::function<void(const UserInput&)>;

class GuiHost : public QObject {
 public:
  GuiHost(DialogUnits units, InputSink sink);
  ~GuiHost() override;

  const DialogUnits& units() const { return units_; }
  void SetSink(InputSink sink) { sink_ = std::move(sink); }

  // ---- Notifications ----
  void OpenWindow(const WindowView& view);
  void UpdateWindow(const WindowView& view);
  void UpdateControl(int window, const ControlView& view);
  void RemoveControl(int window, int control);
  void SetFocus(int window, int control);
  void ActivateWindow(int window);
  void CloseWindow(int window);
  void Beep();
  void SetCursor(CursorShape shape);
  void CloseAll();

  // ---- Waits for the user ----
  void StartMessage(const MessageRequest& request, std::function<void(int)> done);
  void StartPopup(int window, const std::vector<PopupItem>& items, std::function<void(int)> done);
  void StartFileDialog(const FileDialogRequest& request,
                       std::function<void(bool, const std::string&)> done);
  void StartPrinterSetup(int window, std::function<void(bool)> done);
  void CancelDialogs();
  // The dialogs open now (message boxes, menus, file and printer dialogs).
  std::vector<QWidget*> OpenDialogs() const;
  // The printer the printer-setup dialog configures (made on first use).
  QPrinter& printer();

  // ---- Lookup ----
  WindowHost* Window(int id) const;
  std::vector<int> WindowIds() const;
  WindowHost* Frame() const;
  QMainWindow* FrameWidget() const;
  // The widget a dialog for window `id` belongs to (the frame or the
  // window's top-level), nullptr when none.
  QWidget* OwnerWidget(int id) const;

  // ---- From the windows ----
  void Post(const UserInput& input) const;
  // The user brought window `id` to the front.
  void UserActivated(int id);
  // The frame's status bar, for messages of windows without their own.
  WindowHost* StatusBarWindow(WindowHost& for_window) const;

 private:
  void TrackDialog(QWidget* dialog);

  DialogUnits units_;
  InputSink sink_;
  std::map<int, std::unique_ptr<WindowHost>> windows_;
  int frame_id_ = 0;
  int engine_active_ = 0;
  // Above 0 while the engine's own notification opens, closes or activates a
  // window: what Qt activates meanwhile is not the user's doing.
  int engine_changes_ = 0;
  bool wait_cursor_ = false;
  std::vector<QPointer<QWidget>> dialogs_;
  std::unique_ptr<QPrinter> printer_;
};

}  // namespace pw::ui::qt
