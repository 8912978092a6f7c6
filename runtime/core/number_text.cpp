// Number <-> text conversions that never consult the C library's locale:
// everything goes through std::to_chars / std::from_chars.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/value.h"

namespace pw {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

size_t LongToChars(int64_t value, char* out) {
  // to_chars writes the decimal digits and any '-' into the kMaxLongText-byte buffer and adds no
  // terminator; the count returned is the length of the text.
  return static_cast<size_t>(std::to_chars(out, out + kMaxLongText, value).ptr - out);
}

std::string LongToText(int64_t value) {
  char buf[kMaxLongText];
  return std::string(buf, LongToChars(value, buf));
}

// Fourteen significant digits; fixed notation while the decimal exponent
// lies in -4..13, otherwise d.dddE+XX (at least two exponent digits).
size_t RealToChars(double value, char* out) {
  char* p = out;
  if (std::isnan(value)) {
    std::memcpy(out, "NAN", 3);
    return 3;
  }
  // A negative zero gets no sign and falls through to the plain "0" below; negative infinity shows
  // as "-INF".
  if (std::signbit(value) && value != 0) *p++ = '-';
  value = std::fabs(value);
  if (std::isinf(value)) {
    std::memcpy(p, "INF", 3);
    return static_cast<size_t>(p + 3 - out);
  }
  if (value == 0) {
    out[0] = '0';
    return 1;
  }
  char sci[32];
  // Precision 13 in scientific form gives fourteen significant digits, already rounded by
  // to_chars: 1.0/3 becomes "3.3333333333333e-01".
  const char* end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 13).ptr;
  char digits[14];
  int count = 0;
  const char* s = sci;
  // The loop collects the mantissa digits and skips the point; it stops at 'e', which leaves s
  // pointing at the exponent.
  for (; s != end && *s != 'e'; ++s)
    if (IsDigit(*s) && count < 14) digits[count++] = *s;
  int exponent = 0;
  // The exponent's '+' is skipped because from_chars rejects it, while a '-' is left for
  // from_chars to read.
  if (s != end) std::from_chars(s + (s[1] == '+' ? 2 : 1), end, exponent);
  while (count > 1 && digits[count - 1] == '0') --count;

  // The trailing zeros have just been trimmed. 1e14 gives "1E+14" and 0.00001 gives "1E-05", but
  // 0.0001 (exponent -4) stays "0.0001".
  if (exponent < -4 || exponent >= 14) {
    *p++ = digits[0];
    if (count > 1) {
      *p++ = '.';
      for (int k = 1; k < count; ++k) *p++ = digits[k];
    }
    *p++ = 'E';
    *p++ = exponent < 0 ? '-' : '+';
    const int mag = exponent < 0 ? -exponent : exponent;
    if (mag < 10) *p++ = '0';
    p = std::to_chars(p, p + 3, mag).ptr;
  } else if (exponent >= 0) {
    // Integer positions beyond the kept digits are padded with '0': 1500.0 trims to digits "15"
    // with exponent 3 and prints "1500".
    for (int k = 0; k <= exponent; ++k) *p++ = k < count ? digits[k] : '0';
    if (count > exponent + 1) {
      *p++ = '.';
      for (int k = exponent + 1; k < count; ++k) *p++ = digits[k];
    }
  } else {
    *p++ = '0';
    *p++ = '.';
    // -exponent-1 zeros go between the point and the digits: 0.0025 has exponent -3 and digits
    // "25", so it prints "0.0025".
    for (int k = 1; k < -exponent; ++k) *p++ = '0';
    for (int k = 0; k < count; ++k) *p++ = digits[k];
  }
  return static_cast<size_t>(p - out);
}

std::string RealToText(double value) {
  char buf[kMaxRealText];
  return std::string(buf, RealToChars(value, buf));
}

double TextToReal(std::string_view text, size_t* consumed) {
  // consumed stays 0, and the result is 0, when no mantissa digit is found, even after spaces or a
  // sign.
  if (consumed) *consumed = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t mantissa = i;
  // Decimal magnitude of the leading digit, to tell overflow from underflow.
  int64_t magnitude = 0;
  bool seen_non_zero = false;
  size_t digits = 0;
  // "0.05" ends with magnitude -1 and "123" with 3.
  while (i < n && IsDigit(text[i])) {
    if (text[i] != '0') seen_non_zero = true;
    if (seen_non_zero) ++magnitude;
    ++i;
    ++digits;
  }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) {
      if (!seen_non_zero) {
        if (text[i] != '0')
          seen_non_zero = true;
        else
          --magnitude;
      }
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    bool exp_negative = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) exp_negative = text[j++] == '-';
    // The exponent is taken only when a digit follows: in "1e" or "1e+" only the "1" is consumed.
    if (j < n && IsDigit(text[j])) {
      int64_t e = 0;
      while (j < n && IsDigit(text[j])) {
        // Digits past the cap are still consumed, so a huge exponent saturates instead of
        // overflowing.
        if (e < 1000000) e = e * 10 + (text[j] - '0');
        ++j;
      }
      magnitude += exp_negative ? -e : e;
      i = j;
    }
  }
  if (consumed) *consumed = i;

  // from_chars takes no '+'; the sign is applied afterwards.
  double value = 0;
  const auto res =
      std::from_chars(text.data() + mantissa, text.data() + i, value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    errno = ERANGE;  // the platform's range-error indication
    // The magnitude picks the side of the range. "1e400" has magnitude 401 and gives infinity,
    // while "1e-400" gives 0.
    value = seen_non_zero && magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

int Numeric(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() > 39) text = text.substr(0, 39);
  // An empty text, or one made only of blanks, counts as numeric.
  if (text.empty()) return 1;
  size_t used = 0;
  TextToReal(text, &used);
  // The whole remaining text must be a number: "12x" and a lone "-" give 0.
  return used == text.size() ? 1 : 0;
}

int32_t RealToLong(double value) {
  if (std::isnan(value)) return 0;
  // Values out of range saturate at the int32 limits, and NaN gives 0. Everything else truncates,
  // so -2.7 gives -2.
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);  // truncates toward zero
}

}  // namespace pw
