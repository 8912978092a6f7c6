// A small declared table for the keyed driver tests: LONG number (unique
// key), STRING(20) name (key with duplicates, NOCASE), REAL amount and a
// MEMO of 600 characters, in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/dispatch.h"
#include "files/drivers.h"
#include "files/file_decl.h"
#include "files/keyed/page_store.h"
#include "files/posix_file.h"

namespace pw::files::keyed::testing {

// Skips flushing to the disk: the tests look at what the file holds, not at
// how long it takes to reach the platter.
class NoSyncSeam : public IoSeam {
 public:
  int Sync(int) override { return 0; }
};

class TempFolder {
 public:
  TempFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("pw_keyed_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// A driver test: writes are not synced, internal errors are collected and
// none may remain at the end.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInternalErrorHandler([this](int number, const std::string&) { internal_errors.push_back(number); });
    SetIoSeam(&seam);
  }
  void TearDown() override {
    SetIoSeam(nullptr);
    SetInternalErrorHandler(nullptr);
    EXPECT_TRUE(internal_errors.empty());
  }
  NoSyncSeam seam;
  TempFolder dir;
  std::vector<int> internal_errors;
};

struct People {
  static constexpr uint32_t kSize = 32;
  std::array<uint8_t, kSize> record{};
  std::array<uint8_t, 600> memo{};
  std::array<char, 256> name{};
  std::array<FieldDecl, 3> fields{{
      {kLong, 0, 4, 0, 0, "PEO:Number"},
      {kString, 4, 20, 0, 0, "PEO:Name"},
      {kReal, 24, 8, 0, 0, "PEO:Amount"},
  }};
  RecordLayout layout{kSize, fields};
  std::array<int32_t, 1> by_number{1};
  std::array<int32_t, 1> by_name{2};
  std::array<KeyDecl, 2> keys{};
  std::array<MemoDecl, 1> memos{};
  FileDecl file;

  People(const std::string& path, uint32_t attributes = 0) {
    SetName(path);
    keys[0].label = "PEO:KeyNumber";
    keys[0].components = by_number;
    keys[1].label = "PEO:KeyName";
    keys[1].attributes = kKeyDup | kKeyNoCase;
    keys[1].components = by_name;
    memos[0].label = "PEO:Notes";
    memos[0].size = 600;
    memos[0].buffer = memo.data();
    file.entry = BracktonEntry;
    file.name = {name.data(), static_cast<uint32_t>(name.size())};
    file.label = "PEOPLE";
    file.attributes = attributes;
    file.record = record.data();
    file.layout = &layout;
    file.memos = memos;
    file.keys = keys;
    for (auto& k : keys) k.file = &file;
    for (auto& m : memos) m.file = &file;
  }
  People(const People&) = delete;

  void SetName(const std::string& path) {
    name.fill(' ');
    std::memcpy(name.data(), path.data(), std::min(path.size(), name.size()));
  }
  void Set(int32_t number, const std::string& text, double amount, const std::string& notes = {}) {
    std::memcpy(record.data(), &number, 4);
    std::memset(record.data() + 4, ' ', 20);
    std::memcpy(record.data() + 4, text.data(), std::min<size_t>(text.size(), 20));
    std::memcpy(record.data() + 24, &amount, 8);
    memo.fill(' ');
    std::memcpy(memo.data(), notes.data(), std::min(notes.size(), memo.size()));
  }
  int32_t Number() const {
    int32_t v;
    std::memcpy(&v, record.data(), 4);
    return v;
  }
  std::string Name() const {
    std::string s(reinterpret_cast<const char*>(record.data() + 4), 20);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  std::string Notes() const {
    std::string s(reinterpret_cast<const char*>(memo.data()), memo.size());
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
  }
};

}  // namespace pw::files::keyed::testing
