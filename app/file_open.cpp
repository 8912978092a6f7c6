/*
 * Opens the book files and turns open errors into reactions. OpenFile and CloseFile keep one use
 * counter per BookFile in glo, so only the first OpenFile opens through CheckOpen and only the
 * last CloseFile closes; every OpenFile also binds the record's field labels. CheckOpen stores the
 * mode it opens with in OpenModes, then creates a missing file, rebuilds keys, waits on a locked
 * file, or stops through StandardWarning and Halt. BuildKeys takes the file for itself during the
 * build and reopens it in the stored mode, which lets CheckOpen's rebuild branch end with a plain
 * reopen.
 */
#include "app/file_open.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/create_dir.h"
#include "app/data_dictionary.h"
#include "app/globals.h"
#include "app/standard_warning.h"
#include "core/codepage.h"
#include "core/errors.h"
#include "core/expr.h"
#include "core/value.h"
#include "files/dispatch.h"
#include "files/file_names.h"
#include "files/mono_clock.h"
#include "ui/threads.h"
#include "ui/dialogs.h"
#include "ui/window_ops.h"

namespace pw::app {
namespace {

using files::FileDecl;
using files::KeyDecl;

// Read-write, deny none: the mode CheckOpen uses unless told otherwise, and the mode FormerMode
// gives for a file with no entry in OpenModes.
constexpr int kDefaultMode = files::kReadWrite | files::kDenyNone;
// Codes of files::Open that CheckOpen and BuildKeys handle by name; an already-open file counts as
// success.
constexpr int kAlreadyOpen = 52;
constexpr int kInvalidRecordDeclaration = 47;
constexpr int kKeysMustBeRebuilt = 46;

// Converts a UTF-8 literal to code page 1251 for the runtime's messages and windows.
std::string Cp(std::string_view utf8) {
  std::string out;
  Utf8ToCp1251(utf8, out);
  return out;
}

// Windows need a runtime thread; outside a running program (tools, plain
// tests) the files are still handled, only without the wait window.
bool InProgram() { return ui::ThreadNumber() > 0; }

// The create step: create, then open; each failure stops the program.
int CreateAndOpen(FileDecl& file, int mode) {
  if (int code = files::Create(file); code != 0) {
    StandardWarning(4, file.CurrentName());
    return code;
  }
  if (int code = files::Open(file, mode); code != 0) {
    StandardWarning(5, file.CurrentName());
    return code;
  }
  return 0;
}

// Shows warning 30 and calls Halt when the warning returns non-zero; if Halt comes back, the
// original code goes to the caller.
int StopOnDiskError(FileDecl& file, int code) {
  if (StandardWarning(30, file.CurrentName()) != 0) Halt(0, Cp("Ошибка диска"));
  return code;
}

// The wait window's single string control, number 1, shows at most 100 characters (@s100);
// BuildKeys cuts its message to fit.
constexpr ui::ControlDef kWaitControls[] = {
    {.kind = ui::ControlKind::kString, .use = "?LOC:WAITMESSAGE", .at = {8, 10, 220, 10}, .picture = "@s100"},
};
constexpr ui::WindowDef kWaitWindow{.caption = "Ждите...",
                                    .at = {0, 0, 236, 30},
                                    .flags = 0,
                                    .label = "BUILDKEYS",
                                    .controls = kWaitControls};

// The mode CheckOpen last opened each file with, so that a key rebuild,
// which needs the file for itself, gives it back as it was. Touched only
// under the runtime lock, like the use counters.
std::map<const FileDecl*, int>& OpenModes() {
  static std::map<const FileDecl*, int> modes;
  return modes;
}

// The mode CheckOpen last stored for this declaration, or kDefaultMode when CheckOpen never opened
// it.
int FormerMode(const FileDecl& file) {
  const auto it = OpenModes().find(&file);
  return it == OpenModes().end() ? kDefaultMode : it->second;
}

// Shows the argument error in a message box and returns -1, the code BuildKeys gives for refused
// argument combinations.
int RefuseArguments(std::string_view utf8) {
  ui::MessageBox(Cp(utf8), Cp("Ошибка в передаче параметров"), ui::MessageIcon::kHand, ui::kButtonOk);
  return -1;
}

// Filters and expressions name the record's fields by their labels. The
// references point into the declaration's record buffer, which lives as
// long as the process, so they are made once per file.
void BindRecord(FileDecl& file) {
  // Keyed by declaration address; a file's list is filled on its first call and kept for the
  // process, so the bound ValueRefs stay alive.
  static std::map<const FileDecl*, std::vector<std::unique_ptr<ValueRef>>> refs;
  std::vector<std::unique_ptr<ValueRef>>& list = refs[&file];
  const std::span<const files::FieldDecl> fields = file.layout->fields;
  if (list.empty()) {
    for (const files::FieldDecl& field : fields) {
      list.push_back(MakeValueRef(file.record + field.offset, field.type, static_cast<int>(field.size),
                                  field.places));
    }
  }
  // Binding runs on every call, not only when the list is built, so each OpenFile sets the labels
  // again.
  for (size_t i = 0; i < fields.size(); ++i) Bind(fields[i].label, list[i].get());
}

}  // namespace

// Maps each BookFile to its declaration; a value outside the enum falls through the switch to the
// Penwick file.
FileDecl& DeclOf(BookFile file) {
  switch (file) {
    case BookFile::kPenwick: return PenwickFile();
    case BookFile::kCategory: return CategoryFile();
    case BookFile::kCurrency: return CurrencyFile();
    case BookFile::kFirm: return FirmFile();
    case BookFile::kPassw: return PasswFile();
    case BookFile::kPerson: return PersonFile();
    case BookFile::kPlace: return PlaceFile();
  }
  return PenwickFile();
}

// Maps each BookFile to its X::USED counter in glo, with the same Penwick fallback.
int32_t& UseCount(BookFile file) {
  switch (file) {
    case BookFile::kPenwick: return glo.penwick_used;
    case BookFile::kCategory: return glo.category_used;
    case BookFile::kCurrency: return glo.currency_used;
    case BookFile::kFirm: return glo.firm_used;
    case BookFile::kPassw: return glo.passw_used;
    case BookFile::kPerson: return glo.person_used;
    case BookFile::kPlace: return glo.place_used;
  }
  return glo.penwick_used;
}

// Only a count of zero reaches CheckOpen; when users are already counted, the file is taken as
// usable. The count rises even after a failed open, so the caller's CloseFile balances it: count 0
// and a failed open return false and leave the count at 1.
bool OpenFile(BookFile file) {
  int32_t& used = UseCount(file);
  const bool usable = used > 0 || CheckOpen(DeclOf(file), true, false, 0) == 0;
  BindRecord(DeclOf(file));
  ++used;
  return usable;
}

void CloseFile(BookFile file) {
  int32_t& used = UseCount(file);
  // A close without an open must not drive the count below zero.
  if (used <= 0) return;
  // Only the call that takes the count from 1 to 0 closes the file.
  if (--used == 0) files::Close(DeclOf(file));
}

int CheckOpen(FileDecl& file, bool override_create, bool override_open_mode, int open_mode) {
  // The mode is stored before the open, even if the open fails, so a key rebuild in this same call
  // reopens the file in this mode.
  const int mode = override_open_mode ? open_mode : kDefaultMode;
  OpenModes()[&file] = mode;
  int code = files::Open(file, mode);
  switch (code) {
    case 0:
    case kAlreadyOpen:
      return 0;
    case kFileNotFound:
    case kPathNotFound:
      // A missing file is created only when the caller allows it or the declaration has the create
      // attribute; otherwise warning 22 is shown and the not-found code is returned.
      if (!override_create && !(file.attributes & files::kFileCreate)) {
        StandardWarning(22, file.CurrentName());
        return code;
      }
      // A missing path needs its directory first; if CreateDir fails, the path code is returned
      // with no warning.
      if (code == kPathNotFound && !CreateDir(file.CurrentName())) return code;
      return CreateAndOpen(file, mode);
    case kInvalidRecordDeclaration:
      StandardWarning(1, file.CurrentName());
      return code;
    case kKeysMustBeRebuilt: {
      // BuildKeys closes the file, rebuilds every key and reopens it in FormerMode, which is the
      // mode just stored. The reopen below then reports kAlreadyOpen and counts as success; any
      // other result returns ErrorCode().
      const int built = BuildKeys(file, nullptr, nullptr, {}, {}, true, false);
      if (built != 0) return built;
      return files::Open(file, mode) == kAlreadyOpen ? 0 : ErrorCode();
    }
    case kAccessDenied: {
      if (InProgram()) ui::SetCursor(true);
      const int64_t start = files::MonotonicNanos();
      // One hundredth is 10,000,000 ns, so the 1000 hundredths give a 10-second wait, retried
      // every 100 ms with the busy cursor shown.
      const int64_t limit = kLockedRetryHundredths * 10'000'000;
      while (code == kAccessDenied && files::MonotonicNanos() - start < limit) {
        files::SleepMillis(100);
        code = files::Open(file, mode);
      }
      if (InProgram()) ui::SetCursor(false);
      if (code == 0 || code == kAlreadyOpen) return 0;
      return StopOnDiskError(file, code);
    }
    default:
      return StopOnDiskError(file, code);
  }
}

int BuildKeys(FileDecl& file, KeyDecl* key, KeyDecl* index, std::string_view components,
              std::string_view filter, bool full_build, bool /*status_request*/) {
  // Three refusals: a key and an index together; a key with components or a filter; a filter
  // without components. Components alone, with no key or index, pass and end in a whole-file
  // build.
  if (key && index) {
    return RefuseArguments(
        "Нельзя передавать одновременно метки ключей и индексов при вызове процедуры перестройки ключей");
  }
  if (key && (!components.empty() || !filter.empty())) {
    return RefuseArguments(
        "Нельзя передавать метку ключа и строку компонентов или фильтр при вызове процедуры перестройки "
        "ключей");
  }
  if (!filter.empty() && components.empty()) {
    return RefuseArguments(
        "При передаче фильтра необходимо передавать строку компонентов при вызове процедуры перестройки "
        "ключей");
  }
  const bool window = InProgram();
  // Outside a running program the build runs with no wait window; a window that fails to open
  // refuses the build with -1.
  if (window && ui::OpenWindow(kWaitWindow) != 0) return -1;
  std::string message = Cp("Идет переиндексация файла ") + file.CurrentName();
  // Cut to 100 bytes to fit the control's @s100 picture.
  if (message.size() > 100) message.resize(100);
  if (window) {
    ui::SetPropText(1, ui::Prop::kText, message);
    ui::DisplayControl();
  }
  files::Close(file);
  // The build needs the file for itself, hence deny all; kKeysMustBeRebuilt is accepted here
  // because that is the state a rebuild repairs.
  int code = files::Open(file, files::kReadWrite | files::kDenyAll);
  if (code == 0 || code == kKeysMustBeRebuilt) {
    // Full build is switched on through the file driver's Send before the build starts.
    if (full_build) files::Send(file, "FULLBUILD=ON");
    if (index) {
      code = components.empty() ? files::BuildIndex(*index) : files::BuildIndex(*index, components, filter);
    } else if (key) {
      code = files::Build(*key);
    } else {
      code = files::Build(file);
    }
    // The build's code is saved before the close and reopen and set again as the error after them;
    // the reopen's own result is not checked.
    const int build_code = code;
    files::Close(file);
    files::Open(file, FormerMode(file));
    SetError(build_code);
  }
  if (window) ui::CloseWindow();
  // Any non-zero code, from the exclusive open or from the build, is set as the error and reported
  // with warning 3 once the wait window is gone.
  if (code != 0) {
    SetError(code);
    StandardWarning(3, file.CurrentName());
  }
  return code;
}

}  // namespace pw::app
