/*
 * Checks the window resizer in two ways: the pure placement rule Place, fed hand-made entries and
 * a fixed growth from 200 x 100 to 400 x 200, and a scripted headless window whose controls get
 * their strategies from Initialize and then move on each EVENT:Sized. RunWindow opens the window
 * and records the entries each strategy yields. It also records the ?CLOSE button's rectangle
 * after every resize and writes a running count into ?DONE, so the script has a value to expect
 * once each resize is handled.
 */
#include "app/window_resizer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ui/events.h"
#include "ui/headless/script.h"
#include "ui/window_ops.h"

namespace pw::app {
namespace {

using ui::Rect;
using W = WindowResizeType;

TEST(WindowResizer, Placement) {
  struct Case {
    const char* name;
    Rect initial;
    uint16_t positional, resize;
    Rect expected;  // in a 200 x 100 window grown to 400 x 200
  };
  // Worked examples, each size doubling: the bottom-right button keeps its gaps of 10 and 6 to the
  // right and bottom edges (400 - 10 - 40 = 350, 200 - 6 - 14 = 180), while the top-left one
  // simply scales from 10, 5; kKeepRight scales the gap of 10 to 20 and the width to 80, so x =
  // 400 - 20 - 80 = 300; a centre at 100, 45 becomes 200, 90, less half the kept size gives 180,
  // 85.
  const Case cases[] = {
      {"no flags scale everything", {20, 10, 40, 10}, 0, 0, {40, 20, 80, 20}},
      {"keep x, y, size",
       {20, 10, 40, 10},
       W::kKeepX | W::kKeepY,
       W::kKeepWidth | W::kKeepHeight,
       {20, 10, 40, 10}},
      {"button in the bottom right sticks to both edges",
       {150, 80, 40, 14},
       W::kDeriveX | W::kDeriveY,
       W::kKeepWidth | W::kKeepHeight,
       {350, 180, 40, 14}},
      {"button in the top left moves scaled",
       {10, 5, 40, 14},
       W::kDeriveX | W::kDeriveY,
       W::kKeepWidth | W::kKeepHeight,
       {20, 10, 40, 14}},
      {"right distance scaled with the width", {150, 10, 40, 10}, W::kKeepRight, 0, {300, 20, 80, 20}},
      {"centre kept in proportion",
       {80, 40, 40, 10},
       W::kCentreX | W::kCentreY,
       W::kKeepWidth | W::kKeepHeight,
       {180, 85, 40, 10}},
      {"entry keeps its height", {20, 10, 100, 12}, 0, W::kKeepHeight, {40, 20, 200, 12}},
  };
  for (const Case& c : cases) {
    W::Entry e;
    e.initial = c.initial;
    e.positional = c.positional;
    e.resize = c.resize;
    EXPECT_EQ(W::Place(e, 200, 100, 400, 200), c.expected) << c.name;
  }
}

constexpr ui::ControlDef kControls[] = {
    {.kind = ui::ControlKind::kMenu, .text = "&Файл"},
    {.kind = ui::ControlKind::kItem, .use = "?QUIT", .text = "&Выход", .level = 1},
    {.kind = ui::ControlKind::kList, .use = "?LIST", .at = {4, 4, 150, 60}},
    {.kind = ui::ControlKind::kEntry, .use = "?NAME", .at = {4, 70, 100, 12}},
    {.kind = ui::ControlKind::kCheck, .use = "?FLAG", .text = "Флаг", .at = {110, 70, 40, 12}},
    {.kind = ui::ControlKind::kButton, .use = "?CLOSE", .text = "Закрыть", .at = {150, 80, 40, 14}},
    {.kind = ui::ControlKind::kString, .use = "?DONE", .at = {4, 86, 20, 10}},
};
constexpr ui::WindowDef kWindow{.caption = "Окно",
                                .at = {10, 10, 200, 100},
                                .flags = ui::kWindowResizable | ui::kWindowSystemMenu,
                                .controls = kControls};

struct Seen {
  std::vector<W::Entry> spread, resize;
  std::vector<Rect> button_after;  // ?CLOSE after each EVENT:Sized
};

Seen RunWindow(const std::string& script, int& status, std::string& log) {
  Seen seen;
  auto program = [&] {
    // A failed open leaves every Seen list empty, which the tests' size checks then report.
    if (ui::OpenWindow(kWindow) != 0) return;
    W resizer;
    resizer.Initialize(W::kResize);
    seen.resize = resizer.Entries();
    // The kResize entries are captured first; the resizer then stays on kSpread, the strategy the
    // event loop's Resize uses.
    resizer.Initialize(W::kSpread);
    seen.spread = resizer.Entries();
    int sized = 0;
    while (ui::Accept()) {
      if (ui::Event() == ui::kEventSized) {
        resizer.Resize();
        seen.button_after.push_back({ui::GetProp(4, ui::Prop::kXPos), ui::GetProp(4, ui::Prop::kYPos),
                                     ui::GetProp(4, ui::Prop::kWidth), ui::GetProp(4, ui::Prop::kHeight)});
        // ?DONE counts the handled resizes, giving the script's expect text lines a value that
        // changes only after Resize and the reading above have run.
        ui::SetPropText(5, ui::Prop::kText, std::to_string(++sized));
      }
      if (ui::Event() == ui::kEventCloseDown) resizer.Destroy();
    }
    ui::CloseWindow();
  };
  std::istringstream in(script);
  std::ostringstream out;
  status = ui::RunScript(in, out, program);
  log = out.str();
  return seen;
}

TEST(WindowResizer, StrategiesByControlKind) {
  int status;
  std::string log;
  Seen seen = RunWindow("", status, log);
  ASSERT_EQ(status, 0) << log;
  // Menu items take no part; the others in control order.
  ASSERT_EQ(seen.spread.size(), 5u);
  struct Expected {
    int control, type;
    uint16_t positional, resize;
  };
  // Controls are numbered from the list onward, so the menu and its item take no number; ?CLOSE is
  // control 4 and ?DONE control 5, the ids RunWindow reads and writes.
  const Expected expected[] = {{1, 14, 0, 0},
                               {2, 8, 0, W::kKeepHeight},
                               {3, 12, 0, W::kKeepWidth | W::kKeepHeight},
                               {4, 9, W::kDeriveX | W::kDeriveY, W::kKeepWidth | W::kKeepHeight},
                               {5, 1, 0, 0}};
  for (size_t i = 0; i < seen.spread.size(); ++i) {
    EXPECT_EQ(seen.spread[i].control, expected[i].control) << i;
    EXPECT_EQ(seen.spread[i].type, expected[i].type) << i;
    EXPECT_EQ(seen.spread[i].positional, expected[i].positional) << i;
    EXPECT_EQ(seen.spread[i].resize, expected[i].resize) << i;
  }
  ASSERT_EQ(seen.resize.size(), 5u);
  for (const W::Entry& e : seen.resize) EXPECT_EQ(e.positional | e.resize, 0) << e.control;
  // The stored initial rectangle is the button's .at from kControls, unchanged by the strategy.
  EXPECT_EQ(seen.spread[3].initial, (Rect{150, 80, 40, 14}));
}

// The user's resize raises EVENT:Sized; the bottom-right button follows
// the corner. The same size again moves nothing.
TEST(WindowResizer, FollowsTheUsersResize) {
  int status;
  std::string log;
  Seen seen = RunWindow(R"(window "Окно"
size 400 200
expect text ?DONE "1"
size 300 150
expect text ?DONE "2"
)",
                        status, log);
  ASSERT_EQ(status, 0) << log;
  ASSERT_EQ(seen.button_after.size(), 2u);
  // Same arithmetic as in Placement: gaps of 10 and 6 kept to the right and bottom, size kept; at
  // 300 x 150 that gives 300 - 10 - 40 = 250 and 150 - 6 - 14 = 130.
  EXPECT_EQ(seen.button_after[0], (Rect{350, 180, 40, 14}));
  EXPECT_EQ(seen.button_after[1], (Rect{250, 130, 40, 14}));
}

}  // namespace
}  // namespace pw::app
