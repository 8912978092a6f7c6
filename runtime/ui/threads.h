// Procedure threads, the runtime lock and the program's life.
//
// Several procedures run at once, each on its own operating-system thread,
// but only the thread that holds the runtime lock runs runtime or
// application code. A thread gives the lock up only while it waits for the
// user (ACCEPT with nothing to do, a message box, a dialog) or ends; when
// the lock passes, the runtime's per-thread state (ThreadState: work
// stacks, scope chain, current error) of the new owner becomes current.
//
// Threads are numbered 1..64 (slot + 1): thread 1 is the program's first,
// 2..64 are started procedures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform.h"

namespace pw::ui {

inline constexpr int kThreadSlots = 64;
inline constexpr int32_t kMinThreadStack = 20000;
// Every procedure thread's real stack, whatever size was asked for: C++
// procedures need far more than the sizes the program states.
inline constexpr size_t kOsThreadStack = 8u << 20;

// Up to three string parameters of a started procedure (1251 text).
using ThreadProcedure = std::function<void(const std::vector<std::string>& params)>;

// Runs `procedure` on a new thread and returns its thread number (2..64),
// or 0 when every slot is taken or the program is halting. A non-zero
// `stack_size` below 20000 is raised to 20000 (ThreadStackSize reports the
// figure). The new thread runs once this one gives up the runtime lock.
int StartThread(ThreadProcedure procedure, int32_t stack_size = 0, std::vector<std::string> params = {});
int StartThread(std::function<void()> procedure, int32_t stack_size = 0);
// The calling thread's number (1 for the first thread; 0 outside a program).
int ThreadNumber();
// The stack size recorded for thread `thread` (0 for the first thread, an
// unused slot or one started with 0).
int32_t ThreadStackSize(int thread);
// Number of threads running now, the first one included.
int ActiveThreads();

// ---- Hosting a program -----------------------------------------------------

// Runs `program` as thread 1 on `platform`: the calling thread runs
// platform.Run() while the program runs on a thread of its own. Returns
// when the program and every thread it started have ended: 0, or the halt
// code. One program per process at a time.
int RunProgram(Platform& platform, std::function<void()> program);

// The same, driven step by step from a thread that is not a runtime thread
// (the scripted user). Start returns at once.
class ProgramHost {
 public:
  explicit ProgramHost(Platform& platform);
  ~ProgramHost();  // halts the program if still running and waits for it
  ProgramHost(const ProgramHost&) = delete;
  ProgramHost& operator=(const ProgramHost&) = delete;

  void Start(std::function<void()> program);
  // Waits until every runtime thread waits for the user (or the program has
  // ended); false after `timeout_ms` of real time.
  bool WaitIdle(int timeout_ms);
  // Virtual time: moves the clock to the earliest pending timer so it fires;
  // false when no window has a timer.
  bool AdvanceToNextTimer();
  // Ends the program in order: windows get EVENT:CloseDown, Accept answers
  // false, open waits for the user are cancelled.
  void Halt(int exit_code);
  bool WaitEnded(int timeout_ms);
  bool Ended() const;
  int ExitCode() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pw::ui
