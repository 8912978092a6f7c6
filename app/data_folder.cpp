#include "app/data_folder.h"

#include <unistd.h>

#include <array>
#include <memory>

#include "app/data_dictionary.h"
#include "core/codepage.h"

namespace pw::app {
namespace {

files::FileDecl* const kDataFiles[] = {&PenwickFile(), &CurrencyFile(), &PersonFile(), &PlaceFile(),
                                       &CategoryFile(), &FirmFile(), &PasswFile()};
constexpr size_t kFileCount = std::size(kDataFiles);

// The names the declarations point at; they live as long as the process.
std::array<std::string, kFileCount> names;
std::string folder_utf8;

}  // namespace

bool SetDataFolder(std::string_view folder) {
  std::string absolute(folder);
  if (absolute.empty() || absolute.front() != '/') {
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    if (!cwd) return false;
    std::string base = cwd.get();
    absolute = absolute.empty() ? base : base + "/" + absolute;
  }
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  std::string cp;
  if (!Utf8ToCp1251(absolute, cp)) return false;
  folder_utf8 = absolute;
  for (size_t i = 0; i < kFileCount; ++i) {
    files::FileDecl& file = *kDataFiles[i];
    names[i] = cp + "/" + std::string(file.label);
    file.name = files::TextRef{names[i].data(), static_cast<uint32_t>(names[i].size())};
    // A fixed name is taken once; a new folder must be taken again.
    if (file.state) file.state->texts_taken = false;
  }
  return true;
}

const std::string& DataFolder() { return folder_utf8; }

}  // namespace pw::app
