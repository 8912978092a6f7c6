/*
 * Implements the dbf info and dbf dump commands. RunDbf checks the arguments, turns the file name
 * into code page 1251 and reads the header; info prints the header and its columns, while dump
 * builds a declaration from the columns, opens the file read-only with no sharing denied, and
 * walks it with Set and Next, writing each record as one tab-separated line through FieldToText.
 * The exit code is 0 on success, 2 for a usage error, an unusable name, a bad header or a failed
 * open, and 1 for an error in the middle of the walk.
 */
#include "cli/dbf_command.h"

#include "cli/dat_values.h"
#include "core/codepage.h"
#include "core/errors.h"
#include "core/value.h"
#include "files/dbase/dbf_file_decl.h"
#include "files/dispatch.h"

namespace pw::cli {
namespace {

using namespace pw::files;
using namespace pw::files::dbase;

constexpr const char* kUsage = "usage: penwick-cli dbf info|dump FILE\n";

// The code number followed by the runtime's message for it, converted from code page 1251 to
// UTF-8.
std::string CodeText(int code) { return LongToText(code) + " " + Cp1251ToUtf8(ErrorTextFor(code)); }

std::string TwoDigits(int v) {
  return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

std::string Hex2(uint8_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[v >> 4] + kDigits[v & 15];
}

// Only pads; a text already at or past the width is unchanged, so a name of 11 characters or more
// runs straight into the type.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

void PrintInfo(const Header& h, std::ostream& out) {
  out << "version        " << Hex2(h.version) << "\n";
  out << "last update    " << TwoDigits(h.day) << "." << TwoDigits(h.month) << "." << LongToText(h.year)
      << "\n";
  out << "records        " << LongToText(h.records) << "\n";
  out << "header length  " << LongToText(h.header_length) << "\n";
  out << "record length  " << LongToText(h.record_length) << "\n";
  // Any language byte that CodePageOf does not map to 866 is labelled 1251.
  out << "language       " << Hex2(h.language)
      << (CodePageOf(h.language) == CodePage::k866 ? " (866)" : " (1251)") << "\n";
  out << "columns        " << LongToText(static_cast<int64_t>(h.columns.size())) << "\n";
  for (const Column& c : h.columns) {
    std::string shape = LongToText(c.width);
    // The width alone, or width.decimals such as "10.2" when there are decimals.
    if (c.decimals != 0) shape += "." + LongToText(c.decimals);
    out << "  " << Padded(Cp1251ToUtf8(c.name), 11) << c.type << " " << shape << "\n";
  }
}

int Dump(const Header& h, const std::string& name, std::ostream& out, std::ostream& err) {
  FileFromColumns f(h, name);
  FileDecl& decl = f.Decl();
  int rc = Open(decl, kReadOnly | kDenyNone);
  if (rc != 0) {
    err << "penwick-cli: " << CodeText(rc) << "\n";
    return 2;
  }
  // Set starts the walk and each Next reads one record into the buffer; 33 is the code that ends a
  // normal walk, and any other code, including a failed Set, ends with exit 1.
  rc = Set(decl);
  while (rc == 0) {
    rc = Next(decl);
    if (rc != 0) break;
    const auto& fields = f.Layout().fields;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) out << '\t';
      out << FieldToText(fields[i], f.Record());
    }
    out << '\n';
  }
  // The file is closed before any error is reported.
  Close(decl);
  if (rc != 33) {
    err << "penwick-cli: " << CodeText(rc) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int RunDbf(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2 || (args[0] != "info" && args[0] != "dump")) {
    err << kUsage;
    return 2;
  }
  std::string name;
  // An empty name or one with a character code page 1251 lacks is a usage error.
  if (!Utf8ToCp1251(args[1], name) || name.empty()) {
    err << "penwick-cli: the file name holds a character code page 1251 lacks\n";
    return 2;
  }
  Header header;
  int os_error = 0;
  int rc = ReadHeader(PathForName(name), header, &os_error);
  if (rc != 0) {
    err << "penwick-cli: " << CodeText(rc) << "\n";
    return 2;
  }
  if (args[0] == "info") {
    PrintInfo(header, out);
    return 0;
  }
  return Dump(header, name, out, err);
}

}  // namespace pw::cli
