/*
 * Turns Qt key and mouse events into the engine's integer key codes, a key number ORed with shift,
 * ctrl and alt bits. KeyCode first tries the platform scan code through KeyOfScanCode, reading the
 * character keys by their physical position when xkb codes are available. Otherwise, or for keys
 * it does not cover, it uses KeyOfQtKey. KeyOfQtKey maps the keypad, letters, digits, function
 * keys, editing keys and punctuation, and tries the Cyrillic table last. Pure modifier presses
 * give 0, and the typed character is extracted separately by TypedCharacter.
 */
#include "ui/qt/key_codes.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>

#include "ui/events.h"

namespace pw::ui::qt {
namespace {

// xkb key codes (evdev + 8) of the keys that carry characters, by position.
int KeyOfScanCode(quint32 scan) {
  static constexpr char kTopRow[] = "1234567890";  // 10..19
  static constexpr char kQRow[] = "QWERTYUIOP";    // 24..33
  static constexpr char kARow[] = "ASDFGHJKL";     // 38..46
  static constexpr char kZRow[] = "ZXCVBNM";       // 52..58
  // Each row is a run of consecutive codes indexed into its label string, for example scan 38
  // gives 'A' and 19 gives '0'.
  if (scan >= 10 && scan <= 19) return kTopRow[scan - 10];
  if (scan >= 24 && scan <= 33) return kQRow[scan - 24];
  if (scan >= 38 && scan <= 46) return kARow[scan - 38];
  if (scan >= 52 && scan <= 58) return kZRow[scan - 52];
  switch (scan) {
    case 20: return kMinusKey;
    case 21: return kEqualKey;
    case 34: return kLeftBracketKey;
    case 35: return kRightBracketKey;
    case 47: return kSemicolonKey;
    case 48: return kQuoteKey;
    case 49: return kGraveKey;
    case 51: return kBackslashKey;
    case 59: return kCommaKey;
    case 60: return kPeriodKey;
    case 61: return kSlashKey;
    case 65: return kSpaceKey;
    // Scan codes of keys that carry no characters give 0, leaving the Qt key to decide.
    default: return 0;
  }
}

// The key of the standard Russian layout that types this (upper-case)
// Cyrillic letter.
int KeyOfCyrillic(char32_t c) {
  // Lower-case letters of the contiguous range move down by 0x20 to upper case, and the one letter
  // outside it is mapped to its capital separately.
  if (c >= 0x430 && c <= 0x44F) c -= 0x20;
  if (c == 0x451) c = 0x401;
  // А Б В Г Д Е Ж З И Й К Л М Н О П Р С Т У Ф Х Ц Ч Ш Щ Ъ Ы Ь Э Ю Я
  static constexpr int kKeys[32] = {
      'F', kCommaKey, 'D', 'U', 'L', 'T', kSemicolonKey, 'P', 'B', 'Q', 'R', 'K', 'V', 'Y', 'J', 'G',
      'H', 'C',       'N', 'E', 'A', kLeftBracketKey, 'W', 'X', 'I', 'O', kRightBracketKey, 'S', 'M',
      kQuoteKey,      kPeriodKey, 'Z'};
  // The offset from the first capital indexes the table, for example 0x410 gives kKeys[0], 'F'.
  if (c >= 0x410 && c <= 0x42F) return kKeys[c - 0x410];
  if (c == 0x401) return kGraveKey;
  return 0;
}

int KeyOfQtKey(int key, bool keypad) {
  if (keypad) {
    // Keypad keys are checked first so they get codes of their own, for example keypad 5 gives 96
    // + 5 = 101. Keypad comma and period share 110.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 96 + (key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Asterisk: return 106;
      case Qt::Key_Plus: return 107;
      case Qt::Key_Minus: return 109;
      case Qt::Key_Period:
      case Qt::Key_Comma: return 110;
      case Qt::Key_Slash: return 111;
      default: break;
    }
  }
  // Qt's codes for A-Z and 0-9 equal their ASCII values and are used unchanged.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
  // The function keys are consecutive in both numberings, for example Key_F3 gives kF1Key + 2.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return kF1Key + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return kBackspaceKey;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return kTabKey;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kEnterKey;
    case Qt::Key_Escape: return kEscKey;
    case Qt::Key_Space: return kSpaceKey;
    case Qt::Key_PageUp: return kPageUpKey;
    case Qt::Key_PageDown: return kPageDownKey;
    case Qt::Key_End: return kEndKey;
    case Qt::Key_Home: return kHomeKey;
    case Qt::Key_Left: return kLeftKey;
    case Qt::Key_Up: return kUpKey;
    case Qt::Key_Right: return kRightKey;
    case Qt::Key_Down: return kDownKey;
    case Qt::Key_Insert: return kInsertKey;
    case Qt::Key_Delete: return kDeleteKey;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Print: return 44;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    case Qt::Key_Menu: return 93;
    // Shifted digits of the US layout name their digit key.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return kSemicolonKey;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return kEqualKey;
    case Qt::Key_Comma:
    case Qt::Key_Less: return kCommaKey;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return kMinusKey;
    case Qt::Key_Period:
    case Qt::Key_Greater: return kPeriodKey;
    case Qt::Key_Slash:
    case Qt::Key_Question: return kSlashKey;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return kGraveKey;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return kLeftBracketKey;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return kBackslashKey;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return kRightBracketKey;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return kQuoteKey;
    default: break;
  }
  // Any other key value is read as a code point, which is a Cyrillic letter or gives 0.
  return KeyOfCyrillic(static_cast<char32_t>(key));
}

bool IsModifierOnly(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    // An unknown key is treated like a lone modifier, so it reports nothing.
    case Qt::Key_unknown:
      return true;
    default:
      return false;
  }
}

int ModifierBits(Qt::KeyboardModifiers modifiers) {
  int bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= kShiftKey;
  if (modifiers & Qt::ControlModifier) bits |= kCtrlKey;
  if (modifiers & Qt::AltModifier) bits |= kAltKey;
  return bits;
}

}  // namespace

int KeyCode(int qt_key, Qt::KeyboardModifiers modifiers, quint32 scan_code, bool xkb_scan_codes) {
  if (IsModifierOnly(qt_key)) return 0;
  // The scan-code table covers only character keys, so arrows, function keys and the keypad still
  // go through KeyOfQtKey.
  int key = xkb_scan_codes ? KeyOfScanCode(scan_code) : 0;
  if (key == 0) key = KeyOfQtKey(qt_key, modifiers & Qt::KeypadModifier);
  if (key == 0) return 0;
  int bits = ModifierBits(modifiers);
  // Shift+Tab arrives as Backtab, and the shift bit is added so it reads as shifted Tab even if
  // the modifiers omit Shift.
  if (qt_key == Qt::Key_Backtab) bits |= kShiftKey;
  // For example Ctrl+A is 'A' | kCtrlKey, cut to kKeyCodeMask.
  return (key | bits) & kKeyCodeMask;
}

int KeyCode(const QKeyEvent& event) {
  // Computed once, on the first event, from the platform the application runs on.
  static const bool xkb = [] {
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland"));
  }();
  return KeyCode(event.key(), event.modifiers(), event.nativeScanCode(), xkb);
}

int MouseKeyCode(Qt::MouseButton button, bool double_click, Qt::KeyboardModifiers modifiers) {
  int key = 0;
  switch (button) {
    case Qt::LeftButton: key = double_click ? kMouseLeft2 : kMouseLeft; break;
    case Qt::RightButton: key = double_click ? kMouseRight2 : kMouseRight; break;
    // The middle button has no double-click code of its own, so a double click reports as a single
    // one.
    case Qt::MiddleButton: key = kMouseCenter; break;
    default: return 0;
  }
  return key | ModifierBits(modifiers);
}

char32_t TypedCharacter(const QKeyEvent& event) {
  const QString text = event.text();
  if (text.isEmpty()) return 0;
  // Only the first code point counts, and toUcs4 joins surrogate pairs so letters beyond 16 bits
  // come through whole.
  const char32_t c = text.toUcs4().value(0);
  // Control characters and DEL type nothing printable, so they give 0.
  if (c < 0x20 || c == 0x7F) return 0;
  return c;
}

}  // namespace pw::ui::qt
