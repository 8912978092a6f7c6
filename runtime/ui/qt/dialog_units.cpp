/*
 * Converts window-definition positions and sizes between dialog units and pixels, and turns font
 * texts such as "Arial,10,bold" into fonts that are installed here. DialogUnits::FromFont measures
 * a font once to get its two base values, and every later conversion scales by them through
 * MulDiv. FontFor trims and splits the text, looks the name up in kMappings by case-insensitive
 * name, and falls back to an installed family of the same name or to the sans family. It then sets
 * a pixel size from the points.
 */
#include "ui/qt/dialog_units.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>

#include <charconv>
#include <cmath>
#include <string>

namespace pw::ui::qt {
namespace {

// a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  // Doubling p and adding c before dividing by 2c rounds the quotient half away from zero, for
  // example MulDiv(10, 7, 4) = 144 / 8 = 18 and MulDiv(-10, 7, 4) = -18. This holds when c is
  // above zero; the callers pass 4, 8, 3 or a base that FromFont keeps at 1 or more.
  const long long q = p >= 0 ? (2 * p + c) / (2 * c) : -((-2 * p + c) / (2 * c));
  return static_cast<int>(q);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds only ASCII letters, so names differing in the case of other characters do not match.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

QString Installed(std::initializer_list<const char*> families) {
  for (const char* f : families)
    if (QFontDatabase::hasFamily(QString::fromLatin1(f))) return QString::fromLatin1(f);
  // When no family is installed, the first one listed is still returned, and Qt substitutes a font
  // for it; each call passes at least one name.
  return QString::fromLatin1(*families.begin());
}

struct Mapping {
  const char* name;
  // Called only when a mapping matches, so the font database is queried at lookup time.
  QString (*family)();
  int points;  // the size the name's system used when none is given
};

QString SansFamily() { return Installed({"DejaVu Sans Condensed", "DejaVu Sans"}); }
QString MonoFamily() { return Installed({"DejaVu Sans Mono"}); }
QString SerifFamily() { return Installed({"DejaVu Serif Condensed", "DejaVu Serif"}); }

// Scanned in order and the first case-insensitive match wins, so each name appears once.
constexpr Mapping kMappings[] = {
    {"MS Sans Serif", SansFamily, 8}, {"MS Shell Dlg", SansFamily, 8}, {"Helv", SansFamily, 8},
    {"System", SansFamily, 8},        {"Small Fonts", SansFamily, 7},  {"Arial Cyr", SansFamily, 8},
    {"Arial", SansFamily, 8},         {"Tahoma", SansFamily, 8},       {"Courier New Cyr", MonoFamily, 8},
    {"Courier New", MonoFamily, 8},   {"Courier", MonoFamily, 8},      {"Times New Roman Cyr", SerifFamily, 10},
    {"Times New Roman", SerifFamily, 10},
};

}  // namespace

DialogUnits DialogUnits::FromFont(const QFont& font) {
  const QFontMetricsF fm(font);
  const double letters =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The average width is the advance of the 52 letters divided by 52 and rounded, for example 312
  // px gives 6, so XToPx(4) is 6 px. Both bases are kept at 1 or more so the pixel-to-unit
  // conversions never divide by zero.
  const int x = std::max(1, static_cast<int>(std::lround(letters / 52.0)));
  const int y = std::max(1, static_cast<int>(std::ceil(fm.height())));
  return DialogUnits(x, y);
}

int DialogUnits::XToPx(int du) const { return MulDiv(du, base_x_, 4); }
int DialogUnits::YToPx(int du) const { return MulDiv(du, base_y_, 8); }
int DialogUnits::PxToX(int px) const { return MulDiv(px, 4, base_x_); }
int DialogUnits::PxToY(int px) const { return MulDiv(px, 8, base_y_); }

QRect DialogUnits::ToPx(const Rect& r) const {
  return QRect(XToPx(r.x), YToPx(r.y), XToPx(r.width), YToPx(r.height));
}

Rect DialogUnits::ToDu(const QRect& r) const {
  return Rect{PxToX(r.x()), PxToY(r.y()), PxToX(r.width()), PxToY(r.height())};
}

QFont FontFor(std::string_view font_text) {
  font_text = Trim(font_text);
  std::string_view name = font_text;
  int points = 0;
  bool bold = false;
  if (const size_t comma = font_text.find(','); comma != std::string_view::npos) {
    name = Trim(font_text.substr(0, comma));
    std::string_view rest = font_text.substr(comma + 1);
    const size_t second = rest.find(',');
    const std::string_view size = Trim(rest.substr(0, second));
    // A size that does not parse leaves points at 0, and the range check below replaces it with
    // the name's default.
    std::from_chars(size.data(), size.data() + size.size(), points);
    if (second != std::string_view::npos) {
      const std::string_view style = Trim(rest.substr(second + 1));
      // The style counts as bold when it is "bold" in any case or the weight 700.
      bold = SameName(style, "bold") || style == "700";
    }
  }
  if (name.empty()) name = "MS Sans Serif";
  QString family;
  int default_points = 8;
  for (const Mapping& m : kMappings) {
    if (SameName(name, m.name)) {
      family = m.family();
      default_points = m.points;
      break;
    }
  }
  if (family.isEmpty()) {
    const QString asked = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
    // An unknown name is used as given when installed, else the sans family; it keeps the 8-point
    // default.
    family = QFontDatabase::hasFamily(asked) ? asked : SansFamily();
  }
  if (points <= 0 || points > 72) points = default_points;
  QFont font(family);
  // Sizes are those of a 96-dpi screen, the one the windows were laid out on.
  font.setPixelSize(std::max(6, MulDiv(points, 4, 3)));
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

QFont DialogFont() { return FontFor("MS Sans Serif"); }

}  // namespace pw::ui::qt
