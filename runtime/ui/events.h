// Event numbers and key codes of the window engine.
//
// An event number is what EVENT() returns; on the engine's queues an event
// travels as its message code, the number plus kEventMessageBase. Numbers
// below 0x100 are raised by controls, 0x101 is EVENT:Selected, 0x200 and
// above concern the window as a whole or its thread.
//
// A key code is 11 bits: the key in bits 0-7, Shift 0x100, Ctrl 0x200,
// Alt 0x400. Keys are numbered by their position on the keyboard (letters
// by their Latin capital, digits by their character, the punctuation keys
// as listed below), so Ctrl+' is 734 on every keyboard layout; the typed
// character, when there is one, travels separately (KeyChar()).
#pragma once

#include <cstdint>
#include <string_view>

namespace pw::ui {

inline constexpr int kEventMessageBase = 0x1400;

// Events raised by controls.
inline constexpr int kEventAccepted = 0x01;
inline constexpr int kEventNewSelection = 0x02;
inline constexpr int kEventScrollUp = 0x03;
inline constexpr int kEventScrollDown = 0x04;
inline constexpr int kEventPageUp = 0x05;
inline constexpr int kEventPageDown = 0x06;
inline constexpr int kEventScrollTop = 0x07;
inline constexpr int kEventScrollBottom = 0x08;
inline constexpr int kEventLocate = 0x09;
inline constexpr int kEventMouseUp = 0x0A;
inline constexpr int kEventMouseIn = 0x0B;
inline constexpr int kEventMouseOut = 0x0C;
inline constexpr int kEventMouseMove = 0x0D;
inline constexpr int kEventVbxEvent = 0x0E;
inline constexpr int kEventAlertKey = 0x0F;
inline constexpr int kEventPreAlert = 0x10;
inline constexpr int kEventDragging = 0x11;
inline constexpr int kEventDrag = 0x12;
inline constexpr int kEventDrop = 0x13;
inline constexpr int kEventScrollDrag = 0x14;
inline constexpr int kEventTabChanging = 0x15;
inline constexpr int kEventExpanding = 0x16;
inline constexpr int kEventContracting = 0x17;
inline constexpr int kEventExpanded = 0x18;
inline constexpr int kEventContracted = 0x19;
inline constexpr int kEventRejected = 0x1A;
inline constexpr int kEventDroppingDown = 0x1B;
inline constexpr int kEventDroppedDown = 0x1C;
inline constexpr int kEventScrollTrack = 0x1D;
inline constexpr int kEventColumnResize = 0x1E;

inline constexpr int kEventSelected = 0x101;

// Events of the window and its thread.
inline constexpr int kEventCloseWindow = 0x201;
inline constexpr int kEventCloseDown = 0x202;
inline constexpr int kEventOpenWindow = 0x203;
inline constexpr int kEventOpenFailed = 0x204;
inline constexpr int kEventLoseFocus = 0x205;
inline constexpr int kEventGainFocus = 0x206;
inline constexpr int kEventSuspend = 0x208;
inline constexpr int kEventResume = 0x209;
inline constexpr int kEventNotify = 0x20A;
inline constexpr int kEventTimer = 0x20B;
inline constexpr int kEventDdeRequest = 0x20C;
inline constexpr int kEventDdeAdvise = 0x20D;
inline constexpr int kEventDdeData = 0x20E;
inline constexpr int kEventDdeExecute = 0x20F;
inline constexpr int kEventDdePoke = 0x210;
inline constexpr int kEventDdeClosed = 0x211;
inline constexpr int kEventMove = 0x220;
inline constexpr int kEventSize = 0x221;
inline constexpr int kEventRestore = 0x222;
inline constexpr int kEventMaximize = 0x223;
inline constexpr int kEventIconize = 0x224;
inline constexpr int kEventCompleted = 0x225;
inline constexpr int kEventMoved = 0x230;
inline constexpr int kEventSized = 0x231;
inline constexpr int kEventRestored = 0x232;
inline constexpr int kEventMaximized = 0x233;
inline constexpr int kEventIconized = 0x234;
inline constexpr int kEventBuildFile = 0x240;
inline constexpr int kEventBuildKey = 0x241;
inline constexpr int kEventBuildDone = 0x242;

// Engine-internal message codes (never seen by procedures).
inline constexpr int kMessageContinueThread = 0x2414;  // start a new thread; parameter: slot

// "EVENT:Accepted" for kEventAccepted ...; "" for an unknown number.
std::string_view EventName(int event);

// ---- Key codes -------------------------------------------------------------

inline constexpr int kKeyCodeMask = 0x7FF;
inline constexpr int kShiftKey = 0x100;
inline constexpr int kCtrlKey = 0x200;
inline constexpr int kAltKey = 0x400;

inline constexpr int kMouseLeft = 1;
inline constexpr int kMouseRight = 2;
inline constexpr int kMouseCenter = 3;
inline constexpr int kMouseLeft2 = 5;  // double click
inline constexpr int kMouseRight2 = 6;
inline constexpr int kBackspaceKey = 8;
inline constexpr int kTabKey = 9;
inline constexpr int kEnterKey = 13;
inline constexpr int kEscKey = 27;
inline constexpr int kSpaceKey = 32;
inline constexpr int kPageUpKey = 33;
inline constexpr int kPageDownKey = 34;
inline constexpr int kEndKey = 35;
inline constexpr int kHomeKey = 36;
inline constexpr int kLeftKey = 37;
inline constexpr int kUpKey = 38;
inline constexpr int kRightKey = 39;
inline constexpr int kDownKey = 40;
inline constexpr int kInsertKey = 45;
inline constexpr int kDeleteKey = 46;
inline constexpr int kF1Key = 112;  // F1..F12 are 112..123
// Keys of the punctuation positions of the standard keyboard.
inline constexpr int kSemicolonKey = 186;  // ;
inline constexpr int kEqualKey = 187;      // =
inline constexpr int kCommaKey = 188;      // ,
inline constexpr int kMinusKey = 189;      // -
inline constexpr int kPeriodKey = 190;     // .
inline constexpr int kSlashKey = 191;      // /
inline constexpr int kGraveKey = 192;      // `
inline constexpr int kLeftBracketKey = 219;
inline constexpr int kBackslashKey = 220;
inline constexpr int kRightBracketKey = 221;
inline constexpr int kQuoteKey = 222;  // '

inline constexpr int kCtrlEnter = kCtrlKey | kEnterKey;  // 525
inline constexpr int kCtrlQuote = kCtrlKey | kQuoteKey;  // 734, the field-history key
inline constexpr int kCtrlPageUp = kCtrlKey | kPageUpKey;
inline constexpr int kCtrlPageDown = kCtrlKey | kPageDownKey;
inline constexpr int kCtrlHome = kCtrlKey | kHomeKey;
inline constexpr int kCtrlEnd = kCtrlKey | kEndKey;

}  // namespace pw::ui
