/*
 * Builds two 256-entry tables for code page 1251 from ICU, converting each byte through
 * Cp1251ToUnicode before ICU sees it. The weight table ranks bytes 2 to 254 with the "ru"
 * collator, and the case table maps each upper-case byte to its lower-case byte. The two functions
 * share no state and may be called in any order.
 */
#include "icu_collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

#include "core/codepage.h"

namespace pw::tools {

bool IcuCollationWeights(std::array<uint8_t, 256>& weights, std::string& error) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("ru"), status));
  if (U_FAILURE(status) || !collator) {
    error = std::string("no Russian collator: ") + u_errorName(status);
    return false;
  }
  auto text = [](int code) {
    return icu::UnicodeString(static_cast<UChar32>(Cp1251ToUnicode(static_cast<uint8_t>(code))));
  };
  // Insertion sort over ascending codes: an entry moves left only past
  // strictly greater ones, so equal characters keep code order.
  std::vector<int> order;
  // Bytes 0, 1 and 255 stay out of the sort and keep their own value as weight. The 253 sorted
  // codes take ranks 0..252, so weights run 2..254 and never collide with them.
  for (int code = 2; code <= 254; ++code) {
    const icu::UnicodeString s = text(code);
    size_t pos = order.size();
    while (pos > 0) {
      UErrorCode cmp_status = U_ZERO_ERROR;
      if (collator->compare(text(order[pos - 1]), s, cmp_status) != UCOL_GREATER) break;
      --pos;
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(pos), code);
  }
  weights[0] = 0;
  weights[1] = 1;
  weights[255] = 255;
  for (size_t rank = 0; rank < order.size(); ++rank) {
    // Each code's weight is its rank plus 2. For example, the first code in collation order gets
    // weight 2.
    weights[static_cast<size_t>(order[rank])] = static_cast<uint8_t>(rank + 2);
  }
  return true;
}

std::array<uint8_t, 256> IcuLowerOfUpper() {
  std::array<uint8_t, 256> lower{};
  for (int code = 0; code < 256; ++code) {
    const auto cp = static_cast<UChar32>(Cp1251ToUnicode(static_cast<uint8_t>(code)));
    if (!u_isupper(cp)) continue;
    const UChar32 l = u_tolower(cp);
    uint8_t byte;
    // The entry stays 0 when the lower-case form equals the character or has no byte in 1251.
    if (l != cp && UnicodeToCp1251(static_cast<char32_t>(l), byte)) lower[static_cast<size_t>(code)] = byte;
  }
  return lower;
}

}  // namespace pw::tools
