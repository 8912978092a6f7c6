// Internal to the locale unit: applying one setting without the locale
// operation's "empty value loads a file" rule, as environment files do.
#pragma once

#include <string_view>

namespace pw::detail {

// Applies KEY=VALUE to Locale() (value quoting, OEM conversion, the key's
// rule); unknown keys are ignored.
void ApplyLocaleSetting(std::string_view key, std::string_view value);
// ORBCOLSEQ, ORBCASE and ORBAMPM from the system.
void ApplySystemLocale();

}  // namespace pw::detail
