// The event protocol seen from a procedure: EVENT(), FIELD(), ACCEPTED(),
// KEYCODE(), posted events, and misuse of ACCEPT.
#include "ui/events.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/errors.h"
#include "headless_run.h"
#include "ui/threads.h"
#include "ui/window_ops.h"

namespace pw::ui {
namespace {

using uitest::RunHeadless;

constexpr ControlDef kControls[] = {
    {.kind = ControlKind::kEntry, .use = "?NAME", .at = {4, 4, 80, 10}, .picture = "@s10"},
    {.kind = ControlKind::kString, .use = "?INFO", .at = {4, 20, 80, 10}, .flags = kControlNoField},
    {.kind = ControlKind::kButton, .use = "?OK", .text = "&OK", .at = {4, 36, 40, 14}},
};
constexpr WindowDef kWindow{.caption = "Events", .at = {0, 0, 120, 60}, .controls = kControls};

struct Seen {
  int event, field, accepted, key;
  bool operator==(const Seen&) const = default;
};

TEST(Events, NumbersAndNames) {
  EXPECT_EQ(kEventAccepted, 0x01);
  EXPECT_EQ(kEventCloseWindow, 0x201);
  EXPECT_EQ(kEventCompleted, 0x225);
  EXPECT_EQ(EventName(kEventSelected), "EVENT:Selected");
  EXPECT_EQ(EventName(kEventDdeRequest), "EVENT:DDErequest");
  EXPECT_EQ(EventName(0x7777), "");
  EXPECT_EQ(kCtrlQuote, 734);
  EXPECT_EQ(kCtrlEnter, 525);
}

// What a procedure sees for events posted to itself; FIELD() hides
// controls outside field numbering and ACCEPTED() answers only for
// EVENT:Accepted.
TEST(Events, CurrentEventQueries) {
  std::vector<Seen> seen;
  int before_open = -1;
  int key_after_set = -1;
  auto program = [&] {
    before_open = Event();
    if (OpenWindow(kWindow) != 0) return;
    PostEvent(kEventAccepted, 2);      // ?INFO takes no part in field numbering
    PostEvent(kEventNewSelection, 1);  // a field, but not an acceptance
    PostEvent(kEventAccepted, 3);
    PostEvent(kEventTimer, 0, 40);  // thread 40 has no window: nothing happens
    PostEvent(kEventCloseWindow);
    while (Accept()) {
      seen.push_back({Event(), Field(), Accepted(), 0});
      if (Event() == kEventOpenWindow) {
        SetKeyCode(0x1802);
        key_after_set = KeyCode();
      }
    }
    CloseWindow();
  };
  auto r = RunHeadless("", program);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(before_open, 0);
  EXPECT_EQ(key_after_set, 0x002);
  std::vector<Seen> events;
  for (const Seen& s : seen)
    if (s.event != kEventGainFocus) events.push_back(s);
  const std::vector<Seen> expected = {
      {kEventOpenWindow, 0, 0, 0}, {kEventAccepted, 0, 0, 0},    {kEventNewSelection, 1, 0, 0},
      {kEventAccepted, 3, 3, 0},   {kEventCloseWindow, 0, 0, 0},
  };
  EXPECT_EQ(events, expected);
}

// A posted event carries no key of its own: KEYCODE() then answers the
// thread's last key, which is how a browse tells a right click apart.
TEST(Events, PostedEventReportsLastKey) {
  int key_in_posted = -1;
  auto program = [&] {
    if (OpenWindow(kWindow) != 0) return;
    AddAlert(1, kMouseRight);
    while (Accept()) {
      if (Event() == kEventAlertKey) PostEvent(kEventNewSelection, 1);
      if (Event() == kEventNewSelection) {
        key_in_posted = KeyCode();
        PostEvent(kEventCloseWindow);
      }
    }
    CloseWindow();
  };
  auto r = RunHeadless("window \"Events\"\nkey ?NAME MouseRight\n", program);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(key_in_posted, kMouseRight);
}

TEST(Events, KeepOpenCancelsClose) {
  int closes = 0;
  auto program = [&] {
    if (OpenWindow(kWindow) != 0) return;
    while (Accept()) {
      if (Event() == kEventCloseWindow && ++closes == 1) KeepOpen();
    }
    CloseWindow();
  };
  auto r = RunHeadless("window \"Events\"\nclose\nwindow \"Events\"\nclose\n", program);
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(closes, 2);
}

// ACCEPT without a window is runtime error 537: the box is shown and the
// program halts with code 2 instead of going on.
TEST(Events, AcceptWithoutWindowIsRuntimeError) {
  bool accepted = true;
  int error = 0;
  auto program = [&] {
    accepted = Accept();
    error = ErrorCode();
  };
  auto r = RunHeadless("message \"Runtime error\" OK\n", program);
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_FALSE(accepted);
  EXPECT_EQ(error, 537);
  EXPECT_NE(r.log.find("message box \"Runtime error\" \"ACCEPT loop requires a window\" [OK, Cancel]"),
            std::string::npos)
      << r.log;
}

TEST(Events, WindowMisuseErrors) {
  struct Case {
    const char* name;
    std::function<void()> misuse;
    int error;
  };
  static constexpr ControlDef kNone[] = {{.kind = ControlKind::kString, .text = "x"}};
  static constexpr WindowDef kChild{.kind = WindowKind::kMdiChild, .caption = "Child", .controls = kNone};
  static constexpr WindowDef kFrame{.kind = WindowKind::kApplication, .caption = "Frame", .controls = kNone};
  const Case cases[] = {
      {"close without window", [] { CloseWindow(); }, 536},
      {"open twice",
       [] {
         OpenWindow(kWindow);
         OpenWindow(kWindow);
       },
       535},
      {"MDI child without frame", [] { OpenWindow(kChild); }, 530},
      {"MDI child on the frame's thread",
       [] {
         OpenWindow(kFrame);
         OpenWindow(kChild);
       },
       532},
      {"second frame",
       [] {
         OpenWindow(kFrame);
         StartThread([] { OpenWindow(kFrame); });
         while (Accept()) {
         }
       },
       526},
  };
  for (const Case& c : cases) {
    auto r = RunHeadless("message \"Runtime error\" OK\n", c.misuse);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.log;
    const std::string text = "\"" + ErrorTextFor(c.error) + "\"";
    EXPECT_NE(r.log.find(text), std::string::npos) << c.name << "\n" << r.log;
  }
}

}  // namespace
}  // namespace pw::ui
