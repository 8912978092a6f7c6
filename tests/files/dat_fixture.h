// A small data-file declaration for the driver tests, and a temporary
// folder to keep its files in.
//
// Record (31 bytes): 1 ID LONG @0, 2 NAME STRING(10) @4, 3 AMOUNT REAL @14,
// 4 FLAG BYTE @22, 5 CODE STRING(8) @23.
// Keys: 0 TST:BYID (ID) unique; 1 TST:BYNAME (NAME) DUP NOCASE;
//       2 TST:BYAMOUNT (AMOUNT, -ID) DUP.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/value.h"
#include "files/dispatch.h"
#include "files/drivers.h"
#include "files/file_decl.h"

namespace pw::files::testing {

// Each instance gets a new folder named by process id and a per-process counter, so concurrent
// test processes and successive fixtures do not share files; the destructor deletes it with its
// contents.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("pw_dat21_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Joins a bare name onto the folder; Create adds the family's extensions, so tests pass BROKEN
  // and then read BROKEN.DAT.
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Dir() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole file as bytes; a file that cannot be opened gives an empty vector.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file, truncating any longer old contents.
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct TestRecord {
  int32_t id = 0;
  std::string name;
  double amount = 0;
  uint8_t flag = 0;
  std::string code;
};

// One declared file. Several may name the same data file: each is its own
// open, as another station's would be.
class TestFile {
 public:
  static constexpr uint32_t kSize = 31;

  // decl points into name_ and owner_, fixed blank-padded buffers, so a path over 256 characters
  // or an owner over 20 is cut; decl.owner is set only for a nonempty owner.
  TestFile(const std::string& path, uint32_t attributes = kFileReclaim, std::string owner = "",
           bool with_memo = false) {
    name_.fill(' ');
    std::memcpy(name_.data(), path.data(), std::min(path.size(), name_.size()));
    owner_.fill(' ');
    std::memcpy(owner_.data(), owner.data(), std::min(owner.size(), owner_.size()));
    fields_ = {
        FieldDecl{kLong, 0, 4, 0, 0, "TST:ID"},     FieldDecl{kString, 4, 10, 0, 0, "TST:NAME"},
        FieldDecl{kReal, 14, 8, 0, 0, "TST:AMOUNT"}, FieldDecl{kByte, 22, 1, 0, 0, "TST:FLAG"},
        FieldDecl{kString, 23, 8, 0, 0, "TST:CODE"},
    };
    layout_.record_size = kSize;
    layout_.fields = fields_;
    keys_[0].label = "TST:BYID";
    keys_[0].components = comp_id_;
    keys_[1].label = "TST:BYNAME";
    keys_[1].attributes = kKeyDup | kKeyNoCase;
    keys_[1].components = comp_name_;
    keys_[2].label = "TST:BYAMOUNT";
    keys_[2].attributes = kKeyDup;
    keys_[2].components = comp_amount_;
    // The keys and the memo point back at decl, a member, which is why copying is deleted: a copy
    // would leave them aimed at the original.
    for (KeyDecl& k : keys_) k.file = &decl;
    memo_.label = "TST:NOTES";
    memo_.size = sizeof memo_buffer;
    memo_.buffer = memo_buffer;
    memo_.file = &decl;
    decl.entry = &Dat21Entry;
    decl.name = TextRef{name_.data(), static_cast<uint32_t>(name_.size())};
    decl.label = "TEST";
    if (!owner.empty()) decl.owner = TextRef{owner_.data(), static_cast<uint32_t>(owner_.size())};
    decl.attributes = attributes;
    decl.record = record;
    decl.layout = &layout_;
    decl.keys = keys_;
    // The memo is declared only on request, so the other families have no .MEM file.
    if (with_memo) decl.memos = std::span<MemoDecl>(&memo_, 1);
  }
  TestFile(const TestFile&) = delete;
  TestFile& operator=(const TestFile&) = delete;

  KeyDecl& ById() { return keys_[0]; }
  KeyDecl& ByName() { return keys_[1]; }
  KeyDecl& ByAmount() { return keys_[2]; }

  // Blanking the whole record first leaves short strings blank-padded; longer strings are cut to
  // 10 and 8 bytes.
  void Set(const TestRecord& r) {
    std::memset(record, ' ', kSize);
    StoreU32(record, static_cast<uint32_t>(r.id));
    std::memcpy(record + 4, r.name.data(), std::min<size_t>(r.name.size(), 10));
    StoreF64(record + 14, r.amount);
    record[22] = r.flag;
    std::memcpy(record + 23, r.code.data(), std::min<size_t>(r.code.size(), 8));
  }
  // Reads the current record buffer, dropping trailing blanks from both strings.
  TestRecord Get() const {
    TestRecord r;
    r.id = static_cast<int32_t>(LoadU32(record));
    r.name = Clip(std::string(reinterpret_cast<const char*>(record + 4), 10));
    r.amount = LoadF64(record + 14);
    r.flag = record[22];
    r.code = Clip(std::string(reinterpret_cast<const char*>(record + 23), 8));
    return r;
  }
  // Rewrites the text decl.owner points at; it has no effect if the file was built without an
  // owner, since decl.owner was then never set.
  void SetOwner(const std::string& owner) {
    owner_.fill(' ');
    std::memcpy(owner_.data(), owner.data(), std::min(owner.size(), owner_.size()));
  }

  FileDecl decl;
  uint8_t record[kSize] = {};
  uint8_t memo_buffer[600] = {};

 private:
  // An all-blank string becomes empty.
  static std::string Clip(std::string s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
  }
  std::array<char, 256> name_{};
  std::array<char, 20> owner_{};
  std::array<FieldDecl, 5> fields_{};
  RecordLayout layout_{};
  // Components name fields by 1-based number; -1 is ID taken descending, giving BYAMOUNT's
  // (AMOUNT, -ID).
  static constexpr int32_t comp_id_[1] = {1};
  static constexpr int32_t comp_name_[1] = {2};
  static constexpr int32_t comp_amount_[2] = {3, -1};
  std::array<KeyDecl, 3> keys_{};
  MemoDecl memo_{};
};

}  // namespace pw::files::testing
