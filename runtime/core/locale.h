// Process-wide locale tables: character classes, case pairs, collation
// weights, digraphs, month names, AM/PM texts, the system time and date
// formats, message texts (button captions among them) and flags. Filled at
// start-up and changed by SetLocaleKey / LoadEnvironmentFile.
//
// All texts are code page 1251 bytes. The tables are set before runtime
// threads start and changed only under the runtime lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

enum CharClass : uint8_t { kUpperLetter = 1, kLowerLetter = 2, kDigitChar = 4 };

// Message number of the caption of standard button 0 (OK); button k has
// kStandardButtonMessage + k.
constexpr int kStandardButtonMessage = 32512;

struct LocaleTables {
  LocaleTables();  // the defaults: ASCII classes and case, identity weights

  std::array<uint8_t, 256> char_class{};
  std::array<uint8_t, 256> case_partner{};
  std::array<uint8_t, 256> collation{};
  // The same order for text kept in the OEM code page (keys of files that
  // store OEM text): the weight of each OEM character.
  std::array<uint8_t, 256> collation_oem{};
  std::vector<std::string> digraphs;      // up to 16 entries of 3 characters
  std::vector<std::string> digraphs_oem;  // the same entries in the OEM code page

  std::array<std::string, 12> month_long;
  std::array<std::string, 12> month_short;
  std::string am = "AM";
  std::string pm = "PM";

  // System settings ("intl" section of the user's win.ini).
  int i_time = 0;
  int i_tlzero = 1;
  std::string s_time = ":";
  std::string s1159 = "AM";
  std::string s2359 = "PM";
  std::string s_short_date = "MM/dd/yy";
  std::string s_long_date = "ddd', 'MMMM' 'dd', 'yyyy";

  bool oem = false;
  bool long_file_names = false;

  // Message texts by number: ORBMSGn, and 32512 + k for the k-th standard
  // button caption (OK, Yes, No, Abort, Retry, Ignore, Cancel, Help).
  std::map<int, std::string> messages;
};

// The process-wide tables.
LocaleTables& Locale();
// Back to the defaults (tests).
void ResetLocale();

inline bool IsUpperChar(uint8_t c) { return Locale().char_class[c] & kUpperLetter; }
inline bool IsLowerChar(uint8_t c) { return Locale().char_class[c] & kLowerLetter; }
inline uint8_t ToUpperChar(uint8_t c) { return IsLowerChar(c) ? Locale().case_partner[c] : c; }
inline uint8_t ToLowerChar(uint8_t c) { return IsUpperChar(c) ? Locale().case_partner[c] : c; }
std::string ToUpperText(std::string_view s);
std::string ToLowerText(std::string_view s);

// Applies one locale key (ORBCHARSET, ORBCOLSEQ, ORBCASE, ORBMONTH, ORBMON,
// ORBAMPM, ORBDIGRAPH, ORBBUTTON, ORBLFN, ORBMSGn); keys match
// case-insensitively; unknown keys are ignored. An empty value loads the
// environment file named by `key` instead. Returns an error code (0 or 2).
// A blank value counts as empty; `key` is runtime (1251) text.
int SetLocaleKey(std::string_view key, std::string_view value);
// Reads KEY=VALUE lines; "WINDOWS" sets ORBCOLSEQ, ORBCASE and ORBAMPM from
// the system. A file that cannot be opened: error 2 (also set as the
// current error), nothing applied. `path` is a file-system (UTF-8) path.
int LoadEnvironmentFile(const std::string& path);

// Start-up: reads the "intl" settings of the system profile (profile.h)
// into the system fields (the pictures @D17, @D18, @T7 and @T8 derive from
// them), then loads `<program path without extension>.ENV` when it exists.
void InitLocale(const std::string& program_path);

// The message text of number n ("" when none).
std::string MessageText(int n);
// The caption of standard button k (0 OK .. 7 Help): the ORBBUTTON
// caption when set, else the English default.
std::string ButtonCaption(int k);

}  // namespace pw
