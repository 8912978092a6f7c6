// Driver commands: sent with SEND, or given in the driver string at OPEN.
//
//   RECOVER=n               driver string only: n is kept with the open file
//   IGNORESTATUS[=v]        reads in record order and by record number also
//                           deliver deleted records; DELETED and HELD report
//                           the marks. Needs exclusive use (63).
//   DELETED, HELD           "ON"/"OFF" for the current record's mark while
//                           IGNORESTATUS is on (33 without a current
//                           record); "OFF" while it is off
//   IGNORECORRUPTIONS[=v]   key entries naming no live record are stepped
//                           over, and a missing old entry does not mark the
//                           key for rebuilding
//   MAINTAINHEADERTIME[=v]  stamp the header's change time (on by default)
// Names match without regard to case at the start of the text. A setting
// without "=" is a query; "=ON" sets it; for IGNORESTATUS any value but
// "OFF" sets it, for the others any value but "ON" clears it. The answer is
// the setting before the command.
#include <cctype>

#include "files/dat21/dat_state.h"

namespace pw::files::dat21 {
namespace {

constexpr int kRecordNotAvailable = 33;
constexpr int kExclusiveRequired = 63;
constexpr int kUnsupported = 80;

bool StartsWithNoCase(std::string_view text, std::string_view name) {
  if (text.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != name[i]) return false;
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

std::string OnOff(bool on) { return on ? "ON" : "OFF"; }

// The value after "=", trimmed; `*given` false when there is no "=".
std::string_view ValueOf(std::string_view rest, bool* given) {
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos || rest[start] != '=') {
    *given = false;
    return {};
  }
  *given = true;
  rest.remove_prefix(start + 1);
  size_t first = rest.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = rest.find_last_not_of(' ');
  return rest.substr(first, last - first + 1);
}

}  // namespace

int DoSend(FileDecl& file, DatState& s, std::string_view command, std::string* result, bool at_open) {
  (void)file;
  size_t start = command.find_first_not_of(' ');
  if (start == std::string_view::npos) return kUnsupported;
  command.remove_prefix(start);
  bool given = false;
  if (StartsWithNoCase(command, "RECOVER=")) {
    if (!at_open) return kUnsupported;
    std::string_view digits = command.substr(8);
    int64_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') break;
      n = n * 10 + (c - '0');
      if (n > INT32_MAX) break;
    }
    s.recover = n;
    *result = std::to_string(n);
    return 0;
  }
  if (StartsWithNoCase(command, "IGNORESTATUS")) {
    if (!s.exclusive && !s.locked_by_lock) return kExclusiveRequired;
    std::string_view value = ValueOf(command.substr(12), &given);
    *result = OnOff(s.ignore_status);
    if (given) s.ignore_status = !EqualsNoCase(value, "OFF");
    return 0;
  }
  if (StartsWithNoCase(command, "IGNORECORRUPTIONS")) {
    std::string_view value = ValueOf(command.substr(17), &given);
    *result = OnOff(s.ignore_corruptions);
    if (given) s.ignore_corruptions = EqualsNoCase(value, "ON");
    return 0;
  }
  if (StartsWithNoCase(command, "MAINTAINHEADERTIME")) {
    std::string_view value = ValueOf(command.substr(18), &given);
    *result = OnOff(s.maintain_time);
    if (given) s.maintain_time = EqualsNoCase(value, "ON");
    return 0;
  }
  bool deleted = StartsWithNoCase(command, "DELETED");
  if (deleted || StartsWithNoCase(command, "HELD")) {
    if (!s.ignore_status) {
      *result = "OFF";
      return 0;
    }
    if (s.current == 0 || !(s.bits & kStRecord)) return kRecordNotAvailable;
    *result = OnOff((s.current_status & (deleted ? 0x10 : 0x40)) != 0);
    return 0;
  }
  return kUnsupported;
}

void ApplyDriverString(FileDecl& file, DatState& s) {
  // Options are separated by "/" or blanks: "/RECOVER=3 /IGNORECORRUPTIONS=ON".
  std::string_view text = s.driver_string;
  while (!text.empty()) {
    size_t start = text.find_first_not_of("/ ");
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    size_t end = text.find_first_of("/ ");
    std::string_view option = text.substr(0, end);
    std::string ignored;
    DoSend(file, s, option, &ignored, true);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end);
  }
}

}  // namespace pw::files::dat21
