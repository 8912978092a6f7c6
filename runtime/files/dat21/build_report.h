// The key-build report (".BLD" beside the data file), written when a key
// that does not allow duplicates meets two records with one value:
//
//   Duplicate record numbers for:\r\n
//   <key name>\r\n
//   Record number: <record already in the key>\r\n   (left out when it is
//                                                      the one named last)
//   Record number: <record that duplicates it>\r\n
//   \r\n
//
// The file is created (emptied) on the first report of a build; the two
// heading lines come once per key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/posix_file.h"

namespace pw::files::dat21 {

class BuildReport {
 public:
  explicit BuildReport(std::string path) : path_(std::move(path)) {}

  // Starts the report of one key.
  void BeginKey(std::string_view name);
  // Reports `added`, which has the value of `existing`. 0, or 90 with
  // `*os_error` (29 "Write Fault" when the system names no error).
  int Duplicate(uint32_t existing, uint32_t added, int* os_error);
  bool Written() const { return file_.IsOpen(); }

 private:
  int Append(const std::string& text, int* os_error);

  std::string path_;
  PosixFile file_;
  uint64_t end_ = 0;
  std::string key_;
  bool heading_done_ = false;
  uint32_t last_existing_ = 0;
};

}  // namespace pw::files::dat21
