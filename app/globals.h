// The program-wide variables (GLO:* and the few unprefixed ones).
//
// One instance for the whole process, shared by every procedure thread; it
// is touched only under the runtime lock, so it needs no lock of its own.
// Strings are fixed-length, blank-padded code page 1251 buffers; DATE
// variables hold the runtime's 4-byte DATE storage; DECIMAL(n,m) variables
// their packed bytes (n / 2 + 1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pw::app {

struct Globals {
  Globals();

  // GLO:StNameIniFile: full path of penwick.INI (1251), of any length.
  std::string st_name_ini_file;
  char encrypt[20];            // GLO:Encrypt: owner of the encrypted book files
  char user_name[20];          // GLO:UserName
  uint8_t password = 0;        // GLO:Password: 0 none, 1 full, 2 logged-in full, 3 restricted
  char select_import[20];      // GLO:SelectImport: "1.2", "1.33" or "1.34"
  uint8_t first_import = 0;    // GLO:FirstImport
  uint8_t close = 0;           // GLO:Close
  uint8_t prop_report = 0;     // GLO:PropReport
  uint8_t date[4];             // GLO:Date (DATE)
  uint8_t date_begin[4];       // GLO:DateBegin (DATE)
  uint8_t date_end[4];         // GLO:DateEnd (DATE)
  uint8_t filter_date = 0;     // GLO:FilterDate
  char flag_ar_cost[7];        // GLO:FlagArCost: "Доход", "Расход" or "Все"
  char category[50];           // GLO:Category
  char place[50];              // GLO:Place
  char person[50];             // GLO:Person
  char firm[50];               // GLO:Firm
  uint8_t filter_category = 0;
  uint8_t filter_place = 0;
  uint8_t filter_person = 0;
  uint8_t filter_firm = 0;
  char currency[3];  // GLO:Currency
  uint8_t filter_currency = 0;
  uint8_t rate_currency[4];  // GLO:RateCurrency DECIMAL(7,2)
  uint8_t sum_cost[9];       // GLO:SumCost DECIMAL(17,2)
  uint8_t sum_arrival[9];    // GLO:SumArrival DECIMAL(17,2)
  uint8_t balans[9];         // GLO:Balans DECIMAL(17,2)
  uint8_t cost_rate_currency[9];
  uint8_t arrival_rate_currency[9];
  uint8_t sum_cost_rate_currency[9];
  uint8_t sum_arrival_rate_currency[9];
  int32_t global_request = 0;   // GlobalRequest
  int32_t global_response = 0;  // GlobalResponse
  int32_t save_error_code = 0;  // SaveErrorCode
  int32_t save_file_error_code = 0;
  char save_error[255];       // SaveError
  char save_file_error[255];  // SaveFileError

  // Name variables of the import and export files (set before use).
  char tally_name[256];
  char tally133_name[256];
  char tally134_name[256];

  // Use counters of the open/close pairs (X::USED).
  int32_t penwick_used = 0;
  int32_t currency_used = 0;
  int32_t person_used = 0;
  int32_t place_used = 0;
  int32_t category_used = 0;
  int32_t firm_used = 0;
  int32_t passw_used = 0;
};

// The process-wide instance.
extern Globals glo;

// Back to the initial values (tests, a fresh session).
void ResetGlobals();

// Assigns `text` to a fixed-length buffer: cut or blank-padded.
void AssignText(char* buffer, size_t size, std::string_view text);
template <size_t N>
void AssignText(char (&buffer)[N], std::string_view text) {
  AssignText(buffer, N, text);
}
// A variable without a fixed length takes the text whole.
inline void AssignText(std::string& variable, std::string_view text) { variable.assign(text); }
// The buffer's text without trailing blanks.
std::string_view ClippedText(const char* buffer, size_t size);
template <size_t N>
std::string_view ClippedText(const char (&buffer)[N]) {
  return ClippedText(buffer, N);
}
inline std::string_view ClippedText(const std::string& variable) {
  return ClippedText(variable.data(), variable.size());
}

}  // namespace pw::app
