/*
 * Provides ListSource rows from two kinds of content: a live queue, or a fixed "|"-separated item
 * text. QueueList reads the queue on every call, through PeekCount and PeekEntry. TextList copies
 * the items once into space-padded rows of equal width, described by a single string field.
 * Version lets callers detect changed contents. The queue version hashes the row count and every
 * row's bytes on each call, while the text version is a constant because its rows never change.
 */
#include "ui/list_source.h"

#include <algorithm>
#include <string>

namespace pw::ui {
namespace {

// FNV-1a over the rows: cheap next to formatting them, and it catches a
// queue emptied and refilled with other rows of the same count.
class Fingerprint {
 public:
  // 64-bit FNV-1a: each byte is XORed in, then the hash is multiplied by the FNV prime.
  void Add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h_ ^= p[i];
      h_ *= 1099511628211ull;
    }
  }
  uint64_t value() const { return h_; }

 private:
  // The FNV-1a offset basis.
  uint64_t h_ = 14695981039346656037ull;
};

class QueueList final : public ListSource {
 public:
  // Only a reference to the queue is held, so the queue must outlive this list.
  QueueList(const Queue& queue, std::vector<QueueField> fields) : queue_(queue), fields_(std::move(fields)) {
    // The row size is the end of the furthest field. For example, fields at offset 0 size 4 and
    // offset 8 size 20 give 28 hashed bytes per row.
    for (const QueueField& f : fields_) row_size_ = std::max<size_t>(row_size_, f.offset + f.size);
  }
  int64_t Rows() const override { return queue_.PeekCount(); }
  const uint8_t* Row(int64_t row) const override { return queue_.PeekEntry(row); }
  std::span<const QueueField> Fields() const override { return fields_; }
  uint64_t Version() const override {
    Fingerprint f;
    const int64_t n = queue_.PeekCount();
    // The count is hashed first, so queues with different row counts feed different input to the
    // hash.
    f.Add(reinterpret_cast<const uint8_t*>(&n), sizeof n);
    // Rows are 1-based. Each call costs rows × row_size bytes of hashing.
    for (int64_t r = 1; r <= n; ++r) f.Add(queue_.PeekEntry(r), row_size_);
    return f.value();
  }

 private:
  const Queue& queue_;
  std::vector<QueueField> fields_;
  size_t row_size_ = 0;
};

class TextList final : public ListSource {
 public:
  explicit TextList(std::string_view items) {
    // Starting at 1 keeps the width nonzero, so Rows() never divides by zero.
    size_t width = 1;
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Running `i` up to size() inclusive captures the part after the last "|". For example,
    // "Red|Green" gives "Red" and "Green" with width 5, stored as "Red  Green".
    for (size_t i = 0; i <= items.size(); ++i) {
      if (i == items.size() || items[i] == '|') {
        parts.push_back(items.substr(start, i - start));
        width = std::max(width, i - start);
        start = i + 1;
      }
    }
    // An empty text would otherwise give one empty row, so it gives none.
    if (items.empty()) parts.clear();
    width_ = width;
    rows_.assign(parts.size() * width_, ' ');
    // Each part overwrites the start of its space-filled slot, which pads it to the common width.
    for (size_t r = 0; r < parts.size(); ++r) rows_.replace(r * width_, parts[r].size(), parts[r]);
    field_.type = kString;
    field_.offset = 0;
    field_.size = static_cast<uint32_t>(width_);
  }
  int64_t Rows() const override { return static_cast<int64_t>(rows_.size() / width_); }
  const uint8_t* Row(int64_t row) const override {
    // Row numbers are 1-based. Any number outside 1..Rows() gives nullptr.
    if (row < 1 || row > Rows()) return nullptr;
    return reinterpret_cast<const uint8_t*>(rows_.data()) + (row - 1) * width_;
  }
  std::span<const QueueField> Fields() const override { return {&field_, 1}; }
  uint64_t Version() const override { return 1; }

 private:
  size_t width_ = 1;
  std::string rows_;
  QueueField field_;
};

}  // namespace

std::unique_ptr<ListSource> MakeQueueList(const Queue& queue, std::vector<QueueField> fields) {
  return std::make_unique<QueueList>(queue, std::move(fields));
}

std::unique_ptr<ListSource> MakeTextList(std::string_view items) { return std::make_unique<TextList>(items); }

}  // namespace pw::ui
