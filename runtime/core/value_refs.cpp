// The typed value reference classes, one per storage kind, and their
// factory. Storage is read and written byte by byte (little-endian,
// unaligned), so a reference may point anywhere into a record buffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/codepage.h"
#include "core/errors.h"
#include "core/string_stack.h"
#include "core/thread_state.h"
#include "core/value.h"

namespace pw {
namespace {

// Held as int64 so the ULONG clamps compare against it without wrapping.
constexpr int64_t kULongMax = std::numeric_limits<uint32_t>::max();

// ---- Integers: BYTE, SHORT, USHORT, LONG, ULONG, TIME -------------------

// Integer storage of `Bytes` bytes; `Signed` for SHORT and LONG.
template <TypeCode kType, int Bytes, bool Signed>
class IntRef final : public ValueRef {
 public:
  explicit IntRef(uint8_t* p) : p_(p) {}

  TypeCode Type() const override { return kType; }
  int Size() const override { return Bytes; }

  // The popped text is parsed as a Decimal and then converted exactly like a value from the
  // decimal stack.
  void AssignFromStringStack() override { Put(FromDecimal(Decimal::FromText(TheStringStack().PopText()))); }
  void AssignFromDecimalStack() override { Put(FromDecimal(TheDecimalStack().Pop())); }
  void AssignLong(int32_t v) override { Put(v); }
  void AssignReal(double v) override { Put(FromReal(v)); }
  void PushString() const override { TheStringStack().PushLong(Get()); }
  void PushDecimal() const override { TheDecimalStack().PushLong(Get()); }
  // Passing through uint32 makes a ULONG above the LONG range wrap: 4294967295 reads as -1; signed
  // types and the smaller ones are unchanged.
  int32_t GetLong() const override { return static_cast<int32_t>(static_cast<uint32_t>(Get())); }
  double GetReal() const override { return static_cast<double>(Get()); }

 private:
  static constexpr bool kUnsigned32 = Bytes == 4 && !Signed;

  // Widens to int64: SHORT storage 0xFFFF reads as -1, USHORT as 65535, LONG sign-extends and
  // ULONG stays positive.
  int64_t Get() const {
    if constexpr (Bytes == 1) {
      return p_[0];
    } else if constexpr (Bytes == 2) {
      const uint16_t u = LoadU16(p_);
      return Signed ? static_cast<int64_t>(static_cast<int16_t>(u)) : u;
    } else {
      const uint32_t u = LoadU32(p_);
      return Signed ? static_cast<int64_t>(static_cast<int32_t>(u)) : u;
    }
  }
  // Keeps the low bits of the value.
  void Put(int64_t v) const {
    // Two's-complement truncation: a BYTE given 300 stores 44, and given -1 stores 255.
    const auto u = static_cast<uint64_t>(v);
    if constexpr (Bytes == 1)
      p_[0] = static_cast<uint8_t>(u);
    else if constexpr (Bytes == 2)
      StoreU16(p_, static_cast<uint16_t>(u));
    else
      StoreU32(p_, static_cast<uint32_t>(u));
  }
  // Numbers reach the smaller types through LONG (saturating); ULONG
  // saturates at its own limits.
  static int64_t FromDecimal(const Decimal& d) {
    // ULONG clamps the full 64-bit value into 0..4294967295; every other integer type takes the
    // saturating LONG conversion and Put then keeps its low bits.
    if constexpr (kUnsigned32) return std::clamp<int64_t>(d.ToInt64(), 0, kULongMax);
    return d.ToLong();
  }
  static int64_t FromReal(double v) {
    if constexpr (kUnsigned32) {
      // NaN and non-positive values give 0, values at or above the maximum give 4294967295, and
      // the rest truncate toward zero (3.9 gives 3).
      if (std::isnan(v) || v <= 0) return 0;
      return v >= static_cast<double>(kULongMax) ? kULongMax : static_cast<int64_t>(v);
    }
    return RealToLong(v);
  }

  uint8_t* p_;
};

// ---- DATE: packed storage seen as day numbers ---------------------------

class DateRef final : public ValueRef {
 public:
  explicit DateRef(uint8_t* p) : p_(p) {}

  TypeCode Type() const override { return kDate; }
  int Size() const override { return 4; }

  void AssignFromStringStack() override {
    // Text and decimals are read as a day number and then packed like any LONG assignment.
    AssignLong(Decimal::FromText(TheStringStack().PopText()).ToLong());
  }
  void AssignFromDecimalStack() override { AssignLong(TheDecimalStack().Pop().ToLong()); }
  void AssignLong(int32_t day) override { DayToPackedDate(day, p_); }
  void AssignReal(double v) override { AssignLong(RealToLong(v)); }
  // Both pushes carry the day number, not a formatted date.
  void PushString() const override { TheStringStack().PushLong(GetLong()); }
  void PushDecimal() const override { TheDecimalStack().PushLong(GetLong()); }
  // Decoded from the packed bytes at every read, so the reference holds no cached value.
  int32_t GetLong() const override { return PackedDateToDay(p_); }
  double GetReal() const override { return GetLong(); }

 private:
  uint8_t* p_;
};

// ---- Floating: SREAL, REAL, BFLOAT4, BFLOAT8 ----------------------------

template <TypeCode kType, bool Single>
class FloatRef final : public ValueRef {
 public:
  explicit FloatRef(uint8_t* p) : p_(p) {}

  TypeCode Type() const override { return kType; }
  int Size() const override { return Single ? 4 : 8; }

  void AssignFromStringStack() override {
    AssignReal(Decimal::FromText(TheStringStack().PopText()).ToReal());
  }
  void AssignFromDecimalStack() override { AssignReal(TheDecimalStack().Pop().ToReal()); }
  // LONG values go through the REAL path; a single-precision target rounds, so 16777217 is stored
  // as 16777216.
  void AssignLong(int32_t v) override { AssignReal(v); }
  void AssignReal(double v) override {
    if constexpr (Single)
      StoreF32(p_, static_cast<float>(v));
    else
      StoreF64(p_, v);
  }
  void PushString() const override { TheStringStack().PushReal(GetReal()); }
  void PushDecimal() const override { TheDecimalStack().PushReal(GetReal()); }
  // Saturates and truncates toward zero, with NaN giving 0.
  int32_t GetLong() const override { return RealToLong(GetReal()); }
  double GetReal() const override {
    if constexpr (Single)
      return LoadF32(p_);
    else
      return LoadF64(p_);
  }

 private:
  uint8_t* p_;
};

// ---- DECIMAL and PDECIMAL -----------------------------------------------

class DecimalRef final : public ValueRef {
 public:
  // A negative size or places count is treated as 0.
  DecimalRef(uint8_t* p, int size, int places, bool sign_last)
      : p_(p), size_(std::max(size, 0)), places_(std::max(places, 0)), sign_last_(sign_last) {}

  // The sign_last flag alone decides between PDECIMAL and DECIMAL storage, in the type code, in
  // Load and in Store.
  TypeCode Type() const override { return sign_last_ ? kPDecimal : kDecimal; }
  int Size() const override { return size_; }
  int Places() const override { return places_; }

  void AssignFromStringStack() override { Store(Decimal::FromText(TheStringStack().PopText())); }
  void AssignFromDecimalStack() override { Store(TheDecimalStack().Pop()); }
  void AssignLong(int32_t v) override { Store(Decimal::FromLong(v)); }
  void AssignReal(double v) override { Store(Decimal::FromReal(v)); }
  // ToText yields a temporary, so PushCopy is used here where TextRef pushes a view of its storage
  // with PushRef.
  void PushString() const override { TheStringStack().PushCopy(Load().ToText()); }
  void PushDecimal() const override { TheDecimalStack().Push(Load()); }
  int32_t GetLong() const override { return Load().ToLong(); }
  double GetReal() const override { return Load().ToReal(); }

 private:
  // Decodes the storage at every use, so a change made through another reference to the same bytes
  // is seen at once.
  Decimal Load() const {
    return sign_last_ ? Decimal::FromPdecimal(p_, size_, places_) : Decimal::FromPacked(p_, size_, places_);
  }
  void Store(const Decimal& d) const {
    if (sign_last_)
      d.StorePdecimal(p_, size_, places_);
    else
      d.StorePacked(p_, size_, places_);
  }

  uint8_t* p_;
  int size_;
  int places_;
  bool sign_last_;
};

// ---- STRING (and GROUP), CSTRING, PSTRING -------------------------------

// What the string classes share; each says where its text lies and how a
// text is stored.
class TextRef : public ValueRef {
 public:
  TextRef(char* p, int size) : p_(p), size_(std::max(size, 0)) {}

  int Size() const override { return size_; }

  void AssignFromDecimalStack() override { Store(TheDecimalStack().Pop().ToText()); }
  void AssignLong(int32_t v) override {
    // LongToChars returns the length and writes no terminator, so a buffer of kMaxLongText
    // characters is enough.
    char buf[kMaxLongText];
    Store({buf, LongToChars(v, buf)});
  }
  void AssignReal(double v) override {
    char buf[kMaxRealText];
    Store({buf, RealToChars(v, buf)});
  }
  void PushString() const override { TheStringStack().PushRef(Text()); }
  void PushDecimal() const override { TheDecimalStack().PushText(Text()); }
  int32_t GetLong() const override { return Decimal::FromText(Text()).ToLong(); }
  double GetReal() const override { return Decimal::FromText(Text()).ToReal(); }
  // Converts only the text part (after a PSTRING length byte, before a CSTRING terminator); the
  // offset arithmetic recovers a writable pointer to the view's first character.
  void OemToAnsi() override {
    const std::string_view t = Text();
    pw::OemToAnsi(p_ + (t.data() - p_), t.size());
  }
  void AnsiToOem() override {
    const std::string_view t = Text();
    pw::AnsiToOem(p_ + (t.data() - p_), t.size());
  }

 protected:
  virtual std::string_view Text() const = 0;
  virtual void Store(std::string_view text) = 0;

  char* p_;
  int size_;
};

class StringRef final : public TextRef {
 public:
  using TextRef::TextRef;
  TypeCode Type() const override { return kString; }
  // Popped straight into the buffer, truncated or blank-padded to its size.
  void AssignFromStringStack() override { TheStringStack().PopToString(p_, static_cast<size_t>(size_)); }

 protected:
  // The whole buffer is the text, trailing blanks included.
  std::string_view Text() const override { return {p_, static_cast<size_t>(size_)}; }
  void Store(std::string_view text) override { AssignString(p_, static_cast<size_t>(size_), text); }
};

class CStringRef final : public TextRef {
 public:
  using TextRef::TextRef;
  TypeCode Type() const override { return kCString; }
  // Popped straight into the buffer with a terminating NUL.
  void AssignFromStringStack() override { TheStringStack().PopToCString(p_, static_cast<size_t>(size_)); }

 protected:
  // A buffer without its NUL (damaged storage) ends at its size.
  std::string_view Text() const override {
    // The search stops at the buffer size, so storage without a NUL still yields at most size
    // characters.
    const void* nul = std::memchr(p_, '\0', static_cast<size_t>(size_));
    return {p_, nul ? static_cast<size_t>(static_cast<const char*>(nul) - p_) : static_cast<size_t>(size_)};
  }
  // Stores at most size - 1 characters plus a NUL; a zero-size buffer is left untouched.
  void Store(std::string_view text) override { AssignCString(p_, static_cast<size_t>(size_), text); }
};

class PStringRef final : public TextRef {
 public:
  using TextRef::TextRef;
  TypeCode Type() const override { return kPString; }
  void AssignFromStringStack() override {
    // Top is stored before Drop, because the viewed text belongs to the entry that Drop removes.
    Store(TheStringStack().Top());
    TheStringStack().Drop();
  }

 protected:
  // One byte holds the length, so the capacity is size - 1, capped at 255: size 300 gives 255,
  // size 1 gives 0.
  size_t Capacity() const { return std::min<size_t>(size_ > 0 ? static_cast<size_t>(size_ - 1) : 0, 255); }
  // A length byte beyond the buffer is cut to it.
  std::string_view Text() const override {
    if (size_ == 0) return {};
    // Example: a length byte of 200 in a buffer of size 10 yields only 9 characters.
    return {p_ + 1, std::min<size_t>(static_cast<uint8_t>(p_[0]), Capacity())};
  }
  void Store(std::string_view text) override {
    if (size_ == 0) return;
    const size_t n = std::min(text.size(), Capacity());
    // memmove because the source may lie in this buffer, as when a PSTRING is assigned from its
    // own text.
    if (n) std::memmove(p_ + 1, text.data(), n);
    // The length byte is written after the characters and counts only those actually copied.
    p_[0] = static_cast<char>(n);
  }
};

// ---- ANY: a reference to another reference ------------------------------

class AnyRef final : public ValueRef {
 public:
  // Follows the pointer held in *slot at every use.
  explicit AnyRef(ValueRef* const* slot) : slot_(slot) {}
  // Refers to `target` for good.
  explicit AnyRef(ValueRef* target) : own_(target), slot_(&own_) {}
  // Copying is disabled because slot_ may point at this object's own_, and a copy would keep
  // pointing into the original.
  AnyRef(const AnyRef&) = delete;
  AnyRef& operator=(const AnyRef&) = delete;

  // With a null target the reference reports ANY with size and places 0, and each operation below
  // falls back to the base class, which reports a typing error.
  TypeCode Type() const override { return Target() ? Target()->Type() : kAny; }
  int Size() const override { return Target() ? Target()->Size() : 0; }
  int Places() const override { return Target() ? Target()->Places() : 0; }

  void AssignFromStringStack() override {
    if (Target()) return Target()->AssignFromStringStack();
    ValueRef::AssignFromStringStack();
  }
  void AssignFromDecimalStack() override {
    if (Target()) return Target()->AssignFromDecimalStack();
    ValueRef::AssignFromDecimalStack();
  }
  void AssignLong(int32_t v) override {
    if (Target()) return Target()->AssignLong(v);
    ValueRef::AssignLong(v);
  }
  void AssignReal(double v) override {
    if (Target()) return Target()->AssignReal(v);
    ValueRef::AssignReal(v);
  }
  void PushString() const override {
    if (Target()) return Target()->PushString();
    ValueRef::PushString();
  }
  void PushDecimal() const override {
    if (Target()) return Target()->PushDecimal();
    ValueRef::PushDecimal();
  }
  int32_t GetLong() const override { return Target() ? Target()->GetLong() : ValueRef::GetLong(); }
  double GetReal() const override { return Target() ? Target()->GetReal() : ValueRef::GetReal(); }
  void OemToAnsi() override {
    if (Target()) return Target()->OemToAnsi();
    ValueRef::OemToAnsi();
  }
  void AnsiToOem() override {
    if (Target()) return Target()->AnsiToOem();
    ValueRef::AnsiToOem();
  }

 private:
  // Read through the slot at every call, so a change to the pointer stored at the ANY storage
  // takes effect immediately.
  ValueRef* Target() const { return *slot_; }

  // Holds the fixed target of the second constructor; slot_ then points here.
  ValueRef* own_ = nullptr;
  ValueRef* const* slot_;
};

}  // namespace

// Selects the class by type code: TIME is a signed 4-byte integer, BFLOAT4 and BFLOAT8 are float
// classes, and GROUP becomes a StringRef, so its type reads STRING.
std::unique_ptr<ValueRef> MakeValueRef(void* address, TypeCode type, int size, int places) {
  auto* p = static_cast<uint8_t*>(address);
  auto* c = static_cast<char*>(address);
  switch (type) {
    case kByte:
      return std::make_unique<IntRef<kByte, 1, false>>(p);
    case kShort:
      return std::make_unique<IntRef<kShort, 2, true>>(p);
    case kUShort:
      return std::make_unique<IntRef<kUShort, 2, false>>(p);
    case kDate:
      return std::make_unique<DateRef>(p);
    case kTime:
      return std::make_unique<IntRef<kTime, 4, true>>(p);
    case kLong:
      return std::make_unique<IntRef<kLong, 4, true>>(p);
    case kULong:
      return std::make_unique<IntRef<kULong, 4, false>>(p);
    case kSReal:
      return std::make_unique<FloatRef<kSReal, true>>(p);
    case kReal:
      return std::make_unique<FloatRef<kReal, false>>(p);
    case kBFloat4:
      return std::make_unique<FloatRef<kBFloat4, true>>(p);
    case kBFloat8:
      return std::make_unique<FloatRef<kBFloat8, false>>(p);
    case kDecimal:
      return std::make_unique<DecimalRef>(p, size, places, false);
    case kPDecimal:
      return std::make_unique<DecimalRef>(p, size, places, true);
    case kAny:
      // The storage itself is the slot holding a ValueRef pointer, so the AnyRef follows whatever
      // pointer is stored there later.
      return std::make_unique<AnyRef>(static_cast<ValueRef* const*>(address));
    case kString:
    case kGroup:
      return std::make_unique<StringRef>(c, size);
    case kCString:
      return std::make_unique<CStringRef>(c, size);
    case kPString:
      return std::make_unique<PStringRef>(c, size);
    default:
      break;
  }
  // An unknown code reports a runtime error; if the halt hook lets the program go on, the caller
  // receives null.
  RuntimeError(kStringStackErrorBase + 1, "String Stack Error");
  return nullptr;
}

// The target is fixed for the life of the reference and is not owned by it.
std::unique_ptr<ValueRef> MakeAnyRef(ValueRef* target) { return std::make_unique<AnyRef>(target); }

}  // namespace pw
