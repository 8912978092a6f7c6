#include "core/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace pw {

// Digit-level helpers with access to the cells. Magnitudes ignore signs.
struct DecimalOps {
  static int CompareMagnitude(const Decimal& a, const Decimal& b) {
    const int hi = std::max(a.hi_, b.hi_);
    const int lo = std::min(a.lo_, b.lo_);
    for (int c = hi; c >= lo; --c) {
      const int da = a.Digit(c), db = b.Digit(c);
      if (da != db) return da < db ? -1 : 1;
    }
    return 0;
  }

  // r := |a| + |b|; a carry out of the top cell is lost with the window.
  static void AddMagnitudes(const Decimal& a, const Decimal& b, Decimal& r) {
    const int lo = std::min(a.lo_, b.lo_);
    const int hi = std::max(a.hi_, b.hi_);
    int carry = 0;
    for (int c = lo; c <= hi; ++c) {
      int s = a.Digit(c) + b.Digit(c) + carry;
      carry = s >= 10 ? 1 : 0;
      r.digits_[c] = static_cast<uint8_t>(s - 10 * carry);
    }
    r.lo_ = static_cast<int8_t>(lo);
    r.hi_ = static_cast<int8_t>(hi);
    if (carry && hi + 1 < Decimal::kCells) {
      r.digits_[hi + 1] = 1;
      r.hi_ = static_cast<int8_t>(hi + 1);
    }
  }

  // r := |a| - |b| where |a| >= |b|.
  static void SubtractMagnitudes(const Decimal& a, const Decimal& b, Decimal& r) {
    const int lo = std::min(a.lo_, b.lo_);
    const int hi = std::max(a.hi_, b.hi_);
    int borrow = 0;
    for (int c = lo; c <= hi; ++c) {
      int d = a.Digit(c) - b.Digit(c) - borrow;
      borrow = d < 0 ? 1 : 0;
      r.digits_[c] = static_cast<uint8_t>(d + 10 * borrow);
    }
    r.lo_ = static_cast<int8_t>(lo);
    r.hi_ = static_cast<int8_t>(hi);
  }

  static Decimal SignedSum(const Decimal& a, const Decimal& b, bool b_negative) {
    Decimal r;
    if (a.negative_ == static_cast<uint8_t>(b_negative)) {
      AddMagnitudes(a, b, r);
      r.negative_ = a.negative_;
    } else {
      const int c = CompareMagnitude(a, b);
      if (c == 0) return Decimal();
      if (c > 0) {
        SubtractMagnitudes(a, b, r);
        r.negative_ = a.negative_;
      } else {
        SubtractMagnitudes(b, a, r);
        r.negative_ = b_negative ? 1 : 0;
      }
    }
    r.Normalise();
    return r;
  }

  // Loads digits given most significant first; digit k goes to cell
  // top_cell - k. Cells outside the window are skipped.
  static void PlaceDigits(Decimal& r, const char* digits, int count, int top_cell) {
    for (int k = 0; k < count; ++k) {
      const int cell = top_cell - k;
      if (cell < 0) break;
      if (cell < Decimal::kCells) r.digits_[cell] = static_cast<uint8_t>(digits[k] - '0');
    }
    r.lo_ = 0;
    r.hi_ = Decimal::kCells - 1;
  }

  static int LowestNonZero(const Decimal& d) {
    for (int c = d.lo_; c <= d.hi_; ++c)
      if (d.digits_[c]) return c;
    return -1;
  }
  static int HighestNonZero(const Decimal& d) {
    for (int c = d.hi_; c >= d.lo_; --c)
      if (d.digits_[c]) return c;
    return -1;
  }

  // Rounds or cuts below `places` fraction digits.
  static Decimal Cut(const Decimal& d, int places, bool round) {
    places = std::clamp(places, 0, Decimal::kMaxPlaces);
    const int keep = Decimal::kUnitsCell - places;  // lowest kept cell
    if (d.lo_ >= keep) return d;
    Decimal r = d;
    const int deciding = r.digits_[keep - 1];
    for (int c = r.lo_; c < keep; ++c) r.digits_[c] = 0;
    r.lo_ = static_cast<int8_t>(keep);
    if (round && deciding >= 5) {
      int c = keep;
      while (c < Decimal::kCells && r.digits_[c] == 9) r.digits_[c++] = 0;
      if (c < Decimal::kCells) {
        ++r.digits_[c];
        if (c > r.hi_) r.hi_ = static_cast<int8_t>(c);
      }
    }
    r.Normalise();
    return r;
  }

  // Digit k (most significant first) of a packed field lies in nibble
  // k + first_nibble; nibble 2i is the high half of byte i. A nibble above
  // 9 reads as 0, so a damaged field cannot put a non-digit into a cell.
  static Decimal Unpack(const uint8_t* bytes, int size, int places, int first_nibble, bool negative) {
    Decimal r;
    const int count = 2 * size - 1;
    const int64_t top = int64_t{Decimal::kUnitsCell} + count - 1 - places;
    for (int k = 0; k < count; ++k) {
      const int64_t cell = top - k;
      if (cell >= Decimal::kCells) continue;
      if (cell < 0) break;
      const int nibble = k + first_nibble;
      const unsigned value = nibble % 2 == 0 ? bytes[nibble / 2] >> 4 : bytes[nibble / 2] & 0x0F;
      r.digits_[cell] = value <= 9 ? static_cast<uint8_t>(value) : 0;
    }
    r.lo_ = 0;
    r.hi_ = Decimal::kCells - 1;
    r.negative_ = negative ? 1 : 0;
    r.Normalise();
    return r;
  }

  static Decimal Divide(const Decimal& a, const Decimal& b);
};

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Long division over a work area wide enough for every shift of the
// divisor: index = cell + kShift covers cells -32..95.
constexpr int kShift = 32;
constexpr int kWork = 128;

}  // namespace

Decimal DecimalOps::Divide(const Decimal& a, const Decimal& b) {
  const int bh = HighestNonZero(b);
  if (bh < 0) return Decimal();  // division by zero gives zero
  const int bl = LowestNonZero(b);
  Decimal q;
  if (a.IsZero()) return q;

  uint8_t rem[kWork] = {};
  int rem_top = -1;  // highest non-zero index of rem
  for (int c = a.lo_; c <= a.hi_; ++c) {
    rem[c + kShift] = a.digits_[c];
    if (a.digits_[c]) rem_top = c + kShift;
  }

  // Quotient cell k pairs with the divisor shifted by k - 32 cells; the
  // shifted divisor's top index is bh + k. Cells above 63 are computed (so
  // the remainder stays right) and then lost with the window. Throughout,
  // the remainder is below ten times the shifted divisor, so its top index
  // is at most bh + k + 1.
  const int lead = b.digits_[bh] * 10 + b.Digit(bh - 1) + 1;  // above the divisor's first two digits
  for (int k = kWork - 1 - kShift - bh; k >= 0; --k) {
    if (rem_top < 0) break;  // exact: every further digit is 0
    const int top = bh + k;  // index of the shifted divisor's top digit
    const int low = bl + k;
    if (rem_top < top) continue;
    // Subtracts m times the shifted divisor.
    auto subtract = [&](int m) {
      int borrow = 0;
      for (int i = low; i <= top + 1; ++i) {
        int d = rem[i] - m * (i <= top ? b.digits_[i - k] : 0) - borrow;
        borrow = d < 0 ? (9 - d) / 10 : 0;
        rem[i] = static_cast<uint8_t>(d + 10 * borrow);
      }
      rem_top = top + 1;
      while (rem_top >= 0 && rem[rem_top] == 0) --rem_top;
    };
    auto at_least_divisor = [&] {
      if (rem_top != top) return rem_top > top;
      for (int i = top; i >= low; --i)
        if (rem[i] != b.digits_[i - k]) return rem[i] > b.digits_[i - k];
      return true;
    };
    // The estimate from the leading digits is never too large and at most
    // two short; the loop below makes up the difference.
    const int leading = rem[top + 1] * 100 + rem[top] * 10 + (top >= 1 ? rem[top - 1] : 0);
    int digit = std::min(leading / lead, 9);
    if (digit > 0) subtract(digit);
    while (at_least_divisor()) {
      subtract(1);
      ++digit;
    }
    if (digit && k < Decimal::kCells) q.digits_[k] = static_cast<uint8_t>(digit);
  }
  q.lo_ = 0;
  q.hi_ = Decimal::kCells - 1;
  q.negative_ = a.negative_ ^ b.negative_;
  q.Normalise();
  return q;
}

void Decimal::Normalise() {
  if (lo_ > kUnitsCell) lo_ = kUnitsCell;
  if (hi_ < kUnitsCell) hi_ = kUnitsCell;
  while (hi_ > kUnitsCell && digits_[hi_] == 0) --hi_;
  while (lo_ < kUnitsCell && digits_[lo_] == 0) ++lo_;
  if (lo_ == hi_ && digits_[lo_] == 0) negative_ = 0;
}

Decimal Decimal::FromLong(int64_t value) {
  Decimal r;
  uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  r.negative_ = value < 0 ? 1 : 0;
  int c = kUnitsCell;
  while (mag != 0) {
    r.digits_[c] = static_cast<uint8_t>(mag % 10);
    r.hi_ = static_cast<int8_t>(c);
    mag /= 10;
    ++c;
  }
  r.Normalise();
  return r;
}

Decimal Decimal::FromReal(double value) {
  Decimal r;
  if (!std::isfinite(value) || value == 0) return r;
  // d.dddddddddddddde+XX: 15 significant digits, correctly rounded.
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  char digits[15];
  int n = 0;
  const char* p = buf;
  for (; p != res.ptr && *p != 'e'; ++p)
    if (IsDigit(*p) && n < 15) digits[n++] = *p;
  int exponent = 0;
  if (p != res.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, exponent);
  if (exponent > 2 * kCells || exponent < -2 * kCells) return r;  // far outside the window
  DecimalOps::PlaceDigits(r, digits, n, kUnitsCell + exponent);
  r.negative_ = value < 0 ? 1 : 0;
  r.Normalise();
  return r;
}

Decimal Decimal::FromText(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && text[i] == '-') {
    negative = true;
    ++i;
  }
  const size_t int_begin = i;
  while (i < n && IsDigit(text[i])) ++i;
  const size_t int_end = i;
  size_t frac_begin = i, frac_end = i;
  int exponent = 0;
  if (i < n && text[i] == '.') {
    frac_begin = ++i;
    while (i < n && IsDigit(text[i])) ++i;
    frac_end = i;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
      ++i;
      bool exp_negative = false;
      if (i < n && text[i] == '-') {
        exp_negative = true;
        ++i;
      }
      uint8_t e = 0;  // the exponent is kept modulo 256
      while (i < n && IsDigit(text[i])) e = static_cast<uint8_t>(e * 10 + (text[i++] - '0'));
      exponent = exp_negative ? -static_cast<int>(e) : e;
    }
  }

  Decimal r;
  // Any number of digits may be written; only cells inside the window are
  // stored, so the integer loop skips what lies above cell 63.
  const size_t int_count = int_end - int_begin;
  for (size_t k = 0; k < int_count; ++k) {
    const int64_t cell = kUnitsCell + static_cast<int64_t>(int_count - 1 - k) + exponent;
    if (cell >= kCells) continue;
    if (cell < 0) break;
    r.digits_[cell] = static_cast<uint8_t>(text[int_begin + k] - '0');
  }
  for (size_t k = 0; frac_begin + k < frac_end; ++k) {
    const int64_t cell = kUnitsCell - 1 - static_cast<int64_t>(k) + exponent;
    if (cell < 0) break;
    if (cell < kCells) r.digits_[cell] = static_cast<uint8_t>(text[frac_begin + k] - '0');
  }
  r.lo_ = 0;
  r.hi_ = kCells - 1;
  r.negative_ = negative ? 1 : 0;
  r.Normalise();
  return r;
}

Decimal Decimal::FromPacked(const uint8_t* bytes, int size, int places) {
  if (size <= 0) return Decimal();
  return DecimalOps::Unpack(bytes, size, places, 1, (bytes[0] >> 4) != 0);
}

Decimal Decimal::FromPdecimal(const uint8_t* bytes, int size, int places) {
  if (size <= 0) return Decimal();
  return DecimalOps::Unpack(bytes, size, places, 0, (bytes[size - 1] & 0x0F) == 0x0D);
}

void Decimal::StorePacked(uint8_t* bytes, int size, int places) const {
  if (size <= 0) return;
  const Decimal r = Rounded(places);
  const int count = 2 * size - 1;
  const int top = kUnitsCell + count - 1 - places;
  bytes[0] = r.negative_ ? 0xF0 : 0x00;
  for (int k = 0; k < count; ++k) {
    const uint8_t d = static_cast<uint8_t>(r.Digit(top - k));
    const int pos = k + 1;
    if (pos % 2 == 0)
      bytes[pos / 2] = static_cast<uint8_t>(d << 4);
    else
      bytes[pos / 2] = static_cast<uint8_t>(bytes[pos / 2] | d);
  }
}

void Decimal::StorePdecimal(uint8_t* bytes, int size, int places) const {
  if (size <= 0) return;
  const Decimal r = Rounded(places);
  const int count = 2 * size - 1;
  const int top = kUnitsCell + count - 1 - places;
  for (int k = 0; k < count; ++k) {
    const uint8_t d = static_cast<uint8_t>(r.Digit(top - k));
    if (k % 2 == 0)
      bytes[k / 2] = static_cast<uint8_t>(d << 4);
    else
      bytes[k / 2] = static_cast<uint8_t>(bytes[k / 2] | d);
  }
  bytes[size - 1] = static_cast<uint8_t>(bytes[size - 1] | (r.negative_ ? 0x0D : 0x0F));
}

int64_t Decimal::ToInt64() const {
  constexpr int kMaxDigits = 19;  // every 19-digit magnitude fits a uint64_t
  uint64_t mag = 0;
  bool over = hi_ - kUnitsCell + 1 > kMaxDigits;
  if (!over)
    for (int c = hi_; c >= kUnitsCell; --c) mag = mag * 10 + digits_[c];
  const uint64_t limit = negative_ ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (over || mag > limit)
    return negative_ ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return negative_ ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
}

int32_t Decimal::ToLong() const {
  const int64_t v = ToInt64();
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

double Decimal::ToReal() const {
  // Every digit, then the exponent of the lowest: the library rounds the
  // whole digit string correctly, independent of the C locale.
  char buf[kCells + 8];
  int n = 0;
  for (int c = hi_; c >= lo_; --c) buf[n++] = static_cast<char>('0' + digits_[c]);
  buf[n++] = 'e';
  const auto end = std::to_chars(buf + n, buf + sizeof buf, lo_ - kUnitsCell).ptr;
  double v = 0;
  std::from_chars(buf, end, v);
  return negative_ ? -v : v;
}

std::string Decimal::ToText() const {
  std::string s;
  s.reserve(kCells + 3);
  if (negative_ && !IsZero()) s += '-';
  int top = hi_;
  while (top > kUnitsCell && digits_[top] == 0) --top;
  for (int c = top; c >= kUnitsCell; --c) s += static_cast<char>('0' + digits_[c]);
  int low = lo_;
  while (low < kUnitsCell && digits_[low] == 0) ++low;
  if (low < kUnitsCell) {
    s += '.';
    for (int c = kUnitsCell - 1; c >= low; --c) s += static_cast<char>('0' + digits_[c]);
  }
  return s;
}

Decimal Decimal::Rounded(int places) const { return DecimalOps::Cut(*this, places, true); }
Decimal Decimal::Truncated(int places) const { return DecimalOps::Cut(*this, places, false); }

bool Decimal::IsZero() const {
  for (int c = lo_; c <= hi_; ++c)
    if (digits_[c]) return false;
  return true;
}

bool Decimal::IsNegative() const { return negative_ && !IsZero(); }

int Decimal::IntegerDigits() const {
  const int top = DecimalOps::HighestNonZero(*this);
  return top >= kUnitsCell ? top - kUnitsCell + 1 : 0;
}

int Decimal::FractionDigits() const {
  const int low = DecimalOps::LowestNonZero(*this);
  return low >= 0 && low < kUnitsCell ? kUnitsCell - low : 0;
}

Decimal Decimal::operator-() const {
  Decimal r = *this;
  r.negative_ = r.negative_ ? 0 : 1;
  r.Normalise();
  return r;
}

Decimal Decimal::Abs() const {
  Decimal r = *this;
  r.negative_ = 0;
  return r;
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  return DecimalOps::SignedSum(a, b, b.negative_ != 0);
}
Decimal operator-(const Decimal& a, const Decimal& b) {
  return DecimalOps::SignedSum(a, b, b.negative_ == 0);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  // Product cell = i + j - 32; acc is indexed by i + j, so acc index 32
  // is cell 0. Everything below cell 0 is cut, carries included first.
  int acc[2 * Decimal::kCells + 2] = {};
  const int alo = DecimalOps::LowestNonZero(a), blo = DecimalOps::LowestNonZero(b);
  if (alo < 0 || blo < 0) return Decimal();
  const int ahi = DecimalOps::HighestNonZero(a), bhi = DecimalOps::HighestNonZero(b);
  for (int i = alo; i <= ahi; ++i) {
    const int da = a.digits_[i];
    if (!da) continue;
    for (int j = blo; j <= bhi; ++j) acc[i + j] += da * b.digits_[j];
  }
  const int top = std::min(ahi + bhi + 2, 2 * Decimal::kCells);
  for (int k = alo + blo; k < top; ++k) {
    acc[k + 1] += acc[k] / 10;
    acc[k] %= 10;
  }
  Decimal r;
  for (int c = 0; c < Decimal::kCells; ++c) r.digits_[c] = static_cast<uint8_t>(acc[c + Decimal::kUnitsCell]);
  r.lo_ = 0;
  r.hi_ = Decimal::kCells - 1;
  r.negative_ = a.negative_ ^ b.negative_;
  r.Normalise();
  return r;
}

Decimal operator/(const Decimal& a, const Decimal& b) { return DecimalOps::Divide(a, b); }

Decimal Decimal::Pow(int32_t exponent) const {
  int64_t n = exponent;
  const bool invert = n < 0;
  if (invert) n = -n;
  Decimal result = FromLong(1);
  Decimal base = *this;
  while (n > 0) {
    if (n & 1) result = result * base;
    n >>= 1;
    if (n > 0) base = base * base;
  }
  return invert ? FromLong(1) / result : result;
}

int Decimal::Compare(const Decimal& a, const Decimal& b) {
  const bool an = a.IsNegative(), bn = b.IsNegative();
  if (an != bn) return an ? -1 : 1;
  const int m = DecimalOps::CompareMagnitude(a, b);
  return an ? -m : m;
}

}  // namespace pw
