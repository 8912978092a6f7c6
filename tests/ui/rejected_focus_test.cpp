// A field whose text is rejected keeps the focus: what the user did to
// leave it is lost, in whichever order the platform reports the text and
// the focus move; what the user does after the rejection is not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/value.h"
#include "headless_run.h"
#include "ui/events.h"
#include "ui/platform.h"
#include "ui/window_ops.h"

namespace pw::ui {
namespace {

using uitest::RunHeadless;

// Field numbers follow the order of kControls, so events report ?SUM as 1, ?NAME as 2 and ?OK as
// 3.
enum : int { kSum = 1, kName, kOk };
// The @n8.2 picture on ?SUM is what rejects a text such as abc while accepting 12.
constexpr ControlDef kControls[] = {
    {.kind = ControlKind::kEntry, .use = "?SUM", .at = {4, 4, 60, 10}, .picture = "@n8.2"},
    {.kind = ControlKind::kEntry, .use = "?NAME", .at = {4, 18, 60, 10}, .picture = "@s10"},
    {.kind = ControlKind::kButton, .use = "?OK", .text = "&OK", .at = {4, 34, 40, 14}},
};
constexpr WindowDef kWindow{.caption = "Сумма", .at = {0, 0, 120, 60}, .controls = kControls};

// Builds an input without its window; the program fills the window in once it exists.
UserInput Enter(int control, const char* text) {
  return {.kind = UserInput::Kind::kEnter, .control = control, .text = text};
}
UserInput FocusOn(int control) { return {.kind = UserInput::Kind::kFocus, .control = control}; }
UserInput ClickOn(int control) { return {.kind = UserInput::Kind::kClick, .control = control}; }

TEST(RejectedFocus, TheRejectedFieldKeepsTheFocus) {
  struct Case {
    const char* name;
    std::vector<UserInput> quick;  // posted together, before the program sees any of them
    const char* script;            // then, one action at a time
    std::vector<std::string> events;
  };
  // Each case lists the events the program records; the Selected 1 after Rejected 1 comes from the
  // program's own SelectControl, and the focus move or click that followed the rejected text
  // leaves no event at all.
  const Case cases[] = {
      {"the Tab away from a rejected field is lost",
       {Enter(kSum, "abc"), FocusOn(kName)},
       "expect focus ?SUM\n",
       {"Selected 1", "Rejected 1", "Selected 1"}},
      {"the click that left a rejected field is lost",
       {Enter(kSum, "abc"), ClickOn(kOk)},
       "expect focus ?SUM\n",
       {"Selected 1", "Rejected 1", "Selected 1"}},
      {"a focus move reported before the text gives the focus back",
       {FocusOn(kName), Enter(kSum, "abc")},
       "expect focus ?SUM\n",
       {"Selected 1", "Selected 2", "Rejected 1", "Selected 1"}},
      {"typing into the rejected field again goes on",
       {Enter(kSum, "abc"), Enter(kSum, "12"), FocusOn(kName)},
       "expect focus ?NAME\n",
       {"Selected 1", "Rejected 1", "Selected 1", "Accepted 1", "Selected 2"}},
      {"what the user does after the rejection goes through",
       {Enter(kSum, "abc")},
       "expect focus ?SUM\npress ?OK\nexpect focus ?OK\n",
       {"Selected 1", "Rejected 1", "Selected 1", "Selected 3", "Accepted 3"}},
      {"a good text lets the focus go",
       {Enter(kSum, "12"), ClickOn(kOk)},
       "expect focus ?OK\n",
       {"Selected 1", "Accepted 1", "Selected 3", "Accepted 3"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    auto program = [&] {
      // Made inside the program so each case starts with empty fields and no accepted text carries
      // over.
      Variable sum(kDecimal, 8, 2), name(kString, 10);
      if (OpenWindow(kWindow) != 0) return;
      BindUse(kSum, &sum.Ref());
      BindUse(kName, &name.Ref());
      while (Accept()) {
        const std::string field = " " + std::to_string(Field());
        switch (Event()) {
          case kEventOpenWindow:
            // The focus starts on ?SUM before the quick inputs are posted, so every case begins
            // with Selected 1.
            SelectControl(kSum);
            // The user's quick actions, all queued before the first is handled.
            for (UserInput in : c.quick) {
              // The window id is known only after OpenWindow, so it is set here rather than in the
              // helpers.
              in.window = CurrentWindowId();
              PostInput(in);
            }
            break;
          case kEventSelected:
            seen.push_back("Selected" + field);
            break;
          case kEventAccepted:
            seen.push_back("Accepted" + field);
            break;
          // The usual answer to a rejection: sound, show the field's value again and put the focus
          // back, which gives the second Selected 1 the cases expect.
          case kEventRejected:
            seen.push_back("Rejected" + field);
            Beep();
            DisplayControl(Field());
            SelectControl(Field());
            break;
        }
      }
      CloseWindow();
    };
    // The script first waits for the window, then runs the case's own lines; status 0 means every
    // line held.
    auto r = RunHeadless(std::string("window \"Сумма\"\n") + c.script, program);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.log;
    EXPECT_EQ(seen, c.events) << c.name;
  }
}

}  // namespace
}  // namespace pw::ui
