// Maximised, iconised and restored windows, and the place events that the
// user and the program cause.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "headless_run.h"
#include "ui/events.h"
#include "ui/platform.h"
#include "ui/threads.h"
#include "ui/window_ops.h"

namespace pw::ui {
namespace {

using uitest::RunHeadless;

// The window needs only one control; the place and state events tested here do not depend on it.
constexpr ControlDef kControls[] = {
    {.kind = ControlKind::kEntry, .use = "?NAME", .at = {4, 4, 80, 10}, .picture = "@s10"},
};
// kWindow can be maximised. kFixed lacks kWindowResizable: the cases show that a user maximise on
// it raises nothing and that it answers 0 for Prop::kResize.
constexpr uint32_t kSizable = kWindowSystemMenu | kWindowResizable;
constexpr WindowDef kWindow{.caption = "Окно", .at = {10, 20, 200, 100}, .flags = kSizable, .controls = kControls};
constexpr WindowDef kFixed{
    .caption = "Окно", .at = {10, 20, 200, 100}, .flags = kWindowSystemMenu, .controls = kControls};
// kWindowMaximize makes the window open already maximised, at the headless screen place
// 0,0,800,600.
constexpr WindowDef kOpensMaximized{.caption = "Окно",
                                    .at = {10, 20, 200, 100},
                                    .flags = kSizable | kWindowMaximize,
                                    .controls = kControls};

// Place formats x,y,width,height of control 0, which here is the current window itself. Every
// expected place string below uses this form.
std::string Place() {
  return std::to_string(GetProp(0, Prop::kXPos)) + "," + std::to_string(GetProp(0, Prop::kYPos)) + "," +
         std::to_string(GetProp(0, Prop::kWidth)) + "," + std::to_string(GetProp(0, Prop::kHeight));
}

// These are the eight events that count as place events. The three -d forms report a finished
// change. Maximize, Iconize and Restore arrive only when the user asks for the change.
bool IsPlaceEvent(int event) {
  switch (event) {
    case kEventMoved:
    case kEventSized:
    case kEventMaximize:
    case kEventIconize:
    case kEventRestore:
    case kEventMaximized:
    case kEventIconized:
    case kEventRestored:
      return true;
    default:
      return false;
  }
}

// Opens `def`, runs `step` at EVENT:OpenWindow and records the place events
// (the state events with the place the window has then).
std::vector<std::string> RunWindow(const WindowDef& def, const std::string& script, std::function<void()> step,
                                   bool close_after_step, std::string& log, int& status) {
  std::vector<std::string> seen;
  auto program = [&] {
    if (OpenWindow(def) != 0) return;
    while (Accept()) {
      const int e = Event();
      // The step runs inside the window's own Accept loop. Events it causes are delivered later
      // through this same loop and recorded like the user's.
      if (e == kEventOpenWindow) {
        if (step) step();
        // The close is posted after the step, so place events the step already queued are
        // delivered first. This lets a run need no script at all.
        if (close_after_step) PostEvent(kEventCloseWindow);
      }
      // Everything other than a place event is left out of the record, EVENT:OpenWindow included.
      if (!IsPlaceEvent(e)) continue;
      std::string line(EventName(e));
      // Only the three finished-state events carry a place, read when the event arrives. For
      // example, after a user maximise the record reads "EVENT:Maximized 0,0,800,600".
      if (e == kEventMaximized || e == kEventIconized || e == kEventRestored) line += " " + Place();
      seen.push_back(line);
    }
    CloseWindow();
  };
  auto r = RunHeadless(script, program);
  log = r.log;
  status = r.status;
  return seen;
}

TEST(WindowState, TheUserMaximisesIconisesAndRestores) {
  struct Case {
    const char* name;
    const WindowDef& def;
    const char* script;
    std::vector<std::string> events;
  };
  // A user change that moves the window goes request, Moved, Sized, then the result. Iconising
  // from normal keeps 10,20,200,100, so no Moved or Sized is raised. Iconising from maximised
  // moves the window back to its normal place first. Sizing a maximised window to 300 by 150
  // restores it at 10,20 with the new size.
  const Case cases[] = {
      {"maximised and restored",
       kWindow,
       "window \"Окно\"\nmaximize\nexpect maximized\nrestore \"Окно\"\nexpect normal\n",
       {"EVENT:Maximize", "EVENT:Moved", "EVENT:Sized", "EVENT:Maximized 0,0,800,600", "EVENT:Restore",
        "EVENT:Moved", "EVENT:Sized", "EVENT:Restored 10,20,200,100"}},
      {"iconised keeps its place",
       kWindow,
       "window \"Окно\"\niconize\nexpect iconized\nrestore\nexpect normal\n",
       {"EVENT:Iconize", "EVENT:Iconized 10,20,200,100", "EVENT:Restore", "EVENT:Restored 10,20,200,100"}},
      {"iconised from maximised, restored to the normal place",
       kWindow,
       "window \"Окно\"\nmaximize\niconize\nexpect iconized\nrestore\n",
       {"EVENT:Maximize", "EVENT:Moved", "EVENT:Sized", "EVENT:Maximized 0,0,800,600", "EVENT:Iconize",
        "EVENT:Moved", "EVENT:Sized", "EVENT:Iconized 10,20,200,100", "EVENT:Restore",
        "EVENT:Restored 10,20,200,100"}},
      {"resizing a maximised window brings it back to normal",
       kWindow,
       "window \"Окно\"\nmaximize\nsize 300 150\nexpect normal\n",
       {"EVENT:Maximize", "EVENT:Moved", "EVENT:Sized", "EVENT:Maximized 0,0,800,600", "EVENT:Restore",
        "EVENT:Moved", "EVENT:Sized", "EVENT:Restored 10,20,300,150"}},
      {"restoring a normal window changes nothing", kWindow, "window \"Окно\"\nrestore\nexpect normal\n", {}},
      {"a fixed-size window cannot be maximised", kFixed, "window \"Окно\"\nmaximize\nexpect normal\n", {}},
  };
  for (const Case& c : cases) {
    std::string log;
    int status = 0;
    const auto events = RunWindow(c.def, c.script, nullptr, false, log, status);
    EXPECT_EQ(status, 0) << c.name << "\n" << log;
    EXPECT_EQ(events, c.events) << c.name;
  }
}

TEST(WindowState, TheProgramSetsThePlaceAndTheState) {
  struct Case {
    const char* name;
    std::function<void()> step;
    std::vector<std::string> events;
    std::string place_after;  // what the position properties answer after the step
  };
  // Program steps raise no request events, only Moved, Sized and the finished-state events.
  // Setting x and then y raises one Moved, and a whole placement raises one Moved and one Sized.
  // So the changes are reported once, when the loop next takes events.
  const Case cases[] = {
      {"a new size raises EVENT:Sized", [] { SetProp(0, Prop::kWidth, 300); }, {"EVENT:Sized"}, "10,20,300,100"},
      {"the same size raises nothing", [] { SetProp(0, Prop::kWidth, 200); }, {}, "10,20,200,100"},
      {"a limit that changes the size raises EVENT:Sized",
       [] { SetProp(0, Prop::kMaxWidth, 150); },
       {"EVENT:Sized"},
       "10,20,150,100"},
      {"a new place raises EVENT:Moved once",
       [] {
         SetProp(0, Prop::kXPos, 30);
         SetProp(0, Prop::kYPos, 40);
       },
       {"EVENT:Moved"},
       "30,40,200,100"},
      {"a whole placement raises each event once",
       [] {
         SetProp(0, Prop::kXPos, 30);
         SetProp(0, Prop::kYPos, 40);
         SetProp(0, Prop::kWidth, 300);
         SetProp(0, Prop::kHeight, 200);
       },
       {"EVENT:Moved", "EVENT:Sized"},
       "30,40,300,200"},
      {"maximised by the program: no request event, the place is the screen",
       [] { SetProp(0, Prop::kMaximize, 1); },
       {"EVENT:Moved", "EVENT:Sized", "EVENT:Maximized 0,0,800,600"},
       "0,0,800,600"},
      {"a place set while maximised is where it is restored to",
       [] {
         // The events are read after the whole step has run. Width 250, set while maximised, is
         // therefore the restored place, and even EVENT:Maximized reports 10,20,250,100.
         SetProp(0, Prop::kMaximize, 1);
         SetProp(0, Prop::kWidth, 250);
         SetProp(0, Prop::kMaximize, 0);
       },
       {"EVENT:Moved", "EVENT:Sized", "EVENT:Maximized 10,20,250,100", "EVENT:Restored 10,20,250,100"},
       "10,20,250,100"},
      {"iconised by the program, then restored",
       [] {
         SetProp(0, Prop::kIconize, 1);
         SetProp(0, Prop::kIconize, 0);
       },
       {"EVENT:Iconized 10,20,200,100", "EVENT:Restored 10,20,200,100"},
       "10,20,200,100"},
      {"clearing a state the window is not in does nothing",
       [] {
         SetProp(0, Prop::kMaximize, 0);
         SetProp(0, Prop::kIconize, 0);
       },
       {},
       "10,20,200,100"},
  };
  // place_after is read inside the step, straight after it and before any queued event is
  // delivered. It shows what the properties answer at once.
  for (const Case& c : cases) {
    std::string place_after;
    std::string log;
    int status = 0;
    const auto events = RunWindow(
        kWindow, "", [&] { c.step(); place_after = Place(); }, true, log, status);
    EXPECT_EQ(status, 0) << c.name << "\n" << log;
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(place_after, c.place_after) << c.name;
  }
}

// A platform reports the user's moves some time after they happen (a window
// manager also moves a window as it first shows it): a move reported before
// the program placed the window or changed its state must not undo that.
TEST(WindowState, AMoveReportedBeforeTheProgramPlacedTheWindowIsStale) {
  // This is a user move to 50,60 that keeps the 200 by 100 size. It is posted into the current
  // window's input while the step runs, so the window processes it only after the step returns.
  const UserInput move{.kind = UserInput::Kind::kMoveSize, .at = {50, 60, 200, 100}};
  struct Case {
    const char* name;
    std::function<void()> step;
    const char* script;
    std::vector<std::string> events;
  };
  // In the first two cases the move was posted before the program's change, so it is dropped as
  // stale. The window stays maximised, or stays at x 30 with a single Moved. In the third case it
  // was posted after the maximise, so it counts and restores the window at 50,60.
  const Case cases[] = {
      {"moved, then maximised by the program: stays maximised",
       [&] {
         // in.window names the current window, so the input goes to this window.
         UserInput in = move;
         in.window = CurrentWindowId();
         PostInput(in);
         SetProp(0, Prop::kMaximize, 1);
       },
       "window \"Окно\"\nexpect maximized\nclose\n",
       {"EVENT:Moved", "EVENT:Sized", "EVENT:Maximized 0,0,800,600"}},
      {"moved, then placed by the program: the program's place stands",
       [&] {
         UserInput in = move;
         in.window = CurrentWindowId();
         PostInput(in);
         SetProp(0, Prop::kXPos, 30);
       },
       "window \"Окно\"\nexpect normal\nclose\n",
       {"EVENT:Moved"}},
      {"maximised by the program, then moved by the user: back to normal there",
       [&] {
         SetProp(0, Prop::kMaximize, 1);
         UserInput in = move;
         in.window = CurrentWindowId();
         PostInput(in);
       },
       "window \"Окно\"\nexpect normal\nclose\n",
       {"EVENT:Moved", "EVENT:Sized", "EVENT:Maximized 0,0,800,600", "EVENT:Restore", "EVENT:Moved",
        "EVENT:Sized", "EVENT:Restored 50,60,200,100"}},
  };
  for (const Case& c : cases) {
    std::string log;
    int status = 0;
    // close_after_step is false here, so each run ends with the script's own close, after its
    // expect.
    const auto events = RunWindow(kWindow, c.script, c.step, false, log, status);
    EXPECT_EQ(status, 0) << c.name << "\n" << log;
    EXPECT_EQ(events, c.events) << c.name;
  }
}

TEST(WindowState, WhatTheWindowTellsAboutItself) {
  int maximized = -1, iconized = -1, resizable = -1, fixed_resizable = -1;
  std::string place;
  auto program = [&] {
    // A window opened maximised answers for its state and place at once, before its first Accept.
    if (OpenWindow(kOpensMaximized) != 0) return;
    maximized = GetProp(0, Prop::kMaximize);
    iconized = GetProp(0, Prop::kIconize);
    resizable = GetProp(0, Prop::kResize);
    place = Place();
    // This loop lets the script's "expect maximized" run against the first window. The second
    // window is opened and closed with no loop, only to read kResize.
    while (Accept()) {
    }
    CloseWindow();
    if (OpenWindow(kFixed) != 0) return;
    fixed_resizable = GetProp(0, Prop::kResize);
    CloseWindow();
  };
  auto r = RunHeadless("window \"Окно\"\nexpect maximized\n", program);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(maximized, 1);
  EXPECT_EQ(iconized, 0);
  EXPECT_EQ(place, "0,0,800,600");
  EXPECT_EQ(resizable, 1);
  EXPECT_EQ(fixed_resizable, 0);
}

// A maximised MDI child fills the frame's client area, not the screen.
TEST(WindowState, AMaximisedChildFillsTheFrame) {
  // These are static, so the lambdas below can use them without capturing anything.
  static constexpr WindowDef kFrame{.kind = WindowKind::kApplication,
                                    .caption = "Рамка",
                                    .at = {0, 0, 400, 300},
                                    .flags = kSizable};
  static constexpr WindowDef kChild{
      .kind = WindowKind::kMdiChild, .caption = "Дочернее", .at = {5, 5, 100, 80}, .flags = kSizable};
  std::string place;
  auto program = [&] {
    if (OpenWindow(kFrame) != 0) return;
    while (Accept()) {
      if (Event() == kEventOpenWindow) {
        // The child runs on its own thread, started from the frame's EVENT:OpenWindow with stack
        // figure 25000. At EVENT:Maximized it records 0,0,400,300, the frame's size, not the
        // 800,600 screen.
        StartThread(
            [&] {
              if (OpenWindow(kChild) != 0) return;
              while (Accept()) {
                if (Event() == kEventMaximized) place = Place();
              }
              CloseWindow();
            },
            25000);
      }
    }
    CloseWindow();
  };
  // The script finds the child window by its caption.
  auto r = RunHeadless("window \"Дочернее\"\nmaximize\nexpect maximized\n", program);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(place, "0,0,400,300");
}

}  // namespace
}  // namespace pw::ui
