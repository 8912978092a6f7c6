/*
 * Records, at Initialize, the window's size and each control's rectangle and strategy flags. On
 * each size change, Resize recomputes every control from its initial rectangle and the ratio of
 * the current to the initial window size, so repeated resizes never add up rounding errors. Place
 * holds the rule: it settles the derive flags into keep-far or scale-far, and PlaceAxis then
 * places one axis. Only kSpread assigns flags; with any other strategy every entry keeps zero
 * flags and scales on both axes.
 */
#include "app/window_resizer.h"

#include <algorithm>
#include <cmath>

#include "ui/window_ops.h"

namespace pw::app {

using ui::GetProp;
using ui::Prop;
using ui::Rect;

namespace {

// std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int Round(double v) { return static_cast<int>(std::lround(v)); }

// Strategies of the spread layout by control kind: buttons keep their size
// and stick to the nearer edges; check boxes and radios keep their size;
// one-line inputs keep their height; everything else scales.
void SpreadStrategy(int type, uint16_t& positional, uint16_t& resize) {
  using W = WindowResizeType;
  // Both are reset first, so every control kind not listed scales in position and size.
  positional = 0;
  resize = 0;
  switch (type) {
    case 9:
      positional = W::kDeriveX | W::kDeriveY;
      resize = W::kKeepWidth | W::kKeepHeight;
      break;
    case 12:
    case 21:
      resize = W::kKeepWidth | W::kKeepHeight;
      break;
    case 8:
    case 15:
    case 16:
    case 34:
      resize = W::kKeepHeight;
      break;
    default:
      break;
  }
}

// One axis: `flags` holds that axis's keep / keep-far / scale-far / centre
// bits (1, 2, 4, 8 after shifting).
int PlaceAxis(int pos, int size, int new_size, int initial_extent, int extent, double factor, bool size_kept,
              uint16_t flags) {
  // The first set bit decides, in the order keep, keep-far, scale-far, centre. Keep-far example:
  // pos 300 in an extent of 400 that grows to 600 (factor 1.5) gives 500 with the size kept and
  // 450 with it scaled. Centre example: pos 100, size 50, factor 2, new size 100 gives 125 * 2 -
  // 50 = 200.
  if (flags & 0x0001) return pos;
  if (flags & 0x0002) {
    const double distance = initial_extent - pos;
    return Round(extent - (size_kept ? distance : distance * factor));
  }
  // Gives the same result as no flag at all.
  if (flags & 0x0004) return Round(pos * factor);
  if (flags & 0x0008) return Round((pos + size / 2.0) * factor - new_size / 2.0);
  return Round(pos * factor);
}

}  // namespace

void WindowResizeType::Initialize(int strategy) {
  entries_.clear();
  window_ = {GetProp(0, Prop::kXPos), GetProp(0, Prop::kYPos), GetProp(0, Prop::kWidth),
             GetProp(0, Prop::kHeight)};
  last_width_ = window_.width;
  last_height_ = window_.height;
  const int first = GetProp(0, Prop::kFirstField);
  const int last = GetProp(0, Prop::kLastField);
  // The `c > 0` test skips the loop when the window reports no first field.
  for (int c = first; c <= last && c > 0; ++c) {
    const int type = GetProp(c, Prop::kType);
    if (type == 0 || type == 19 || type == 20) continue;
    Entry e;
    e.control = c;
    e.type = type;
    e.initial = {GetProp(c, Prop::kXPos), GetProp(c, Prop::kYPos), GetProp(c, Prop::kWidth),
                 GetProp(c, Prop::kHeight)};
    if (strategy == kSpread) SpreadStrategy(type, e.positional, e.resize);
    entries_.push_back(e);
  }
  // Keeps Entries ordered by control number.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.control < b.control; });
}

Rect WindowResizeType::Place(const Entry& e, int initial_width, int initial_height, int width, int height) {
  // A zero initial size falls back to a factor of 1, so that axis keeps its initial positions
  // instead of dividing by zero.
  const double fx = initial_width > 0 ? static_cast<double>(width) / initial_width : 1.0;
  const double fy = initial_height > 0 ? static_cast<double>(height) / initial_height : 1.0;
  const Rect& r = e.initial;
  uint16_t positional = e.positional;
  // Compares the free space on the far side with the near offset. For example, x 300 with width 50
  // in a width of 400 leaves a right gap of 50 < 300, so it becomes keep-right. Equal gaps become
  // scale-right.
  if (positional & kDeriveX) {
    const int right_gap = initial_width - (r.x + r.width);
    positional =
        static_cast<uint16_t>((positional & ~kDeriveX) | (right_gap < r.x ? kKeepRight : kScaleRight));
  }
  if (positional & kDeriveY) {
    const int bottom_gap = initial_height - (r.y + r.height);
    positional =
        static_cast<uint16_t>((positional & ~kDeriveY) | (bottom_gap < r.y ? kKeepBottom : kScaleBottom));
  }
  const bool keep_w = e.resize & kKeepWidth;
  const bool keep_h = e.resize & kKeepHeight;
  Rect out;
  out.width = keep_w ? r.width : Round(r.width * fx);
  out.height = keep_h ? r.height : Round(r.height * fy);
  // The low byte holds the horizontal flags and the high byte, shifted down, the vertical ones, so
  // PlaceAxis tests the same bits 1 to 8 for both axes.
  out.x = PlaceAxis(r.x, r.width, out.width, initial_width, width, fx, keep_w, positional & 0x00FF);
  out.y = PlaceAxis(r.y, r.height, out.height, initial_height, height, fy, keep_h,
                    static_cast<uint16_t>(positional >> 8));
  return out;
}

void WindowResizeType::Resize() {
  const int width = GetProp(0, Prop::kWidth);
  const int height = GetProp(0, Prop::kHeight);
  // Initialize set the last size to the initial one, so a Resize before any change moves nothing.
  if (width == last_width_ && height == last_height_) return;
  last_width_ = width;
  last_height_ = height;
  for (const Entry& e : entries_) {
    const Rect at = Place(e, window_.width, window_.height, width, height);
    ui::SetProp(e.control, Prop::kXPos, at.x);
    ui::SetProp(e.control, Prop::kYPos, at.y);
    ui::SetProp(e.control, Prop::kWidth, at.width);
    ui::SetProp(e.control, Prop::kHeight, at.height);
  }
}

// Only the entries go; later Resize calls still update the last size but move no control.
void WindowResizeType::Destroy() { entries_.clear(); }

}  // namespace pw::app
