// The operations a window procedure calls: open and close its window, run
// the ACCEPT loop, look at the current event, act on controls.
//
// Every operation acts on the calling runtime thread's current window (the
// last one it opened and has not closed). All of them must be called on a
// runtime thread holding the runtime lock, which is every procedure thread
// while it runs. Texts are code page 1251.
//
// The procedure shape:
//
//   if (OpenWindow(kWindow) != 0) return;
//   BindUse(kNameEntry, &name);
//   while (Accept()) {
//     switch (Event()) {
//       case kEventOpenWindow: ... SelectControl(kNameEntry); break;
//       case kEventAccepted: if (Accepted() == kOkButton) PostEvent(kEventCloseWindow); break;
//     }
//   }
//   CloseWindow();
//
// Misuse raises the window runtime errors (529 Unable to open WINDOW, 535
// Window is already open, 536 Window is not open, 537 ACCEPT loop requires
// a window, 526 .. 533 for frames and MDI windows); when the halt hook lets
// the program go on, the operation does nothing and answers 0 / false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/controls.h"
#include "ui/window_def.h"

namespace pw {
class ValueRef;
}

namespace pw::ui {

class ListSource;

// ---- Windows -------------------------------------------------------------

// Opens a window from its definition on the calling thread; it becomes the
// thread's current window and its first event is EVENT:OpenWindow. Returns
// 0, or the runtime error number raised.
int OpenWindow(const WindowDef& def);
// Closes the current window (the one below it becomes current again).
void CloseWindow();
// The ACCEPT loop: waits for the next event of the current window and
// returns true with it; returns false once the window is closing (the pass
// after EVENT:CloseWindow or EVENT:CloseDown was delivered, unless
// KeepOpen() was called in that pass) or the program is halting. The
// controls show their use variables again before every wait.
bool Accept();
// In the pass of EVENT:CloseWindow or EVENT:CloseDown: keep the window open.
void KeepOpen();
// The id the platform knows the current window by (0: none).
int CurrentWindowId();

// ---- The current event ---------------------------------------------------

int Event();                // 0 outside any event
int Field();                // the event's control, 0 for the window or a kControlNoField control
int Accepted();             // Field() for EVENT:Accepted, else 0
int KeyCode();              // the event's key code, or the thread's last one
void SetKeyCode(int code);  // keeps the low 11 bits, for the event and the thread
uint8_t KeyChar();          // the character of the last key (1251), 0 none
int Focus();                // the control that has the focus (0 none)

// Queues `event` for `control` to the current window of thread `thread`
// (0: this thread; n: thread number n). Nothing happens when that thread
// has no window. Returns nothing; never blocks.
void PostEvent(int event, int control = 0, int thread = 0);

// ---- Controls -------------------------------------------------------------

// Control number of a use name in the current window ("?INSERT:2"; the
// match ignores case); 0 when there is none.
int ControlNumber(std::string_view use);

// Binds a control to its use variable (nullptr: unbound). The variable must
// live until the window closes or it is unbound.
void BindUse(int control, ValueRef* variable);
// Binds a list, drop list or combo to its rows (nullptr: the definition's
// `from` rows, if any). The source must live while bound.
void BindList(int control, ListSource* source);

// Moves the focus to `control` (EVENT:Selected follows). While another
// selection is pending, only a repeated selection of FIELD() takes effect.
void SelectControl(int control);
// Shows `control`'s use variable again (0: every control).
void DisplayControl(int control = 0);
// Takes what `control` shows back into its use variable (0: every control).
void UpdateControl(int control = 0);
// The accept-all pass: every visible, enabled entry that is not skipped is
// validated in control order as if accepted (EVENT:Accepted each, or
// EVENT:Rejected and the pass stops); then EVENT:Completed is posted. A
// selection made by the procedure during the pass stops it.
void AcceptAll();

void SetProp(int control, Prop prop, int32_t value, int index = 0);
void SetPropText(int control, Prop prop, std::string_view text, int index = 0);
int32_t GetProp(int control, Prop prop, int index = 0);
std::string GetPropText(int control, Prop prop, int index = 0);

inline void Hide(int control) { SetProp(control, Prop::kHide, 1); }
inline void Unhide(int control) { SetProp(control, Prop::kHide, 0); }
inline void Disable(int control) { SetProp(control, Prop::kDisable, 1); }
inline void Enable(int control) { SetProp(control, Prop::kDisable, 0); }

// Makes `key` (through `last_key` when given) an alert key of `control`
// (0: of every control of the window): pressing it raises EVENT:AlertKey
// instead of the key's usual action.
void AddAlert(int control, int key, int last_key = 0);
void RemoveAlerts(int control);

// Creates a control at run time inside `parent` (0: the window); returns
// its number (above every defined one). DestroyControl removes it.
int CreateControl(ControlKind kind, int parent = 0);
void DestroyControl(int control);

// ---- Feedback -------------------------------------------------------------

void Beep();
void SetCursor(bool wait);

}  // namespace pw::ui
