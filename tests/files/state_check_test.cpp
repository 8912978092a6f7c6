/*
 * Tests the per-file state machine: CheckBits decides from an operation code, the file's state
 * bits and, for on-demand keys, the key's bits whether the operation may run and with which code,
 * and UpdateBits moves those bits once the operation returns its result. DeclStateTest then drives
 * CheckState and UpdateState on a full declaration, where the check also captures the file's
 * current name and owner and Close clears on-demand key state.
 */
#include "files/state_check.h"

#include <gtest/gtest.h>

#include <string>

namespace pw::files {
namespace {

// Open plus write is a read-write open; kStOpen alone is read-only.
constexpr uint32_t kOpenRW = kStOpen | kStWrite;
constexpr uint32_t kOpenRO = kStOpen;

struct CheckCase {
  const char* name;
  int op;
  uint32_t file_bits;
  int expected;
  // Only on-demand cases use key_bits; a stored key passes with them left at 0.
  bool on_demand_key = false;
  uint32_t key_bits = 0;
  const char* position = nullptr;  // a text argument when set
};

class CheckBitsTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckBitsTest, GivesCode) {
  const CheckCase& c = GetParam();
  ArgList args;
  if (c.position != nullptr) args.AddText(c.position);
  EXPECT_EQ(CheckBits(c.op, c.file_bits, c.on_demand_key, c.key_bits, args), c.expected);
}

// Where two checks fail the cases fix the order: a closed file's 37 beats a blank position, and a
// missing record's 33 beats a read-only open's 5. Build and Pack of a closed file pass with 0, an
// empty, all-blank or absent position for Reget or ResetKey gives 35, and codes 94 and -1 give 80.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CheckBitsTest,
    ::testing::Values(
        CheckCase{"NextBeforeAnySet", kOpNext, kOpenRW, 33},
        CheckCase{"NextAfterSet", kOpNext, kOpenRW | kStSequence, 0},
        CheckCase{"NextOnClosedFile", kOpNext, 0, 37}, CheckCase{"OpenOfOpenFile", kOpOpen, kOpenRW, 52},
        CheckCase{"ShareOfOpenFile", kOpShare, kOpenRO, 52},
        CheckCase{"CreateOfOpenFile", kOpCreate, kOpenRW, 52}, CheckCase{"OpenOfClosedFile", kOpOpen, 0, 0},
        CheckCase{"CloseInsideLogout", kOpClose, kOpenRW | kStLogout, 56},
        CheckCase{"LogoutInsideLogout", kOpLogout, kOpenRW | kStLogout, 56},
        CheckCase{"CloseOfClosedFile", kOpClose, 0, 37},
        CheckCase{"PutWithoutRecord", kOpPut, kOpenRW | kStSequence, 33},
        CheckCase{"DeleteWithoutRecord", kOpDelete, kOpenRW, 33},
        CheckCase{"PutOnReadOnlyFile", kOpPut, kOpenRO | kStRecord, 5},
        CheckCase{"DeleteOnReadOnlyFile", kOpDelete, kOpenRO | kStRecord, 5},
        CheckCase{"AddOnReadOnlyFile", kOpAdd, kOpenRO, 5},
        CheckCase{"PutReadOnlyWithoutRecord", kOpPut, kOpenRO | kStSequence, 33},
        CheckCase{"BuildSharedReadOnly", kOpBuildFile, kOpenRO, 63},
        CheckCase{"PutWithRecord", kOpPut, kOpenRW | kStRecord, 0},
        CheckCase{"BuildSharedUnlocked", kOpBuildFile, kOpenRW, 63},
        CheckCase{"BuildKeySharedUnlocked", kOpBuildKey, kOpenRW, 63},
        CheckCase{"BuildExclusiveReadOnly", kOpBuildFile, kOpenRO | kStExclusive, 5},
        CheckCase{"BuildLockedFile", kOpBuildFile, kOpenRW | kStExclusive | kStLocked, 0},
        CheckCase{"BuildOfClosedFileLeftToDriver", kOpBuildFile, 0, 0},
        CheckCase{"BuildInsideLogout", kOpBuildFile, kOpenRW | kStExclusive | kStLogout, 56},
        CheckCase{"EmptyShared", kOpEmpty, kOpenRW, 63},
        CheckCase{"PackOfClosedFileLeftToDriver", kOpPack, 0, 0},
        CheckCase{"LockOfLockedFile", kOpLockFile, kOpenRW | kStLocked | kStExclusive, kStateRefused},
        CheckCase{"UnlockOfUnlockedFile", kOpUnlock, kOpenRW, kStateRefused},
        CheckCase{"UnlockInsideLogout", kOpUnlock, kOpenRW | kStLocked | kStLogout, 56},
        CheckCase{"CommitOutsideLogout", kOpCommit, kOpenRW, kStateRefused},
        CheckCase{"StreamInStreamMode", kOpStream, kOpenRW | kStStream, kStateRefused},
        CheckCase{"InViewInsideView", kOpInView, kOpenRW | kStKeyUsable, kStateRefused},
        CheckCase{"PointerWithoutRecord", kOpPointerFile, kOpenRW, 33},
        CheckCase{"BofWithoutSequence", kOpBof, kOpenRW, 33}, CheckCase{"CodeAboveRange", 94, kOpenRW, 80},
        CheckCase{"NegativeCode", -1, kOpenRW, 80},
        CheckCase{"UnassignedCodeNeedsNothing", kOpUnassigned35, 0, 0},
        CheckCase{"OnDemandIndexNotBuilt", kOpGetFileKey, kOpenRW, 46, true, 0},
        CheckCase{"OnDemandIndexBuilt", kOpGetFileKey, kOpenRW, 0, true, kStKeyUsable},
        CheckCase{"StoredKeyNeedsNoUsableBit", kOpSetKey, kOpenRW, 0, false, 0},
        CheckCase{"OnDemandIndexOfClosedFile", kOpSetKey, 0, 37, true, 0},
        CheckCase{"RegetAllBlankPosition", kOpRegetFile, kOpenRW, 35, false, 0, "    "},
        CheckCase{"RegetEmptyPosition", kOpRegetFile, kOpenRW, 35, false, 0, ""},
        CheckCase{"RegetWithoutPosition", kOpRegetFile, kOpenRW, 35},
        CheckCase{"RegetWithPosition", kOpRegetFile, kOpenRW, 0, false, 0, "\x01\x02  "},
        CheckCase{"ResetKeyBlankPosition", kOpResetKey, kOpenRW, 35, false, 0, " "},
        CheckCase{"ResetFileBlankOnClosedFile", kOpResetFile, 0, 37, false, 0, " "}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

struct BuildCase {
  int op;
  int expected;
};

// A file mid-build admits only Close, Name, the two property reads and the build event; everything
// else, even a Next with record and sequence set, gets 92.
TEST(CheckBitsTest, DuringBuildOnlyFiveOperationsPass) {
  const uint32_t building = kOpenRW | kStExclusive | kStLocked | kStBuilding | kStSequence | kStRecord;
  const BuildCase cases[] = {
      {kOpClose, 0},          {kOpName, 0},       {kOpGetProperty, 0},  {kOpBuildEvent, 0},
      {kOpGetPropertyKey, 0}, {kOpNext, 92},      {kOpPut, 92},         {kOpOpen, 92},
      {kOpSetProperty, 92},   {kOpBuildFile, 92}, {kOpRecordsFile, 92},
  };
  ArgList none;
  for (const BuildCase& c : cases) {
    EXPECT_EQ(CheckBits(c.op, building, false, 0, none), c.expected) << OpName(c.op);
  }
}

struct UpdateCase {
  const char* name;
  int op;
  uint32_t before;
  int result;
  uint32_t after;
};

class UpdateBitsTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateBitsTest, MovesBits) {
  const UpdateCase& c = GetParam();
  uint32_t bits = c.before;
  UpdateBits(c.op, bits, nullptr, c.result);
  EXPECT_EQ(bits, c.after) << std::hex << bits;
}

// Success and failure move bits differently: a successful Next sets record and clears held and
// watch, a failed one drops record, sequence, kSt2000 and watch, a failed Close keeps the open,
// and a failed Put keeps the record but clears watch and kSt0400.
INSTANTIATE_TEST_SUITE_P(
    Rows, UpdateBitsTest,
    ::testing::Values(
        UpdateCase{"OpenSetsOpen", kOpOpen, 0, 0, kStOpen},
        UpdateCase{"FailedOpenStaysClosed", kOpOpen, 0, 2, 0},
        UpdateCase{"NextSetsRecordEndsHoldAndWatch", kOpNext, kOpenRW | kStSequence | kStHeld | kStWatch, 0,
                   kOpenRW | kStSequence | kStRecord},
        UpdateCase{"FailedNextDropsRecordAndSequence", kOpNext,
                   kOpenRW | kStSequence | kStRecord | kSt2000 | kStWatch, 33, kOpenRW},
        UpdateCase{"SetStartsSequence", kOpSetFile, kOpenRW | kStRecord, 0,
                   kOpenRW | kStRecord | kStSequence | kSt2000},
        UpdateCase{"DeleteDropsRecord", kOpDelete, kOpenRW | kStRecord | kStSequence, 0,
                   kOpenRW | kStSequence},
        UpdateCase{"CloseEndsEverythingOfTheOpen", kOpClose,
                   kOpenRW | kStExclusive | kStLocked | kStRecord | kStSequence | kStHeld | kStKeyUsable, 0, 0},
        UpdateCase{"FailedCloseKeepsTheOpen", kOpClose, kOpenRW | kStRecord, 37, kOpenRW | kStRecord},
        UpdateCase{"LockSetsLockedAndExclusive", kOpLockFile, kOpenRW, 0, kOpenRW | kStLocked | kStExclusive},
        UpdateCase{"CommitEndsLogout", kOpCommit, kOpenRW | kStLogout, 0, kOpenRW},
        UpdateCase{"FailedGetDropsRecord", kOpGetFilePtr, kOpenRW | kStRecord | kStWatch, 35, kOpenRW},
        UpdateCase{"FailedPutKeepsRecord", kOpPut, kOpenRW | kStRecord | kStWatch | kSt0400, 89,
                   kOpenRW | kStRecord},
        UpdateCase{"PutClearsChangeMarks", kOpPut, kOpenRW | kStRecord | kSt0400 | kSt1000, 0,
                   kOpenRW | kStRecord},
        UpdateCase{"FlushEndsStream", kOpFlush, kOpenRW | kStStream, 0, kOpenRW},
        UpdateCase{"WatchSetsWatch", kOpWatch, kOpenRW, 0, kOpenRW | kStWatch}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// For a key operation the usable bit lands in key_bits and the file bits stay as they were.
TEST(UpdateBitsTest, KeyUsableBitOfKeyOperationGoesToTheKey) {
  uint32_t file_bits = kOpenRW | kStExclusive;
  uint32_t key_bits = 0;
  UpdateBits(kOpBuildDyn, file_bits, &key_bits, 0);
  EXPECT_EQ(key_bits, kStKeyUsable);
  EXPECT_EQ(file_bits, kOpenRW | kStExclusive);
}

// RefusalCode gives 32 for the lock calls, 91 for commit and rollback, 0 for stream and unlock,
// and 80 for Put.
TEST(RefusalCodeTest, NamesTheUsualCodes) {
  EXPECT_EQ(RefusalCode(kOpLockFile), 32);
  EXPECT_EQ(RefusalCode(kOpLockFileSec), 32);
  EXPECT_EQ(RefusalCode(kOpCommit), 91);
  EXPECT_EQ(RefusalCode(kOpRollback), 91);
  EXPECT_EQ(RefusalCode(kOpStream), 0);
  EXPECT_EQ(RefusalCode(kOpUnlock), 0);
  EXPECT_EQ(RefusalCode(kOpPut), 80);
}

// Any access other than read-only adds kStWrite, and only deny-all adds kStExclusive, even on a
// read-only open.
TEST(OpenModeBitsTest, WriteUnlessReadOnlyExclusiveOnlyForDenyAll) {
  EXPECT_EQ(OpenModeBits(kReadOnly | kDenyNone), 0u);
  EXPECT_EQ(OpenModeBits(kReadWrite | kDenyWrite), kStWrite);
  EXPECT_EQ(OpenModeBits(kWriteOnly | kDenyNone), kStWrite);
  EXPECT_EQ(OpenModeBits(kReadWrite | kDenyAll), kStWrite | kStExclusive);
  EXPECT_EQ(OpenModeBits(kReadOnly | kDenyAll), kStExclusive);
}

// A declaration with a name variable, an owner variable and keys, for the
// checks that read the declaration.
class DeclStateTest : public ::testing::Test {
 protected:
  // Name and owner are blank-padded fixed buffers the declaration reads from; key 1 is an
  // on-demand index, and both keys point back at the file.
  DeclStateTest() {
    std::fill(std::begin(name_var_), std::end(name_var_), ' ');
    std::fill(std::begin(owner_var_), std::end(owner_var_), ' ');
    SetName("FIRST");
    file_.label = "LABEL";
    file_.name = {name_var_, sizeof name_var_};
    file_.owner = {owner_var_, sizeof owner_var_};
    file_.keys = keys_;
    keys_[0].file = &file_;
    keys_[1].file = &file_;
    keys_[1].attributes = kKeyOnDemand | kKeyIndex;
    file_.state = std::make_unique<DriverFileState>();
  }
  // Blank-fills the whole buffer before copying, so a shorter name leaves no tail of the previous
  // one; text must fit in 256 characters.
  void SetName(std::string_view text) {
    std::fill(std::begin(name_var_), std::end(name_var_), ' ');
    std::copy(text.begin(), text.end(), name_var_);
  }

  char name_var_[256];
  char owner_var_[20];
  KeyDecl keys_[2];
  FileDecl file_;
};

// CheckState for Open copies name and owner from the variables with trailing blanks dropped; while
// open, later checks keep the name, and after Close the next Open picks up the changed variable.
TEST_F(DeclStateTest, OpenTakesCurrentNameAndOwner) {
  std::copy_n("secret", 6, owner_var_);
  ArgList args;
  OpTarget target{&file_};
  EXPECT_EQ(CheckState(kOpOpen, target, args), 0);
  EXPECT_EQ(file_.state->name, "FIRST");
  EXPECT_EQ(file_.state->owner, "secret");
  UpdateState(kOpOpen, target, 0);

  // While the file is open its name stays the one it was opened under.
  SetName("SECOND");
  EXPECT_EQ(CheckState(kOpRecordsFile, target, args), 0);
  EXPECT_EQ(file_.state->name, "FIRST");

  UpdateState(kOpClose, target, 0);
  EXPECT_EQ(CheckState(kOpOpen, target, args), 0);
  EXPECT_EQ(file_.state->name, "SECOND");
}

// With kNameFixed the name read by the first Open is kept even when a later Open sees a different
// variable.
TEST_F(DeclStateTest, FixedNameIsTakenOnce) {
  file_.fixed = kNameFixed;
  ArgList args;
  OpTarget target{&file_};
  CheckState(kOpOpen, target, args);
  SetName("SECOND");
  CheckState(kOpOpen, target, args);
  EXPECT_EQ(file_.state->name, "FIRST");
}

// An empty name span falls back to the label.
TEST_F(DeclStateTest, FileWithoutNameUsesItsLabel) {
  file_.name = {};
  ArgList args;
  CheckState(kOpCreate, OpTarget{&file_}, args);
  EXPECT_EQ(file_.state->name, "LABEL");
}

// Building an on-demand index marks keys_[1] usable so SetKey passes; Close clears that, and after
// reopening the same SetKey gets 46.
TEST_F(DeclStateTest, CloseForgetsIndexesBuiltOnDemand) {
  file_.state->bits = kOpenRW;
  OpTarget index_target{&file_, &keys_[1]};
  UpdateState(kOpBuildDyn, index_target, 0);
  EXPECT_EQ(keys_[1].state, kStKeyUsable);
  ArgList args;
  EXPECT_EQ(CheckState(kOpSetKey, index_target, args), 0);

  UpdateState(kOpClose, OpTarget{&file_}, 0);
  file_.state->bits = kOpenRW;
  EXPECT_EQ(keys_[1].state, 0u);
  EXPECT_EQ(CheckState(kOpSetKey, index_target, args), 46);
}

}  // namespace
}  // namespace pw::files
