// Value types: type codes, storage helpers and typed value references.
//
// A ValueRef stands for one storage location of a known type (a variable,
// a record field, a constant or a temporary). Records are byte buffers:
// fields are read and written byte by byte, little-endian, unaligned.
// Dates held in DATE storage are packed (day, month, year16); a DATE
// reference reads and writes them as day numbers.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/decimal.h"

namespace pw {

enum TypeCode : uint8_t {
  kEnd = 0,
  kByte = 1,
  kShort = 2,
  kUShort = 3,
  kDate = 4,
  kTime = 5,
  kLong = 6,
  kULong = 7,
  kSReal = 8,
  kReal = 9,
  kDecimal = 10,
  kPDecimal = 11,
  kDum1 = 12,
  kBFloat4 = 13,
  kBFloat8 = 14,
  kAny = 15,
  kTempUfo = 16,
  kString = 18,
  kCString = 19,
  kPString = 20,
  kMemo = 21,
  kGroup = 22,
  kClass = 23,
  kArray = 24,
  kField = 25,
  kQueue = 26,
  kBlob = 27,
  kStackStr = 28,
  kPicture = 29,
  kStdNum = 30,
};

// "BYTE", "SHORT", ...; "(17)" for 17, "UNKNOWN" outside 0..30.
std::string_view TypeName(int code);

// Storage bytes of a type of fixed size (BYTE 1 .. REAL 8, BFLOAT4 4,
// BFLOAT8 8); 0 for the others.
int FixedSize(TypeCode type);

// Storage bytes of a DECIMAL/PDECIMAL of `digits` digits: digits / 2 + 1.
constexpr int DecimalBytes(int digits) { return digits / 2 + 1; }

// Unaligned little-endian access.
inline uint16_t LoadU16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t LoadU32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline void StoreU16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline double LoadF64(const void* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}
inline void StoreF64(void* p, double d) { std::memcpy(p, &d, 8); }
inline float LoadF32(const void* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
inline void StoreF32(void* p, float f) { std::memcpy(p, &f, 4); }

// Packed DATE <-> day number (see the header comment of dates.h).
int32_t PackedDateToDay(const uint8_t* packed);
void DayToPackedDate(int32_t day, uint8_t* packed);

// Number to text: LONG rule and the REAL rule (at most 14 significant
// digits, no trailing fraction zeros, no trailing point; decimal exponents
// outside -4..13 are written d.dddE+XX; NaN "NAN", infinities "INF" and
// "-INF"). Independent of the C library's locale.
std::string LongToText(int64_t value);
std::string RealToText(double value);
// The same texts written into a caller's buffer (no allocation); return
// the length. A REAL text is at most 21 characters ("-1.2345678901234E-100"),
// a LONG text at most 20.
constexpr size_t kMaxLongText = 20;
constexpr size_t kMaxRealText = 21;
size_t LongToChars(int64_t value, char* out);
size_t RealToChars(double value, char* out);
// The standard decimal-to-binary conversion of the leading numeric text
// (white space, sign, digits, point, exponent), locale-independent; no
// hexadecimal, infinity or NaN forms. `consumed` receives the number of
// characters used (0: no number). Out of range: +-infinity or 0, and errno
// is set to ERANGE.
double TextToReal(std::string_view text, size_t* consumed = nullptr);
// NUMERIC(text): 1 when the whole text (trailing blanks removed, at most 39
// characters) is one number for TextToReal; empty or blank is 1.
int Numeric(std::string_view text);
// Saturating conversion of a REAL to LONG, truncating toward zero (NaN 0).
int32_t RealToLong(double value);

// Error numbers of "Parameter typing error": one per operation a reference
// class may lack, in the runtime's internal-error range (the box reads
// "Internal error 12 : Parameter typing error"). Only the string classes
// convert between OEM and ANSI, so in practice 512 and 513 are the ones
// reported; the others guard an ANY reference that refers to nothing.
enum ValueOpError : int {
  kOpAssignFromStringStack = 504,
  kOpAssignFromDecimalStack = 505,
  kOpAssignLong = 506,
  kOpAssignReal = 507,
  kOpPushString = 508,
  kOpPushDecimal = 509,
  kOpGetLong = 510,
  kOpGetReal = 511,
  kOpOemToAnsi = 512,
  kOpAnsiToOem = 513,
};

// Conversions between the reference classes:
// - text to number goes through Decimal::FromText; numbers to LONG saturate
//   (DECIMAL and REAL), ULONG saturates at 0..4294967295; BYTE, SHORT and
//   USHORT keep the low bits of the LONG value;
// - BFLOAT4 and BFLOAT8 are read as IEEE single and double (they behave
//   as SREAL and REAL);
// - GROUP is a STRING of its byte size (its type code answers STRING);
// - an ANY reference answers the type, size and places of its target.
class ValueRef {
 public:
  virtual ~ValueRef() = default;

  virtual TypeCode Type() const = 0;
  virtual int Size() const = 0;  // storage bytes
  virtual int Places() const { return 0; }

  // Assign from the top of the string stack (popped), from the top of the
  // decimal stack (popped, rounded to the places), from LONG, from REAL.
  virtual void AssignFromStringStack();
  virtual void AssignFromDecimalStack();
  virtual void AssignLong(int32_t value);
  virtual void AssignReal(double value);
  // Convenience: text assigned as the runtime assigns a string result.
  void AssignText(std::string_view text);

  virtual void PushString() const;   // text form onto the string stack
  virtual void PushDecimal() const;  // onto the decimal work stack
  virtual int32_t GetLong() const;
  virtual double GetReal() const;
  // The text form (what PushString pushes), as an owned copy.
  std::string GetText() const;
  Decimal GetDecimal() const;

  // String classes only: convert the text in place between OEM and ANSI.
  virtual void OemToAnsi();
  virtual void AnsiToOem();

  // Three-way comparison (-1, 0, 1) with another reference in the common
  // type; strings compare through CompareText.
  int Compare(const ValueRef& other) const;

 protected:
  // Reports "Parameter typing error" with error number `op` (a
  // ValueOpError). Returns when a halt hook lets the program go on; callers
  // then return a neutral value.
  static void Unsupported(int op);
};

// The working type of a binary operation or comparison of two references:
// strings when one is a STRING and the other string-like (18-20, 27-29),
// else LONG when both are LONG, else REAL when either is REAL (code 9
// only), else DECIMAL. Division turns a string or REAL choice into REAL.
enum class WorkType { kString, kLong, kReal, kDecimal };
WorkType CommonType(TypeCode a, TypeCode b, bool division = false);

enum class ArithOp { kAdd, kSubtract, kMultiply, kDivide };
// Computes a op b in the common type and assigns the result to `result`
// (which may be a or b). A string working type computes in REAL, the
// operands read as numbers. LONG works in 64 bits, so a result beyond the
// LONG range reaches a wider target exactly (a LONG target saturates);
// LONG division truncates toward zero. Division by zero gives 0 in every
// working type.
void Arithmetic(ArithOp op, const ValueRef& a, const ValueRef& b, ValueRef& result);

// Makes a reference to storage at `address`. `size` is the byte size for
// DECIMAL, PDECIMAL and GROUP and the length for strings (a CSTRING or
// PSTRING of size n holds n - 1 characters); the other numbers have their
// fixed sizes. For ANY, `address` holds a ValueRef* (the target may change;
// null refers to nothing). A code without a class is fatal runtime error
// 501; when the halt hook lets the program go on, the result is null.
std::unique_ptr<ValueRef> MakeValueRef(void* address, TypeCode type, int size, int places = 0);
// A reference that refers to another (type ANY).
std::unique_ptr<ValueRef> MakeAnyRef(ValueRef* target);

// Typed variables owning their storage, for bound names of the command
// line and tests. The reference stays valid while the variable lives.
// Storage starts as zero bytes (a STRING as blanks). A type without a
// class reports error 501 and then behaves as an empty STRING.
class Variable {
 public:
  Variable(TypeCode type, int size, int places = 0);
  ValueRef& Ref() { return *ref_; }
  const ValueRef& Ref() const { return *ref_; }
  uint8_t* Data() { return storage_.get(); }

 private:
  std::unique_ptr<uint8_t[]> storage_;
  std::unique_ptr<ValueRef> ref_;
};

}  // namespace pw
