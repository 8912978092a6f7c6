// The built-in functions of the evaluator.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <random>

#include "core/codepage.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/expr_tree.h"
#include "core/picture.h"
#include "core/profile.h"
#include "core/string_stack.h"
#include "core/value.h"

namespace pw {

namespace {

// Widths asked of ALL, LEFT, RIGHT and CENTER are cut to this, so that a
// hostile expression cannot ask for gigabytes.
constexpr int32_t kMaxFunctionText = 65535;
// GETINI's result.
constexpr size_t kMaxProfileText = 1023;

std::atomic<RandomSource*> g_random_source{nullptr};

int DefaultDraw15() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<int>(generator() & 0x7FFF);
}

int Draw15() {
  RandomSource* source = g_random_source.load(std::memory_order_acquire);
  return (source ? source->Draw15() : DefaultDraw15()) & 0x7FFF;
}

const ExprNode* Arg(const ExprNode& call, size_t i) {
  return i < call.children.size() ? call.children[i].get() : nullptr;
}
bool Given(const ExprNode& call, size_t i) { return Arg(call, i) != nullptr; }
int32_t LongArg(const ExprNode& call, size_t i, int32_t fallback = 0) {
  const ExprNode* a = Arg(call, i);
  return a ? NodeLong(*a) : fallback;
}
double RealArg(const ExprNode& call, size_t i, double fallback = 0) {
  const ExprNode* a = Arg(call, i);
  return a ? NodeReal(*a) : fallback;
}
std::string TextArg(const ExprNode& call, size_t i) {
  const ExprNode* a = Arg(call, i);
  return a ? NodeText(*a) : std::string();
}
// An explicit width, or -1 (the text's own length) when omitted.
int WidthArg(const ExprNode& call, size_t i) {
  if (!Given(call, i)) return -1;
  return std::clamp<int32_t>(LongArg(call, i), 0, kMaxFunctionText);
}

std::string RemoveTrailingBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// INSTRING(sub, text, step, start): the 1-based position where `sub` is
// found, trying start, start + step, ...; a negative step searches from
// the right (from the last possible position when start is omitted).
// Step 0 or an empty `sub` finds nothing.
int32_t Instring(const ExprNode& call) {
  const std::string sub = TextArg(call, 0);
  const std::string text = TextArg(call, 1);
  const int64_t step = LongArg(call, 2, 1);
  const int64_t last = static_cast<int64_t>(text.size()) - static_cast<int64_t>(sub.size()) + 1;
  if (step == 0 || sub.empty() || last < 1) return 0;
  int64_t p = Given(call, 3) ? LongArg(call, 3) : (step > 0 ? 1 : last);
  if (step > 0) {
    p = std::max<int64_t>(p, 1);
    for (; p <= last; p += step) {
      if (text.compare(static_cast<size_t>(p - 1), sub.size(), sub) == 0) return static_cast<int32_t>(p);
    }
  } else {
    p = std::min(p, last);
    for (; p >= 1; p += step) {
      if (text.compare(static_cast<size_t>(p - 1), sub.size(), sub) == 0) return static_cast<int32_t>(p);
    }
  }
  return 0;
}

// RANDOM(low, high): low plus a 32-bit number from three 15-bit draws,
// modulo the span. Reversed bounds are taken in order; the span is computed
// in 64 bits, so the full LONG range cannot divide by zero.
int32_t Random(const ExprNode& call) {
  int64_t low = LongArg(call, 0);
  int64_t high = LongArg(call, 1);
  if (low == high) return static_cast<int32_t>(low);
  if (high < low) std::swap(low, high);
  const uint32_t a = static_cast<uint32_t>(Draw15());
  const uint32_t b = static_cast<uint32_t>(Draw15());
  const uint32_t c = static_cast<uint32_t>(Draw15());
  const uint32_t draw = (a << 30) | (b << 15) | c;
  const auto span = static_cast<uint64_t>(high - low + 1);
  return static_cast<int32_t>(low + static_cast<int64_t>(draw % span));
}

int32_t Bshift(int32_t x, int32_t n) {
  const auto u = static_cast<uint32_t>(x);
  if (n >= 32 || n < -31) return 0;
  return static_cast<int32_t>(n >= 0 ? u << n : u >> -n);
}

// INLIST(value, item, ...): on a stack of its own, so the caller's string
// stack depth does not matter.
int32_t Inlist(const ExprNode& call) {
  if (call.children.empty()) return 0;
  StringStack stack;
  stack.PushCopy(TextArg(call, 0));
  const int items = static_cast<int>(call.children.size()) - 1;
  for (int i = 1; i <= items; ++i) stack.PushCopy(TextArg(call, static_cast<size_t>(i)));
  return stack.InList(items);
}

// CHOOSE(i, v1, ..., vn): vi when 1 <= i < n, else vn.
std::string Choose(const ExprNode& call) {
  const int64_t n = static_cast<int64_t>(call.children.size()) - 1;
  if (n <= 0) return {};
  const int64_t i = LongArg(call, 0);
  return TextArg(call, static_cast<size_t>(i >= 1 && i < n ? i : n));
}

// The text functions that work on a string-stack entry.
template <typename Op>
std::string OnStack(std::string text, Op op) {
  StringStack stack;
  stack.PushCopy(text);
  op(stack);
  return stack.PopText();
}

std::string All(const ExprNode& call) {
  const std::string unit = TextArg(call, 0);
  const int32_t width = Given(call, 1) ? std::clamp<int32_t>(LongArg(call, 1), 0, kMaxFunctionText) : 255;
  // Repeats of nothing fill with blanks.
  if (unit.empty()) return std::string(static_cast<size_t>(width), ' ');
  std::string out;
  out.reserve(static_cast<size_t>(width));
  while (out.size() < static_cast<size_t>(width)) out += unit;
  out.resize(static_cast<size_t>(width));
  return out;
}

std::string GetIni(const ExprNode& call) {
  const std::string section = RemoveTrailingBlanks(TextArg(call, 0));
  const std::string entry = RemoveTrailingBlanks(TextArg(call, 1));
  const std::string fallback = RemoveTrailingBlanks(TextArg(call, 2));
  const std::string file = RemoveTrailingBlanks(TextArg(call, 3));
  std::string value = GetProfileString(Cp1251ToUtf8(file), section, entry, fallback);
  if (value.size() > kMaxProfileText) value.resize(kMaxProfileText);
  return value;
}

// FORMAT(value, picture): a bound variable is formatted from its own
// storage (a DECIMAL keeps its digits, a DATE gives its day number); other
// values in their result class.
std::string FormatValue(const ExprNode& call) {
  const ExprNode* value = Arg(call, 0);
  if (value && value->kind == NodeKind::kVariable) {
    const Picture picture = CompilePicture(TextArg(call, 1));
    return Format(*value->ref, picture);
  }
  if (!value || value->cls == ResultClass::kString || value->cls == ResultClass::kPicture) {
    const std::string text = TextArg(call, 0);
    return FormatText(text, CompilePicture(TextArg(call, 1)));
  }
  const bool integral = value->cls != ResultClass::kReal;
  const int32_t whole = integral ? NodeLong(*value) : 0;
  const double real = integral ? whole : NodeReal(*value);
  const Picture picture = CompilePicture(TextArg(call, 1));
  if (picture.IsEmpty()) return integral ? LongToText(whole) : RealToText(real);
  switch (picture.kind) {
    case PictureKind::kDate:
      return FormatDate(integral ? whole : RealToLong(real), picture);
    case PictureKind::kTime:
      return FormatTime(integral ? whole : RealToLong(real), picture);
    case PictureKind::kNumber:
    case PictureKind::kScientific:
    case PictureKind::kPattern:
      return FormatNumber(integral ? Decimal::FromLong(whole) : Decimal::FromReal(real), picture);
    default:
      return FormatText(integral ? LongToText(whole) : RealToText(real), picture);
  }
}

// `v` rounded to `digits` significant digits.
double RoundToSignificant(double v, int digits) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits - 1);
  double out = v;
  std::from_chars(buf, r.ptr, out);
  return out;
}

}  // namespace

void SetRandomSource(RandomSource* source) { g_random_source.store(source, std::memory_order_release); }

// ROUND(x, step): a positive step picks the power of ten t = trunc(log10
// (step)) (log10 first rounded to 14 significant digits, so 0.01 gives -2);
// x, read as its 15 significant digits, is rounded half away from zero to
// a multiple of 10^t. x = 0 or step = 0 gives 0; a negative step gives x.
double RoundToStep(double x, double step) {
  if (x == 0 || step == 0) return 0;
  if (!(step > 0) || !std::isfinite(x) || !std::isfinite(step)) return x;
  const double t = std::trunc(RoundToSignificant(std::log10(step), 14));
  // 15 significant digits: d.dddddddddddddde[+-]x
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 14);
  const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  int digits[15];
  digits[0] = s[0] - '0';
  for (int i = 1; i < 15; ++i) digits[i] = s[static_cast<size_t>(i) + 1] - '0';
  int exponent = 0;
  std::from_chars(s.data() + 17 + (s[17] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  // digits[k] stands for 10^(exponent - k); keep down to 10^t.
  const double kept_index = exponent - t;
  if (kept_index >= 14) return x;
  const double sign = x < 0 ? -1 : 1;
  if (kept_index < -1) return 0;
  const int k = static_cast<int>(kept_index);
  int64_t kept = 0;
  for (int i = 0; i <= k; ++i) kept = kept * 10 + digits[i];
  if (digits[k + 1] >= 5) ++kept;
  if (kept == 0) return 0;
  // A 64-bit mantissa and an int exponent need at most 20 + 1 + 11 chars.
  char out[64];
  auto w = std::to_chars(out, out + 32, kept);
  char* exponent_at = w.ptr;
  *exponent_at = 'e';
  w = std::to_chars(exponent_at + 1, out + sizeof out, static_cast<int>(t));
  double result = 0;
  std::from_chars(out, w.ptr, result);
  return sign * result;
}

int32_t CallLong(const ExprNode& call) {
  switch (call.code) {
    case kFnMemory:
      // No memory figure is meaningful here; the program never asks.
      return 0;
    case kFnInstring:
      return Instring(call);
    case kFnLen:
      return static_cast<int32_t>(std::min<size_t>(TextArg(call, 0).size(), INT32_MAX));
    case kFnNumeric:
      return Numeric(TextArg(call, 0));
    case kFnVal: {
      const std::string s = TextArg(call, 0);
      return s.empty() ? 0 : static_cast<uint8_t>(s[0]);
    }
    case kFnInrange: {
      const double x = RealArg(call, 0);
      const double low = RealArg(call, 1);
      const double high = RealArg(call, 2);
      return CompareReals(low, x) <= 0 && CompareReals(x, high) <= 0;
    }
    case kFnInt:
      return RealToLong(RealArg(call, 0));
    case kFnRandom:
      return Random(call);
    case kFnBand:
      return LongArg(call, 0) & LongArg(call, 1);
    case kFnBor:
      return LongArg(call, 0) | LongArg(call, 1);
    case kFnBxor:
      return LongArg(call, 0) ^ LongArg(call, 1);
    case kFnBshift: {
      const int32_t x = LongArg(call, 0);
      return Bshift(x, LongArg(call, 1));
    }
    case kFnToday:
      return Today();
    case kFnClock:
      return Clock();
    case kFnDate: {
      const int32_t month = LongArg(call, 0);
      const int32_t day = LongArg(call, 1);
      return Date(month, day, LongArg(call, 2));
    }
    case kFnDay:
      return Day(LongArg(call, 0));
    case kFnMonth:
      return Month(LongArg(call, 0));
    case kFnYear:
      return Year(LongArg(call, 0));
    case kFnInlist:
      return Inlist(call);
    default:
      RuntimeError(kNoReturnValue);
      return 0;
  }
}

double CallReal(const ExprNode& call) {
  switch (call.code) {
    case kFnAbs:
      return std::fabs(RealArg(call, 0));
    case kFnLoge:
      return std::log(RealArg(call, 0));
    case kFnLog10:
      return std::log10(RealArg(call, 0));
    case kFnRound: {
      const double x = RealArg(call, 0);
      return RoundToStep(x, RealArg(call, 1));
    }
    case kFnSqrt:
      return std::sqrt(RealArg(call, 0));
    case kFnSin:
      return std::sin(RealArg(call, 0));
    case kFnCos:
      return std::cos(RealArg(call, 0));
    case kFnTan:
      return std::tan(RealArg(call, 0));
    case kFnAsin:
      return std::asin(RealArg(call, 0));
    case kFnAcos:
      return std::acos(RealArg(call, 0));
    case kFnAtan:
      return std::atan(RealArg(call, 0));
    default:
      RuntimeError(kNoReturnValue);
      return 0;
  }
}

std::string CallText(const ExprNode& call) {
  switch (call.code) {
    case kFnSub: {
      std::string s = TextArg(call, 0);
      const int32_t start = LongArg(call, 1, 1);
      const int32_t count = LongArg(call, 2, -1);
      return OnStack(std::move(s), [&](StringStack& st) { st.Sub(start, count); });
    }
    case kFnClip:
      return OnStack(TextArg(call, 0), [](StringStack& st) { st.ClipTrailing(); });
    case kFnAll:
      return All(call);
    case kFnCenter: {
      std::string s = TextArg(call, 0);
      const int width = WidthArg(call, 1);
      return OnStack(std::move(s), [&](StringStack& st) { st.Center(width); });
    }
    case kFnChr:
      return std::string(1, static_cast<char>(LongArg(call, 0) & 0xFF));
    case kFnDeformat: {
      const std::string text = TextArg(call, 0);
      return Deformat(text, CompilePicture(TextArg(call, 1)));
    }
    case kFnFormat:
      return FormatValue(call);
    case kFnLeft: {
      std::string s = TextArg(call, 0);
      const int width = WidthArg(call, 1);
      return OnStack(std::move(s), [&](StringStack& st) { st.Left(width); });
    }
    case kFnRight: {
      std::string s = TextArg(call, 0);
      const int width = WidthArg(call, 1);
      return OnStack(std::move(s), [&](StringStack& st) { st.Right(width); });
    }
    case kFnLower:
      return OnStack(TextArg(call, 0), [](StringStack& st) { st.Lower(); });
    case kFnUpper:
      return OnStack(TextArg(call, 0), [](StringStack& st) { st.Upper(); });
    case kFnAge: {
      const int32_t birth = LongArg(call, 0);
      return Given(call, 1) ? Age(birth, LongArg(call, 1)) : Age(birth);
    }
    case kFnChoose:
      return Choose(call);
    case kFnGetini:
      return GetIni(call);
    default:
      RuntimeError(kNoReturnValue);
      return {};
  }
}

}  // namespace pw
