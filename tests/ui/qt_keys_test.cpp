/*
 * Checks how Qt key presses and mouse clicks become the program's integer key codes, and how the
 * typed character is taken from a key event apart from its code. The first two tests run tables of
 * cases through KeyCode and MouseKeyCode, and each failure carries the case's name. The last test
 * builds real QKeyEvent objects, so the overloads that take an event are tested too.
 */
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>

#include "ui/events.h"
#include "ui/qt/key_codes.h"

namespace pw::ui::qt {
namespace {

// Short names for modifier sets keep each table row on one line; kNone marks a press with no
// modifier held.
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr int kCyrillicE = 0x042D;  // Э, on the key of ' in the Russian layout

// When xkb is true and the scan code is known, the rows expect the key's position to decide the
// code (Ctrl with Ф typed at the A position gives Ctrl+A). With xkb false the scan code is
// ignored: the row with 48 and false still gives 'A'. Modifier keys pressed alone and keys with no
// code give 0.
TEST(QtKeyCodes, KeysTheProgramNames) {
  struct Case {
    const char* name;
    int qt_key;
    Qt::KeyboardModifiers modifiers;
    quint32 scan_code;
    // True when scan_code is an xkb code; when false, the scan code is not read as a key position.
    bool xkb;
    // The code KeyCode must return. Modifier flags are OR-ed onto the base code, and function keys
    // count up from kF1Key, so Alt+F4 is kAltKey | (kF1Key + 3).
    int expected;
  } cases[] = {
      {"Insert", Qt::Key_Insert, kNone, 0, false, kInsertKey},
      {"Delete", Qt::Key_Delete, kNone, 0, false, kDeleteKey},
      {"Ctrl+Enter", Qt::Key_Return, kCtrl, 0, false, kCtrlEnter},
      {"Ctrl+keypad Enter", Qt::Key_Enter, kCtrl | Qt::KeypadModifier, 0, false, kCtrlEnter},
      {"Ctrl+' US layout", Qt::Key_Apostrophe, kCtrl, 48, true, kCtrlQuote},
      {"Ctrl+' Russian layout, by scan code", kCyrillicE, kCtrl, 48, true, kCtrlQuote},
      {"Ctrl+' Russian layout, no scan codes", kCyrillicE, kCtrl, 0, false, kCtrlQuote},
      {"Ctrl+lower-case e-reverse", 0x044D, kCtrl, 0, false, kCtrlQuote},
      {"Ctrl+F on the Russian layout", 0x0410, kCtrl, 41, true, kCtrlKey | 'F'},
      {"Ctrl+A by position, layout typed Ф", 0x0424, kCtrl, 38, true, kCtrlKey | 'A'},
      {"Ю is the period key", 0x042E, kNone, 0, false, kPeriodKey},
      {"Ё is the grave key", 0x0401, kNone, 0, false, kGraveKey},
      {"Shift+Tab", Qt::Key_Backtab, kShift, 0, false, kShiftKey | kTabKey},
      {"Alt+F4", Qt::Key_F4, kAlt, 0, false, kAltKey | (kF1Key + 3)},
      {"F1", Qt::Key_F1, kNone, 0, false, kF1Key},
      {"F12", Qt::Key_F12, kNone, 0, false, kF1Key + 11},
      {"letter", Qt::Key_A, kNone, 38, true, 'A'},
      {"digit", Qt::Key_5, kNone, 14, true, '5'},
      {"shifted digit names its key", Qt::Key_Percent, kShift, 0, false, kShiftKey | '5'},
      {"keypad digit", Qt::Key_5, Qt::KeypadModifier, 0, false, 101},
      {"Ctrl+PageUp", Qt::Key_PageUp, kCtrl, 0, false, kCtrlPageUp},
      {"Ctrl+Home", Qt::Key_Home, kCtrl, 0, false, kCtrlHome},
      {"Escape", Qt::Key_Escape, kNone, 0, false, kEscKey},
      {"space by scan code", Qt::Key_Space, kNone, 65, true, kSpaceKey},
      {"scan codes of another platform are not positions", Qt::Key_A, kNone, 48, false, 'A'},
      {"unknown scan code falls back to the key", Qt::Key_Down, kNone, 116, true, kDownKey},
      {"Shift alone", Qt::Key_Shift, kShift, 50, true, 0},
      {"Ctrl alone", Qt::Key_Control, kCtrl, 37, true, 0},
      {"a key with no code", Qt::Key_VolumeUp, kNone, 0, false, 0},
  };
  // The case name is streamed into each failure, so a failing row can be told apart inside the
  // single loop.
  for (const Case& c : cases)
    EXPECT_EQ(KeyCode(c.qt_key, c.modifiers, c.scan_code, c.xkb), c.expected) << c.name;
}

// Each button has its own code and a double click has a separate one. Ctrl adds kCtrlKey, and a
// button with no code (Back) gives 0.
TEST(QtKeyCodes, MouseButtons) {
  struct Case {
    const char* name;
    Qt::MouseButton button;
    bool double_click;
    Qt::KeyboardModifiers modifiers;
    int expected;
  } cases[] = {
      {"left", Qt::LeftButton, false, kNone, kMouseLeft},
      {"right", Qt::RightButton, false, kNone, kMouseRight},
      {"middle", Qt::MiddleButton, false, kNone, kMouseCenter},
      {"double left", Qt::LeftButton, true, kNone, kMouseLeft2},
      {"double right", Qt::RightButton, true, kNone, kMouseRight2},
      {"Ctrl+right", Qt::RightButton, false, kCtrl, kCtrlKey | kMouseRight},
      {"extra button", Qt::BackButton, false, kNone, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MouseKeyCode(c.button, c.double_click, c.modifiers), c.expected) << c.name;
}

// The character comes from the event's text, not from its key: the э press yields U'э' while its
// key code is the quote key. A control-character text (from Ctrl+A) and an event with no text both
// yield 0.
TEST(QtKeyCodes, TypedCharacterTravelsApartFromTheKey) {
  const QKeyEvent cyrillic(QEvent::KeyPress, kCyrillicE, kNone, QStringLiteral("э"));
  EXPECT_EQ(TypedCharacter(cyrillic), U'э');
  EXPECT_EQ(KeyCode(cyrillic), kQuoteKey);
  const QKeyEvent control(QEvent::KeyPress, Qt::Key_A, kCtrl, QStringLiteral("\x01"));
  EXPECT_EQ(TypedCharacter(control), 0u);
  const QKeyEvent none(QEvent::KeyPress, Qt::Key_F2, kNone);
  EXPECT_EQ(TypedCharacter(none), 0u);
}

}  // namespace
}  // namespace pw::ui::qt
