// Opening the data files: one use-counted open/close pair per file, and
// CheckOpen, which turns file errors into the program's reactions (create a
// missing file, rebuild keys, wait for a locked file, or stop).
#pragma once

#include <cstdint>
#include <string_view>

#include "files/file_decl.h"

namespace pw::app {

// The files with an open/close pair.
enum class BookFile : int { kPenwick, kCategory, kCurrency, kFirm, kPassw, kPerson, kPlace };

files::FileDecl& DeclOf(BookFile file);
// X::USED: how many open requests are not closed yet.
int32_t& UseCount(BookFile file);

// OpenFile:X: opens the file through CheckOpen when nobody uses it yet,
// then counts the request (a failed open too, so the procedure's close
// stays paired). False when the file could not be made usable: the
// program is halting, and the procedure should leave at once.
// CloseFile:X closes it when the last user leaves.
bool OpenFile(BookFile file);
void CloseFile(BookFile file);

// Opens `file` (mode 0x42, read-write deny none, unless `override_open_mode`
// asks for `open_mode`) and reacts to its error. Returns the final error
// code (0: the file is usable). When a reaction halts the program and the
// halt hook lets it go on, the code that caused the halt is returned.
int CheckOpen(files::FileDecl& file, bool override_create = true, bool override_open_mode = false,
              int open_mode = 0);

// Rebuilds keys under the wait window: the whole file (no key, no index),
// one key, or one index from `components` and `filter`. Invalid argument
// combinations are refused with a message. The build needs the file for
// itself; afterwards the file is open again in the mode CheckOpen last
// opened it with (read-write deny none for a file CheckOpen never saw).
// Returns the build's code (or -1 for refused arguments).
int BuildKeys(files::FileDecl& file, files::KeyDecl* key = nullptr, files::KeyDecl* index = nullptr,
              std::string_view components = {}, std::string_view filter = {}, bool full_build = false,
              bool status_request = false);

// How long a locked file is retried before the disk-error message (hundredths).
inline constexpr int64_t kLockedRetryHundredths = 1000;

}  // namespace pw::app
