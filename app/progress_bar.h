// A solid progress bar drawn over a window's thermometer control: a frame,
// a bar whose width follows the caller's progress value and, optionally,
// the percentage as text.
//
// Use on the window's own thread: Initialize after the window opened,
// Display after each change of the progress value.
#pragma once

#include <cstdint>

namespace pw::app {

class SolidProgressBarType {
 public:
  enum Flags : int {
    kSecondStyle = 1,  // the bar fills the frame (no inset)
    kPercentText = 2,  // a centred text shows the percentage
  };

  // `progress` is the caller's BYTE progress value; it must outlive the bar.
  void Initialize(uint8_t* progress, int thermometer, int flags);
  void Display();

  int Bar() const { return bar_; }
  int Frame() const { return frame_; }
  int Text() const { return text_; }

 private:
  uint8_t* progress_ = nullptr;
  int thermometer_ = 0;
  int flags_ = 0;
  uint8_t low_ = 0;
  uint8_t high_ = 100;
  int last_ = -1;  // nothing drawn yet
  int frame_ = 0;
  int bar_ = 0;
  int text_ = 0;
  int full_width_ = 0;
};

}  // namespace pw::app
