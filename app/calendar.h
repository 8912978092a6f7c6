// The date picker: a modal window with a month list, a year spin box and
// the days of one month as buttons (weeks in columns, Monday on top).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pw::app {

// Shows the calendar on the calling procedure's thread. `title` (1251)
// replaces the caption "Календарь" when not blank; `date` (a standard date,
// 0: today) is the day it starts on. Returns the chosen date and sets
// GlobalResponse to 1, or returns `date` and sets it to 2 when cancelled.
int32_t Calendar(std::string_view title, int32_t date);

// The month name in the genitive, from its nominative (1251): "Март" gives
// "Марта", "Май" gives "Мая".
std::string GenitiveMonth(std::string_view name);
// The today button's text for a standard date (1251):
// "Сегодня - 3 Мая 2024 года".
std::string TodayButtonText(int32_t date);

}  // namespace pw::app
