// POSITION, RESET and REGET on the keyed driver: resuming a sequence in
// record order and in both kinds of key, in both directions, after the
// record was deleted, in a second table of the same file, and positions
// that must be refused.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "files/keyed/page_store.h"
#include "keyed_fixture.h"

namespace pw::files::keyed {
namespace {

using testing::People;
using testing::TempFolder;

class KeyedPosition : public testing::DriverTest {};

// Records in the order added (record numbers ascending). The target, 40,
// stands in a different place in each order:
//   record order   50 10 40 30 20
//   by number      10 20 30 40 50
//   by name (dup)  10(a) 50(b) 40(b) 30(b) 20(c)
const std::vector<std::pair<int, std::string>> kRows = {{50, "b"}, {10, "a"}, {40, "b"}, {30, "B"}, {20, "c"}};
constexpr int kTarget = 40;
constexpr int kEnd = -1;  // the sequence ended (33)

void AddRows(People& p) {
  for (auto& [n, name] : kRows) {
    p.Set(n, name, n, "memo " + std::to_string(n));
    ASSERT_EQ(Add(p.file), 0);
  }
}

enum class Order { kRecord, kUnique, kDup };

int StartSequence(People& p, Order order) {
  switch (order) {
    case Order::kRecord: return Set(p.file);
    case Order::kUnique: return Set(p.keys[0]);
    case Order::kDup: return Set(p.keys[1]);
  }
  return -1;
}

// The next two records (or kEnd) in the direction asked.
std::vector<int> TwoSteps(People& p, bool forward) {
  std::vector<int> seen;
  for (int i = 0; i < 2; ++i) {
    int rc = forward ? Next(p.file) : Previous(p.file);
    if (rc != 0) {
      EXPECT_EQ(rc, 33);
      seen.push_back(kEnd);
      break;
    }
    seen.push_back(p.Number());
  }
  return seen;
}

struct ResumeCase {
  const char* name;
  Order order;
  bool forward;
  bool deleted;  // the positioned record is deleted before RESET
  std::vector<int> expect;
};

TEST_F(KeyedPosition, ResetResumesWhereThePositionWas) {
  const std::vector<ResumeCase> cases = {
      {"record order, forward", Order::kRecord, true, false, {40, 30}},
      {"record order, backward", Order::kRecord, false, false, {40, 10}},
      {"record order, deleted, forward", Order::kRecord, true, true, {30, 20}},
      {"record order, deleted, backward", Order::kRecord, false, true, {10, 50}},
      {"unique key, forward", Order::kUnique, true, false, {40, 50}},
      {"unique key, backward", Order::kUnique, false, false, {40, 30}},
      {"unique key, deleted, forward", Order::kUnique, true, true, {50, kEnd}},
      {"unique key, deleted, backward", Order::kUnique, false, true, {30, 20}},
      {"duplicates, forward", Order::kDup, true, false, {40, 30}},
      {"duplicates, backward", Order::kDup, false, false, {40, 50}},
      {"duplicates, deleted, forward", Order::kDup, true, true, {30, 20}},
      {"duplicates, deleted, backward", Order::kDup, false, true, {50, 10}},
  };
  int file_no = 0;
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    People p(dir.File("resume" + std::to_string(file_no++)));
    ASSERT_EQ(Create(p.file), 0);
    ASSERT_EQ(Open(p.file), 0);
    AddRows(p);
    ASSERT_EQ(StartSequence(p, c.order), 0);
    while (Next(p.file) == 0 && p.Number() != kTarget) {
    }
    ASSERT_EQ(p.Number(), kTarget);
    std::string pos = Position(p.file);
    ASSERT_EQ(ErrorCode(), 0);
    // Kept in a blank-padded STRING, as a browse keeps it.
    pos.resize(512, ' ');
    // Move elsewhere: another order, another current record.
    ASSERT_EQ(Set(p.keys[0]), 0);
    ASSERT_EQ(Next(p.file), 0);
    if (c.deleted) {
      p.Set(kTarget, "", 0);
      ASSERT_EQ(Get(p.file, p.keys[0]), 0);
      ASSERT_EQ(Delete(p.file), 0);
    }
    ASSERT_EQ(Reset(p.file, pos), 0);
    EXPECT_EQ(TwoSteps(p, c.forward), c.expect);
    Close(p.file);
  }
}

// Positions of the first and the last record of each order: RESET and a
// step outwards gives that record, then the end (33); when the record was
// deleted meanwhile, the end at once.
TEST_F(KeyedPosition, ResetAtEitherEndOfTheOrder) {
  struct EndCase {
    const char* name;
    Order order;
    bool last;  // the last record of the order, else the first
    bool deleted;
    std::vector<int> expect;  // stepping outwards after RESET
  };
  // record order 50 10 40 30 20; by number 10 .. 50; by name 10 50 40 30 20
  const std::vector<EndCase> cases = {
      {"record order, last", Order::kRecord, true, false, {20, kEnd}},
      {"record order, first", Order::kRecord, false, false, {50, kEnd}},
      {"record order, last deleted", Order::kRecord, true, true, {kEnd}},
      {"unique key, last", Order::kUnique, true, false, {50, kEnd}},
      {"unique key, first", Order::kUnique, false, false, {10, kEnd}},
      {"unique key, first deleted", Order::kUnique, false, true, {kEnd}},
      {"duplicates, last", Order::kDup, true, false, {20, kEnd}},
      {"duplicates, first", Order::kDup, false, false, {10, kEnd}},
      {"duplicates, last deleted", Order::kDup, true, true, {kEnd}},
  };
  int file_no = 0;
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    People p(dir.File("ends" + std::to_string(file_no++)));
    ASSERT_EQ(Create(p.file), 0);
    ASSERT_EQ(Open(p.file), 0);
    AddRows(p);
    ASSERT_EQ(StartSequence(p, c.order), 0);
    ASSERT_EQ(c.last ? Previous(p.file) : Next(p.file), 0);
    const int target = p.Number();
    ASSERT_EQ(target, c.expect.size() > 1 ? c.expect[0] : target);
    std::string pos = Position(p.file);
    ASSERT_EQ(ErrorCode(), 0);
    if (c.deleted) {
      ASSERT_EQ(Delete(p.file), 0);
    }
    ASSERT_EQ(Reset(p.file, pos), 0);
    EXPECT_EQ(TwoSteps(p, c.last), c.expect);
    // After the end, the other direction still finds the neighbours.
    ASSERT_EQ(Reset(p.file, pos), 0);
    std::vector<int> back = TwoSteps(p, !c.last);
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back[0], c.deleted ? back[0] : target);
    if (c.deleted) {
      EXPECT_NE(back[0], target);
    }
    Close(p.file);
  }
}

TEST_F(KeyedPosition, ResetOfAKeyTakesTheRecordsPlaceFromAnyPosition) {
  People p(dir.File("other"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  AddRows(p);
  // A record-order position given to the duplicate key: the record's place there.
  ASSERT_EQ(Set(p.file), 0);
  while (Next(p.file) == 0 && p.Number() != kTarget) {
  }
  std::string by_record = Position(p.file);
  ASSERT_EQ(Reset(p.keys[1], by_record), 0);
  EXPECT_EQ(TwoSteps(p, true), (std::vector<int>{40, 30}));
  // POSITION(key) while reading in record order gives that key's position.
  ASSERT_EQ(Set(p.file), 0);
  while (Next(p.file) == 0 && p.Number() != kTarget) {
  }
  std::string by_name = Position(p.keys[1]);
  ASSERT_EQ(ErrorCode(), 0);
  ASSERT_EQ(Reset(p.file, by_name), 0);  // RESET(file) follows the position's key
  EXPECT_EQ(TwoSteps(p, false), (std::vector<int>{40, 50}));
  // The unique key from a duplicate-key position.
  ASSERT_EQ(Reset(p.keys[0], by_name), 0);
  EXPECT_EQ(TwoSteps(p, true), (std::vector<int>{40, 50}));
  // A record that is gone has no place in another key.
  p.Set(kTarget, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  ASSERT_EQ(Delete(p.file), 0);
  EXPECT_EQ(Reset(p.keys[0], by_name), 35);
  EXPECT_EQ(Reset(p.keys[1], by_name), 0);  // its own key keeps the value
  EXPECT_EQ(TwoSteps(p, true), (std::vector<int>{30, 20}));
  Close(p.file);
}

TEST_F(KeyedPosition, RegetReadsThePositionedRecordOrFails35) {
  People p(dir.File("reget"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  AddRows(p);
  ASSERT_EQ(Set(p.keys[1]), 0);
  while (Next(p.file) == 0 && p.Number() != kTarget) {
  }
  std::string by_name = Position(p.file);
  std::string by_number = Position(p.keys[0]);
  ASSERT_EQ(Set(p.file), 0);
  ASSERT_EQ(Next(p.file), 0);
  ASSERT_EQ(Next(p.file), 0);
  ASSERT_EQ(p.Number(), 10);
  ASSERT_EQ(Reget(p.file, by_name), 0);
  EXPECT_EQ(p.Number(), kTarget);
  EXPECT_EQ(p.Notes(), "memo 40");
  // REGET leaves the sequence where it was and makes the record current.
  ASSERT_EQ(Next(p.file), 0);
  EXPECT_EQ(p.Number(), 40);
  p.Set(10, "", 0);
  ASSERT_EQ(Get(p.file, p.keys[0]), 0);
  ASSERT_EQ(Reget(p.keys[0], by_number), 0);
  EXPECT_EQ(p.Number(), kTarget);
  ASSERT_EQ(Delete(p.file), 0);  // the current record is the one REGET read
  // Deleted: 35, and the buffer keeps what it held.
  p.Set(77, "kept", 0);
  EXPECT_EQ(Reget(p.file, by_name), 35);
  EXPECT_EQ(Reget(p.keys[1], by_number), 35);
  EXPECT_EQ(p.Number(), 77);
  EXPECT_EQ(p.Name(), "kept");
  Close(p.file);
}

TEST_F(KeyedPosition, SecondTableOfTheFileKeepsItsOwnPositions) {
  People a(dir.File("two\\!FIRST"));
  People b(dir.File("two\\!SECOND"));
  ASSERT_EQ(Create(a.file), 0);
  ASSERT_EQ(Create(b.file), 0);
  ASSERT_EQ(Open(a.file), 0);
  ASSERT_EQ(Open(b.file), 0);
  // Interleaved adds: the tables' record numbers interleave too.
  for (int n = 1; n <= 40; ++n) {
    a.Set(n, "a" + std::to_string(n % 3), n);
    ASSERT_EQ(Add(a.file), 0);
    b.Set(100 + n, "b" + std::to_string(n % 4), n);
    ASSERT_EQ(Add(b.file), 0);
  }
  ASSERT_EQ(Set(b.keys[1]), 0);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(Next(b.file), 0);
  const int at = b.Number();
  std::vector<int> rest;
  while (Next(b.file) == 0) rest.push_back(b.Number());
  std::string b_pos;
  ASSERT_EQ(Set(b.keys[1]), 0);
  while (Next(b.file) == 0 && b.Number() != at) {
  }
  b_pos = Position(b.file);
  ASSERT_EQ(Set(a.file), 0);
  ASSERT_EQ(Next(a.file), 0);
  std::string a_pos = Position(a.file);
  // Another table's position is not this table's.
  EXPECT_EQ(Reset(b.file, a_pos), 35);
  EXPECT_EQ(Reget(b.file, a_pos), 35);
  EXPECT_EQ(Reset(a.file, b_pos), 35);
  ASSERT_EQ(Reset(b.file, b_pos), 0);
  ASSERT_EQ(Next(b.file), 0);
  EXPECT_EQ(b.Number(), at);
  std::vector<int> seen;
  while (Next(b.file) == 0) seen.push_back(b.Number());
  EXPECT_EQ(seen, rest);
  // A second declaration of the same table takes the position back.
  People b2(dir.File("two\\!second"));
  ASSERT_EQ(Open(b2.file), 0);
  ASSERT_EQ(Reget(b2.file, b_pos), 0);
  EXPECT_EQ(b2.Number(), at);
  Close(b2.file);
  Close(a.file);
  Close(b.file);
}

TEST_F(KeyedPosition, ResetAcrossManyPagesWalksToBothEnds) {
  People p(dir.File("many"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  ASSERT_EQ(Stream(p.file), 0);
  const int n = 3000;
  for (int i = 0; i < n; ++i) {
    p.Set(i, "name" + std::to_string(i % 5), i, std::string(i % 7 * 40, 'm'));
    ASSERT_EQ(Add(p.file), 0);
  }
  ASSERT_EQ(Flush(p.file), 0);
  // The 1000th record in name order, among many equal names.
  ASSERT_EQ(Set(p.keys[1]), 0);
  std::vector<int> order;
  while (Next(p.file) == 0) order.push_back(p.Number());
  ASSERT_EQ(order.size(), static_cast<size_t>(n));
  ASSERT_EQ(Set(p.keys[1]), 0);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Next(p.file), 0);
  std::string pos = Position(p.file);
  ASSERT_EQ(Reset(p.file, pos), 0);
  std::vector<int> forward;
  while (Next(p.file) == 0) forward.push_back(p.Number());
  EXPECT_EQ(forward, std::vector<int>(order.begin() + 999, order.end()));
  ASSERT_EQ(Reset(p.file, pos), 0);
  std::vector<int> backward;
  while (Previous(p.file) == 0) backward.push_back(p.Number());
  EXPECT_EQ(backward, std::vector<int>(order.rend() - 1000, order.rend()));
  Close(p.file);
}

TEST_F(KeyedPosition, MalformedPositionsAre35) {
  People p(dir.File("bad"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  AddRows(p);
  ASSERT_EQ(Set(p.keys[0]), 0);
  ASSERT_EQ(Next(p.file), 0);
  const std::string good = Position(p.file);
  ASSERT_EQ(good[0], 'K');
  ASSERT_EQ(Set(p.file), 0);
  ASSERT_EQ(Next(p.file), 0);
  const std::string record = Position(p.file);
  ASSERT_EQ(record.size(), 17u);
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"all blank", std::string(40, ' ')},
      {"empty", ""},
      {"unknown kind", "X" + record.substr(1)},
      {"record position cut short", record.substr(0, 16)},
      {"record position too long", record + "00"},
      {"not hexadecimal", record.substr(0, 16) + "G"},
      {"small letters", "r" + record.substr(1)},
      {"record number 0", record.substr(0, 9) + "00000000"},
      {"key number past the keys", good.substr(0, 9) + "07" + good.substr(11)},
      {"key value cut short", good.substr(0, good.size() - 2)},
      {"key value too long", good + "00"},
      {"blank inside", record.substr(0, 8) + " " + record.substr(9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Reset(p.file, c.text), 35);
    EXPECT_EQ(Reset(p.keys[0], c.text), 35);
    EXPECT_EQ(Reget(p.file, c.text), 35);
  }
  // Trailing NULs and blanks are not part of it.
  EXPECT_EQ(Reget(p.file, record + std::string(3, '\0') + "  "), 0);
  Close(p.file);
}

TEST_F(KeyedPosition, PositionNeedsACurrentRecord) {
  People p(dir.File("none"));
  ASSERT_EQ(Create(p.file), 0);
  ASSERT_EQ(Open(p.file), 0);
  AddRows(p);
  Close(p.file);
  ASSERT_EQ(Open(p.file), 0);
  EXPECT_EQ(Position(p.file), "");
  EXPECT_EQ(ErrorCode(), 33);
  ASSERT_EQ(Set(p.file), 0);
  ASSERT_EQ(Next(p.file), 0);
  ASSERT_EQ(Delete(p.file), 0);
  Position(p.keys[0]);
  EXPECT_EQ(ErrorCode(), 33);
  Close(p.file);
}

}  // namespace
}  // namespace pw::files::keyed
