// The filter and the order of a view: compiled on the next read after they
// change.
#include <algorithm>

#include "core/errors.h"
#include "files/views/view_state.h"

namespace pw::files::views {
namespace {

constexpr int kInvalidIndexString = 76;

// Only fields of these types get a value reference; every other type leaves a null slot in the
// view's field list.
bool HasValueClass(TypeCode type) {
  switch (type) {
    case kByte: case kShort: case kUShort: case kDate: case kTime: case kLong: case kULong:
    case kSReal: case kReal: case kDecimal: case kPDecimal: case kBFloat4: case kBFloat8:
    case kString: case kCString: case kPString: case kGroup:
      return true;
    default:
      return false;
  }
}

void MakeFieldRefs(ViewState& s) {
  FileDecl& file = *s.decl->Primary();
  s.fields.clear();
  if (file.layout == nullptr || file.record == nullptr) return;
  for (const FieldDecl& f : file.layout->fields) {
    // A null slot is pushed rather than skipped, so s.fields stays indexed by layout position. For
    // example, offset 12 and size 8 in a 16-byte record gives a null slot.
    if (!HasValueClass(f.type) || f.offset + f.size > file.RecordSize()) {
      s.fields.push_back(nullptr);
      continue;
    }
    s.fields.push_back(MakeValueRef(file.record + f.offset, f.type, static_cast<int>(f.size), f.places));
  }
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only ASCII a–z are folded, so other bytes must match exactly.
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

// Trailing NULs are stripped as well as blanks and tabs, which covers padded fixed-width text.
std::string_view Trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\0')) t.remove_suffix(1);
  return t;
}

// The key whose leading components are the order's, or nullptr.
KeyDecl* KeyForOrder(FileDecl& file, const std::vector<int32_t>& order) {
  for (KeyDecl& key : file.keys) {
    // The order must be a prefix of the key's components, signs included, so "-X" matches only a
    // key whose first component descends. The first such key in declaration order wins.
    if (key.components.size() < order.size()) continue;
    if (std::equal(order.begin(), order.end(), key.components.begin())) return &key;
  }
  return nullptr;
}

}  // namespace

// Each comma-separated label, with an optional sign, becomes its 1-based field number times the
// sign. For example, "b, -d" over fields a, b, c, d gives {2, -4}. Blank text gives an empty order
// and succeeds.
bool ParseOrder(const FileDecl& file, std::string_view text, std::vector<int32_t>& out) {
  out.clear();
  text = Trim(text);
  if (text.empty()) return true;
  if (file.layout == nullptr) return false;
  while (true) {
    size_t comma = text.find(',');
    std::string_view part = Trim(text.substr(0, comma));
    int sign = 1;
    if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
      sign = part.front() == '-' ? -1 : 1;
      part = Trim(part.substr(1));
    }
    int number = 0;
    for (size_t i = 0; i < file.layout->fields.size(); ++i) {
      // The loop does not stop at a match, so the last field with that label wins.
      if (SameName(file.layout->fields[i].label, part)) number = static_cast<int>(i) + 1;
    }
    if (number == 0) return false;
    out.push_back(sign * number);
    if (comma == std::string_view::npos) return true;
    text = text.substr(comma + 1);
  }
}

int PrepareFilter(ViewState& s) {
  FileDecl& file = *s.decl->Primary();
  if (s.order_changed) {
    if (!ParseOrder(file, s.order_text, s.order_components)) return kInvalidIndexString;
    if (!s.order_components.empty()) {
      KeyDecl* key = KeyForOrder(file, s.order_components);
      if (key == nullptr) return kInvalidIndexString;
      // The order decides the key: the next read starts from its ends.
      s.key = key;
      s.key_known = true;
      s.anchor = Anchor::kStart;
      s.synced = false;
    }
    s.order_changed = false;
  }
  // Any order error returns above while order_changed stays set, so the next call parses it again.
  if (!s.filter_changed) return 0;
  if (s.fields.empty()) MakeFieldRefs(s);
  s.filter.reset();
  // A blank filter leaves s.filter null, which Passes treats as accepting every record.
  if (Trim(s.filter_text).empty()) {
    s.filter_changed = false;
    return 0;
  }
  PushScope(/*keep_outer=*/true);
  const auto& fields = file.layout->fields;
  for (size_t i = 0; i < fields.size() && i < s.fields.size(); ++i) {
    if (s.fields[i]) Bind(fields[i].label, s.fields[i].get());
  }
  int error = 0;
  s.filter = CompileExpression(s.filter_text, &error);
  // The scope is popped before the result is checked, so the bindings never outlive compilation.
  PopScope();
  // On failure filter_changed stays true, so the next read compiles it again.
  if (!s.filter) return error != 0 ? error : kInvalidExpression;
  s.filter_changed = false;
  return 0;
}

bool Passes(const ViewState& s) { return !s.filter || EvaluateTruth(*s.filter); }

}  // namespace pw::files::views
