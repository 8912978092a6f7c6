// Printing a tree back as expression text.
#include "core/expr_tree.h"

namespace pw {

namespace {

constexpr int kPrimaryLevel = 10;

int LevelOf(const ExprNode& n) {
  if (n.kind == NodeKind::kBinary || n.kind == NodeKind::kUnary) return OperatorLevel(n.code);
  return kPrimaryLevel;
}

void Print(const ExprNode& n, std::string& out);

// A picture runs on to a blank, "," or ")", so a "]" printed right after
// one would be taken into it.
bool EndsWithPicture(const ExprNode& n) {
  if (n.kind == NodeKind::kConstant) return n.cls == ResultClass::kPicture;
  if (n.kind == NodeKind::kBinary) return EndsWithPicture(*n.children[1]);
  if (n.kind == NodeKind::kUnary) return EndsWithPicture(*n.children[0]);
  return false;
}

void PrintOperand(const ExprNode& n, bool parenthesise, std::string& out) {
  if (parenthesise) out += '(';
  Print(n, out);
  if (parenthesise) out += ')';
}

void Print(const ExprNode& n, std::string& out) {
  switch (n.kind) {
    case NodeKind::kConstant:
      if (n.cls == ResultClass::kString) {
        out += '\'';
        for (char c : n.text) {
          out += c;
          if (c == '\'') out += '\'';
        }
        out += '\'';
      } else {
        out += n.text;  // numbers as spelled, pictures as written
      }
      return;
    case NodeKind::kVariable:
      out += n.text;
      return;
    case NodeKind::kUnary: {
      const int level = OperatorLevel(n.code);
      out += OperatorSpelling(n.code);
      PrintOperand(*n.children[0], LevelOf(*n.children[0]) < level, out);
      return;
    }
    case NodeKind::kBinary: {
      // Left-associative levels: an equally loose right operand needs
      // parentheses, an equally loose left one does not.
      const int level = OperatorLevel(n.code);
      PrintOperand(*n.children[0], LevelOf(*n.children[0]) < level, out);
      out += OperatorSpelling(n.code);
      PrintOperand(*n.children[1], LevelOf(*n.children[1]) <= level, out);
      return;
    }
    case NodeKind::kCall: {
      const BuiltinFunction* f = FindBuiltin(n.code);
      out += f ? f->name : std::string_view("?");
      out += '(';
      for (size_t i = 0; i < n.children.size(); ++i) {
        if (i > 0) out += OperatorSpelling(kOpArgSeparator);
        if (n.children[i]) Print(*n.children[i], out);
      }
      out += ')';
      return;
    }
    case NodeKind::kSubscript:
    case NodeKind::kSlice:
      out += n.text;
      out += '[';
      for (size_t i = 0; i < n.children.size(); ++i) {
        if (i > 0) out += OperatorSpelling(kOpSliceSeparator);
        Print(*n.children[i], out);
      }
      if (EndsWithPicture(*n.children.back())) out += ' ';
      out += ']';
      return;
  }
}

}  // namespace

std::string PrintExpression(const Expression& expr) {
  std::string out;
  Print(expr.Root(), out);
  return out;
}

}  // namespace pw
