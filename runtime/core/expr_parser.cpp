// Recursive-descent compiler from expression text to tree.
//
// Grammar, loosest first; binary levels are left-associative:
//   expression    conjunction { (OR | XOR) conjunction }
//   conjunction   negation { AND negation }
//   negation      { NOT | "~" } comparison
//   comparison    concatenation { relational concatenation }
//   concatenation sum { "&" sum }
//   sum           product { ("+" | "-") product }
//   product       power { ("*" | "/" | "%") power }
//   power         unary { "^" unary }
//   unary         "-" unary | "+" unary | primary
//   primary       "(" expression ")" | constant | picture
//                 | function "(" [argument] { "," [argument] } ")"
//                 | variable [ "[" index "]" | "[" start ":" end "]" ]
// A relational operator is "=", "<", ">" or two consecutive tokens: "<>",
// "<=", ">=", "=<", "=>", "~=" (not equal), "~<" (>=), "~>" (<=).
#include <algorithm>
#include <vector>

#include "core/errors.h"
#include "core/expr_lexer.h"
#include "core/expr_tree.h"
#include "core/thread_state.h"

namespace pw {

namespace {

using NodePtr = std::unique_ptr<ExprNode>;

// Tokenizes the whole text up front, stopping at kEnd or kError so the last token is always one of
// those; Peek and Advance clamp to that token, so the descent never reads past it. Names are
// looked up in the scope chain lazily, once per token index.
class Parser {
 public:
  Parser(std::string_view text, ScopeChain& scopes) : scopes_(scopes) {
    Lexer lexer(text);
    for (;;) {
      tokens_.push_back(lexer.Next());
      const TokenKind k = tokens_.back().kind;
      if (k == TokenKind::kEnd || k == TokenKind::kError) break;
    }
    // One slot per token; resolved_ tells a name not yet looked up from one looked up and not
    // found, which is stored as nullptr.
    symbols_.assign(tokens_.size(), nullptr);
    resolved_.assign(tokens_.size(), false);
  }

  NodePtr Parse() {
    // A lexer error anywhere fails the parse before any tree is built.
    if (tokens_.back().kind == TokenKind::kError) return Fail(kInvalidExpression);
    NodePtr root = Expression();
    if (!root) return nullptr;
    // Leftover tokens after a complete expression, as in "1 2", are an error.
    if (Peek().kind != TokenKind::kEnd) return Fail(kInvalidExpression);
    return root;
  }

  int error() const { return error_; }

 private:
  // Counts one level of nesting for as long as it lives.
  class Level {
   public:
    // Expression, Unary, Call and Subscript each hold a Level, so nesting_ tracks the recursion
    // depth through those frames and the destructor undoes it on every return path.
    explicit Level(Parser& p) : p_(p) { ++p_.nesting_; }
    ~Level() { --p_.nesting_; }
    bool TooDeep() const { return p_.nesting_ > kMaxExpressionNesting; }

   private:
    Parser& p_;
  };

  // Clamping to the final kEnd or kError token makes lookahead past the end harmless.
  const Token& Peek(size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  bool PeekChar(char c, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == TokenKind::kChar && t.op == c;
  }
  void Advance(size_t n = 1) { pos_ = std::min(pos_ + n, tokens_.size() - 1); }

  NodePtr Fail(int code) {
    // Keeps only the first code, so a later Fail cannot overwrite the root cause.
    if (error_ == 0) error_ = code;
    return nullptr;
  }

  const Symbol* SymbolAt(size_t index) {
    if (index >= tokens_.size() || tokens_[index].kind != TokenKind::kName) return nullptr;
    if (!resolved_[index]) {
      symbols_[index] = LookupSymbol(scopes_, tokens_[index].spelling);
      resolved_[index] = true;
    }
    return symbols_[index];
  }

  // The operator code when the next token is the keyword AND/OR/XOR/NOT.
  int KeywordAhead() {
    // Keywords are recognised by symbol kind after lookup, not by spelling.
    const Symbol* s = SymbolAt(std::min(pos_, tokens_.size() - 1));
    return s && s->kind == Symbol::Kind::kKeyword ? s->code : 0;
  }

  NodePtr Join(int code, NodePtr left, NodePtr right) {
    auto n = std::make_unique<ExprNode>();
    n->kind = NodeKind::kBinary;
    n->code = code;
    n->cls = OperatorClass(code);
    n->height = 1 + std::max(left->height, right->height);
    n->children.push_back(std::move(left));
    n->children.push_back(std::move(right));
    // Height is checked after the node is built; on failure the node and its subtrees are freed
    // with it.
    if (n->height > kMaxExpressionHeight) return Fail(kInvalidExpression);
    return n;
  }

  NodePtr Wrap(int code, NodePtr operand) {
    auto n = std::make_unique<ExprNode>();
    n->kind = NodeKind::kUnary;
    n->code = code;
    n->cls = OperatorClass(code);
    n->height = 1 + operand->height;
    n->children.push_back(std::move(operand));
    if (n->height > kMaxExpressionHeight) return Fail(kInvalidExpression);
    return n;
  }

  NodePtr Expression() {
    Level level(*this);
    if (level.TooDeep()) return Fail(kInvalidExpression);
    NodePtr left = Conjunction();
    for (;;) {
      if (!left) return nullptr;
      const int k = KeywordAhead();
      // Operators at one level fold leftwards: "a OR b XOR c" becomes XOR(OR(a, b), c).
      if (k != kOpOr && k != kOpXor) return left;
      Advance();
      NodePtr right = Conjunction();
      if (!right) return nullptr;
      left = Join(k, std::move(left), std::move(right));
    }
  }

  NodePtr Conjunction() {
    NodePtr left = Negation();
    for (;;) {
      if (!left) return nullptr;
      if (KeywordAhead() != kOpAnd) return left;
      Advance();
      NodePtr right = Negation();
      if (!right) return nullptr;
      left = Join(kOpAnd, std::move(left), std::move(right));
    }
  }

  // Each prefix toggles: NOT NOT x is the truth value of x.
  NodePtr Negation() {
    int prefixes = 0;
    // Prefixes are counted first and wrapped around the finished comparison, so "NOT a = b" is
    // NOT(a = b) and "NOT NOT x" two nested NOT nodes.
    while (KeywordAhead() == kOpNot || PeekChar('~')) {
      // The run is capped here as well, since prefixes take no Level.
      if (++prefixes > kMaxExpressionNesting) return Fail(kInvalidExpression);
      Advance();
    }
    NodePtr n = Comparison();
    for (int i = 0; i < prefixes && n; ++i) n = Wrap(kOpNot, std::move(n));
    return n;
  }

  // Relational operator at the current token: its code and token count.
  std::pair<int, size_t> RelationalAhead() const {
    // The lexer emits one character per kChar token and skips blanks between tokens, so "< ="
    // reads the same as "<=".
    if (Peek().kind != TokenKind::kChar) return {0, 0};
    const char second = Peek(1).kind == TokenKind::kChar ? Peek(1).op : 0;
    switch (Peek().op) {
      case '=':
        if (second == '<') return {kOpLessEqual, 2};
        if (second == '>') return {kOpGreaterEqual, 2};
        return {kOpEqual, 1};
      case '<':
        if (second == '>') return {kOpNotEqual, 2};
        if (second == '=') return {kOpLessEqual, 2};
        return {kOpLess, 1};
      case '>':
        if (second == '=') return {kOpGreaterEqual, 2};
        return {kOpGreater, 1};
      case '~':
        if (second == '=') return {kOpNotEqual, 2};
        if (second == '<') return {kOpGreaterEqual, 2};
        if (second == '>') return {kOpLessEqual, 2};
        // A lone '~' is not relational here, which ends the comparison chain.
        return {0, 0};
      default:
        return {0, 0};
    }
  }

  NodePtr Comparison() {
    NodePtr left = Concatenation();
    for (;;) {
      if (!left) return nullptr;
      const auto [code, length] = RelationalAhead();
      // Relational operators chain leftwards too: "a < b = c" compares the truth of a < b with c.
      if (code == 0) return left;
      Advance(length);
      NodePtr right = Concatenation();
      if (!right) return nullptr;
      left = Join(code, std::move(left), std::move(right));
    }
  }

  NodePtr Concatenation() {
    NodePtr left = Sum();
    while (left && PeekChar('&')) {
      Advance();
      NodePtr right = Sum();
      if (!right) return nullptr;
      left = Join(kOpConcat, std::move(left), std::move(right));
    }
    return left;
  }

  NodePtr Sum() {
    NodePtr left = Product();
    while (left && (PeekChar('+') || PeekChar('-'))) {
      const int code = Peek().op == '+' ? kOpAdd : kOpSubtract;
      Advance();
      NodePtr right = Product();
      if (!right) return nullptr;
      left = Join(code, std::move(left), std::move(right));
    }
    return left;
  }

  NodePtr Product() {
    NodePtr left = Power();
    while (left && (PeekChar('*') || PeekChar('/') || PeekChar('%'))) {
      const char op = Peek().op;
      const int code = op == '*' ? kOpMultiply : op == '/' ? kOpDivide : kOpModulus;
      Advance();
      NodePtr right = Power();
      if (!right) return nullptr;
      left = Join(code, std::move(left), std::move(right));
    }
    return left;
  }

  NodePtr Power() {
    NodePtr left = Unary();
    while (left && PeekChar('^')) {
      Advance();
      NodePtr right = Unary();
      if (!right) return nullptr;
      left = Join(kOpPower, std::move(left), std::move(right));
    }
    return left;
  }

  NodePtr Unary() {
    // Unary plus adds no node and each '-' adds one kOpNegate; since Power calls Unary for its
    // operands, "-2^2" parses as (-2)^2.
    if (!PeekChar('-') && !PeekChar('+')) return Primary();
    const bool negate = Peek().op == '-';
    Level level(*this);
    if (level.TooDeep()) return Fail(kInvalidExpression);
    Advance();
    NodePtr operand = Unary();
    if (!operand || !negate) return operand;
    return Wrap(kOpNegate, std::move(operand));
  }

  NodePtr Primary() {
    // Number constants keep their source spelling in text, strings keep the undoubled characters,
    // and pictures keep the spelling with its "@".
    const Token& t = Peek();
    auto n = std::make_unique<ExprNode>();
    switch (t.kind) {
      case TokenKind::kLong:
        n->cls = ResultClass::kLong;
        n->long_value = t.long_value;
        n->text = t.spelling;
        Advance();
        return n;
      case TokenKind::kReal:
        n->cls = ResultClass::kReal;
        n->real_value = t.real_value;
        n->text = t.spelling;
        Advance();
        return n;
      case TokenKind::kString:
        n->cls = ResultClass::kString;
        n->text = t.text;
        Advance();
        return n;
      case TokenKind::kPicture:
        n->cls = ResultClass::kPicture;
        n->text = t.spelling;
        Advance();
        return n;
      case TokenKind::kChar:
        if (t.op != '(') return Fail(kInvalidExpression);
        {
          Advance();
          // Parentheses make no node of their own; the inner tree is returned as is.
          NodePtr inner = Expression();
          if (!inner) return nullptr;
          if (!PeekChar(')')) return Fail(kInvalidExpression);
          Advance();
          return inner;
        }
      case TokenKind::kName:
        return Named();
      default:
        return Fail(kInvalidExpression);
    }
  }

  NodePtr Named() {
    const Symbol* s = SymbolAt(pos_);
    // An unknown name fails with kNoBind, apart from syntax errors; a keyword where an operand
    // belongs is a syntax error.
    if (!s) return Fail(kNoBind);
    switch (s->kind) {
      case Symbol::Kind::kKeyword:
        return Fail(kInvalidExpression);
      case Symbol::Kind::kFunction:
        return Call(*s);
      case Symbol::Kind::kVariable:
        break;
    }
    auto n = std::make_unique<ExprNode>();
    n->kind = NodeKind::kVariable;
    n->cls = s->cls;
    n->ref = s->ref;
    n->text = Peek().spelling;
    Advance();
    if (!PeekChar('[')) return n;
    return Subscript(std::move(n));
  }

  NodePtr Call(const Symbol& s) {
    Advance();
    // The '(' must follow the name at once; "f()" yields a call with no children.
    if (!PeekChar('(')) return Fail(kInvalidExpression);
    Advance();
    Level level(*this);
    if (level.TooDeep()) return Fail(kInvalidExpression);
    auto n = std::make_unique<ExprNode>();
    n->kind = NodeKind::kCall;
    n->code = s.code;
    n->cls = s.cls;
    if (PeekChar(')')) {
      Advance();
      return n;
    }
    for (;;) {
      // Checked before each argument, so with max_args 2 a third argument fails.
      if (static_cast<int>(n->children.size()) == s.max_args) return Fail(kInvalidExpression);
      // An empty slot, as in "f(1,,2)", keeps its position as a null child, giving children 1,
      // null, 2.
      if (PeekChar(',') || PeekChar(')')) {
        n->children.push_back(nullptr);  // omitted: the function's default
      } else {
        NodePtr arg = Expression();
        if (!arg) return nullptr;
        // Height counts only present arguments, so a call whose slots are all empty keeps the
        // node's initial height.
        n->height = std::max(n->height, 1 + arg->height);
        n->children.push_back(std::move(arg));
      }
      if (PeekChar(')')) break;
      if (!PeekChar(',')) return Fail(kInvalidExpression);
      Advance();
    }
    Advance();
    if (n->height > kMaxExpressionHeight) return Fail(kInvalidExpression);
    return n;
  }

  // variable "[" index "]" or variable "[" start ":" end "]". Several
  // indices would need an array, and no array can be bound: refused.
  NodePtr Subscript(NodePtr variable) {
    Advance();  // "["
    Level level(*this);
    if (level.TooDeep()) return Fail(kInvalidExpression);
    NodePtr first = Expression();
    if (!first) return nullptr;
    // The variable node itself becomes the subscript or slice, keeping its ref and spelling, and
    // its class becomes string whatever the variable's was.
    variable->kind = NodeKind::kSubscript;
    variable->cls = ResultClass::kString;
    variable->height = 1 + first->height;
    variable->children.push_back(std::move(first));
    if (PeekChar(':')) {
      Advance();
      NodePtr end = Expression();
      if (!end) return nullptr;
      variable->kind = NodeKind::kSlice;
      variable->height = std::max(variable->height, 1 + end->height);
      variable->children.push_back(std::move(end));
    }
    // Any other token here, such as a second ':' in "s[1:2:3]", is an error.
    if (!PeekChar(']')) return Fail(kInvalidExpression);
    Advance();
    if (variable->height > kMaxExpressionHeight) return Fail(kInvalidExpression);
    return variable;
  }

  ScopeChain& scopes_;
  std::vector<Token> tokens_;
  std::vector<const Symbol*> symbols_;
  std::vector<bool> resolved_;
  size_t pos_ = 0;
  int nesting_ = 0;
  int error_ = 0;
};

}  // namespace

std::unique_ptr<Expression> CompileExpression(std::string_view text, ScopeChain& scopes, int* error) {
  Parser parser(text, scopes);
  NodePtr root = parser.Parse();
  // *error is written only through a non-null pointer: 0 on success, otherwise the parser's code.
  if (error) *error = root ? 0 : parser.error();
  if (!root) {
    // SetError falls back to kInvalidExpression when the parser recorded no code.
    SetError(parser.error() ? parser.error() : kInvalidExpression);
    return nullptr;
  }
  return std::make_unique<Expression>(std::move(root));
}

std::unique_ptr<Expression> CompileExpression(std::string_view text, int* error) {
  // Compiles against the chain that TheScopeChain returns.
  return CompileExpression(text, TheScopeChain(), error);
}

}  // namespace pw
