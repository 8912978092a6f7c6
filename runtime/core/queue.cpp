/*
 * Keeps a list of byte copies of one caller-owned record buffer and moves records between that
 * buffer and the list. Add, AddAt and Put copy the buffer out, while Get and GetByKey copy an
 * entry back in. Keyed calls order entries by comparing the buffer, or two entries, field by field
 * through CompareRecords. ValidKeys checks key field numbers before any comparison, so
 * CompareField and Search assume valid fields, and Search also assumes a non-empty list. The list,
 * pointer and change counter live in a State that the first operation creates and Free drops.
 */
#include "core/queue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "core/decimal.h"
#include "core/errors.h"
#include "core/string_stack.h"

namespace pw {

// Entries are held by pointer, so Sort and keyed Put reorder references without copying records;
// each array is buffer_size_ bytes, or one byte when that is 0.
struct Queue::State {
  std::vector<std::unique_ptr<uint8_t[]>> entries;  // list order
  int64_t pointer = 0;                              // 1-based, 0 = none
  // Counts successful adds, puts, deletes and sorts; it starts again at 0 when Free drops the
  // state.
  uint32_t changes = 0;
};

namespace {

// The entry array cannot grow: fatal "Internal error 01" with this message.
constexpr int kArrayError = 501;
constexpr std::string_view kArrayFull = "Out of memory in KWLARRAY!";

// Builds a three-way result from operator< alone, so it serves integers and floating point alike;
// a NaN is neither less nor greater and so compares equal.
template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Widens every integer-like type to int64_t so one signed comparison covers them all: SHORT, LONG
// and TIME are read as signed, USHORT and ULONG as unsigned, and a DATE compares by the day number
// PackedDateToDay gives.
int64_t LoadInteger(const uint8_t* p, TypeCode type) {
  switch (type) {
    case kByte:
      return p[0];
    case kShort:
      return static_cast<int16_t>(LoadU16(p));
    case kUShort:
      return LoadU16(p);
    case kLong:
    case kTime:
      return static_cast<int32_t>(LoadU32(p));
    case kULong:
      return LoadU32(p);
    case kDate:
      return PackedDateToDay(p);
    default:
      return 0;
  }
}

// Storage bytes a field of `type` needs at least to be compared.
size_t MinimumSize(TypeCode type) {
  switch (type) {
    case kByte:
      return 1;
    case kShort:
    case kUShort:
      return 2;
    case kDate:
    case kTime:
    case kLong:
    case kULong:
    case kSReal:
      return 4;
    case kReal:
      return 8;
    // Packed decimals and PSTRING need their first byte; FieldText relies on a PSTRING having it,
    // so size - 1 cannot wrap.
    case kDecimal:
    case kPDecimal:
    case kPString:
      return 1;
    // Text fields of any declared size, zero included, can be compared.
    case kString:
    case kCString:
    case kGroup:
      return 0;
    default:
      return SIZE_MAX;  // not comparable
  }
}

// A CSTRING stops at its first NUL or at its size. A PSTRING takes its length byte, capped by the
// room after it and by 255, so size 10 with a length byte of 20 gives 9 characters. Other text
// types use the whole storage.
std::string_view FieldText(const uint8_t* p, const QueueField& f) {
  const auto* c = reinterpret_cast<const char*>(p);
  switch (f.type) {
    case kCString: {
      const void* nul = std::memchr(c, '\0', f.size);
      return {c, nul ? static_cast<size_t>(static_cast<const char*>(nul) - c) : f.size};
    }
    case kPString:
      return {c + 1, std::min<size_t>({p[0], f.size - 1, 255})};
    default:
      return {c, f.size};
  }
}

}  // namespace

Queue::Queue(void* buffer, size_t buffer_size, std::vector<QueueField> fields)
    : buffer_(static_cast<uint8_t*>(buffer)), buffer_size_(buffer_size), fields_(std::move(fields)) {}

Queue::~Queue() = default;

Queue::State& Queue::TheState() {
  if (!state_) state_ = std::make_unique<State>();
  return *state_;
}

bool Queue::ValidKeys(KeyFields keys) const {
  if (keys.size() > kMaxKeyFields) return false;
  for (int k : keys) {
    // Negating in int64_t keeps INT_MIN from overflowing; a key of 0 becomes n 0 and is rejected.
    const int64_t n = k < 0 ? -static_cast<int64_t>(k) : k;
    if (n < 1 || n > static_cast<int64_t>(fields_.size())) return false;
    const QueueField& f = fields_[static_cast<size_t>(n - 1)];
    // An unlisted type has MinimumSize SIZE_MAX and is rejected. Offset is tested first, then size
    // against the room left, so offset + size is never computed and cannot overflow.
    if (MinimumSize(f.type) > f.size || f.offset > buffer_size_ || f.size > buffer_size_ - f.offset)
      return false;
  }
  return true;
}

int Queue::CompareField(const uint8_t* a, const uint8_t* b, const QueueField& f) const {
  a += f.offset;
  b += f.offset;
  switch (f.type) {
    case kString:
    case kCString:
    case kPString:
    case kGroup: {
      const int c = CompareText(FieldText(a, f), FieldText(b, f));
      return Sign(c, 0);
    }
    case kSReal:
      return Sign(LoadF32(a), LoadF32(b));
    case kReal:
      return Sign(LoadF64(a), LoadF64(b));
    case kDecimal:
      return Decimal::Compare(Decimal::FromPacked(a, static_cast<int>(f.size), f.places),
                              Decimal::FromPacked(b, static_cast<int>(f.size), f.places));
    case kPDecimal:
      return Decimal::Compare(Decimal::FromPdecimal(a, static_cast<int>(f.size), f.places),
                              Decimal::FromPdecimal(b, static_cast<int>(f.size), f.places));
    default:
      return Sign(LoadInteger(a, f.type), LoadInteger(b, f.type));
  }
}

// The first key field whose values differ decides the result, and a negative field number inverts
// it, so 0 means every key field is equal; fields are not rechecked here.
int Queue::CompareRecords(const uint8_t* a, const uint8_t* b, KeyFields keys) const {
  for (int k : keys) {
    const size_t index = static_cast<size_t>(k < 0 ? -static_cast<int64_t>(k) : k) - 1;
    const int c = CompareField(a, b, fields_[index]);
    if (c != 0) return k < 0 ? -c : c;
  }
  return 0;
}

// Compares the buffer against entries 1..size; the caller ensures the state exists and the list is
// not empty.
size_t Queue::Search(KeyFields keys, int& result) {
  const auto& e = state_->entries;
  size_t low = 1, high = e.size();
  while (true) {
    // Rounding up keeps mid > low whenever low < high, so low = mid always narrows. With entries
    // 10, 20, 30 and buffer 25, mid 2 gives >0 so low is 2, mid 3 gives <0 so high is 2, and mid 2
    // with low == high returns 2 with result > 0.
    const size_t mid = (low + high + 1) / 2;
    result = CompareRecords(buffer_, e[mid - 1].get(), keys);
    if (result == 0 || low == high) return mid;
    if (result > 0) {
      low = mid;
    } else {
      // When mid is high, that entry is greater, so high drops below it; otherwise mid stays a
      // candidate for the last entry not smaller.
      high = high == mid ? mid - 1 : mid;
    }
  }
}

size_t Queue::InsertPosition(KeyFields keys) {
  const auto& e = state_->entries;
  // Without keys, the entry goes to the end.
  if (keys.empty()) return e.size() + 1;
  if (e.empty()) return 1;
  int result;
  size_t pos = Search(keys, result);
  // On equal or greater, the entry goes after mid and after every following entry not greater than
  // the buffer, so equal keys keep arrival order; 25 among 10, 20, 30 goes to 3. On a smaller
  // result it goes before mid.
  if (result >= 0) {
    ++pos;
    while (pos <= e.size() && CompareRecords(buffer_, e[pos - 1].get(), keys) >= 0) ++pos;
  }
  return pos;
}

std::unique_ptr<uint8_t[]> Queue::CopyBuffer() {
  // A zero-size buffer still gets a one-byte array and nothing is copied. On failure the caller
  // returns before the list is touched.
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[buffer_size_ ? buffer_size_ : 1]);
  if (!copy) {
    SetError(kInsufficientMemory);
    return nullptr;
  }
  if (buffer_size_) std::memcpy(copy.get(), buffer_, buffer_size_);
  return copy;
}

bool Queue::Insert(size_t position, std::unique_ptr<uint8_t[]> copy) {
  auto& e = state_->entries;
  // A full list is reported like a failed allocation; either way copy is freed and the list,
  // pointer and counter stay as they were.
  if (e.size() >= kMaxEntries) {
    RuntimeError(kArrayError, kArrayFull);
    return false;
  }
  try {
    e.insert(e.begin() + static_cast<std::ptrdiff_t>(position - 1), std::move(copy));
  } catch (const std::bad_alloc&) {
    RuntimeError(kArrayError, kArrayFull);
    return false;
  }
  state_->pointer = static_cast<int64_t>(position);
  ++state_->changes;
  return true;
}

void Queue::Add() { Add(KeyFields{}); }

void Queue::Add(KeyFields keys) {
  ClearError();
  if (!ValidKeys(keys)) {
    SetError(kInvalidFieldTypeDescriptor);
    return;
  }
  // The state must exist before InsertPosition and Insert, which reach it through state_.
  TheState();
  auto copy = CopyBuffer();
  if (!copy) return;
  Insert(InsertPosition(keys), std::move(copy));
}

void Queue::AddAt(int64_t position) {
  ClearError();
  State& s = TheState();
  auto copy = CopyBuffer();
  if (!copy) return;
  const auto n = static_cast<int64_t>(s.entries.size());
  // Positions outside 1..Records(), including 0 and negatives, append.
  Insert(position >= 1 && position <= n ? static_cast<size_t>(position) : s.entries.size() + 1,
         std::move(copy));
}

void Queue::Get(int64_t position) {
  ClearError();
  State& s = TheState();
  // Position 0 clears the pointer as well as failing; other out-of-range positions leave it alone.
  if (position == 0) {
    s.pointer = 0;
    SetError(kEntryNotFound);
    return;
  }
  if (position < 0 || position > static_cast<int64_t>(s.entries.size())) {
    SetError(kEntryNotFound);
    return;
  }
  if (buffer_size_) std::memcpy(buffer_, s.entries[static_cast<size_t>(position - 1)].get(), buffer_size_);
  s.pointer = position;
}

void Queue::GetByKey(KeyFields keys) {
  ClearError();
  if (!ValidKeys(keys)) {
    SetError(kInvalidFieldTypeDescriptor);
    return;
  }
  State& s = TheState();
  if (keys.empty() || s.entries.empty()) {
    SetError(kEntryNotFound);
    return;
  }
  int result;
  size_t pos = Search(keys, result);
  if (result != 0) {
    SetError(kEntryNotFound);
    return;
  }
  while (pos > 1 && CompareRecords(buffer_, s.entries[pos - 2].get(), keys) == 0) --pos;
  if (buffer_size_) std::memcpy(buffer_, s.entries[pos - 1].get(), buffer_size_);
  s.pointer = static_cast<int64_t>(pos);
}

void Queue::Put(int64_t position) { Put(position, KeyFields{}); }

void Queue::Put(int64_t position, KeyFields keys) {
  ClearError();
  if (!ValidKeys(keys)) {
    SetError(kInvalidFieldTypeDescriptor);
    return;
  }
  State& s = TheState();
  if (position < 1 || position > static_cast<int64_t>(s.entries.size())) {
    SetError(kEntryNotFound);
    return;
  }
  const auto index = static_cast<size_t>(position - 1);
  // A put without keys keeps the pointer and the order.
  if (keys.empty()) {
    if (buffer_size_) std::memcpy(s.entries[index].get(), buffer_, buffer_size_);
    ++s.changes;
    return;
  }
  // Reuse the entry's storage: take it out, refill it, insert it in order.
  std::unique_ptr<uint8_t[]> entry = std::move(s.entries[index]);
  // erase keeps the vector's capacity, so the insert below needs no allocation. InsertPosition
  // then searches only the other entries, because the moved one is out of the list.
  s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(index));
  if (buffer_size_) std::memcpy(entry.get(), buffer_, buffer_size_);
  const size_t pos = InsertPosition(keys);
  s.entries.insert(s.entries.begin() + static_cast<std::ptrdiff_t>(pos - 1), std::move(entry));
  s.pointer = static_cast<int64_t>(pos);
  ++s.changes;
}

void Queue::Delete() {
  ClearError();
  // A pointer of 0, as after Get(0) or before any get or add, fails as Entry Not Found; Delete
  // never changes the pointer.
  Delete(TheState().pointer);
}

void Queue::Delete(int64_t position) {
  ClearError();
  State& s = TheState();
  if (position < 1 || position > static_cast<int64_t>(s.entries.size())) {
    SetError(kEntryNotFound);
    return;
  }
  s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(position - 1));
  ++s.changes;
}

void Queue::Sort(KeyFields keys) {
  ClearError();
  if (!ValidKeys(keys)) {
    SetError(kInvalidFieldTypeDescriptor);
    return;
  }
  State& s = TheState();
  auto& e = s.entries;
  // With no keys or fewer than two entries nothing moves, yet the sort still counts as a change.
  if (!keys.empty() && e.size() > 1) {
    std::vector<std::unique_ptr<uint8_t[]>> temp;
    try {
      // The merge space is allocated once, before any entry moves, so a failed allocation leaves
      // the list in its old order.
      temp.resize(e.size());
    } catch (const std::bad_alloc&) {
      SetError(kInsufficientMemory);
      return;
    }
    // Top-down merge sort of the references; on equal keys the entry of
    // the first half goes first, so the sort is stable.
    auto sort = [&](auto& self, size_t lo, size_t hi) -> void {
      if (hi - lo < 2) return;
      const size_t mid = lo + (hi - lo) / 2;
      self(self, lo, mid);
      self(self, mid, hi);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (CompareRecords(e[j].get(), e[i].get(), keys) < 0) {
          temp[k++] = std::move(e[j++]);
        } else {
          temp[k++] = std::move(e[i++]);
        }
      }
      while (i < mid) temp[k++] = std::move(e[i++]);
      while (j < hi) temp[k++] = std::move(e[j++]);
      for (size_t m = lo; m < hi; ++m) e[m] = std::move(temp[m]);
    };
    sort(sort, 0, e.size());
  }
  ++s.changes;
}

void Queue::Free() {
  ClearError();
  // The next operation creates a fresh state, with pointer and counter back at 0.
  state_.reset();
}

int64_t Queue::Records() {
  ClearError();
  // These queries answer 0 without creating a state.
  return state_ ? static_cast<int64_t>(state_->entries.size()) : 0;
}

int64_t Queue::Pointer() {
  ClearError();
  return state_ ? state_->pointer : 0;
}

uint32_t Queue::Changes() {
  ClearError();
  return state_ ? state_->changes : 0;
}

// Unlike the operations, this reads through state_ without clearing the error or creating a state.
const uint8_t* Queue::PeekEntry(int64_t position) const {
  if (!state_ || position < 1 || position > static_cast<int64_t>(state_->entries.size())) return nullptr;
  return state_->entries[static_cast<size_t>(position - 1)].get();
}

int64_t Queue::PeekCount() const { return state_ ? static_cast<int64_t>(state_->entries.size()) : 0; }

}  // namespace pw
