// The rows behind a list box, drop list or combo.
//
// A list shows its source's rows through the columns of its format
// (list_format.h): each column formats one field of the row with its
// picture. The engine reads a source only on the thread that owns the
// window, under the runtime lock, and never changes it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/queue.h"

namespace pw::ui {

class ListSource {
 public:
  virtual ~ListSource() = default;
  virtual int64_t Rows() const = 0;
  // The bytes of row `row` (1-based), laid out as Fields() says; nullptr
  // outside 1..Rows(). Valid until the source changes.
  virtual const uint8_t* Row(int64_t row) const = 0;
  virtual std::span<const QueueField> Fields() const = 0;
  // A fingerprint of the rows (for a queue, a hash of its entries' bytes):
  // while it stays the same the engine keeps the rows it formatted last.
  virtual uint64_t Version() const = 0;
};

// A queue's entries. Reading them leaves the queue's buffer, pointer and
// ERRORCODE() alone. The queue must outlive the source.
std::unique_ptr<ListSource> MakeQueueList(const Queue& queue, std::vector<QueueField> fields);
// Fixed rows "Доход|Расход|Все" (code page 1251): one STRING field each.
std::unique_ptr<ListSource> MakeTextList(std::string_view items);

}  // namespace pw::ui
