/*
 * Replaces a thermometer control with a frame box and a bar box placed at the same spot, plus an
 * optional percentage string. Initialize reads the thermometer's range and geometry, hides it and
 * creates the new controls in its parent. Display scales the caller's byte to a bar width, and
 * last_ caches the drawn value so unchanged values cost nothing.
 */
#include "app/progress_bar.h"

#include <algorithm>
#include <string>

#include "ui/window_ops.h"

namespace pw::app {

using ui::ControlKind;
using ui::GetProp;
using ui::Prop;
using ui::SetProp;

void SolidProgressBarType::Initialize(uint8_t* progress, int thermometer, int flags) {
  progress_ = progress;
  thermometer_ = thermometer;
  flags_ = flags;
  // The range is read once here; later changes to the thermometer's range are not seen.
  low_ = static_cast<uint8_t>(GetProp(thermometer, Prop::kRangeLow));
  high_ = static_cast<uint8_t>(GetProp(thermometer, Prop::kRangeHigh));
  last_ = -1;
  const int parent = GetProp(thermometer, Prop::kParent);
  const int x = GetProp(thermometer, Prop::kXPos);
  const int y = GetProp(thermometer, Prop::kYPos);
  const int w = GetProp(thermometer, Prop::kWidth);
  const int h = GetProp(thermometer, Prop::kHeight);
  ui::Hide(thermometer);
  // In the first style the bar sits 1 unit inside the frame on each side, so its height is h - 2.
  const int inset = (flags_ & kSecondStyle) ? 0 : 1;
  frame_ = ui::CreateControl(ControlKind::kBox, parent);
  SetProp(frame_, Prop::kXPos, x);
  SetProp(frame_, Prop::kYPos, y);
  SetProp(frame_, Prop::kWidth, w);
  SetProp(frame_, Prop::kHeight, h);
  bar_ = ui::CreateControl(ControlKind::kBox, parent);
  SetProp(bar_, Prop::kXPos, x + inset);
  SetProp(bar_, Prop::kYPos, y + inset);
  SetProp(bar_, Prop::kWidth, 0);
  SetProp(bar_, Prop::kHeight, h - 2 * inset);
  SetProp(bar_, Prop::kFillColor, 0x800000);  // dark blue (0x00BBGGRR)
  if (flags_ & kPercentText) {
    text_ = ui::CreateControl(ControlKind::kString, parent);
    SetProp(text_, Prop::kXPos, x);
    SetProp(text_, Prop::kYPos, y);
    SetProp(text_, Prop::kWidth, w);
    SetProp(text_, Prop::kHeight, h);
  }
  full_width_ = w;
}

void SolidProgressBarType::Display() {
  if (!progress_ || *progress_ == last_) return;
  // A value above the range is written back into the caller's byte, and the bar is not redrawn on
  // this call.
  if (*progress_ > high_) {
    // Clamped now, drawn by the next call.
    *progress_ = high_;
    return;
  }
  const int value = *progress_;
  const int span = high_ - low_;
  const int inset = (flags_ & kSecondStyle) ? 0 : 2;
  // Example with range 0..100, full width 102 and the first style: value 50 gives 50 * (102 - 2) /
  // 100 = 50. An empty range gives width 0.
  const int width = span > 0 ? value * (full_width_ - inset) / span : 0;
  SetProp(bar_, Prop::kWidth, std::max(0, width));
  if (flags_ & kPercentText) {
    // Example with range 0..100: value 37 gives "37%". With the same range, a value of 100 shows
    // "100%".
    const int percent = span > 0 ? value * 100 / span : 0;
    ui::SetPropText(text_, Prop::kText, std::to_string(percent) + "%");
  }
  // Caching the value makes the next Display with an unchanged byte return at once.
  last_ = value;
}

}  // namespace pw::app
