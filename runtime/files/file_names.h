// File names: declared names (code page 1251) to operating-system paths,
// extensions, and the case-insensitive lookup that lets a file declared as
// PENWICK use an existing penwick.dat.
#pragma once

#include <string>
#include <string_view>

namespace pw::files {

// The operating-system path of a runtime name: code page 1251 converted to
// UTF-8, backslashes turned into '/'.
std::string OsPathFromName(std::string_view name);

// True when the last path component has an extension ("a.b/c" has none).
bool HasExtension(std::string_view path);
// `path` with `ext` (".DAT") appended when it has no extension.
std::string WithDefaultExtension(std::string_view path, std::string_view ext);
// `path` with its extension replaced by (or extended with) `ext`.
std::string ReplaceExtension(std::string_view path, std::string_view ext);

// The folder part ("" for a bare name, "/" for the root).
std::string FolderOf(std::string_view path);
bool FolderExists(std::string_view path);

// The path to use for `path`: itself when it exists, else the first entry of
// its folder whose name equals the last component without regard to case
// (ASCII and Cyrillic letters, compared on UTF-8), else `path` unchanged.
// The folder part itself is not searched. Works for paths of any length.
std::string ResolveCase(const std::string& path);

// Case-insensitive equality of two UTF-8 names (ASCII and Cyrillic letters).
bool SameNameNoCase(std::string_view a, std::string_view b);

}  // namespace pw::files
