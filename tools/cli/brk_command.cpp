/*
 * Runs the brk subcommand on a keyed archive file. It reads the verb, the file and an optional
 * --password, converts them to code page 1251 and opens the file with OpenForChecking. Then it
 * either runs CheckFile, or reads the table list with ReadTables and prints the header and
 * definitions (info) or every record, tab-separated (dump). While it runs, an internal error
 * handler keeps the first error text the runtime reports, so failures can show it, and a scoped
 * guard removes that handler on every return. FieldText turns each field's bytes into text by its
 * declared type, and Text takes OEM text (when the table is flagged) through 1251 to UTF-8.
 */
#include "cli/brk_command.h"

#include <charconv>
#include <cstring>

#include "core/codepage.h"
#include "core/errors.h"
#include "core/decimal.h"
#include "core/value.h"
#include "files/keyed/keyed_verify.h"
#include "files/keyed/keyed_state.h"

namespace pw::cli {
namespace {

using namespace pw::files::keyed;

constexpr const char* kUsage =
    "usage: penwick-cli brk info|dump|check FILE [--password P]\n";

// Builds the value from the highest byte down, so the bytes are read little-endian, then
// sign-extends from bit 8n-1: bytes FE FF with n=2 give 0xFFFE, bit 15 is set, so the upper bits
// are filled and the result is -2; n=8 skips the fill because a 64-bit shift would be undefined.
int64_t LittleSigned(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~uint64_t{0} << (8 * n);
  return static_cast<int64_t>(v);
}

// Trailing spaces and NULs are padding and are dropped; tabs and line breaks become spaces so that
// each dumped record stays one tab-separated line.
std::string Text(const uint8_t* p, size_t n, bool oem) {
  std::string s(reinterpret_cast<const char*>(p), n);
  if (oem) s = OemToAnsi(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  for (char& c : s) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return Cp1251ToUtf8(s);
}

std::string FieldText(const DefField& f, const std::vector<uint8_t>& image, bool oem) {
  // A field reaching past the record image, or of size 0, prints as empty text; the size-0 exit
  // also keeps the PString case's size - 1 from wrapping.
  if (uint32_t{f.offset} + f.size > image.size() || f.size == 0) return "";
  const uint8_t* p = image.data() + f.offset;
  switch (f.type) {
    case kByte: return std::to_string(p[0]);
    case kShort: return std::to_string(LittleSigned(p, 2));
    // Reuses the signed read and keeps the low 16 bits: bytes FE FF read as -2, which masks to
    // 65534.
    case kUShort: return std::to_string(static_cast<uint64_t>(LittleSigned(p, 2)) & 0xFFFF);
    case kLong:
    // Dates and times print as their raw signed 4-byte numbers, not as formatted dates or times.
    case kDate:
    case kTime: return std::to_string(LittleSigned(p, 4));
    case kULong: return std::to_string(static_cast<uint64_t>(LittleSigned(p, 4)) & 0xFFFFFFFF);
    case kSReal: {
      // memcpy copies the bytes into the variable, because the buffer may not be aligned for a
      // float.
      float v;
      std::memcpy(&v, p, 4);
      return RealToText(v);
    }
    case kReal: {
      double v;
      std::memcpy(&v, p, 8);
      return RealToText(v);
    }
    // The byte length passed is f.element when it is non-zero, otherwise the whole field size.
    case kDecimal: return Decimal::FromPacked(p, f.element ? f.element : f.size, f.places).ToText();
    case kPDecimal: return Decimal::FromPdecimal(p, f.element ? f.element : f.size, f.places).ToText();
    case kString: return Text(p, f.size, oem);
    // A C string ends at its first NUL, or at the field size if it has none.
    case kCString: return Text(p, strnlen(reinterpret_cast<const char*>(p), f.size), oem);
    // The first byte holds the length, capped at size - 1 so the read stays inside the field: a
    // length byte of 200 in a 10-byte field reads 9 bytes.
    case kPString: return Text(p + 1, std::min<size_t>(p[0], f.size - 1u), oem);
    // Any other type prints as uppercase hex, two digits per byte.
    default: {
      std::string hex;
      static const char* d = "0123456789ABCDEF";
      for (size_t i = 0; i < f.size; ++i) {
        hex += d[p[i] >> 4];
        hex += d[p[i] & 15];
      }
      return hex;
    }
  }
}

// Prints one line for the table, then one line per field, memo and key. A key component whose
// field index is out of range shows as "?". Key attribute bits 1 and 4 print as dup and nocase.
// Entry counts appear only when t.keys has an element for that key.
void PrintDefinition(const TableInfo& t, std::ostream& out) {
  out << "table " << Cp1251ToUtf8(t.name) << " number " << t.number << " records " << t.records.count
      << (t.tables.oem ? " oem" : "") << "\n";
  out << "  record length " << t.def.record_length << ", version " << t.def.version << "\n";
  for (const DefField& f : t.def.fields) {
    out << "  field " << f.number << " " << Cp1251ToUtf8(f.label) << " " << TypeName(f.type) << " offset "
        << f.offset << " size " << f.size;
    if (f.count > 1) out << " dim " << f.count;
    if (f.over) out << " over " << f.over;
    if (f.type == kDecimal || f.type == kPDecimal) out << " places " << int{f.places};
    if (!f.picture.empty()) out << " picture @" << Cp1251ToUtf8(f.picture);
    out << "\n";
  }
  for (const DefMemo& m : t.def.memos) {
    out << "  " << ((m.attributes & kMemoBlob) ? "blob " : "memo ") << Cp1251ToUtf8(m.label) << " size " << m.size
        << ((m.attributes & kMemoBinary) ? " binary" : "") << "\n";
  }
  for (size_t k = 0; k < t.def.keys.size(); ++k) {
    const DefKey& key = t.def.keys[k];
    out << "  key " << k << " " << Cp1251ToUtf8(key.label) << " (";
    for (size_t c = 0; c < key.components.size(); ++c) {
      uint16_t field = key.components[c].first;
      out << (c ? "," : "") << ((key.components[c].second & kComponentDescending) ? "-" : "+")
          << (field < t.def.fields.size() ? Cp1251ToUtf8(t.def.fields[field].label) : "?");
    }
    out << ")" << ((key.attributes & 1) ? " dup" : "") << ((key.attributes & 4) ? " nocase" : "");
    if (k < t.keys.size()) out << " entries " << t.keys[k].count << " pending " << t.keys[k].second;
    out << "\n";
  }
}

}  // namespace

// args[0] is the verb and args[1] the file. Every later argument must belong to a --password VALUE
// pair, and anything else is a usage error with exit code 2.
int RunBrk(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) {
    err << kUsage;
    return 2;
  }
  const std::string& what = args[0];
  std::string password;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--password" && i + 1 < args.size()) {
      if (!Utf8ToCp1251(args[++i], password)) {
        err << "penwick-cli: the password holds a character code page 1251 lacks\n";
        return 2;
      }
    } else {
      err << kUsage;
      return 2;
    }
  }
  std::string name;
  if (!Utf8ToCp1251(args[1], name)) {
    err << "penwick-cli: the file name holds a character code page 1251 lacks\n";
    return 2;
  }
  std::string path, table;
  SplitName(name, &path, &table);
  // A "\!" in the name limits dump to the single table that SplitName split off into table.
  const bool one_table = name.find("\\!") != std::string::npos;
  std::string problem_text;
  // Only the first reported text is kept; later reports leave it unchanged.
  SetInternalErrorHandler([&](int, const std::string& text) {
    if (problem_text.empty()) problem_text = text;
  });
  // The handler captures problem_text by reference, so it has to be removed before this function
  // returns; the destructor does that on every return path.
  struct Restore {
    ~Restore() { SetInternalErrorHandler(nullptr); }
  } restore;
  std::unique_ptr<PageStore> store;
  int rc = OpenForChecking(path, password, store);
  if (rc != 0) {
    err << "penwick-cli: cannot open " << Cp1251ToUtf8(name) << ": " << Cp1251ToUtf8(ErrorTextFor(rc))
        << (problem_text.empty() ? "" : " (" + Cp1251ToUtf8(problem_text) + ")") << "\n";
    return 1;
  }
  // check needs only the open store and returns before the tables are read.
  if (what == "check") {
    std::string problem;
    rc = CheckFile(*store, &problem);
    if (rc != 0) {
      // Prefers CheckFile's own message and falls back to the first internal error text.
      err << "penwick-cli: " << Cp1251ToUtf8(problem.empty() ? problem_text : problem) << "\n";
      return 1;
    }
    out << "ok\n";
    return 0;
  }
  std::vector<TableInfo> tables;
  rc = ReadTables(*store, tables);
  if (rc != 0) {
    err << "penwick-cli: " << Cp1251ToUtf8(problem_text.empty() ? ErrorTextFor(rc) : problem_text) << "\n";
    return 1;
  }
  if (what == "info") {
    const Header& h = store->Head();
    out << "length " << h.length1 << " " << h.length2 << "\n";
    out << "last number " << h.last_number << "\n";
    out << "changes " << h.counter << "\n";
    out << "root " << (h.root == kNoPage ? std::string("none") : std::to_string(h.root)) << "\n";
    // Lists only the regions whose start and end differ, that is, the non-empty ones.
    for (int i = 1; i <= kMaxClass; ++i) {
      if (h.start[i] != h.end[i]) {
        out << "region " << i << " units " << h.start[i] << ".." << h.end[i] << " pages " << h.PagesIn(i) << "\n";
      }
    }
    for (const TableInfo& t : tables) PrintDefinition(t, out);
    return 0;
  }
  if (what == "dump") {
    bool any = false;
    for (const TableInfo& t : tables) {
      // Both names are in code page 1251, so the table given on the command line is matched byte
      // for byte.
      if (one_table && t.name != table) continue;
      any = true;
      // The callback returns true for every record it prints.
      rc = ForEachRecord(*store, t, [&](const StoredRecord& r) {
        out << Cp1251ToUtf8(t.name) << "\t" << r.number;
        for (const DefField& f : t.def.fields) out << "\t" << FieldText(f, r.image, t.tables.oem);
        for (size_t m = 0; m < r.memos.size(); ++m) {
          // Binary memos and blobs skip the OEM conversion but still pass through Text's trimming
          // and 1251-to-UTF-8 step.
          bool binary = (t.def.memos[m].attributes & (kMemoBinary | kMemoBlob)) != 0;
          out << "\t" << Text(r.memos[m].data(), r.memos[m].size(), t.tables.oem && !binary);
        }
        out << "\n";
        return true;
      });
      if (rc != 0) {
        err << "penwick-cli: " << Cp1251ToUtf8(problem_text.empty() ? ErrorTextFor(rc) : problem_text) << "\n";
        return 1;
      }
    }
    // A named table that was never found is an error with exit code 1, even though nothing was
    // printed.
    if (one_table && !any) {
      err << "penwick-cli: no table " << Cp1251ToUtf8(table) << "\n";
      return 1;
    }
    return 0;
  }
  // An unknown verb is only caught here, after the file has been opened and its tables read.
  err << kUsage;
  return 2;
}

}  // namespace pw::cli
