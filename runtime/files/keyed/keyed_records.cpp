// Writing and reading the records of an open table: data record, index
// entries, memo and blob chunks and counters together.
#include <array>
#include <cstring>

#include "core/codepage.h"
#include "files/keyed/keyed_state.h"

namespace pw::files::keyed {
namespace {

// Result codes returned to the program: 5 also reports a missing counters record in BumpCounter,
// 40 a clash on a unique key, and 89 a record that changed since it was read under a watch.
constexpr int kAccessDenied = 5;
constexpr int kRecordNotAvailable = 33;
constexpr int kDuplicateKey = 40;
constexpr int kRecordChanged = 89;

// OEM tables keep text fields in the OEM code page: converts each STRING,
// CSTRING and PSTRING field that lies over no other field.
void ConvertText(const FileDecl& file, uint8_t* record, bool to_oem) {
  // Without a layout there are no field descriptions, so the record is stored as given.
  if (file.layout == nullptr) return;
  for (const FieldDecl& f : file.layout->fields) {
    // Fields with a nonzero `over` overlay another field, so the bytes they share are converted
    // once, through the field they lie over.
    if (!f.IsString() || f.over != 0) continue;
    char* p = reinterpret_cast<char*>(record + f.offset);
    size_t n = f.TotalBytes();
    // A CSTRING converts only up to its terminating NUL, or the whole field when it has none.
    if (f.type == kCString) n = strnlen(p, n);
    // A PSTRING's first byte is its length, capped at the bytes after it: a 10-byte field with
    // length byte 200 converts 9 bytes, and a zero-byte field is skipped.
    if (f.type == kPString) {
      if (n == 0) continue;
      n = std::min<size_t>(static_cast<uint8_t>(p[0]), n - 1);
      ++p;
    }
    if (to_oem) AnsiToOem(p, n);
    else OemToAnsi(p, n);
  }
}

// A copy of the program's record in stored form (OEM text when the table uses it), leaving the
// program's buffer as it is.
std::vector<uint8_t> StoredImage(const FileDecl& file, const KeyedState& s, const uint8_t* record) {
  std::vector<uint8_t> image(record, record + s.def.record_length);
  if (s.tables.oem) ConvertText(file, image.data(), true);
  return image;
}

// The length without trailing blanks. Memo buffers are large and mostly
// blank, so whole blocks are compared at once.
size_t TrimmedLength(const uint8_t* p, size_t n) {
  // Built once by the lambda; its 4096 blanks are what the block loop compares against.
  static const std::array<uint8_t, 4096> kBlankBlock = [] {
    std::array<uint8_t, 4096> block;
    block.fill(' ');
    return block;
  }();
  // Whole 4096-byte blank tails go first: n = 10000 with text only in the first 100 bytes drops to
  // 5904, then 1808, and the loops below take it from there.
  while (n >= kBlankBlock.size() && std::memcmp(p + n - kBlankBlock.size(), kBlankBlock.data(), kBlankBlock.size()) == 0) {
    n -= kBlankBlock.size();
  }
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  // Each 64-bit word XOR eight blanks is zero only when all its bytes are blank, so the OR of the
  // four is zero only for 32 blank bytes.
  while (n >= 32) {
    uint64_t w[4];
    std::memcpy(w, p + n - 32, 32);
    if (((w[0] ^ kBlanks) | (w[1] ^ kBlanks) | (w[2] ^ kBlanks) | (w[3] ^ kBlanks)) != 0) break;
    n -= 32;
  }
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}

// The stored text of memo `m` from the program's memo buffer.
void MemoText(FileDecl& file, const KeyedState& s, size_t m, std::vector<uint8_t>& text) {
  MemoDecl& memo = file.memos[m];
  text.clear();
  // A blob is stored as a 4-byte little-endian length and then its bytes: 300 bytes start with 2C
  // 01 00 00. An empty blob stores empty text.
  if (memo.kind == MemoKind::kBlob) {
    const auto& blob = s.blobs[m];
    if (blob.empty()) return;
    uint32_t n = static_cast<uint32_t>(blob.size());
    text = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
    text.insert(text.end(), blob.begin(), blob.end());
    return;
  }
  // No buffer bound: the memo is written as empty text.
  if (memo.buffer == nullptr) return;
  // Only the part in use is measured and trailing blanks are never stored, so Deliver blanks the
  // buffer again on reading.
  size_t n = TrimmedLength(memo.buffer, memo.InUse());
  // Everything past the text is blank now.
  if (memo.tracked) memo.blank_from = static_cast<uint32_t>(n);
  text.assign(memo.buffer, memo.buffer + n);
  // Binary memos keep their bytes; text memos are converted on the copy, so the buffer stays in
  // program form.
  if (s.tables.oem && !memo.binary) AnsiToOem(reinterpret_cast<char*>(text.data()), text.size());
}

// Counter changes gather here rather than in the file. Slot 0 is the data records, slot k + 1 key
// k; the first figure counts records with an entry, the second records added without one. New
// slots start at zero.
void Note(KeyedState& s, int which, int first, int second) {
  size_t at = which < 0 ? 0 : static_cast<size_t>(which) + 1;
  if (s.pending.size() <= at) s.pending.resize(at + 1, {0, 0});
  s.pending[at][0] += first;
  s.pending[at][1] += second;
  s.has_pending = true;
}

// The index entry key of shape k for a record image (program form).
std::vector<uint8_t> EntryKey(const KeyedState& s, size_t k, const uint8_t* record, uint32_t number) {
  // The entry key is the prefix, then the encoded value, then for a key that allows duplicates the
  // record number, which keeps equal values apart.
  std::vector<uint8_t> key = IndexPrefix(s.t, static_cast<uint8_t>(k));
  EncodeKey(s.shapes[k], s.tables, record, key);
  if (s.shapes[k].dup) PutNumber(key, number);
  return key;
}

// Adds the signed deltas in 64 bits and truncates to 32, so a count of 5 with delta -2 becomes 3.
// A counters record that is not there gives 5.
int BumpCounter(Tree& tree, const TableId& t, uint8_t which, int first, int second) {
  Counters c;
  bool found = false;
  int rc = ReadCounters(tree, t, which, &c, &found);
  if (rc != 0) return rc;
  if (!found) return kAccessDenied;
  c.count = static_cast<uint32_t>(static_cast<int64_t>(c.count) + first);
  c.second = static_cast<uint32_t>(static_cast<int64_t>(c.second) + second);
  return WriteCounters(tree, t, which, c);
}

// Another record holds the unique value of key k: 40.
int CheckUnique(KeyedState& s, Tree& tree, const std::vector<uint8_t>& key, size_t k, uint32_t self) {
  // A key that allows duplicates never clashes.
  if (s.shapes[k].dup) return 0;
  std::vector<uint8_t> data;
  bool found = false;
  int rc = tree.Get(key, &data, &found);
  if (rc != 0) return rc;
  // An entry's data is its record's 4-byte number. An entry naming `self` is the record's own, and
  // data of any other size counts as a clash.
  if (found && (data.size() != 4 || NumberOf(data.data()) != self)) return kDuplicateKey;
  return 0;
}

int WriteMemos(FileDecl& file, KeyedState& s, Tree& tree, uint32_t number) {
  // The memo number is one byte of the chunk key, so only the first 256 memos are written;
  // EraseMemos and Deliver keep the same limit.
  for (size_t m = 0; m < file.memos.size() && m < 256; ++m) {
    static thread_local std::vector<uint8_t> text;  // reused: APPEND writes memos a million times
    MemoText(file, s, m, text);
    int rc = WriteChunks(tree, s.t, number, static_cast<uint8_t>(m), text);
    if (rc != 0) return rc;
  }
  return 0;
}

// DoPut erases before rewriting the memos, and DoDelete erases them with the record.
int EraseMemos(const FileDecl& file, KeyedState& s, Tree& tree, uint32_t number) {
  for (size_t m = 0; m < file.memos.size() && m < 256; ++m) {
    int rc = EraseChunks(tree, s.t, number, static_cast<uint8_t>(m));
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int ReadImage(const FileDecl& file, KeyedState& s, Tree& tree, uint32_t record, std::vector<uint8_t>& image,
              bool* found) {
  // The data key is 9 bytes: the 4-byte table id, kKindData, then the 4-byte record number.
  std::array<uint8_t, 9> key;
  std::copy(s.t.begin(), s.t.end(), key.begin());
  key[4] = kKindData;
  const TableId n = TableIdOf(record);
  std::copy(n.begin(), n.end(), key.begin() + 5);
  int rc = tree.Get(key, &image, found, &s.data_hint);
  if (rc != 0 || !*found) return rc;
  // An image whose length is not the table's record length is reported as corruption, not
  // delivered.
  if (image.size() != s.def.record_length) return s.store->Corrupt(kErrBadTree);
  // Converted back from OEM, so callers receive program form.
  if (s.tables.oem) ConvertText(file, image.data(), false);
  return 0;
}

int DoAdd(FileDecl& file, KeyedState& s, bool keys) {
  // No record buffer is bound.
  if (file.record == nullptr) return kAccessDenied;
  int rc = s.store->BeginWrite();
  if (rc != 0) return rc;
  Tree tree(*s.store);
  // Every exit after the checks goes through finish: a failure discards the transaction's changes
  // before EndWrite gets the code.
  auto finish = [&](int code) {
    if (code != 0) s.store->Discard();
    return s.store->EndWrite(code);
  };
  std::vector<std::vector<uint8_t>> entries;
  // Uniqueness is checked for every key before anything is written, so a clash needs no discard
  // and EndWrite(0) closes an empty write.
  if (keys) {
    for (size_t k = 0; k < s.shapes.size(); ++k) {
      entries.push_back(EntryKey(s, k, file.record, 0));
      // The placeholder number 0 is dropped here; the real number is appended once NextNumber
      // assigns it.
      if (s.shapes[k].dup) entries.back().resize(entries.back().size() - 4);  // N comes below
      rc = CheckUnique(s, tree, entries.back(), k, 0);
      if (rc != 0) {
        s.store->EndWrite(0);
        return rc;  // nothing was written
      }
    }
  }
  // Taken only after the checks, so a rejected ADD does not call NextNumber.
  uint32_t number = 0;
  rc = s.store->NextNumber(&number);
  if (rc != 0) return finish(rc);
  bool existed = false;
  // Scratch reused across calls: a long APPEND would allocate at every record.
  static thread_local std::vector<uint8_t> image;
  image.assign(file.record, file.record + s.def.record_length);
  if (s.tables.oem) ConvertText(file, image.data(), true);
  std::array<uint8_t, 9> data_key;  // DataKey's bytes
  std::copy(s.t.begin(), s.t.end(), data_key.begin());
  data_key[4] = kKindData;
  const TableId n = TableIdOf(number);
  std::copy(n.begin(), n.end(), data_key.begin() + 5);
  rc = tree.Put(data_key, image, false, &existed);
  // With `keys` false no index entries are written; Note below then counts the record under each
  // key's second figure.
  if (rc == 0 && keys && !entries.empty()) {
    std::vector<uint8_t> n4;
    PutNumber(n4, number);
    for (size_t k = 0; rc == 0 && k < entries.size(); ++k) {
      if (s.shapes[k].dup) PutNumber(entries[k], number);
      rc = tree.Put(entries[k], n4, false, &existed);
    }
  }
  if (rc == 0) rc = WriteMemos(file, s, tree, number);
  if (rc == 0) {
    // The data count gains one and each key gains one entry, or one record without an entry.
    Note(s, -1, 1, 0);
    for (size_t k = 0; k < s.shapes.size(); ++k) Note(s, static_cast<int>(k), keys ? 1 : 0, keys ? 0 : 1);
    // The deltas stay pending while the store keeps changes, and are written now when it does not
    // or WouldSpill() is true.
    if (!s.store->KeepingChanges() || s.store->WouldSpill()) rc = ApplyPendingCounters(s, tree);
  }
  if (rc != 0) return finish(rc == kAccessDenied ? kAccessDenied : rc);
  // The new record becomes current only on success.
  s.current = number;
  return finish(0);
}

int DoPut(FileDecl& file, KeyedState& s) {
  if (s.current == 0) return kRecordNotAvailable;
  if (s.store->HeldByOther(s.current)) return 43;
  int rc = s.store->BeginWrite();
  if (rc != 0) return rc;
  Tree tree(*s.store);
  auto finish = [&](int code) {
    if (code != 0) s.store->Discard();
    return s.store->EndWrite(code);
  };
  std::vector<uint8_t> old;
  bool found = false;
  rc = ReadImage(file, s, tree, s.current, old, &found);
  if (rc == 0 && !found) rc = kRecordNotAvailable;
  // Under an armed watch the stored record must still equal the image last read; otherwise 89 and
  // nothing is changed.
  if (rc == 0 && s.watch_armed && !s.watch_image.empty() && s.watch_image != old) rc = kRecordChanged;
  if (rc != 0) return finish(rc);
  std::vector<std::vector<uint8_t>> before, after;
  // Only entries whose key changes are checked, with the record's own number as `self` so that it
  // never clashes with itself.
  for (size_t k = 0; k < s.shapes.size(); ++k) {
    before.push_back(EntryKey(s, k, old.data(), s.current));
    after.push_back(EntryKey(s, k, file.record, s.current));
    if (before[k] != after[k]) {
      rc = CheckUnique(s, tree, after[k], k, s.current);
      if (rc != 0) return finish(rc);
    }
  }
  std::vector<uint8_t> n4;
  PutNumber(n4, s.current);
  for (size_t k = 0; rc == 0 && k < s.shapes.size(); ++k) {
    // Entries whose key is the same are left alone.
    if (before[k] == after[k]) continue;
    bool had = false, existed = false;
    rc = tree.Erase(before[k], &had);
    // A record appended without entries gets none from a change either.
    if (rc == 0 && had) rc = tree.Put(after[k], n4, false, &existed);
  }
  bool existed = false;
  // The data record is replaced, with overwrite allowed this time, by the stored form of the
  // buffer.
  if (rc == 0) rc = tree.Put(DataKey(s.t, s.current), StoredImage(file, s, file.record), true, &existed);
  if (rc == 0) rc = EraseMemos(file, s, tree, s.current);
  if (rc == 0) rc = WriteMemos(file, s, tree, s.current);
  // The watch is disarmed after every PUT, whether it worked or not.
  s.watch_armed = false;
  return finish(rc);
}

int DoDelete(FileDecl& file, KeyedState& s) {
  if (s.current == 0) return kRecordNotAvailable;
  if (s.store->HeldByOther(s.current)) return 43;
  int rc = s.store->BeginWrite();
  if (rc != 0) return rc;
  Tree tree(*s.store);
  auto finish = [&](int code) {
    if (code != 0) s.store->Discard();
    return s.store->EndWrite(code);
  };
  std::vector<uint8_t> old;
  bool found = false;
  rc = ReadImage(file, s, tree, s.current, old, &found);
  if (rc == 0 && !found) rc = kRecordNotAvailable;
  // The entries are found from the stored image, not from the buffer, which the program may have
  // changed since reading.
  for (size_t k = 0; rc == 0 && k < s.shapes.size(); ++k) {
    bool had = false;
    rc = tree.Erase(EntryKey(s, k, old.data(), s.current), &had);
    // A removed entry lowers the key's entry count; no entry means the record was counted among
    // those without one.
    if (rc == 0) Note(s, static_cast<int>(k), had ? -1 : 0, had ? 0 : -1);
  }
  if (rc == 0) rc = tree.Erase(DataKey(s.t, s.current), &found);
  if (rc == 0) rc = EraseMemos(file, s, tree, s.current);
  if (rc == 0) {
    Note(s, -1, -1, 0);
    if (!s.store->KeepingChanges() || s.store->WouldSpill()) rc = ApplyPendingCounters(s, tree);
  }
  // A hold on the deleted record is released and cleared.
  if (rc == 0 && s.held == s.current) {
    s.store->ReleaseRecord(s.held);
    s.held = 0;
  }
  return finish(rc);
}

// The counters record's first figure plus this state's pending delta, so a count taken right after
// ADD includes the record before the counters are written. Key -1 counts data records; no counters
// record gives just the pending figure.
int DoRecords(KeyedState& s, int key, int64_t* out) {
  int rc = s.store->BeginRead();
  if (rc != 0) return rc;
  Tree tree(*s.store);
  Counters c;
  bool found = false;
  rc = ReadCounters(tree, s.t, key < 0 ? kKindData : static_cast<uint8_t>(key), &c, &found);
  s.store->EndRead();
  *out = found ? c.count : 0;
  size_t at = key < 0 ? 0 : static_cast<size_t>(key) + 1;
  if (at < s.pending.size()) *out += s.pending[at][0];
  return rc;
}

// Slot 0 goes to the data counters, slot i to key i - 1. Each pair is zeroed once written; if a
// write fails, the pairs after it stay pending.
int ApplyPendingCounters(KeyedState& s, Tree& tree) {
  if (!s.has_pending) return 0;
  for (size_t i = 0; i < s.pending.size(); ++i) {
    if (s.pending[i][0] == 0 && s.pending[i][1] == 0) continue;
    uint8_t which = i == 0 ? kKindData : static_cast<uint8_t>(i - 1);
    int rc = BumpCounter(tree, s.t, which, static_cast<int>(s.pending[i][0]), static_cast<int>(s.pending[i][1]));
    if (rc != 0) return rc;
    s.pending[i] = {0, 0};
  }
  s.has_pending = false;
  return 0;
}

// Opens its own write to flush pending deltas, discarding on failure; with no store or nothing
// pending it does nothing.
int SettleCounters(KeyedState& s) {
  if (!s.has_pending || s.store == nullptr) return 0;
  int rc = s.store->BeginWrite();
  if (rc != 0) return rc;
  Tree tree(*s.store);
  rc = ApplyPendingCounters(s, tree);
  if (rc != 0) s.store->Discard();
  return s.store->EndWrite(rc);
}

// Runs inside a read or write the caller has opened. The image goes into s.read_image, which is
// reused from call to call.
int Deliver(FileDecl& file, KeyedState& s, uint32_t record, bool* found) {
  Tree tree(*s.store);
  std::vector<uint8_t>& image = s.read_image;
  int rc = ReadImage(file, s, tree, record, image, found);
  if (rc != 0 || !*found) return rc;
  // Reading another record releases the hold on the previous one.
  if (s.held != 0 && s.held != record) {
    s.store->ReleaseRecord(s.held);
    s.held = 0;
  }
  // Copies no more than the bound buffer's size.
  if (file.record != nullptr) std::memcpy(file.record, image.data(), std::min<size_t>(image.size(), file.RecordSize()));
  // no_memo_next skips the memos for this one delivery and is cleared below.
  if (!s.no_memo_next) {
    std::vector<uint8_t>& text = s.read_text;
    for (size_t m = 0; m < file.memos.size() && m < 256; ++m) {
      MemoDecl& memo = file.memos[m];
      bool blob = memo.kind == MemoKind::kBlob;
      // Blobs are read with no practical limit, text memos up to the memo's size.
      rc = ReadChunks(tree, *s.store, s.t, record, static_cast<uint8_t>(m), blob, blob ? 0x7FFFFFFF : memo.size, text,
                      &s.memo_hint);
      if (rc != 0) return rc;
      if (blob) {
        s.blobs[m] = text;
        continue;
      }
      if (memo.buffer == nullptr) continue;
      if (s.tables.oem && !memo.binary) OemToAnsi(reinterpret_cast<char*>(text.data()), text.size());
      // The rest of the field is blank: past the mark it already is.
      const size_t n = std::min<size_t>(text.size(), memo.size);
      const size_t in_use = memo.InUse();
      if (n > 0) std::memcpy(memo.buffer, text.data(), n);
      // Only the part in use past the text is blanked: text of 10 bytes with 50 in use blanks
      // bytes 10 to 49.
      if (n < in_use) std::memset(memo.buffer + n, ' ', in_use - n);
      if (memo.tracked) memo.blank_from = static_cast<uint32_t>(n);
    }
  }
  s.no_memo_next = false;
  // The record becomes current, and under a watch its image is kept for PUT to compare.
  s.current = record;
  if (s.watch_armed) s.watch_image = image;
  return 0;
}

}  // namespace pw::files::keyed
