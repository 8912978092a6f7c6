/*
 * Holds the single Globals instance and its starting values. Fixed text buffers are blank-filled
 * through AssignText, DATE and DECIMAL buffers are zero-filled, and ResetGlobals replaces the
 * whole instance with a freshly built copy.
 */
#include "app/globals.h"

#include <cstring>

namespace pw::app {

Globals glo;

Globals::Globals() {
  AssignText(st_name_ini_file, "");
  AssignText(encrypt, "");
  AssignText(user_name, "");
  AssignText(select_import, "1.2");
  std::memset(date, 0, sizeof date);
  std::memset(date_begin, 0, sizeof date_begin);
  std::memset(date_end, 0, sizeof date_end);
  AssignText(flag_ar_cost, "\xC2\xF1\xE5");  // "Все" in code page 1251
  AssignText(category, "");
  AssignText(place, "");
  AssignText(person, "");
  AssignText(firm, "");
  AssignText(currency, "");
  // A packed DECIMAL of all zero bytes is 0.
  std::memset(rate_currency, 0, sizeof rate_currency);
  std::memset(sum_cost, 0, sizeof sum_cost);
  std::memset(sum_arrival, 0, sizeof sum_arrival);
  std::memset(balans, 0, sizeof balans);
  std::memset(cost_rate_currency, 0, sizeof cost_rate_currency);
  std::memset(arrival_rate_currency, 0, sizeof arrival_rate_currency);
  std::memset(sum_cost_rate_currency, 0, sizeof sum_cost_rate_currency);
  std::memset(sum_arrival_rate_currency, 0, sizeof sum_arrival_rate_currency);
  AssignText(save_error, "");
  AssignText(save_file_error, "");
  AssignText(tally_name, "Tally.dbf");
  AssignText(tally133_name, "");
  AssignText(tally134_name, "");
}

// Copy-assigning a new Globals also resets the scalars, which take their values from the member
// initializers.
void ResetGlobals() { glo = Globals(); }

void AssignText(char* buffer, size_t size, std::string_view text) {
  // Copies min(text size, buffer size) bytes and blank-fills the rest: a 7-byte buffer given "abc"
  // holds "abc" and four blanks, and a 9-byte text keeps only its first 7.
  size_t n = text.size() < size ? text.size() : size;
  if (n > 0) std::memcpy(buffer, text.data(), n);  // an empty view may have no data
  std::memset(buffer + n, ' ', size - n);
}

std::string_view ClippedText(const char* buffer, size_t size) {
  while (size > 0 && (buffer[size - 1] == ' ' || buffer[size - 1] == '\0')) --size;
  return std::string_view(buffer, size);
}

}  // namespace pw::app
