// Filter texts over a view on a small fixed data file: whatever the text,
// the view must deliver exactly the records a plain read keeps when it
// evaluates the same text record by record, in the key's order, forwards
// and backwards, and report the same code when the text does not compile.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/expr.h"
#include "core/value.h"
#include "files/dispatch.h"
#include "files/drivers.h"
#include "files/views/view.h"

namespace {

using namespace pw;
using namespace pw::files;

// Record length in bytes: the last field, Id, starts at 25 and is 4 bytes wide, so the record ends
// at 29.
constexpr uint32_t kSize = 29;
constexpr int kRows = 120;

// Record: 1 F:Date LONG @0, 2 F:Kind STRING(5) @4, 3 F:Firm STRING(8) @9,
// 4 F:Amount REAL @17, 5 F:Id LONG @25. Keys: (Date, Kind, Firm) DUP
// NOCASE; (-Date, Id) DUP; (Firm) DUP NOCASE.
struct Book {
  std::array<FieldDecl, 5> fields = {
      FieldDecl{kLong, 0, 4, 0, 0, "F:Date"},    FieldDecl{kString, 4, 5, 0, 0, "F:Kind"},
      FieldDecl{kString, 9, 8, 0, 0, "F:Firm"},  FieldDecl{kReal, 17, 8, 0, 0, "F:Amount"},
      FieldDecl{kLong, 25, 4, 0, 0, "F:Id"},
  };
  RecordLayout layout{kSize, fields};
  // Key components are 1-based field numbers; a negative number, as in kDesc, gives that field in
  // descending order.
  static constexpr int32_t kPrimary[3] = {1, 2, 3};
  static constexpr int32_t kDesc[2] = {-1, 5};
  static constexpr int32_t kFirm[1] = {3};
  std::array<KeyDecl, 3> keys{};
  std::string name;
  FileDecl decl;
  uint8_t record[kSize] = {};
  std::vector<std::unique_ptr<ValueRef>> refs;
  Variable low{kLong, 4};
  Variable firm{kString, 8};
  std::array<FileDecl*, 1> files{&decl};
  ViewDeclaration view;

  // Removes any file left under the same name before creating it, so the kRows records added below
  // are the only ones in the file.
  Book() {
    setenv("XDG_CONFIG_HOME", "/nonexistent-penwick-fuzz", 1);
    const std::string dir = std::filesystem::temp_directory_path() / ("pw_view_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    name = dir + "/BOOK";
    keys[0] = {{}, "F:PRIMARY", kKeyDup | kKeyNoCase, kPrimary, &decl};
    keys[1] = {{}, "F:DESC", kKeyDup, kDesc, &decl};
    keys[2] = {{}, "F:FIRM", kKeyDup | kKeyNoCase, kFirm, &decl};
    decl.entry = &Dat21Entry;
    decl.name = TextRef{name.data(), static_cast<uint32_t>(name.size())};
    decl.label = "BOOK";
    decl.record = record;
    decl.layout = &layout;
    decl.keys = keys;
    decl.fixed = kNameFixed | kOwnerFixed | kDriverStringFixed;
    Remove(decl);
    if (Create(decl) != 0 || Open(decl, kReadWrite | kDenyNone) != 0) __builtin_trap();
    static const char* const kFirms[] = {"Acme", "acme", "Beta", "", "Zeta"};
    // Example for i = 3: Date 100 + 111 % 40 = 131, Kind "inc", Firm kFirms[3] (empty, left as
    // spaces by the memset), Amount 757 / 4.0 - 50 = 139.25, Id 3. Dates stay in 100..139, so many
    // rows share a date, and "Acme"/"acme" collide under the NOCASE keys.
    for (int i = 1; i <= kRows; ++i) {
      std::memset(record, ' ', kSize);
      StoreU32(record, static_cast<uint32_t>(100 + (i * 37) % 40));
      std::memcpy(record + 4, i % 3 ? "cost" : "inc", i % 3 ? 4 : 3);
      const char* f = kFirms[i % 5];
      std::memcpy(record + 9, f, std::strlen(f));
      StoreF64(record + 17, (i * 7919 % 1000) / 4.0 - 50);
      StoreU32(record + 25, static_cast<uint32_t>(i));
      if (Add(decl) != 0) __builtin_trap();
    }
    // Each ref points into the shared record buffer, so every Next or NextView refreshes the
    // values that the plain expression reads.
    for (const FieldDecl& f : fields) refs.push_back(MakeValueRef(record + f.offset, f.type, static_cast<int>(f.size)));
    // Globals a filter text may name; they are bound outside the field scope that Plain pushes.
    low.Ref().AssignLong(110);
    firm.Ref().AssignText("Beta");
    Bind("Glo:Low", &low.Ref());
    Bind("Glo:Firm", &firm.Ref());
    view.entry = &ViewEntry;
    view.files = files;
  }

  int32_t Id() const { return static_cast<int32_t>(LoadU32(record + 25)); }

  // The filter compiled over the fields as a plain reader binds them.
  std::unique_ptr<Expression> Plain(std::string_view text, int& error) {
    // Field labels are bound only for this compile; PopScope drops them, so the view must resolve
    // the same names on its own.
    PushScope(true);
    for (size_t i = 0; i < fields.size(); ++i) Bind(fields[i].label, refs[i].get());
    auto expr = CompileExpression(text, &error);
    PopScope();
    return expr;
  }

  // The reference answer: a read in key order (or file order when key is null) that keeps the Ids
  // whose record the expression accepts.
  std::vector<int32_t> Scan(KeyDecl* key, const Expression& expr) {
    std::vector<int32_t> ids;
    if ((key ? Set(*key) : Set(decl)) != 0) __builtin_trap();
    while (Next(decl) == 0) {
      if (EvaluateTruth(expr)) ids.push_back(Id());
    }
    return ids;
  }

  // The view's records, or the code of its first read in `first_code`.
  std::vector<int32_t> Read(KeyDecl* key, std::string_view text, bool forward, int& first_code) {
    // The view is closed before its filter changes, and the file's order is set before OpenView so
    // the view follows that key.
    CloseView(view);
    SetViewFilter(view, text);
    if ((key ? Set(*key) : Set(decl)) != 0) __builtin_trap();
    if (OpenView(view) != 0) __builtin_trap();
    std::vector<int32_t> ids;
    int rc;
    while ((rc = forward ? NextView(view) : PreviousView(view)) == 0) ids.push_back(Id());
    // When nothing was delivered, the code that ended the first read is kept, so a filter that
    // fails to compile can be matched against the compile error.
    first_code = ids.empty() ? rc : 0;
    // Once records have come, only code 33 may end the loop.
    if (rc != 33 && ids.empty() == false) __builtin_trap();
    // A backward read is reversed so it can be compared with the forward scan.
    if (!forward) std::reverse(ids.begin(), ids.end());
    return ids;
  }
};

// Texts that name RANDOM, CLOCK or TODAY may evaluate differently between the scan and the view;
// the match ignores ASCII case.
bool Unstable(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper.find("RANDOM") != std::string::npos || upper.find("CLOCK") != std::string::npos ||
         upper.find("TODAY") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Book book;
  if (size > 400) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string_view::npos) return 0;
  int error = 0;
  auto plain = book.Plain(text, error);
  KeyDecl* const orders[] = {&book.keys[0], &book.keys[1], &book.keys[2], nullptr};
  if (!plain) {
    // Blank text sets no filter and has nothing to compare. Any other text that fails to compile
    // is tried under one order chosen by size % 4.
    if (text.find_first_not_of(" \t") == std::string_view::npos) return 0;  // empty: no filter
    int code = 0;
    book.Read(orders[size % 4], text, true, code);
    if (code != error) __builtin_trap();
    return 0;
  }
  if (Unstable(text)) return 0;
  // Every key plus file order, in both directions, must give the scan's Ids in the same sequence.
  for (KeyDecl* key : orders) {
    const std::vector<int32_t> expected = book.Scan(key, *plain);
    int code = 0;
    if (book.Read(key, text, true, code) != expected || (code != 0 && code != 33)) __builtin_trap();
    if (book.Read(key, text, false, code) != expected || (code != 0 && code != 33)) __builtin_trap();
  }
  return 0;
}
