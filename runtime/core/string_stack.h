// The string stack: how string results travel between statements.
//
// 32 entries; each refers to storage owned by someone else (kRef), owns a
// heap buffer (kOwned) or holds up to 20 characters inline (kInline). Texts
// of up to 20 characters never touch the heap. A push when the stack is full
// is not stored (generated code never nests that deep).
//
// Generated code keeps the stack balanced; should it not, an operation on
// a missing entry reads an empty text and changes nothing, and INLIST with
// too few entries empties the stack and answers 0. Each runtime thread has
// its own stack (TheStringStack()).
//
// Invariant: a kRef entry is only valid while the storage it names lives;
// MakeOwned() before that storage changes. kOwned and kInline texts belong
// to the stack and may be changed in place.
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

  // The marked source values of the clear operations.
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
  void PushLong(int64_t value);  // inline text
  void PushReal(double value);   // inline text; the rare 21-character one owned

  // A reference top of up to 20 characters moves inline, a longer one to
  // the heap; other tops are left as they are.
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

  void SetLength(size_t n);    // cut, or pad with blanks to n (owned)
  void ClipTrailing();         // CLIP: drop trailing blanks (byte 32 only)
  void Concatenate();          // lower & top
  void ConcatenateReversed();  // top & lower
  int Compare();               // lower vs top by CompareText; both dropped

  // String functions on the top entry (missing n: -1 = length of the text).
  // LEFT: leading blanks removed, left-aligned in n (a longer text keeps
  // its first n). RIGHT: trailing blanks removed, right-aligned (a longer
  // text keeps its last n). CENTER: both removed, centred, an odd surplus
  // on the left; a longer text loses characters from both ends, the odd
  // one from the right.
  void Left(int n = -1);
  void Right(int n = -1);
  void Center(int n = -1);
  void Upper();
  void Lower();
  // 1-based start; 0 counts as 1; negative counts from the end (-1 is the
  // last character) and stops at the beginning; past the end gives "".
  void Sub(int start, int count);  // count < 0: all that remains
  // INLIST: the top `items` entries are the items (deepest first), below
  // them the value; all are dropped and the 1-based position returned.
  int InList(int items);

  // Save copies every entry's text aside (empty stack: nothing) and leaves
  // the stack as it is; Restore replaces the whole stack by the saved
  // texts (owned copies; nothing: an empty stack).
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
  // Top becomes `text` laid into `width` blanks at `offset` (negative: the
  // text loses its first characters); `text` may lie inside the top.
  void LayOutTop(std::string_view text, size_t width, ptrdiff_t offset);
  Entry entries_[kCapacity];
  int count_ = 0;
};

struct StringStack::Saved {
  std::vector<std::string> texts;  // deepest first
};

// Assignment of a text to fixed-length storage. STRING(n): the first
// min(n, length) characters, then blanks. CSTRING(n): at most n - 1
// characters and a NUL. The source may overlap the target.
void AssignString(char* dest, size_t n, std::string_view src);
void AssignCString(char* dest, size_t n, std::string_view src);
// The clear values: a STRING is filled with blanks, bytes 0 or bytes 255; a
// CSTRING becomes empty (all bytes 0) or n - 1 bytes 255 and a NUL.
void FillString(char* dest, size_t n, StringStack::Fill fill);
void FillCString(char* dest, size_t n, StringStack::Fill fill);

// Text comparison through the locale's collation: the shorter text is
// padded with blanks; the first differing position decides by weight
// difference (only the sign is meant); equal weights there mean equal
// texts. When digraphs are set, a differing character that begins one is
// first replaced by its two-character expansion and the scan goes on over
// the expansion (each character expands at most once).
int CompareText(std::string_view a, std::string_view b);
// Case-insensitive form: lower-case letters are mapped to upper case
// first, and positions of equal weight are passed over, so every position
// up to the end of the longer text (against blanks) is looked at.
int CompareTextNoCase(std::string_view a, std::string_view b);

// Truth of a string condition: some character other than a blank.
bool StringIsTrue(std::string_view s);

}  // namespace pw
