// Kinds of windows and controls, control flags and property codes.
//
// A control kind's number is what Prop::kType answers; the window resizer
// groups controls by it (button 9, check 12, radio 21, entry 8, combo 15,
// spin 16, drop list 34, menu 19, menu item 20 keep those numbers).
// Positions and sizes are in dialog units: x units are a quarter of the
// dialog font's average character width, y units an eighth of its height.
#pragma once

#include <cstdint>

namespace pw::ui {

enum class WindowKind : uint8_t {
  kApplication = 1,  // the MDI frame: menu bar, status bar; one per program
  kMdiChild = 2,     // a document window inside the frame, on its own thread
  kWindow = 3,       // a dialog window; modal unless kWindowModeless is set
};

// Window flags (WindowDef::flags).
enum WindowFlags : uint32_t {
  kWindowModeless = 0x0001,    // a kWindow that does not block the others
  kWindowResizable = 0x0002,   // the user may resize it (EVENT:Sized follows)
  kWindowStatusBar = 0x0004,   // has a status bar (WindowDef::status_zones)
  kWindowMaximize = 0x0008,    // opens maximised (Prop::kMaximize)
  kWindowSystemMenu = 0x0010,  // has a close box
  kWindowCentered = 0x0020,    // opens centred on the screen (x and y ignored)
};

// How a window shows: at its normal place, maximised (filling the screen,
// or the frame's client area for an MDI child) or iconised. A maximised or
// iconised window keeps its normal place for when it is restored.
enum class WindowShow : uint8_t { kNormal, kMaximized, kIconized };

enum class ControlKind : uint8_t {
  kString = 1,  // static text; shows its use variable through its picture, else its text
  kImage = 3,
  kRegion = 4,
  kLine = 5,
  kBox = 6,
  kEllipse = 7,
  kEntry = 8,  // one-line entry
  kButton = 9,
  kPrompt = 10,  // label of the control after it
  kOption = 11,  // option group: its radio buttons follow it as children
  kCheck = 12,
  kGroup = 13,  // frame around its children
  kList = 14,   // list box over a list source, columns from its format
  kCombo = 15,  // drop list with free entry
  kSpin = 16,
  kText = 17,  // multi-line entry
  kMenu = 19,
  kItem = 20,  // menu item
  kRadio = 21,
  kToolbar = 23,
  kSheet = 27,  // tab sheet: its tabs follow it as children
  kTab = 28,
  kPanel = 29,
  kProgress = 30,  // progress bar ("thermometer")
  kDropList = 34,  // drop list without free entry
};

// Control flags (ControlDef::flags).
enum ControlFlags : uint32_t {
  kControlHidden = 0x0001,     // starts hidden
  kControlDisabled = 0x0002,   // starts disabled
  kControlSkip = 0x0004,       // not reached by Tab, nor validated by the accept-all pass
  kControlReadOnly = 0x0008,   // shown, not editable
  kControlPassword = 0x0010,   // entry whose characters are not shown
  kControlImmediate = 0x0020,  // list: scroll keys raise scroll events; the procedure scrolls
  kControlDefault = 0x0040,    // the button Enter presses
  kControlNoField = 0x0080,    // FIELD() answers 0 for its events
  kControlVScroll = 0x0100,    // list with a vertical scroll bar (thumb 0..100)
  kControlRequired = 0x0200,   // the accept-all pass rejects it when blank
  kControlLeftAlign = 0x0400,  // entry text alignment (default left)
  kControlRightAlign = 0x0800,
  kControlCenterAlign = 0x1000,
  kControlUpper = 0x2000,  // typed text is upper-cased
};

// A menu item or button that performs a standard action instead of raising
// EVENT:Accepted.
enum class StdAction : uint8_t {
  kNone = 0,
  kClose = 1,       // closes the window it belongs to (the frame: the program)
  kPrintSetup = 2,  // the platform's printer-setup dialog
  kWindowCascade = 3,
  kWindowTile = 4,
};

// Property codes. Control 0 means the window. Values are LONG or text
// (code page 1251); `index` selects a column, status zone or range end
// where the property has several. Reading an unknown property answers 0
// or "".
enum class Prop : int {
  kText = 1,     // caption of the window or control; text of a prompt or string
  kHide = 2,     // 1 hidden
  kDisable = 3,  // 1 disabled
  kXPos = 4,     // dialog units, relative to the parent window's client area; a window
                 // moved or resized by these (or by its limits) gets EVENT:Moved / EVENT:Sized
  kYPos = 5,
  kWidth = 6,
  kHeight = 7,
  kTimer = 8,         // window: timer period in hundredths of a second, 0 none
  kFormat = 9,        // list: the whole format string (columns, widths)
  kColumnWidth = 10,  // list: width of column `index` (1-based); 0 hides it
  kSelected = 11,     // list: highlighted row (1-based, 0 none); sheet: position of its current tab
  kItems = 12,        // list: rows it shows at once
  kThumb = 13,        // list: thumb position 0..100 of the vertical scroll bar
  kRangeLow = 14,     // spin, progress: lower end of the range
  kRangeHigh = 15,    // spin, progress: upper end
  kProgress = 16,     // progress: value shown
  kStatusText = 17,   // window: text of status-bar zone `index` (1-based)
  kMinWidth = 18,     // window size limits in dialog units (0: none)
  kMaxWidth = 19,
  kMinHeight = 20,
  kMaxHeight = 21,
  kType = 22,  // read only: the control kind's number
  kUse = 23,   // read only: the use name ("?GLO:ENCRYPT")
  kTip = 24,
  kMsg = 25,  // status-bar message while the control has focus
  kReadOnly = 26,
  kFontName = 27,
  kFontColor = 28,   // 0x00BBGGRR, -1 default
  kFillColor = 29,   // 0x00BBGGRR, -1 default
  kScreenText = 30,  // read only: the text the control shows now
  kFirstField = 31,  // window, read only: lowest control number
  kLastField = 32,   // window, read only: highest control number
  kParent = 33,      // read only: number of the containing control (0: the window)
  kIcon = 34,        // window icon name
  kChecked = 35,     // check, radio, menu item: 1 checked; tab: 1 current (setting 1 selects it)
  kFocus = 36,       // window, read only: control that has the focus
  kVisible = 37,     // read only: 1 when neither it nor a container is hidden and every
                     // tab it lies on is its sheet's current tab
  kValue = 38,       // radio: value given to the option's variable; check: value when checked
  kFalseValue = 39,  // check: value when not checked
  kLineCount = 40,   // list: number of rows in its source
  // Window: 1 while maximised / iconised. Setting 1 maximises / iconises,
  // 0 restores; EVENT:Maximized, EVENT:Iconized or EVENT:Restored follows
  // (with EVENT:Moved / EVENT:Sized when the place changes). While the
  // window is maximised the position properties answer the maximised place,
  // and setting them changes the normal place it is restored to.
  kMaximize = 41,
  kIconize = 42,
  kResize = 43,  // window, read only: 1 when the user may resize it (kWindowResizable)
};

// A rectangle in dialog units.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

}  // namespace pw::ui
