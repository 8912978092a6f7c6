#include "app/pending_procedure.h"

#include <cstdint>
#include <span>
#include <string>

#include "app/file_open.h"
#include "app/standard_warning.h"
#include "ui/threads.h"

namespace pw::app {
namespace {

struct PendingProcedure {
  std::string_view name;
  int32_t stack_size;
  std::span<const BookFile> files;  // opened in this order
};

constexpr BookFile kTallyFiles[] = {BookFile::kPenwick, BookFile::kCategory, BookFile::kCurrency,
                                    BookFile::kFirm,    BookFile::kPerson,   BookFile::kPlace};
constexpr BookFile kCurrencyFiles[] = {BookFile::kCurrency};
constexpr BookFile kPersonFiles[] = {BookFile::kPerson};
constexpr BookFile kPlaceFiles[] = {BookFile::kPlace};
constexpr BookFile kCategoryFiles[] = {BookFile::kCategory};
constexpr BookFile kFirmFiles[] = {BookFile::kFirm};
constexpr BookFile kPasswFiles[] = {BookFile::kPassw};

// Archive and restore open the data files themselves, outside the pairs.
constexpr PendingProcedure kPending[] = {
    {"BrowseTally", 50000, kTallyFiles},       {"BrowseCurrency", 25000, kCurrencyFiles},
    {"BrowsePerson", 50000, kPersonFiles},     {"BrowsePlace", 50000, kPlaceFiles},
    {"BrowseCategory", 50000, kCategoryFiles}, {"BrowseFirm", 50000, kFirmFiles},
    {"Password", 25000, kPasswFiles},          {"Arhive", 25000, {}},
    {"Rearhive", 25000, {}},
};

// Stops opening at the first file that cannot be made usable: the program
// is halting then, and the warning would only hide why.
void Run(const PendingProcedure& procedure) {
  size_t opened = 0;
  bool usable = true;
  while (usable && opened < procedure.files.size()) usable = OpenFile(procedure.files[opened++]);
  if (usable) StandardWarning(6, procedure.name);
  while (opened > 0) CloseFile(procedure.files[--opened]);
}

}  // namespace

void StartPendingProcedure(std::string_view name) {
  for (const PendingProcedure& p : kPending) {
    if (p.name == name) {
      ui::StartThread([&p] { Run(p); }, p.stack_size);
      return;
    }
  }
  ui::StartThread([n = std::string(name)] { StandardWarning(6, n); }, 25000);
}

}  // namespace pw::app
