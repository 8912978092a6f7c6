// Decimal accumulators and the decimal work stack.
//
// A Decimal is one unpacked accumulator: 64 digit cells, one decimal digit
// each. Cell 32 holds the units, cells 33..63 the tens upward, cells 31..0
// the tenths downward, so a value has at most 32 integer and 32 fraction
// digits. Results that do not fit are cut (high integer digits, low
// fraction digits), never reported. Rounding is half away from zero, decided
// by the first dropped digit only (2.3449 to 2 places is 2.34).
//
// Packed storage (DECIMAL and PDECIMAL of n bytes hold 2n - 1 digits):
//   DECIMAL:  high nibble of byte 0 is the sign (0 positive, F written for
//             negative, any non-zero read as negative), then the digits.
//   PDECIMAL: the digits, then the sign in the low nibble of the last byte
//             (D negative, F written for positive; only D read as negative).
//   DECIMAL(5,2) -123.45 = F1 23 45; PDECIMAL(5,2) -123.45 = 12 34 5D.
//   A digit nibble above 9 (damaged storage) reads as 0.
//
// Every result is normalised: zero is never negative, so a value that
// rounds to zero is stored with the positive sign.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pw {

class Decimal {
 public:
  static constexpr int kCells = 64;
  static constexpr int kUnitsCell = 32;
  static constexpr int kMaxPlaces = 32;

  Decimal() = default;  // zero

  static Decimal FromLong(int64_t value);
  // The value's 15 significant digits, placed by its decimal exponent;
  // NaN and infinities give 0.
  static Decimal FromReal(double value);
  // Text-to-number rule: leading blanks, optional '-', digits, optional
  // point and fraction, then (only after a point) E/e with an optional '-'
  // and digits taken modulo 256. Ends at the first character that does
  // not fit; no digits gives 0. Never writes past the accumulator.
  static Decimal FromText(std::string_view text);
  static Decimal FromPacked(const uint8_t* bytes, int size, int places);
  static Decimal FromPdecimal(const uint8_t* bytes, int size, int places);

  // Round to `places`, then pack into `size` bytes; lost high digits are
  // dropped without notice.
  void StorePacked(uint8_t* bytes, int size, int places) const;
  void StorePdecimal(uint8_t* bytes, int size, int places) const;

  // Integer part, truncated toward zero; saturates at the int32 limits.
  int32_t ToLong() const;
  // The same, saturating at the int64 limits (ULONG targets use this).
  int64_t ToInt64() const;
  double ToReal() const;
  // Minimal text: '-' for a negative non-zero value, integer digits without
  // leading zeros ('0' when none), '.' and the fraction without trailing
  // zeros only when there is a fraction. 12.50 -> "12.5", 3.00 -> "3".
  std::string ToText() const;

  Decimal Rounded(int places) const;
  Decimal Truncated(int places) const;

  bool IsZero() const;
  bool IsNegative() const;  // false for zero
  int Digit(int cell) const {
    return cell >= 0 && cell < kCells && cell >= lo_ && cell <= hi_ ? digits_[cell] : 0;
  }
  // Number of integer digits (0 when |value| < 1) and of fraction digits,
  // ignoring leading and trailing zeros.
  int IntegerDigits() const;
  int FractionDigits() const;

  Decimal operator-() const;
  Decimal Abs() const;
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  // Long division; the quotient carries every fraction digit the window
  // holds (32, truncated), so a later store rounds on the deciding digit.
  // Division by zero gives zero.
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  // Integer exponent by repeated squaring; negative: 1 / positive power
  // (so 0 to a negative power is 0); exponent 0 gives 1.
  Decimal Pow(int32_t exponent) const;

  // -1, 0, 1.
  static int Compare(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return Compare(a, b) == 0; }
  friend bool operator<(const Decimal& a, const Decimal& b) { return Compare(a, b) < 0; }

 private:
  friend struct DecimalOps;
  // Trims leading and trailing zero cells (the used range always keeps the
  // units cell) and clears the sign of zero.
  void Normalise();
  // Invariant: cells outside [lo_, hi_] are zero; lo_ <= kUnitsCell <= hi_
  // after Normalise.
  uint8_t digits_[kCells] = {};
  uint8_t negative_ = 0;
  int8_t lo_ = kUnitsCell;  // lowest used cell
  int8_t hi_ = kUnitsCell;  // highest used cell
};

// Runtime errors of the decimal work stack (reported with the message
// "String Stack Error", like every string-stack error).
constexpr int kDecimalStackOverflow = 502;   // an eleventh push
constexpr int kDecimalStackUnderflow = 503;  // an operand missing

// The decimal work stack of ten accumulators. A binary operation leaves its
// result in the lower entry. Pushing beyond ten or using a missing operand
// is a programming error: it reports runtime error 502 or 503; when the
// halt hook lets the program go on, the push is ignored and a missing
// operand reads as zero.
class DecimalStack {
 public:
  static constexpr int kCapacity = 10;

  void Push(const Decimal& d);
  void PushLong(int64_t v) { Push(Decimal::FromLong(v)); }
  void PushReal(double v) { Push(Decimal::FromReal(v)); }
  void PushText(std::string_view t) { Push(Decimal::FromText(t)); }
  void PushPacked(const uint8_t* p, int size, int places) { Push(Decimal::FromPacked(p, size, places)); }
  void PushPdecimal(const uint8_t* p, int size, int places) { Push(Decimal::FromPdecimal(p, size, places)); }

  Decimal Pop();
  const Decimal& Top() const;
  void StorePacked(uint8_t* p, int size, int places) { Pop().StorePacked(p, size, places); }
  void StorePdecimal(uint8_t* p, int size, int places) { Pop().StorePdecimal(p, size, places); }
  int32_t StoreLong() { return Pop().ToLong(); }
  // Pushes the minimal text of the top onto the string stack and drops it.
  void StoreAsText();

  void Add();
  void Subtract();
  void ReverseSubtract();
  void Multiply();
  void Divide();
  void Power();  // lower ^ (integer part of top)
  void Negate();
  void Absolute();
  int Compare();  // lower vs top, both dropped
  bool TestZero() const;

  int Count() const { return count_; }

 private:
  Decimal entries_[kCapacity];
  int count_ = 0;
};

}  // namespace pw
