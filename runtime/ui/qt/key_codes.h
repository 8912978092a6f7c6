// Qt key and mouse events as the engine's key codes (ui/events.h).
//
// A key is numbered by its position on the keyboard, not by what the
// current layout types: where the platform reports xkb key codes (xcb,
// wayland) the physical key decides, so Ctrl+' is 734 with the Russian
// layout too. Without them (offscreen, synthetic events) the Qt key
// decides, and a Cyrillic letter counts as the key that carries it on the
// standard Russian layout. The typed character travels separately.
#pragma once

#include <QtCore/Qt>

class QKeyEvent;

namespace pw::ui::qt {

// 0 for a press of a modifier alone (nothing to report).
int KeyCode(int qt_key, Qt::KeyboardModifiers modifiers, quint32 scan_code, bool xkb_scan_codes);
// The same for a real event (xkb codes when the platform delivers them).
int KeyCode(const QKeyEvent& event);
// kMouseLeft .. kMouseRight2 with the modifier bits; 0 for other buttons.
int MouseKeyCode(Qt::MouseButton button, bool double_click, Qt::KeyboardModifiers modifiers);
// The printable character the key typed, 0 when none.
char32_t TypedCharacter(const QKeyEvent& event);

}  // namespace pw::ui::qt
