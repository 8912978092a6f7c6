/*
 * Keeps PENWICK transactions consistent when a category, place, person, firm or currency record is
 * renamed or deleted. RISnap copies the record's key value into the shared snapshot `saved` before
 * it is edited. RIUpdate and RIDelete then open PENWICK when a cascade is needed, and Begin starts
 * one driver transaction over both files. FindHolders collects the record pointers of the
 * transactions holding the old value, Rewrite changes them, and End commits or rolls back and
 * closes PENWICK again. Every failure stores the error globals through RISaveError before its
 * warning is shown.
 */
#include "app/referential.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/data_dictionary.h"
#include "app/globals.h"
#include "app/standard_warning.h"
#include "core/codepage.h"
#include "core/errors.h"
#include "core/locale.h"
#include "files/dispatch.h"

namespace pw::app {
namespace {

using files::FileDecl;

// Every key buffer is set through AssignText at start-up, so the snapshot holds valid text before
// the first RISnap.
SavedKeys saved = [] {
  SavedKeys s{};
  AssignText(s.category, "");
  AssignText(s.place, "");
  AssignText(s.person, "");
  AssignText(s.firm, "");
  AssignText(s.short_name, "");
  return s;
}();

constexpr int kEndOfFile = 33;

// Turns UTF-8 literals into 1251 text for the messages. A failed conversion is not reported.
std::string Cp(std::string_view utf8) {
  std::string out;
  Utf8ToCp1251(utf8, out);
  return out;
}
// Compared with the saved error code after a failed Put in RIUpdate.
constexpr int kChangedByOtherStation = 89;

// The name the messages give each file.
std::string_view MessageName(BookFile file) {
  switch (file) {
    case BookFile::kPenwick: return "PENWICK";
    case BookFile::kCategory: return "Category";
    case BookFile::kCurrency: return "Currency";
    case BookFile::kFirm: return "Firm";
    case BookFile::kPassw: return "Passw";
    case BookFile::kPerson: return "Person";
    case BookFile::kPlace: return "Place";
  }
  return {};
}

// What a lookup value is called in the transactions: the field it fills,
// its key there, and the snapshot of the old value.
struct Dependants {
  int field = 0;  // 0: the file has no dependants
  int key = 0;
  char* snapshot = nullptr;
  size_t snapshot_size = 0;
};

// A currency is found through the flag-and-currency key. PENWICK and PASSW get the empty entry
// with field 0, which means no cascade.
Dependants DependantsOf(BookFile file) {
  SavedKeys& s = saved;
  switch (file) {
    case BookFile::kCategory: return {tly::kCategory, tly::kKeyCategory, s.category, sizeof s.category};
    case BookFile::kPlace: return {tly::kPlace, tly::kKeyPlace, s.place, sizeof s.place};
    case BookFile::kPerson: return {tly::kPerson, tly::kKeyPerson, s.person, sizeof s.person};
    case BookFile::kFirm: return {tly::kFirm, tly::kKeyFirm, s.firm, sizeof s.firm};
    case BookFile::kCurrency: return {tly::kCurrency, tly::kKeyFlagCur, s.short_name, sizeof s.short_name};
    default: return {};
  }
}

std::string_view FieldText(FileDecl& file, int field) {
  return ClippedText(reinterpret_cast<const char*>(FieldData(file, field)), FieldOf(file, field).size);
}

void SetFieldText(FileDecl& file, int field, std::string_view text) {
  AssignText(reinterpret_cast<char*>(FieldData(file, field)), FieldOf(file, field).size, text);
}

// The NOCASE key compare: case is ignored, trailing blanks do not count.
bool SameNoCase(std::string_view a, std::string_view b) { return ToUpperText(a) == ToUpperText(b); }

// The transactions holding `value` (and, for a currency, `flag`), found
// through the field's key and kept as record pointers, so that rewriting
// them cannot move a record past the scan or make it be met twice.
// 0, or the read error (warning 35 shown).
int FindHolders(const Dependants& dep, std::string_view value, int flag, std::vector<int32_t>& pointers) {
  FileDecl& book = PenwickFile();
  // The record buffer is cleared and then filled with only the looked-up value (and flag), which
  // forms the key the scan starts from.
  std::memset(book.record, 0, book.RecordSize());
  SetFieldText(book, dep.field, value);
  // The flag is only given (>= 0) for a currency; -1 leaves the key's flag part zero.
  if (flag >= 0) *FieldData(book, tly::kFlagCur) = static_cast<uint8_t>(flag);
  files::KeyDecl& key = book.keys[static_cast<size_t>(dep.key)];
  int code = files::Set(key, key);
  while (code == 0) {
    code = files::Next(book);
    if (code != 0) break;
    // The scan stops at the first record whose field or flag no longer matches the looked-up
    // value.
    if (!SameNoCase(FieldText(book, dep.field), value)) break;
    if (flag >= 0 && *FieldData(book, tly::kFlagCur) != flag) break;
    pointers.push_back(static_cast<int32_t>(files::Pointer(book)));
  }
  // Reaching the end of the file is a normal end of the scan, for example when the holders are the
  // last records of the key.
  if (code == 0 || code == kEndOfFile) return 0;
  RISaveError();
  StandardWarning(35, "PENWICK");
  return code;
}

// Rewrites every holder with `value` (and the flag when >= 0). 0, or the
// error (its warning shown).
int Rewrite(const Dependants& dep, const std::vector<int32_t>& pointers, std::string_view value, int flag) {
  FileDecl& book = PenwickFile();
  // Each holder is read again by its pointer before being changed. The first failure returns its
  // code, and the caller rolls back the whole transaction.
  for (int32_t pointer : pointers) {
    if (int code = files::Get(book, pointer); code != 0) {
      RISaveError();
      StandardWarning(35, "PENWICK");
      return code;
    }
    SetFieldText(book, dep.field, value);
    if (flag >= 0) *FieldData(book, tly::kFlagCur) = static_cast<uint8_t>(flag);
    if (int code = files::Put(book); code != 0) {
      RISaveError();
      StandardWarning(15, "PENWICK");
      return code;
    }
  }
  return 0;
}

// Opens PENWICK for the cascade (when the file has one) and starts the
// transaction; on failure everything opened is closed again.
bool Begin(BookFile file, bool with_book, std::string_view action) {
  // PENWICK is opened only for a cascade or when it is the target. When it is the target, it is
  // listed once in the transaction.
  if (with_book) OpenFile(BookFile::kPenwick);
  FileDecl& target = DeclOf(file);
  const int code = with_book && file != BookFile::kPenwick ? files::Logout(1, {&PenwickFile(), &target})
                                                           : files::Logout(1, {&target});
  if (code == 0) return true;
  RISaveError();
  StandardWarning(34, MessageName(file), action);
  // Closing here balances the OpenFile above, so callers that get false do not call End.
  if (with_book) CloseFile(BookFile::kPenwick);
  return false;
}

// Commit or rollback comes first, then PENWICK is closed. The result is 0 on success, else
// `failure`.
int32_t End(bool ok, bool with_book, int32_t failure) {
  if (ok) {
    files::Commit();
  } else {
    files::Rollback();
  }
  if (with_book) CloseFile(BookFile::kPenwick);
  return ok ? 0 : failure;
}

}  // namespace

SavedKeys& Sav() { return saved; }

// This must run before any warning, since showing a message can change ERRORCODE() and ERROR().
void RISaveError() {
  glo.save_error_code = ErrorCode();
  AssignText(glo.save_error, ErrorText());
  // The file error fields are filled only for a file system error; otherwise they are 0 and empty
  // text.
  glo.save_file_error_code = ErrorCode() == kFileSystemError ? OsErrorCode() : 0;
  AssignText(glo.save_file_error, glo.save_file_error_code ? ErrorTextFor(300 + glo.save_file_error_code) : "");
}

void RISnap(BookFile file) {
  FileDecl& decl = DeclOf(file);
  // A currency keeps both its short name and its flag, because its transactions are found by the
  // pair.
  if (file == BookFile::kCurrency) {
    std::memcpy(saved.short_name, FieldData(decl, cur::kShortName), sizeof saved.short_name);
    saved.flag = *FieldData(decl, cur::kFlag);
    return;
  }
  const Dependants dep = DependantsOf(file);
  // Field 1 of the record is the value copied. Files without dependants copy nothing.
  if (dep.snapshot) std::memcpy(dep.snapshot, FieldData(decl, 1), dep.snapshot_size);
}

int32_t RIDelete(BookFile file) {
  FileDecl& decl = DeclOf(file);
  // A currency is deleted without touching any transaction.
  const Dependants dep = file == BookFile::kCurrency ? Dependants{} : DependantsOf(file);
  const bool cascade = dep.field != 0;
  // The position is taken before the transaction, and the record is read again inside it, so the
  // delete acts on the stored version.
  const std::string position = files::Position(decl);
  if (!Begin(file, cascade || file == BookFile::kPenwick, "Delete")) return 1;
  const bool with_book = cascade || file == BookFile::kPenwick;
  if (files::Reget(decl, position) != 0) {
    RISaveError();
    StandardWarning(35, MessageName(file));
    return End(false, with_book, 1);
  }
  if (cascade) {
    const std::string value(FieldText(decl, 1));
    std::vector<int32_t> holders;
    // Each holder has its value blanked before the lookup record goes. Any failure rolls back both
    // steps.
    if (FindHolders(dep, value, -1, holders) != 0 || Rewrite(dep, holders, std::string_view(""), -1) != 0) {
      return End(false, with_book, 1);
    }
  }
  if (files::Delete(decl) != 0) {
    RISaveError();
    StandardWarning(17, MessageName(file));
    return End(false, with_book, 1);
  }
  return End(true, with_book, 0);
}

int32_t RIUpdate(BookFile file, bool from_form) {
  FileDecl& decl = DeclOf(file);
  const Dependants dep = DependantsOf(file);
  const bool cascade = dep.field != 0;
  const bool with_book = cascade || file == BookFile::kPenwick;
  // The position is kept so the record can be read again after a change made by another station.
  const std::string position = files::Position(decl);
  if (!Begin(file, with_book, "Update")) return 1;
  if (files::Put(decl) != 0) {
    RISaveError();
    // Example of a conflict: from a form, warning 38 is shown; otherwise warning 15 is shown with
    // its own text. The transaction is rolled back, the record is read again so the caller sees
    // the other station's version, and the result is 2.
    if (glo.save_error_code == kChangedByOtherStation) {
      if (from_form) {
        StandardWarning(38);
      } else {
        StandardWarning(15, Cp("Запись изменена с другой станции"));
      }
      End(false, with_book, 2);
      files::Reget(decl, position);
      return 2;
    }
    StandardWarning(15, MessageName(file));
    return End(false, with_book, 1);
  }
  if (cascade) {
    const int value_field = file == BookFile::kCurrency ? cur::kShortName : 1;
    const std::string new_value(FieldText(decl, value_field));
    const std::string old_value(ClippedText(dep.snapshot, dep.snapshot_size));
    const int new_flag = file == BookFile::kCurrency ? *FieldData(decl, cur::kFlag) : -1;
    const int old_flag = file == BookFile::kCurrency ? saved.flag : -1;
    // Exact comparison: renaming "food" to "Food" still rewrites the holders, which FindHolders
    // finds by NOCASE. For files other than a currency both flags are -1 and never differ.
    if (new_value != old_value || new_flag != old_flag) {
      std::vector<int32_t> holders;
      if (FindHolders(dep, old_value, old_flag, holders) != 0 || Rewrite(dep, holders, new_value, new_flag) != 0) {
        return End(false, with_book, 1);
      }
    }
  }
  return End(true, with_book, 0);
}

}  // namespace pw::app
