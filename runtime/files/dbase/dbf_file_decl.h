// A file declaration made from a dBase file's own columns, for tools that
// read any dBase file rather than an application layout:
//   C(w) STRING(w)   N, F(w.d) DECIMAL(w, d) (at most 31 digits)
//   D DATE           L STRING(1)
// The field labels are the column names.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/dbase/dbf_format.h"
#include "files/file_decl.h"

namespace pw::files::dbase {

// The operating-system path the driver opens for the runtime name `name`
// (code page 1251): ".DBF" added when it has no extension, an existing file
// found without regard to case.
std::string PathForName(std::string_view name);

// Reads and checks the header of the file at `os_path` (an operating-system
// path, used as is) without changing the file. 0, or the code an OPEN
// would give (2, 5, 36, 79, 90 with `*os_error`).
int ReadHeader(const std::string& os_path, Header& out, int* os_error);

class FileFromColumns {
 public:
  // `name` is the runtime name (code page 1251) the declaration opens.
  FileFromColumns(const Header& header, std::string name);
  FileFromColumns(const FileFromColumns&) = delete;
  FileFromColumns& operator=(const FileFromColumns&) = delete;

  FileDecl& Decl() { return decl_; }
  const RecordLayout& Layout() const { return layout_; }
  const uint8_t* Record() const { return record_.data(); }
  uint8_t* Record() { return record_.data(); }

 private:
  std::string name_;
  std::vector<std::string> labels_;
  std::vector<FieldDecl> fields_;
  RecordLayout layout_;
  std::vector<uint8_t> record_;
  FileDecl decl_;
};

}  // namespace pw::files::dbase
