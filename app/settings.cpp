/*
 * Reads and writes the settings file: where it lies, the Memo section's global values, and one
 * section of window placement per window name. The file name in GLO:StNameIniFile is 1251 text and
 * is converted to UTF-8 before each profile call. IniSaveWindow and IniRestoreWindow read and set
 * the properties of window 0 through SavePlacement and RestorePlacement.
 */
#include "app/settings.h"

#include <unistd.h>

#include <string>

#include "app/globals.h"
#include "core/codepage.h"
#include "core/decimal.h"
#include "core/profile.h"
#include "ui/window_ops.h"

namespace pw::app {
namespace {

constexpr std::string_view kMemo = "Memo";

std::string ToText(int value) { return std::to_string(value); }

int ReadInt(const std::string& file, std::string_view section, std::string_view key) {
  return GetProfileInt(file, section, key, 0);
}

}  // namespace

std::string SettingsFilePath(const std::string& program_dir) {
  // The program folder is used only when it is writable. For example, a program in a read-only
  // folder gets UserConfigDir() + "/penwick.INI".
  if (!program_dir.empty() && ::access(program_dir.c_str(), W_OK) == 0) return program_dir + "/penwick.INI";
  return UserConfigDir() + "/penwick.INI";
}

// The global is blank-padded 1251 text, so it is clipped first and then converted.
std::string SettingsFile() { return Cp1251ToUtf8(ClippedText(glo.st_name_ini_file)); }

void LoadMemoSettings(const std::string& file) {
  // Each default is the global's current value, so a missing key leaves that value unchanged.
  AssignText(glo.currency, GetProfileString(file, kMemo, "?Glo:Currency", ClippedText(glo.currency)));
  const std::string rate = GetProfileString(file, kMemo, "?Glo:RateCurrency", "");
  // The rate is stored only when the key holds text, packed with 2 decimal places.
  if (!rate.empty()) Decimal::FromText(rate).StorePacked(glo.rate_currency, sizeof glo.rate_currency, 2);
  glo.filter_currency = static_cast<uint8_t>(GetProfileInt(file, kMemo, "?Glo:FilterCurrency", glo.filter_currency));
  glo.prop_report = static_cast<uint8_t>(GetProfileInt(file, kMemo, "?Glo:PropReport", glo.prop_report));
  glo.first_import = static_cast<uint8_t>(GetProfileInt(file, kMemo, "?Glo:FirstImportMemo", glo.first_import));
}

void SaveFrameSettings(const std::string& file) {
  // Only currency, rate and filter are written here. PropReport is written by the options window
  // as soon as it changes.
  WriteProfileString(file, kMemo, "?Glo:Currency", ClippedText(glo.currency));
  WriteProfileString(file, kMemo, "?Glo:RateCurrency", Decimal::FromPacked(glo.rate_currency, sizeof glo.rate_currency, 2).ToText());
  WriteProfileString(file, kMemo, "?Glo:FilterCurrency", ToText(glo.filter_currency));
}

void SavePlacement(const std::string& file, std::string_view name, const WindowPlacement& placement) {
  // An iconized window writes nothing, so the last normal placement stays in the file.
  if (placement.iconized) return;
  WriteProfileString(file, name, "MaximizeYes", placement.maximized ? "Yes" : "No");
  WriteProfileString(file, name, "XPosit", ToText(placement.at.x));
  WriteProfileString(file, name, "YPosit", ToText(placement.at.y));
  WriteProfileString(file, name, "Width", ToText(placement.at.width));
  WriteProfileString(file, name, "Height", ToText(placement.at.height));
}

bool RestorePlacement(const std::string& file, std::string_view name, WindowPlacement& placement) {
  // A missing or zero XPosit means no placement was saved: false is returned and nothing changes.
  if (ReadInt(file, name, "XPosit") == 0) return false;
  const int x = ReadInt(file, name, "XPosit");
  const int y = ReadInt(file, name, "YPosit");
  // The stored position is used only when both coordinates are non-zero. For example, XPosit 10
  // with YPosit 0 keeps the current rectangle, but the maximized state is still read.
  if (x != 0 && y != 0) {
    int width = placement.at.width, height = placement.at.height;
    bool sized = true;
    // Width and height are read only for resizable windows, and a zero in either keeps the whole
    // current rectangle.
    if (placement.resizable) {
      width = ReadInt(file, name, "Width");
      height = ReadInt(file, name, "Height");
      sized = width != 0 && height != 0;
    }
    if (sized) placement.at = {x, y, width, height};
  }
  placement.maximized = GetProfileString(file, name, "MaximizeYes", "") == "Yes";
  return true;
}

namespace {

ui::Rect CurrentPlace() {
  return {ui::GetProp(0, ui::Prop::kXPos), ui::GetProp(0, ui::Prop::kYPos), ui::GetProp(0, ui::Prop::kWidth),
          ui::GetProp(0, ui::Prop::kHeight)};
}

}  // namespace

void IniSaveWindow(std::string_view name, std::string_view file) {
  WindowPlacement placement;
  placement.maximized = ui::GetProp(0, ui::Prop::kMaximize) != 0;
  // Maximization is cleared before CurrentPlace, so the rectangle is read with the window not
  // maximized.
  if (placement.maximized) ui::SetProp(0, ui::Prop::kMaximize, 0);
  placement.iconized = ui::GetProp(0, ui::Prop::kIconize) != 0;
  placement.at = CurrentPlace();
  SavePlacement(Cp1251ToUtf8(file), name, placement);
}

void IniRestoreWindow(std::string_view name, std::string_view file) {
  WindowPlacement placement;
  placement.resizable = ui::GetProp(0, ui::Prop::kResize) != 0;
  placement.at = CurrentPlace();
  const ui::Rect before = placement.at;
  if (!RestorePlacement(Cp1251ToUtf8(file), name, placement)) return;
  // Properties are set only when the stored rectangle differs from the current one.
  if (placement.at != before) {
    ui::SetProp(0, ui::Prop::kXPos, placement.at.x);
    ui::SetProp(0, ui::Prop::kYPos, placement.at.y);
    ui::SetProp(0, ui::Prop::kWidth, placement.at.width);
    ui::SetProp(0, ui::Prop::kHeight, placement.at.height);
  }
  // Maximizing comes after the normal rectangle is set, so that rectangle is the one kept for
  // un-maximizing.
  if (placement.maximized) ui::SetProp(0, ui::Prop::kMaximize, 1);
}

}  // namespace pw::app
