// Procedure threads: slots, numbers, stack figures, the start-up handshake,
// events between threads, per-thread runtime state and the program's end.
#include "ui/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

#include "core/errors.h"
#include "core/expr.h"
#include "core/thread_state.h"
#include "headless_run.h"
#include "ui/events.h"
#include "ui/window_ops.h"

namespace pw::ui {
namespace {

using uitest::RunHeadless;

constexpr ControlDef kNoControls[] = {{.kind = ControlKind::kString, .use = "?STATE", .text = "-"}};
constexpr WindowDef kIdle{
    .caption = "Idle", .at = {0, 0, 80, 30}, .flags = kWindowModeless, .controls = kNoControls};

// A procedure that keeps a window open until it is told to close.
void IdleProcedure() {
  if (OpenWindow(kIdle) != 0) return;
  while (Accept()) {
  }
  CloseWindow();
}

TEST(Threads, FirstThreadIsOne) {
  int number = -1;
  auto r = RunHeadless("", [&] { number = ThreadNumber(); });
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(number, 1);
  EXPECT_EQ(ThreadNumber(), 0);  // the test's own thread is none of the program's
}

// 63 started procedures fill every slot; the next start answers 0 and
// starts nothing. Closing down ends them all before the program ends.
TEST(Threads, AllSlotsTaken) {
  std::vector<int> numbers;
  int refused = -1;
  int active = 0;
  auto program = [&] {
    for (int i = 0; i < kThreadSlots - 1; ++i) numbers.push_back(StartThread(IdleProcedure, 25000));
    refused = StartThread(IdleProcedure, 25000);
    active = ActiveThreads();
  };
  auto r = RunHeadless("", program);
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(active, kThreadSlots);
  const std::set<int> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), 63u);
  EXPECT_EQ(*distinct.begin(), 2);
  EXPECT_EQ(*distinct.rbegin(), 64);
}

TEST(Threads, StackSizeFigures) {
  struct Case {
    int32_t asked;
    int32_t recorded;
  };
  const Case cases[] = {{1000, 20000}, {19999, 20000}, {20000, 20000}, {50000, 50000}, {0, 0}};
  for (const Case& c : cases) {
    int32_t recorded = -1;
    int32_t inside = -1;
    auto program = [&] {
      const int n = StartThread([&] { inside = ThreadStackSize(ThreadNumber()); }, c.asked);
      recorded = ThreadStackSize(n);
    };
    auto r = RunHeadless("", program);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(recorded, c.recorded) << c.asked;
    EXPECT_EQ(inside, c.recorded) << c.asked;
  }
}

// A slot whose procedure returned is free for the next start; the new
// thread runs only once the starter waits.
TEST(Threads, SlotReusedAfterEnd) {
  std::vector<int> numbers;
  std::vector<int> order;
  auto program = [&] {
    if (OpenWindow(kIdle) != 0) return;
    while (Accept()) {
      if (Event() == kEventOpenWindow) {
        numbers.push_back(StartThread([&] { order.push_back(ThreadNumber()); }));
        order.push_back(1);
        SetProp(0, Prop::kTimer, 10);
      }
      if (Event() == kEventTimer) {
        numbers.push_back(StartThread([&] { order.push_back(ThreadNumber()); }));
        SetProp(0, Prop::kTimer, 0);
        SetPropText(1, Prop::kText, "done");
      }
    }
    CloseWindow();
  };
  auto r = RunHeadless("expect text ?STATE \"done\"\n", program);
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(numbers, (std::vector<int>{2, 2}));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 2}));  // the starter went on before the new thread ran
}

// Two procedures on two threads post events to each other: every ping is
// answered by a pong, in order, and neither loses an event.
TEST(Threads, ProceduresPostToEachOther) {
  constexpr int kRounds = 200;
  std::vector<int> pongs;
  std::vector<int> pings;
  auto program = [&] {
    if (OpenWindow(kIdle) != 0) return;
    const int other = StartThread([&] {
      if (OpenWindow(kIdle) != 0) return;
      PostEvent(kEventNotify, 0, 1);  // ready: events posted before now were dropped
      while (Accept()) {
        if (Event() == kEventNotify) {
          pings.push_back(Field());
          PostEvent(kEventNotify, Field(), 1);
        }
      }
      CloseWindow();
    });
    int sent = 0;
    PostEvent(kEventNotify, 99, other);  // not open yet: nothing happens
    while (Accept()) {
      if (Event() == kEventNotify && Field() == 0) {
        PostEvent(kEventNotify, ++sent, other);
      } else if (Event() == kEventNotify) {
        pongs.push_back(Field());
        if (sent < kRounds)
          PostEvent(kEventNotify, ++sent, other);
        else
          PostEvent(kEventCloseWindow);
      }
    }
    CloseWindow();
  };
  auto r = RunHeadless("", program);
  EXPECT_EQ(r.status, 0) << r.log;
  ASSERT_EQ(pongs.size(), static_cast<size_t>(kRounds));
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(pongs[static_cast<size_t>(i)], i + 1);
  EXPECT_EQ(pings, pongs);
}

// The program ends only after every started thread has: a procedure still
// starting when the first thread returns is asked to close and waited for.
TEST(Threads, ProgramEndWaitsForStartedThreads) {
  std::atomic<int> finished{0};
  auto program = [&] {
    for (int i = 0; i < 5; ++i) {
      StartThread([&] {
        IdleProcedure();
        finished.fetch_add(1);
      });
    }
  };
  auto r = RunHeadless("", program);
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(finished.load(), 5);
}

// Each thread has its own error code and scope chain: a procedure's
// PUSHSCOPE is not seen by another, whatever the order they run in.
TEST(Threads, RuntimeStateIsPerThread) {
  int main_depth_seen = -1;
  int other_depth_seen = -1;
  int main_error_seen = -1;
  auto program = [&] {
    if (OpenWindow(kIdle) != 0) return;
    SetError(33);
    PushScope();
    const int other = StartThread([&] {
      if (OpenWindow(kIdle) != 0) return;
      other_depth_seen = TheScopeChain().Depth();
      SetError(44);
      PushScope();
      PushScope();
      PostEvent(kEventNotify, 0, 1);
      while (Accept()) {
      }
      PopScope();
      PopScope();
      CloseWindow();
    });
    while (Accept()) {
      if (Event() == kEventNotify) {
        main_depth_seen = TheScopeChain().Depth();
        main_error_seen = ErrorCode();
        PostEvent(kEventCloseWindow, 0, other);
        PostEvent(kEventCloseWindow);
      }
    }
    PopScope();
    CloseWindow();
  };
  auto r = RunHeadless("", program);
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(other_depth_seen, 0);
  EXPECT_EQ(main_depth_seen, 1);
  EXPECT_EQ(main_error_seen, 33);
}

}  // namespace
}  // namespace pw::ui
