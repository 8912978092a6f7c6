/*
 * Supplies the type-code helpers, the packed DATE conversion and the base ValueRef behaviour that
 * the concrete reference classes override. Each base operation reports a typing error, and those
 * that consume or produce a work-stack entry still pop or push one, so the stacks stay balanced if
 * the program goes on. Comparison and arithmetic first pick a working type with CommonType, read
 * both operands in it, and store the outcome through the result's own assignment.
 */
#include "core/value.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "core/dates.h"
#include "core/errors.h"
#include "core/string_stack.h"
#include "core/thread_state.h"

namespace pw {

std::string_view TypeName(int code) {
  // Indexed by the type code itself, so the order must follow the TypeCode values, with "(17)"
  // filling the unused code 17.
  static constexpr std::string_view kNames[] = {
      "END",     "BYTE",  "SHORT",   "USHORT",   "DATE",     "TIME",    "LONG",    "ULONG",
      "SREAL",   "REAL",  "DECIMAL", "PDECIMAL", "DUM1",     "BFLOAT4", "BFLOAT8", "ANY",
      "TEMPUFO", "(17)",  "STRING",  "CSTRING",  "PSTRING",  "MEMO",    "GROUP",   "CLASS",
      "ARRAY",   "FIELD", "QUEUE",   "BLOB",     "STACKSTR", "PICTURE", "STDNUM",
  };
  if (code < 0 || code >= static_cast<int>(std::size(kNames))) return "UNKNOWN";
  return kNames[code];
}

int FixedSize(TypeCode type) {
  switch (type) {
    case kByte:
      return 1;
    case kShort:
    case kUShort:
      return 2;
    case kDate:
    case kTime:
    case kLong:
    case kULong:
    case kSReal:
    case kBFloat4:
      return 4;
    case kReal:
    case kBFloat8:
      return 8;
    default:
      return 0;
  }
}

// The packed layout is day byte, month byte, then a 16-bit little-endian year; a year above 9999
// becomes 31 December 9999, and a negative day number from Date becomes 0.
int32_t PackedDateToDay(const uint8_t* packed) {
  const int32_t day = packed[0];
  const int32_t month = packed[1];
  const int32_t year = LoadU16(packed + 2);
  const int32_t result = year > 9999 ? Date(12, 31, 9999) : Date(month, day, year);
  return result < 0 ? 0 : result;
}

void DayToPackedDate(int32_t day, uint8_t* packed) {
  DateRecord date;
  // A day number DayToDate cannot turn into a date is stored as four zero bytes.
  if (!DayToDate(day, date)) {
    StoreU32(packed, 0);
    return;
  }
  packed[0] = date.day;
  packed[1] = date.month;
  StoreU16(packed + 2, static_cast<uint16_t>(date.year));
}

// ---- Defaults of the reference operations: not supported ---------------

void ValueRef::Unsupported(int op) { RuntimeError(op, "Parameter typing error"); }

void ValueRef::AssignFromStringStack() {
  // The operand is dropped before the error is reported, so the string stack is balanced even when
  // the halt hook lets the program go on.
  TheStringStack().Drop();
  Unsupported(kOpAssignFromStringStack);
}
void ValueRef::AssignFromDecimalStack() {
  TheDecimalStack().Pop();
  Unsupported(kOpAssignFromDecimalStack);
}
void ValueRef::AssignLong(int32_t) { Unsupported(kOpAssignLong); }
void ValueRef::AssignReal(double) { Unsupported(kOpAssignReal); }
void ValueRef::PushString() const {
  Unsupported(kOpPushString);
  // An empty entry is pushed after the error so a caller that pops a result still finds one.
  TheStringStack().PushEmpty();
}
void ValueRef::PushDecimal() const {
  Unsupported(kOpPushDecimal);
  TheDecimalStack().Push(Decimal());
}
int32_t ValueRef::GetLong() const {
  Unsupported(kOpGetLong);
  return 0;
}
double ValueRef::GetReal() const {
  Unsupported(kOpGetReal);
  return 0;
}
void ValueRef::OemToAnsi() { Unsupported(kOpOemToAnsi); }
void ValueRef::AnsiToOem() { Unsupported(kOpAnsiToOem); }

void ValueRef::AssignText(std::string_view text) {
  // Going through the string stack lets each class apply its own AssignFromStringStack conversion,
  // the same as for a computed string result.
  TheStringStack().PushRef(text);
  AssignFromStringStack();
}

std::string ValueRef::GetText() const {
  PushString();
  return TheStringStack().PopText();
}

Decimal ValueRef::GetDecimal() const {
  PushDecimal();
  return TheDecimalStack().Pop();
}

namespace {

// Codes 18 to 20 (STRING, CSTRING, PSTRING) and 27 to 29 (BLOB, STACKSTR, PICTURE).
bool IsStringLike(TypeCode t) { return (t >= kString && t <= kPString) || (t >= kBlob && t <= kPicture); }

template <typename T>
int Sign(T a, T b) {
  // Only operator< is used, so a NaN on either side compares as equal (0).
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

WorkType CommonType(TypeCode a, TypeCode b, bool division) {
  WorkType w;
  // Examples: STRING with CSTRING gives kString; LONG with SHORT gives kDecimal; SREAL with LONG
  // gives kDecimal, since only code 9 selects REAL.
  if ((a == kString && IsStringLike(b)) || (b == kString && IsStringLike(a)))
    w = WorkType::kString;
  else if (a == kLong && b == kLong)
    w = WorkType::kLong;
  else if (a == kReal || b == kReal)
    w = WorkType::kReal;
  else
    w = WorkType::kDecimal;
  if (division && w == WorkType::kString) w = WorkType::kReal;
  return w;
}

int ValueRef::Compare(const ValueRef& other) const {
  switch (CommonType(Type(), other.Type())) {
    case WorkType::kString: {
      StringStack& ss = TheStringStack();
      PushString();
      other.PushString();
      // Compares the two texts just pushed, this operand's below the other's, and Sign folds any
      // magnitude to -1, 0 or 1.
      const int c = ss.Compare();
      return Sign(c, 0);
    }
    case WorkType::kLong:
      return Sign(GetLong(), other.GetLong());
    case WorkType::kReal:
      return Sign(GetReal(), other.GetReal());
    case WorkType::kDecimal:
      break;
  }
  return Decimal::Compare(GetDecimal(), other.GetDecimal());
}

void Arithmetic(ArithOp op, const ValueRef& a, const ValueRef& b, ValueRef& result) {
  WorkType w = CommonType(a.Type(), b.Type(), op == ArithOp::kDivide);
  // A string working type computes in REAL even without division.
  if (w == WorkType::kString) w = WorkType::kReal;
  switch (w) {
    case WorkType::kLong: {
      // Widened to 64 bits so no sum, difference or product of two LONGs overflows.
      const int64_t x = a.GetLong(), y = b.GetLong();
      int64_t r = 0;
      switch (op) {
        case ArithOp::kAdd:
          r = x + y;
          break;
        case ArithOp::kSubtract:
          r = x - y;
          break;
        case ArithOp::kMultiply:
          r = x * y;
          break;
        case ArithOp::kDivide:
          r = y == 0 ? 0 : x / y;
          break;
      }
      // Example: 2000000000 + 2000000000 = 4000000000 exceeds the LONG range, so it goes through
      // the decimal stack; INT32_MIN / -1 = 2147483648 takes the same path.
      if (r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()) {
        result.AssignLong(static_cast<int32_t>(r));
      } else {
        TheDecimalStack().PushLong(r);
        result.AssignFromDecimalStack();
      }
      return;
    }
    case WorkType::kString:
    case WorkType::kReal: {
      const double x = a.GetReal(), y = b.GetReal();
      double r = 0;
      switch (op) {
        case ArithOp::kAdd:
          r = x + y;
          break;
        case ArithOp::kSubtract:
          r = x - y;
          break;
        case ArithOp::kMultiply:
          r = x * y;
          break;
        case ArithOp::kDivide:
          r = y == 0 ? 0 : x / y;
          break;
      }
      result.AssignReal(r);
      return;
    }
    case WorkType::kDecimal:
      break;
  }
  DecimalStack& ds = TheDecimalStack();
  // a is pushed before b so the stack operations see a below b, which matters for subtraction and
  // division.
  a.PushDecimal();
  b.PushDecimal();
  switch (op) {
    case ArithOp::kAdd:
      ds.Add();
      break;
    case ArithOp::kSubtract:
      ds.Subtract();
      break;
    case ArithOp::kMultiply:
      ds.Multiply();
      break;
    case ArithOp::kDivide:
      ds.Divide();
      break;
  }
  result.AssignFromDecimalStack();
}

Variable::Variable(TypeCode type, int size, int places) {
  // A negative size counts as 0; a fixed-size type ignores `size`, and ANY holds only the ValueRef
  // pointer.
  size_t bytes = static_cast<size_t>(std::max(size, 0));
  if (FixedSize(type) > 0) bytes = static_cast<size_t>(FixedSize(type));
  if (type == kAny) bytes = sizeof(ValueRef*);
  // At least one byte is allocated so the storage pointer is never null; make_unique
  // value-initializes the array, so it starts as zero bytes.
  storage_ = std::make_unique<uint8_t[]>(std::max<size_t>(bytes, 1));
  if (type == kString) std::fill_n(storage_.get(), bytes, static_cast<uint8_t>(' '));
  ref_ = MakeValueRef(storage_.get(), type, static_cast<int>(bytes), places);
  // A null reference from an unsupported type is replaced by a zero-length STRING, so Ref() can
  // always be dereferenced.
  if (!ref_) ref_ = MakeValueRef(storage_.get(), kString, 0);
}

}  // namespace pw
