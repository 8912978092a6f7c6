// The seam between the window engine and whatever shows its windows.
//
// The engine owns the window model (controls, properties, use variables,
// event queues). A Platform draws that model from the snapshots the engine
// hands it, and feeds the user's actions back with PostInput. The headless
// platform (headless/) mirrors the snapshots for a scripted user; the Qt
// platform (qt/) shows real windows.
//
// Threads (the contract both sides keep):
//  1. Every Platform method except Run is called on a runtime thread, never
//     on the thread that runs Run. A Qt platform marshals them to its GUI
//     thread.
//  2. Notifications (OpenWindow .. SetCursor) are called with the runtime
//     lock held, so they never overlap one another. They pass everything by
//     value: the platform keeps what it needs and never reads engine state.
//     They may return before the change is on screen.
//  3. Waits for the user (ShowMessage, ShowPopup, ChooseFile, PrinterSetup)
//     are called WITHOUT the runtime lock: other runtime threads go on
//     meanwhile, and several such waits (on different runtime threads) may be
//     open at once, together with notifications from other threads. They
//     block until the user answers or CancelWaits is called.
//  4. PostInput may be called from any thread at any time, including from
//     inside a platform method. It never waits for the runtime lock; input
//     for a window that has closed is dropped.
//  5. Texts crossing this seam are UTF-8; colours are 0xRRGGBB (-1: the
//     default colour); positions and sizes are dialog units.
//
// Window ids are unique for the whole run (never reused). Control numbers
// are those of the window's definition, then numbers above the last one for
// controls created at run time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/list_format.h"

namespace pw::ui {

struct ListCell {
  std::string text{};  // as displayed through the column's picture
  int32_t fg = -1;     // normal foreground
  int32_t bg = -1;     // normal background
  int32_t selected_fg = -1;
  int32_t selected_bg = -1;
  bool operator==(const ListCell&) const = default;
};

struct ListColumnView {
  std::string header;
  int width = 0;  // 0: hidden
  ColumnAlign align = ColumnAlign::kLeft;
  int indent = 0;
  ColumnAlign header_align = ColumnAlign::kLeft;
  int header_indent = 0;
  bool right_border = false;
  bool resizable = false;
  bool operator==(const ListColumnView&) const = default;
};

struct ControlView {
  int number = 0;
  ControlKind kind = ControlKind::kString;
  int parent = 0;      // number of the containing control; 0: the window
  int level = 0;       // nesting depth (0: in the window); places the items of a
                       // menu without a use name, whose parent reads 0
  std::string use;     // "?GLO:ENCRYPT"
  std::string text{};  // caption of a button, check, radio, tab, item, prompt
  std::string value;   // what an entry, string, spin, combo or drop list shows
  std::string tip;
  std::string msg;
  std::string font;
  Rect at{};
  uint32_t flags = 0;  // ControlFlags of the definition; the state now is below
  StdAction std_action = StdAction::kNone;
  bool hidden = false;
  bool disabled = false;
  bool read_only = false;
  bool checked = false;   // check, radio, item; a tab: the sheet's current tab
  int32_t range_low = 0;  // spin, progress
  int32_t range_high = 0;
  int32_t progress = 0;  // progress
  int32_t font_color = -1;
  int32_t fill_color = -1;
  // Lists, drop lists, combos.
  std::vector<ListColumnView> columns;
  std::vector<std::vector<ListCell>> rows;
  int selected = 0;  // highlighted row, 1-based; 0 none
  int thumb = 0;     // 0..100
  int items = 0;     // rows shown at once

  bool operator==(const ControlView&) const = default;
};

struct WindowView {
  int id = 0;
  int thread = 0;  // ThreadNumber() of the owning procedure
  WindowKind kind = WindowKind::kWindow;
  bool modal = false;  // blocks input to every other window while open
  std::string caption;
  std::string icon;
  std::string font;
  Rect at{};           // the client area at its normal place, relative to the
                       // screen (the frame's client area for an MDI child)
  WindowShow show = WindowShow::kNormal;  // maximised or iconised over `at`
  uint32_t flags = 0;  // WindowFlags
  int min_width = 0, max_width = 0, min_height = 0, max_height = 0;  // 0: no limit
  std::vector<int> status_zones;                                     // widths; -1: the rest
  std::vector<std::string> status_texts;                             // one per zone
  std::vector<ControlView> controls;                                 // in control order; only in OpenWindow

  bool operator==(const WindowView&) const = default;
};

enum class MessageIcon : uint8_t { kNone, kHand, kQuestion, kExclamation, kAsterisk, kNamed };

// Message-box button values (their sum selects the buttons).
inline constexpr int kButtonOk = 1;
inline constexpr int kButtonYes = 2;
inline constexpr int kButtonNo = 4;
inline constexpr int kButtonAbort = 8;
inline constexpr int kButtonRetry = 16;
inline constexpr int kButtonIgnore = 32;
inline constexpr int kButtonCancel = 64;
inline constexpr int kButtonHelp = 128;

struct MessageButtonView {
  int value = 0;        // kButtonOk ...
  std::string caption;  // "&Да"; "&" marks the mnemonic
};

struct MessageRequest {
  int window = 0;  // the asking thread's active window (0: none); the owner
  std::string caption;
  std::string text{};  // lines separated by '\n'
  MessageIcon icon = MessageIcon::kNone;
  std::string icon_name;                   // kNamed
  std::vector<MessageButtonView> buttons;  // in the fixed order OK .. Help
  int default_button = 0;                  // a value of `buttons`
};

// One entry of a pop-up menu. Selectable entries are numbered 1, 2, ...
// in order, across submenus; separators and submenu titles take no number.
struct PopupItem {
  std::string text{};
  int number = 0;  // 0: separator or submenu title
  int level = 0;   // submenu depth
  bool separator = false;
  bool submenu = false;  // opens the entries of level + 1 that follow
  bool disabled = false;
  bool checked = false;
};

struct FileDialogRequest {
  int window = 0;
  std::string title;
  std::string directory;  // start directory
  std::string file;       // proposed name
  std::string filter;     // "Архивы|*.amy|Все файлы|*.*"
  bool save = false;      // a save dialog (else open)
};

enum class CursorShape : uint8_t { kArrow, kWait };

// What the user did. The engine turns it into changes of the model and
// events, one action at a time, in the order posted, on the window's
// procedure thread, when that procedure has handled the events of the
// previous action.
struct UserInput {
  enum class Kind : uint8_t {
    kFocus,        // focus moved to `control` (Tab, click into it)
    kEnter,        // `text` typed into an entry, spin, text or combo; the control is left
    kClick,        // button, check box, radio, menu item or tab clicked
    kChoose,       // `row` chosen in a drop list or combo (sets its variable), or in a list
    kKey,          // `key` (a key code) pressed with the focus on `control`
    kScroll,       // list scroll bar: `event` kEventScrollUp .. kEventScrollBottom,
                   //   or kEventScrollDrag with the thumb at `row` (0..100)
    kClose,        // the window's close box
    kActivate,     // the user brought the window to the front
    kMoveSize,     // the user moved or resized the window to `at`
    kColumnWidth,  // the user resized list column `row` to `width`
    kMaximize,     // the user maximised the window
    kIconize,      // the user iconised (minimised) it
    kRestore,      // the user brought it back to its normal place
  };
  Kind kind = Kind::kFocus;
  int window = 0;
  int control = 0;
  std::string text{};  // kEnter (UTF-8)
  // kEnter: the user left with Tab: the focus moves on to the next control
  // unless the text was rejected or the procedure selected another one.
  bool tab_after = false;
  int row = 0;
  int key = 0;             // kKey: key code (events.h)
  char32_t character = 0;  // kKey: the character the key typed, 0 none
  int event = 0;           // kScroll
  int width = 0;           // kColumnWidth
  Rect at{};               // kMoveSize
};

class Platform {
 public:
  virtual ~Platform() = default;

  // ---- Called on the thread that runs the program (RunProgram) ----
  // Runs the platform's loop until ProgramEnded has been called.
  virtual void Run() {}

  // ---- Information ----
  // The visible screen (or frame area) in dialog units; restored window
  // positions are clamped to it.
  virtual Rect Screen() const = 0;
  // True when time runs only when the driver advances it (headless tests).
  virtual bool VirtualTime() const { return false; }

  // ---- Notifications (runtime lock held) ----
  virtual void OpenWindow(const WindowView& window) = 0;
  // The window's own fields changed (controls is empty).
  virtual void UpdateWindow(const WindowView& window) = 0;
  // A control changed, or was created at run time (a number not seen before).
  virtual void UpdateControl(int window, const ControlView& control) = 0;
  virtual void RemoveControl(int window, int control) = 0;
  virtual void SetFocus(int window, int control) = 0;
  virtual void ActivateWindow(int window) = 0;
  virtual void CloseWindow(int window) = 0;
  virtual void Beep() = 0;
  virtual void SetCursor(CursorShape shape) = 0;
  // The program has ended; Run should return. Called once, on the program's
  // first thread after every runtime thread has ended (no lock held).
  virtual void ProgramEnded(int exit_code) = 0;

  // ---- Waits for the user (runtime lock released) ----
  // Returns the value of the button pressed; the default button (or the
  // first) when the box is dismissed otherwise.
  virtual int ShowMessage(const MessageRequest& request) = 0;
  // Returns the number of the chosen entry; 0 when dismissed.
  virtual int ShowPopup(int window, const std::vector<PopupItem>& items) = 0;
  // Returns true with the chosen path (UTF-8) in `path`.
  virtual bool ChooseFile(const FileDialogRequest& request, std::string& path) = 0;
  // The printer-setup dialog; true when confirmed.
  virtual bool PrinterSetup(int window) = 0;
  // The program is halting: every open wait should return at once (a
  // message box with its default button, a pop-up with 0, a dialog with
  // false), and later ones too. No lock held.
  virtual void CancelWaits() = 0;
};

// Hands the user's action to the engine (see the thread contract above).
void PostInput(const UserInput& input);

// Called by a platform inside ShowMessage, ShowPopup, ChooseFile or
// PrinterSetup, on that calling thread, once the wait is visible to the
// user: from then on the engine counts the thread as waiting for the user
// (what a scripted driver waits for). Optional for interactive platforms.
void NotifyWaitingForUser();
// Called by a platform, on any thread, when the user has answered the wait
// of runtime thread `thread` (its ThreadNumber() when the wait began),
// before that wait returns: the engine counts the thread as busy again.
void NotifyUserAnswered(int thread);

}  // namespace pw::ui
