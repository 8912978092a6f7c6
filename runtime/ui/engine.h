// The event engine's internal state. Not for procedures (window_ops.h,
// threads.h, dialogs.h) nor platforms (platform.h).
//
// Threading model (chosen for Linux and Qt): every procedure runs on a real
// operating-system thread with an 8 MiB stack (kOsThreadStack), and one
// runtime mutex lets only one of them run runtime or application code at a
// time. Real threads keep each procedure's C++ call stack intact across
// its ACCEPT waits (a procedure is written as straight-line C++ code with a
// loop), which a single-threaded scheduler could only do with coroutines
// the procedures would have to be written for. Platform calls are made from
// these threads: the headless platform answers them under its own mutex,
// the Qt platform marshals them to its GUI thread, which never takes the
// runtime mutex (input comes back through PostInput's queues), so the two
// cannot deadlock.
//
// Invariants:
//  1. Lock order: runtime mutex, then engine mutex (mu), then any platform
//     mutex. Nothing waits for the runtime mutex while holding mu, and no
//     platform method is called while holding mu.
//  2. The window model (controls, properties, focus, the current event) is
//     touched only by the window's own thread holding the runtime mutex.
//     Event queues, input queues, timers, slot wait states, the halt flag
//     and the clock are guarded by mu.
//  3. A slot's `state` is current (SetCurrentThreadState) on its thread
//     whenever that thread holds the runtime mutex.
//  4. Idle (every runtime thread waits for the user) holds when each used
//     slot is in a wait for the user, or waits in ACCEPT with no event, no
//     input for its current window and no due timer.
//
// Slot life:
//   FREE -> STARTING [StartThread claims it; the starter waits for the
//                     new thread's start-up signal]
//   STARTING -> RUNNING [the new thread holds the runtime mutex]
//   RUNNING <-> WAITING [ACCEPT waits / waits for the user]
//   RUNNING -> FREE [the procedure returned: its windows destroyed, slot
//                    cleared; the OS thread is joined later]
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include "core/picture.h"
#include "core/thread_state.h"
#include "ui/list_format.h"
#include "ui/list_source.h"
#include "ui/platform.h"
#include "ui/threads.h"
#include "ui/window_def.h"

namespace pw::ui::detail {

struct EventRecord {
  int event = 0;
  int control = 0;
  int key = 0;
};

struct Control {
  int number = 0;  // > 0 controls; < 0 named menu entries; 0 unnamed menus
  ControlKind kind = ControlKind::kString;
  int parent = -1;  // index of the container in Window::controls; -1 the window
  std::string use;
  std::string text, tip, msg, font, value, false_value;  // 1251
  std::string picture_text;
  Picture picture;
  bool has_picture = false;
  Rect at;
  uint32_t flags = 0;
  StdAction std_action = StdAction::kNone;
  bool hidden = false, disabled = false, read_only = false, checked = false;
  int32_t range_low = 0, range_high = 0, progress = 0;
  int32_t font_color = -1, fill_color = -1;
  ValueRef* use_var = nullptr;
  ListSource* list = nullptr;
  std::unique_ptr<ListSource> own_list;  // the definition's `from` rows
  std::vector<ListColumn> columns;
  int selected = 0, thumb = 0, items = 0;
  std::string screen;     // what it shows (1251)
  bool rejected = false;  // screen holds text its picture refused; kept until redisplayed
  std::vector<std::pair<int, int>> alerts;
  bool removed = false;  // destroyed at run time
  // What the platform was last told.
  bool sent = false;
  ControlView last_view;
  uint64_t rows_version = 0;
  bool rows_valid = false;
  std::vector<std::vector<ListCell>> rows;
};

struct Window {
  int id = 0;
  int slot = 0;
  const WindowDef* def = nullptr;
  WindowKind kind = WindowKind::kWindow;
  bool modal = false;
  std::string caption, icon, font;  // 1251
  Rect at;  // where it is now (the maximised place while maximised)
  WindowShow show = WindowShow::kNormal;
  Rect normal;  // the normal place while maximised or iconised
  uint32_t flags = 0;
  int min_width = 0, max_width = 0, min_height = 0, max_height = 0;
  std::vector<int> status_zones;
  std::vector<std::string> status_texts;  // 1251
  std::vector<std::unique_ptr<Control>> controls;
  std::vector<std::pair<int, int>> alerts;  // window-wide alert keys
  int next_number = 0;                      // for controls made at run time

  // Guarded by the engine mutex.
  std::deque<EventRecord> events;
  struct Pending {
    UserInput input;
    bool continuation = false;  // second half of a focus-then-act gesture
    uint64_t serial = 0;        // order of posting, engine-wide
  };
  std::deque<Pending> input;
  int timer = 0;  // hundredths
  int64_t next_timer_ms = 0;

  // The window's thread, runtime mutex held.
  EventRecord current;
  bool in_event = false;
  bool closing = false;  // CloseWindow/CloseDown delivered this pass
  bool keep_open = false;
  bool finished = false;  // Accept answered false
  int focus = 0;          // control number
  int pending_select = 0;
  // The user's actions posted before a field's text was rejected belong to
  // the gesture that left it: those aimed at another control are dropped
  // (until the field takes a text), so the rejected field keeps the focus.
  int rejected_field = 0;
  uint64_t reject_cutoff = 0;
  // Moves and sizes the user made (as the platform reported them) before
  // the program last placed the window or changed its state are stale: the
  // program's place stands.
  uint64_t place_cutoff = 0;
  bool selected_by_procedure = false;  // breaks a gesture in progress
  int accept_all_index = -1;           // next control index of the accept-all pass
  bool opened_on_platform = false;
  WindowView last_view;
  int focus_sent = 0;
};

// kUserWaitShown: the platform has shown the wait (NotifyWaitingForUser);
// before that a slot in a user wait still counts as busy.
enum class SlotState : uint8_t { kFree, kStarting, kRunning, kAcceptWait, kUserWait, kUserWaitShown };

struct Slot {
  SlotState state = SlotState::kFree;  // engine mutex
  pthread_t thread{};
  bool joinable = false;
  std::unique_ptr<ThreadState> runtime_state;
  std::vector<std::unique_ptr<Window>> windows;  // opened order; back is current
  int last_key = 0;
  uint8_t last_char = 0;
  int32_t stack_size = 0;
  ThreadProcedure procedure;
  std::vector<std::string> params;
  std::unique_ptr<std::binary_semaphore> started;
};

class Engine {
 public:
  explicit Engine(Platform& platform);
  ~Engine();

  Platform& platform() { return platform_; }

  // ---- Runtime lock ----
  void Acquire(int slot);
  void Release();

  // ---- Threads ----
  // Claims slot 0 for the program and starts it on its own OS thread.
  void StartProgram(std::function<void()> program);
  int StartThread(ThreadProcedure procedure, int32_t stack_size, std::vector<std::string> params);
  void JoinAll();  // after the program ended
  int ActiveThreads();
  int32_t StackSize(int thread);

  // ---- Queues and waiting ----
  void Enqueue(Window& w, const EventRecord& e, bool front = false);
  // Enqueues `e` unless the same event is already waiting in `w`'s queue.
  void EnqueueOnce(Window& w, const EventRecord& e);
  // The serial of the last input posted (Window::Pending::serial).
  uint64_t LastInputSerial();
  void PostToThread(int slot, const EventRecord& e);
  void PostInput(const UserInput& input);
  // Pops an event / input for `w` if one is ready; both under mu.
  bool PopEvent(Window& w, EventRecord& e);
  bool PopInput(Window& w, Window::Pending& p);
  // Puts the rest of a gesture back at the front of `w`'s input.
  void PushContinuation(Window& w, const Window::Pending& p);
  bool TimerDue(Window& w);
  int Timer(Window& w);
  // Releases the runtime lock until `w` has work (or the program halts).
  void WaitForWork(int slot, Window& w);
  // Brackets a wait for the user outside ACCEPT (runtime lock released).
  void BeginUserWait(int slot);
  void EndUserWait(int slot);
  void UserWaitShown(int slot);
  void UserWaitAnswered(int slot);
  void SetTimer(Window& w, int hundredths);
  int64_t NowMs();

  // ---- Windows (runtime lock held) ----
  int NewWindowId();
  void Register(Window& w);
  void Unregister(Window& w);
  // Activation order (last = active); runtime lock held.
  void Activate(Window& w, bool notify_events);
  void Deactivate(Window& w);
  Window* ActiveWindow();
  Window* Application();
  bool AnyModalOpen(const Window* except);
  // Set once the frame closed or the first thread's procedure returned:
  // windows opened from then on get EVENT:CloseDown at once.
  bool ClosingDown() const { return closing_down_; }
  // Destroys `w` (its thread's, runtime lock held): the platform is told,
  // activation moves on, and a closing frame sends EVENT:CloseDown to
  // every other window.
  void CloseWindowOf(Window& w);

  // ---- Program state ----
  bool Halting();
  void RequestHalt(int exit_code);
  int ExitCode();
  bool Ended();
  bool WaitIdle(int timeout_ms);
  bool AdvanceToNextTimer();
  bool WaitEnded(int timeout_ms);

  Slot& slot(int i) { return slots_[i]; }

 private:
  static void* ThreadMain(void* arg);
  void RunSlot(int slot, std::function<void()> body);
  void EndSlot(int slot);
  bool HasWorkLocked(const Slot& s);
  bool IdleLocked();

  Platform& platform_;
  std::mutex runtime_mutex_;
  std::mutex mu_;
  std::condition_variable changed_;
  Slot slots_[kThreadSlots];
  std::vector<pthread_t> finished_threads_;  // mu_
  uint64_t input_serial_ = 0;                // mu_
  bool halting_ = false;                     // mu_
  bool ended_ = false;                       // mu_
  int exit_code_ = 0;                        // mu_
  bool virtual_time_ = false;
  int64_t virtual_now_ms_ = 0;  // mu_
  int64_t start_ms_ = 0;
  int next_window_id_ = 0;           // runtime lock
  std::map<int, Window*> windows_;   // mu_
  Window* application_ = nullptr;    // mu_
  std::vector<Window*> activation_;  // runtime lock
  bool closing_down_ = false;        // runtime lock
  std::function<void()> program_;
};

// The engine of the running program (nullptr when none).
Engine* TheEngine();
// Slot of the calling OS thread (-1: not a runtime thread).
int CurrentSlot();
// The calling thread's current window (nullptr: none).
Window* CurrentWindow();

// ---- Window model (window_model.cpp) ----
std::unique_ptr<Window> BuildWindow(const WindowDef& def, int slot);
Control* FindControl(Window& w, int number);
int ControlIndex(const Window& w, int number);
// Neither it nor a container is hidden, and each tab it lies on is its
// sheet's current tab (`any_tab`: whichever tab is current).
bool IsVisible(const Window& w, const Control& c, bool any_tab = false);
// Neither it nor a container (a menu, a tab) is disabled.
bool IsEnabled(const Window& w, const Control& c);
bool IsFocusable(const Window& w, const Control& c, bool any_tab = false);
// Makes `tab` its sheet's current tab; a focused control that the change
// hides gives the focus to the sheet. `raise`: EVENT:NewSelection of the
// sheet follows, with key `key`. False when it was current already.
bool SelectTab(Window& w, Control& tab, bool raise, int key = 0);
// Makes every tab `c` lies on current (EVENT:NewSelection for each change).
void ShowTabsOf(Window& w, Control& c);
// Shows the use variable (or text) of `c` in its screen text.
void ShowUse(Control& c);
// Validates `text` for `c` and on success assigns it to the use variable.
// Returns false when the control's picture or range rejects it.
bool TakeText(Control& c, std::string_view text);
WindowView MakeWindowView(const Window& w, bool with_controls);
ControlView MakeControlView(const Window& w, Control& c);
// Tells the platform what changed since it was last told (runtime lock).
void SyncWindow(Window& w);
void SyncControl(Window& w, Control& c);

// ---- Window state (window_state.cpp) ----
// Maximises, iconises or restores `w`. A user's request raises EVENT:Maximize,
// EVENT:Iconize or EVENT:Restore first; then EVENT:Moved / EVENT:Sized when
// the place changed, and EVENT:Maximized, EVENT:Iconized or EVENT:Restored.
void ChangeShow(Window& w, WindowShow show, bool by_user);
// EVENT:Moved / EVENT:Sized for a window whose place was `old` (each once).
void RaisePlaceEvents(Window& w, const Rect& old);
// Where a maximised window lies: the whole screen, or for an MDI child the
// frame's client area (an MDI child's place is relative to it).
Rect MaximizedPlace(const Window& w);
// The normal place (where a maximised or iconised window is restored to).
Rect NormalPlace(const Window& w);
// Sets the normal place; the window's place too when it shows normally.
void SetNormalPlace(Window& w, const Rect& at);

// ---- Input (input.cpp) ----
void ProcessInput(Window& w, const Window::Pending& p);
// One step of the accept-all pass; false when it is not running.
bool StepAcceptAll(Window& w);
void MoveFocus(Window& w, int control, bool raise_selected);

// UTF-8 <-> 1251 at the platform seam (characters 1251 lacks become '?').
std::string ToUtf8(std::string_view text);
std::string FromUtf8(std::string_view text, bool* ok = nullptr);

}  // namespace pw::ui::detail
