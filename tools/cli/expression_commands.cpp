// eval, format and deformat: the runtime's evaluator and pictures on the
// command line, with the application's locale keys set.
#include <charconv>
#include <memory>

#include "app/locale_env.h"
#include "cli/commands.h"
#include "core/codepage.h"
#include "core/decimal.h"
#include "core/errors.h"
#include "core/expr.h"
#include "core/picture.h"

namespace pw::cli {

namespace {

// Reads a whole decimal number of at most five digits.
bool ParseCount(std::string_view text, int& value) {
  // The five-character cap keeps every accepted value within 0..99999, so int cannot overflow.
  // from_chars also takes a leading minus, so callers check the range themselves. The end check
  // rejects trailing text such as "12x".
  if (text.empty() || text.size() > 5) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// "string(10)" -> ("string", {"10"}); "long" -> ("long", {}).
bool SplitType(std::string_view text, std::string& word, std::vector<std::string>& params) {
  auto open = text.find('(');
  if (open == std::string_view::npos) {
    word = text;
    return !word.empty();
  }
  if (text.back() != ')') return false;
  word = text.substr(0, open);
  // For "decimal(9,2)" the inner text is "9,2" and params become {"9","2"}. Empty parentheses give
  // a single empty parameter, which ParseCount later rejects.
  std::string_view inner = text.substr(open + 1, text.size() - open - 2);
  while (true) {
    auto comma = inner.find(',');
    // The piece after the last comma is pushed before the loop ends, so n commas always yield n+1
    // parameters.
    params.emplace_back(inner.substr(0, comma));
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return !word.empty();
}

// Judges single bytes of 1251 text, not UTF-8, because every argument passes through ToCp1251
// before it reaches here.
bool IsNameChar(unsigned char c) {
  return c == '_' || c == ':' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c >= 0xC0 || c == 0xA8 || c == 0xB8;
}

void PrintValueText(const std::string& text_1251, std::ostream& out) { out << Cp1251ToUtf8(text_1251) << '\n'; }

}  // namespace

// Command-line arguments arrive as UTF-8. On failure the message shows the original text, and
// every caller then exits with 2.
bool ToCp1251(const std::string& utf8, std::string& out, std::ostream& err) {
  if (Utf8ToCp1251(utf8, out)) return true;
  err << "penwick-cli: text cannot be held in code page 1251: " << utf8 << '\n';
  return false;
}

std::optional<BindArg> ParseBind(const std::string& bind_text, std::string& problem) {
  auto eq = bind_text.find('=');
  // The colon is looked for only after '=', so the name may hold ':' and the value may too. For
  // example, "x=string(5):a:b" gives name "x", type "string(5)" and value "a:b".
  auto colon = eq == std::string::npos ? std::string::npos : bind_text.find(':', eq + 1);
  if (eq == std::string::npos || colon == std::string::npos) {
    problem = "expected NAME=TYPE:VALUE";
    return std::nullopt;
  }
  BindArg b;
  b.name = bind_text.substr(0, eq);
  // Later characters may be any name character, but the first may be neither ':' nor a digit.
  if (b.name.empty() || !(IsNameChar(b.name[0]) && b.name[0] != ':' && !(b.name[0] >= '0' && b.name[0] <= '9'))) {
    problem = "invalid name";
    return std::nullopt;
  }
  for (unsigned char c : b.name) {
    if (!IsNameChar(c)) {
      problem = "invalid name";
      return std::nullopt;
    }
  }
  b.value = bind_text.substr(colon + 1);
  std::string word;
  std::vector<std::string> params;
  // The type text lies strictly between '=' and the first colon after it.
  if (!SplitType(std::string_view(bind_text).substr(eq + 1, colon - eq - 1), word, params)) {
    problem = "invalid type";
    return std::nullopt;
  }
  struct Simple {
    const char* word;
    TypeCode type;
    int size;
  };
  static constexpr Simple kSimple[] = {
      {"byte", kByte, 1}, {"short", kShort, 2}, {"long", kLong, 4}, {"real", kReal, 8}, {"date", kLong, 4},
  };
  for (const auto& s : kSimple) {
    if (word == s.word && params.empty()) {
      b.type = s.type;
      b.size = s.size;
      return b;
    }
  }
  int n = 0, p = 0;
  // The length must be 1..65520 characters, and exactly one parameter is allowed.
  if ((word == "string" || word == "cstring") && params.size() == 1 && ParseCount(params[0], n) && n >= 1 &&
      n <= 65520) {
    b.type = word == "string" ? kString : kCString;
    b.size = n;
    return b;
  }
  if ((word == "decimal" || word == "pdecimal") && params.size() == 2 && ParseCount(params[0], n) &&
      ParseCount(params[1], p) && n >= 1 && n <= 31 && p >= 0 && p <= n) {
    b.type = word == "decimal" ? kDecimal : kPDecimal;
    b.size = DecimalBytes(n);
    b.places = p;
    return b;
  }
  // Known words with a wrong parameter count or an out-of-range number also end here, and the
  // message names only the word.
  problem = "unknown type '" + word + "'";
  return std::nullopt;
}

int RunEval(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  app::SetLocaleEnv();
  // Each bound variable stays owned by this vector for the whole run, including evaluation.
  // Options and the expression may appear in any order.
  std::vector<std::unique_ptr<Variable>> variables;
  std::string expression;
  bool have_expression = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--bind") {
      if (i + 1 >= args.size()) {
        err << "penwick-cli eval: --bind needs NAME=TYPE:VALUE\n";
        return 2;
      }
      std::string bind_text;
      if (!ToCp1251(args[++i], bind_text, err)) return 2;
      std::string problem;
      auto bind = ParseBind(bind_text, problem);
      if (!bind) {
        // The message quotes the argument as typed, not its 1251 form.
        err << "penwick-cli eval: --bind " << args[i] << ": " << problem << '\n';
        return 2;
      }
      auto variable = std::make_unique<Variable>(bind->type, bind->size, bind->places);
      variable->Ref().AssignText(bind->value);
      Bind(bind->name, &variable->Ref());
      variables.push_back(std::move(variable));
    } else if (!have_expression) {
      if (!ToCp1251(args[i], expression, err)) return 2;
      have_expression = true;
    } else {
      err << "penwick-cli eval: one EXPRESSION expected\n";
      return 2;
    }
  }
  if (!have_expression) {
    err << "penwick-cli eval: EXPRESSION missing\n";
    return 2;
  }
  int error = 0;
  auto compiled = CompileExpression(expression, &error);
  if (!compiled) {
    // Every compile failure other than kNoBind is reported as kInvalidExpression.
    int code = error == kNoBind ? kNoBind : kInvalidExpression;
    err << code << ' ' << ErrorTextFor(code) << '\n';
    return 2;
  }
  switch (compiled->Class()) {
    case ResultClass::kTruth:
    // Truth results print as long numbers through LongToText.
    case ResultClass::kLong:
      PrintValueText(LongToText(EvaluateLong(*compiled)), out);
      break;
    case ResultClass::kReal:
      PrintValueText(RealToText(EvaluateReal(*compiled)), out);
      break;
    case ResultClass::kPicture:
    case ResultClass::kString:
      PrintValueText(EvaluateString(*compiled), out);
      break;
  }
  return 0;
}

int RunFormat(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) {
    err << "usage: penwick-cli format VALUE PICTURE\n";
    return 2;
  }
  app::SetLocaleEnv();
  std::string value, picture;
  if (!ToCp1251(args[0], value, err) || !ToCp1251(args[1], picture, err)) return 2;
  // The picture is compiled for this one call, and the value is formatted as text.
  PrintValueText(FormatValueText(value, CompilePicture(picture)), out);
  return 0;
}

int RunDeformat(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) {
    err << "usage: penwick-cli deformat TEXT PICTURE\n";
    return 2;
  }
  app::SetLocaleEnv();
  std::string text, picture_text;
  if (!ToCp1251(args[0], text, err) || !ToCp1251(args[1], picture_text, err)) return 2;
  Picture picture = CompilePicture(picture_text);
  // The normalisation below applies only to a non-empty picture that is not a key-in template. An
  // empty picture prints Deformat's output unchanged.
  std::string result = Deformat(text, picture);
  // Key-in templates give back the typed characters; every other kind a
  // number, printed by the number-to-text rule.
  if (picture.kind != PictureKind::kKeyIn && !picture.IsEmpty()) result = Decimal::FromText(result).ToText();
  PrintValueText(result, out);
  return 0;
}

}  // namespace pw::cli
