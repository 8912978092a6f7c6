// The settings file (penwick.INI): where it lies, the "Memo" keys the main
// frame keeps, and every window's last position.
#pragma once

#include <string>
#include <string_view>

#include "ui/controls.h"

namespace pw::app {

// The settings file for a program in `program_dir` (UTF-8): beside the
// program when that folder is writable, else the user's configuration
// folder (UserConfigDir() + "/penwick.INI").
std::string SettingsFilePath(const std::string& program_dir);

// GLO:StNameIniFile as a file-system path.
std::string SettingsFile();

// Reads the five "Memo" keys into the globals; a missing key keeps the
// variable's current value.
void LoadMemoSettings(const std::string& file);
// Writes the three keys the main frame keeps at closing (currency, its
// rate and the currency filter).
void SaveFrameSettings(const std::string& file);

// A window's placement as far as the settings file is concerned.
struct WindowPlacement {
  ui::Rect at;  // dialog units
  bool maximized = false;
  bool iconized = false;
  bool resizable = false;
};

// Writes the placement under section `name`: nothing for an iconised
// window (the position stored before stays), else "MaximizeYes" and the
// normal position and size.
void SavePlacement(const std::string& file, std::string_view name, const WindowPlacement& placement);
// Applies the stored placement to `placement`: position (and, for a
// resizable window, size) when stored and not 0, then the maximised state.
// False when nothing is stored (XPosit missing or 0): `placement` is kept.
bool RestorePlacement(const std::string& file, std::string_view name, WindowPlacement& placement);

// The current window's placement saved at closing / restored at opening,
// under the procedure's name (1251) in settings file `file` (1251, as
// GLO:StNameIniFile holds it). Saving takes a maximised window out of that
// state first, so its normal place is what is stored, and stores nothing for
// an iconised one. Restoring keeps the designed size of a window the user
// may not resize, and maximises the window when it was closed maximised.
void IniSaveWindow(std::string_view name, std::string_view file);
void IniRestoreWindow(std::string_view name, std::string_view file);

}  // namespace pw::app
