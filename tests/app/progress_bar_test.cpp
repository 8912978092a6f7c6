/*
 * Checks a solid progress bar bound to a one-byte value, one case per style flag. For each case, a
 * window with one progress control is opened under an empty script, and Display is called once per
 * step. After each call the test records the width of Bar(), the caller's byte and the text of
 * Text(), and compares them with that step's expected values.
 */
#include "app/progress_bar.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ui/headless/script.h"
#include "ui/window_ops.h"

namespace pw::app {
namespace {

constexpr ui::ControlDef kControls[] = {
    {.kind = ui::ControlKind::kProgress,
     .use = "?PROGRESS",
     .at = {10, 10, 102, 10},
     .range_low = 0,
     .range_high = 100},
};
// The progress control is 102 wide. The first style draws 50% as 50 and 100% as 100, while the
// second style draws 50% as 51.
constexpr ui::WindowDef kWindow{.caption = "Ход", .at = {0, 0, 130, 40}, .controls = kControls};

struct Step {
  int value;         // set before Display (-1: leave as it is)
  int width;         // the bar's width after Display
  int value_after;   // the caller's value after Display
  // An empty string also stands for a null Text(), because the loop pushes "" when the bar has no
  // text control.
  const char* text;  // the percentage text ("" without it)
};

struct Case {
  const char* name;
  int flags;
  std::vector<Step> steps;
};

TEST(ProgressBar, Display) {
  const Case cases[] = {
      {"inset of 2 in the first style", 0, {{50, 50, 50, ""}, {100, 100, 100, ""}, {0, 0, 0, ""}}},
      {"no inset in the second style", SolidProgressBarType::kSecondStyle, {{50, 51, 50, ""}}},
      {"percentage text", SolidProgressBarType::kPercentText, {{25, 25, 25, "25%"}, {100, 100, 100, "100%"}}},
      {"beyond the range: clamped now, full width on the next call",
       0,
       {{40, 40, 40, ""}, {150, 40, 100, ""}, {-1, 100, 100, ""}}},
  };
  for (const Case& c : cases) {
    std::vector<int> widths, values;
    std::vector<std::string> texts;
    bool thermometer_hidden = false;
    auto program = [&] {
      if (ui::OpenWindow(kWindow) != 0) return;
      uint8_t progress = 0;
      SolidProgressBarType bar;
      bar.Initialize(&progress, 1, c.flags);
      // Initialize hides control 1, the ?PROGRESS control itself, so all drawing is left to the
      // controls returned by Bar() and Text().
      thermometer_hidden = ui::GetProp(1, ui::Prop::kHide) == 1;
      for (const Step& s : c.steps) {
        // A step value of 150 still fits in the uint8_t, so the out-of-range case really reaches
        // Display.
        if (s.value >= 0) progress = static_cast<uint8_t>(s.value);
        bar.Display();
        widths.push_back(ui::GetProp(bar.Bar(), ui::Prop::kWidth));
        values.push_back(progress);
        texts.push_back(bar.Text() ? ui::GetPropText(bar.Text(), ui::Prop::kText) : "");
      }
      ui::CloseWindow();
    };
    std::istringstream in;
    std::ostringstream log;
    // The input stream is empty, so the program runs with no scripted events; on failure the log
    // is printed after the case name.
    ASSERT_EQ(ui::RunScript(in, log, program), 0) << c.name << "\n" << log.str();
    EXPECT_TRUE(thermometer_hidden) << c.name;
    ASSERT_EQ(widths.size(), c.steps.size()) << c.name;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(widths[i], c.steps[i].width) << c.name << " step " << i;
      EXPECT_EQ(values[i], c.steps[i].value_after) << c.name << " step " << i;
      EXPECT_EQ(texts[i], c.steps[i].text) << c.name << " step " << i;
    }
  }
}

}  // namespace
}  // namespace pw::app
