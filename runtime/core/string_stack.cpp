/*
 * Keeps up to 32 texts in a fixed array of entries. Each entry either views outside storage, owns
 * a heap buffer, or holds up to 20 bytes inside itself. Pushes fill the next slot. The string
 * functions rewrite the top through ReplaceTop or LayOutTop, which copy their input before freeing
 * the old top because that input may lie inside it. Drop frees owned storage through Release, and
 * a reference entry must be made owned before the storage it views changes.
 */
#include "core/string_stack.h"

#include <algorithm>
#include <cstring>

#include "core/locale.h"
#include "core/value.h"

namespace pw {

// Dropping each entry frees the heap buffers that owned entries hold.
StringStack::~StringStack() {
  while (count_ > 0) Drop();
}

// Callers check count_ > 0 first.
StringStack::Entry& StringStack::TopEntry() { return entries_[count_ - 1]; }

// The slot is left as an empty reference, ready to be refilled; only kOwned storage is deleted.
void StringStack::Release(Entry& e) {
  if (e.kind == Kind::kOwned) delete[] e.data;
  e.kind = Kind::kRef;
  e.data = nullptr;
  e.length = 0;
}

void StringStack::PushRef(const char* text, size_t length) {
  if (Full()) return;
  Entry& e = entries_[count_++];
  e.kind = Kind::kRef;
  e.data = text ? text : "";
  // A null text becomes an empty literal, so data is never null.
  e.length = text ? length : 0;
}

void StringStack::PushOwned(std::unique_ptr<char[]> buffer, size_t length) {
  // When full, buffer is freed here as it goes out of scope.
  if (Full()) return;
  Entry& e = entries_[count_++];
  if (!buffer) length = 0;
  e.kind = Kind::kOwned;
  // A null buffer is replaced by a one-byte array, so an owned entry always has storage Release
  // can delete.
  e.data = buffer ? buffer.release() : new char[1];
  e.length = length;
}

void StringStack::PushCopy(std::string_view text) {
  PushRef(text);
  MakeOwned();
}

void StringStack::PushEmpty() { PushRef(nullptr, 0); }

void StringStack::PushLong(int64_t value) {
  if (Full()) return;
  Entry& e = entries_[count_++];
  e.kind = Kind::kInline;
  // The longest int64_t text, -9223372036854775808, is 20 characters, exactly kInlineSize.
  e.length = LongToChars(value, e.inline_buf);
  e.data = e.inline_buf;
}

void StringStack::PushReal(double value) {
  char buf[kMaxRealText];
  // PushCopy decides the kind: up to 20 characters go inline, longer texts to the heap.
  PushCopy(std::string_view(buf, RealToChars(value, buf)));
}

void StringStack::MakeOwned() {
  if (count_ == 0) return;
  Entry& e = TopEntry();
  // Owned and inline tops already belong to the stack.
  if (e.kind != Kind::kRef) return;
  if (e.length <= kInlineSize) {
    std::memcpy(e.inline_buf, e.data, e.length);
    e.data = e.inline_buf;
    e.kind = Kind::kInline;
  } else {
    char* copy = new char[e.length];
    std::memcpy(copy, e.data, e.length);
    e.data = copy;
    e.kind = Kind::kOwned;
  }
}

void StringStack::Drop() {
  if (count_ == 0) return;
  Release(entries_[--count_]);
}

std::string_view StringStack::Top() const { return At(0); }

std::string_view StringStack::At(int depth) const {
  if (depth < 0 || depth >= count_) return {};
  const Entry& e = entries_[count_ - 1 - depth];
  return {e.data, e.length};
}

StringStack::Kind StringStack::TopKind() const { return count_ ? entries_[count_ - 1].kind : Kind::kRef; }

void StringStack::PopToString(char* dest, size_t n) {
  // The top is read before Drop, which frees its storage.
  AssignString(dest, n, Top());
  Drop();
}

void StringStack::PopToCString(char* dest, size_t n) {
  AssignCString(dest, n, Top());
  Drop();
}

std::string StringStack::PopText() {
  std::string text(Top());
  Drop();
  return text;
}

void StringStack::ReplaceTop(std::string_view text) {
  if (count_ == 0) return;
  // `text` may lie inside the top entry: copy before releasing it.
  if (text.size() <= kInlineSize) {
    char tmp[kInlineSize];
    if (!text.empty()) std::memcpy(tmp, text.data(), text.size());
    Entry& e = TopEntry();
    Release(e);
    if (!text.empty()) std::memcpy(e.inline_buf, tmp, text.size());
    e.kind = Kind::kInline;
    e.data = e.inline_buf;
    e.length = text.size();
  } else {
    // The copy is made before Release, so a failing new leaves the top as it was.
    char* copy = new char[text.size()];
    std::memcpy(copy, text.data(), text.size());
    Entry& e = TopEntry();
    Release(e);
    e.kind = Kind::kOwned;
    e.data = copy;
    e.length = text.size();
  }
}

namespace {

// Lays `text` into a field of `width` blanks starting at `offset` (which
// may be negative: the text then loses its first characters). `out` has
// room for `width` characters.
void LayOut(std::string_view text, size_t width, ptrdiff_t offset, char* out) {
  // Example: "ab" in width 5 at offset 2 gives "  ab ", and at offset -1 gives "b    ".
  std::memset(out, ' ', width);
  for (size_t i = 0; i < width; ++i) {
    const ptrdiff_t src = static_cast<ptrdiff_t>(i) - offset;
    if (src >= 0 && static_cast<size_t>(src) < text.size()) out[i] = text[static_cast<size_t>(src)];
  }
}

std::string_view TrimLeading(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}
std::string_view TrimTrailing(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

void StringStack::LayOutTop(std::string_view text, size_t width, ptrdiff_t offset) {
  // A narrow result is built locally for ReplaceTop. A wider one is built before Drop, because
  // text may lie in the top, and PushOwned then refills the slot Drop emptied.
  if (width <= kInlineSize) {
    char tmp[kInlineSize];
    LayOut(text, width, offset, tmp);
    ReplaceTop({tmp, width});
  } else {
    std::unique_ptr<char[]> buf(new char[width]);
    LayOut(text, width, offset, buf.get());
    Drop();
    PushOwned(std::move(buf), width);
  }
}

void StringStack::SetLength(size_t n) {
  if (count_ == 0) return;
  Entry& e = TopEntry();
  // Cutting only shortens the length, even for a reference top, so no storage changes.
  if (e.length >= n) {
    e.length = n;
    return;
  }
  LayOutTop(Top(), n, 0);
}

void StringStack::ClipTrailing() {
  if (count_ == 0) return;
  // Only the length shrinks; the bytes stay in place.
  TopEntry().length = TrimTrailing(Top()).size();
}

void StringStack::Concatenate() {
  if (count_ < 2) return;
  const std::string_view lower = At(1), top = At(0);
  const size_t total = lower.size() + top.size();
  // Both parts are copied before any entry is dropped, since dropping frees their storage; a short
  // result then replaces the lower entry once the top is gone.
  if (total <= kInlineSize) {
    char tmp[kInlineSize];
    std::memcpy(tmp, lower.data(), lower.size());
    std::memcpy(tmp + lower.size(), top.data(), top.size());
    Drop();
    ReplaceTop({tmp, total});
    return;
  }
  std::unique_ptr<char[]> buf(new char[total]);
  std::memcpy(buf.get(), lower.data(), lower.size());
  std::memcpy(buf.get() + lower.size(), top.data(), top.size());
  Drop();
  Drop();
  // After both drops, the result takes the lower entry's slot.
  PushOwned(std::move(buf), total);
}

void StringStack::ConcatenateReversed() {
  if (count_ < 2) return;
  std::swap(entries_[count_ - 1], entries_[count_ - 2]);
  // Inline entries point into their own buffers: re-aim after the swap.
  for (int i = count_ - 2; i < count_; ++i)
    if (entries_[i].kind == Kind::kInline) entries_[i].data = entries_[i].inline_buf;
  Concatenate();
}

int StringStack::Compare() {
  // The result is taken while both texts are still alive.
  const int result = CompareText(At(1), At(0));
  Drop();
  Drop();
  return result;
}

namespace {
size_t Width(int n, size_t length) { return n < 0 ? length : static_cast<size_t>(n); }
}  // namespace

void StringStack::Left(int n) {
  if (count_ == 0) return;
  // The width comes from the untrimmed text, so "  ab" keeps width 4 and becomes "ab  ".
  const size_t width = Width(n, Top().size());
  LayOutTop(TrimLeading(Top()), width, 0);
}

void StringStack::Right(int n) {
  if (count_ == 0) return;
  const size_t width = Width(n, Top().size());
  const std::string_view text = TrimTrailing(Top());
  // The offset aligns the trimmed text's end with the width's end. A longer text gets a negative
  // offset, so "abcdef" with n 4 has offset -2 and gives "cdef".
  LayOutTop(text, width, static_cast<ptrdiff_t>(width) - static_cast<ptrdiff_t>(text.size()));
}

void StringStack::Center(int n) {
  if (count_ == 0) return;
  const size_t width = Width(n, Top().size());
  const std::string_view text = TrimTrailing(TrimLeading(Top()));
  // An odd surplus puts the extra blank on the left; an odd excess is cut
  // more on the right.
  const ptrdiff_t surplus = static_cast<ptrdiff_t>(width) - static_cast<ptrdiff_t>(text.size());
  // "ab" in width 5 has surplus 3 and offset 2, giving "  ab "; "abcde" in width 2 has surplus -3
  // and offset -1, giving "bc".
  LayOutTop(text, width, surplus >= 0 ? (surplus + 1) / 2 : -((-surplus) / 2));
}

void StringStack::Upper() {
  if (count_ == 0) return;
  // A reference top is copied first, so the case change never writes into storage the stack does
  // not own.
  MakeOwned();
  Entry& e = TopEntry();
  // Owned and inline texts are this stack's own writable storage.
  char* p = e.kind == Kind::kInline ? e.inline_buf : const_cast<char*>(e.data);
  for (size_t i = 0; i < e.length; ++i) p[i] = static_cast<char>(ToUpperChar(static_cast<uint8_t>(p[i])));
}

void StringStack::Lower() {
  if (count_ == 0) return;
  MakeOwned();
  Entry& e = TopEntry();
  char* p = e.kind == Kind::kInline ? e.inline_buf : const_cast<char*>(e.data);
  for (size_t i = 0; i < e.length; ++i) p[i] = static_cast<char>(ToLowerChar(static_cast<uint8_t>(p[i])));
}

void StringStack::Sub(int start, int count) {
  if (count_ == 0) return;
  const std::string_view text = Top();
  const int64_t length = static_cast<int64_t>(text.size());
  int64_t first = start;  // 1-based
  if (first == 0) first = 1;
  // For "hello", start -2 gives first 4 and, with count -1, "lo"; start -10 clamps to 1.
  if (first < 0) first = std::max<int64_t>(length + first + 1, 1);
  if (first > length) {
    ReplaceTop({});
    return;
  }
  const int64_t remaining = length - first + 1;
  const int64_t taken = count < 0 ? remaining : std::min<int64_t>(count, remaining);
  const std::string_view part = text.substr(static_cast<size_t>(first - 1), static_cast<size_t>(taken));
  Entry& e = TopEntry();
  // A reference top is narrowed without copying; other kinds go through ReplaceTop, which copies
  // the part out of the top first.
  if (e.kind == Kind::kRef) {
    e.data = part.data();
    e.length = part.size();
  } else {
    ReplaceTop(part);
  }
}

int StringStack::InList(int items) {
  if (items < 0) items = 0;
  // The items and the value need items + 1 entries; with fewer, everything is dropped.
  if (items >= count_) {
    while (count_ > 0) Drop();
    return 0;
  }
  const std::string_view value = At(items);
  int found = 0;
  // Item i lies at depth items - i, so with value, A, B, C pushed in that order and items 3, A is
  // position 1; the first match wins.
  for (int i = 1; i <= items && !found; ++i)
    if (CompareText(value, At(items - i)) == 0) found = i;
  for (int i = 0; i <= items; ++i) Drop();
  return found;
}

std::unique_ptr<StringStack::Saved> StringStack::Save() {
  if (count_ == 0) return nullptr;
  auto saved = std::make_unique<Saved>();
  saved->texts.reserve(static_cast<size_t>(count_));
  // Texts go from the deepest entry to the top, so Restore's pushes rebuild the same order.
  for (int depth = count_ - 1; depth >= 0; --depth) saved->texts.emplace_back(At(depth));
  return saved;
}

void StringStack::Restore(std::unique_ptr<Saved> saved) {
  while (count_ > 0) Drop();
  if (!saved) return;
  // PushCopy makes each text inline or owned, so the restored entries do not refer to the saved
  // strings.
  for (const std::string& text : saved->texts) PushCopy(text);
}

}  // namespace pw
