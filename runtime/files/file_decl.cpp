/*
 * Implements the helpers of the declaration types: reading the current value of a text a
 * declaration refers to, finding a key in its file, choosing the name to open, and building and
 * reading an ArgList. The adders return *this so calls chain. The readers check both index and
 * kind, and answer a neutral value instead of failing.
 */
#include "files/file_decl.h"

#include <charconv>

namespace pw::files {

// For example, data "AB  \0xx" with length 7 is cut at the NUL to "AB  ", then its blanks are
// trimmed to "AB". An all-blank text gives an empty view.
std::string_view TextRef::Clipped() const {
  if (data == nullptr) return {};
  std::string_view text(data, length);
  // A variable may hold a C string shorter than its buffer.
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string_view KeyDecl::TraceName() const {
  std::string_view external = name.Clipped();
  return external.empty() ? label : external;
}

// The search compares addresses, so a KeyDecl that is not an element of its file's key list gives
// -1.
int KeyDecl::Number() const {
  if (file == nullptr) return -1;
  for (size_t i = 0; i < file->keys.size(); ++i) {
    if (&file->keys[i] == this) return static_cast<int>(i);
  }
  return -1;
}

// The taken name wins only once the state check has taken the texts and the name is non-empty.
// Otherwise an empty or absent NAME falls back to the label.
std::string FileDecl::CurrentName() const {
  if (state && state->texts_taken && !state->name.empty()) return state->name;
  std::string_view current = name.Clipped();
  return std::string(current.empty() ? label : current);
}

ArgList& ArgList::AddNumber(int64_t value) {
  Arg arg;
  arg.kind = Arg::Kind::kNumber;
  arg.number = value;
  args_.push_back(std::move(arg));
  return *this;
}

ArgList& ArgList::AddText(std::string_view text) {
  Arg arg;
  arg.kind = Arg::Kind::kText;
  arg.text = std::string(text);
  args_.push_back(std::move(arg));
  return *this;
}

ArgList& ArgList::AddFile(FileDecl* file) {
  Arg arg;
  arg.kind = Arg::Kind::kFile;
  arg.file = file;
  args_.push_back(std::move(arg));
  return *this;
}

ArgList& ArgList::AddKey(KeyDecl* key) {
  Arg arg;
  arg.kind = Arg::Kind::kKey;
  arg.key = key;
  args_.push_back(std::move(arg));
  return *this;
}

// A text argument has its leading blanks skipped and one '+' dropped, then from_chars reads its
// leading digits: " +12AB" gives 12, "abc" or an overflowing value gives 0, and an all-blank text
// gives 0, not `fallback`. A file or key argument gives `fallback`.
int64_t ArgList::NumberAt(size_t i, int64_t fallback) const {
  if (i >= args_.size()) return fallback;
  const Arg& arg = args_[i];
  if (arg.kind == Arg::Kind::kNumber) return arg.number;
  if (arg.kind != Arg::Kind::kText) return fallback;
  std::string_view text = arg.text;
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return 0;
  text.remove_prefix(start);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)ptr;
  return ec == std::errc() ? value : 0;
}

// Any argument that is not a text, numbers included, gives an empty view. The view points into the
// list and lasts only as long as the list does.
std::string_view ArgList::TextAt(size_t i) const {
  if (i >= args_.size() || args_[i].kind != Arg::Kind::kText) return {};
  return args_[i].text;
}

FileDecl* ArgList::FileAt(size_t i) const {
  if (i >= args_.size() || args_[i].kind != Arg::Kind::kFile) return nullptr;
  return args_[i].file;
}

KeyDecl* ArgList::KeyAt(size_t i) const {
  if (i >= args_.size() || args_[i].kind != Arg::Kind::kKey) return nullptr;
  return args_[i].key;
}

// Arguments that are not texts are skipped, so the position is found wherever it stands in the
// list.
std::string_view ArgList::FirstText() const {
  for (const Arg& arg : args_) {
    if (arg.kind == Arg::Kind::kText) return arg.text;
  }
  return {};
}

}  // namespace pw::files
