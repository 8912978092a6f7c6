/*
 * Turns declared names into operating-system paths, edits the extension and folder parts of a
 * path, and finds an existing file whose name differs only in letter case. Path pieces are located
 * by the last '/', the separator OsPathFromName produces. Case-insensitive matching decodes both
 * names with NextChar, maps each character through FoldCase and compares them; ResolveCase applies
 * that comparison to the entries of a path's folder when the path itself does not exist.
 */
#include "files/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "core/codepage.h"

namespace pw::files {
namespace {

size_t LastSlash(std::string_view path) { return path.rfind('/'); }

std::string_view LastComponent(std::string_view path) {
  size_t slash = LastSlash(path);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Decodes one UTF-8 character at `pos`; malformed bytes stand for
// themselves (so two names with the same bytes still compare equal).
char32_t NextChar(std::string_view s, size_t& pos) {
  const uint8_t b0 = static_cast<uint8_t>(s[pos]);
  // Number of continuation bytes the lead byte announces; -1 for a stray continuation byte or a
  // byte above the four-byte lead forms.
  const int extra = b0 < 0x80             ? 0
                    : (b0 & 0xE0) == 0xC0 ? 1
                    : (b0 & 0xF0) == 0xE0 ? 2
                    : (b0 & 0xF8) == 0xF0 ? 3
                                          : -1;
  if (extra == 0) {
    ++pos;
    return b0;
  }
  constexpr char32_t kRawByte = 0x110000;  // above every code point
  // A truncated sequence yields the lead byte alone, lifted above every code point so it never
  // equals a decoded character; the next call resumes at the following byte.
  if (extra < 0 || pos + extra >= s.size()) {
    ++pos;
    return kRawByte + b0;
  }
  // Keeps the payload bits of the lead byte: 0x1F for two-byte forms, 0x0F for three, 0x07 for
  // four.
  char32_t cp = b0 & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    const uint8_t b = static_cast<uint8_t>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kRawByte + b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos += extra + 1;
  return cp;
}

// The upper-case partner used for file names: ASCII, Cyrillic and the
// Cyrillic letters of code page 1251 outside the basic block.
char32_t FoldCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // Basic Cyrillic lower case lies 0x20 above its capital; 0x0450..0x045F map to 0x0400..0x040F.
  if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
  if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
  if (c == 0x0491) return 0x0490;
  return c;
}

}  // namespace

std::string OsPathFromName(std::string_view name) {
  std::string path = Cp1251ToUtf8(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool HasExtension(std::string_view path) {
  std::string_view last = LastComponent(path);
  size_t dot = last.rfind('.');
  return dot != std::string_view::npos && dot != 0;
}

std::string WithDefaultExtension(std::string_view path, std::string_view ext) {
  std::string result(path);
  if (!HasExtension(path)) result += ext;
  return result;
}

std::string ReplaceExtension(std::string_view path, std::string_view ext) {
  std::string_view last = LastComponent(path);
  size_t dot = last.rfind('.');
  std::string result(path);
  if (dot != std::string_view::npos && dot != 0) {
    // Cuts the old extension, dot included: "dir/name.txt" with ".DAT" keeps 12 - 8 + 4 = 8 bytes,
    // "dir/name", then appends ".DAT". A leading dot (".x") counts as no extension, so ext is only
    // appended.
    result.resize(path.size() - last.size() + dot);
  }
  result += ext;
  return result;
}

std::string FolderOf(std::string_view path) {
  size_t slash = LastSlash(path);
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool FolderExists(std::string_view path) {
  // An empty folder, as FolderOf gives for a bare name, means the working directory.
  std::string folder = path.empty() ? std::string(".") : std::string(path);
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (FoldCase(NextChar(a, i)) != FoldCase(NextChar(b, j))) return false;
  }
  // Both names must run out together, so a name that is a prefix of the other does not match.
  return i == a.size() && j == b.size();
}

std::string ResolveCase(const std::string& path) {
  struct stat st {};
  // Only a definite ENOENT starts the search; any other lstat failure, such as a permission error,
  // leaves the path as given.
  if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return path;
  std::string folder = FolderOf(path);
  std::string_view wanted = LastComponent(path);
  if (wanted.empty()) return path;
  // The handle closes the directory on every return below.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
  if (!dir) return path;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    if (SameNameNoCase(candidate, wanted)) {
      if (folder.empty()) return std::string(candidate);
      std::string result = folder;
      // Avoids a doubled slash when the folder is the root "/".
      if (result.back() != '/') result += '/';
      result += candidate;
      return result;
    }
  }
  return path;
}

}  // namespace pw::files
