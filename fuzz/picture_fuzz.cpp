// Compiles the input as a picture text and runs FORMAT and DEFORMAT through
// it. The first byte splits the input: that many bytes (modulo 128) are the
// picture text, the rest is the typed text for DEFORMAT and @S/@K values.
// The typed text also stands in for the settings behind @D17, @D18, @T7 and
// @T8 and for a month name, which come from the user's system settings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dates.h"
#include "core/decimal.h"
#include "core/locale.h"
#include "core/picture.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void Exercise(std::string_view picture_text, std::string_view typed) {
  const pw::Picture p = pw::CompilePicture(picture_text);
  Check(p.cell_count >= 0 && p.cell_count <= pw::Picture::kMaxCells);
  Check(p.width >= 0 && p.width <= 255);
  const size_t width = static_cast<size_t>(p.width);
  const bool bounded = !p.IsEmpty();

  static const char* const kNumbers[] = {"0", "-1234.5", "0.005", "99999999999999999999999999999999.9",
                                         "-0.00000000000000000000000000000001"};
  for (const char* n : kNumbers) {
    const std::string shown = pw::FormatNumber(pw::Decimal::FromText(n), p);
    Check(!bounded || shown.size() <= width);
    pw::Deformat(shown, p);
  }
  for (int32_t n : {INT32_MIN, -1, 0, 1, pw::kFirstDay, 73116, pw::kLastDay, pw::kLastTime, INT32_MAX}) {
    const std::string date = pw::FormatDate(n, p);
    const std::string time = pw::FormatTime(n, p);
    Check(!bounded || (date.size() <= width && time.size() <= width));
    pw::Deformat(date, p);
    pw::Deformat(time, p);
  }
  const std::string text = pw::FormatText(typed, p);
  Check(!bounded || text.size() <= width);
  pw::FormatValueText(typed, p);
  pw::Deformat(typed, p);
  pw::Deformat(text, p);
}

// The century reference year must not depend on the machine's clock.
class FixedClock : public pw::LocalClock {
 public:
  void Now(pw::DateRecord& date, pw::TimeRecord& time) const override {
    date.year = 2026;
    date.month = 6;
    date.day = 15;
    time = pw::TimeRecord{};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FixedClock clock;
  static const bool clock_set = (pw::SetLocalClock(&clock), true);
  (void)clock_set;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Exercise(input, input);  // the whole input as the picture text
  if (size == 0) return 0;
  const size_t split = std::min<size_t>(static_cast<uint8_t>(input[0]) % 128, size - 1);
  const std::string_view picture = input.substr(1, split);
  const std::string_view typed = input.substr(1 + split);
  Exercise(picture, typed);

  pw::LocaleTables& locale = pw::Locale();
  const pw::LocaleTables saved = locale;
  locale.s_short_date = std::string(typed);
  locale.s_long_date = std::string(picture);
  locale.s_time = std::string(typed.substr(0, 3));
  locale.i_time = size % 2;
  locale.i_tlzero = size % 3 == 0;
  locale.month_long[2] = std::string(picture);  // March, the month of 73116
  locale.am = std::string(typed.substr(0, 2));
  locale.pm = std::string(picture.substr(0, 2));
  for (const char* system : {"@D17", "@D18", "@T7", "@T8", "@D4", "@T3"}) Exercise(system, typed);
  locale = saved;
  return 0;
}
