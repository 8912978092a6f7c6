/*
 * Splits expression text into tokens on demand. Next skips blanks and tabs, classifies by the
 * first character, and hands numbers, quoted strings and pictures to Number, Quoted and Picture,
 * each of which moves pos_ past what it reads. An unknown character or unterminated string sets
 * failed_, after which every call returns kError. Integer spellings beyond the LONG range, and all
 * reals, are converted by ParseReal, which falls back on Magnitude when the value overflows.
 */
#include "core/expr_lexer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/expr_tree.h"

namespace pw {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of the first significant digit of a number's
// spelling (digits, point, digits, optional exponent); only its sign is used.
long Magnitude(std::string_view s) {
  size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  long exponent = 0;
  if (e != std::string_view::npos) {
    size_t i = e + 1;
    bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      // Accumulation stops once the exponent reaches 100000, so a long run of exponent digits
      // cannot overflow; only the sign of the result matters.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  size_t first = whole.find_first_not_of('0');
  if (first != std::string_view::npos) return static_cast<long>(whole.size() - first) - 1 + exponent;
  if (point == std::string_view::npos) return -100000;  // all zeros
  std::string_view fraction = mantissa.substr(point + 1);
  first = fraction.find_first_not_of('0');
  if (first == std::string_view::npos) return -100000;
  return -static_cast<long>(first) - 1 + exponent;
}

// Locale-independent; a value out of range becomes infinity or 0.
double ParseReal(std::string_view s) {
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // On overflow the magnitude picks the side: "1.0E999" has magnitude 999 and becomes HUGE_VAL,
  // while "1.0E-999" has -999 and becomes 0.
  if (r.ec == std::errc::result_out_of_range) return Magnitude(s) > 0 ? HUGE_VAL : 0.0;
  // Any other parse failure yields 0.
  if (r.ec != std::errc()) return 0;
  return v;
}

}  // namespace

Token Lexer::Next() {
  Token t;
  if (failed_) {
    t.kind = TokenKind::kError;
    return t;
  }
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  if (pos_ >= text_.size()) return t;  // kEnd
  const char c = text_[pos_];
  const auto uc = static_cast<uint8_t>(c);
  // A name is a start character, '?' or '_', then name characters, then at most one suffix
  // character.
  if (IsNameStart(uc) || c == '?' || c == '_') {
    size_t i = pos_ + 1;
    while (i < text_.size() && IsNameChar(static_cast<uint8_t>(text_[i]))) ++i;
    if (i < text_.size() && IsNameSuffix(static_cast<uint8_t>(text_[i]))) ++i;
    t.kind = TokenKind::kName;
    t.spelling = text_.substr(pos_, i - pos_);
    pos_ = i;
    return t;
  }
  // A leading point counts only before a digit, so ".5" is a number while a lone "." starts no
  // token.
  if (IsDigit(c) || (c == '.' && DigitAt(pos_ + 1))) return Number();
  if (c == '\'') return Quoted();
  if (c == '@') return Picture();
  // The c != 0 test is needed because strchr also matches the string's terminating zero.
  if (c != 0 && std::strchr("+-*/%^&=<>~,:()[]", c) != nullptr) {
    t.kind = TokenKind::kChar;
    t.op = c;
    t.spelling = text_.substr(pos_, 1);
    ++pos_;
    return t;
  }
  failed_ = true;
  t.kind = TokenKind::kError;
  return t;
}

Token Lexer::Number() {
  Token t;
  const size_t start = pos_;
  while (DigitAt(pos_)) ++pos_;
  // A point makes the number real only when a digit follows it, and an exponent is taken only
  // after a fraction and only when digits follow its optional sign; "12e3" ends the number at 12,
  // leaving "e3" for the next token.
  bool real = false;
  if (At(pos_, '.') && DigitAt(pos_ + 1)) {
    real = true;
    ++pos_;
    while (DigitAt(pos_)) ++pos_;
    if (At(pos_, 'E') || At(pos_, 'e')) {
      size_t e = pos_ + 1;
      if (At(e, '+') || At(e, '-')) ++e;
      if (DigitAt(e)) {
        pos_ = e;
        while (DigitAt(pos_)) ++pos_;
      }
    }
  }
  t.spelling = text_.substr(start, pos_ - start);
  if (!real) {
    // Digits beyond the LONG range make a REAL constant rather than wrap.
    int64_t v = 0;
    for (char d : t.spelling) {
      v = v * 10 + (d - '0');
      // Stopping once past INT32_MAX keeps v from overflowing; "2147483648" stops there and falls
      // through to a real.
      if (v > INT32_MAX) break;
    }
    if (v <= INT32_MAX) {
      t.kind = TokenKind::kLong;
      t.long_value = static_cast<int32_t>(v);
      return t;
    }
  }
  t.kind = TokenKind::kReal;
  t.real_value = ParseReal(t.spelling);
  return t;
}

Token Lexer::Quoted() {
  // Doubled quotes become one quote in text while spelling keeps the raw source; with no closing
  // quote the token fails and text is cleared.
  Token t;
  const size_t start = pos_;
  size_t i = pos_ + 1;
  while (i < text_.size()) {
    if (text_[i] == '\'') {
      if (At(i + 1, '\'')) {
        t.text += '\'';
        i += 2;
        continue;
      }
      pos_ = i + 1;
      t.kind = TokenKind::kString;
      t.spelling = text_.substr(start, pos_ - start);
      return t;
    }
    t.text += text_[i++];
  }
  failed_ = true;
  t.kind = TokenKind::kError;
  t.text.clear();
  return t;
}

// A picture runs from "@" to a blank, "," or ")" outside parentheses; text
// between tildes is literal; a pattern ("@P...P") ends after its closing
// letter and one optional "B".
Token Lexer::Picture() {
  Token t;
  const size_t start = pos_;
  size_t i = pos_ + 1;
  // A pattern is matched case-insensitively and, with no closing P, runs to the end of the text.
  if (At(i, 'P') || At(i, 'p')) {
    ++i;
    while (i < text_.size() && text_[i] != 'P' && text_[i] != 'p') ++i;
    if (i < text_.size()) {
      ++i;
      if (At(i, 'B') || At(i, 'b')) ++i;
    }
  } else {
    // depth keeps a ')' inside parentheses in the picture, so "@N(5)" is one token; an unclosed
    // tilde runs to the end of the text.
    int depth = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == '~') {
        ++i;
        while (i < text_.size() && text_[i] != '~') ++i;
        if (i < text_.size()) ++i;
        continue;
      }
      if (depth == 0 && (c == ' ' || c == '\t' || c == ',' || c == ')')) break;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      ++i;
    }
  }
  pos_ = i;
  t.kind = TokenKind::kPicture;
  t.spelling = text_.substr(start, i - start);
  return t;
}

}  // namespace pw
