// Binding scopes and name lookup.
#include <map>

#include "core/errors.h"
#include "core/expr_tree.h"
#include "core/locale.h"
#include "core/thread_state.h"
#include "core/value.h"

namespace pw {

namespace {

// A name's sort key: every lower-case letter mapped to its upper-case
// partner, then each character replaced by its collation weight. Built with
// the tables of the moment, so a later locale change cannot disorder a tree.
std::string FoldName(std::string_view name) {
  // Keys are built from the tables in force at the call. Names whose characters have equal
  // upper-case weights get the same key, so they land on one map entry.
  const LocaleTables& loc = Locale();
  std::string key(name.size(), '\0');
  for (size_t i = 0; i < name.size(); ++i) {
    key[i] = static_cast<char>(loc.collation[ToUpperChar(static_cast<uint8_t>(name[i]))]);
  }
  return key;
}

// The constructor seeds every fresh scope with the logical keywords and the built-in functions. A
// lookup that reaches the current scope therefore always finds them there, even when an outer
// scope binds a variable under the same key.
struct Scope {
  std::map<std::string, Symbol> names;  // by FoldName

  Scope() {
    static constexpr struct {
      std::string_view name;
      int code;
    } kKeywords[] = {{"AND", kOpAnd}, {"OR", kOpOr}, {"XOR", kOpXor}, {"NOT", kOpNot}};
    for (const auto& k : kKeywords) {
      Symbol s;
      s.name = k.name;
      s.kind = Symbol::Kind::kKeyword;
      s.code = k.code;
      s.cls = ResultClass::kTruth;
      // Assignment rather than insert: a built-in whose key equals a keyword's replaces the
      // keyword entry.
      names[FoldName(k.name)] = std::move(s);
    }
    for (const BuiltinFunction& f : BuiltinFunctions()) {
      Symbol s;
      s.name = f.name;
      s.kind = Symbol::Kind::kFunction;
      s.code = f.code;
      s.max_args = f.max_args;
      s.cls = f.cls;
      names[FoldName(f.name)] = std::move(s);
    }
  }

  // The pointer goes into the map and stays valid until this Scope is destroyed. A later Bind to
  // the same key changes the Symbol it points to.
  const Symbol* Find(const std::string& key) const {
    auto it = names.find(key);
    return it == names.end() ? nullptr : &it->second;
  }
};

// The tree is null when Current() was never called before the push, because scopes are created
// lazily.
struct SavedScope {
  std::unique_ptr<Scope> tree;  // null when that scope was never used
  bool stop = false;            // lookup does not pass this record
};

}  // namespace

struct ScopeChain::Impl {
  std::unique_ptr<Scope> current;
  std::vector<SavedScope> saved;  // innermost last

  // Creates the scope on first use, which is why Push can save a null tree and why Clear only
  // needs to reset the pointer.
  Scope& Current() {
    if (!current) current = std::make_unique<Scope>();
    return *current;
  }
};

ScopeChain::ScopeChain() : impl_(std::make_unique<Impl>()) {}
ScopeChain::~ScopeChain() = default;

// The current tree moves into the record and `current` becomes null, so the next use starts a
// freshly seeded scope. When keep_outer is false, lookups stop before the tree saved here.
void ScopeChain::Push(bool keep_outer) {
  impl_->saved.push_back(SavedScope{std::move(impl_->current), !keep_outer});
}

// The inner scope is destroyed here, so Symbol pointers returned from it no longer point to live
// entries. An empty stack reports false and leaves the current scope alone.
bool ScopeChain::Pop() {
  if (impl_->saved.empty()) return false;
  impl_->current = std::move(impl_->saved.back().tree);
  impl_->saved.pop_back();
  return true;
}

// The name is cut to its longest run of name characters plus one optional suffix, so "TOTAL$ = 1"
// binds "TOTAL$". When no name character leads the text, or the variable is null, nothing is
// bound.
void ScopeChain::Bind(std::string_view name, ValueRef* variable) {
  size_t n = 0;
  while (n < name.size() && IsNameChar(static_cast<uint8_t>(name[n]))) ++n;
  if (n < name.size() && IsNameSuffix(static_cast<uint8_t>(name[n]))) ++n;
  if (n == 0 || variable == nullptr) return;
  Symbol s;
  s.name = std::string(name.substr(0, n));
  s.kind = Symbol::Kind::kVariable;
  s.cls = ClassOfType(variable->Type());
  s.ref = variable;
  std::string key = FoldName(s.name);
  impl_->Current().names[std::move(key)] = std::move(s);
}

// Only the current tree is dropped. The saved records stay, and the next use reseeds keywords and
// functions.
void ScopeChain::Clear() { impl_->current.reset(); }

int ScopeChain::Depth() const { return static_cast<int>(impl_->saved.size()); }

const Symbol* LookupSymbol(ScopeChain& scopes, std::string_view name) {
  ScopeChain::Impl& impl = scopes.impl();
  const std::string key = FoldName(name);
  if (const Symbol* s = impl.Current().Find(key)) return s;
  // Searches innermost outward. A stop record ends the search before its own tree is searched, and
  // records with null trees are skipped.
  for (auto it = impl.saved.rbegin(); it != impl.saved.rend(); ++it) {
    if (it->stop) break;
    if (it->tree) {
      if (const Symbol* s = it->tree->Find(key)) return s;
    }
  }
  return nullptr;
}

// Relies on the order of type codes: codes up to kLong read as LONG, codes below kString as REAL,
// and the rest as STRING.
ResultClass ClassOfType(int type_code) {
  if (type_code <= kLong) return ResultClass::kLong;
  if (type_code < kString) return ResultClass::kReal;
  return ResultClass::kString;
}

bool IsNameStart(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // Beyond ASCII letters, a code counts as a name start only when the current case table gives it
  // a partner.
  return Locale().case_partner[c] != 0;
}

bool IsNameChar(uint8_t c) {
  if (IsNameStart(c) || c == '_' || c == ':' || (c >= '0' && c <= '9')) return true;
  // Adds codes classed as letters or digits that have no case partner, such as a letter-classed
  // code left unpaired.
  return (Locale().char_class[c] & (kUpperLetter | kLowerLetter | kDigitChar)) != 0;
}

bool IsNameSuffix(uint8_t c) { return c == '#' || c == '$' || c == '"'; }

void PushScope(bool keep_outer) { TheScopeChain().Push(keep_outer); }

void PopScope() {
  // A pop with no matching push raises kMismatchedScope.
  if (!TheScopeChain().Pop()) RuntimeError(kMismatchedScope);
}

void Bind(std::string_view name, ValueRef* variable) { TheScopeChain().Bind(name, variable); }

void ClearScope() { TheScopeChain().Clear(); }

}  // namespace pw
