// Profile (INI) files: "[section]" headers and "key=value" lines.
//
// Semantics follow the classic profile-string calls:
//  - section and key names match case-insensitively (code page 1251 case
//    pairs) and ignoring blanks around them; the first matching section and
//    the first matching key in it win;
//  - values are trimmed of blanks and tabs; a value wholly enclosed in a
//    pair of single or double quotes is returned without them;
//  - lines may end in LF or CRLF; other lines (comments, text without "=")
//    are kept untouched.
//
// Encodings: a file that is valid UTF-8 is read as UTF-8, any other as code
// page 1251. Names and values passed in and handed back are code page 1251.
// Writing rewrites the whole file in UTF-8 (an existing 1251 file is
// converted), keeping every other line as it was.
//
// `file` is a path in the file system's encoding (UTF-8), not runtime
// text: convert runtime texts with Cp1251ToUtf8 first. An empty `file`
// means the system profile, SystemProfilePath().
#pragma once

#include <string>
#include <string_view>

namespace pw {

// The value of `key` in `section`, or `default_value` when the file, the
// section or the key is missing, or when the stored value cannot be
// represented in code page 1251.
std::string GetProfileString(const std::string& file, std::string_view section, std::string_view key,
                             std::string_view default_value);
// The leading decimal integer of the value (optional sign); a value with
// no digits gives 0; a missing key gives `default_value`.
int GetProfileInt(const std::string& file, std::string_view section, std::string_view key, int default_value);

// Sets `key` in `section` to `value`: replaces the first matching key line,
// or adds the key at the end of the first matching section, or appends a
// new section at the end of the file (created when missing, together with
// its folder). Returns false, leaving the file untouched, when a name or
// the value holds a line break, the section name holds "]" or the key "=",
// a name is empty, or the file cannot be read or written.
bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value);

// The user's configuration folder: $XDG_CONFIG_HOME/penwick when that is an
// absolute path, else $HOME/.config/penwick.
std::string UserConfigDir();
// The system profile (the settings that stand for the user's win.ini):
// UserConfigDir() + "/win.ini". A missing file reads as all defaults.
std::string SystemProfilePath();

}  // namespace pw
