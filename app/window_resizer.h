// Keeps a window's controls in place when the user resizes it: each
// control follows the window by its positional and resize strategy.
//
// Positional flags: horizontal 0x0001 keep x, 0x0002 keep the distance to
// the right edge, 0x0004 move with the right edge scaled, 0x0008 keep the
// centre in proportion, 0x0010 derive (0x0002 for a control in the right
// part of the window, else 0x0004); vertical the same times 0x100. No flag:
// scale. Resize flags: 0x0001 keep the width, 0x0002 keep the height.
//
// Use on the window's own thread: Initialize after the window opened,
// Resize on EVENT:Sized, Destroy on EVENT:CloseDown.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/controls.h"

namespace pw::app {

class WindowResizeType {
 public:
  enum Strategy : int { kResize = 1, kSpread = 2 };
  enum Positional : uint16_t {
    kKeepX = 0x0001,
    kKeepRight = 0x0002,
    kScaleRight = 0x0004,
    kCentreX = 0x0008,
    kDeriveX = 0x0010,
    kKeepY = 0x0100,
    kKeepBottom = 0x0200,
    kScaleBottom = 0x0400,
    kCentreY = 0x0800,
    kDeriveY = 0x1000,
  };
  enum Sizing : uint16_t { kKeepWidth = 0x0001, kKeepHeight = 0x0002 };

  struct Entry {
    int control = 0;
    int type = 0;  // the control kind's number
    ui::Rect initial;
    uint16_t positional = 0;
    uint16_t resize = 0;
  };

  // Records the window's size and every control's place and strategies.
  void Initialize(int strategy);
  // Moves the controls when the window's size changed since the last call.
  void Resize();
  void Destroy();

  const std::vector<Entry>& Entries() const { return entries_; }

  // Where a control goes for a window of `width` x `height` that was
  // `initial_width` x `initial_height` (the rule Resize applies).
  static ui::Rect Place(const Entry& e, int initial_width, int initial_height, int width, int height);

 private:
  ui::Rect window_{};
  int last_width_ = 0;
  int last_height_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace pw::app
