// The program's numbered messages: every warning about files and records
// comes from this one table, so that texts, icons and buttons stay alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pw::app {

// What entry `id` shows, with the optional texts (code page 1251) put in.
// The message is 1251; "ERR" pieces use the current error.
struct WarningText {
  std::string caption;
  std::string message;
  bool question = false;  // question icon; else the exclamation icon
  int buttons = 0;        // sum of ui::kButton* values
  int default_button = 0;
  bool known = false;     // false: no such entry (nothing is shown)
};
WarningText StandardWarningText(int32_t id, std::string_view text1 = {}, std::string_view text2 = {});

// Shows entry `id` and returns the button pressed (0 for an unknown id).
// Entries 1, 3, 4, 5 and 22 then halt the program, entry 2 when the answer
// is No; when a halt hook lets the program go on, the answer is returned.
int32_t StandardWarning(int32_t id, std::string_view text1 = {}, std::string_view text2 = {});

// "ERROR() (ERRORCODE())", or the operating-system form behind code 90.
std::string CurrentErrorText();

}  // namespace pw::app
