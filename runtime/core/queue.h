// In-memory queues: a declared record buffer plus an ordered list of saved
// copies of it, with 1-based positions.
//
// Invariants:
//  1. Each entry owns a copy of exactly buffer_size bytes, taken when it
//     was added or last put; sorting moves only the references.
//  2. A failed operation leaves the list, the pointer and the change
//     counter as they were (except get of position 0, which zeroes the
//     pointer).
//  3. The change counter grows by one with every successful add, put,
//     delete and sort.
//  4. At most kMaxEntries entries; adding beyond that is fatal runtime error
//     501 "Out of memory in KWLARRAY!".
//
// States: NO STATE -> (first operation) EMPTY -> (Add...) ENTRIES ->
// (Free) NO STATE.
//
// Every operation, queries included, first clears the current error and
// reports failures through it (core/errors.h): 30 Entry Not Found, 75
// Invalid Field Type Descriptor (a key field number outside 1..fields, more
// than 16 key fields, a field outside the buffer or of a type that cannot
// be compared), 8 Insufficient Memory.
//
// Key fields are signed 1-based field numbers, negative for descending.
// Field values compare by their declared type: strings (STRING, CSTRING,
// PSTRING, GROUP) by CompareText, numbers numerically; BFLOAT fields cannot
// be keys.
//
// A queue belongs to one thread at a time; no locking is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/value.h"

namespace pw {

struct QueueField {
  TypeCode type = kString;
  uint32_t offset = 0;  // in the record buffer
  uint32_t size = 0;    // storage bytes (the declared length for strings)
  int places = 0;       // DECIMAL and PDECIMAL
};

using KeyFields = std::span<const int>;

class Queue {
 public:
  static constexpr size_t kMaxEntries = 1'000'000;
  static constexpr size_t kMaxKeyFields = 16;

  // The buffer must outlive the queue; the queue reads and writes exactly
  // `buffer_size` bytes of it.
  Queue(void* buffer, size_t buffer_size, std::vector<QueueField> fields);
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Appends a copy of the buffer; with key fields, inserts it after all
  // entries with an equal or smaller key. The pointer becomes its position.
  void Add();
  void Add(KeyFields keys);
  // Inserts before `position` when 1 <= position <= Records(), else appends.
  void AddAt(int64_t position);
  // Copies entry `position` into the buffer and sets the pointer.
  void Get(int64_t position);
  // Binary search for the buffer's key (the entries must be in that order);
  // gets the first equal entry.
  void GetByKey(KeyFields keys);
  // Overwrites entry `position` with the buffer (the pointer stays).
  void Put(int64_t position);
  // Removes entry `position` and adds the buffer in key order (the pointer
  // becomes its new position).
  void Put(int64_t position, KeyFields keys);
  // Removes entry `position`; without a position, the entry at the pointer.
  void Delete(int64_t position);
  void Delete();
  // Stable merge sort by the key fields.
  void Sort(KeyFields keys);
  // Frees every entry and the state.
  void Free();

  int64_t Records();
  int64_t Pointer();
  uint32_t Changes();

  // Read-only looks for displays (list boxes): unlike the operations above
  // they leave the current error, the buffer and the pointer alone. The
  // entry's bytes (nullptr outside 1..count) stay valid until the next
  // operation that changes the queue.
  const uint8_t* PeekEntry(int64_t position) const;
  int64_t PeekCount() const;

 private:
  struct State;
  State& TheState();
  bool ValidKeys(KeyFields keys) const;
  int CompareRecords(const uint8_t* a, const uint8_t* b, KeyFields keys) const;
  int CompareField(const uint8_t* a, const uint8_t* b, const QueueField& field) const;
  // Binary search; returns the 1-based index met last and the comparison
  // result there (0: equal).
  size_t Search(KeyFields keys, int& result);
  // Position (1-based) where a new entry with the buffer's key goes.
  size_t InsertPosition(KeyFields keys);
  std::unique_ptr<uint8_t[]> CopyBuffer();
  bool Insert(size_t position, std::unique_ptr<uint8_t[]> copy);

  uint8_t* buffer_;
  size_t buffer_size_;
  std::vector<QueueField> fields_;
  std::unique_ptr<State> state_;
};

}  // namespace pw
