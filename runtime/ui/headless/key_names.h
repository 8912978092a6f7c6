// Key names of the scripted user: "Enter", "Ctrl+PageUp", "Shift+Tab",
// "F5", "MouseRight", "DoubleClick", or one typed character ("к", "7").
#pragma once

#include <string_view>

namespace pw::ui {

struct ScriptKey {
  int code = 0;            // key code (events.h), modifiers included
  char32_t character = 0;  // what the key types; 0 for named keys and with Ctrl or Alt
};

// A character names the key at its place on the keyboard: Latin letters
// and digits their own keys, Russian letters the keys they sit on in the
// standard Russian layout (к is the R key), punctuation its key (Shift
// added for the shifted signs of the US layout). False for an unknown name.
bool ParseKeyName(std::string_view name, ScriptKey& key);

}  // namespace pw::ui
