// Record slots and the one write path of ADD, APPEND, PUT and DELETE.
//
// Record slot n (from 1) lies at first_record + (n - 1) * slot_length:
//   off size
//    0  1  status: 0x01 written by ADD/APPEND, 0x04 changed by PUT,
//          0x10 deleted, 0x40 held
//    1  4  deleted: the next deleted record (0 ends the chain);
//          live: the first block of the record's memo (0: none)
//    5  ... the record, XORed with the owner key word in an encrypted file
//          (aligned pairs, a trailing odd byte plain), text fields in the
//          OEM code page when the file keeps OEM text
#include <algorithm>
#include <cstring>

#include "core/codepage.h"
#include "core/errors.h"
#include "core/value.h"
#include "files/dat21/dat_crypt.h"
#include "files/dat21/dat_state.h"
#include "files/dat21/memo_file.h"
#include "files/os_errors.h"

namespace pw::files::dat21 {
namespace {

// Bits of a slot's status byte. DELETE writes kStatusDeleted alone over whatever was there. PUT
// keeps only kStatusHeld from the old byte, and only while this station holds the record.
constexpr uint8_t kStatusAdded = 0x01;
constexpr uint8_t kStatusChanged = 0x04;
constexpr uint8_t kStatusDeleted = 0x10;
constexpr uint8_t kStatusHeld = 0x40;

// Results handed back to the program; 0 means success for every function in this file.
constexpr int kAccessDenied = 5;
constexpr int kRecordNotAvailable = 33;
constexpr int kRecordNotFound = 35;
constexpr int kInvalidDataFile = 36;
constexpr int kDuplicateKey = 40;
constexpr int kRecordHeld = 43;
constexpr int kKeyMustBeRebuilt = 46;
constexpr int kInvalidRecordDecl = 47;
constexpr int kChangedByAnother = 89;

// True if any stored key is flagged. PUT, DELETE and ADD with keys refuse to run then, since they
// would edit entries of a tree already out of step with the records.
bool AnyKeyToRebuild(const DatState& s) {
  for (const StoredKey& k : s.keys) {
    if (k.must_rebuild) return true;
  }
  return false;
}

// A key whose old entry was missing is out of step with its file: it says
// so in its header, and every station refuses it until it is rebuilt.
void MarkKeyBroken(StoredKey& k) {
  k.must_rebuild = true;
  k.tree->MarkConsistent(false);
}

// The memo text to store: MEMO text without trailing blanks, OEM converted.
std::vector<uint8_t> MemoText(const DatState& s) {
  // Trailing blanks and zero bytes are both dropped from text memos. A 10-byte buffer holding
  // "abc" and seven spaces stores 3 bytes; a binary memo keeps its full declared size.
  const MemoDecl& m = *s.memo_decl;
  std::vector<uint8_t> text(m.buffer, m.buffer + m.size);
  if (!m.binary) {
    while (!text.empty() && (text.back() == ' ' || text.back() == 0)) text.pop_back();
    if (s.oem) AnsiToOem(reinterpret_cast<char*>(text.data()), text.size());
  }
  return text;
}

// `first` is zeroed before anything else, so every early return leaves it 0, which the slot's link
// field reads as "no memo".
int WriteMemo(DatState& s, uint32_t* first) {
  *first = 0;
  if (!s.has_memo) return 0;
  std::vector<uint8_t> text = MemoText(s);
  // A MemoFile is built for each call over the family's memo file and is given the encryption flag
  // and key word.
  MemoFile memo(s.memo, s.encrypted, s.key_word);
  return memo.Write(text.data(), static_cast<uint32_t>(text.size()), first, &s.os_error);
}

int FreeMemo(DatState& s, uint32_t first) {
  // A link of 0 means the record had no memo, so there is nothing to free.
  if (!s.has_memo || first == 0) return 0;
  MemoFile memo(s.memo, s.encrypted, s.key_word);
  return memo.Free(first, &s.os_error);
}

// The whole slot (status, link and stored image) is assembled in memory and sent in one write, so
// every byte of the slot is replaced.
int WriteSlot(DatState& s, uint32_t record, uint8_t status, uint32_t link, const uint8_t* image) {
  std::vector<uint8_t> slot(s.header.slot_length);
  slot[0] = status;
  StoreU32(slot.data() + 1, link);
  std::vector<uint8_t> stored = StoredImage(s, image);
  std::memcpy(slot.data() + kSlotPrefix, stored.data(), stored.size());
  int err = s.data.Write(s.SlotAt(record), slot.data(), slot.size());
  return err == 0 ? 0 : s.SysError(err, s.data_path);
}

// One encoded value per stored key, in the order of s.keys, so callers pair values[i] with
// keys[i].
std::vector<std::vector<uint8_t>> KeyValues(const DatState& s, const uint8_t* image) {
  std::vector<std::vector<uint8_t>> values;
  values.reserve(s.keys.size());
  for (const StoredKey& k : s.keys) values.push_back(EncodeKeyValue(k.shape, image));
  return values;
}

// The record image from the program's buffer; with a length, only that
// many bytes come from the buffer and the rest from `base`.
int TakeImage(const FileDecl& file, const DatState& s, int64_t length, const std::vector<uint8_t>& base,
              std::vector<uint8_t>& image) {
  uint32_t size = s.RecordSize();
  // A negative length takes the whole record from the program's buffer.
  if (length < 0) {
    image.assign(file.record, file.record + size);
    return 0;
  }
  // With a record size of 100, a length of 30 takes bytes 0 to 29 from the buffer and 30 to 99
  // from `base` (zeros for ADD, the old record for PUT); a length of 0 or 101 gives
  // kInvalidRecordDecl.
  if (length == 0 || length > size) return kInvalidRecordDecl;
  image = base;
  image.resize(size, 0);
  std::memcpy(image.data(), file.record, static_cast<size_t>(length));
  return 0;
}

}  // namespace

// Text is converted before the XOR, the reverse of the order ReadSlot decodes in.
std::vector<uint8_t> StoredImage(const DatState& s, const uint8_t* image) {
  std::vector<uint8_t> stored(image, image + s.RecordSize());
  if (s.oem) {
    for (const auto& [offset, size] : s.text_ranges) AnsiToOem(reinterpret_cast<char*>(stored.data() + offset), size);
  }
  if (s.encrypted) XorWords(stored.data(), stored.size(), s.key_word);
  return stored;
}

int ReadSlot(DatState& s, uint32_t record, uint8_t* status, uint32_t* link, std::vector<uint8_t>* image,
             std::vector<uint8_t>* raw) {
  // Slots are numbered from 1, so 0 and any number past the slot count give kRecordNotFound.
  if (record == 0 || record > s.header.slots) return kRecordNotFound;
  std::vector<uint8_t> slot(s.header.slot_length);
  bool whole = false;
  int err = s.data.ReadWhole(s.SlotAt(record), slot.data(), slot.size(), &whole);
  if (err != 0) return s.SysError(err, s.data_path);
  // A slot cut short by the end of the file counts as a damaged data file.
  if (!whole) return kInvalidDataFile;
  *status = slot[0];
  *link = LoadU32(slot.data() + 1);
  // `raw` keeps the stored bytes; PUT and DELETE compare them with watch_raw to see whether the
  // slot changed since it was read.
  if (raw != nullptr) raw->assign(slot.begin() + kSlotPrefix, slot.end());
  if (image != nullptr) {
    image->assign(slot.begin() + kSlotPrefix, slot.end());
    if (s.encrypted) XorWords(image->data(), image->size(), s.key_word);
    if (s.oem) {
      for (const auto& [offset, size] : s.text_ranges) OemToAnsi(reinterpret_cast<char*>(image->data() + offset), size);
    }
  }
  return 0;
}

int Deliver(FileDecl& file, DatState& s, uint32_t record, uint8_t status, uint32_t link,
            const std::vector<uint8_t>& image, const std::vector<uint8_t>& raw, int64_t length) {
  // The hold lock is taken first; if that fails, its result is returned before the program's
  // buffer is touched.
  if (s.bits & kStHeld) {
    int rc = HoldRecord(s, record, s.hold_wait_millis);
    if (rc != 0) return rc;
    // The held bit goes to disk only on a writable file that lacks it yet. If that write fails the
    // hold still stands, but `status` stays unmarked and held_marked is not set.
    if (s.writable && !(status & kStatusHeld)) {
      uint8_t marked = static_cast<uint8_t>(status | kStatusHeld);
      // Straight to the file, this byte alone: readers under the shared
      // lock may mark other records of the same block meanwhile.
      if (s.data.WriteThrough(s.SlotAt(record), &marked, 1) == 0) {
        s.held_marked = true;
        status = marked;
      }
    }
  }
  if (s.has_memo && s.memo_decl->buffer != nullptr) {
    MemoDecl& m = *s.memo_decl;
    // no_memo_next skips the memo read for exactly one delivery and is cleared as it is used.
    if (s.no_memo_next) {
      s.no_memo_next = false;
    } else {
      std::vector<uint8_t> text;
      MemoFile memo(s.memo, s.encrypted, s.key_word);
      int rc = memo.Read(link, m.size, text, &s.os_error);
      if (rc != 0) return rc;
      // Blanking first means a memo shorter than the buffer leaves nothing of the previous
      // record's memo behind; only the copied bytes are converted from OEM.
      std::memset(m.buffer, m.binary ? 0 : ' ', m.size);
      if (!text.empty()) std::memcpy(m.buffer, text.data(), text.size());
      if (s.oem && !m.binary) OemToAnsi(reinterpret_cast<char*>(m.buffer), text.size());
    }
  }
  // A length of 30 on a 100-byte image copies 30 bytes to the program, while current_image still
  // keeps all 100.
  size_t n = length < 0 ? image.size() : std::min<size_t>(static_cast<size_t>(length), image.size());
  std::memcpy(file.record, image.data(), n);
  s.current = record;
  s.current_image = image;
  s.current_status = status;
  // Without the watch bit the stored bytes are forgotten, so a later PUT or DELETE skips the
  // change check.
  if (s.bits & kStWatch) {
    s.watch_record = record;
    s.watch_raw = raw;
  } else {
    s.watch_record = 0;
    s.watch_raw.clear();
  }
  return 0;
}

int DoAdd(FileDecl& file, DatState& s, bool keys, int64_t length) {
  if (!s.writable) return kAccessDenied;
  OpScope op(file, s, true);
  int rc = op.Begin();
  if (rc != 0) return op.End(rc);
  // APPEND (keys false) skips this check, since it flags every key for rebuilding anyway.
  if (keys && AnyKeyToRebuild(s)) return op.End(kKeyMustBeRebuilt);
  std::vector<uint8_t> image;
  rc = TakeImage(file, s, length, std::vector<uint8_t>(s.RecordSize(), 0), image);
  if (rc != 0) return op.End(rc);
  std::vector<std::vector<uint8_t>> values;
  if (keys) {
    values = KeyValues(s, image.data());
    for (size_t i = 0; i < s.keys.size(); ++i) {
      StoredKey& k = s.keys[i];
      // Keys that allow duplicates need no check; the others are checked with record 0, which no
      // slot carries.
      if (k.kind & kKindDup) continue;
      bool found = false;
      rc = k.tree->HasOther(values[i].data(), 0, &found);
      if (rc != 0) return op.End(rc);
      if (found) return op.End(kDuplicateKey);
    }
  }
  uint32_t memo_first = 0;
  // The memo is written only after the duplicate checks pass, so a refused record leaves no memo
  // blocks behind.
  rc = WriteMemo(s, &memo_first);
  if (rc != 0) return op.End(rc);

  // A deleted slot is reused when the file reclaims them and the chain's
  // head really is deleted; otherwise the file grows by one slot.
  DatHeader& h = s.header;
  uint32_t record = 0;
  // With deleted_head 7, slot 7 marked deleted and linking to 3, record 7 is reused and the head
  // becomes 3. A link past the slot count cuts the chain to 0; if slot 7 is not marked deleted,
  // the file grows instead.
  if (h.Has(kHdrReclaim) && h.deleted_head != 0 && h.deleted_head <= h.slots) {
    uint8_t status = 0;
    uint32_t link = 0;
    rc = ReadSlot(s, h.deleted_head, &status, &link, nullptr, nullptr);
    if (rc != 0) return op.End(rc);
    if (status & kStatusDeleted) {
      record = h.deleted_head;
      h.deleted_head = link <= h.slots ? link : 0;
      // Guards the counter from wrapping below zero.
      if (h.deleted > 0) --h.deleted;
    }
  }
  bool grows = record == 0;
  // The offset just past the last slot: with first_record 512, slot_length 105 and 10 slots it is
  // 1562, where a new slot starts.
  uint64_t old_size = s.SlotAt(h.slots + 1);
  if (grows) {
    if (old_size + h.slot_length > kMaxDataFileSize || h.slots == UINT32_MAX) {
      RuntimeError(90, "data file larger than 2147483647 bytes: " + s.data_path);
      // The disk-full DOS code is what the program sees behind result 90.
      s.os_error = kDosHandleDiskFull;
      return op.End(90);
    }
    record = h.slots + 1;
  }
  rc = WriteSlot(s, record, kStatusAdded, memo_first, image.data());
  if (rc != 0) {
    if (grows) s.data.Truncate(old_size);  // no torn slot at the end
    return op.End(rc);
  }
  // The slot count rises only once the slot is on disk.
  if (grows) h.slots = record;
  h.highest = std::max(h.highest, record);
  // A lowest of 0 means no record was counted yet, so the new record becomes it.
  h.lowest = h.lowest == 0 ? record : std::min(h.lowest, record);

  for (size_t i = 0; i < s.keys.size(); ++i) {
    StoredKey& k = s.keys[i];
    if (!keys) {
      // APPEND leaves the keys behind; they must be built before use.
      if (!k.must_rebuild && k.file.IsOpen()) MarkKeyBroken(k);
      k.must_rebuild = true;
      continue;
    }
    bool existed = false;
    rc = k.tree->Insert(values[i].data(), record, &existed);
    if (rc != 0) return op.End(rc);
  }
  // The new record becomes current; the watch is left as it was.
  s.current = record;
  s.current_image = image;
  s.current_status = kStatusAdded;
  return op.End(0);
}

int DoPut(FileDecl& file, DatState& s, uint32_t record, int64_t length) {
  if (!s.writable) return kAccessDenied;
  bool by_pointer = record != 0;
  // Record 0 means the current record; a missing one then reports kRecordNotAvailable rather than
  // kRecordNotFound.
  if (!by_pointer) record = s.current;
  if (record == 0) return kRecordNotAvailable;
  OpScope op(file, s, true);
  int rc = op.Begin();
  if (rc != 0) return op.End(rc);
  if (AnyKeyToRebuild(s)) return op.End(kKeyMustBeRebuilt);
  uint8_t status = 0;
  uint32_t link = 0;
  std::vector<uint8_t> old_image;
  std::vector<uint8_t> raw;
  rc = ReadSlot(s, record, &status, &link, &old_image, &raw);
  if (rc == kRecordNotFound && !by_pointer) rc = kRecordNotAvailable;
  if (rc != 0) return op.End(rc);
  // The watch applies only to PUT on the current record.
  bool watched = !by_pointer && s.watch_record == record && !s.watch_raw.empty();
  if (status & kStatusDeleted) {
    return op.End(watched ? kChangedByAnother : by_pointer ? kRecordNotFound : kRecordNotAvailable);
  }
  if (watched && raw != s.watch_raw) return op.End(kChangedByAnother);
  bool held = false;
  rc = HeldByOther(s, record, &held);
  if (rc != 0) return op.End(rc);
  if (held) return op.End(kRecordHeld);

  std::vector<uint8_t> image;
  // The old record is the base, so a partial length keeps the remaining old bytes.
  rc = TakeImage(file, s, length, old_image, image);
  if (rc != 0) return op.End(rc);
  std::vector<std::vector<uint8_t>> old_values = KeyValues(s, old_image.data());
  std::vector<std::vector<uint8_t>> values = KeyValues(s, image.data());
  for (size_t i = 0; i < s.keys.size(); ++i) {
    StoredKey& k = s.keys[i];
    // Unchanged values need no check, and passing `record` keeps the record's own entry from
    // counting as a duplicate.
    if ((k.kind & kKindDup) || values[i] == old_values[i]) continue;
    bool found = false;
    rc = k.tree->HasOther(values[i].data(), record, &found);
    if (rc != 0) return op.End(rc);
    if (found) return op.End(kDuplicateKey);
  }
  // The new memo is written before the slot and the old one freed only after it, so a failed slot
  // write leaves the old link valid. Without a memo the old link is kept.
  uint32_t memo_first = link;
  if (s.has_memo) {
    rc = WriteMemo(s, &memo_first);
    if (rc != 0) return op.End(rc);
  }
  // Old status 0x41, held here, gives 0x44; held by nobody here, 0x04.
  uint8_t new_status = static_cast<uint8_t>(kStatusChanged | (s.held == record ? (status & kStatusHeld) : 0));
  rc = WriteSlot(s, record, new_status, memo_first, image.data());
  if (rc != 0) return op.End(rc);
  if (s.has_memo) {
    rc = FreeMemo(s, link);
    if (rc != 0) return op.End(rc);
  }
  for (size_t i = 0; i < s.keys.size(); ++i) {
    // Only changed keys are touched. An old entry that cannot be found marks the key broken unless
    // corruptions are ignored.
    if (values[i] == old_values[i]) continue;
    StoredKey& k = s.keys[i];
    bool found = false;
    rc = k.tree->Remove(old_values[i].data(), record, &found);
    if (rc != 0) return op.End(rc);
    if (!found && !s.ignore_corruptions) MarkKeyBroken(k);
    bool existed = false;
    rc = k.tree->Insert(values[i].data(), record, &existed);
    if (rc != 0) return op.End(rc);
  }
  s.header.highest = std::max(s.header.highest, record);
  s.header.lowest = s.header.lowest == 0 ? record : std::min(s.header.lowest, record);
  s.current = record;
  s.current_image = image;
  s.current_status = new_status;
  // watch_raw is set to the newly stored bytes, so this station's next PUT does not see its own
  // write as another's change.
  if (s.watch_record == record) s.watch_raw = StoredImage(s, image.data());
  return op.End(0);
}

int DoDelete(FileDecl& file, DatState& s) {
  if (!s.writable) return kAccessDenied;
  // DELETE always acts on the current record.
  uint32_t record = s.current;
  if (record == 0) return kRecordNotAvailable;
  OpScope op(file, s, true);
  int rc = op.Begin();
  if (rc != 0) return op.End(rc);
  if (AnyKeyToRebuild(s)) return op.End(kKeyMustBeRebuilt);
  uint8_t status = 0;
  uint32_t link = 0;
  std::vector<uint8_t> image;
  std::vector<uint8_t> raw;
  rc = ReadSlot(s, record, &status, &link, &image, &raw);
  if (rc == kRecordNotFound) rc = kRecordNotAvailable;
  if (rc != 0) return op.End(rc);
  bool watched = s.watch_record == record && !s.watch_raw.empty();
  if (status & kStatusDeleted) return op.End(watched ? kChangedByAnother : kRecordNotAvailable);
  if (watched && raw != s.watch_raw) return op.End(kChangedByAnother);
  bool held = false;
  rc = HeldByOther(s, record, &held);
  if (rc != 0) return op.End(rc);
  if (held) return op.End(kRecordHeld);

  // Keys are removed before the slot is marked, so a failure here leaves the record still live.
  std::vector<std::vector<uint8_t>> values = KeyValues(s, image.data());
  for (size_t i = 0; i < s.keys.size(); ++i) {
    StoredKey& k = s.keys[i];
    bool found = false;
    rc = k.tree->Remove(values[i].data(), record, &found);
    if (rc != 0) return op.End(rc);
    if (!found && !s.ignore_corruptions) MarkKeyBroken(k);
  }
  DatHeader& h = s.header;
  // Only the prefix is rewritten, pushing the slot onto the deleted chain. With head 7, deleting
  // 12 links slot 12 to 7 and makes 12 the head; the record bytes stay as they were.
  uint8_t prefix[kSlotPrefix];
  prefix[0] = kStatusDeleted;
  StoreU32(prefix + 1, h.deleted_head);
  int err = s.data.Write(s.SlotAt(record), prefix, sizeof prefix);
  if (err != 0) return op.End(s.SysError(err, s.data_path));
  h.deleted_head = record;
  ++h.deleted;
  if (s.held == record) {
    s.held_marked = false;  // the deleted status replaced the mark
    ReleaseHold(s);
  }
  // The memo is freed only after the slot no longer refers to it.
  rc = FreeMemo(s, link);
  if (rc != 0) return op.End(rc);
  // With no current record, the watch is dropped too.
  s.current = 0;
  s.watch_record = 0;
  s.watch_raw.clear();
  return op.End(0);
}

}  // namespace pw::files::dat21
