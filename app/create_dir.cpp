/*
 * Makes the folder named by each prefix of a path that ends just before a '/' or '\'; the part
 * after the last separator is never created.
 */
#include "app/create_dir.h"

#include <sys/stat.h>

#include <cerrno>

#include <string>

#include "app/standard_warning.h"
#include "files/file_names.h"
#include "files/os_errors.h"

namespace pw::app {

bool CreateDir(std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/' && path[i] != '\\') continue;
    std::string_view part = path.substr(0, i);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // Skips a leading separator's empty prefix and a drive prefix such as "C:", after trailing
    // spaces are cut.
    if (part.empty() || part.back() == ':') continue;
    const std::string os = files::OsPathFromName(part);
    struct stat st {};
    if (::stat(os.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // EEXIST counts as success. Any other failure records the file error and names the failing
    // prefix in the warning.
    if (::mkdir(os.c_str(), 0777) != 0 && errno != EEXIST) {
      int os_error = 0;
      files::SetFileError(files::FileErrorFromErrno(errno, &os_error, os), os_error);
      StandardWarning(4, part);
      return false;
    }
  }
  return true;
}

}  // namespace pw::app
