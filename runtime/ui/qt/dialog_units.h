// Dialog units and fonts.
//
// Window definitions give positions and sizes in dialog units: an x unit
// is a quarter of the dialog font's average character width, a y unit an
// eighth of its height. The factor is taken once, from the default dialog
// font as this machine renders it, and stays fixed for the run, so every
// window keeps the proportions it was designed with.
//
// The definitions name fonts of another system ("MS Sans Serif", "Small
// Fonts", "Arial Cyr"); FontFor maps them to installed fonts with Cyrillic
// letters (DejaVu), at the size the name's system would show.
#pragma once

#include <QtCore/QRect>
#include <QtGui/QFont>

#include <string_view>

#include "ui/controls.h"

namespace pw::ui::qt {

class DialogUnits {
 public:
  // `base_x`, `base_y`: the font's average character width and height in pixels.
  DialogUnits(int base_x, int base_y) : base_x_(base_x), base_y_(base_y) {}
  static DialogUnits FromFont(const QFont& font);

  int base_x() const { return base_x_; }
  int base_y() const { return base_y_; }
  int XToPx(int du) const;
  int YToPx(int du) const;
  int PxToX(int px) const;
  int PxToY(int px) const;
  QRect ToPx(const Rect& r) const;
  Rect ToDu(const QRect& r) const;

 private:
  int base_x_;
  int base_y_;
};

// The font a definition names: "Name" or "Name,size[,bold]" with the size
// in points; empty names the default dialog font.
QFont FontFor(std::string_view name);
// The default dialog font ("MS Sans Serif", 8 points).
QFont DialogFont();

}  // namespace pw::ui::qt
