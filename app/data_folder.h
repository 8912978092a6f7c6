// The data folder: where the book files and PASSW lie. Files are opened by
// absolute paths in it, so the process never depends on its current
// directory.
#pragma once

#include <string>
#include <string_view>

namespace pw::app {

// Makes the data files' names `folder`/LABEL (folder as a file-system
// UTF-8 path, made absolute against the current directory). Files must be
// closed. Returns false when the folder text cannot be used.
bool SetDataFolder(std::string_view folder);
// The folder set last (UTF-8, absolute), or "" before any.
const std::string& DataFolder();

}  // namespace pw::app
