// The procedure-facing operations of window_ops.h.
#include "ui/window_ops.h"

#include <algorithm>
#include <cctype>

#include "core/errors.h"
#include "core/value.h"
#include "ui/engine.h"
#include "ui/events.h"

namespace pw::ui {

using detail::Control;
using detail::CurrentSlot;
using detail::CurrentWindow;
using detail::Engine;
using detail::EventRecord;
using detail::TheEngine;
using detail::Window;

namespace {

// Error codes passed to RuntimeError by the checks below.
enum WindowError : int {
  kErrAppActive = 526,
  kErrAppModal = 527,
  kErrOpenWindow = 529,
  kErrNoApplication = 530,
  kErrMdiModal = 531,
  kErrMdiOnAppThread = 532,
  kErrAlreadyOpen = 535,
  kErrNotOpen = 536,
  kErrAcceptNoWindow = 537,
};

// Reports the error and returns its code, so that callers can return it directly.
int Fail(int error) {
  RuntimeError(error);
  return error;
}

// Keeps a window inside the visible screen: no larger than it, and moved
// back onto it when a restored position lies (partly) off it.
void ClampToScreen(Rect& at, const Rect& screen) {
  // An empty screen rectangle leaves the place unchanged. Otherwise, on an 800×600 screen, a
  // window 200 wide at x = 700 is moved back to x = 600.
  if (screen.width <= 0 || screen.height <= 0) return;
  at.width = std::clamp(at.width, 0, screen.width);
  at.height = std::clamp(at.height, 0, screen.height);
  at.x = std::clamp(at.x, screen.x, screen.x + screen.width - at.width);
  at.y = std::clamp(at.y, screen.y, screen.y + screen.height - at.height);
}

// Case-insensitive comparison in ASCII: "?glo:encrypt" matches "?GLO:ENCRYPT".
bool SameUse(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

Control* ControlOrNull(int control) {
  Window* w = CurrentWindow();
  return w ? detail::FindControl(*w, control) : nullptr;
}

}  // namespace

// ---- Windows -----------------------------------------------------------------

int OpenWindow(const WindowDef& def) {
  Engine* e = TheEngine();
  const int slot = CurrentSlot();
  if (!e || slot < 0) return Fail(kErrOpenWindow);
  auto& windows = e->slot(slot).windows;
  // A definition can be open only once per thread slot. Other slots can open the same definition.
  for (const auto& w : windows)
    if (w->def == &def) return Fail(kErrAlreadyOpen);
  if (def.kind == WindowKind::kApplication) {
    if (e->Application()) return Fail(kErrAppActive);
    if (e->AnyModalOpen(nullptr)) return Fail(kErrAppModal);
  } else if (def.kind == WindowKind::kMdiChild) {
    Window* app = e->Application();
    if (!app) return Fail(kErrNoApplication);
    if (app->slot == slot) return Fail(kErrMdiOnAppThread);
    if (e->AnyModalOpen(nullptr)) return Fail(kErrMdiModal);
  }
  std::unique_ptr<Window> built = detail::BuildWindow(def, slot);
  Window& w = *built;
  w.id = e->NewWindowId();
  const Rect screen = e->platform().Screen();
  // Centering uses the defined size, before ClampToScreen.
  if (def.flags & kWindowCentered) {
    w.at.x = screen.x + (screen.width - w.at.width) / 2;
    w.at.y = screen.y + (screen.height - w.at.height) / 2;
  }
  // MDI children are not clamped to the screen, since their x and y are relative to the frame.
  if (w.kind != WindowKind::kMdiChild) ClampToScreen(w.at, screen);
  if (def.flags & kWindowMaximize) {
    // `normal` keeps the place to restore to when the window is un-maximized.
    w.normal = w.at;
    w.show = WindowShow::kMaximized;
    w.at = detail::MaximizedPlace(w);
  }
  windows.push_back(std::move(built));
  e->Register(w);
  e->Enqueue(w, {kEventOpenWindow, 0, 0});
  if (e->ClosingDown() && w.kind != WindowKind::kApplication) e->Enqueue(w, {kEventCloseDown, 0, 0});
  if (def.timer > 0) e->SetTimer(w, def.timer);
  // The first focusable control without the skip flag takes focus.
  for (const auto& c : w.controls) {
    if (detail::IsFocusable(w, *c) && !(c->flags & kControlSkip)) {
      w.focus = c->number;
      break;
    }
  }
  for (auto& c : w.controls) detail::ShowUse(*c);
  WindowView view = detail::MakeWindowView(w, true);
  // The stored view has no controls, and focus_sent is 0. The first SyncWindow therefore compares
  // only the window part and always sends focus.
  w.last_view = view;
  w.last_view.controls.clear();
  w.focus_sent = 0;
  e->platform().OpenWindow(view);
  w.opened_on_platform = true;
  e->Activate(w, true);
  return 0;
}

void CloseWindow() {
  Window* w = CurrentWindow();
  if (!w) {
    RuntimeError(kErrNotOpen);
    return;
  }
  TheEngine()->CloseWindowOf(*w);
}

// The event loop of a procedure. Returns true with one event current, or false when the window is
// finished or the engine is halting. A call first ends the previous event: a close event without
// KeepOpen finishes the window.
bool Accept() {
  Engine* e = TheEngine();
  Window* w = CurrentWindow();
  if (!w) {
    RuntimeError(kErrAcceptNoWindow);
    return false;
  }
  const int slot = CurrentSlot();
  if (w->in_event) {
    if (w->closing && !w->keep_open) w->finished = true;
    w->closing = false;
    w->keep_open = false;
    w->in_event = false;
    w->current = {};
  }
  if (w->finished || e->Halting()) {
    w->finished = true;
    return false;
  }
  // A SelectControl made during the previous event moves focus now.
  if (w->pending_select != 0) {
    const int c = w->pending_select;
    w->pending_select = 0;
    detail::MoveFocus(*w, c, true);
  }
  // Each pass syncs the window, then tries in turn: queued events, halting, an AcceptAll step,
  // platform input, and a due timer. Only when none gives work does it wait.
  for (;;) {
    detail::SyncWindow(*w);
    EventRecord ev;
    if (e->PopEvent(*w, ev)) {
      w->current = ev;
      w->in_event = true;
      if (ev.key != 0) e->slot(slot).last_key = ev.key;
      // Marks the window as closing, so the next Accept finishes it unless KeepOpen is called in
      // between.
      if (ev.event == kEventCloseWindow || ev.event == kEventCloseDown) w->closing = true;
      return true;
    }
    if (e->Halting()) {
      w->finished = true;
      return false;
    }
    if (detail::StepAcceptAll(*w)) continue;
    Window::Pending p;
    if (e->PopInput(*w, p)) {
      detail::ProcessInput(*w, p);
      continue;
    }
    if (e->TimerDue(*w)) {
      e->Enqueue(*w, {kEventTimer, 0, 0});
      continue;
    }
    e->WaitForWork(slot, *w);
  }
}

void KeepOpen() {
  if (Window* w = CurrentWindow()) w->keep_open = true;
}

int CurrentWindowId() {
  Window* w = CurrentWindow();
  return w ? w->id : 0;
}

// ---- The current event -----------------------------------------------------------

int Event() {
  Window* w = CurrentWindow();
  return (w && w->in_event) ? w->current.event : 0;
}

// Returns 0 outside an event, for window-level events, and for controls flagged kControlNoField.
int Field() {
  Window* w = CurrentWindow();
  if (!w || !w->in_event || w->current.control == 0) return 0;
  Control* c = detail::FindControl(*w, w->current.control);
  if (c && (c->flags & kControlNoField)) return 0;
  return w->current.control;
}

int Accepted() { return Event() == kEventAccepted ? Field() : 0; }

// The current event's key, or else the last key recorded for this thread slot.
int KeyCode() {
  Window* w = CurrentWindow();
  if (w && w->in_event && w->current.key != 0) return w->current.key;
  const int slot = CurrentSlot();
  return slot < 0 ? 0 : TheEngine()->slot(slot).last_key;
}

void SetKeyCode(int code) {
  code &= kKeyCodeMask;
  Window* w = CurrentWindow();
  if (w && w->in_event) w->current.key = code;
  const int slot = CurrentSlot();
  if (slot >= 0) TheEngine()->slot(slot).last_key = code;
}

uint8_t KeyChar() {
  const int slot = CurrentSlot();
  return slot < 0 ? 0 : TheEngine()->slot(slot).last_char;
}

int Focus() {
  Window* w = CurrentWindow();
  return w ? w->focus : 0;
}

// Thread 0 means the caller's own slot. Thread n means slot n - 1, matching the thread number in
// WindowView.
void PostEvent(int event, int control, int thread) {
  Engine* e = TheEngine();
  const int slot = CurrentSlot();
  if (!e || slot < 0) return;
  const int target = thread == 0 ? slot : thread - 1;
  e->PostToThread(target, {event, control, 0});
}

// ---- Controls ----------------------------------------------------------------------

int ControlNumber(std::string_view use) {
  Window* w = CurrentWindow();
  if (!w || use.empty()) return 0;
  for (const auto& c : w->controls)
    if (!c->removed && c->number != 0 && SameUse(c->use, use)) return c->number;
  return 0;
}

// Only the pointer is stored, and the caller keeps ownership. A null pointer unbinds the control.
void BindUse(int control, ValueRef* variable) {
  Window* w = CurrentWindow();
  Control* c = ControlOrNull(control);
  if (!c) return;
  c->use_var = variable;
  detail::ShowUse(*c);
  detail::SyncControl(*w, *c);
}

// A null source falls back to the rows from `from`. Clearing rows_valid forces the rows to be
// reformatted.
void BindList(int control, ListSource* source) {
  Window* w = CurrentWindow();
  Control* c = ControlOrNull(control);
  if (!c) return;
  c->list = source ? source : c->own_list.get();
  c->rows_valid = false;
  detail::SyncControl(*w, *c);
}

// Only the first request before the next Accept is kept. A later one is taken only if it names the
// current event's field. Selecting a control also stops a running AcceptAll.
void SelectControl(int control) {
  Window* w = CurrentWindow();
  if (!w || !detail::FindControl(*w, control)) return;
  if (w->pending_select != 0 && control != Field()) return;
  w->pending_select = control;
  w->selected_by_procedure = true;
  w->accept_all_index = -1;
}

// Control 0 re-shows every control.
void DisplayControl(int control) {
  Window* w = CurrentWindow();
  if (!w) return;
  for (auto& c : w->controls) {
    if (c->removed || (control != 0 && c->number != control)) continue;
    detail::ShowUse(*c);
  }
  detail::SyncWindow(*w);
}

// Feeds the screen text of entry, spin, text and combo controls back into their variables. A
// refusal is ignored and leaves that variable unchanged.
void UpdateControl(int control) {
  Window* w = CurrentWindow();
  if (!w) return;
  for (auto& c : w->controls) {
    if (c->removed || !c->use_var || (control != 0 && c->number != control)) continue;
    switch (c->kind) {
      case ControlKind::kEntry:
      case ControlKind::kSpin:
      case ControlKind::kText:
      case ControlKind::kCombo:
        detail::TakeText(*c, std::string(c->screen));
        break;
      default:
        break;
    }
  }
}

// Starts AcceptAll at the first control. Accept then advances through StepAcceptAll.
void AcceptAll() {
  Window* w = CurrentWindow();
  if (!w) return;
  w->accept_all_index = 0;
  w->selected_by_procedure = false;
}

// Alerts cover the key codes first through last, or a single key when last_key is 0. Control 0
// adds the alert to the window.
void AddAlert(int control, int key, int last_key) {
  Window* w = CurrentWindow();
  if (!w) return;
  const int first = key & kKeyCodeMask;
  const int last = last_key ? (last_key & kKeyCodeMask) : first;
  if (control == 0) {
    w->alerts.emplace_back(first, last);
  } else if (Control* c = detail::FindControl(*w, control)) {
    c->alerts.emplace_back(first, last);
  }
}

void RemoveAlerts(int control) {
  Window* w = CurrentWindow();
  if (!w) return;
  if (control == 0) {
    w->alerts.clear();
  } else if (Control* c = detail::FindControl(*w, control)) {
    c->alerts.clear();
  }
}

// Created controls take numbers after the defined ones. Parent 0 means the window. List kinds get
// one column on field 1. The control is sent at once if the window is already open.
int CreateControl(ControlKind kind, int parent) {
  Window* w = CurrentWindow();
  if (!w) return 0;
  auto c = std::make_unique<Control>();
  c->kind = kind;
  c->number = w->next_number++;
  c->parent = parent == 0 ? -1 : detail::ControlIndex(*w, parent);
  if (kind == ControlKind::kList || kind == ControlKind::kCombo || kind == ControlKind::kDropList) {
    ListColumn col;
    col.field = 1;
    col.tail = "L";
    c->columns.push_back(col);
  }
  // A sheet shows the first tab it gets.
  if (kind == ControlKind::kTab && c->parent >= 0 &&
      w->controls[static_cast<size_t>(c->parent)]->kind == ControlKind::kSheet) {
    c->checked = std::none_of(w->controls.begin(), w->controls.end(), [&](const auto& o) {
      return !o->removed && o->kind == ControlKind::kTab && o->parent == c->parent && o->checked;
    });
  }
  const int number = c->number;
  w->controls.push_back(std::move(c));
  detail::SyncControl(*w, *w->controls.back());
  return number;
}

// The control is only flagged as removed, so its number is not reused. Focus on it is dropped.
void DestroyControl(int control) {
  Window* w = CurrentWindow();
  Control* c = ControlOrNull(control);
  if (!c) return;
  c->removed = true;
  if (w->focus == control) w->focus = 0;
  if (w->opened_on_platform) TheEngine()->platform().RemoveControl(w->id, control);
}

// ---- Feedback ----------------------------------------------------------------------

void Beep() {
  // Does nothing when the caller has no thread slot.
  if (Engine* e = TheEngine(); e && CurrentSlot() >= 0) e->platform().Beep();
}

void SetCursor(bool wait) {
  if (Engine* e = TheEngine(); e && CurrentSlot() >= 0)
    e->platform().SetCursor(wait ? CursorShape::kWait : CursorShape::kArrow);
}

}  // namespace pw::ui
