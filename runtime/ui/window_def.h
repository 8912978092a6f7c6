// Window definitions: a window and its controls as static data.
//
// A procedure keeps its window as a `static constexpr WindowDef` with an
// array of ControlDef in field order, and opens it with OpenWindow
// (window_ops.h). Designated initialisers keep the tables readable:
//
//   constexpr ControlDef kControls[] = {
//       {.kind = ControlKind::kPrompt, .text = "Код:", .at = {8, 40, 20, 10}},
//       {.kind = ControlKind::kEntry, .use = "?GLO:ENCRYPT", .at = {30, 40, 90, 10},
//        .picture = "@s20", .tip = "Код, определяющий алгоритм шифрования"},
//   };
//   constexpr WindowDef kWindow{.kind = WindowKind::kWindow,
//                               .caption = "Активация шифрования", ...,
//                               .controls = kControls};
//
// Contracts:
//  - Texts (caption, text, tip, msg, format, from, value) are UTF-8 source
//    literals; the engine converts them to code page 1251 once, when the
//    window opens. Use names and pictures are ASCII.
//  - Control numbers: every control that is not a menu or menu item takes
//    the next positive number in table order (1, 2, ...). Menus and menu
//    items that have a use name take -1, -2, ... in table order; those
//    without a use name take none. FIELD() answers 0 for controls flagged
//    kControlNoField.
//  - Nesting: a control's container is the nearest earlier control whose
//    level is one less (level 0: the window). Radios sit in an option
//    group, tabs in a sheet, controls on a tab in the tab, items in menus.
//  - A control is bound to its use variable at run time (BindUse); a list,
//    drop list or combo to its rows by BindList or by `from`.
//  - The definition must outlive every window opened from it (static data).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/controls.h"

namespace pw::ui {

struct ControlDef {
  ControlKind kind = ControlKind::kString;
  std::string_view use{};      // "?GLO:ENCRYPT"; empty when unnamed
  std::string_view text{};     // caption, prompt text, button text
  Rect at{};                   // dialog units, relative to the window's client area
  std::string_view picture{};  // display picture ("@s20", "@d5."); empty: plain text
  std::string_view tip{};      // tool tip
  std::string_view msg{};      // status-bar message while focused
  uint32_t flags = 0;          // ControlFlags
  int level = 0;               // nesting depth (see above)
  // List, drop list, combo: the column format ("80L(2)|M~Категория~C(0)@s50@").
  // Empty: one column showing the first field with the control's picture.
  std::string_view format{};
  // List, drop list, combo: fixed rows separated by "|" (used when no list
  // source is bound).
  std::string_view from{};
  // Radio: the value its option's variable takes (empty: the radio's text
  // without "&"). Check: the value when checked (empty: 1).
  std::string_view value{};
  std::string_view false_value{};  // check: value when not checked (empty: 0)
  StdAction std_action = StdAction::kNone;
  int32_t range_low = 0;    // spin, progress
  int32_t range_high = 0;   // spin, progress (low == high: no range)
  std::string_view font{};  // font name; empty: the window's
};

struct WindowDef {
  WindowKind kind = WindowKind::kWindow;
  std::string_view caption{};
  Rect at{};  // dialog units; x, y relative to the screen or frame
  uint32_t flags = kWindowSystemMenu;
  int timer = 0;  // hundredths of a second; 0 none
  std::string_view icon{};
  std::string_view font{};              // "MS Sans Serif" when empty
  std::string_view module{};            // "penwick$PENWK_SF"; for traces and dumps
  std::string_view label{};             // "P23$CALENDARWINDOW"
  std::span<const int> status_zones{};  // status-bar zone widths (-1: the rest)
  std::span<const ControlDef> controls{};
};

}  // namespace pw::ui
