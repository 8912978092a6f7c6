// A data file of the 2.1 format read generically: its header and its own
// field and key descriptions, turned into a declaration the driver accepts,
// so the tools work on any such file, not only the application's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/dat21/dat_header.h"
#include "files/file_decl.h"

namespace pw::cli {

struct DatFamily {
  std::string name;   // as given: the name without extension
  std::string owner;  // code page 1251; empty when none
  std::string data_path;
  files::dat21::DatHeader header;
  files::dat21::Description description;
  uint16_t key_word = 0;

  // The declaration built from the descriptions (its texts live here).
  std::vector<std::string> labels;
  std::vector<files::FieldDecl> fields;
  files::RecordLayout layout;
  std::vector<std::vector<int32_t>> components;
  // The files do not record which key components sort descending; when
  // `components` comes from a declaration instead, its signs are known.
  bool directions_known = false;
  std::vector<std::string> key_names;
  std::vector<files::KeyDecl> keys;
  std::vector<files::MemoDecl> memos;
  std::vector<uint8_t> record;
  std::vector<uint8_t> memo_buffer;
  std::unique_ptr<files::FileDecl> file;

  uint32_t RecordSize() const { return header.slot_length - files::dat21::kSlotPrefix; }
  // The key's index in `keys` by its name (case ignored); -1 when none.
  int FindKey(std::string_view name) const;
};

// Trailing blanks and NULs removed from a fixed name.
std::string ClipName(const char* data, size_t size);

// Reads the header (with `owner` for an owned file) and the descriptions.
// 0, or a file error code: 36 for a wrong owner or a damaged header, 2 for
// a missing file, 79 for a key on a field that lies over another.
// `problem` gets a description of what went wrong beyond the code.
int ReadFamily(const std::string& name, const std::string& owner, DatFamily& out, std::string* problem);

// The declaration of one of the application's layouts under `name`, owned
// by `owner` (none when empty). nullptr for an unknown layout name.
std::unique_ptr<DatFamily> LayoutFamily(std::string_view layout, const std::string& name, const std::string& owner);

}  // namespace pw::cli
