// The string stack: how string results travel between statements.
//
// 32 entries; each refers to storage owned by someone else (kRef), owns a
// heap buffer (kOwned) or holds up to 20 characters inline (kInline). Texts
// of up to 20 characters never touch the heap. A push when the stack is full
// is not stored (generated code never nests that deep).
//
// Invariant: a kRef entry is only valid while the storage it names lives;
// MakeOwned() before that storage changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

class StringStack {
 public:
  static constexpr int kCapacity = 32;
  static constexpr int kInlineSize = 20;

  enum class Kind : uint8_t { kRef = 0, kOwned = 1, kInline = 2 };

  // Special source values of the clear operations.
  enum class Fill { kBlank, kLow, kHigh };

  StringStack() = default;
  ~StringStack();
  StringStack(const StringStack&) = delete;
  StringStack& operator=(const StringStack&) = delete;

  void PushRef(const char* text, size_t length);  // null pushes empty
  void PushRef(std::string_view text) { PushRef(text.data(), text.size()); }
  void PushOwned(std::unique_ptr<char[]> buffer, size_t length);
  void PushCopy(std::string_view text);  // push reference, then make owned
  void PushEmpty();
  void PushLong(int64_t value);
  void PushReal(double value);

  void MakeOwned();
  void Drop();
  int Count() const { return count_; }
  bool Full() const { return count_ == kCapacity; }
  std::string_view Top() const;
  std::string_view At(int depth) const;  // 0 = top
  Kind TopKind() const;

  // Pops into a fixed STRING(n): copies min(n, length), pads with blanks.
  void PopToString(char* dest, size_t n);
  // Pops into a CSTRING buffer of n bytes: at most n - 1 characters, NUL.
  void PopToCString(char* dest, size_t n);
  // Pops into an owned text.
  std::string PopText();

  void SetLength(size_t n);  // cut, or pad with blanks to n (owned)
  void ClipTrailing();       // CLIP: drop trailing blanks (byte 32 only)
  void Concatenate();        // lower & top
  void ConcatenateReversed();  // top & lower
  int Compare();             // lower vs top by CompareText; both dropped

  // String functions on the top entry (missing n: -1 = length of the text).
  void Left(int n = -1);
  void Right(int n = -1);
  void Center(int n = -1);
  void Upper();
  void Lower();
  void Sub(int start, int count);  // count < 0: all that remains
  // INLIST: the top `items` entries are the items (deepest first), below
  // them the value; all are dropped and the 1-based position returned.
  int InList(int items);

  // Save the whole stack aside (empty stack: nothing) and put it back.
  struct Saved;
  std::unique_ptr<Saved> Save();
  void Restore(std::unique_ptr<Saved> saved);

 private:
  struct Entry {
    Kind kind = Kind::kRef;
    const char* data = nullptr;
    size_t length = 0;
    char inline_buf[kInlineSize] = {};
  };
  Entry& TopEntry();
  void Release(Entry& e);
  void ReplaceTop(std::string_view text);  // top becomes an owned copy
  Entry entries_[kCapacity];
  int count_ = 0;
};

struct StringStack::Saved {
  std::vector<std::string> texts;  // deepest first
};

// Assignment of a text to fixed-length storage (Part of value assignment).
void AssignString(char* dest, size_t n, std::string_view src);
void AssignCString(char* dest, size_t n, std::string_view src);
void FillString(char* dest, size_t n, StringStack::Fill fill);
void FillCString(char* dest, size_t n, StringStack::Fill fill);

// Text comparison through the locale's collation (and digraphs): the
// shorter text is padded with blanks; the first differing position decides
// by weight difference; equal weights there mean equal texts.
int CompareText(std::string_view a, std::string_view b);
// Case-insensitive form: lower-case letters mapped to upper first.
int CompareTextNoCase(std::string_view a, std::string_view b);

// Truth of a string condition: some character other than a blank.
bool StringIsTrue(std::string_view s);

}  // namespace pw
