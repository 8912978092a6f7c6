/*
 * Reads and updates an INI-style profile (`win.ini` under the user's config directory by default)
 * whose lines may be UTF-8 or code page 1251. Each call loads the whole file into lines that keep
 * their own endings, finds the first matching `[section]` and then a `key=value` line before the
 * next header, and compares names case-insensitively in 1251. Reads return 1251 text or the
 * caller's default. A write converts the file to UTF-8, changes or adds one line and rewrites it
 * through a temporary file.
 */
#include "core/profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/codepage.h"
#include "core/system_collation.h"

namespace pw {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One line of the file as stored (UTF-8 or 1251) and its line ending.
struct Line {
  // Holds the bytes without the line ending, so lookups never see '\r'.
  std::string text;
  // Kept per line so a rewrite gives back each line's ending exactly as it was read.
  std::string ending;  // "\n", "\r\n" or "" for a last line without one
};

struct ProfileFile {
  // False means the bytes are taken as 1251, and reads copy them unchanged.
  bool utf8 = true;  // a missing or empty file counts as UTF-8
  // Remembered so a rewrite keeps or omits the BOM as the file had it.
  bool bom = false;
  std::vector<Line> lines;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// `storage` owns the default path so that the returned view stays valid after this call returns.
std::string_view ResolvePath(const std::string& file, std::string& storage) {
  if (!file.empty()) return file;
  storage = SystemProfilePath();
  return storage;
}

// False when the file exists but cannot be read; a missing file is empty.
bool Load(std::string_view path, ProfileFile& out) {
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) {
    std::error_code ec;
    // Missing file means success with no lines. A file that exists but won't open, or whose
    // existence can't be checked, is a failure.
    return !std::filesystem::exists(std::string(path), ec) && !ec;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  std::string bytes = std::move(buffer).str();
  std::string_view body = bytes;
  if (body.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    out.bom = true;
    body.remove_prefix(kUtf8Bom.size());
  }
  // Decided once for the whole body after the BOM: one invalid sequence makes every line count as
  // 1251.
  out.utf8 = IsValidUtf8(body);
  size_t start = 0;
  // A final newline adds no empty line: "a\r\nb\n" gives {"a", "\r\n"} and {"b", "\n"}, while
  // "a\r\nb" leaves "b" with an empty ending.
  while (start < body.size()) {
    const size_t nl = body.find('\n', start);
    Line line;
    if (nl == std::string_view::npos) {
      line.text = body.substr(start);
      start = body.size();
    } else {
      size_t end = nl;
      line.ending = "\n";
      // A '\r' counts only when it sits right before '\n'. It moves into the ending, and a lone
      // '\r' stays part of the text.
      if (end > start && body[end - 1] == '\r') {
        --end;
        line.ending = "\r\n";
      }
      line.text = body.substr(start, end - start);
      start = nl + 1;
    }
    out.lines.push_back(std::move(line));
  }
  return true;
}

// Stored text -> 1251; false when 1251 cannot hold it.
bool ToAnsi(const ProfileFile& f, std::string_view stored, std::string& out) {
  if (!f.utf8) {
    out = stored;
    return true;
  }
  return Utf8ToCp1251(stored, out);
}

uint8_t Fold(char c) {
  const auto b = static_cast<uint8_t>(c);
  // Bytes with no entry in the table fold to themselves, so only bytes the system collation maps
  // change case.
  return kSystemLowerOf[b] ? kSystemLowerOf[b] : b;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// "[name]" (a missing "]" takes the rest of the line).
bool SectionHeader(std::string_view text, std::string_view& name) {
  text = Trim(text);
  if (text.empty() || text.front() != '[') return false;
  text.remove_prefix(1);
  // "[ Name ]x" gives "Name". find returns npos without ']', and substr then takes the rest of the
  // line.
  name = Trim(text.substr(0, text.find(']')));
  return true;
}

// "key=value"; comment lines (";") and lines without "=" are no keys.
bool KeyLine(std::string_view text, std::string_view& key, std::string_view& value) {
  const std::string_view trimmed = Trim(text);
  // Headers and comments are excluded here, so a key can never start with '[' or ';'.
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return false;
  const size_t eq = trimmed.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(trimmed.substr(0, eq));
  // Only the first '=' splits, so "a = b=c" gives key "a" and value "b=c".
  value = Trim(trimmed.substr(eq + 1));
  return !key.empty();
}

bool NameMatches(const ProfileFile& f, std::string_view stored, std::string_view ansi_name) {
  std::string name;
  // A stored name that 1251 cannot hold never matches.
  return ToAnsi(f, stored, name) && SameName(name, ansi_name);
}

// Index of the first header of `section`, or -1.
long FindSection(const ProfileFile& f, std::string_view section) {
  for (size_t i = 0; i < f.lines.size(); ++i) {
    std::string_view name;
    // The first header wins; later headers with the same name are never searched.
    if (SectionHeader(f.lines[i].text, name) && NameMatches(f, name, section)) return static_cast<long>(i);
  }
  return -1;
}

// Index of the first line of `key` after header `header`, or -1; `end`
// receives the index after the section's last line.
long FindKey(const ProfileFile& f, long header, std::string_view key, size_t& end) {
  end = f.lines.size();
  for (size_t i = static_cast<size_t>(header) + 1; i < f.lines.size(); ++i) {
    std::string_view name, value;
    if (SectionHeader(f.lines[i].text, name)) {
      // Scanning stops at the next header, so a key found in a later section never counts for this
      // one.
      end = i;
      break;
    }
    if (KeyLine(f.lines[i].text, name, value) && NameMatches(f, name, key)) return static_cast<long>(i);
  }
  return -1;
}

std::string_view StripQuotes(std::string_view v) {
  // Only a matching pair of the same quote is removed: "'x'" gives x, while "'x\"" is kept whole.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Writes `bytes` to a new file beside `path` and renames it over `path`, so
// a failed write leaves the old file whole.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty() && !fs::exists(parent, ec)) {
    // Parent directories are created for a profile in a directory that does not exist yet.
    fs::create_directories(parent, ec);
    if (ec) return false;
  }
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat st;
  // Keeps the existing file's permission bits. A new file gets 0644 rather than the 0600 that
  // mkstemp gives.
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried; a zero or negative count ends writing as
    // failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  // fsync and close run even after a failed write because they come before `ok`, so the descriptor
  // is always closed.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // Rename replaces the target in one step only after all data has reached the disk.
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string GetProfileString(const std::string& file, std::string_view section, std::string_view key,
                             std::string_view default_value) {
  std::string storage;
  ProfileFile f;
  if (!Load(ResolvePath(file, storage), f)) return std::string(default_value);
  // Section and key are trimmed here as the file's names are, so " Main " finds [Main].
  const long header = FindSection(f, Trim(section));
  if (header < 0) return std::string(default_value);
  size_t end;
  const long at = FindKey(f, header, Trim(key), end);
  if (at < 0) return std::string(default_value);
  std::string_view name, value;
  KeyLine(f.lines[static_cast<size_t>(at)].text, name, value);
  std::string result;
  // A value that 1251 cannot hold returns the default rather than partial text.
  if (!ToAnsi(f, StripQuotes(value), result)) return std::string(default_value);
  return result;
}

int GetProfileInt(const std::string& file, std::string_view section, std::string_view key,
                  int default_value) {
  // A marker no profile line can hold (values never contain a line break).
  constexpr std::string_view kMissing = "\n";
  const std::string text = GetProfileString(file, section, key, kMissing);
  if (text == kMissing) return default_value;
  std::string_view v = Trim(text);
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    // Accumulation saturates at INT_MAX + 1 and stops at the first non-digit: "12abc" gives 12, ""
    // gives 0, and "99999999999" gives INT_MAX.
    n = std::min(n * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  // INT_MAX + 1 is kept only for negatives, so "-99999999999" gives INT_MIN.
  if (negative) return static_cast<int>(-std::min(n, static_cast<long long>(INT_MAX) + 1));
  return static_cast<int>(std::min(n, static_cast<long long>(INT_MAX)));
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  // Rejects names and values that would read back differently: line breaks split the line, ']'
  // cuts a section name, '=' splits the key, and a leading '[' or ';' makes a header or a comment.
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
      section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
      key.front() == '[' || key.front() == ';') {
    return false;
  }
  std::string storage;
  const std::string path(ResolvePath(file, storage));
  ProfileFile f;
  if (!Load(path, f)) return false;
  if (!f.utf8) {
    // The file is rewritten in UTF-8; a 1251 file is converted whole.
    for (Line& line : f.lines) line.text = Cp1251ToUtf8(line.text);
    f.utf8 = true;
  }

  // New lines copy the ending of the first line that has one, falling back to "\n".
  std::string newline = "\n";
  for (const Line& line : f.lines) {
    if (!line.ending.empty()) {
      newline = line.ending;
      break;
    }
  }
  const long header = FindSection(f, section);
  // Key and value arrive as 1251 and are stored as UTF-8, matching the converted file.
  const std::string key_line = Cp1251ToUtf8(key) + "=" + Cp1251ToUtf8(value);
  if (header < 0) {
    // Without this the new header would be joined to a last line that had no ending.
    if (!f.lines.empty() && f.lines.back().ending.empty()) f.lines.back().ending = newline;
    f.lines.push_back({"[" + Cp1251ToUtf8(section) + "]", newline});
    f.lines.push_back({key_line, newline});
  } else {
    size_t end;
    const long at = FindKey(f, header, key, end);
    if (at >= 0) {
      // The whole line is replaced, so the key's spacing and spelling become the caller's.
      f.lines[static_cast<size_t>(at)].text = key_line;
    } else {
      // After the section's last non-blank line, before blank lines that
      // separate it from the next section.
      size_t pos = end;
      while (pos > static_cast<size_t>(header) + 1 && Trim(f.lines[pos - 1].text).empty()) --pos;
      // `pos` never goes below `header + 1`, so at worst this gives the header an ending.
      if (f.lines[pos - 1].ending.empty()) f.lines[pos - 1].ending = newline;
      f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(pos), Line{key_line, newline});
    }
  }
  std::string bytes = f.bom ? std::string(kUtf8Bom) : std::string();
  for (const Line& line : f.lines) {
    bytes += line.text;
    bytes += line.ending;
  }
  return ReplaceFile(path, bytes);
}

std::string UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only as an absolute path; otherwise HOME, then the password entry,
  // supply the base.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/penwick";
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] ? home : "";
  if (base.empty()) {
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
      base = found->pw_dir;
  }
  // When no source supplies a directory, the base is empty and the result starts at "/.config".
  return base + "/.config/penwick";
}

std::string SystemProfilePath() { return UserConfigDir() + "/win.ini"; }

}  // namespace pw
