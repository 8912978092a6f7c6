// The locale operation, environment files and start-up initialisation.
#include <algorithm>
#include <fstream>

#include "core/codepage.h"
#include "core/errors.h"
#include "core/locale.h"
#include "core/locale_apply.h"
#include "core/profile.h"

namespace pw {
namespace {

// Parser state carries across blocks, so a line or an escape split between two 2048-byte reads is
// still handled.
constexpr size_t kBlockSize = 2048;
// Key characters past 31 are dropped silently while the rest of the line is still read.
constexpr size_t kMaxKeyLength = 31;
constexpr size_t kMaxValueLength = 1024;
constexpr char kCtrlZ = 0x1A;
// The largest "<nnn>" code kept while reading digits; the character is its
// low byte.
constexpr int kMaxEscapeCode = 99999;

// Bounds of the system texts (the lengths the system settings allow).
constexpr size_t kMaxTimeSeparator = 3;
constexpr size_t kMaxAmPmText = 15;
constexpr size_t kMaxDateFormat = 79;

// Only spaces and tabs are removed; other blanks such as CR stay.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole trimmed name must match, with only ASCII lowercase letters folded: " windows "
// matches, "windows.env" does not.
bool IsWindowsName(std::string_view name) {
  name = Trim(name);
  constexpr std::string_view kWindows = "WINDOWS";
  if (name.size() != kWindows.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kWindows[i]) return false;
  }
  return true;
}

// Reads KEY=VALUE lines fed in blocks; applies each complete line.
class EnvironmentParser {
 public:
  // False once Ctrl-Z ended the file.
  bool Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      if (!Take(data[i])) return false;
    }
    return true;
  }
  void Finish() { EndLine(); }

 private:
  enum class State { kKey, kValue, kSkip };
  enum class Escape { kNone, kAfterLt, kDigits };

  bool Take(char c) {
    // The pending line is applied as though it had ended normally; returning false makes Feed
    // stop, so everything after Ctrl-Z is ignored.
    if (c == kCtrlZ) {
      EndLine();
      return false;
    }
    const bool line_end = c == '\n' || c == '\r';
    switch (state_) {
      case State::kKey:
        // A line that ends before any '=' is discarded without effect, as is each empty line
        // produced by a CR LF pair.
        if (line_end) {
          Reset();
        } else if (static_cast<uint8_t>(c) < 0x20) {
          // A control character before the '=' voids the line: nothing is taken until its end.
          state_ = State::kSkip;  // a control character voids the line
        } else if (c == '=') {
          state_ = State::kValue;
        } else if (c != ' ' && key_.size() < kMaxKeyLength) {
          key_ += c;
        }
        break;
      case State::kValue:
        if (line_end) {
          EndLine();
        } else {
          TakeValueChar(c);
        }
        break;
      case State::kSkip:
        if (line_end) Reset();
        break;
    }
    return true;
  }

  void TakeValueChar(char c) {
    const bool digit = c >= '0' && c <= '9';
    switch (escape_) {
      case Escape::kNone:
        if (c == '<') {
          escape_ = Escape::kAfterLt;
        } else {
          Put(c);
        }
        break;
      case Escape::kAfterLt:
        if (digit) {
          // Trace "<65>": '<' enters kAfterLt, '6' sets code 6, '5' makes 65, and '>' emits
          // character 65. Any non-digit closes the code and is itself swallowed, so "<65x" also
          // loses the x.
          code_ = c - '0';
          escape_ = Escape::kDigits;
        } else {
          // A '<' followed by a non-digit is kept together with that character, so "<a" stays
          // "<a".
          Put('<');
          if (c != '<') Put(c);  // "<<" is one "<"
          escape_ = Escape::kNone;
        }
        break;
      case Escape::kDigits:
        if (digit) {
          code_ = std::min(code_ * 10 + (c - '0'), kMaxEscapeCode);
        } else {
          PutCode();  // the closing character is consumed
          escape_ = Escape::kNone;
        }
        break;
    }
  }

  void Put(char c) {
    // Value characters beyond 1024 are dropped silently.
    if (value_.size() < kMaxValueLength) value_ += c;
  }
  void PutCode() { Put(static_cast<char>(code_ & 0xFF)); }

  void EndLine() {
    if (state_ == State::kValue) {
      // An escape still open at line end is flushed: a lone '<' is kept and pending digits become
      // their character.
      if (escape_ == Escape::kAfterLt) Put('<');
      if (escape_ == Escape::kDigits) PutCode();
      while (!value_.empty() && (value_.back() == ' ' || value_.back() == '\t')) value_.pop_back();
      // A line such as "=x", with an empty key, is not applied.
      if (!key_.empty()) detail::ApplyLocaleSetting(key_, value_);
    }
    Reset();
  }

  void Reset() {
    state_ = State::kKey;
    escape_ = Escape::kNone;
    key_.clear();
    value_.clear();
    code_ = 0;
  }

  State state_ = State::kKey;
  Escape escape_ = Escape::kNone;
  std::string key_;
  std::string value_;
  int code_ = 0;
};

std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // The extension is removed only when the dot follows the last slash and is not directly after
  // it: "prog.exe" gives "prog", while "dir/.hidden" and "a.b/c" stay whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) return path.substr(0, dot);
  return path;
}

}  // namespace

int SetLocaleKey(std::string_view key, std::string_view value) {
  // A blank value means the key names an environment file to load; the trimmed key is converted
  // with Cp1251ToUtf8 first.
  if (Trim(value).empty()) return LoadEnvironmentFile(Cp1251ToUtf8(Trim(key)));
  detail::ApplyLocaleSetting(key, value);
  return kNoError;
}

int LoadEnvironmentFile(const std::string& path) {
  // The name WINDOWS loads the system settings instead of reading a file.
  if (IsWindowsName(path)) {
    detail::ApplySystemLocale();
    return kNoError;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(kFileNotFound);
    return kFileNotFound;
  }
  EnvironmentParser parser;
  char block[kBlockSize];
  while (in) {
    in.read(block, sizeof block);
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    // After Ctrl-Z the parser has already applied its pending line, so Finish is skipped.
    if (!parser.Feed(block, got)) return kNoError;
  }
  // Finish applies a last line that has no line ending.
  parser.Finish();
  return kNoError;
}

void InitLocale(const std::string& program_path) {
  LocaleTables& t = Locale();
  const std::string system = SystemProfilePath();
  constexpr std::string_view kIntl = "intl";
  // Each setting falls back to the value already in the table; the texts are then cut to their
  // system bounds.
  t.i_time = GetProfileInt(system, kIntl, "iTime", t.i_time);
  t.i_tlzero = GetProfileInt(system, kIntl, "iTLzero", t.i_tlzero);
  t.s_time = GetProfileString(system, kIntl, "sTime", t.s_time).substr(0, kMaxTimeSeparator);
  t.s1159 = GetProfileString(system, kIntl, "s1159", t.s1159).substr(0, kMaxAmPmText);
  t.s2359 = GetProfileString(system, kIntl, "s2359", t.s2359).substr(0, kMaxAmPmText);
  t.s_short_date = GetProfileString(system, kIntl, "sShortDate", t.s_short_date).substr(0, kMaxDateFormat);
  t.s_long_date = GetProfileString(system, kIntl, "sLongDate", t.s_long_date).substr(0, kMaxDateFormat);

  // The environment file beside the program is optional; a missing one is
  // no error. Its usual name ends in ".ENV"; ".env" is accepted too.
  const std::string base = WithoutExtension(program_path);
  for (const char* extension : {".ENV", ".env"}) {
    const std::string name = base + extension;
    // Only the first existing name is loaded, and its result is ignored.
    if (std::ifstream(name, std::ios::binary)) {
      LoadEnvironmentFile(name);
      break;
    }
  }
}

}  // namespace pw
