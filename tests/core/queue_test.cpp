/*
 * Tests Queue, an in-memory list of fixed-size records that works through a buffer owned by the
 * caller. Add, AddAt and Put copy the buffer into the list; Get and GetByKey copy an entry back
 * out; Pointer holds the 1-based position last touched, or 0. A key is a list of 1-based field
 * numbers, negative for descending, resolved against the field descriptors given to the
 * constructor. Each operation clears and then sets the shared ErrorCode, and Changes counts
 * successful modifications. The tag byte in each row lets tests check order and stability.
 */
#include "core/queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/locale.h"

namespace pw {
namespace {

using Keys = std::vector<int>;

// A record of STRING(4) name, LONG number and a tag byte telling entries
// with equal keys apart.
struct Row {
  char name[4];
  uint8_t number[4];
  uint8_t tag;
};
// Every member is made of bytes, so there is no padding and the offsets 0, 4 and 8 match the field
// descriptors below.
static_assert(sizeof(Row) == 9);

class QueueTest : public ::testing::Test {
 protected:
  // The locale collation is global, and one test changes it. Resetting it before and after each
  // test, and clearing the error, keeps tests independent.
  void SetUp() override {
    ResetLocale();
    ClearError();
  }
  void TearDown() override { ResetLocale(); }

  void Set(const char* name, int32_t number = 0, uint8_t tag = 0) {
    std::memset(row_.name, ' ', sizeof row_.name);
    // The name is truncated to 4 bytes and padded with blanks, as a STRING field expects.
    std::memcpy(row_.name, name, std::min(std::strlen(name), sizeof row_.name));
    StoreU32(row_.number, static_cast<uint32_t>(number));
    row_.tag = tag;
  }
  std::string Name() const {
    std::string s(row_.name, sizeof row_.name);
    // Trailing blanks are trimmed. An all-blank name gives npos + 1, which is 0, so the result is
    // empty.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  int32_t Number() const { return static_cast<int32_t>(LoadU32(row_.number)); }
  // The tags of all entries in list order (reads every entry into the buffer).
  std::vector<int> Tags() {
    std::vector<int> tags;
    for (int64_t p = 1; p <= q_.Records(); ++p) {
      q_.Get(p);
      tags.push_back(row_.tag);
    }
    return tags;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int64_t p = 1; p <= q_.Records(); ++p) {
      q_.Get(p);
      names.push_back(Name());
    }
    return names;
  }

  Row row_{};
  // Key numbers in these tests refer to these fields in order: 1 is the name, 2 the number, 3 the
  // tag.
  Queue q_{&row_, sizeof row_, {{kString, 0, 4, 0}, {kLong, 4, 4, 0}, {kByte, 8, 1, 0}}};
};

// On an empty list, Get, GetByKey and Delete each fail with kEntryNotFound and change nothing.
TEST_F(QueueTest, EmptyQueue) {
  EXPECT_EQ(q_.Records(), 0);
  EXPECT_EQ(q_.Pointer(), 0);
  q_.Get(1);
  EXPECT_EQ(ErrorCode(), kEntryNotFound);
  EXPECT_EQ(q_.Records(), 0);
  q_.GetByKey(Keys{1});
  EXPECT_EQ(ErrorCode(), kEntryNotFound);
  q_.Delete();
  EXPECT_EQ(ErrorCode(), kEntryNotFound);
  EXPECT_EQ(q_.Changes(), 0u);
}

TEST_F(QueueTest, AddAppendsAndGetCopiesBack) {
  Set("a", 1, 1);
  q_.Add();
  Set("b", 2, 2);
  q_.Add();
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(q_.Records(), 2);
  EXPECT_EQ(q_.Pointer(), 2);
  Set("zz", 99, 9);  // the buffer changes; the entries do not
  q_.Get(1);
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Name(), "a");
  EXPECT_EQ(Number(), 1);
  EXPECT_EQ(q_.Pointer(), 1);
}

TEST_F(QueueTest, GetOutsideTheList) {
  for (int i = 1; i <= 3; ++i) {
    Set("x", i, static_cast<uint8_t>(i));
    q_.Add();
  }
  q_.Get(2);
  struct Case {
    const char* name;
    int64_t position;
    int64_t pointer_after;
  } cases[] = {
      {"beyond the end keeps the pointer", 4, 2},
      {"negative keeps the pointer", -1, 2},
      {"zero clears the pointer", 0, 0},
  };
  // Tag 77 is written after the valid Get(2), so it shows whether a failed Get overwrote the
  // buffer. Beyond the end and negative positions keep the pointer; only 0 clears it.
  for (const auto& c : cases) {
    q_.Get(2);
    row_.tag = 77;
    q_.Get(c.position);
    EXPECT_EQ(ErrorCode(), kEntryNotFound) << c.name;
    EXPECT_EQ(q_.Pointer(), c.pointer_after) << c.name;
    EXPECT_EQ(row_.tag, 77) << c.name;  // the buffer is untouched
  }
}

TEST_F(QueueTest, AddAtPosition) {
  struct Case {
    const char* name;
    int64_t position;
    std::vector<int> order;
    int64_t pointer;
  } cases[] = {
      {"first", 1, {9, 1, 2, 3}, 1},           {"middle", 2, {1, 9, 2, 3}, 2},
      {"before the last", 3, {1, 2, 9, 3}, 3}, {"zero appends", 0, {1, 2, 3, 9}, 4},
      {"beyond appends", 8, {1, 2, 3, 9}, 4},  {"negative appends", -2, {1, 2, 3, 9}, 4},
  };
  for (const auto& c : cases) {
    // Free gives each case a fresh list of three. AddAt inserts before the given position, and any
    // position outside 1..3 appends; the pointer lands on the new entry.
    q_.Free();
    for (int i = 1; i <= 3; ++i) {
      Set("x", 0, static_cast<uint8_t>(i));
      q_.Add();
    }
    Set("x", 0, 9);
    q_.AddAt(c.position);
    EXPECT_EQ(q_.Pointer(), c.pointer) << c.name;
    EXPECT_EQ(Tags(), c.order) << c.name;
  }
}

// Worked example: A("b") is at 1; B("a") sorts before it, so the pointer is 1; C("b") goes after
// the equal A, so the pointer is 3. The order is B, A, C.
TEST_F(QueueTest, KeyedAddGoesAfterEqualEntries) {
  Set("b", 0, 'A');
  q_.Add(Keys{1});
  Set("a", 0, 'B');
  q_.Add(Keys{1});
  EXPECT_EQ(q_.Pointer(), 1);
  Set("b", 0, 'C');
  q_.Add(Keys{1});
  EXPECT_EQ(q_.Pointer(), 3);
  EXPECT_EQ(Tags(), (std::vector<int>{'B', 'A', 'C'}));
}

TEST_F(QueueTest, KeyedAddKeepsOrderAgainstAModel) {
  std::mt19937 rng(7);
  std::vector<std::pair<int, int>> model;  // (key, tag) in expected order
  for (int tag = 0; tag < 200; ++tag) {
    const int key = static_cast<int>(rng() % 20) - 10;
    Set("k", key, static_cast<uint8_t>(tag));
    q_.Add(Keys{-2});  // descending by number
    // The new entry goes just before the first one with a smaller key. That is descending order
    // with each new entry placed after the entries equal to it, and the list must match this
    // model.
    auto at = std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first < key; });
    model.insert(at, {key, tag});
  }
  std::vector<int> expected;
  for (const auto& m : model) expected.push_back(m.second);
  EXPECT_EQ(Tags(), expected);
}

TEST_F(QueueTest, GetByKeyFindsTheFirstEqualEntry) {
  for (const char* name : {"a", "b", "b", "c"}) {
    // Each tag equals the entry's position, so the tag that is copied back shows which entry was
    // found.
    Set(name, 0, static_cast<uint8_t>(q_.Records() + 1));
    q_.Add();
  }
  Set("b");
  q_.GetByKey(Keys{1});
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(q_.Pointer(), 2);
  EXPECT_EQ(row_.tag, 2);

  Set("bb", 5, 0);
  q_.GetByKey(Keys{1});
  EXPECT_EQ(ErrorCode(), kEntryNotFound);
  EXPECT_EQ(q_.Pointer(), 2);
  EXPECT_EQ(Name(), "bb");  // the buffer is untouched

  // An empty key list fails with kEntryNotFound rather than the invalid-key error.
  q_.GetByKey(Keys{});
  EXPECT_EQ(ErrorCode(), kEntryNotFound);
}

TEST_F(QueueTest, GetByKeyAgainstAModel) {
  std::mt19937 rng(11);
  std::vector<int> keys;
  // Only even keys are stored, so each odd probe must miss. The probes -1 and 121 fall outside the
  // stored range.
  for (int i = 0; i < 300; ++i) keys.push_back(static_cast<int>(rng() % 60) * 2);  // even keys only
  std::sort(keys.begin(), keys.end());
  for (size_t i = 0; i < keys.size(); ++i) {
    Set("k", keys[i], static_cast<uint8_t>(i));
    q_.Add();
  }
  for (int probe = -1; probe <= 121; ++probe) {
    Set("k", probe, 0);
    q_.GetByKey(Keys{2});
    auto first = std::lower_bound(keys.begin(), keys.end(), probe);
    if (first != keys.end() && *first == probe) {
      EXPECT_EQ(ErrorCode(), 0) << probe;
      // lower_bound finds the first of a run of equal keys, so GetByKey must also return the first
      // match, not any match.
      EXPECT_EQ(q_.Pointer(), first - keys.begin() + 1) << probe;
      EXPECT_EQ(Number(), probe);
    } else {
      EXPECT_EQ(ErrorCode(), kEntryNotFound) << probe;
    }
  }
}

TEST_F(QueueTest, SortIsStableAndMultiField) {
  std::mt19937 rng(3);
  std::vector<std::tuple<std::string, int, int>> model;
  // "a " equals "a" because trailing blanks are padding, so the model keeps only the first
  // character.
  const char* names[] = {"b", "a", "c", "a "};  // "a" and "a " are equal strings
  for (int tag = 0; tag < 150; ++tag) {
    const char* name = names[rng() % 4];
    const int number = static_cast<int>(rng() % 5);
    Set(name, number, static_cast<uint8_t>(tag));
    q_.Add();
    model.emplace_back(std::string(name).substr(0, 1), number, tag);
  }
  // The keys sort by name ascending, then by number descending. std::stable_sort on the model
  // keeps tag order among ties, which Sort must match.
  q_.Sort(Keys{1, -2});
  std::stable_sort(model.begin(), model.end(), [](const auto& x, const auto& y) {
    if (std::get<0>(x) != std::get<0>(y)) return std::get<0>(x) < std::get<0>(y);
    return std::get<1>(x) > std::get<1>(y);
  });
  std::vector<int> expected;
  for (const auto& m : model) expected.push_back(std::get<2>(m));
  EXPECT_EQ(Tags(), expected);
}

TEST_F(QueueTest, SortOfEqualKeysKeepsOrder) {
  for (int tag = 1; tag <= 5; ++tag) {
    Set("same", 1, static_cast<uint8_t>(tag));
    q_.Add();
  }
  q_.Sort(Keys{1, 2});
  EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(QueueTest, StringKeysFollowTheCollation) {
  for (const char* name : {"a", "b", "c"}) {
    Set(name);
    q_.Add();
  }
  // Swapping the collation weights of a and c reverses their order, so an ascending sort gives c,
  // b, a.
  Locale().collation['a'] = 'c';
  Locale().collation['c'] = 'a';
  q_.Sort(Keys{1});
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(QueueTest, PutOverwritesOrMovesInKeyOrder) {
  for (const char* name : {"a", "c", "e"}) {
    Set(name);
    q_.Add();
  }
  const uint32_t before = q_.Changes();
  Set("x");
  // Put without keys overwrites the entry in place.
  q_.Put(2);
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "x", "e"}));
  EXPECT_EQ(q_.Changes(), before + 1);

  Set("b");
  // Put with keys moves the overwritten entry to its key position, and the pointer follows it to
  // 2.
  q_.Put(3, Keys{1});  // "e" becomes "b" and moves between "a" and "x"
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(q_.Pointer(), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "x"}));

  // Out-of-range positions fail without changing the list or the counter.
  for (int64_t bad : {0, 4, -1}) {
    Set("zz");
    const uint32_t changes = q_.Changes();
    q_.Put(bad);
    EXPECT_EQ(ErrorCode(), kEntryNotFound) << bad;
    EXPECT_EQ(q_.Changes(), changes) << bad;
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "x"}));
}

TEST_F(QueueTest, DeleteByPositionAndAtPointer) {
  for (int tag = 1; tag <= 3; ++tag) {
    Set("x", 0, static_cast<uint8_t>(tag));
    q_.Add();
  }
  const uint32_t before = q_.Changes();
  q_.Delete(2);
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(q_.Changes(), before + 1);
  // After Delete(2), the entry that was third shifts into position 2.
  q_.Get(2);
  EXPECT_EQ(row_.tag, 3);

  q_.Get(1);
  q_.Delete();
  EXPECT_EQ(Tags(), (std::vector<int>{3}));

  q_.Delete(5);
  EXPECT_EQ(ErrorCode(), kEntryNotFound);
  q_.Get(0);
  q_.Delete();  // pointer 0
  EXPECT_EQ(ErrorCode(), kEntryNotFound);
  EXPECT_EQ(q_.Records(), 1);
}

TEST_F(QueueTest, ChangeCounterCountsSuccessfulChanges) {
  Set("a");
  q_.Add();
  q_.AddAt(1);
  q_.Put(1);
  q_.Sort(Keys{1});
  q_.Delete(1);
  // These are five successful changes. The reads, the failed Delete and the Sort on field 7 add
  // nothing.
  EXPECT_EQ(q_.Changes(), 5u);
  q_.Get(1);
  q_.GetByKey(Keys{1});
  q_.Delete(9);
  q_.Sort(Keys{7});
  EXPECT_EQ(q_.Changes(), 5u);
}

TEST_F(QueueTest, InvalidKeyFieldsDoNothing) {
  Set("b");
  q_.Add();
  Set("a");
  q_.Add();
  struct Case {
    const char* name;
    Keys keys;
  } cases[] = {
      {"zero", {0}},
      {"beyond the fields", {4}},
      {"descending beyond the fields", {-4}},
      {"a bad one after good ones", {1, 2, 9}},
      {"more than sixteen", Keys(17, 1)},
  };
  for (const auto& c : cases) {
    const uint32_t changes = q_.Changes();
    Set("c");
    q_.Add(c.keys);
    // Field 0, a field above 3 in either direction, one bad field after good ones, and more than
    // sixteen keys are all rejected before anything changes.
    EXPECT_EQ(ErrorCode(), kInvalidFieldTypeDescriptor) << c.name;
    q_.Sort(c.keys);
    EXPECT_EQ(ErrorCode(), kInvalidFieldTypeDescriptor) << c.name;
    q_.Put(1, c.keys);
    EXPECT_EQ(ErrorCode(), kInvalidFieldTypeDescriptor) << c.name;
    q_.GetByKey(c.keys);
    EXPECT_EQ(ErrorCode(), kInvalidFieldTypeDescriptor) << c.name;
    EXPECT_EQ(q_.Changes(), changes) << c.name;
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "a"})) << c.name;
  }
  // Names() runs Get, and each Get clears the error left by the checks before it.
  EXPECT_EQ(ErrorCode(), 0);  // the last operation (a get) succeeded
}

TEST_F(QueueTest, FieldsThatCannotBeComparedAreInvalidKeys) {
  uint8_t buffer[8] = {};
  Queue q(buffer, sizeof buffer,
          {{kLong, 6, 4, 0},      // runs past the buffer
           {kMemo, 0, 4, 0},      // no value to compare
           {kReal, 0, 4, 0},      // too small for its type
           {kString, 0, 8, 0}});  // fine
  for (int key : {1, 2, 3}) {
    q.Add(Keys{key});
    EXPECT_EQ(ErrorCode(), kInvalidFieldTypeDescriptor) << key;
  }
  // Key 4, a string field that fills the whole buffer, is accepted.
  q.Add(Keys{4});
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(QueueTest, FreeEmptiesAndStartsANewList) {
  Set("a");
  q_.Add();
  q_.Add();
  q_.Free();
  EXPECT_EQ(q_.Records(), 0);
  EXPECT_EQ(q_.Pointer(), 0);
  EXPECT_EQ(q_.Changes(), 0u);
  Set("b");
  q_.Add();
  EXPECT_EQ(q_.Records(), 1);
  EXPECT_EQ(q_.Pointer(), 1);
  q_.Get(1);
  EXPECT_EQ(Name(), "b");
}

TEST_F(QueueTest, OperationsClearThePreviousError) {
  SetError(kFileNotFound);
  // Even a read-only call like Records clears the previous error.
  EXPECT_EQ(q_.Records(), 0);
  EXPECT_EQ(ErrorCode(), 0);
  SetError(kFileNotFound);
  Set("a");
  q_.Add();
  EXPECT_EQ(ErrorCode(), 0);
}

// Each row holds two values of one type, the first smaller; adding them in
// reverse with key +1 must put the smaller first.
TEST(QueueFieldTypesTest, ValuesCompareByDeclaredType) {
  struct Case {
    const char* name;
    QueueField field;
    std::vector<uint8_t> low;
    std::vector<uint8_t> high;
  } cases[] = {
      {"BYTE", {kByte, 0, 1, 0}, {0x7F}, {0x80}},
      {"SHORT negative", {kShort, 0, 2, 0}, {0xFF, 0xFF}, {0x01, 0x00}},
      {"USHORT large", {kUShort, 0, 2, 0}, {0x01, 0x00}, {0xFF, 0xFF}},
      {"LONG negative", {kLong, 0, 4, 0}, {0x00, 0x00, 0x00, 0x80}, {0x00, 0x00, 0x00, 0x00}},
      {"ULONG large", {kULong, 0, 4, 0}, {0xFF, 0xFF, 0xFF, 0x7F}, {0x00, 0x00, 0x00, 0x80}},
      {"TIME", {kTime, 0, 4, 0}, {0x01, 0x00, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x00}},
      // 31 Dec 1999 and 1 Jan 2000 as (day, month, year16).
      {"DATE", {kDate, 0, 4, 0}, {31, 12, 0xCF, 0x07}, {1, 1, 0xD0, 0x07}},
      // -0.5 and 0.25 as IEEE doubles.
      {"REAL", {kReal, 0, 8, 0}, {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}, {0, 0, 0, 0, 0, 0, 0xD0, 0x3F}},
      {"SREAL", {kSReal, 0, 4, 0}, {0, 0, 0x80, 0xBF}, {0, 0, 0x80, 0x3E}},
      // DECIMAL(5,2): -123.45 and 1.00.
      {"DECIMAL", {kDecimal, 0, 3, 2}, {0xF1, 0x23, 0x45}, {0x00, 0x01, 0x00}},
      // PDECIMAL(5,2): 9.99 and 123.45.
      {"PDECIMAL", {kPDecimal, 0, 3, 2}, {0x00, 0x99, 0x9F}, {0x12, 0x34, 0x5F}},
      {"STRING", {kString, 0, 3, 0}, {'a', 'b', ' '}, {'a', 'b', 'c'}},
      {"CSTRING ignores bytes after the NUL", {kCString, 0, 4, 0}, {'a', 0, 'z', 'z'}, {'a', 'a', 0, 0}},
      {"PSTRING reads its length byte", {kPString, 0, 4, 0}, {1, 'b', 'z', 'z'}, {2, 'b', 'a', 0}},
      {"GROUP as a string", {kGroup, 0, 2, 0}, {0x01, 0x02}, {0x02, 0x01}},
  };
  for (const auto& c : cases) {
    ResetLocale();
    std::vector<uint8_t> buffer(c.low.size());
    // The queue holds buffer.data(), and the assignments below refill that same buffer before each
    // Add.
    Queue q(buffer.data(), buffer.size(), {c.field});
    buffer = c.high;
    q.Add(Keys{1});
    buffer = c.low;
    q.Add(Keys{1});
    EXPECT_EQ(ErrorCode(), 0) << c.name;
    // The high value was added first, and the low value added second goes before it, at position
    // 1.
    EXPECT_EQ(q.Pointer(), 1) << c.name;
    q.Get(2);
    EXPECT_EQ(buffer, c.high) << c.name;
    // Descending puts the larger first.
    q.Sort(Keys{-1});
    q.Get(1);
    EXPECT_EQ(buffer, c.high) << c.name;
  }
}

TEST(QueueFieldTypesTest, TrailingBlanksDoNotMatterInStrings) {
  char buffer[5];
  Queue q(buffer, sizeof buffer, {{kCString, 0, 4, 0}, {kByte, 4, 1, 0}});
  std::memcpy(buffer, "ab \0\x07", 5);
  q.Add();
  std::memcpy(buffer, "ab\0\0\x00", 5);
  // "ab " with its NUL matches "ab" because trailing blanks don't count. Getting tag 7 back shows
  // the stored entry was found and copied.
  q.GetByKey(Keys{1});
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(buffer[4], 7);
}

TEST(QueueLimitTest, GrowingPastTheLimitIsAFatalError) {
  int error_number = 0;
  std::string error_text;
  SetRuntimeErrorHook([&](int n, const std::string& text) {
    error_number = n;
    error_text = text;
  });
  // The halt hook does nothing, so after the error the test keeps running and can check the state.
  SetHaltHook([](int, const std::string&) {});
  uint8_t byte = 1;
  Queue q(&byte, 1, {{kByte, 0, 1, 0}});
  for (size_t i = 0; i < Queue::kMaxEntries; ++i) q.Add();
  EXPECT_EQ(error_number, 0);
  q.Add();
  EXPECT_EQ(error_number, 501);
  EXPECT_EQ(error_text, "Internal error 01 : Out of memory in KWLARRAY!");
  // The Add that failed stored nothing, so the count stays at kMaxEntries.
  EXPECT_EQ(q.Records(), static_cast<int64_t>(Queue::kMaxEntries));
  // The hooks are reset so that later tests get the default error handling.
  SetRuntimeErrorHook(nullptr);
  SetHaltHook(nullptr);
}

}  // namespace
}  // namespace pw
