/*
 * Checks the Qt helpers against tables of worked cases: dialog units scale x by a font's average
 * width over 4 and y by its height over 8, rounding halves away from zero; legacy font names
 * resolve to DejaVu faces that carry Cyrillic; file filters, captions and spin texts are
 * rewritten. Each row's name goes into its failure message so a broken case names itself.
 */
#include <gtest/gtest.h>

#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>

#include "ui/qt/dialog_units.h"
#include "ui/qt/qt_text.h"

namespace pw::ui::qt {
namespace {

TEST(QtDialogUnits, ConvertByTheFontFactor) {
  const DialogUnits u(6, 13);  // a font 6 pixels wide on average, 13 high
  // Traced rows: 10 units give 15 across and 16.25, so 16, down; 1 unit gives 1.5 and 1.625, both
  // 2; -3 gives -4.5 and -4.875, both -5.
  struct Case {
    const char* name;
    int du;
    int x_px;
    int y_px;
  } cases[] = {
      {"zero", 0, 0, 0},
      {"one character", 4, 6, 7},
      {"one line", 8, 12, 13},
      {"half a pixel rounds up", 1, 2, 2},
      {"negative rounds away from zero", -3, -5, -5},
      {"a list row", 10, 15, 16},
      {"a wide window", 300, 450, 488},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(u.XToPx(c.du), c.x_px) << c.name;
    EXPECT_EQ(u.YToPx(c.du), c.y_px) << c.name;
  }
  // x and width use the x factor, y and height the y factor, so a height of 10 becomes 16.25 and
  // then 16.
  EXPECT_EQ(u.ToPx(Rect{8, 8, 40, 10}), QRect(12, 13, 60, 16));
  // Pixels back to units give the units that were given.
  for (const Rect& r : {Rect{8, 8, 40, 10}, Rect{0, 0, 300, 214}, Rect{150, 130, 142, 38}})
    EXPECT_EQ(u.ToDu(u.ToPx(r)), r);
}

TEST(QtDialogUnits, DialogFontGivesTheDesignedFactor) {
  // The windows were laid out for a font of about 6 x 13 pixels; a factor
  // far from it would crowd or scatter every window.
  const DialogUnits u = DialogUnits::FromFont(DialogFont());
  EXPECT_GE(u.base_x(), 5);
  EXPECT_LE(u.base_x(), 7);
  EXPECT_GE(u.base_y(), 12);
  EXPECT_LE(u.base_y(), 15);
}

TEST(QtFonts, NamedFontsMapToInstalledFontsWithCyrillic) {
  struct Case {
    const char* name;
    int pixels;
    bool bold;
    bool fixed;
  } cases[] = {
      {"MS Sans Serif", 11, false, false},    {"", 11, false, false},
      {"Small Fonts", 9, false, false},       {"Arial Cyr", 11, false, false},
      {"Arial Cyr,10,bold", 13, true, false}, {"ms sans serif,12", 16, false, false},
      {"Courier New Cyr", 11, false, true},   {"No Such Font Anywhere", 11, false, false},
  };
  // A size suffix scales by 4/3, 10 to 13 and 12 to 16; an empty or unknown name still gets 11
  // pixels and a DejaVu face.
  for (const Case& c : cases) {
    const QFont font = FontFor(c.name);
    const QFontInfo info(font);
    EXPECT_EQ(font.pixelSize(), c.pixels) << c.name;
    EXPECT_EQ(font.bold(), c.bold) << c.name;
    // QFontInfo reports the face actually matched, not the one asked for, so this checks what is
    // installed.
    EXPECT_EQ(info.fixedPitch(), c.fixed) << c.name << " -> " << info.family().toStdString();
    EXPECT_TRUE(info.family().startsWith(QStringLiteral("DejaVu")))
        << c.name << " -> " << info.family().toStdString();
    const QFontMetrics fm(font);
    for (char32_t letter : {U'Ж', U'ё', U'Щ', U'№'})
      EXPECT_TRUE(fm.inFontUcs4(letter)) << c.name << " lacks U+" << std::hex << uint32_t(letter);
  }
}

// Description|patterns pairs become Qt's "description (patterns)" joined by ";;": a ";" between
// patterns turns into a space, *.* into *, an empty trailing pair is dropped and a lone
// description gets (*).
TEST(QtTexts, FileDialogFilters) {
  struct Case {
    const char* name;
    const char* filter;
    const char* expected;
  } cases[] = {
      {"archives", "Архивы|*.amy|Все файлы|*.*", "Архивы (*.amy);;Все файлы (*)"},
      {"data bases", "Файлы базы данных|*.dbf|Все файлы|*.*", "Файлы базы данных (*.dbf);;Все файлы (*)"},
      {"several patterns", "Тексты|*.txt;*.log", "Тексты (*.txt *.log)"},
      {"trailing bar", "Архивы|*.amy|", "Архивы (*.amy)"},
      {"description without patterns", "Всё", "Всё (*)"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NameFilters(c.filter).toStdString(), c.expected) << c.name;
}

// A single & is dropped, && stands for one literal &, and a trailing & with nothing after it to
// mark stays.
TEST(QtTexts, CaptionsWithoutMnemonics) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"&Да", "Да"}, {"По&вторить", "Повторить"}, {"A&&B", "A&B"}, {"Конец&", "Конец&"}, {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithoutMnemonic(QString::fromUtf8(c.text)).toStdString(), c.expected) << c.text;
}

// The number moves by whole steps and is clamped to low..high; a blank text starts from low,
// bounds of 0 and 0 mean no clamp so 7 - 10 gives -3, and the number of decimals written is kept.
TEST(QtTexts, SpinSteps) {
  struct Case {
    const char* name;
    const char* text;
    int steps;
    int32_t low, high;
    const char* expected;
  } cases[] = {
      {"year up", "2024", 1, 1900, 2100, "2025"},
      {"year down", "2024", -1, 1900, 2100, "2023"},
      {"stops at the top", "2100", 1, 1900, 2100, "2100"},
      {"stops at the bottom", "1900", -3, 1900, 2100, "1900"},
      {"blank starts at the bottom", "  ", 1, 1900, 2100, "1900"},
      {"no range", " 7 ", -10, 0, 0, "-3"},
      {"keeps decimals", "1.50", 1, 0, 10, "2.50"},
      {"sign of a fraction below one", "-1.5", 1, -5, 5, "-0.5"},
      {"through zero", "-0.5", 1, -5, 5, "0.5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StepNumber(QString::fromUtf8(c.text), c.steps, c.low, c.high).toStdString(), c.expected)
        << c.name;
}

}  // namespace
}  // namespace pw::ui::qt
