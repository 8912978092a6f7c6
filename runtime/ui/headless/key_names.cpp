/*
 * Turns the scripted user's key names into a ScriptKey: a key code and the character the key
 * types. ParseKeyName first strips leading Ctrl, Shift and Alt words. It then tries the named-key
 * table, then F1 to F12, then a single UTF-8 character. A character is matched as a Latin letter
 * or digit, then against the Russian letter tables, and finally by PunctuationKey, which also
 * reports whether Shift must be added. Modifier bits are ORed into the code, and the character is
 * kept only when neither Ctrl nor Alt is held.
 */
#include "ui/headless/key_names.h"

#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "ui/events.h"

namespace pw::ui {
namespace {

// Compares case-insensitively byte by byte through tolower, so "ENTER" and "enter" both match
// "Enter"; different lengths never match.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Decodes one UTF-8 character that makes up all of `s`.
bool SingleCharacter(std::string_view s, char32_t& out) {
  if (s.empty()) return false;
  const auto b0 = static_cast<unsigned char>(s[0]);
  // The length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4, and
  // any other byte 0. The string must be exactly that long, so "ab" is rejected.
  size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (len == 0 || s.size() != len) return false;
  // Keeps the payload bits of the lead byte, and each continuation byte then adds six bits: "é" is
  // C3 A9, giving (0x03 << 6) | 0x29 = 0xE9.
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b >> 6) != 2) return false;
    c = (c << 6) | (b & 0x3F);
  }
  out = c;
  return true;
}

// Searched in order and case-insensitively; several spellings share one code, such as Esc and
// Escape, Return and Enter, PgUp and PageUp.
constexpr std::array<std::pair<std::string_view, int>, 22> kNamed{{
    {"Enter", kEnterKey},
    {"Escape", kEscKey},
    {"Esc", kEscKey},
    {"Tab", kTabKey},
    {"Insert", kInsertKey},
    {"Delete", kDeleteKey},
    {"Home", kHomeKey},
    {"End", kEndKey},
    {"PageUp", kPageUpKey},
    {"PageDown", kPageDownKey},
    {"Up", kUpKey},
    {"Down", kDownKey},
    {"Left", kLeftKey},
    {"Right", kRightKey},
    {"Space", kSpaceKey},
    {"Backspace", kBackspaceKey},
    {"MouseLeft", kMouseLeft},
    {"MouseRight", kMouseRight},
    {"DoubleClick", kMouseLeft2},
    {"MouseCenter", kMouseCenter},
    {"Return", kEnterKey},
    {"PgUp", kPageUpKey},
}};

// The Russian layout: each letter with the Latin key it shares.
constexpr std::u32string_view kRussian = U"йцукенгшщзхъфывапролджэячсмитьбюё";
// The i-th byte here is the key code for the i-th letter of kRussian, so both must keep the same
// order and length.
constexpr std::string_view kRussianKeys =
    "QWERTYUIOP\xDB\xDD"
    "ASDFGHJKL\xBA\xDE"
    "ZXCVBNM\xBC\xBE\xC0";

// shifted[i] is the Shift sign on the same key as plain[i], so ':' at index 0 gives kSemicolonKey
// with shift set. digits_shifted[i] sits on digit i, so '!' gives '1' with shift. Anything
// non-ASCII gives 0.
int PunctuationKey(char32_t c, bool& shift) {
  shift = false;
  constexpr std::string_view plain = ";=,-./`[\\]'";
  constexpr std::array<int, 11> plain_keys = {kSemicolonKey, kEqualKey,        kCommaKey, kMinusKey,
                                              kPeriodKey,    kSlashKey,        kGraveKey, kLeftBracketKey,
                                              kBackslashKey, kRightBracketKey, kQuoteKey};
  constexpr std::string_view shifted = ":+<_>?~{|}\"";
  constexpr std::string_view digits_shifted = ")!@#$%^&*(";
  if (c >= 0x80) return 0;
  const char ch = static_cast<char>(c);
  if (auto i = plain.find(ch); i != std::string_view::npos) return plain_keys[i];
  if (auto i = shifted.find(ch); i != std::string_view::npos) {
    shift = true;
    return plain_keys[i];
  }
  if (auto i = digits_shifted.find(ch); i != std::string_view::npos) {
    shift = true;
    return '0' + static_cast<int>(i);
  }
  if (ch == ' ') return kSpaceKey;
  return 0;
}

}  // namespace

bool ParseKeyName(std::string_view name, ScriptKey& key) {
  key = {};
  int modifiers = 0;
  for (;;) {
    const size_t plus = name.find('+');
    // Stops when no '+' remains or the '+' is the last character. So "Ctrl++" leaves "+" as the
    // key (Shift plus the equals key), and a lone "+" is never split.
    if (plus == std::string_view::npos || plus + 1 >= name.size()) break;
    const std::string_view word = name.substr(0, plus);
    if (SameWord(word, "Ctrl")) {
      modifiers |= kCtrlKey;
    } else if (SameWord(word, "Shift")) {
      modifiers |= kShiftKey;
    } else if (SameWord(word, "Alt")) {
      modifiers |= kAltKey;
    } else {
      // An unknown word ends the prefix scan, and the whole remaining name must then match, so
      // "Foo+A" is rejected.
      break;
    }
    name.remove_prefix(plus + 1);
  }
  for (const auto& [word, code] : kNamed) {
    if (SameWord(name, word)) {
      key.code = code | modifiers;
      // Space types ' ' unless Ctrl or Alt is held; every other named key types nothing.
      if (code == kSpaceKey && !(modifiers & (kCtrlKey | kAltKey))) key.character = U' ';
      return true;
    }
  }
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') {
        n = -1;
        break;
      }
      n = n * 10 + (c - '0');
    }
    // "F05" gives 5 and is accepted. "F13" and "Fx" fall through to the single-character test,
    // which rejects them, while "F" alone is the F letter key.
    if (n >= 1 && n <= 12) {
      key.code = (kF1Key + n - 1) | modifiers;
      return true;
    }
  }
  char32_t c = 0;
  if (!SingleCharacter(name, c)) return false;
  int code = 0;
  bool shift = false;
  if (c >= U'a' && c <= U'z') {
    code = static_cast<int>(c - U'a') + 'A';
  } else if (c >= U'A' && c <= U'Z') {
    code = static_cast<int>(c);
  } else if (c >= U'0' && c <= U'9') {
    code = static_cast<int>(c);
  } else if (const size_t i = kRussian.find(c); i != std::u32string_view::npos) {
    code = static_cast<unsigned char>(kRussianKeys[i]);
  } else if (c >= U'А' && c <= U'Я') {
    const size_t j = kRussian.find(c + 0x20);
    if (j != std::u32string_view::npos) code = static_cast<unsigned char>(kRussianKeys[j]);
  } else if (c == U'Ё') {
    code = kGraveKey;
  } else {
    code = PunctuationKey(c, shift);
  }
  if (code == 0) return false;
  // Shift from a shifted sign is added to any typed modifiers, and the character stays the sign
  // itself: "?" gives kSlashKey|kShiftKey with character '?'.
  key.code = code | modifiers | (shift ? kShiftKey : 0);
  if (!(modifiers & (kCtrlKey | kAltKey))) key.character = c;
  return true;
}

}  // namespace pw::ui
