// Tab sheets: only the current tab's controls are visible, and the focus,
// Tab key, the accept-all pass and the program's choices follow that.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/value.h"
#include "headless_run.h"
#include "ui/events.h"
#include "ui/window_ops.h"

namespace pw::ui {
namespace {

using uitest::RunHeadless;

// Control numbers follow the order of kControls, starting at 1, so kYear is 5 and kOk is 6. The
// expected strings "NewSelection 1" and "Rejected 5" below depend on that order.
enum : int { kSheet = 1, kTab1, kComment, kTab2, kYear, kOk };
// level nests the controls. Tabs at level 1 sit in the sheet, and entries at level 2 belong to the
// tab listed before them, so ?COMMENT is on the first page and ?YEAR on the second. ?OK has no
// level and stays reachable from either page, as the Tab-key case shows.
constexpr ControlDef kControls[] = {
    {.kind = ControlKind::kSheet, .use = "?SHEET", .at = {4, 4, 150, 60}},
    {.kind = ControlKind::kTab, .use = "?TAB:1", .text = "Операции", .level = 1},
    {.kind = ControlKind::kEntry, .use = "?COMMENT", .at = {10, 20, 80, 10}, .picture = "@s20", .level = 2},
    {.kind = ControlKind::kTab, .use = "?TAB:2", .text = "Прочее", .level = 1},
    {.kind = ControlKind::kEntry,
     .use = "?YEAR",
     .at = {10, 20, 40, 10},
     .picture = "@P####PB",
     .flags = kControlRequired,
     .level = 2},
    {.kind = ControlKind::kButton, .use = "?OK", .text = "&OK", .at = {4, 70, 40, 14}},
};
constexpr WindowDef kWindow{.caption = "Листы", .at = {0, 0, 160, 90}, .controls = kControls};

// The three numbers are read at EVENT:OpenWindow, right after on_open. They stay -1 if that event
// never arrives. events collects the selection, rejection and completion events in the order they
// come.
struct Seen {
  std::vector<std::string> events;  // "NewSelection 1", "Rejected 5" ...
  int visible_comment = -1, visible_year = -1, current_tab = -1;
};

// The procedure: the usual reactions (a rejected field is selected again,
// OK runs the accept-all pass), and `on_open` at EVENT:OpenWindow.
Seen RunSheet(const std::string& script, std::function<void()> on_open, std::string& log, int& status) {
  // seen is filled by the program lambda through its reference capture, and only then returned to
  // the caller.
  Seen seen;
  auto program = [&] {
    Variable comment(kString, 20), year(kLong, 4);
    // If the window fails to open, nothing is bound and seen keeps its -1 values.
    if (OpenWindow(kWindow) != 0) return;
    BindUse(kComment, &comment.Ref());
    BindUse(kYear, &year.Ref());
    while (Accept()) {
      switch (Event()) {
        case kEventOpenWindow:
          if (on_open) on_open();
          seen.visible_comment = GetProp(kComment, Prop::kVisible);
          seen.visible_year = GetProp(kYear, Prop::kVisible);
          // On the sheet, kSelected answers the position of the current tab: 1 when the window
          // opens, and 2 once the program selects ?TAB:2 by either route.
          seen.current_tab = GetProp(kSheet, Prop::kSelected);
          break;
        case kEventNewSelection:
          // The cases see this only with field 1, the sheet, whenever the page shown changes,
          // whether by the user's press or by selecting a field on the other tab.
          seen.events.push_back("NewSelection " + std::to_string(Field()));
          break;
        case kEventRejected:
          seen.events.push_back("Rejected " + std::to_string(Field()));
          // Selecting the rejected field again gives it the focus. In the accept-all case that
          // leaves ?YEAR visible and focused on its own tab.
          SelectControl(Field());
          break;
        case kEventAccepted:
          // Only OK starts the accept-all pass. Accepting any other control changes nothing here.
          if (Field() == kOk) AcceptAll();
          break;
        case kEventCompleted:
          seen.events.push_back("Completed");
          break;
      }
    }
    CloseWindow();
  };
  auto r = RunHeadless(script, program);
  log = r.log;
  status = r.status;
  return seen;
}

TEST(Tabs, VisibilityFollowsTheCurrentTab) {
  struct Case {
    const char* name;
    std::function<void()> on_open;
    const char* script;
    int visible_comment, visible_year, current_tab;
    std::vector<std::string> events;
  };
  // The three numbers are captured right after on_open and before any script step runs. So the
  // click case still records 1, 0, 1, while its script checks the later state. Unchecking ?TAB:1
  // leaves tab 1 current, and hiding ?TAB:1 also hides its page while the sheet still answers 1.
  const Case cases[] = {
      {"the sheet opens on its first tab", nullptr,
       "window \"Листы\"\nexpect visible ?COMMENT\nexpect hidden ?YEAR\nexpect visible ?TAB:2\n", 1, 0, 1, {}},
      {"the user's click on a tab shows its page; the focus leaves the hidden page",
       [] { SelectControl(kComment); },
       "window \"Листы\"\npress ?TAB:2\nexpect visible ?YEAR\nexpect hidden ?COMMENT\nexpect focus ?SHEET\n"
       "press ?TAB:2\n",
       1, 0, 1, {"NewSelection 1"}},
      {"the program selects a tab by the sheet", [] { SetProp(kSheet, Prop::kSelected, 2); },
       "window \"Листы\"\nexpect visible ?YEAR\nexpect hidden ?COMMENT\n", 0, 1, 2, {}},
      {"the program selects a tab by the tab", [] { SetProp(kTab2, Prop::kChecked, 1); },
       "window \"Листы\"\nexpect checked ?TAB:2\nexpect unchecked ?TAB:1\n", 0, 1, 2, {}},
      {"unchecking a tab leaves the sheet as it is", [] { SetProp(kTab1, Prop::kChecked, 0); },
       "window \"Листы\"\nexpect visible ?COMMENT\n", 1, 0, 1, {}},
      {"a hidden tab's page stays hidden", [] { Hide(kTab1); }, "window \"Листы\"\nexpect hidden ?COMMENT\n", 0, 0,
       1, {}},
  };
  for (const Case& c : cases) {
    std::string log;
    int status = 0;
    const Seen seen = RunSheet(c.script, c.on_open, log, status);
    EXPECT_EQ(status, 0) << c.name << "\n" << log;
    EXPECT_EQ(seen.visible_comment, c.visible_comment) << c.name;
    EXPECT_EQ(seen.visible_year, c.visible_year) << c.name;
    EXPECT_EQ(seen.current_tab, c.current_tab) << c.name;
    EXPECT_EQ(seen.events, c.events) << c.name;
  }
}

TEST(Tabs, TheFocusFollowsTheTabs) {
  struct Case {
    const char* name;
    std::function<void()> on_open;
    const char* script;
    std::vector<std::string> events;
  };
  // Typing into ?YEAR works only after ?TAB:2 is pressed, as the last test shows. In the
  // accept-all case the pass first brings the second tab forward, giving NewSelection 1, and then
  // reports the blank required year as Rejected 5.
  const Case cases[] = {
      // Tab skips the page that is not shown.
      {"the Tab key passes over the other tab's fields", [] { SelectControl(kComment); },
       "window \"Листы\"\nexpect focus ?COMMENT\nkey ?COMMENT Tab\nexpect focus ?OK\n", {}},
      {"a field takes typing once its tab shows", nullptr,
       "window \"Листы\"\npress ?TAB:2\ntype ?YEAR \"2024\"\nexpect text ?YEAR \"2024\"\n", {"NewSelection 1"}},
      {"selecting a field on another tab shows that tab", [] { SelectControl(kYear); },
       "window \"Листы\"\nexpect focus ?YEAR\nexpect visible ?YEAR\nexpect checked ?TAB:2\n", {"NewSelection 1"}},
      // The required year on the hidden tab is checked too, and shown.
      {"the accept-all pass shows the tab of the field it rejects", nullptr,
       "window \"Листы\"\nexpect hidden ?YEAR\npress ?OK\nexpect visible ?YEAR\nexpect focus ?YEAR\n",
       {"NewSelection 1", "Rejected 5"}},
  };
  for (const Case& c : cases) {
    std::string log;
    int status = 0;
    const Seen seen = RunSheet(c.script, c.on_open, log, status);
    EXPECT_EQ(status, 0) << c.name << "\n" << log;
    EXPECT_EQ(seen.events, c.events) << c.name;
  }
}

// The scripted user cannot type into a page that is not shown.
TEST(Tabs, TheScriptedUserSeesOnlyTheCurrentPage) {
  std::string log;
  int status = 0;
  RunSheet("window \"Листы\"\ntype ?YEAR \"2024\"\n", nullptr, log, status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(log.find("FAIL line 2: ?YEAR is hidden"), std::string::npos) << log;
}

}  // namespace
}  // namespace pw::ui
