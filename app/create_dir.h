// Creating the folders a path needs.
#pragma once

#include <string_view>

namespace pw::app {

// Creates every missing folder before each '/' (or '\') of `path` (code page
// 1251). When one cannot be made, standard warning 4 names it and the program
// halts; returns false then (when the halt lets the program go on).
bool CreateDir(std::string_view path);

}  // namespace pw::app
