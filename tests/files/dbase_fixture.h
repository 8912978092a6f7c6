// The export layout (TALLY) declared for the dBase driver, a pinned clock
// and a temporary folder.
//
// Record (162 bytes): 1 DATE @0, 2 COMMENT STRING(50) @4, 3 CATEGORY
// STRING(20) @54, 4 PLACE STRING(20) @74, 5 FIRM STRING(25) @94, 6 PERSON
// STRING(20) @119, 7 COST REAL "COST=N(15.2)" @139, 8 ARRIVAL REAL
// "ARRIVAL=N(15.2)" @147, 9 FLAGARCOST STRING(7) @155.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/value.h"
#include "files/dat_fixture.h"
#include "files/dispatch.h"
#include "files/drivers.h"
#include "files/file_decl.h"

namespace pw::files::dbase::testing {

// The temporary folder and byte helpers the data-file tests use.
using files::testing::ReadBytes;
using files::testing::TempDir;
using files::testing::WriteBytes;

// Today is 5 March 2026 while a PinnedClock lives.
class PinnedClock : public LocalClock {
 public:
  // The constructor installs this clock and the destructor clears it to null, so it must outlive
  // every file operation that reads today's date.
  PinnedClock() { SetLocalClock(this); }
  ~PinnedClock() override { SetLocalClock(nullptr); }
  void Now(DateRecord& date, TimeRecord& time) const override {
    // The date and time records are reset first, so only year, month and day carry values.
    date = DateRecord{};
    date.year = 2026;
    date.month = 3;
    date.day = 5;
    time = {};
  }
};

// Holds one row of the nine columns. Text comes back with trailing spaces trimmed, so only values
// without trailing spaces round-trip exactly.
struct TallyRow {
  int32_t day = 0;                                     // day number; 0 no date
  std::string comment, category, place, firm, person;  // code page 1251
  double cost = 0, arrival = 0;
  std::string kind;
};

// A row with only a date and a comment.
inline TallyRow Note(int32_t day, std::string comment) {
  // Every other field keeps its default: empty text and zero amounts.
  TallyRow r;
  r.day = day;
  r.comment = std::move(comment);
  return r;
}

// FileDecl points into this object's record buffer, layout and field array. A copy or move would
// leave the declaration pointing at the old object.
class TallyFile {
 public:
  static constexpr uint32_t kSize = 162;

  // By default only kFileReclaim is set. The driver test adds kFileOem for the DOS code page file.
  explicit TallyFile(const std::string& name, uint32_t attributes = kFileReclaim) : name_(name) {
    fields_ = {
        FieldDecl{kDate, 0, 4, 0, 0, "TLY2:Date"},
        FieldDecl{kString, 4, 50, 0, 0, "TLY2:Comment"},
        FieldDecl{kString, 54, 20, 0, 0, "TLY2:Category"},
        FieldDecl{kString, 74, 20, 0, 0, "TLY2:Place"},
        FieldDecl{kString, 94, 25, 0, 0, "TLY2:Firm"},
        FieldDecl{kString, 119, 20, 0, 0, "TLY2:Person"},
        FieldDecl{kReal, 139, 8, 0, 0, "TLY2:Cost", "COST=N(15.2)"},
        FieldDecl{kReal, 147, 8, 0, 0, "TLY2:Arrival", "ARRIVAL=N(15.2)"},
        FieldDecl{kString, 155, 7, 0, 0, "TLY2:FlagArCost"},
    };
    layout_.record_size = kSize;
    layout_.fields = fields_;
    file.entry = &DbaseEntry;
    // The name is kept as a member because TextRef refers to its characters.
    file.name = TextRef{name_.data(), static_cast<uint32_t>(name_.size())};
    file.label = "TALLY";
    file.attributes = attributes;
    file.record = record_.data();
    file.layout = &layout_;
    file.fixed = kOwnerFixed | kDriverStringFixed;
  }

  void Set(const TallyRow& r) {
    // The record is filled with spaces first, so shorter text is space-padded. Day 0 stores four
    // zero bytes instead of a packed date.
    record_.fill(' ');
    if (r.day == 0) {
      StoreU32(record_.data(), 0);
    } else {
      DayToPackedDate(r.day, record_.data());
    }
    Text(4, 50, r.comment);
    Text(54, 20, r.category);
    Text(74, 20, r.place);
    Text(94, 25, r.firm);
    Text(119, 20, r.person);
    StoreF64(record_.data() + 139, r.cost);
    StoreF64(record_.data() + 147, r.arrival);
    Text(155, 7, r.kind);
  }
  TallyRow Get() const {
    TallyRow r;
    // Four zero bytes read back as day 0, mirroring Set.
    r.day = LoadU32(record_.data()) == 0 ? 0 : PackedDateToDay(record_.data());
    r.comment = Clip(4, 50);
    r.category = Clip(54, 20);
    r.place = Clip(74, 20);
    r.firm = Clip(94, 25);
    r.person = Clip(119, 20);
    r.cost = LoadF64(record_.data() + 139);
    r.arrival = LoadF64(record_.data() + 147);
    r.kind = Clip(155, 7);
    return r;
  }
  int Add(const TallyRow& r) {
    Set(r);
    return files::Add(file);
  }

  FileDecl file;

 private:
  // Copies at most width bytes with no terminator. A 60-character comment keeps its first 50.
  void Text(size_t at, size_t width, const std::string& s) {
    std::memcpy(record_.data() + at, s.data(), std::min(width, s.size()));
  }
  // Trailing spaces are removed, so padding added by Set and the driver disappears on read.
  std::string Clip(size_t at, size_t width) const {
    std::string s(reinterpret_cast<const char*>(record_.data() + at), width);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  std::string name_;
  std::array<FieldDecl, 9> fields_;
  RecordLayout layout_;
  std::array<uint8_t, kSize> record_{};
};

inline bool operator==(const TallyRow& a, const TallyRow& b) {
  return a.day == b.day && a.comment == b.comment && a.category == b.category && a.place == b.place &&
         a.firm == b.firm && a.person == b.person && a.cost == b.cost && a.arrival == b.arrival &&
         a.kind == b.kind;
}

}  // namespace pw::files::dbase::testing
