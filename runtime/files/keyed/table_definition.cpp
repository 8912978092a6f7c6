/*
 * Builds a table's Definition from a FileDecl, writes it as the definition stream and parses it
 * back, compares two definitions, and encodes and decodes the character tables. Writer appends
 * little-endian words and zero-terminated strings to a byte vector. Reader walks a span with a
 * cursor and returns false rather than read past its end. DefinitionOf checks each value against
 * 16 bits before narrowing it, because Writer::U16 keeps only the low 16 bits of a word.
 */
#include "files/keyed/table_definition.h"

#include <cstring>

#include "core/locale.h"
#include "files/keyed/keyed_format.h"

namespace pw::files::keyed {
namespace {

constexpr int kBadDeclaration = 47;

class Writer {
 public:
  void U8(uint8_t v) { out.push_back(v); }
  void U16(uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Text(const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
    // Without the second zero an empty string would be a lone zero byte; with it an empty string
    // is 00 00, which Reader can tell apart from the absent form 00 01 that Absent writes (0x0100,
    // low byte first).
    if (s.empty()) out.push_back(0);
  }
  void Absent() { U16(0x0100); }
  std::vector<uint8_t> out;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : bytes(b) {}
  bool U8(uint8_t& v) {
    if (pos >= bytes.size()) return false;
    v = bytes[pos++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (bytes.size() - pos < 2 || pos > bytes.size()) return false;
    v = static_cast<uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
    pos += 2;
    return true;
  }
  // *present false for the absent form.
  bool Text(std::string& s, bool* present) {
    s.clear();
    if (pos >= bytes.size()) return false;
    // A leading zero byte starts a two-byte form: a second byte of 0 means an empty string, 1
    // means absent, and anything else fails. Where `present` is null the absent form is refused,
    // so labels and pictures must be present. Example: 41 3A 4E 00 reads "A:N" and advances pos by
    // 4.
    if (bytes[pos] == 0) {
      if (bytes.size() - pos < 2) return false;
      if (bytes[pos + 1] > 1) return false;
      if (present) *present = bytes[pos + 1] == 0;
      else if (bytes[pos + 1] != 0) return false;
      pos += 2;
      return true;
    }
    while (pos < bytes.size() && bytes[pos] != 0) s.push_back(static_cast<char>(bytes[pos++]));
    if (pos >= bytes.size()) return false;
    ++pos;
    if (present) *present = true;
    return true;
  }
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};

bool Fits16(uint64_t v) { return v <= 0xFFFF; }

}  // namespace

// Starts from a default Definition (version 1); on a 47 return `def` still holds the items built
// before the one that failed.
int DefinitionOf(const FileDecl& file, Definition& def) {
  def = Definition();
  if (file.layout == nullptr || !Fits16(file.layout->record_size)) return kBadDeclaration;
  def.record_length = static_cast<uint16_t>(file.layout->record_size);
  const auto& fields = file.layout->fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDecl& f = fields[i];
    DefField d;
    d.type = f.type;
    uint64_t count = 1;
    // A dimension of 0 counts as 1, so dims {3, 0, 4} give a count of 12. The product is kept in
    // 64 bits so the Fits16 checks see its true value; a 10-byte field with dims {5} gets count 5
    // and size 50.
    for (uint16_t dim : f.dims) count *= dim == 0 ? 1 : dim;
    uint64_t element = f.type == kString || f.type == kCString || f.type == kPString ? f.size : f.size;
    if (!Fits16(f.offset) || !Fits16(count) || !Fits16(element * count)) return kBadDeclaration;
    d.offset = static_cast<uint16_t>(f.offset);
    d.label = std::string(f.label);
    d.count = static_cast<uint16_t>(count);
    d.size = static_cast<uint16_t>(element * count);
    d.over = f.over;
    d.number = static_cast<uint16_t>(i + 1);
    if (f.type == kDecimal || f.type == kPDecimal) {
      d.places = f.places;
      d.element = static_cast<uint8_t>(f.size);
    }
    if (f.IsString()) {
      d.length = static_cast<uint16_t>(f.size);
      d.picture = std::string(f.picture);
    }
    def.fields.push_back(std::move(d));
  }
  for (const MemoDecl& m : file.memos) {
    DefMemo d;
    std::string_view name = m.name.Clipped();
    d.has_name = !name.empty();
    d.name = std::string(name);
    d.label = std::string(m.label);
    if (!Fits16(m.size)) return kBadDeclaration;
    d.size = static_cast<uint16_t>(m.size);
    d.attributes = static_cast<uint16_t>((m.binary ? kMemoBinary : 0) | (m.kind == MemoKind::kBlob ? kMemoBlob : 0));
    if (m.kind == MemoKind::kBlob) def.version = 2;
    def.memos.push_back(std::move(d));
  }
  for (const KeyDecl& k : file.keys) {
    DefKey d;
    std::string_view name = k.name.Clipped();
    d.has_name = !name.empty();
    d.name = std::string(name);
    d.label = std::string(k.label);
    d.attributes = static_cast<uint8_t>(k.attributes & 0xFF);
    for (int32_t c : k.components) {
      // A negative component means descending: -2 names field index 1 with kComponentDescending,
      // and 3 names index 2 ascending. Negating in 64 bits keeps the most negative int32 from
      // overflowing. Zero and numbers past the field count are refused.
      int64_t number = c < 0 ? -int64_t{c} : c;
      if (number < 1 || number > static_cast<int64_t>(fields.size())) return kBadDeclaration;
      d.components.emplace_back(static_cast<uint16_t>(number - 1), c < 0 ? kComponentDescending : 0);
    }
    def.keys.push_back(std::move(d));
  }
  return 0;
}

std::vector<uint8_t> EncodeDefinition(const Definition& def) {
  Writer w;
  w.U16(def.version);
  w.U16(def.record_length);
  w.U16(static_cast<uint32_t>(def.fields.size()));
  w.U16(static_cast<uint32_t>(def.memos.size()));
  w.U16(static_cast<uint32_t>(def.keys.size()));
  for (const DefField& f : def.fields) {
    w.U8(f.type);
    w.U16(f.offset);
    w.Text(f.label);
    w.U16(f.count);
    w.U16(f.size);
    w.U16(f.over);
    w.U16(f.number);
    // The optional tails depend only on the type byte, and DecodeDefinition tests the same types
    // to decide whether to read them.
    if (f.type == kDecimal || f.type == kPDecimal) {
      w.U8(f.places);
      w.U8(f.element);
    }
    if (f.type == kString || f.type == kCString || f.type == kPString) {
      w.U16(f.length);
      w.Text(f.picture);
    }
  }
  for (const DefMemo& m : def.memos) {
    if (m.has_name) w.Text(m.name);
    else w.Absent();
    w.Text(m.label);
    w.U16(m.size);
    w.U16(m.attributes);
  }
  for (const DefKey& k : def.keys) {
    if (k.has_name) w.Text(k.name);
    else w.Absent();
    w.Text(k.label);
    w.U8(k.attributes);
    w.U16(static_cast<uint32_t>(k.components.size()));
    for (const auto& [field, attr] : k.components) {
      w.U16(field);
      w.U16(attr);
    }
  }
  return std::move(w.out);
}

int DecodeDefinition(std::span<const uint8_t> bytes, Definition& def) {
  def = Definition();
  Reader r(bytes);
  uint16_t nf = 0, nm = 0, nk = 0;
  if (!r.U16(def.version) || !r.U16(def.record_length) || !r.U16(nf) || !r.U16(nm) || !r.U16(nk)) {
    return kBadDeclaration;
  }
  // Each item takes at least a few bytes: counts beyond the stream are lies.
  if (nf > bytes.size() || nm > bytes.size() || nk > bytes.size()) return kBadDeclaration;
  for (uint16_t i = 0; i < nf; ++i) {
    DefField f;
    if (!r.U8(f.type) || !r.U16(f.offset) || !r.Text(f.label, nullptr) || !r.U16(f.count) || !r.U16(f.size) ||
        !r.U16(f.over) || !r.U16(f.number)) {
      return kBadDeclaration;
    }
    if (f.type == kDecimal || f.type == kPDecimal) {
      if (!r.U8(f.places) || !r.U8(f.element)) return kBadDeclaration;
    }
    if (f.type == kString || f.type == kCString || f.type == kPString) {
      if (!r.U16(f.length) || !r.Text(f.picture, nullptr)) return kBadDeclaration;
    }
    def.fields.push_back(std::move(f));
  }
  for (uint16_t i = 0; i < nm; ++i) {
    DefMemo m;
    if (!r.Text(m.name, &m.has_name) || !r.Text(m.label, nullptr) || !r.U16(m.size) || !r.U16(m.attributes)) {
      return kBadDeclaration;
    }
    def.memos.push_back(std::move(m));
  }
  for (uint16_t i = 0; i < nk; ++i) {
    DefKey k;
    uint16_t nc = 0;
    if (!r.Text(k.name, &k.has_name) || !r.Text(k.label, nullptr) || !r.U8(k.attributes) || !r.U16(nc)) {
      return kBadDeclaration;
    }
    // Each component takes four bytes, so a count larger than the whole stream cannot be met and
    // is refused before the loop starts.
    if (nc > bytes.size()) return kBadDeclaration;
    for (uint16_t c = 0; c < nc; ++c) {
      uint16_t field = 0, attr = 0;
      if (!r.U16(field) || !r.U16(attr)) return kBadDeclaration;
      k.components.emplace_back(field, attr);
    }
    def.keys.push_back(std::move(k));
  }
  // Bytes left over make the stream invalid, so only a stream consumed exactly parses.
  if (r.pos != bytes.size()) return kBadDeclaration;
  return 0;
}

bool SameDefinition(const Definition& a, const Definition& b) {
  if (a.version != b.version || a.record_length != b.record_length || a.fields != b.fields || a.memos != b.memos ||
      a.keys.size() != b.keys.size()) {
    return false;
  }
  for (size_t i = 0; i < a.keys.size(); ++i) {
    // The keys are copied, so the callers' keys keep bit 4 (0x10) while it is cleared for the
    // comparison.
    DefKey x = a.keys[i], y = b.keys[i];
    x.attributes &= static_cast<uint8_t>(~0x10);
    y.attributes &= static_cast<uint8_t>(~0x10);
    if (!(x == y)) return false;
  }
  return true;
}

CharTables CurrentCharTables(bool oem) {
  const LocaleTables& locale = Locale();
  CharTables t;
  t.oem = oem;
  t.char_class = locale.char_class;
  t.case_partner = locale.case_partner;
  t.collation = locale.collation;
  t.collation_oem = locale.collation_oem;
  return t;
}

std::vector<uint8_t> EncodeCharTables(const CharTables& t) {
  std::vector<uint8_t> out;
  out.reserve(1 + kCharTablesBytes);
  out.push_back(t.oem ? 1 : 0);
  out.insert(out.end(), t.char_class.begin(), t.char_class.end());
  out.insert(out.end(), t.case_partner.begin(), t.case_partner.end());
  out.insert(out.end(), t.collation.begin(), t.collation.end());
  out.insert(out.end(), t.collation_oem.begin(), t.collation_oem.end());
  const LocaleTables& locale = Locale();
  // Each of the two digraph lists is written as 16 entries of 3 bytes. Shorter lists and entries
  // are filled with zeros, and anything past 16 entries or 3 characters is dropped: 96 bytes in
  // all.
  for (const auto* list : {&locale.digraphs, &locale.digraphs_oem}) {
    for (size_t i = 0; i < 16; ++i) {
      for (size_t c = 0; c < 3; ++c) {
        out.push_back(i < list->size() && c < (*list)[i].size() ? static_cast<uint8_t>((*list)[i][c]) : 0);
      }
    }
  }
  // By this point 1 + 1024 + 96 bytes have been written; the resize appends the zero bytes that
  // bring the record to 1 + kCharTablesBytes.
  out.resize(1 + kCharTablesBytes, 0);
  return out;
}

bool DecodeCharTables(std::span<const uint8_t> bytes, CharTables& t) {
  if (bytes.size() != 1 + kCharTablesBytes) return false;
  t.oem = bytes[0] != 0;
  // Only the flag and the four tables are read, from offsets 1, 257, 513 and 769; the digraph
  // bytes and the zero tail are not checked.
  std::memcpy(t.char_class.data(), bytes.data() + 1, 256);
  std::memcpy(t.case_partner.data(), bytes.data() + 257, 256);
  std::memcpy(t.collation.data(), bytes.data() + 513, 256);
  std::memcpy(t.collation_oem.data(), bytes.data() + 769, 256);
  return true;
}

}  // namespace pw::files::keyed
