/*
 * Sets up where the program keeps its files and then runs the frame. ProgramDir finds the
 * executable's folder through /proc/self/exe. PrepareProgram creates and registers the data
 * folder, then stores the settings file path as 1251 text in GLO:StNameIniFile. That global must
 * be set before ProgramBody runs, because Main needs it.
 */
#include "app/program.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "app/data_folder.h"
#include "app/globals.h"
#include "app/locale_env.h"
#include "app/main_frame.h"
#include "app/settings.h"
#include "core/codepage.h"

namespace pw::app {

std::string ProgramDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // On failure the result is empty; SettingsFilePath then falls back to the user configuration
  // folder.
  if (ec) return {};
  return exe.parent_path().string();
}

bool PrepareProgram(const std::string& program_dir, const std::string& data_dir, std::string& error) {
  if (!data_dir.empty()) {
    std::error_code ec;
    // A folder that already exists is not an error for create_directories.
    std::filesystem::create_directories(data_dir, ec);
    if (ec) {
      error = "cannot create the data folder " + data_dir + ": " + ec.message();
      return false;
    }
  }
  if (!SetDataFolder(data_dir)) {
    error = "the data folder's path cannot be used: " + data_dir;
    return false;
  }
  std::string ini;
  // The globals hold 1251 text, so a path with characters outside that code page is refused here.
  if (!Utf8ToCp1251(SettingsFilePath(program_dir), ini)) {
    error = "the settings file's path cannot be used";
    return false;
  }
  AssignText(glo.st_name_ini_file, ini);
  return true;
}

void ProgramBody() {
  SetLocaleEnv();
  Main();
}

}  // namespace pw::app
