// The view engine's operations: states per thread, filter changes, the
// projection, writes through the view, positions, codes, the driver's own
// view entry, and the trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/errors.h"
#include "files/view_fixture.h"

namespace pw::files::testing {
namespace {

class ViewEngineTest : public BookViewTest {
 protected:
  // Opens the view in primary order with the given filter and returns the Ids read.
  std::vector<int32_t> ReadView(const std::string& filter) {
    OpenWith(Order::kPrimary, filter);
    return ReadAll(true);
  }
};

// The filter property keeps the text as set, and an empty filter then lets ResetViewFile and the
// reads deliver every row.
TEST_F(ViewEngineTest, EmptyFilterRemovesTheFilter) {
  const std::vector<int32_t> all = PlainScan(Order::kPrimary, "");
  ASSERT_EQ(all.size(), static_cast<size_t>(kRows));
  OpenWith(Order::kPrimary, "BK:Date = 1050");
  ASSERT_EQ(NextView(view_.view), 0);
  EXPECT_EQ(GetViewProperty(view_.view, kPropFilter), "BK:Date = 1050");
  ASSERT_EQ(SetViewFilter(view_.view, ""), 0);
  ASSERT_EQ(ResetViewFile(view_.view, book_.decl), 0);
  EXPECT_EQ(ReadAll(true), all);
}

// The new filter applies from the next NEXT without reopening; the remaining reads equal a fresh
// scan with that filter.
TEST_F(ViewEngineTest, FilterChangeTakesEffectAtTheNextRead) {
  const std::vector<int32_t> later = PlainScan(Order::kPrimary, "BK:Date >= 1060 AND BK:Firm = 'Beta'");
  OpenWith(Order::kPrimary, "BK:Date < 1010");
  ASSERT_EQ(NextView(view_.view), 0);
  EXPECT_LT(book_.Date(), 1010);
  ASSERT_EQ(SetViewFilter(view_.view, "BK:Date >= 1060 AND BK:Firm = 'Beta'"), 0);
  EXPECT_EQ(ReadAll(true), later);
}

// Limits come from the bound values as they are at each read.
TEST_F(ViewEngineTest, BoundValuesChangedBetweenReads) {
  date_end_.Ref().AssignLong(1021);
  const std::vector<int32_t> first = PlainScan(Order::kPrimary, "BK:Date >= Glo:DateBegin AND BK:Date <= Glo:DateEnd");
  date_end_.Ref().AssignLong(1030);
  const std::vector<int32_t> whole = PlainScan(Order::kPrimary, "BK:Date >= Glo:DateBegin AND BK:Date <= Glo:DateEnd");
  date_end_.Ref().AssignLong(1021);
  OpenWith(Order::kPrimary, "BK:Date >= Glo:DateBegin AND BK:Date <= Glo:DateEnd");
  std::vector<int32_t> got = ReadAll(true);
  EXPECT_EQ(got, first);
  // Raising DateEnd after the reads run out lets the same open view go on; the two parts together
  // equal the scan made with 1030.
  date_end_.Ref().AssignLong(1030);
  std::vector<int32_t> rest = ReadAll(true);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, whole);
}

// The filter set before the first OPEN is dropped by CLOSE; the second OPEN goes back to the
// filter given when the view was built.
TEST_F(ViewEngineTest, CloseThenOpenStartsFromTheStaticFilter) {
  BookView fixed(book_, "BK:Firm = 'Gamma'");
  const std::vector<int32_t> gamma = PlainScan(Order::kPrimary, "BK:Firm = 'Gamma'");
  ASSERT_EQ(SetViewFilter(fixed.view, "BK:Date = 1050"), 0);
  ASSERT_EQ(OpenView(fixed.view), 0);
  ASSERT_EQ(CloseView(fixed.view), 0);
  SetOrder(Order::kPrimary);
  ASSERT_EQ(OpenView(fixed.view), 0);
  EXPECT_EQ(GetViewProperty(fixed.view, kPropFilter), "BK:Firm = 'Gamma'");
  std::vector<int32_t> ids;
  while (NextView(fixed.view) == 0) ids.push_back(book_.Id());
  EXPECT_EQ(ids, gamma);
  EXPECT_EQ(CloseView(fixed.view), 0);
}

// Both threads use one view declaration; the mutex lets only one call run at a time, but the
// threads interleave between reads, so each thread's filter and position must be kept apart.
TEST_F(ViewEngineTest, TwoThreadsKeepTheirOwnFilters) {
  const std::vector<int32_t> beta = PlainScan(Order::kPrimary, "BK:Firm = 'Beta'");
  const std::vector<int32_t> early = PlainScan(Order::kPrimary, "BK:Date < 1010");
  std::mutex runtime_lock;  // one thread in the runtime at a time
  auto reader = [&](const char* filter, std::vector<int32_t>& ids) {
    {
      std::lock_guard<std::mutex> lock(runtime_lock);
      SetViewFilter(view_.view, filter);
      Set(book_.KeyAt(BookFile::kPrimary));
      OpenView(view_.view);
    }
    for (;;) {
      std::lock_guard<std::mutex> lock(runtime_lock);
      if (NextView(view_.view) != 0) break;
      ids.push_back(book_.Id());
    }
    std::lock_guard<std::mutex> lock(runtime_lock);
    CloseView(view_.view);
  };
  std::vector<int32_t> a, b;
  std::thread ta(reader, "BK:Firm = 'Beta'", std::ref(a));
  std::thread tb(reader, "BK:Date < 1010", std::ref(b));
  ta.join();
  tb.join();
  EXPECT_EQ(a, beta);
  EXPECT_EQ(b, early);
}

TEST_F(ViewEngineTest, DeliveryFillsOnlyTheProjectedFields) {
  OpenWith(Order::kPrimary, "");
  // Offset 33 holds the note, which the view does not project, so the NEXT leaves it as the test
  // wrote it while Id is filled in.
  std::memcpy(book_.record + 33, "KEEPME", 6);
  ASSERT_EQ(NextView(view_.view), 0);
  EXPECT_EQ(book_.Note(), "KEEPME");
  EXPECT_GT(book_.Id(), 0);
}

// The record keeps its unprojected fields as the file has them, even when
// the file's current record moved away before the PUT.
TEST_F(ViewEngineTest, PutThroughTheViewChangesTheRecord) {
  OpenWith(Order::kPrimary, "BK:Date = 1050");
  ASSERT_EQ(NextView(view_.view), 0);
  const int32_t id = book_.Id();
  StoreF64(book_.record + 21, 12345.5);
  std::memcpy(book_.record + 33, "XXXXXX", 6);  // not projected: not written
  uint8_t changed[BookFile::kSize];
  std::memcpy(changed, book_.record, sizeof changed);
  ASSERT_EQ(Next(book_.decl), 0);  // the file's own sequence moves on
  // The file's NEXT overwrote the buffer, so the edited record is put back before the PUT.
  std::memcpy(book_.record, changed, sizeof changed);
  EXPECT_EQ(PutView(view_.view), 0);
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(book_.Note(), "XXXXXX");  // the caller's buffer is left alone

  // The record is read back by Id: the rate at offset 21 was written, but the note is still the
  // file's own "n" plus id % 1000, padded to 6 (Id 1234 gives "n234  ").
  book_.Set({0, "", "", 0, id, ""});
  ASSERT_EQ(Get(book_.decl, book_.KeyAt(BookFile::kById)), 0);
  EXPECT_EQ(LoadF64(book_.record + 21), 12345.5);
  std::string note = "n" + std::to_string(id % 1000);
  note.resize(6, ' ');
  EXPECT_EQ(book_.Note(), note);
}

// PUT with nothing read returns 33; after the file is reopened read-only, the driver's code 5 is
// returned and also set as ErrorCode.
TEST_F(ViewEngineTest, PutReturnsTheDriversCode) {
  OpenWith(Order::kPrimary, "BK:Date = 1050");
  EXPECT_EQ(PutView(view_.view), 33);  // nothing read yet
  ASSERT_EQ(NextView(view_.view), 0);
  ASSERT_EQ(Close(book_.decl), 0);
  ASSERT_EQ(Open(book_.decl, kReadOnly | kDenyNone), 0);
  EXPECT_EQ(PutView(view_.view), 5);  // the driver's refusal on a read-only open
  EXPECT_EQ(ErrorCode(), 5);
}

TEST_F(ViewEngineTest, DeleteThroughTheViewAndReadOn) {
  const std::vector<int32_t> expected = PlainScan(Order::kPrimary, "BK:Date = 1050");
  ASSERT_GE(expected.size(), 3u);
  OpenWith(Order::kPrimary, "BK:Date = 1050");
  ASSERT_EQ(NextView(view_.view), 0);
  ASSERT_EQ(NextView(view_.view), 0);
  // The second record delivered is deleted; a second DELETE finds no current record and returns
  // 33, and reading goes on from the third.
  ASSERT_EQ(DeleteView(view_.view), 0);
  EXPECT_EQ(DeleteView(view_.view), 33);
  std::vector<int32_t> rest = ReadAll(true);
  EXPECT_EQ(rest, std::vector<int32_t>(expected.begin() + 2, expected.end()));
  EXPECT_EQ(PlainScan(Order::kPrimary, "BK:Date = 1050").size(), expected.size() - 1);
}

// Codes the engine returns itself: 37 with no OPEN or a closed file, 52 for a second OPEN, 35 for
// a blank position, 80 for BUILDkey and for setting an engine-supplied property. A filter that
// fails to parse gives 800 and an unknown field gives 801, both at the next read rather than at
// SetViewFilter.
TEST_F(ViewEngineTest, CodesOfTheEngine) {
  CloseView(view_.view);
  EXPECT_EQ(NextView(view_.view), 37) << "NEXT before OPEN";
  ArgList build;
  build.AddKey(&book_.KeyAt(BookFile::kPrimary));
  EXPECT_EQ(Dispatch(kOpBuildKey, ViewTarget(view_.view), build), 80) << "BUILDkey before OPEN";
  ASSERT_EQ(OpenView(view_.view), 0);
  EXPECT_EQ(OpenView(view_.view), 52) << "OPEN twice";
  // POSITION before any read returns an empty string and leaves 33 in ErrorCode.
  EXPECT_EQ(PositionView(view_.view), "") << "POSITION before a read";
  EXPECT_EQ(ErrorCode(), 33);
  EXPECT_EQ(ResetView(view_.view, "   "), 35) << "RESET to a blank position";
  EXPECT_EQ(RegetView(view_.view, ""), 35) << "REGET of a blank position";
  ArgList args;
  args.AddKey(&book_.KeyAt(BookFile::kPrimary));
  EXPECT_EQ(Dispatch(kOpBuildKey, ViewTarget(view_.view), args), 80) << "BUILDkey";
  EXPECT_EQ(ErrorCode(), 80);
  EXPECT_EQ(SetViewProperty(view_.view, kPropRead, "5"), 80) << "an engine-supplied value";
  ASSERT_EQ(SetViewFilter(view_.view, "BK:Date >"), 0);  // stored, compiled at the read
  EXPECT_EQ(NextView(view_.view), 800);
  ASSERT_EQ(SetViewFilter(view_.view, "BK:Nothing = 1"), 0);
  EXPECT_EQ(NextView(view_.view), 801);
  EXPECT_EQ(ErrorCode(), 801);
  ASSERT_EQ(CloseView(view_.view), 0);
  ASSERT_EQ(Close(book_.decl), 0);
  EXPECT_EQ(OpenView(view_.view), 37) << "OPEN over a closed file";
}

TEST_F(ViewEngineTest, PositionResetAndReget) {
  const std::vector<int32_t> expected = PlainScan(Order::kDateDesc, "BK:Firm = 'Zeta'");
  ASSERT_GE(expected.size(), 4u);
  OpenWith(Order::kDateDesc, "BK:Firm = 'Zeta'");
  ASSERT_EQ(NextView(view_.view), 0);
  ASSERT_EQ(NextView(view_.view), 0);
  const std::string position = PositionView(view_.view);
  ASSERT_EQ(NextView(view_.view), 0);
  // REGET brings back the second row but not the sequence: the next NEXT gives expected[3],
  // because the third row was already read.
  ASSERT_EQ(RegetView(view_.view, position), 0);
  EXPECT_EQ(book_.Id(), expected[1]);
  ASSERT_EQ(NextView(view_.view), 0);  // REGET leaves the sequence where it was
  EXPECT_EQ(book_.Id(), expected[3]);
  // RESET to the same position makes the next NEXT deliver the second row again.
  ASSERT_EQ(ResetView(view_.view, position), 0);
  ASSERT_EQ(NextView(view_.view), 0);
  EXPECT_EQ(book_.Id(), expected[1]);
}

TEST_F(ViewEngineTest, SkipRecordsAndGet) {
  const std::vector<int32_t> expected = PlainScan(Order::kPrimary, "BK:Kind = 'income'");
  ASSERT_GE(expected.size(), 6u);
  OpenWith(Order::kPrimary, "BK:Kind = 'income'");
  // RECORDS counts the rows that pass the filter. Skipping 3 makes the next read expected[3];
  // after that read, skipping -2 makes the next read expected[2].
  EXPECT_EQ(RecordsView(view_.view), static_cast<int64_t>(expected.size()));
  ASSERT_EQ(SkipView(view_.view, 3), 0);
  ASSERT_EQ(NextView(view_.view), 0);
  EXPECT_EQ(book_.Id(), expected[3]);
  ASSERT_EQ(SkipView(view_.view, -2), 0);
  ASSERT_EQ(NextView(view_.view), 0);
  EXPECT_EQ(book_.Id(), expected[2]);

  // GET by pointer delivers only a record that passes.
  book_.Set({0, "", "", 0, expected[0], ""});
  ASSERT_EQ(Get(book_.decl, book_.KeyAt(BookFile::kById)), 0);
  const int64_t passing = Pointer(book_.decl);
  book_.Set({0, "", "", 0, 1, ""});
  ASSERT_EQ(Get(book_.decl, book_.KeyAt(BookFile::kById)), 0);
  // Row 1 may or may not pass the filter, so GET by its pointer should give 0 or 35 accordingly.
  const bool first_passes = std::find(expected.begin(), expected.end(), 1) != expected.end();
  const int64_t other = Pointer(book_.decl);
  EXPECT_EQ(GetView(view_.view, static_cast<int32_t>(passing)), 0);
  EXPECT_EQ(book_.Id(), expected[0]);
  EXPECT_EQ(GetView(view_.view, static_cast<int32_t>(other)), first_passes ? 0 : 35);
}

TEST_F(ViewEngineTest, SetViewStartsAtAKeyValue) {
  const std::vector<int32_t> all = PlainScan(Order::kPrimary, "BK:Firm = 'Beta'");
  std::vector<int32_t> from_1050;
  for (int32_t id : PlainScan(Order::kPrimary, "BK:Firm = 'Beta' AND BK:Date >= 1050")) from_1050.push_back(id);
  // Although the view is opened in record order, SET on the primary key with Date 1050 makes the
  // reads give the Beta rows from 1050 on, in primary order.
  OpenWith(Order::kRecord, "BK:Firm = 'Beta'");
  book_.Set({1050, "", "", 0, 0, ""});
  ASSERT_EQ(SetView(view_.view, book_.KeyAt(BookFile::kPrimary)), 0);
  EXPECT_EQ(ReadAll(true), from_1050);
  EXPECT_LT(from_1050.size(), all.size());
}

TEST_F(ViewEngineTest, ReadAndDeliveredCounts) {
  OpenWith(Order::kRecord, "BK:Firm = 'Beta'");
  const size_t delivered = ReadAll(true).size();
  EXPECT_EQ(Property(kPropDelivered), static_cast<int64_t>(delivered));
  // Delivered counts the rows that passed, while Read counts every row examined; in record order
  // every row is read.
  EXPECT_EQ(Property(kPropRead), kRows);  // record order: no key to limit
  EXPECT_EQ(GetViewProperty(view_.view, kPropKeepMark), "0");
  ASSERT_EQ(SetViewProperty(view_.view, kPropKeepMark, "1"), 0);
  EXPECT_EQ(GetViewProperty(view_.view, kPropKeepMark), "1");
}

// The primary file's driver is told when it is read for a view: the mark
// is up during each operation only, or until CLOSE with property 29479.
TEST_F(ViewEngineTest, InViewMarkAroundOperations) {
  OpenWith(Order::kPrimary, "");
  ASSERT_EQ(NextView(view_.view), 0);
  // Without the keep-mark property, the bit is cleared again after each NEXT; with it, the bit
  // stays until CLOSE.
  EXPECT_EQ(book_.decl.Bits() & kStKeyUsable, 0u);
  ASSERT_EQ(SetViewProperty(view_.view, kPropKeepMark, "1"), 0);
  ASSERT_EQ(NextView(view_.view), 0);
  EXPECT_NE(book_.decl.Bits() & kStKeyUsable, 0u);
  ASSERT_EQ(CloseView(view_.view), 0);
  EXPECT_EQ(book_.decl.Bits() & kStKeyUsable, 0u);
}

// The operations of the primary file's driver that HOLD, RELEASE, WATCH
// and FLUSH on a view should bring about, in the order it receives them.
std::vector<int> spied_ops;
// Records only the listed operations, then hands every call on to Dat21Entry so the reads still
// work.
int SpyDriver(int op, const OpTarget& target, ArgList& args) {
  switch (op) {
    case kOpHoldFile: case kOpHoldFileSec: case kOpRelease: case kOpWatch: case kOpNext: case kOpResetFile:
      spied_ops.push_back(op);
      break;
    default:
      break;
  }
  return Dat21Entry(op, target, args);
}

TEST_F(ViewEngineTest, HoldReleaseWatchAndFlushReachTheDriver) {
  const std::vector<int32_t> all = PlainScan(Order::kPrimary, "");
  OpenWith(Order::kPrimary, "");
  // Swapped in after OpenWith so the opening calls are not recorded; Dat21Entry is put back at the
  // end of the test.
  book_.decl.entry = &SpyDriver;
  struct Step {
    const char* name;
    int (*before)(ViewDeclaration&);
    std::vector<int> expected;  // the driver's operations up to the NEXT
  };
  const Step steps[] = {
      // HOLD is passed on at once and again before the read it applies to.
      {"Hold", [](ViewDeclaration& v) { return HoldView(v); }, {kOpHoldFile, kOpHoldFile, kOpNext}},
      {"HoldSeconds", [](ViewDeclaration& v) { return HoldView(v, 3); }, {kOpHoldFileSec, kOpHoldFileSec, kOpNext}},
      // A HOLD applies to one read only.
      {"AfterAHold", [](ViewDeclaration&) { return 0; }, {kOpNext}},
      {"HoldThenRelease",
       [](ViewDeclaration& v) { return HoldView(v) != 0 ? -1 : ReleaseView(v); },
       {kOpHoldFile, kOpRelease, kOpNext}},
      {"Watch", [](ViewDeclaration& v) { return WatchView(v); }, {kOpWatch, kOpNext}},
      // FLUSH: the next read finds its place in the file again (RESET
      // stands on the record last delivered, which is read and passed).
      {"Flush", [](ViewDeclaration& v) { return FlushView(v); }, {kOpResetFile, kOpNext, kOpNext}},
  };
  size_t delivered = 0;
  // Every NEXT must still deliver the next row in primary order, so none of these steps moves the
  // view's sequence.
  for (const Step& step : steps) {
    spied_ops.clear();
    EXPECT_EQ(step.before(view_.view), 0) << step.name;
    ASSERT_EQ(NextView(view_.view), 0) << step.name;
    EXPECT_EQ(spied_ops, step.expected) << step.name;
    EXPECT_EQ(book_.Id(), all[delivered++]) << step.name;
  }
  book_.decl.entry = &Dat21Entry;
}

// The order property picks the key whose components it names; the view
// then reads in that key's order whatever the file was set to.
TEST_F(ViewEngineTest, OrderPropertyChoosesTheKey) {
  const std::vector<int32_t> expected = PlainScan(Order::kDateDesc, "BK:Firm = 'Beta'");
  OpenWith(Order::kPrimary, "BK:Firm = 'Beta'");
  // Field names in the order are matched ignoring case, and the property returns the text exactly
  // as it was set.
  ASSERT_EQ(SetViewProperty(view_.view, kPropOrder, "-BK:Date, +bk:id"), 0);
  EXPECT_EQ(GetViewProperty(view_.view, kPropOrder), "-BK:Date, +bk:id");
  EXPECT_EQ(ReadAll(true), expected);
  ASSERT_EQ(SetViewProperty(view_.view, kPropOrder, "BK:Note"), 0);  // no key starts with it
  // 76 is returned at the read both when no key starts with the named field and when the field
  // does not exist.
  EXPECT_EQ(NextView(view_.view), 76);
  ASSERT_EQ(SetViewProperty(view_.view, kPropOrder, "BK:Nothing"), 0);
  EXPECT_EQ(NextView(view_.view), 76);
}

// A driver that serves views itself takes the declaration over.
int own_view_calls = 0;
// Counts its calls and accepts only NEXT.
int OwnViewEntry(int op, const OpTarget&, ArgList&) {
  ++own_view_calls;
  return op == kOpNext ? 0 : 80;
}
int ServingDriver(int op, const OpTarget& target, ArgList& args) {
  // Answers the view query by handing back its own entry in args.result_entry; every other
  // operation goes to Dat21Entry.
  if (op == kOpQueryView) {
    args.result_entry = &OwnViewEntry;
    return 0;
  }
  return Dat21Entry(op, target, args);
}

TEST_F(ViewEngineTest, DriverWithItsOwnViewEntry) {
  CloseView(view_.view);
  book_.decl.entry = &ServingDriver;
  own_view_calls = 0;
  // The first NEXT after CLOSE asks the driver, replaces view.entry with OwnViewEntry and runs the
  // NEXT there once; both entries are put back afterwards.
  EXPECT_EQ(NextView(view_.view), 0);
  EXPECT_EQ(view_.view.entry, &OwnViewEntry);
  EXPECT_EQ(own_view_calls, 1);
  view_.view.entry = &ViewEntry;
  book_.decl.entry = &Dat21Entry;
}

TEST_F(ViewEngineTest, TraceLines) {
  CloseView(view_.view);
  const std::string config = dir_.Path("config");
  const std::string log = dir_.Path("VIEW.LOG");
  std::filesystem::create_directories(config + "/penwick");
  // The view engine reads the [QZVIEW] section, so this profile traces the view's own operations
  // into VIEW.LOG.
  std::ofstream(config + "/penwick/win.ini") << "[QZVIEW]\nProfile=1\nTraceFile=" << log << "\n";
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  OpenWith(Order::kPrimary, "BK:Date > 5000");
  EXPECT_EQ(NextView(view_.view), 33);
  CloseView(view_.view);
  // The old config home is restored, or the variable is removed again if it was not set.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");

  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  bool next_failed = false;
  bool property_set = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("VIEW:", 0), 0u) << line;
    EXPECT_NE(line.find("Time Taken: "), std::string::npos) << line;
    property_set = property_set || line.find("SET_PROPERTY(BOOK") != std::string::npos;
    if (line.find("NEXT(BOOK") != std::string::npos) {
      // Only the last NEXT line decides the result; with no row above 5000 it must show the Record
      // Not Available outcome.
      next_failed = line.find("Error: Record Not Available ") != std::string::npos;
    }
  }
  EXPECT_TRUE(next_failed);
  EXPECT_TRUE(property_set);
  EXPECT_NE(lines.back().find("CLOSE(BOOK"), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace pw::files::testing
