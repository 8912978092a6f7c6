// The start-up windows: choosing the encryption code on the first run, and
// the user's login against PASSW.
#pragma once

#include <string_view>

namespace pw::app {

// The built-in password that marks the encryption-code record of PASSW.
inline constexpr std::string_view kMasterPassword = "vormitaxe";

// "Активация шифрования": lets the user edit GLO:Encrypt (any text).
void EntryEncryptCode();

// "Ввод пароля доступа": sets GLO:Password (0 no access, 2 full, 3
// restricted). The names come from a plain read of PASSW in the order of
// its name key, each distinct name once, the encryption-code records left
// out. A name and password that match any record of that name log in with
// that record's rights.
void EntryPassword();

}  // namespace pw::app
