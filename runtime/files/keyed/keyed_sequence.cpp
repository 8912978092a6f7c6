// Sequences (SET variants, NEXT, PREVIOUS, SKIP) and direct reads (GET).
#include <algorithm>
#include <array>

#include "files/keyed/keyed_state.h"
#include "files/mono_clock.h"

namespace pw::files::keyed {
namespace {

// 33 means the sequence has no record to give, 35 that a named record or value is not there, 43
// that another station holds the record.
constexpr int kRecordNotAvailable = 33;
constexpr int kRecordNotFound = 35;
constexpr int kRecordHeld = 43;

// The key prefix of the sequence's entries (IndexPrefix), without allocating:
// NEXT asks for it at every record.
std::array<uint8_t, 5> RangeOf(const KeyedState& s) {
  // The table id and one kind byte: kKindData for record order, else the key number, the same
  // bytes as IndexPrefix.
  std::array<uint8_t, 5> range;
  std::copy(s.t.begin(), s.t.end(), range.begin());
  range[4] = s.seq.order == Order::kFile ? kKindData : static_cast<uint8_t>(s.seq.key);
  return range;
}

// The key of key k's entry for the value in the record buffer (with record
// number `number` for a key that allows duplicates).
std::vector<uint8_t> ValueKey(const KeyedState& s, int k, const uint8_t* record, uint32_t number) {
  std::vector<uint8_t> key = IndexPrefix(s.t, static_cast<uint8_t>(k));
  EncodeKey(s.shapes[k], s.tables, record, key);
  if (s.shapes[k].dup) PutNumber(key, number);
  return key;
}

// The record an entry of the sequence names.
bool RecordOfEntry(const KeyedState& s, const Entry& e, uint32_t* record) {
  // In record order the entry is the data record itself, whose 9-byte key holds the number at
  // offset 5; in key order the entry's data is the 4-byte number.
  if (s.seq.order == Order::kFile) {
    if (e.key.size() != 9) return false;
    *record = NumberOf(e.key.data() + 5);
  } else {
    if (e.data.size() != 4) return false;
    *record = NumberOf(e.data.data());
  }
  return true;
}

}  // namespace

// Finds a key by its address in file.keys; null, or a key of another file, gives -1.
int KeyIndexOf(const FileDecl& file, const KeyDecl* key) {
  if (key == nullptr) return -1;
  for (size_t i = 0; i < file.keys.size(); ++i) {
    if (&file.keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

int DoSet(FileDecl& file, KeyedState& s, int op, KeyDecl* key, const ArgList& args) {
  Sequence seq;
  int k = KeyIndexOf(file, key);
  if (key != nullptr && (k < 0 || k >= static_cast<int>(s.shapes.size()))) return 80;
  // The pointer is the last argument when that one is a number; otherwise the index past the last
  // argument is passed, with 0 as the fallback.
  const int64_t ptr = args.NumberAt(args.Size() > 0 && args.At(args.Size() - 1).kind == Arg::Kind::kNumber
                                        ? args.Size() - 1
                                        : args.Size(),
                                    0);
  switch (op) {
    case kOpSetFile:
      seq.order = Order::kFile;
      break;
    case kOpSetFilePtr:
      seq.order = Order::kFile;
      seq.at = At::kPending;
      seq.point = DataKey(s.t, static_cast<uint32_t>(ptr));
      break;
    case kOpSetFileKey: {
      // Record order from the record the key value finds.
      seq.order = Order::kFile;
      int rc = s.store->BeginRead();
      if (rc != 0) return rc;
      Tree tree(*s.store);
      s.seq.order = Order::kKey;
      s.seq.key = k;
      Entry e;
      bool found = false;
      // The first entry at or after the buffer's key value, with number 0 for duplicates.
      std::vector<uint8_t> start = ValueKey(s, k, file.record, 0);
      rc = tree.Find(start, Seek::kAtOrAfter, e, &found);
      s.store->EndRead();
      if (rc != 0) return rc;
      uint32_t record = 0;
      // The entry must still lie in key k; its record then starts record order. Otherwise kPast,
      // and the first step gives 33.
      if (found && HasPrefix(e.key, IndexPrefix(s.t, static_cast<uint8_t>(k))) && RecordOfEntry(s, e, &record)) {
        seq.at = At::kPending;
        seq.point = DataKey(s.t, record);
      } else {
        seq.at = At::kPast;
      }
      break;
    }
    case kOpSetKey:
      seq.order = Order::kKey;
      seq.key = k;
      break;
    case kOpSetKeyKey:
    case kOpSetKeyKeyPtr:
      seq.order = Order::kKey;
      seq.key = k;
      seq.at = At::kPending;
      seq.point = ValueKey(s, k, file.record, op == kOpSetKeyKeyPtr ? static_cast<uint32_t>(ptr) : 0);
      break;
    case kOpSetKeyPtr: {
      seq.order = Order::kKey;
      seq.key = k;
      int rc = s.store->BeginRead();
      if (rc != 0) return rc;
      Tree tree(*s.store);
      std::vector<uint8_t> image;
      bool found = false;
      rc = tree.Get(DataKey(s.t, static_cast<uint32_t>(ptr)), &image, &found);
      s.store->EndRead();
      if (rc != 0) return rc;
      // A missing record, or one of the wrong length, is 35.
      if (!found || image.size() != s.def.record_length) return kRecordNotFound;
      seq.at = At::kPending;
      seq.point = ValueKey(s, k, image.data(), static_cast<uint32_t>(ptr));
      break;
    }
    default: return 80;
  }
  s.seq = std::move(seq);
  return 0;
}

int DoStep(FileDecl& file, KeyedState& s, bool forward, bool read, int64_t count) {
  if (s.seq.order == Order::kNone) return kRecordNotAvailable;
  // A negative count steps the other way: PREVIOUS by -3 is NEXT by 3.
  if (count < 0) {
    forward = !forward;
    count = -count;
  }
  int rc = s.store->BeginRead();
  if (rc != 0) return rc;
  Tree tree(*s.store);
  const std::array<uint8_t, 5> range = RangeOf(s);
  std::array<uint8_t, 5> range_end = range;
  // The prefix with its last byte raised by one, so searching before it finds the sequence's last
  // entry.
  ++range_end.back();
  static thread_local Entry e;  // reused: a scan steps a million times
  uint32_t record = 0;
  for (int64_t step = 0; step < count; ++step) {
    bool found = false;
    Sequence& q = s.seq;
    // kPast finds nothing; kEnds starts at the first or last entry; kPending includes the point
    // itself; kOn moves strictly past it.
    if (q.at == At::kPast) {
      found = false;
    } else if (q.at == At::kEnds) {
      rc = forward ? tree.Find(range, Seek::kAtOrAfter, e, &found, &q.hint)
                   : tree.Find(range_end, Seek::kBefore, e, &found, &q.hint);
    } else if (q.at == At::kPending) {
      rc = tree.Find(q.point, forward ? Seek::kAtOrAfter : Seek::kAtOrBefore, e, &found, &q.hint);
    } else {
      rc = tree.Find(q.point, forward ? Seek::kAfter : Seek::kBefore, e, &found, &q.hint);
    }
    if (rc != 0) break;
    // Leaving the prefix means the sequence ran out: 33, with the position left where it was.
    if (!found || !HasPrefix(e.key, range) || !RecordOfEntry(s, e, &record)) {
      rc = kRecordNotAvailable;
      break;
    }
    q.at = At::kOn;
    // The entry's key becomes the new point; swap hands e the old buffer instead of copying.
    q.point.swap(e.key);
  }
  // With `read` false (SKIP) nothing is delivered; otherwise only the record finally reached is
  // read.
  if (rc == 0 && read) {
    if (s.store->HeldByOther(record)) {
      rc = kRecordHeld;
    } else {
      bool found = false;
      rc = Deliver(file, s, record, &found);
      if (rc == 0 && !found) rc = kRecordNotAvailable;
    }
  }
  s.store->EndRead();
  return rc;
}

int DoGetByKey(FileDecl& file, KeyedState& s, KeyDecl& key) {
  int k = KeyIndexOf(file, &key);
  if (k < 0 || k >= static_cast<int>(s.shapes.size())) return 80;
  // One try per 50 ms of the wait setting: lock_wait_millis 1000 gives 21 tries.
  const int64_t deadline_tries = 1 + Settings().lock_wait_millis / 50;
  for (int64_t attempt = 0;; ++attempt) {
    int rc = s.store->BeginRead();
    if (rc != 0) return rc;
    Tree tree(*s.store);
    std::vector<uint8_t> value = ValueKey(s, k, file.record, 0);
    Entry e;
    bool found = false;
    uint32_t record = 0;
    if (s.shapes[k].dup) {
      rc = tree.Find(value, Seek::kAtOrAfter, e, &found);
      // The search key ends in number 0; the entry found matches only if it has the same length
      // and equal bytes up to its last 4, so the same value.
      std::vector<uint8_t> part(value.begin(), value.end() - 4);
      found = found && e.key.size() == value.size() && HasPrefix(e.key, part) && e.data.size() == 4;
    } else {
      rc = tree.Get(value, &e.data, &found);
      found = found && e.data.size() == 4;
    }
    if (rc == 0 && !found) rc = kRecordNotFound;
    if (rc == 0) record = NumberOf(e.data.data());
    if (rc == 0 && s.store->HeldByOther(record)) rc = kRecordHeld;
    if (rc == 0) {
      bool there = false;
      rc = Deliver(file, s, record, &there);
      if (rc == 0 && !there) rc = kRecordNotFound;
    }
    // The read ends before each sleep; every attempt opens a new one.
    s.store->EndRead();
    // A record held by another station: wait as the file allows, then look again.
    if (rc != kRecordHeld || attempt + 1 >= deadline_tries) return rc;
    SleepMillis(50);
  }
}

int DoGetByPointer(FileDecl& file, KeyedState& s, int64_t record) {
  // Numbers outside 1 to kNumberLimit - 1 are 35 without touching the file.
  if (record <= 0 || record >= kNumberLimit) return kRecordNotFound;
  int rc = s.store->BeginRead();
  if (rc != 0) return rc;
  bool found = false;
  if (s.store->HeldByOther(static_cast<uint32_t>(record))) rc = kRecordHeld;
  else rc = Deliver(file, s, static_cast<uint32_t>(record), &found);
  if (rc == 0 && !found) rc = kRecordNotFound;
  s.store->EndRead();
  return rc;
}

}  // namespace pw::files::keyed
