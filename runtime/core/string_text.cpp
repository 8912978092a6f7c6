// Text assignment to fixed-length storage, collated comparison and the
// truth of a string.
#include <cstring>

#include "core/locale.h"
#include "core/string_stack.h"

namespace pw {

void AssignString(char* dest, size_t n, std::string_view src) {
  const size_t copied = std::min(n, src.size());
  if (copied) std::memmove(dest, src.data(), copied);  // the source may be the target itself
  std::memset(dest + copied, ' ', n - copied);
}

void AssignCString(char* dest, size_t n, std::string_view src) {
  if (n == 0) return;
  const size_t copied = std::min(n - 1, src.size());
  if (copied) std::memmove(dest, src.data(), copied);
  dest[copied] = '\0';
}

void FillString(char* dest, size_t n, StringStack::Fill fill) {
  const int byte = fill == StringStack::Fill::kBlank ? ' ' : fill == StringStack::Fill::kLow ? 0 : 0xFF;
  std::memset(dest, byte, n);
}

void FillCString(char* dest, size_t n, StringStack::Fill fill) {
  if (n == 0) return;
  if (fill == StringStack::Fill::kHigh) {
    std::memset(dest, 0xFF, n - 1);
    dest[n - 1] = '\0';
  } else {
    std::memset(dest, 0, n);
  }
}

namespace {

// Reads one text for the comparison: its characters, then blanks for ever;
// a digraph expansion leaves its second character pending.
struct Cursor {
  std::string_view text;
  size_t pos = 0;
  int pending = -1;

  bool AtEnd() const { return pending < 0 && pos >= text.size(); }
  // Returns the next character; `from_text` tells whether it may expand.
  uint8_t Next(bool& from_text) {
    from_text = false;
    if (pending >= 0) {
      const auto c = static_cast<uint8_t>(pending);
      pending = -1;
      return c;
    }
    if (pos >= text.size()) return ' ';
    from_text = true;
    return static_cast<uint8_t>(text[pos++]);
  }
};

// The digraph that `c` begins, or null.
const std::string* DigraphOf(const LocaleTables& loc, uint8_t c) {
  for (const std::string& d : loc.digraphs)
    if (d.size() >= 3 && static_cast<uint8_t>(d[0]) == c) return &d;
  return nullptr;
}

uint8_t Upper(const LocaleTables& loc, uint8_t c) {
  return (loc.char_class[c] & kLowerLetter) ? loc.case_partner[c] : c;
}

// Case-sensitive: the first differing position decides, equal weights
// there meaning equal texts. Case-insensitive: letters go to upper case,
// and positions of equal weight are passed over.
int Compare(std::string_view a, std::string_view b, bool no_case) {
  const LocaleTables& loc = Locale();
  // A common prefix of identical bytes decides nothing in either mode.
  size_t same = 0;
  const size_t common = std::min(a.size(), b.size());
  while (same < common && a[same] == b[same]) ++same;
  Cursor ca{a, same}, cb{b, same};
  const bool digraphs = !loc.digraphs.empty();
  while (!ca.AtEnd() || !cb.AtEnd()) {
    bool xa, xb;
    uint8_t x = ca.Next(xa), y = cb.Next(xb);
    if (no_case) {
      x = Upper(loc, x);
      y = Upper(loc, y);
    }
    if (x == y) continue;
    if (digraphs) {
      // Each side expands at most once here; the expansion's second
      // character is compared at the next step.
      if (const std::string* d = xa ? DigraphOf(loc, x) : nullptr) {
        x = static_cast<uint8_t>((*d)[1]);
        ca.pending = static_cast<uint8_t>((*d)[2]);
      }
      if (const std::string* d = xb ? DigraphOf(loc, y) : nullptr) {
        y = static_cast<uint8_t>((*d)[1]);
        cb.pending = static_cast<uint8_t>((*d)[2]);
      }
      if (no_case) {
        x = Upper(loc, x);
        y = Upper(loc, y);
      }
      if (x == y) continue;
    }
    const int diff = static_cast<int>(loc.collation[x]) - static_cast<int>(loc.collation[y]);
    if (diff != 0 || !no_case) return diff;
  }
  return 0;
}

}  // namespace

int CompareText(std::string_view a, std::string_view b) { return Compare(a, b, false); }
int CompareTextNoCase(std::string_view a, std::string_view b) { return Compare(a, b, true); }

bool StringIsTrue(std::string_view s) { return s.find_first_not_of(' ') != std::string_view::npos; }

}  // namespace pw
