// Lists: the events their keys and scroll bar raise, rows as the platform
// receives them (pictures, colours, hidden columns), and window placement.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/queue.h"
#include "headless_run.h"
#include "ui/events.h"
#include "ui/headless/headless_platform.h"
#include "ui/list_source.h"
#include "ui/threads.h"
#include "ui/window_ops.h"

namespace pw::ui {
namespace {

using uitest::RunHeadless;

// The queue's record: a name padded with spaces to 6 bytes, four colour LONGs and a day LONG.
struct Row {
  char name[6];
  int32_t colours[4];
  int32_t day;
};
// Fields in record order. The browse format numbers them the same way: the coloured Name column is
// field 1, its four colours are 2 to 5, and Day is field 6.
const std::vector<QueueField> kFields = {
    {kString, offsetof(Row, name), 6},       {kLong, offsetof(Row, colours), 4},
    {kLong, offsetof(Row, colours) + 4, 4},  {kLong, offsetof(Row, colours) + 8, 4},
    {kLong, offsetof(Row, colours) + 12, 4}, {kLong, offsetof(Row, day), 4}};

// Control 1 is the immediate browse with a scroll bar, a coloured Name column and a Day column
// shown through @d5.; control 2 is a plain one-column list over the same rows.
constexpr ControlDef kControls[] = {
    {.kind = ControlKind::kList,
     .use = "?BROWSE",
     .at = {4, 4, 120, 50},
     .flags = kControlImmediate | kControlVScroll,
     .format = "40L(2)|M*~Name~C(0)@s6@40R(2)|M~Day~C(0)@d5.@"},
    {.kind = ControlKind::kList, .use = "?PLAIN", .at = {4, 60, 120, 50}, .format = "40L@s6@"},
};
constexpr WindowDef kWindow{.caption = "Lists", .at = {0, 0, 140, 120}, .controls = kControls};

// A procedure with both lists over three rows; it records every event of
// a list as (event, field, key).
struct Recorded {
  int event, field, key;
  // The defaulted == lets EXPECT_EQ compare whole vectors of records.
  bool operator==(const Recorded&) const = default;
};

// on_open runs after both lists are bound and before the first Accept, so a test can change
// properties before any event.
void ListProcedure(std::vector<Recorded>& seen, std::function<void()> on_open = nullptr) {
  Row row{};
  Queue queue(&row, sizeof row, kFields);
  const char* names[] = {"Anna", "Boris", "Vera"};
  for (int i = 0; i < 3; ++i) {
    // The name is space-padded, not terminated, and every name here fits in its 6 bytes ("Boris"
    // is 5).
    std::memset(row.name, ' ', sizeof row.name);
    std::memcpy(row.name, names[i], std::strlen(names[i]));
    row.colours[0] = i == 1 ? 0x0000FF : -1;  // red foreground, as 0x00BBGGRR
    // Only the second row gets a background, so Boris is the one coloured row.
    row.colours[1] = i == 1 ? 0x80FF80 : -1;
    row.colours[2] = row.colours[3] = -1;
    row.day = 72687 + i;  // 1 January 2000 on
    queue.Add();
  }
  // One source feeds both lists, so both show the same three rows.
  auto source = MakeQueueList(queue, kFields);
  // A nonzero result means the window did not open; nothing is bound and no event is taken.
  if (OpenWindow(kWindow) != 0) return;
  BindList(1, source.get());
  BindList(2, source.get());
  if (on_open) on_open();
  while (Accept()) {
    // Events of other controls are not recorded.
    if (Field() == 1 || Field() == 2) seen.push_back({Event(), Field(), KeyCode()});
    // A selection of a list is pushed on the line above and taken back off here, so seen keeps
    // only the other events of the lists.
    if (Event() == kEventSelected) seen.pop_back();
  }
  CloseWindow();
}

TEST(Lists, KeysOfAnImmediateListRaiseScrollEvents) {
  std::vector<Recorded> seen;
  auto r = RunHeadless(R"(window "Lists"
key ?BROWSE Down
key ?BROWSE Up
key ?BROWSE PageDown
key ?BROWSE PageUp
key ?BROWSE Ctrl+Home
key ?BROWSE Ctrl+End
key ?BROWSE DoubleClick
key ?BROWSE MouseRight
key ?BROWSE x
drag ?BROWSE 40
)",
                       [&] { ListProcedure(seen); });
  ASSERT_EQ(r.status, 0) << r.log;
  // An immediate list does not move itself: keys become scroll events. The key "x" raises no event
  // of its own, but its upper-case code stays as KeyCode and the drag reports it.
  const std::vector<Recorded> expected = {
      {kEventScrollDown, 1, kDownKey},   {kEventScrollUp, 1, kUpKey},
      {kEventPageDown, 1, kPageDownKey}, {kEventPageUp, 1, kPageUpKey},
      {kEventScrollTop, 1, kCtrlHome},   {kEventScrollBottom, 1, kCtrlEnd},
      {kEventAccepted, 1, kMouseLeft2},  {kEventNewSelection, 1, kMouseRight},
      {kEventScrollDrag, 1, 'X'},  // a drag carries no key: the last one stays
  };
  EXPECT_EQ(seen, expected);
}

// A list that scrolls itself moves its highlight and reports it.
TEST(Lists, PlainListMovesItsHighlight) {
  std::vector<Recorded> seen;
  auto r = RunHeadless(R"(window "Lists"
select ?PLAIN 1
key ?PLAIN Down
key ?PLAIN End
key ?PLAIN Down
key ?PLAIN Home
dump
)",
                       [&] { ListProcedure(seen); });
  ASSERT_EQ(r.status, 0) << r.log;
  // Selecting row 1 counts as a left click. Down moves to 2, End to 3, the second Down at the last
  // row raises nothing, and Home goes back to 1, which the dump shows as selected=1.
  const std::vector<Recorded> expected = {{kEventNewSelection, 2, kMouseLeft},
                                          {kEventNewSelection, 2, kDownKey},
                                          {kEventNewSelection, 2, kEndKey},
                                          {kEventNewSelection, 2, kHomeKey}};
  EXPECT_EQ(seen, expected);
  EXPECT_NE(r.log.find("LIST ?PLAIN focus rows=3 selected=1"), std::string::npos) << r.log;
}

TEST(Lists, RowsShowPicturesAndHideZeroWidthColumns) {
  struct Case {
    const char* name;
    int first_width;
    const char* row2;
  };
  // row2 joins the visible cells with "|". Day 72688 (the 2nd, after the first row's 1 January
  // 2000) shows as "2.01.00" through @d5.; with width 0 the Name cell is left out.
  const Case cases[] = {{"both columns", 40, "Boris|2.01.00"}, {"first column hidden", 0, "2.01.00"}};
  for (const Case& c : cases) {
    std::vector<Recorded> seen;
    const std::string script = std::string("window \"Lists\"\nexpect row ?BROWSE 2 \"") + c.row2 +
                               "\"\nexpect rows ?PLAIN 3\nexpect row ?PLAIN 3 \"Vera\"\n";
    auto r = RunHeadless(
        script, [&] { ListProcedure(seen, [&] { SetProp(1, Prop::kColumnWidth, c.first_width, 1); }); });
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.log;
  }
}

// The platform receives colours as 0xRRGGBB, -1 for the default.
TEST(Lists, ColoursReachThePlatformAsRgb) {
  HeadlessPlatform platform;
  std::vector<Recorded> seen;
  std::vector<ListCell> cells;
  {
    // The host is scoped so that it is gone before the cells copied from the view are checked.
    ProgramHost host(platform);
    host.Start([&] { ListProcedure(seen); });
    ASSERT_TRUE(host.WaitIdle(10000));
    const auto w = platform.Window(platform.ActiveWindow());
    ASSERT_TRUE(w.has_value());
    const ControlView& list = w->controls.at(1);
    ASSERT_EQ(list.rows.size(), 3u);
    // Copies the row out before Halt ends the program and its window.
    cells = list.rows[1];
    EXPECT_EQ(list.columns[0].header, "Name");
    EXPECT_EQ(list.columns[1].align, ColumnAlign::kRight);
    host.Halt(0);
    ASSERT_TRUE(host.WaitEnded(10000));
  }
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].text, "Boris");
  // 0x0000FF in the engine's 0x00BBGGRR becomes 0xFF0000 in RGB; the green 0x80FF80 reads the same
  // either way.
  EXPECT_EQ(cells[0].fg, 0xFF0000);
  EXPECT_EQ(cells[0].bg, 0x80FF80);
  EXPECT_EQ(cells[0].selected_fg, -1);
  EXPECT_EQ(cells[1].fg, -1);  // the date column has no colours
}

// Positions restored from settings are kept on the screen (800 x 600 dialog
// units here); the window's size limits hold for what the program sets.
TEST(Lists, WindowPlacementClampedToScreen) {
  struct Case {
    const char* name;
    Rect set;
    Rect got;
  };
  // 900 + 140 exceeds 800, so x = 800 - 140 = 660; 700 + 120 exceeds 600, so y = 600 - 120 = 480;
  // negative positions become 0; a size over the screen is cut to 800 x 600.
  const Case cases[] = {
      {"inside", {10, 20, 140, 120}, {10, 20, 140, 120}},
      {"off to the right and below", {900, 700, 140, 120}, {660, 480, 140, 120}},
      {"negative", {-50, -10, 140, 120}, {0, 0, 140, 120}},
      {"larger than the screen", {0, 0, 1000, 700}, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    Rect got;
    auto program = [&] {
      if (OpenWindow(kWindow) != 0) return;
      // Size is set before position, and the position is then checked against that size.
      SetProp(0, Prop::kWidth, c.set.width);
      SetProp(0, Prop::kHeight, c.set.height);
      SetProp(0, Prop::kXPos, c.set.x);
      SetProp(0, Prop::kYPos, c.set.y);
      got = {GetProp(0, Prop::kXPos), GetProp(0, Prop::kYPos), GetProp(0, Prop::kWidth),
             GetProp(0, Prop::kHeight)};
      CloseWindow();
    };
    // An empty script: the program only sets and reads properties and needs no user action.
    auto r = RunHeadless("", program);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(got, c.got) << c.name;
  }
}

}  // namespace
}  // namespace pw::ui
