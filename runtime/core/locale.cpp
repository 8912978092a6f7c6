/*
 * Keeps the process-wide locale tables and applies single locale settings to them.
 * ApplyLocaleSetting names the key, rewrites the value as a list of quoted texts, converts it from
 * OEM to ANSI when the OEM flag is set (collation lists excepted), splits it into texts and hands
 * them to the setter for that key. Every setter changes only the Locale() singleton. The OEM flag
 * is read at the start of each setting, so an ORBCHARSET setting changes how every later setting
 * is read. ResetLocale restores the constructor defaults, and MessageText and ButtonCaption read
 * the message map that the setters fill.
 */
#include "core/locale.h"

#include <algorithm>
#include <charconv>

#include "core/codepage.h"
#include "core/locale_apply.h"
#include "core/system_collation.h"

namespace pw {
namespace {

constexpr const char* kMonthLong[12] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
constexpr const char* kMonthShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kButtonCaptions[8] = {"OK",     "&Yes",    "&No",    "&Abort",
                                            "&Retry", "&Ignore", "Cancel", "&Help"};

// Cap on a quoted value, its quotes included.
constexpr size_t kMaxSettingLength = 395;
// Longer month names and AM/PM texts are cut to these lengths, not rejected.
constexpr size_t kMonthLongLength = 12;
constexpr size_t kMonthShortLength = 3;
constexpr size_t kAmPmLength = 2;
constexpr size_t kMaxDigraphs = 16;
constexpr size_t kDigraphLength = 3;
constexpr size_t kButtons = 8;
// The printable characters a complete collating order lists: 95 take the
// weights 32..126, the other 127 the weights 128..254.
constexpr size_t kCompleteOrder = 222;
// The first 95 characters of a complete list take weights 32..126 and the remaining 127 take
// 128..254. 95 + 127 = 222.
constexpr size_t kFirstPrintableRun = 95;

// The order must match kKeyNames, because ClassifyKey casts a name's index to Key. kMsg and
// kUnknown have no entry there.
enum class Key { kCharset, kColseq, kCase, kMonth, kMon, kAmPm, kDigraph, kButton, kLfn, kMsg, kUnknown };

constexpr const char* kKeyNames[] = {"ORBCHARSET", "ORBCOLSEQ",  "ORBCASE",   "ORBMONTH", "ORBMON",
                                     "ORBAMPM",    "ORBDIGRAPH", "ORBBUTTON", "ORBLFN"};
constexpr std::string_view kMsgPrefix = "ORBMSG";

// ASCII only, so key and keyword matching does not depend on the ORBCASE tables.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string_view ClipBlanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Keywords ("OEM", "on", "WINDOWS") are matched in any case, trailing
// blanks ignored (values often come from blank-padded variables).
bool IsKeyword(std::string_view text, std::string_view keyword) {
  return EqualsNoCase(ClipBlanks(text), keyword);
}

// "orbmsg12" gives kMsg with 12. "ORBMSG" alone, "ORBMSG-1", "ORBMSG12X", a leading "+" and a
// number too large for int all give kUnknown.
Key ClassifyKey(std::string_view key, int& message_number) {
  std::string upper;
  for (char c : ClipBlanks(key)) upper += AsciiUpper(c);
  for (size_t i = 0; i < std::size(kKeyNames); ++i) {
    if (upper == kKeyNames[i]) return static_cast<Key>(i);
  }
  if (upper.size() > kMsgPrefix.size() && upper.compare(0, kMsgPrefix.size(), kMsgPrefix) == 0) {
    const char* first = upper.data() + kMsgPrefix.size();
    const char* last = upper.data() + upper.size();
    auto [end, ec] = std::from_chars(first, last, message_number);
    if (ec == std::errc() && end == last && message_number >= 0) return Key::kMsg;
  }
  return Key::kUnknown;
}

// Turns a value into a list of quoted texts: a value that starts with a
// quote is taken as written; any other is wrapped in quotes with inner
// quotes doubled and, when `split`, every comma closing one text and
// opening the next. The result is cut to kMaxSettingLength.
std::string QuoteValue(std::string_view value, bool split) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  std::string out;
  // A value that is already quoted is kept verbatim, cut to the cap, and its commas are not turned
  // into separators.
  if (!value.empty() && value.front() == '"') {
    out = value.substr(0, std::min(value.size(), kMaxSettingLength));
    return out;
  }
  out += '"';
  for (char c : value) {
    // The check comes before appending, so the text may pass the cap by a few characters. The
    // resize below then trims it, possibly dropping the closing quote, which SplitTexts reads as
    // running to the end.
    if (out.size() >= kMaxSettingLength) break;
    // With split, a,b becomes "a","b"; without it, "a,b". An inner quote is doubled: say "hi"
    // becomes "say ""hi""".
    if (c == ',' && split) {
      out += "\",\"";
    } else if (c == '"') {
      out += "\"\"";
    } else {
      out += c;
    }
  }
  out += '"';
  if (out.size() > kMaxSettingLength) out.resize(kMaxSettingLength);
  return out;
}

// Splits a comma-separated list of texts; a quoted text may hold commas and
// doubled quotes; characters after its closing quote up to the next comma
// are ignored. An unterminated quote runs to the end.
std::vector<std::string> SplitTexts(std::string_view list) {
  // The first text is pushed before any end test, so the result always has at least one text. An
  // empty list gives one empty text, and a trailing comma adds a final empty text. Example:
  // "a""b",c gives a"b and c.
  std::vector<std::string> texts;
  size_t i = 0;
  while (true) {
    std::string text;
    if (i < list.size() && list[i] == '"') {
      ++i;
      while (i < list.size()) {
        if (list[i] == '"') {
          if (i + 1 < list.size() && list[i + 1] == '"') {
            text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += list[i++];
      }
      while (i < list.size() && list[i] != ',') ++i;
    } else {
      while (i < list.size() && list[i] != ',') text += list[i++];
    }
    texts.push_back(std::move(text));
    if (i >= list.size()) break;
    ++i;  // the comma
  }
  return texts;
}

// Clears all 256 entries, then pairs A-Z with a-z and classes the digits, so codes 128-255 end up
// with no class or partner.
void SetDefaultCase(LocaleTables& t) {
  t.char_class.fill(0);
  t.case_partner.fill(0);
  for (int c = 'A'; c <= 'Z'; ++c) {
    t.char_class[c] = kUpperLetter;
    t.case_partner[c] = static_cast<uint8_t>(c - 'A' + 'a');
    t.char_class[c - 'A' + 'a'] = kLowerLetter;
    t.case_partner[c - 'A' + 'a'] = static_cast<uint8_t>(c);
  }
  for (int c = '0'; c <= '9'; ++c) t.char_class[c] = kDigitChar;
}

// Codes 0-127 back to the defaults, 128-255 without class or partner.
void ClearHighCase(LocaleTables& t) { SetDefaultCase(t); }

// Overwrites both entries. If a code takes part in two pairs, the later pair wins, and the earlier
// partner still points to it.
void AddCasePair(LocaleTables& t, uint8_t upper, uint8_t lower) {
  t.char_class[upper] = kUpperLetter;
  t.case_partner[upper] = lower;
  t.char_class[lower] = kLowerLetter;
  t.case_partner[lower] = upper;
}

// Codes below 128 keep the ASCII defaults. A high code is paired only when its system lower case
// is itself a high code.
void SetSystemCase(LocaleTables& t) {
  ClearHighCase(t);
  for (int c = 128; c < 256; ++c) {
    const uint8_t lower = kSystemLowerOf[c];
    if (lower >= 128) AddCasePair(t, static_cast<uint8_t>(c), lower);
  }
}

void SetSystemCollation(LocaleTables& t) {
  t.collation = kSystemCollation;
  // Each OEM entry takes the weight of the ANSI code that converts to it. OEM codes that no ANSI
  // code converts to keep their previous weight.
  for (int c = 0; c < 256; ++c) t.collation_oem[AnsiToOemChar(static_cast<uint8_t>(c))] = kSystemCollation[c];
}

void SetIdentity(std::array<uint8_t, 256>& weights) {
  for (int c = 0; c < 256; ++c) weights[c] = static_cast<uint8_t>(c);
}

// Weights from a list of characters in collating order (see ORBCOLSEQ).
std::array<uint8_t, 256> WeightsFromList(std::string_view list) {
  // Repeated characters count once. A complete list of 222 characters gets fixed weights.
  // Otherwise the listed characters are permuted among their own codes. For the list "ba", b takes
  // a's code and a takes b's, so b sorts first; unlisted codes keep their own weight.
  std::array<uint8_t, 256> weights;
  SetIdentity(weights);
  std::vector<uint8_t> chars;
  std::array<bool, 256> seen{};
  for (char ch : list) {
    const auto c = static_cast<uint8_t>(ch);
    if (!seen[c]) {
      seen[c] = true;
      chars.push_back(c);
    }
  }
  if (chars.size() == kCompleteOrder) {
    for (size_t k = 0; k < chars.size(); ++k) {
      weights[chars[k]] =
          static_cast<uint8_t>(k < kFirstPrintableRun ? 32 + k : 128 + (k - kFirstPrintableRun));
    }
    return weights;
  }
  std::vector<uint8_t> codes = chars;
  std::sort(codes.begin(), codes.end());
  for (size_t k = 0; k < chars.size(); ++k) weights[chars[k]] = codes[k];
  return weights;
}

// With the OEM flag the list is written in OEM characters; without it, in
// ANSI ones. Each table orders its own form of the characters.
void SetCollationList(LocaleTables& t, std::string_view list) {
  // Each table is built from the list in its own code page, so both tables order the same
  // characters.
  const std::string ansi = t.oem ? OemToAnsi(list) : std::string(list);
  const std::string oem = t.oem ? std::string(list) : AnsiToOem(list);
  t.collation = WeightsFromList(ansi);
  t.collation_oem = WeightsFromList(oem);
}

void SetCase(LocaleTables& t, const std::vector<std::string>& texts) {
  // SplitTexts never returns an empty list, so texts[0] always exists.
  if (IsKeyword(texts[0], "WINDOWS")) {
    SetSystemCase(t);
    return;
  }
  if (texts.size() == 1 && texts[0].empty()) {
    SetDefaultCase(t);
    return;
  }
  const std::string& upper = texts[0];
  const std::string empty;
  const std::string& lower = texts.size() > 1 ? texts[1] : empty;
  // A missing lower list, an empty upper list, or lists of unequal length, such as "XY" against
  // "xyz", fall back to the system case.
  if (upper.size() != lower.size() || upper.empty()) {
    SetSystemCase(t);
    return;
  }
  ClearHighCase(t);
  for (size_t i = 0; i < upper.size(); ++i) {
    const auto u = static_cast<uint8_t>(upper[i]);
    const auto l = static_cast<uint8_t>(lower[i]);
    // Only pairs whose two codes are both 128 or above are taken; ASCII letters keep their default
    // pairing.
    if (u >= 128 && l >= 128) AddCasePair(t, u, l);
  }
}

// An empty text leaves its entry, as does a text beyond the list.
template <size_t N>
void SetNames(std::array<std::string, N>& names, const std::vector<std::string>& texts, size_t max_length) {
  // Texts are cut to max_length, so "September" becomes "Sep" in month_short.
  for (size_t i = 0; i < N && i < texts.size(); ++i) {
    if (!texts[i].empty()) names[i] = texts[i].substr(0, max_length);
  }
}

void SetAmPm(LocaleTables& t, const std::vector<std::string>& texts) {
  if (IsKeyword(texts[0], "WINDOWS")) {
    // "WINDOWS" copies the system texts, cut to two characters, so "a.m." becomes "a.".
    t.am = t.s1159.substr(0, kAmPmLength);
    t.pm = t.s2359.substr(0, kAmPmLength);
    return;
  }
  if (!texts[0].empty()) t.am = texts[0].substr(0, kAmPmLength);
  if (texts.size() > 1 && !texts[1].empty()) t.pm = texts[1].substr(0, kAmPmLength);
}

void SetDigraphs(LocaleTables& t, const std::vector<std::string>& texts) {
  // Both lists are rebuilt from scratch. Texts shorter than 3 are skipped, longer ones are cut to
  // 3, at most 16 are kept, and each OEM entry is the conversion of its ANSI entry.
  t.digraphs.clear();
  t.digraphs_oem.clear();
  for (const std::string& text : texts) {
    if (t.digraphs.size() == kMaxDigraphs) break;
    if (text.size() < kDigraphLength) continue;
    t.digraphs.push_back(text.substr(0, kDigraphLength));
    t.digraphs_oem.push_back(AnsiToOem(t.digraphs.back()));
  }
}

void SetButtons(LocaleTables& t, const std::vector<std::string>& texts) {
  for (size_t k = 0; k < kButtons && k < texts.size(); ++k) {
    // Captions are stored uncut in the message map under 32512 + k, where ButtonCaption reads
    // them.
    if (!texts[k].empty()) t.messages[kStandardButtonMessage + static_cast<int>(k)] = texts[k];
  }
}

}  // namespace

LocaleTables::LocaleTables() {
  SetDefaultCase(*this);
  SetIdentity(collation);
  SetIdentity(collation_oem);
  for (size_t i = 0; i < 12; ++i) {
    month_long[i] = kMonthLong[i];
    month_short[i] = kMonthShort[i];
  }
  for (size_t k = 0; k < kButtons; ++k)
    messages[kStandardButtonMessage + static_cast<int>(k)] = kButtonCaptions[k];
}

// A function-local static, built with the defaults on the first call.
LocaleTables& Locale() {
  static LocaleTables tables;
  return tables;
}

// Replaces every field, so messages, digraphs, flags and the system fields all return to their
// initial values.
void ResetLocale() { Locale() = LocaleTables(); }

std::string ToUpperText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(ToUpperChar(static_cast<uint8_t>(c)));
  return out;
}

std::string ToLowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(ToLowerChar(static_cast<uint8_t>(c)));
  return out;
}

namespace detail {

void ApplyLocaleSetting(std::string_view key, std::string_view value) {
  int message_number = 0;
  const Key k = ClassifyKey(key, message_number);
  if (k == Key::kUnknown) return;
  LocaleTables& t = Locale();
  // No splitting for collation lists or messages, where commas are part of the text. The OEM
  // conversion skips collation lists because SetCollationList converts them itself.
  std::string quoted = QuoteValue(value, k != Key::kColseq && k != Key::kMsg);
  if (t.oem && k != Key::kColseq) OemToAnsi(quoted.data(), quoted.size());
  const std::vector<std::string> texts = SplitTexts(quoted);  // never empty
  switch (k) {
    case Key::kCharset:
      // Any text other than "OEM" turns the flag off.
      t.oem = IsKeyword(texts[0], "OEM");
      break;
    case Key::kColseq:
      if (IsKeyword(texts[0], "WINDOWS")) {
        SetSystemCollation(t);
      } else {
        SetCollationList(t, texts[0]);
      }
      break;
    case Key::kCase:
      SetCase(t, texts);
      break;
    case Key::kMonth:
      SetNames(t.month_long, texts, kMonthLongLength);
      break;
    case Key::kMon:
      SetNames(t.month_short, texts, kMonthShortLength);
      break;
    case Key::kAmPm:
      SetAmPm(t, texts);
      break;
    case Key::kDigraph:
      SetDigraphs(t, texts);
      break;
    case Key::kButton:
      SetButtons(t, texts);
      break;
    case Key::kLfn:
      // Only "on" turns long names on; any other text turns them off.
      t.long_file_names = IsKeyword(texts[0], "on");
      break;
    case Key::kMsg:
      // An empty text leaves an existing message in place.
      if (!texts[0].empty()) t.messages[message_number] = texts[0];
      break;
    case Key::kUnknown:
      break;
  }
}

void ApplySystemLocale() {
  LocaleTables& t = Locale();
  SetSystemCollation(t);
  SetSystemCase(t);
  // Same cut as the "WINDOWS" case of ORBAMPM.
  t.am = t.s1159.substr(0, kAmPmLength);
  t.pm = t.s2359.substr(0, kAmPmLength);
}

}  // namespace detail

std::string MessageText(int n) {
  const auto& messages = Locale().messages;
  auto it = messages.find(n);
  return it == messages.end() ? std::string() : it->second;
}

// A k outside 0..7 gives "". An unset or empty caption falls back to the English default.
std::string ButtonCaption(int k) {
  if (k < 0 || k >= static_cast<int>(kButtons)) return {};
  std::string caption = MessageText(kStandardButtonMessage + k);
  return caption.empty() ? std::string(kButtonCaptions[k]) : caption;
}

}  // namespace pw
