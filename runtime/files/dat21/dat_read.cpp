// Sequences (SET, NEXT, PREVIOUS, SKIP), direct reads (GET, REGET) and
// positions (POSITION, RESET).
//
// A sequence runs over the record slots (record order) or over one key's
// entries (key order) and is kept as a point, not as a page and index:
// every step searches afresh from the last entry read, so changes made in
// between - by this program or another station - never leave it on a
// stale page.
//
// Position text (POSITION, RESET, REGET), letters and hexadecimal digits
// only, so it survives being kept in a blank-padded STRING:
//   "F" + 8 digits record number                      record order
//   "K" + 2 digits key (0-based among stored keys) + 8 digits record
//       number + 2 digits per byte of the encoded key value   key order
#include <cstring>

#include "files/dat21/dat_state.h"
#include "files/hex_text.h"

namespace pw::files::dat21 {
namespace {

// Status bit 0x10 marks a deleted slot.
constexpr uint8_t kStatusDeleted = 0x10;
constexpr int kRecordNotAvailable = 33;
constexpr int kRecordNotFound = 35;
constexpr int kKeyMustBeRebuilt = 46;

// The result of one step. The value is filled only in key order.
struct Point {
  bool found = false;
  uint32_t record = 0;
  std::vector<uint8_t> value;
};

// A record number as eight digits, most significant first.
void AppendHex32(std::string& out, uint32_t v) {
  // For example, record 300 becomes the bytes 00 00 01 2C.
  uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v)};
  AppendHex(out, b, 4);
}

struct ParsedPosition {
  bool keyed = false;
  int key = -1;
  uint32_t record = 0;
  std::vector<uint8_t> value;
};

// The text is cut at the first blank or NUL. "F" needs exactly 8 digits after it. "K" needs the
// key byte, 4 record bytes and exactly the key's value length. For example, key 1 with a 2-byte
// value and record 7 is "K01", "00000007", then 4 digits, 15 characters in all. An unknown key or
// record 0 is rejected.
bool ParsePosition(std::string_view text, const DatState& s, ParsedPosition& out) {
  size_t end = text.find_first_of(" \0", 0, 2);
  if (end != std::string_view::npos) text = text.substr(0, end);
  std::vector<uint8_t> bytes;
  if (text.size() < 9) return false;
  if (text[0] == 'F') {
    if (text.size() != 9 || !ParseHex(text.substr(1), bytes)) return false;
    out.keyed = false;
  } else if (text[0] == 'K') {
    if (text.size() < 11 || !ParseHex(text.substr(1), bytes)) return false;
    out.keyed = true;
    out.key = bytes[0];
    bytes.erase(bytes.begin());
    if (out.key >= static_cast<int>(s.keys.size())) return false;
    if (bytes.size() != 4 + s.keys[static_cast<size_t>(out.key)].shape.value_length) return false;
  } else {
    return false;
  }
  out.record = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  out.value.assign(bytes.begin() + 4, bytes.end());
  return out.record != 0;
}

// With ignore_status set, deleted slots count as live.
bool Live(const DatState& s, uint8_t status) { return s.ignore_status || !(status & kStatusDeleted); }

// The next slot of the record-order sequence from `c`, without reading.
int FileStep(DatState& s, const Cursor& c, bool forward, Point& p) {
  const uint32_t slots = s.header.slots;
  int64_t r;
  if (c.at == At::kEnds) {
    r = forward ? 1 : slots;
  } else if (c.at == At::kPending) {
    r = forward ? c.record : std::min<int64_t>(c.record, slots);
  } else {
    r = forward ? int64_t{c.record} + 1 : int64_t{c.record} - 1;
  }
  p.found = false;
  for (; r >= 1 && r <= slots; r += forward ? 1 : -1) {
    uint8_t status = 0;
    uint32_t link = 0;
    int rc = ReadSlot(s, static_cast<uint32_t>(r), &status, &link, nullptr, nullptr);
    if (rc != 0) return rc;
    if (Live(s, status)) {
      p.found = true;
      p.record = static_cast<uint32_t>(r);
      return 0;
    }
  }
  return 0;
}

// The next entry of the key-order sequence from `c`.
int KeyStep(DatState& s, const Cursor& c, bool forward, Point& p) {
  StoredKey& k = s.keys[static_cast<size_t>(c.key)];
  if (k.must_rebuild && !s.ignore_corruptions) return kKeyMustBeRebuilt;
  KeyEntry e;
  int rc;
  if (c.at == At::kEnds) {
    rc = forward ? k.tree->First(&e, &p.found) : k.tree->Last(&e, &p.found);
  } else if (c.at == At::kPending) {
    if (forward) {
      rc = k.tree->Seek(c.value.data(), c.has_record ? c.record : 0, false, &e, &p.found);
    } else {
      rc = k.tree->SeekBefore(c.value.data(), c.has_record ? c.record : UINT32_MAX, true, &e, &p.found);
    }
  } else {
    rc = forward ? k.tree->Seek(c.value.data(), c.record, true, &e, &p.found)
                 : k.tree->SeekBefore(c.value.data(), c.record, false, &e, &p.found);
  }
  if (rc == 0 && p.found) {
    p.record = e.record;
    p.value = std::move(e.value);
  }
  return rc;
}

int Step(DatState& s, const Cursor& c, bool forward, Point& p) {
  return c.order == Order::kKey ? KeyStep(s, c, forward, p) : FileStep(s, c, forward, p);
}

// The key value is kept only in key order, where the next search needs it.
void MoveOnto(Cursor& c, const Point& p) {
  c.at = At::kOn;
  c.record = p.record;
  c.has_record = true;
  if (c.order == Order::kKey) c.value = p.value;
}

// Returns -1 when the key is not stored.
int KeyIndexOf(DatState& s, KeyDecl* key) {
  StoredKey* k = s.KeyFor(key);
  return k == nullptr ? -1 : static_cast<int>(k - s.keys.data());
}

// Reads a record named by a key entry; an entry naming no live record is
// a damaged key.
int ReadForDelivery(DatState& s, uint32_t record, bool keyed, uint8_t* status, uint32_t* link,
                    std::vector<uint8_t>* image, std::vector<uint8_t>* raw, bool* dangling) {
  *dangling = false;
  int rc = ReadSlot(s, record, status, link, image, raw);
  if (keyed && (rc == kRecordNotFound || (rc == 0 && (*status & kStatusDeleted)))) {
    *dangling = true;
    return 0;
  }
  return rc;
}

}  // namespace

// SET(file, ptr) clamps the pointer into 1..UINT32_MAX, so 0 starts at record 1. Forms with a key
// need a stored key (else 80). All forms except SET(key) take the key value from the record buffer
// under an operation scope.
int DoSet(FileDecl& file, DatState& s, int op, KeyDecl* key, const ArgList& args) {
  Cursor c;
  c.at = At::kEnds;
  if (op == kOpSetFile) {
    c.order = Order::kFile;
    s.cursor = c;
    return 0;
  }
  if (op == kOpSetFilePtr) {
    c.order = Order::kFile;
    c.at = At::kPending;
    int64_t ptr = args.NumberAt(0, 0);
    c.record = ptr < 1 ? 1 : ptr > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ptr);
    s.cursor = c;
    return 0;
  }
  StoredKey* k = s.KeyFor(key);
  if (k == nullptr) return 80;
  if (k->must_rebuild && !s.ignore_corruptions) return kKeyMustBeRebuilt;
  c.order = Order::kKey;
  c.key = KeyIndexOf(s, key);
  if (op == kOpSetKey) {
    s.cursor = c;
    return 0;
  }
  OpScope scope(file, s, false);
  int rc = scope.Begin();
  if (rc != 0) return scope.End(rc);
  std::vector<uint8_t> value = EncodeKeyValue(k->shape, file.record);
  switch (op) {
    case kOpSetFileKey: {
      // Record order, from the record the key value finds.
      KeyEntry e;
      bool found = false;
      rc = k->tree->Seek(value.data(), 0, false, &e, &found);
      if (rc != 0) return scope.End(rc);
      c.order = Order::kFile;
      c.key = -1;
      c.at = At::kPending;
      // A value past every entry gives slots + 1. A forward step then finds nothing, while a
      // backward step is clamped to the last slot.
      c.record = found ? e.record : s.header.slots + 1;
      break;
    }
    case kOpSetKeyKey:
      c.at = At::kPending;
      c.value = value;
      c.has_record = false;
      break;
    case kOpSetKeyPtr: {
      int64_t ptr = args.NumberAt(0, 0);
      uint8_t status = 0;
      uint32_t link = 0;
      std::vector<uint8_t> image;
      rc = ptr < 1 || ptr > UINT32_MAX ? kRecordNotFound
                                       : ReadSlot(s, static_cast<uint32_t>(ptr), &status, &link, &image, nullptr);
      if (rc == 0 && (status & kStatusDeleted)) rc = kRecordNotFound;
      if (rc != 0) return scope.End(rc);
      c.at = At::kPending;
      c.value = EncodeKeyValue(k->shape, image.data());
      c.record = static_cast<uint32_t>(ptr);
      break;
    }
    case kOpSetKeyKeyPtr: {
      // The pointer is the second argument when the first is a key.
      int64_t ptr = args.NumberAt(args.KeyAt(0) != nullptr ? 1 : 0, 0);
      c.at = At::kPending;
      c.value = value;
      c.record = ptr < 0 ? 0 : ptr > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ptr);
      break;
    }
    default: return scope.End(80);
  }
  s.cursor = c;
  return scope.End(0);
}

int DoStep(FileDecl& file, DatState& s, bool forward, bool read, int64_t count) {
  if (s.cursor.order == Order::kNone) return kRecordNotAvailable;
  OpScope scope(file, s, false);
  int rc = scope.Begin();
  if (rc != 0) return scope.End(rc);
  const bool keyed = s.cursor.order == Order::kKey;
  Cursor c = s.cursor;
  for (int64_t i = 0; i < count;) {
    Point p;
    rc = Step(s, c, forward, p);
    if (rc != 0) return scope.End(rc);
    if (!p.found) return scope.End(kRecordNotAvailable);
    MoveOnto(c, p);
    uint8_t status = 0;
    uint32_t link = 0;
    std::vector<uint8_t> image;
    std::vector<uint8_t> raw;
    bool dangling = false;
    bool last = i + 1 == count;
    if (keyed || (read && last)) {
      rc = ReadForDelivery(s, p.record, keyed, &status, &link, read && last ? &image : nullptr,
                           read && last ? &raw : nullptr, &dangling);
      if (rc != 0) return scope.End(rc);
      if (dangling) {
        if (s.ignore_corruptions) continue;  // step over it
        return scope.End(kKeyMustBeRebuilt);
      }
    }
    ++i;
    if (read && last) {
      rc = Deliver(file, s, p.record, status, link, image, raw, -1);
      if (rc != 0) return scope.End(rc);
    }
  }
  s.cursor = c;
  if (!read) s.current = 0;
  return scope.End(0);
}

// The search starts at record 0, so the first entry with this value is found, and its value must
// match exactly (else 35). A dangling entry gives 35 when corruptions are ignored and 46
// otherwise. The sequence cursor is left alone.
int DoGetByKey(FileDecl& file, DatState& s, KeyDecl& key) {
  StoredKey* k = s.KeyFor(&key);
  if (k == nullptr) return 80;
  if (k->must_rebuild && !s.ignore_corruptions) return kKeyMustBeRebuilt;
  OpScope scope(file, s, false);
  int rc = scope.Begin();
  if (rc != 0) return scope.End(rc);
  std::vector<uint8_t> value = EncodeKeyValue(k->shape, file.record);
  KeyEntry e;
  bool found = false;
  rc = k->tree->Seek(value.data(), 0, false, &e, &found);
  if (rc != 0) return scope.End(rc);
  if (!found || e.value != value) return scope.End(kRecordNotFound);
  uint8_t status = 0;
  uint32_t link = 0;
  std::vector<uint8_t> image;
  std::vector<uint8_t> raw;
  bool dangling = false;
  rc = ReadForDelivery(s, e.record, true, &status, &link, &image, &raw, &dangling);
  if (rc == 0 && dangling) rc = s.ignore_corruptions ? kRecordNotFound : kKeyMustBeRebuilt;
  if (rc == 0) rc = Deliver(file, s, e.record, status, link, image, raw, -1);
  return scope.End(rc);
}

// The range is checked before any locking. REGET passes length -1.
int DoGetByPointer(FileDecl& file, DatState& s, int64_t record, int64_t length) {
  if (record < 1 || record > UINT32_MAX) return kRecordNotFound;
  OpScope scope(file, s, false);
  int rc = scope.Begin();
  if (rc != 0) return scope.End(rc);
  uint8_t status = 0;
  uint32_t link = 0;
  std::vector<uint8_t> image;
  std::vector<uint8_t> raw;
  rc = ReadSlot(s, static_cast<uint32_t>(record), &status, &link, &image, &raw);
  if (rc == 0 && !Live(s, status)) rc = kRecordNotFound;
  if (rc == 0) rc = Deliver(file, s, static_cast<uint32_t>(record), status, link, image, raw, length);
  return scope.End(rc);
}

// The key is the one given, else the cursor's key in key order, else record order. The value comes
// from the image last read rather than the record buffer, so it names where that record stood. The
// reserve matches 1 letter plus 2 digits for each of the key, record and value bytes.
int DoPosition(FileDecl& file, DatState& s, KeyDecl* key, std::string* out) {
  (void)file;
  if (s.current == 0 || s.current_image.empty()) return kRecordNotAvailable;
  int index = key != nullptr ? KeyIndexOf(s, key) : s.cursor.order == Order::kKey ? s.cursor.key : -1;
  if (key != nullptr && index < 0) return 80;
  if (index < 0) {
    *out = "F";
    AppendHex32(*out, s.current);
    return 0;
  }
  const StoredKey& k = s.keys[static_cast<size_t>(index)];
  std::vector<uint8_t> value = EncodeKeyValue(k.shape, s.current_image.data());
  uint8_t number = static_cast<uint8_t>(index);
  out->assign("K");
  out->reserve(1 + 2 * (1 + 4 + value.size()));
  AppendHex(*out, &number, 1);
  AppendHex32(*out, s.current);
  AppendHex(*out, value.data(), value.size());
  return 0;
}

// The key is the one given, else the one the position names. When they differ, or the position is
// in record order, the record is read to find its value in the target key. The cursor is left
// pending, so the next step can deliver that record.
int DoReset(FileDecl& file, DatState& s, KeyDecl* key, std::string_view position) {
  ParsedPosition pos;
  if (!ParsePosition(position, s, pos)) return kRecordNotFound;
  int target = key != nullptr ? KeyIndexOf(s, key) : pos.keyed ? pos.key : -1;
  if (key != nullptr && target < 0) return 80;
  Cursor c;
  c.at = At::kPending;
  c.record = pos.record;
  if (target < 0) {
    c.order = Order::kFile;
    s.cursor = c;
    return 0;
  }
  c.order = Order::kKey;
  c.key = target;
  if (pos.keyed && pos.key == target) {
    c.value = pos.value;
  } else {
    // The position names a record; find where it stands in this key.
    OpScope scope(file, s, false);
    int rc = scope.Begin();
    if (rc != 0) return scope.End(rc);
    uint8_t status = 0;
    uint32_t link = 0;
    std::vector<uint8_t> image;
    rc = ReadSlot(s, pos.record, &status, &link, &image, nullptr);
    if (rc != 0) return scope.End(rc);
    c.value = EncodeKeyValue(s.keys[static_cast<size_t>(target)].shape, image.data());
    scope.End(0);
  }
  s.cursor = c;
  return 0;
}

// Only the record number is used; a key value in the position is ignored.
int DoReget(FileDecl& file, DatState& s, std::string_view position) {
  ParsedPosition pos;
  if (!ParsePosition(position, s, pos)) return kRecordNotFound;
  return DoGetByPointer(file, s, pos.record, -1);
}

// Probes one step from the cursor without moving it (eof looks forward) and gives 1 when nothing
// lies that way.
int DoBofEof(FileDecl& file, DatState& s, bool eof, int64_t* out) {
  OpScope scope(file, s, false);
  int rc = scope.Begin();
  if (rc != 0) return scope.End(rc);
  Point p;
  rc = Step(s, s.cursor, eof, p);
  if (rc != 0) return scope.End(rc);
  *out = p.found ? 0 : 1;
  return scope.End(0);
}

// With a key, only that key is checked. Without one, every key that does not allow duplicates is
// checked. HasOther looks for an entry with this value and a record other than the current one. A
// key needing a rebuild gives 46 even when corruptions are ignored.
int DoDuplicate(FileDecl& file, DatState& s, KeyDecl* key, int64_t* out) {
  OpScope scope(file, s, false);
  int rc = scope.Begin();
  if (rc != 0) return scope.End(rc);
  *out = 0;
  for (StoredKey& k : s.keys) {
    if (key != nullptr ? k.decl != key : (k.kind & kKindDup) != 0) continue;
    if (k.must_rebuild) return scope.End(kKeyMustBeRebuilt);
    std::vector<uint8_t> value = EncodeKeyValue(k.shape, file.record);
    bool found = false;
    rc = k.tree->HasOther(value.data(), s.current, &found);
    if (rc != 0) return scope.End(rc);
    if (found) *out = 1;
  }
  return scope.End(0);
}

int DoRecords(FileDecl& file, DatState& s, KeyDecl* key, int64_t* out) {
  OpScope scope(file, s, false);
  int rc = scope.Begin();
  if (rc != 0) return scope.End(rc);
  if (key == nullptr) {
    *out = int64_t{s.header.slots} - s.header.deleted;
    return scope.End(0);
  }
  StoredKey* k = s.KeyFor(key);
  if (k == nullptr) return scope.End(80);
  if (k->must_rebuild) return scope.End(kKeyMustBeRebuilt);
  // Reloads the key header first, so the count includes changes made by other programs.
  rc = k->tree->Load();
  if (rc == 0) *out = k->tree->Header().count;
  return scope.End(rc);
}

}  // namespace pw::files::dat21
