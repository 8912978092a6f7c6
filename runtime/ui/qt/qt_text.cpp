#include "ui/qt/qt_text.h"

#include <QtCore/QStringList>

#include <algorithm>

namespace pw::ui::qt {

QString NameFilters(std::string_view filter) {
  const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    const QString given = i + 1 < parts.size() ? parts[i + 1] : QString();
    if (description.isEmpty() && given.trimmed().isEmpty()) continue;
    QStringList patterns;
    for (QString p : given.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      p = p.trimmed();
      if (p == QLatin1String("*.*")) p = QStringLiteral("*");
      if (!p.isEmpty() && !patterns.contains(p)) patterns << p;
    }
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    filters << QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' ')));
  }
  return filters.join(QStringLiteral(";;"));
}

QString StepNumber(const QString& text, int steps, int32_t low, int32_t high) {
  const QString t = text.trimmed();
  long long value = 0;
  int decimals = 0;
  bool negative = false, digits = false, in_fraction = false;
  for (const QChar c : t) {
    if (c == QLatin1Char('-') && !digits) {
      negative = true;
    } else if (c.isDigit()) {
      if (value < 1'000'000'000'000LL) value = value * 10 + c.digitValue();
      digits = true;
      if (in_fraction) ++decimals;
    } else if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && !in_fraction) {
      in_fraction = true;
    } else if (digits && c != QLatin1Char(' ')) {
      break;
    }
  }
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  if (negative) value = -value;
  if (digits)
    value += static_cast<long long>(steps) * scale;
  else
    value = static_cast<long long>(low) * scale;
  if (low < high) value = std::clamp(value, static_cast<long long>(low) * scale,
                                     static_cast<long long>(high) * scale);
  const long long whole = value / scale;
  QString out = QString::number(whole);
  if (value < 0 && whole == 0) out.prepend(QLatin1Char('-'));
  if (decimals > 0) {
    const long long fraction = (value < 0 ? -value : value) % scale;
    out += QLatin1Char('.') + QStringLiteral("%1").arg(fraction, decimals, 10, QLatin1Char('0'));
  }
  return out;
}

QString WithoutMnemonic(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
      ++i;  // "&&" keeps one, "&x" keeps x
    }
    out += text[i];
  }
  return out;
}

}  // namespace pw::ui::qt
