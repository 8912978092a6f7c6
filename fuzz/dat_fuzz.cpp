// Opens a data-file family made from the input and reads (and changes) all
// it can: the data file, one key file and the memo file come from the
// input, split by two 16-bit little-endian lengths at its start. Every
// answer must be a code; nothing may crash, hang or read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/dispatch.h"
#include "files/drivers.h"
#include "files/file_decl.h"

namespace {

using namespace pw;
using namespace pw::files;

// The record of the fixture the input's files describe (31 bytes): LONG,
// STRING(10), REAL, BYTE, STRING(8); keys on field 2 (NOCASE, DUP) and on
// fields 3 and 1; one MEMO.
const FieldDecl kFields[] = {
    FieldDecl{kLong, 0, 4, 0, 0, "TST:ID"},     FieldDecl{kString, 4, 10, 0, 0, "TST:NAME"},
    FieldDecl{kReal, 14, 8, 0, 0, "TST:AMOUNT"}, FieldDecl{kByte, 22, 1, 0, 0, "TST:FLAG"},
    FieldDecl{kString, 23, 8, 0, 0, "TST:CODE"},
};
const RecordLayout kLayout{31, kFields};
constexpr int32_t kById[] = {1};
constexpr int32_t kByName[] = {2};
constexpr int32_t kByAmount[] = {3, -1};

struct Fixture {
  std::string dir;
  std::string name;
  uint8_t record[31] = {};
  uint8_t memo[300] = {};
  KeyDecl keys[3];
  MemoDecl memos[1];
  FileDecl decl;

  Fixture() {
    dir = (std::filesystem::temp_directory_path() / ("pw_dat_fuzz_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    name = dir + "/F";
    keys[0].label = "TST:BYID";
    keys[0].components = kById;
    keys[1].label = "TST:BYNAME";
    keys[1].attributes = kKeyDup | kKeyNoCase;
    keys[1].components = kByName;
    keys[2].label = "TST:BYAMOUNT";
    keys[2].attributes = kKeyDup;
    keys[2].components = kByAmount;
    for (KeyDecl& k : keys) k.file = &decl;
    memos[0].label = "TST:NOTES";
    memos[0].size = sizeof memo;
    memos[0].buffer = memo;
    memos[0].file = &decl;
    decl.entry = &Dat21Entry;
    decl.name = TextRef{name.c_str(), static_cast<uint32_t>(name.size())};
    decl.label = "F";
    decl.attributes = kFileReclaim;
    decl.record = record;
    decl.layout = &kLayout;
    decl.keys = keys;
    decl.memos = memos;
  }
};

void Put(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void Walk(FileDecl& file, KeyDecl* key, bool forward) {
  int rc = key != nullptr ? Set(*key) : Set(file);
  for (int i = 0; rc == 0 && i < 2000; ++i) rc = forward ? Next(file) : Previous(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  if (size < 4) return 0;
  size_t dat_size = std::min<size_t>(data[0] | (data[1] << 8), size - 4);
  size_t key_size = std::min<size_t>(data[2] | (data[3] << 8), size - 4 - dat_size);
  const uint8_t* dat = data + 4;
  const uint8_t* key = dat + dat_size;
  const uint8_t* mem = key + key_size;
  size_t mem_size = size - 4 - dat_size - key_size;
  Put(f.dir + "/F.DAT", dat, dat_size);
  Put(f.dir + "/F.K01", key, key_size);
  Put(f.dir + "/F.MEM", mem, mem_size);
  std::filesystem::remove(f.dir + "/F.K00");
  std::filesystem::remove(f.dir + "/F.K02");

  int rc = Open(f.decl, kReadWrite | kDenyAll);
  if (rc != 0 && rc != 46) return 0;
  Walk(f.decl, nullptr, true);
  Walk(f.decl, &f.keys[1], true);
  Walk(f.decl, &f.keys[1], false);
  for (int32_t r = 1; r <= 50; ++r) Get(f.decl, r);
  Records(f.decl);
  Records(f.keys[1]);
  Send(f.decl, "IGNORESTATUS=ON");
  Walk(f.decl, nullptr, false);
  if (Build(f.decl) == 0) {
    Walk(f.decl, &f.keys[2], true);
    std::memset(f.record, ' ', sizeof f.record);
    std::memset(f.memo, 'm', 40);
    if (Add(f.decl) == 0) Delete(f.decl);
    if (Get(f.decl, 1) == 0) Put(f.decl);
  }
  Close(f.decl);
  return 0;
}
