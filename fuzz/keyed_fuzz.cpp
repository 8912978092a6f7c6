// Opens a keyed file made of the fuzzer's bytes and reads everything in it:
// header, newer copies, pages, packing, definitions, memos, index entries;
// then opens each table through the driver with a declaration like the one
// the seed files were written with (a LONG unique key, a STRING(20) key with
// duplicates, a REAL and a 600-byte memo) and reads it in every order.
// Damage must end in an error code or an internal error report, never in a
// crash or a sanitizer report.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/dispatch.h"
#include "files/drivers.h"
#include "files/file_decl.h"
#include "files/keyed/keyed_verify.h"

using namespace pw::files::keyed;

namespace {

// Reads a table through the driver: record order forwards, the first key
// forwards, the second backwards, each bounded.
void ReadThroughDriver(const std::string& name) {
  using namespace pw::files;
  std::array<uint8_t, 32> record{};
  std::array<uint8_t, 600> memo{};
  std::array<FieldDecl, 3> fields{{
      {pw::kLong, 0, 4, 0, 0, "F:Number"},
      {pw::kString, 4, 20, 0, 0, "F:Name"},
      {pw::kReal, 24, 8, 0, 0, "F:Amount"},
  }};
  RecordLayout layout{32, fields};
  std::array<int32_t, 1> by_number{1};
  std::array<int32_t, 1> by_name{2};
  std::array<KeyDecl, 2> keys{};
  keys[0].label = "F:KeyNumber";
  keys[0].components = by_number;
  keys[1].label = "F:KeyName";
  keys[1].attributes = kKeyDup | kKeyNoCase;
  keys[1].components = by_name;
  std::array<MemoDecl, 1> memos{};
  memos[0].label = "F:Notes";
  memos[0].size = 600;
  memos[0].buffer = memo.data();
  std::string text = name;
  FileDecl file;
  file.entry = BracktonEntry;
  file.name = {text.data(), static_cast<uint32_t>(text.size())};
  file.label = "FUZZ";
  file.record = record.data();
  file.layout = &layout;
  file.memos = memos;
  file.keys = keys;
  for (auto& k : keys) k.file = &file;
  memos[0].file = &file;
  if (Open(file, kReadOnly | kDenyNone) != 0) return;
  Records(file);
  for (int order = 0; order < 3; ++order) {
    int rc = order == 0 ? Set(file) : Set(keys[static_cast<size_t>(order - 1)]);
    for (int i = 0; rc == 0 && i < 2000; ++i) rc = order == 2 ? Previous(file) : Next(file);
  }
  Close(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/keyed_fuzz_" + std::to_string(::getpid()) + ".brk";
  SetInternalErrorHandler([](int, const std::string&) {});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::unique_ptr<PageStore> store;
  std::vector<TableInfo> tables;
  if (OpenForChecking(path, "", store) == 0) {
    std::string problem;
    CheckFile(*store, &problem);
    ReadTables(*store, tables);
    for (const TableInfo& t : tables) {
      ForEachRecord(*store, t, [](const StoredRecord&) { return true; });
    }
  }
  store.reset();
  std::vector<std::string> names;
  for (size_t i = 0; i < tables.size() && i < 4; ++i) names.push_back(tables[i].name);
  for (const std::string& name : names) ReadThroughDriver(path + "\\!" + name);
  return 0;
}
