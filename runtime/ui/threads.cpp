/*
 * Forwards the public thread and hosting calls to the process's Engine and turns its zero-based
 * slots into thread numbers (slot + 1). The query and notify functions answer 0 or do nothing when
 * no engine or no slot exists. RunProgram keeps an Engine on its own stack for the program's life;
 * ProgramHost keeps one in Impl so a caller can drive it step by step.
 */
#include "ui/threads.h"

#include "ui/engine.h"

namespace pw::ui {

using detail::CurrentSlot;
using detail::Engine;
using detail::TheEngine;

int StartThread(ThreadProcedure procedure, int32_t stack_size, std::vector<std::string> params) {
  Engine* e = TheEngine();
  // Only a thread that holds a slot may start another, and an empty procedure is refused before it
  // reaches the engine.
  if (!e || CurrentSlot() < 0 || !procedure) return 0;
  return e->StartThread(std::move(procedure), stack_size, std::move(params));
}

int StartThread(std::function<void()> procedure, int32_t stack_size) {
  if (!procedure) return 0;
  // Checked before wrapping, because the wrapping lambda is never empty and would pass the check
  // above.
  return StartThread([p = std::move(procedure)](const std::vector<std::string>&) { p(); }, stack_size, {});
}

int ThreadNumber() {
  const int slot = CurrentSlot();
  return slot < 0 ? 0 : slot + 1;
}

int32_t ThreadStackSize(int thread) {
  Engine* e = TheEngine();
  return e ? e->StackSize(thread) : 0;
}

int ActiveThreads() {
  Engine* e = TheEngine();
  return e ? e->ActiveThreads() : 0;
}

void PostInput(const UserInput& input) {
  if (Engine* e = TheEngine()) e->PostInput(input);
}

void NotifyWaitingForUser() {
  Engine* e = TheEngine();
  const int slot = CurrentSlot();
  if (e && slot >= 0) e->UserWaitShown(slot);
}

void NotifyUserAnswered(int thread) {
  // Takes a thread number, so thread 1 maps to slot 0.
  if (Engine* e = TheEngine()) e->UserWaitAnswered(thread - 1);
}

int RunProgram(Platform& platform, std::function<void()> program) {
  Engine engine(platform);
  engine.StartProgram(std::move(program));
  platform.Run();
  // The program may still be running when platform.Run() returns, so this waits in one-second
  // steps until it ends, then joins every thread.
  while (!engine.WaitEnded(1000)) {
  }
  engine.JoinAll();
  return engine.ExitCode();
}

struct ProgramHost::Impl {
  explicit Impl(Platform& p) : engine(p) {}
  Engine engine;
  bool started = false;
};

ProgramHost::ProgramHost(Platform& platform) : impl_(std::make_unique<Impl>(platform)) {}

ProgramHost::~ProgramHost() {
  // Halts only a started, still-running program, keeping its current exit code; JoinAll runs
  // either way.
  if (impl_->started && !impl_->engine.Ended()) impl_->engine.RequestHalt(impl_->engine.ExitCode());
  impl_->engine.JoinAll();
}

void ProgramHost::Start(std::function<void()> program) {
  impl_->started = true;
  impl_->engine.StartProgram(std::move(program));
}

bool ProgramHost::WaitIdle(int timeout_ms) { return impl_->engine.WaitIdle(timeout_ms); }
bool ProgramHost::AdvanceToNextTimer() { return impl_->engine.AdvanceToNextTimer(); }
void ProgramHost::Halt(int exit_code) { impl_->engine.RequestHalt(exit_code); }
bool ProgramHost::WaitEnded(int timeout_ms) { return impl_->engine.WaitEnded(timeout_ms); }
bool ProgramHost::Ended() const { return impl_->engine.Ended(); }
int ProgramHost::ExitCode() const { return impl_->engine.ExitCode(); }

}  // namespace pw::ui
