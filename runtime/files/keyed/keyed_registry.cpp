// The process-wide list of open physical keyed files: one PageStore per
// operating-system file, shared by every table opened in it, with a use
// count. Names compare without regard to case. Used under the runtime lock.
#include <memory>
#include <vector>

#include "files/file_names.h"
#include "files/keyed/keyed_state.h"

namespace pw::files::keyed {
namespace {

struct OpenFile {
  std::unique_ptr<PageStore> store;
  int uses = 0;
};

std::vector<OpenFile>& Files() {
  static std::vector<OpenFile> files;
  return files;
}

int& GroupCount() {
  static int count = 0;
  return count;
}

constexpr int kMaxGroups = 100;
constexpr int kInvalidFieldType = 75;
constexpr int kAccessDenied = 5;

}  // namespace

int AcquireStore(const std::string& path, int mode, bool create_if_missing, std::string_view password,
                 PageStore** out, int* os_error) {
  for (OpenFile& f : Files()) {
    if (SameNameNoCase(f.store->Path(), path)) {
      if ((mode & 0x0F) != kReadOnly && !f.store->Writable()) return kAccessDenied;
      ++f.uses;
      *out = f.store.get();
      return 0;
    }
  }
  auto store = std::make_unique<PageStore>();
  int rc = store->Open(path, mode, false, password, os_error);
  if ((rc == 2) && create_if_missing) rc = store->Open(path, mode, true, password, os_error);
  if (rc != 0) return rc;
  *out = store.get();
  Files().push_back({std::move(store), 1});
  return 0;
}

int ReleaseStore(PageStore* store) {
  auto& files = Files();
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].store.get() != store) continue;
    if (--files[i].uses > 0) return 0;
    int rc = files[i].store->Close();
    files.erase(files.begin() + static_cast<ptrdiff_t>(i));
    return rc;
  }
  return 0;
}

int StoreUses(const PageStore* store) {
  for (const OpenFile& f : Files()) {
    if (f.store.get() == store) return f.uses;
  }
  return 0;
}

int TakeGroups(int count) {
  if (GroupCount() + count > kMaxGroups) return kInvalidFieldType;
  GroupCount() += count;
  return 0;
}

void GiveGroups(int count) { GroupCount() -= count; }

}  // namespace pw::files::keyed
