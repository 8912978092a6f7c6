// Opens a keyed file made of the fuzzer's bytes and reads everything in it:
// header, newer copies, pages, packing, definitions, memos, index entries.
// Damage must end in an error code or an internal error report, never in a
// crash or a sanitizer report.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "files/keyed/keyed_verify.h"

using namespace pw::files::keyed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/keyed_fuzz_" + std::to_string(::getpid()) + ".brk";
  SetInternalErrorHandler([](int, const std::string&) {});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::unique_ptr<PageStore> store;
  if (OpenForInspection(path, "", store) == 0) {
    std::string problem;
    CheckFile(*store, &problem);
    std::vector<TableInfo> tables;
    ReadTables(*store, tables);
    for (const TableInfo& t : tables) {
      ForEachRecord(*store, t, [](const StoredRecord&) { return true; });
    }
  }
  store.reset();
  return 0;
}
