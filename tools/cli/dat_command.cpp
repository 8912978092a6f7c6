/*
 * Runs the dat subcommands. ParseOptions turns the arguments into Options in code page 1251, and
 * each verb first reads the family's descriptions through ReadFamily. The verbs then print header
 * and field information, dump records (by a plain walk or through a filtered view), load
 * tab-separated rows, create an empty file from a named layout, verify the family with
 * CheckFamily, or rebuild every key. Records pass through the family's shared record buffer: Next
 * fills it before PrintRecord, and LoadRows fills it before Add. Exit codes are 0 for success, 2
 * for usage or setup refusals, and 1 for failures during the work.
 */
#include "cli/dat_command.h"

#include <cstring>
#include <iostream>
#include <memory>

#include "app/data_dictionary.h"
#include "app/locale_env.h"
#include "cli/commands.h"
#include "cli/dat_check.h"
#include "cli/dat_family.h"
#include "cli/dat_values.h"
#include "core/codepage.h"
#include "core/errors.h"
#include "core/expr.h"
#include "core/value.h"
#include "files/dat21/key_encoding.h"
#include "files/dispatch.h"
#include "files/views/view.h"

namespace pw::cli {
namespace {

using namespace pw::files;
using namespace pw::files::dat21;

// The driver's return codes that are handled here: 46 lets a file whose keys need rebuilding
// through, and 33 ends a record walk normally.
constexpr int kKeyMustBeRebuilt = 46;
constexpr int kRecordNotAvailable = 33;

constexpr const char* kUsage =
    "usage: penwick-cli dat info|dump|load|check|rebuild FILE [--owner CODE] [--key KEYNAME]\n"
    "       penwick-cli dat dump FILE [--key KEYNAME] [--filter EXPRESSION]\n"
    "                               [--bind NAME=TYPE:VALUE]... [--stats]\n"
    "       penwick-cli dat create FILE --layout NAME [--owner CODE]\n";

struct Options {
  std::string command;
  std::string name;  // code page 1251
  std::string owner;
  std::string key;
  std::string layout;
  bool has_key = false;
  bool has_layout = false;
  // dump through a view: the filter, the names it uses, and whether to
  // report the view's counts.
  std::string filter;
  bool has_filter = false;
  std::vector<BindArg> binds;
  bool stats = false;
};

std::string CodeText(int code) { return LongToText(code) + " " + Cp1251ToUtf8(ErrorTextFor(code)); }

int Usage(std::ostream& err) {
  err << kUsage;
  return 2;
}

// --stats is the only flag without a value. Every other flag takes the next argument, converted to
// 1251, and is accepted only with its verb, except --owner, which any verb takes. Anything else
// returns false, and the caller prints the usage.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::ostream& err) {
  if (args.size() < 2) return false;
  o.command = args[0];
  if (!Utf8ToCp1251(args[1], o.name) || o.name.empty()) {
    err << "penwick-cli: the file name holds a character code page 1251 lacks\n";
    return false;
  }
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--stats" && o.command == "dump") {
      o.stats = true;
      continue;
    }
    // A value flag given last, with nothing after it, is a usage error.
    if (i + 1 >= args.size()) return false;
    const std::string& flag = args[i];
    std::string value;
    if (!Utf8ToCp1251(args[++i], value)) {
      err << "penwick-cli: " << flag << " holds a character code page 1251 lacks\n";
      return false;
    }
    if (flag == "--owner") {
      o.owner = value;
    } else if (flag == "--key" && o.command == "dump") {
      o.key = value, o.has_key = true;
    } else if (flag == "--layout" && o.command == "create") {
      o.layout = value, o.has_layout = true;
    } else if (flag == "--filter" && o.command == "dump") {
      o.filter = value, o.has_filter = true;
    } else if (flag == "--bind" && o.command == "dump") {
      std::string problem;
      auto bind = ParseBind(value, problem);
      if (!bind) {
        // The message echoes the original UTF-8 argument, not its 1251 form.
        err << "penwick-cli dat: --bind " << args[i] << ": " << problem << "\n";
        return false;
      }
      o.binds.push_back(*bind);
    } else {
      return false;
    }
  }
  return true;
}

// Reads the family's descriptions; on failure reports and gives the exit code.
int Load(const Options& o, DatFamily& f, std::ostream& err) {
  std::string problem;
  int rc = ReadFamily(o.name, o.owner, f, &problem);
  if (rc == 0) return 0;
  err << CodeText(rc) << "\n";
  if (!problem.empty()) err << Cp1251ToUtf8(problem) << "\n";
  return 2;
}

// Opens the declared file; 46 is let through when `allow_rebuild` (the
// driver leaves the file open so that BUILD can repair it).
int OpenDecl(DatFamily& f, int mode, bool allow_rebuild, std::ostream& err) {
  // Any other non-zero code is reported and turned into exit code 2.
  int rc = Open(*f.file, mode);
  if (rc == 0 || (rc == kKeyMustBeRebuilt && allow_rebuild)) return 0;
  err << CodeText(rc) << "\n";
  return 2;
}

// Example: a kind with the Dup and NoCase bits set and NotOpt clear reads "DUP NOCASE OPT".
std::string KindText(uint8_t kind) {
  std::string s;
  s += (kind & kKindDup) ? "DUP" : "UNIQUE";
  if (kind & kKindNoCase) s += " NOCASE";
  if (!(kind & kKindNotOpt)) s += " OPT";
  if (kind & kKindIndex) s += " INDEX";
  return s;
}

int Info(const Options& o, std::ostream& out, std::ostream& err) {
  DatFamily f;
  if (int rc = Load(o, f, err)) return rc;
  const DatHeader& h = f.header;
  auto attr = [&] {
    std::string s;
    if (h.Has(kHdrDirty)) s += " changes-not-recorded";
    if (h.Has(kHdrOwned)) s += " owned";
    if (h.Has(kHdrEncrypted)) s += " encrypted";
    if (h.Has(kHdrMemo)) s += " memo";
    if (h.Has(kHdrReclaim)) s += " reclaim";
    return s;
  };
  out << "file\t" << Cp1251ToUtf8(f.data_path) << "\n"
      << "attributes\t" << LongToText(h.attributes) << attr() << "\n"
      << "prefix\t" << Cp1251ToUtf8(ClipName(h.file_prefix.data(), 3)) << "\n"
      << "record length\t" << LongToText(f.RecordSize()) << "\n"
      << "slots\t" << LongToText(h.slots) << "\n"
      << "deleted\t" << LongToText(h.deleted) << "\n"
      << "records\t" << LongToText(int64_t{h.slots} - h.deleted) << "\n"
      << "first record at\t" << LongToText(h.first_record) << "\n"
      << "highest record\t" << LongToText(h.highest) << "\n"
      << "lowest record\t" << LongToText(h.lowest) << "\n"
      << "deleted chain\t" << LongToText(h.deleted_head) << "\n"
      << "keys\t" << LongToText(h.key_count) << "\n"
      << "pictures\t" << LongToText(h.picture_count) << "\n"
      << "arrays\t" << LongToText(h.array_count) << "\n";
  if (h.Has(kHdrMemo)) out << "memo length\t" << LongToText(h.memo_length) << "\n";
  const Description& d = f.description;
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const FieldDesc& fd = d.fields[i];
    out << "field " << (i + 1) << "\t" << Cp1251ToUtf8(f.labels[i]) << "\t" << TypeName(f.fields[i].type)
        << "\toffset " << fd.offset << "\tlength " << fd.length;
    if (fd.type == kFmtDecimal) out << "\tdigits " << int{fd.digits} << "\tplaces " << int{fd.places};
    // Picture numbers are 1-based; 0 or a number past the picture list shows nothing.
    if (fd.picture != 0 && fd.picture <= d.pictures.size()) out << "\tpicture " << Cp1251ToUtf8(d.pictures[fd.picture - 1]);
    if (fd.array != 0) out << "\tarray " << fd.array;
    out << "\n";
  }
  for (size_t i = 0; i < d.keys.size(); ++i) {
    const KeyDesc& k = d.keys[i];
    out << "key " << (i + 1) << "\t" << Cp1251ToUtf8(f.key_names[i]) << "\t" << KindText(k.kind) << "\tlength "
        << int{k.value_length} << "\t";
    for (size_t c = 0; c < k.components.size(); ++c) {
      uint16_t field = k.components[c].field;
      // Field numbers are 1-based; one outside the label list shows as "?".
      out << (c ? "," : "") << (field >= 1 && field <= f.labels.size() ? Cp1251ToUtf8(f.labels[field - 1]) : "?");
    }
    out << "\n";
  }
  return 0;
}

// Prints the shared record buffer, which the last successful Next or NextView filled.
void PrintRecord(const DatFamily& f, std::ostream& out) {
  for (size_t i = 0; i < f.fields.size(); ++i) {
    if (i) out << '\t';
    out << FieldToText(f.fields[i], f.record.data());
  }
  out << '\n';
}

// Reads the file through a view with the filter; the names given with
// --bind are bound in a scope of their own, the file's fields by the view.
int DumpView(const Options& o, DatFamily& f, int key, std::ostream& out, std::ostream& err) {
  // The vector owns the bound variables and outlives the view, and the scope is popped only after
  // CloseView. The loop ends at the first non-zero code: 33 means the records ran out and gives
  // exit 0, an invalid expression or an unbound name gives 2, and anything else gives 1.
  std::vector<std::unique_ptr<Variable>> variables;
  PushScope(/*keep_outer=*/true);
  for (const BindArg& b : o.binds) {
    variables.push_back(std::make_unique<Variable>(b.type, b.size, b.places));
    variables.back()->Ref().AssignText(b.value);
    Bind(b.name, &variables.back()->Ref());
  }
  FileDecl* const files[1] = {f.file.get()};
  ViewDeclaration view;
  view.entry = &ViewEntry;
  view.files = files;
  int rc = SetViewFilter(view, o.filter);
  // Without a key the view walks the file's own order; with one it walks that key's order.
  if (rc == 0) rc = key < 0 ? Set(*f.file) : Set(f.keys[static_cast<size_t>(key)]);
  if (rc == 0) rc = OpenView(view);
  while (rc == 0) {
    rc = NextView(view);
    if (rc == 0) PrintRecord(f, out);
  }
  if (o.stats) {
    err << "read " << GetViewProperty(view, kPropRead) << ", delivered " << GetViewProperty(view, kPropDelivered)
        << "\n";
  }
  CloseView(view);
  PopScope();
  Close(*f.file);
  if (rc == kRecordNotAvailable) return 0;
  err << CodeText(rc) << "\n";
  return rc == kInvalidExpression || rc == kNoBind ? 2 : 1;
}

int Dump(const Options& o, std::ostream& out, std::ostream& err) {
  DatFamily f;
  if (int rc = Load(o, f, err)) return rc;
  // -1 means no key was named.
  int key = -1;
  if (o.has_key) {
    key = f.FindKey(o.key);
    if (key < 0) {
      err << "penwick-cli: the file has no key " << Cp1251ToUtf8(o.key) << "\n";
      return 2;
    }
  }
  // Code 46 is let through only when no key was named.
  if (int rc = OpenDecl(f, kReadOnly | kDenyNone, key < 0, err)) return rc;
  // A filter or --stats sends the dump through the view path; otherwise the file is walked
  // directly.
  if (o.has_filter || o.stats) return DumpView(o, f, key, out, err);
  int rc = key < 0 ? Set(*f.file) : Set(f.keys[static_cast<size_t>(key)]);
  while (rc == 0) {
    rc = Next(*f.file);
    if (rc == 0) PrintRecord(f, out);
  }
  Close(*f.file);
  if (rc != kRecordNotAvailable) {
    err << CodeText(rc) << "\n";
    return 1;
  }
  return 0;
}

// n tabs give n+1 parts: "a\t\tb" gives "a", "", "b", and an empty line gives one empty part. The
// parts point into line, so they are only valid until line changes.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return parts;
    start = tab + 1;
  }
}

// Handles each input line as one record. A refused line is reported with its number and loading
// goes on with the next line, so exit code 1 means some lines were refused.
int LoadRows(const Options& o, std::istream& in, std::ostream& out, std::ostream& err) {
  DatFamily f;
  if (int rc = Load(o, f, err)) return rc;
  if (int rc = OpenDecl(f, kShareDefaultMode, false, err)) return rc;
  std::string line;
  int64_t number = 0, added = 0, failed = 0;
  std::vector<uint8_t> row(f.record.size());
  while (std::getline(in, line)) {
    ++number;
    // Removes the carriage return of a CRLF line, so it does not end up in the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto parts = SplitTabs(line);
    std::string problem;
    if (parts.size() != f.fields.size()) {
      problem = LongToText(static_cast<int64_t>(parts.size())) + " fields, the file has " +
                LongToText(static_cast<int64_t>(f.fields.size()));
    }
    // Each row starts zeroed, so bytes left unwritten by the conversion do not carry over from the
    // previous line.
    std::fill(row.begin(), row.end(), uint8_t{0});
    for (size_t i = 0; problem.empty() && i < parts.size(); ++i) {
      TextToField(f.fields[i], parts[i], row.data(), &problem);
    }
    if (problem.empty()) {
      // The row is copied into the record buffer only after every field has converted, so a
      // half-converted line never reaches Add.
      std::memcpy(f.record.data(), row.data(), row.size());
      int rc = Add(*f.file);
      if (rc != 0) problem = CodeText(rc);
    }
    if (problem.empty()) {
      ++added;
    } else {
      ++failed;
      err << "line " << number << ": " << problem << "\n";
    }
  }
  Close(*f.file);
  out << "added " << added << ", refused " << failed << "\n";
  return failed == 0 ? 0 : 1;
}

int CreateFile(const Options& o, std::ostream& out, std::ostream& err) {
  // create needs --layout; without it the usage is printed.
  if (!o.has_layout) return Usage(err);
  std::unique_ptr<DatFamily> f = LayoutFamily(o.layout, o.name, o.owner);
  if (!f) {
    err << "penwick-cli: unknown layout " << Cp1251ToUtf8(o.layout) << "; one of:";
    // An unknown layout lists every known layout name.
    for (const app::NamedLayout& l : app::NamedLayouts()) err << " " << l.name;
    err << "\n";
    return 2;
  }
  int rc = Create(*f->file);
  if (rc != 0) {
    err << CodeText(rc) << "\n";
    return 2;
  }
  out << "created " << Cp1251ToUtf8(f->data_path) << "\n";
  return 0;
}

int Check(const Options& o, std::ostream& out, std::ostream& err) {
  DatFamily f;
  if (int rc = Load(o, f, err)) return rc;
  std::string problem, note;
  if (!CheckFamily(f, &problem, &note)) {
    // The problem goes to out, not err, with exit code 1.
    out << Cp1251ToUtf8(problem) << "\n";
    return 1;
  }
  out << "sound" << (note.empty() ? "" : " (" + note + ")") << "\n";
  return 0;
}

int Rebuild(const Options& o, std::ostream& out, std::ostream& err) {
  DatFamily f;
  if (int rc = Load(o, f, err)) return rc;
  // Opens read-write, denying all other access, and lets code 46 through so that Build can repair
  // the keys.
  if (int rc = OpenDecl(f, kReadWrite | kDenyAll, true, err)) return rc;
  int rc = Build(*f.file);
  Close(*f.file);
  if (rc != 0) {
    err << CodeText(rc) << "\n";
    return 1;
  }
  out << "rebuilt " << f.keys.size() << " keys\n";
  return 0;
}

}  // namespace

int RunDat(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Rows for load are read from standard input.
  return RunDat(args, std::cin, out, err);
}

int RunDat(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  // Key values depend on the case and collation tables: use the program's
  // own, so that keys written here match those the program writes.
  static const bool locale_set = (app::SetLocaleEnv(), true);
  (void)locale_set;
  Options o;
  if (!ParseOptions(args, o, err)) return Usage(err);
  if (o.command == "info") return Info(o, out, err);
  if (o.command == "dump") return Dump(o, out, err);
  if (o.command == "load") return LoadRows(o, in, out, err);
  if (o.command == "create") return CreateFile(o, out, err);
  if (o.command == "check") return Check(o, out, err);
  if (o.command == "rebuild") return Rebuild(o, out, err);
  return Usage(err);
}

}  // namespace pw::cli
