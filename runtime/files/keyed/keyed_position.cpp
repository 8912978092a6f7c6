// Positions (POSITION, RESET, REGET): the driver's own opaque value naming
// a record and, for key order, its place in one key.
//
// Position text, capital letters and hexadecimal digits only, so that it
// survives being kept in a blank-padded STRING (trailing blanks and NULs
// are ignored when it comes back):
//   "R" TTTTTTTT NNNNNNNN                 record order
//   "K" TTTTTTTT kk NNNNNNNN vv...        key order
// T is the table number, N the record number, k the key's number among the
// table's keys and v the encoded key value (2 digits per byte). A position
// of another table, or one that does not parse, is 35 ("Record Not Found").
//
// RESET leaves the sequence pending at the named entry, so NEXT and
// PREVIOUS both deliver that record first. When the record has gone since,
// they deliver its neighbour in their direction: the pending point keeps
// the key value (and the record number, which orders duplicates), not a
// page and index.
#include "files/hex_text.h"
#include "files/keyed/keyed_state.h"

namespace pw::files::keyed {
namespace {

constexpr int kRecordNotAvailable = 33;
constexpr int kRecordNotFound = 35;
constexpr int kUnsupported = 80;

void AppendHex32(std::string& out, uint32_t v) {
  TableId b = TableIdOf(v);
  AppendHex(out, b.data(), b.size());
}

struct Parsed {
  int key = -1;  // -1: record order
  uint32_t record = 0;
  std::vector<uint8_t> value;
};

bool Parse(std::string_view text, const KeyedState& s, Parsed& out) {
  size_t end = text.find_last_not_of(std::string_view(" \0", 2));
  text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
  if (text.empty() || (text[0] != 'R' && text[0] != 'K')) return false;
  std::vector<uint8_t> bytes;
  if (!ParseHex(text.substr(1), bytes)) return false;
  size_t at = 4;
  if (bytes.size() < 8 || NumberOf(bytes.data()) != s.number) return false;
  if (text[0] == 'K') {
    if (bytes.size() < 9) return false;
    out.key = bytes[at++];
    if (out.key >= static_cast<int>(s.shapes.size())) return false;
    if (bytes.size() != at + 4 + s.shapes[static_cast<size_t>(out.key)].length) return false;
  } else if (bytes.size() != 8) {
    return false;
  }
  out.record = NumberOf(bytes.data() + at);
  out.value.assign(bytes.begin() + static_cast<ptrdiff_t>(at) + 4, bytes.end());
  return out.record != 0 && out.record < kNumberLimit;
}

// The encoded value of key k for record `record` as stored; *found false
// when the record is not there.
int StoredValue(const FileDecl& file, KeyedState& s, int k, uint32_t record, std::vector<uint8_t>& value,
                bool* found) {
  int rc = s.store->BeginRead();
  if (rc != 0) return rc;
  Tree tree(*s.store);
  std::vector<uint8_t> image;
  rc = ReadImage(file, s, tree, record, image, found);
  s.store->EndRead();
  if (rc != 0 || !*found) return rc;
  value.clear();
  EncodeKey(s.shapes[static_cast<size_t>(k)], s.tables, image.data(), value);
  return 0;
}

}  // namespace

int DoPosition(FileDecl& file, KeyedState& s, KeyDecl* key, std::string* out) {
  if (s.current == 0) return kRecordNotAvailable;
  int k = key != nullptr ? KeyIndexOf(file, key) : s.seq.order == Order::kKey ? s.seq.key : -1;
  if (key != nullptr && (k < 0 || k >= static_cast<int>(s.shapes.size()))) return kUnsupported;
  std::string text(1, k < 0 ? 'R' : 'K');
  AppendHex32(text, s.number);
  if (k >= 0) {
    uint8_t number = static_cast<uint8_t>(k);
    AppendHex(text, &number, 1);
  }
  AppendHex32(text, s.current);
  if (k >= 0) {
    std::vector<uint8_t> value;
    bool found = false;
    int rc = StoredValue(file, s, k, s.current, value, &found);
    if (rc != 0) return rc;
    if (!found) {
      // Gone since it was read: the buffer still holds what was read.
      if (file.record == nullptr) return kRecordNotAvailable;
      EncodeKey(s.shapes[static_cast<size_t>(k)], s.tables, file.record, value);
    }
    AppendHex(text, value.data(), value.size());
  }
  *out = std::move(text);
  return 0;
}

int DoReset(FileDecl& file, KeyedState& s, KeyDecl* key, std::string_view position) {
  Parsed pos;
  if (!Parse(position, s, pos)) return kRecordNotFound;
  int k = key != nullptr ? KeyIndexOf(file, key) : pos.key;
  if (key != nullptr && (k < 0 || k >= static_cast<int>(s.shapes.size()))) return kUnsupported;
  Sequence seq;
  seq.at = At::kPending;
  if (k < 0) {
    seq.order = Order::kFile;
    seq.point = DataKey(s.t, pos.record);
  } else {
    seq.order = Order::kKey;
    seq.key = k;
    if (pos.key != k) {
      // A position of another order: the record's place in this key.
      bool found = false;
      int rc = StoredValue(file, s, k, pos.record, pos.value, &found);
      if (rc != 0) return rc;
      if (!found) return kRecordNotFound;
    }
    seq.point = IndexPrefix(s.t, static_cast<uint8_t>(k));
    seq.point.insert(seq.point.end(), pos.value.begin(), pos.value.end());
    if (s.shapes[static_cast<size_t>(k)].dup) PutNumber(seq.point, pos.record);
  }
  s.seq = std::move(seq);
  return 0;
}

int DoReget(FileDecl& file, KeyedState& s, std::string_view position) {
  Parsed pos;
  if (!Parse(position, s, pos)) return kRecordNotFound;
  return DoGetByPointer(file, s, pos.record);
}

}  // namespace pw::files::keyed
