// The application frame "Книга доходов-расходов": the start-up sequence
// (encryption code, login), the main menu and the settings kept at close.
#pragma once

#include <cstdint>
#include <string>

namespace pw::app {

// The frame; returns when it closes (or at once when the login denies
// access). GLO:StNameIniFile must be set.
void Main();

// "О программе".
void HelpAbout();

// The third status-bar zone for `day`: "<day name>, DD.MM.YYYY" (1251).
std::string DayStatusText(int32_t day);

}  // namespace pw::app
