// Modal questions to the user: message boxes, pop-up menus, file and
// printer dialogs. Each blocks the calling procedure (and releases the
// runtime lock meanwhile, so other procedures go on). Texts are 1251.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/platform.h"

namespace pw::ui {

// MessageBox(text, caption, icon, buttons, default, style): `text` is split
// into lines at each "|"; `buttons` is the sum of the wanted button values
// (kButtonOk 1 .. kButtonHelp 128; 0 counts as OK), shown in the fixed
// order OK, Yes, No, Abort, Retry, Ignore, Cancel, Help with the captions of
// ButtonCaption (the environment key ORBBUTTON). `default_button` is one
// value (0 or one not shown: the first button). Returns the value of the
// button pressed; while the program halts, the default button at once.
// `style` is accepted for the callers' sake; every box is modal to the
// procedure that shows it.
int MessageBox(std::string_view text, std::string_view caption = {}, MessageIcon icon = MessageIcon::kNone,
               int buttons = kButtonOk, int default_button = 0, int style = 0);
// The same with an icon given by name.
int MessageBox(std::string_view text, std::string_view caption, std::string_view icon_name, int buttons,
               int default_button = 0, int style = 0);

// POPUP(menu text): entries separated by "|"; "-" alone is a separator; a
// leading "~" greys an entry, "+" checks it, "-" before text shows it
// unchecked; "{" after an entry's text opens a submenu that "}" closes.
// Returns the number of the chosen selectable entry (1-based, in order),
// 0 when dismissed.
int Popup(std::string_view menu_text);
// The entries Popup would show (for tests and platforms).
std::vector<PopupItem> ParsePopup(std::string_view menu_text);

// FILEDIALOG: true with the chosen path (file-system UTF-8) in `path`.
bool ChooseFile(std::string_view title, std::string& path, std::string_view filter, bool save);
// PRINTERDIALOG / the frame's printer-setup item.
bool PrinterSetup();

}  // namespace pw::ui
