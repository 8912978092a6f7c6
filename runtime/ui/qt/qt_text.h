// Texts and colours at the edge between the engine's views and Qt.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <cstdint>
#include <string>
#include <string_view>

namespace pw::ui::qt {

inline QString ToQString(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string ToStdString(const QString& s) { return s.toUtf8().toStdString(); }

// A file-dialog filter "Архивы|*.amy|Все файлы|*.*" (descriptions and
// patterns alternating, patterns separated by ';') as Qt's name filters
// "Архивы (*.amy);;Все файлы (*)". "*.*" means every file, with or
// without an extension.
QString NameFilters(std::string_view filter);

// A caption without its mnemonic marks ("&Да" -> "Да", "&&" -> "&").
QString WithoutMnemonic(const QString& text);

// A spin box's number `steps` whole units on: the text is what the engine
// formatted (blank: `low` itself); the result keeps its decimals and
// stays within low..high when low < high.
QString StepNumber(const QString& text, int steps, int32_t low, int32_t high);

// 0xRRGGBB as a colour; invalid for -1 (the default colour).
inline QColor ColorOf(int32_t rgb) {
  return rgb < 0 ? QColor() : QColor::fromRgb(static_cast<QRgb>(rgb) | 0xFF000000u);
}

}  // namespace pw::ui::qt
