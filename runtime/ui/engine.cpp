/*
 * Runs a program as a set of thread slots that take turns on one runtime mutex. Slot 0 runs the
 * program body and slots 1 onward run started procedures; each holds the runtime lock except while
 * it waits for events or for the user. A second mutex, mu_, guards slot states, window queues,
 * timers and the halt and end flags, and changes to these notify changed_. Waiting slots and the
 * idle and end checks (WaitIdle, WaitEnded) sleep on changed_. Slot states record where each
 * thread stands, and IdleLocked reads them to decide whether only outside input can move the
 * program on. Windows are owned by their slot, the last one being its current window, while
 * activation_ orders them for focus.
 */
#include "ui/engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "core/errors.h"
#include "ui/dialogs.h"
#include "ui/events.h"

namespace pw::ui::detail {
namespace {

// Holds at most one engine per process: the constructor claims it, the destructor clears it, and
// the free functions here read it.
std::atomic<Engine*> g_engine{nullptr};
// Slot index of the calling OS thread, set at the start of ThreadMain; -1 in threads the engine
// did not start.
thread_local int tls_slot = -1;

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct ThreadStart {
  Engine* engine;
  int slot;
};

// The runtime error box: OK goes on to the halt, Cancel ends at once
// (here: the same orderly halt, as nothing may outlive the engine).
void ShowRuntimeError(const std::string& text) {
  Engine* e = TheEngine();
  // Without an engine, or from a foreign thread, the error only goes to stderr, because a message
  // box needs a slot to wait in.
  if (!e || CurrentSlot() < 0) {
    std::fprintf(stderr, "Runtime error: %s\n", text.c_str());
    return;
  }
  const int answer =
      MessageBox(text, "Runtime error", MessageIcon::kHand, kButtonOk | kButtonCancel, kButtonOk);
  if (answer == kButtonCancel) e->RequestHalt(2);
}

}  // namespace

Engine* TheEngine() { return g_engine.load(); }
// Checks the engine first, so once no engine exists every thread gets -1 whatever its thread-local
// holds.
int CurrentSlot() { return TheEngine() ? tls_slot : -1; }

Window* CurrentWindow() {
  Engine* e = TheEngine();
  const int s = CurrentSlot();
  if (!e || s < 0) return nullptr;
  auto& windows = e->slot(s).windows;
  // The newest window of the slot is the one its procedure is running in.
  return windows.empty() ? nullptr : windows.back().get();
}

Engine::Engine(Platform& platform) : platform_(platform) {
  // Virtual time is chosen once, from the platform; from then on NowMs reads virtual_now_ms_
  // instead of the clock.
  virtual_time_ = platform.VirtualTime();
  start_ms_ = SteadyMs();
  Engine* expected = nullptr;
  // The exchange fails when another engine is already registered, and the process is aborted
  // rather than sharing the hooks.
  if (!g_engine.compare_exchange_strong(expected, this)) {
    std::fprintf(stderr, "penwick: a second program in one process\n");
    std::abort();
  }
  SetRuntimeErrorHook([](int, const std::string& text) { ShowRuntimeError(text); });
  // A halt with a message tells the user why the program ends before it
  // does (the stops of file opening, "Ошибка диска" ...).
  SetHaltHook([this](int code, const std::string& message) {
    // Without a slot there is no thread to show the box from, so the halt is requested without a
    // message.
    if (!message.empty() && CurrentSlot() >= 0) {
      MessageBox(message, "Halt", MessageIcon::kHand, kButtonOk, kButtonOk);
    }
    RequestHalt(code);
  });
  // Returns true when the stop goes ahead: Abort halts with code 0, Ignore returns false, and a
  // foreign thread stops without being asked.
  SetStopHook([this](const std::string& message) {
    if (CurrentSlot() < 0) return true;
    const int answer =
        MessageBox(message, "Stop", MessageIcon::kHand, kButtonAbort | kButtonIgnore, kButtonAbort);
    if (answer == kButtonIgnore) return false;
    RequestHalt(0);
    return true;
  });
}

Engine::~Engine() {
  // Threads are joined first, so the hooks stay set for as long as any thread is still ending.
  JoinAll();
  SetRuntimeErrorHook(nullptr);
  SetHaltHook(nullptr);
  SetStopHook(nullptr);
  g_engine.store(nullptr);
}

// ---- Runtime lock ----------------------------------------------------------

void Engine::Acquire(int slot) {
  runtime_mutex_.lock();
  // Each slot's runtime state is installed only after the lock is taken, so it never replaces the
  // state of another slot that is still running.
  SetCurrentThreadState(slots_[slot].runtime_state.get());
}

void Engine::Release() { runtime_mutex_.unlock(); }

// ---- Threads -----------------------------------------------------------------

void* Engine::ThreadMain(void* arg) {
  // Takes ownership of the block the starter allocated and frees it on return.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  Engine* e = start->engine;
  const int slot = start->slot;
  tls_slot = slot;
  Slot& s = e->slots_[slot];
  // Signalled before Acquire, because the starter still holds the runtime lock and waits on this
  // semaphore.
  if (s.started) s.started->release();  // the starter may go on
  e->Acquire(slot);
  {
    std::lock_guard lk(e->mu_);
    s.state = SlotState::kRunning;
    e->changed_.notify_all();
  }
  // Slot 0 runs the program body, and other slots run their procedure with the saved parameters; a
  // slot with no procedure goes straight to EndSlot.
  if (slot == 0) {
    e->program_();
  } else if (s.procedure) {
    s.procedure(s.params);
  }
  e->EndSlot(slot);
  return nullptr;
}

static bool CreateOsThread(pthread_t& thread, void* arg, void* (*main)(void*)) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kOsThreadStack);
  const bool ok = pthread_create(&thread, &attr, main, arg) == 0;
  pthread_attr_destroy(&attr);
  return ok;
}

void Engine::StartProgram(std::function<void()> program) {
  program_ = std::move(program);
  Slot& s = slots_[0];
  s.runtime_state = std::make_unique<ThreadState>();
  // Slot 0 reports stack size 0 through StackSize.
  s.stack_size = 0;
  {
    std::lock_guard lk(mu_);
    s.state = SlotState::kStarting;
  }
  auto* start = new ThreadStart{this, 0};
  // If no thread can be made, the program counts as ended with code 1, so WaitEnded returns at
  // once.
  if (!CreateOsThread(s.thread, start, &Engine::ThreadMain)) {
    delete start;
    std::lock_guard lk(mu_);
    s.state = SlotState::kFree;
    ended_ = true;
    exit_code_ = 1;
    changed_.notify_all();
    return;
  }
  // JoinAll joins slot 0 through this flag, while other threads are joined from finished_threads_.
  s.joinable = true;
}

int Engine::StartThread(ThreadProcedure procedure, int32_t stack_size, std::vector<std::string> params) {
  int slot = -1;
  std::vector<pthread_t> to_join;
  {
    std::lock_guard lk(mu_);
    // 0 means no thread was started; a success returns slot + 1, so the first started thread is 2.
    if (halting_) return 0;
    for (int i = 1; i < kThreadSlots; ++i) {
      if (slots_[i].state == SlotState::kFree) {
        slot = i;
        break;
      }
    }
    if (slot < 0) return 0;
    slots_[slot].state = SlotState::kStarting;
    to_join.swap(finished_threads_);
  }
  // Threads that already ended are past every runtime call: joining them
  // here only reclaims their OS resources.
  for (pthread_t t : to_join) pthread_join(t, nullptr);

  Slot& s = slots_[slot];
  // 0 keeps the default, and any other value below kMinThreadStack is raised to it. StackSize
  // reports this recorded size, while the OS thread gets kOsThreadStack.
  s.stack_size = (stack_size != 0 && stack_size < kMinThreadStack) ? kMinThreadStack : stack_size;
  s.runtime_state = std::make_unique<ThreadState>();
  s.procedure = std::move(procedure);
  // A procedure receives at most three parameters; any extra ones are dropped.
  if (params.size() > 3) params.resize(3);
  s.params = std::move(params);
  s.last_key = 0;
  s.last_char = 0;
  s.started = std::make_unique<std::binary_semaphore>(0);
  auto* start = new ThreadStart{this, slot};
  if (!CreateOsThread(s.thread, start, &Engine::ThreadMain)) {
    delete start;
    s.procedure = nullptr;
    s.runtime_state.reset();
    std::lock_guard lk(mu_);
    s.state = SlotState::kFree;
    return 0;
  }
  // Start-up handshake: the new thread signals before it waits for the
  // runtime lock, which it gets once this thread waits for the user.
  s.started->acquire();
  return slot + 1;
}

void Engine::EndSlot(int slot) {
  Slot& s = slots_[slot];
  // CloseWindowOf erases the window from s.windows, so closing the back one each time empties the
  // list.
  while (!s.windows.empty()) {
    Window& w = *s.windows.back();
    CloseWindowOf(w);
  }
  if (slot == 0) {
    // Program end: every other thread is asked to close and waited for.
    closing_down_ = true;
    for (int i = 1; i < kThreadSlots; ++i) {
      for (auto& w : slots_[i].windows) Enqueue(*w, {kEventCloseDown, 0, 0});
    }
    // The runtime lock is dropped so the other threads can run on to their own EndSlot.
    Release();
    std::vector<pthread_t> to_join;
    {
      std::unique_lock lk(mu_);
      // IdleLocked counts this state as idle while slot 0 waits.
      s.state = SlotState::kUserWaitShown;  // idle while the others end
      changed_.notify_all();
      changed_.wait(lk, [&] {
        for (int i = 1; i < kThreadSlots; ++i)
          if (slots_[i].state != SlotState::kFree) return false;
        return true;
      });
      // Each ended thread queued its handle before freeing its slot, so every handle is here once
      // the wait ends.
      to_join.swap(finished_threads_);
    }
    for (pthread_t t : to_join) pthread_join(t, nullptr);
    // Reacquired so the program's runtime state is torn down under the lock, like every other
    // slot's.
    Acquire(0);
    program_ = nullptr;
    SetCurrentThreadState(nullptr);
    s.runtime_state.reset();
    int code;
    {
      std::lock_guard lk(mu_);
      s.state = SlotState::kFree;
      ended_ = true;
      code = exit_code_;
      changed_.notify_all();
    }
    Release();
    // Called after Release, so the platform acts without the runtime lock held.
    platform_.ProgramEnded(code);
    return;
  }
  s.procedure = nullptr;
  s.params.clear();
  SetCurrentThreadState(nullptr);
  s.runtime_state.reset();
  s.started.reset();
  {
    std::lock_guard lk(mu_);
    // A thread cannot join itself, so its handle is queued for the next StartThread, the program
    // end or JoinAll.
    finished_threads_.push_back(s.thread);
    s.state = SlotState::kFree;
    changed_.notify_all();
  }
  Release();
}

void Engine::JoinAll() {
  if (slots_[0].joinable) {
    pthread_join(slots_[0].thread, nullptr);
    slots_[0].joinable = false;
  }
  std::vector<pthread_t> to_join;
  {
    std::lock_guard lk(mu_);
    to_join.swap(finished_threads_);
  }
  for (pthread_t t : to_join) pthread_join(t, nullptr);
}

int Engine::ActiveThreads() {
  std::lock_guard lk(mu_);
  int n = 0;
  for (const Slot& s : slots_)
    if (s.state != SlotState::kFree) ++n;
  return n;
}

int32_t Engine::StackSize(int thread) {
  // thread is 1-based, as StartThread returns it; for example, thread 2 reads slots_[1].
  if (thread < 1 || thread > kThreadSlots) return 0;
  std::lock_guard lk(mu_);
  const Slot& s = slots_[thread - 1];
  return s.state == SlotState::kFree ? 0 : s.stack_size;
}

// ---- Queues and waiting ------------------------------------------------------

int64_t Engine::NowMs() {
  // Milliseconds since the engine started, or the virtual clock, which only AdvanceToNextTimer
  // moves.
  if (virtual_time_) return virtual_now_ms_;
  return SteadyMs() - start_ms_;
}

void Engine::Enqueue(Window& w, const EventRecord& e, bool front) {
  std::lock_guard lk(mu_);
  if (front)
    w.events.push_front(e);
  else
    w.events.push_back(e);
  changed_.notify_all();
}

void Engine::PostToThread(int slot, const EventRecord& e) {
  if (slot < 0 || slot >= kThreadSlots) return;
  auto& windows = slots_[slot].windows;
  if (windows.empty()) return;
  Enqueue(*windows.back(), e);
}

// Drops the event if one with the same event and control is already queued.
void Engine::EnqueueOnce(Window& w, const EventRecord& e) {
  {
    std::lock_guard lk(mu_);
    for (const EventRecord& queued : w.events)
      if (queued.event == e.event && queued.control == e.control) return;
  }
  Enqueue(w, e);
}

void Engine::PostInput(const UserInput& input) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(input.window);
  // Input for an unknown window, or during a halt, is discarded; the serial counts only input that
  // is kept.
  if (it == windows_.end() || halting_) return;
  it->second->input.push_back({input, false, ++input_serial_});
  changed_.notify_all();
}

uint64_t Engine::LastInputSerial() {
  std::lock_guard lk(mu_);
  return input_serial_;
}

bool Engine::PopEvent(Window& w, EventRecord& e) {
  std::lock_guard lk(mu_);
  if (w.events.empty()) return false;
  e = w.events.front();
  w.events.pop_front();
  return true;
}

bool Engine::PopInput(Window& w, Window::Pending& p) {
  std::lock_guard lk(mu_);
  if (w.input.empty()) return false;
  p = std::move(w.input.front());
  w.input.pop_front();
  return true;
}

// Puts unfinished input back at the head, marked as a continuation for the next PopInput.
void Engine::PushContinuation(Window& w, const Window::Pending& p) {
  std::lock_guard lk(mu_);
  w.input.push_front(p);
  w.input.front().continuation = true;
}

bool Engine::TimerDue(Window& w) {
  std::lock_guard lk(mu_);
  if (w.timer <= 0) return false;
  const int64_t now = NowMs();
  if (now < w.next_timer_ms) return false;
  // The next firing is counted from now, not from the missed deadline, so a late check fires once
  // instead of catching up; timer 50 fires every 500 ms.
  w.next_timer_ms = now + int64_t{w.timer} * 10;
  return true;
}

void Engine::SetTimer(Window& w, int hundredths) {
  std::lock_guard lk(mu_);
  w.timer = std::max(0, hundredths);
  w.next_timer_ms = NowMs() + int64_t{w.timer} * 10;
  changed_.notify_all();
}

int Engine::Timer(Window& w) {
  std::lock_guard lk(mu_);
  return w.timer;
}

bool Engine::HasWorkLocked(const Slot& s) {
  if (s.windows.empty()) return true;  // it will fail or return: not a wait for the user
  const Window& w = *s.windows.back();
  if (!w.events.empty() || !w.input.empty()) return true;
  // A timer that is due counts as work.
  return w.timer > 0 && NowMs() >= w.next_timer_ms;
}

void Engine::WaitForWork(int slot, Window& w) {
  Slot& s = slots_[slot];
  // The runtime lock is dropped before waiting so other slots can run; only mu_ is held during the
  // wait.
  Release();
  {
    std::unique_lock lk(mu_);
    s.state = SlotState::kAcceptWait;
    changed_.notify_all();
    while (!halting_ && !HasWorkLocked(s)) {
      // With real time the wait ends at the timer's deadline, changed from engine-relative
      // milliseconds to the steady clock by adding start_ms_. With virtual time only a notify,
      // such as the one from AdvanceToNextTimer, wakes it.
      if (!virtual_time_ && w.timer > 0) {
        const auto deadline =
            std::chrono::steady_clock::time_point(std::chrono::milliseconds(start_ms_ + w.next_timer_ms));
        changed_.wait_until(lk, deadline);
      } else {
        changed_.wait(lk);
      }
    }
    s.state = SlotState::kRunning;
  }
  Acquire(slot);
}

void Engine::BeginUserWait(int slot) {
  // Pairs with EndUserWait around a platform call: the slot gives up the runtime lock and stays
  // kUserWait until the platform reports the question shown.
  Release();
  std::lock_guard lk(mu_);
  slots_[slot].state = SlotState::kUserWait;
  changed_.notify_all();
}

void Engine::UserWaitShown(int slot) {
  std::lock_guard lk(mu_);
  // Only a slot still in kUserWait moves on; IdleLocked treats kUserWaitShown as idle and
  // kUserWait as busy.
  if (slots_[slot].state == SlotState::kUserWait) slots_[slot].state = SlotState::kUserWaitShown;
  changed_.notify_all();
}

void Engine::UserWaitAnswered(int slot) {
  if (slot < 0 || slot >= kThreadSlots) return;
  std::lock_guard lk(mu_);
  // Returns to kUserWait once answered, so the slot counts as busy again before EndUserWait runs.
  if (slots_[slot].state == SlotState::kUserWaitShown) slots_[slot].state = SlotState::kUserWait;
  changed_.notify_all();
}

void Engine::EndUserWait(int slot) {
  {
    std::lock_guard lk(mu_);
    slots_[slot].state = SlotState::kRunning;
  }
  Acquire(slot);
}

bool Engine::IdleLocked() {
  // Idle means no slot can move on without outside input: free slots and shown questions pass, and
  // an accept wait passes only with no work queued and no halt pending.
  if (ended_) return true;
  for (const Slot& s : slots_) {
    switch (s.state) {
      case SlotState::kFree:
      case SlotState::kUserWaitShown:
        break;
      case SlotState::kStarting:
      case SlotState::kRunning:
      case SlotState::kUserWait:
        return false;
      case SlotState::kAcceptWait:
        if (halting_ || HasWorkLocked(s)) return false;
        break;
    }
  }
  return true;
}

bool Engine::WaitIdle(int timeout_ms) {
  std::unique_lock lk(mu_);
  return changed_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return IdleLocked(); });
}

// Finds the earliest timer among slots in an accept wait. With virtual time the clock jumps
// forward to it; otherwise only a wake-up is sent. Returns false when there is no such timer.
bool Engine::AdvanceToNextTimer() {
  std::lock_guard lk(mu_);
  int64_t next = -1;
  for (const Slot& s : slots_) {
    if (s.state != SlotState::kAcceptWait || s.windows.empty()) continue;
    const Window& w = *s.windows.back();
    if (w.timer > 0 && (next < 0 || w.next_timer_ms < next)) next = w.next_timer_ms;
  }
  if (next < 0) return false;
  if (virtual_time_) virtual_now_ms_ = std::max(virtual_now_ms_, next);
  changed_.notify_all();
  return true;
}

bool Engine::WaitEnded(int timeout_ms) {
  std::unique_lock lk(mu_);
  return changed_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return ended_; });
}

// ---- Program state -----------------------------------------------------------

bool Engine::Halting() {
  std::lock_guard lk(mu_);
  return halting_;
}

void Engine::RequestHalt(int exit_code) {
  {
    std::lock_guard lk(mu_);
    // Only the first request sets the exit code; later ones return before changing it.
    if (halting_) return;
    halting_ = true;
    exit_code_ = exit_code;
    changed_.notify_all();
  }
  // Called after mu_ is released.
  platform_.CancelWaits();
}

int Engine::ExitCode() {
  std::lock_guard lk(mu_);
  return exit_code_;
}

bool Engine::Ended() {
  std::lock_guard lk(mu_);
  return ended_;
}

// ---- Windows -------------------------------------------------------------------

int Engine::NewWindowId() { return ++next_window_id_; }

void Engine::Register(Window& w) {
  std::lock_guard lk(mu_);
  windows_[w.id] = &w;
  if (w.kind == WindowKind::kApplication) application_ = &w;
}

void Engine::Unregister(Window& w) {
  std::lock_guard lk(mu_);
  windows_.erase(w.id);
  if (application_ == &w) application_ = nullptr;
  changed_.notify_all();
}

Window* Engine::Application() {
  std::lock_guard lk(mu_);
  return application_;
}

// The last entry of activation_ is the active window.
Window* Engine::ActiveWindow() { return activation_.empty() ? nullptr : activation_.back(); }

bool Engine::AnyModalOpen(const Window* except) {
  for (Window* w : activation_)
    if (w != except && w->modal) return true;
  return false;
}

void Engine::Activate(Window& w, bool notify_events) {
  Window* old = ActiveWindow();
  if (old == &w) return;
  // Removing first keeps each window in activation_ at most once.
  activation_.erase(std::remove(activation_.begin(), activation_.end(), &w), activation_.end());
  activation_.push_back(&w);
  platform_.ActivateWindow(w.id);
  if (!notify_events) return;
  if (old) Enqueue(*old, {kEventLoseFocus, 0, 0});
  Enqueue(w, {kEventGainFocus, 0, 0});
}

void Engine::Deactivate(Window& w) {
  const bool was_active = ActiveWindow() == &w;
  activation_.erase(std::remove(activation_.begin(), activation_.end(), &w), activation_.end());
  // Focus passes on only when the closed window was the active one.
  if (!was_active || activation_.empty()) return;
  Window& next = *activation_.back();
  platform_.ActivateWindow(next.id);
  Enqueue(next, {kEventGainFocus, 0, 0});
}

void Engine::CloseWindowOf(Window& w) {
  Slot& s = slots_[w.slot];
  if (w.kind == WindowKind::kApplication) {
    // The frame closing takes every other window with it.
    closing_down_ = true;
    // Walks every slot except the frame's own, including slot 0 when the frame belongs to another
    // slot.
    for (int i = 0; i < kThreadSlots; ++i) {
      if (i == w.slot) continue;
      for (auto& other : slots_[i].windows) Enqueue(*other, {kEventCloseDown, 0, 0});
    }
  }
  Deactivate(w);
  // The platform is asked to close only windows it was told to open.
  if (w.opened_on_platform) platform_.CloseWindow(w.id);
  Unregister(w);
  auto it = std::find_if(s.windows.begin(), s.windows.end(),
                         [&](const std::unique_ptr<Window>& p) { return p.get() == &w; });
  // Erasing destroys w, so this has to be the last step.
  if (it != s.windows.end()) s.windows.erase(it);
}

}  // namespace pw::ui::detail
