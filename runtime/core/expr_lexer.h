// The expression lexer: one object per text, no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pw {

enum class TokenKind : uint8_t {
  kEnd,      // end of the text
  kName,     // spelling is the name
  kLong,     // long_value
  kReal,     // real_value
  kString,   // text holds the characters between the quotes, undoubled
  kPicture,  // spelling is the picture text, "@" included
  kChar,     // one of + - * / % ^ & = < > ~ , : ( ) [ ] in `op`
  kError,    // a character that starts no token, or an unterminated string
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  char op = 0;
  std::string_view spelling;  // the token's source text
  std::string text;
  int32_t long_value = 0;
  double real_value = 0;
};

// Reads tokens from `text`, which must outlive the lexer and its tokens.
// Never reads outside the text; after kEnd or kError it keeps returning it.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}
  Token Next();

 private:
  Token Number();
  Token Quoted();
  Token Picture();
  bool At(size_t i, char c) const { return i < text_.size() && text_[i] == c; }
  bool DigitAt(size_t i) const { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; }

  std::string_view text_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace pw
