// Opens a dBase file made from the input and reads (and changes) all it
// can, once through the export layout and once through a declaration made
// from the file's own columns. Every answer must be a code; nothing may
// crash, hang or read out of bounds, and reading alone must leave the file
// as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/dbase/dbf_file_decl.h"
#include "files/dispatch.h"
#include "files/drivers.h"
#include "files/file_decl.h"

namespace {

using namespace pw;
using namespace pw::files;

// The export layout (162 bytes).
const FieldDecl kFields[] = {
    FieldDecl{kDate, 0, 4, 0, 0, "TLY2:Date"},
    FieldDecl{kString, 4, 50, 0, 0, "TLY2:Comment"},
    FieldDecl{kString, 54, 20, 0, 0, "TLY2:Category"},
    FieldDecl{kString, 74, 20, 0, 0, "TLY2:Place"},
    FieldDecl{kString, 94, 25, 0, 0, "TLY2:Firm"},
    FieldDecl{kString, 119, 20, 0, 0, "TLY2:Person"},
    FieldDecl{kReal, 139, 8, 0, 0, "TLY2:Cost", "COST=N(15.2)"},
    FieldDecl{kReal, 147, 8, 0, 0, "TLY2:Arrival", "ARRIVAL=N(15.2)"},
    FieldDecl{kString, 155, 7, 0, 0, "TLY2:FlagArCost"},
};
const RecordLayout kLayout{162, kFields};

struct Fixture {
  std::string dir;
  std::string name;
  std::string path;
  uint8_t record[162] = {};
  FileDecl decl;

  Fixture() {
    dir = (std::filesystem::temp_directory_path() / ("pw_dbf_fuzz_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    name = dir + "/F";
    path = name + ".DBF";
    decl.entry = &DbaseEntry;
    decl.name = TextRef{name.c_str(), static_cast<uint32_t>(name.size())};
    decl.label = "F";
    decl.record = record;
    decl.layout = &kLayout;
    decl.fixed = kNameFixed | kOwnerFixed | kDriverStringFixed;
  }
};

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void ReadEverything(FileDecl& file) {
  int rc = Set(file);
  for (int i = 0; rc == 0 && i < 2000; ++i) rc = Next(file);
  rc = Set(file);
  for (int i = 0; rc == 0 && i < 2000; ++i) rc = Previous(file);
  Set(file, 3);
  Skip(file, 2);
  Next(file);
  Eof(file);
  Bof(file);
  for (int32_t r = 0; r <= 40; ++r) Get(file, r);
  Records(file);
  Pointer(file);
  Bytes(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  {
    std::ofstream out(f.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::vector<uint8_t> input(data, data + size);

  // Through the file's own columns, read-write but reading only.
  dbase::Header header;
  int os_error = 0;
  if (dbase::ReadHeader(f.path, header, &os_error) == 0) {
    dbase::FileFromColumns own(header, f.name);
    if (Open(own.Decl(), kReadWrite | kDenyAll) == 0) {
      ReadEverything(own.Decl());
      Close(own.Decl());
    }
    if (FileBytes(f.path) != input) std::abort();  // a read changed the file
  }

  // Through the export layout, then writing.
  if (Open(f.decl, kReadWrite | kDenyAll) != 0) return 0;
  ReadEverything(f.decl);
  if (FileBytes(f.path) != input) std::abort();
  std::memset(f.record, ' ', sizeof f.record);
  std::memcpy(f.record + 139, data, std::min<size_t>(size, 16));  // COST and ARRIVAL from the input
  if (Add(f.decl) == 0) Delete(f.decl);
  if (Get(f.decl, 1) == 0) Put(f.decl);
  Set(f.decl);
  while (Next(f.decl) == 0) {
  }
  Empty(f.decl);
  Close(f.decl);
  return 0;
}
