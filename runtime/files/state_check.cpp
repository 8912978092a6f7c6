/*
 * Decides from bit masks whether a file operation may run in the file's current state, and updates
 * those bits after the operation. Each operation has one row of five masks: required, forbidden,
 * set, cleared, and cleared on failure. Table spreads the rows into an array indexed by operation,
 * so MasksFor is a bounds check and a lookup. CheckState turns a missing or forbidden bit into a
 * refusal code. UpdateState, given the operation's result, sets and clears the bits in the file's
 * shared DriverFileState, and for key operations the key-usable bit goes to the key's own state
 * instead.
 */
#include "files/state_check.h"

#include <array>

namespace pw::files {
namespace {

// Refusal codes the check names.
constexpr int kFileNotOpen = 37;
constexpr int kKeyMustBeRebuilt = 46;
constexpr int kRecordNotAvailable = 33;
constexpr int kExclusiveRequired = 63;
constexpr int kAccessDenied = 5;
constexpr int kAlreadyOpen = 52;
constexpr int kLogoutActive = 56;
constexpr int kBuildInProgress = 92;
constexpr int kRecordNotFound = 35;
constexpr int kUnsupported = 80;

// Pairs an operation index with its masks; Table copies each row into the slot of that operation.
struct Row {
  int op;
  StateMasks masks;
};

// One row per operation (hexadecimal masks: required, forbidden, set,
// cleared, cleared on failure). Operations not listed need nothing.
constexpr Row kRows[] = {
    {kOpAdd, {0x0041, 0, 0x0002, 0x1400, 0}},
    {kOpAppendLen, {0x0041, 0, 0, 0x1400, 0}},
    {kOpAppend, {0x0041, 0, 0, 0, 0}},
    {kOpAddFileLen, {0x0001, 0, 0, 0x1400, 0}},
    {kOpBof, {0x0021, 0, 0, 0, 0}},
    {kOpEof, {0x0021, 0, 0, 0, 0}},
    {kOpBuildFile, {0x00C0, 0x0004, 0, 0, 0x2022}},
    {kOpBuildEvent, {0x00C0, 0x0004, 0, 0, 0x2022}},
    {kOpBuildKey, {0x00C0, 0x0004, 0, 0, 0}},
    {kOpBuildDyn, {0x0001, 0x0004, 0x0100, 0, 0}},
    {kOpBuildDynFilter, {0x0001, 0x0004, 0x0100, 0, 0}},
    {kOpClose, {0x0001, 0x0004, 0, 0x0101, 0}},
    {kOpCommit, {0x0005, 0, 0, 0x0004, 0}},
    {kOpRollback, {0x0005, 0, 0, 0x0004, 0}},
    {kOpCopy, {0, 0x0001, 0, 0, 0}},
    {kOpCreate, {0, 0x0001, 0, 0, 0}},
    {kOpRemove, {0, 0x0001, 0, 0, 0}},
    {kOpRename, {0, 0x0001, 0, 0, 0}},
    {kOpDelete, {0x0043, 0, 0, 0x0002, 0}},
    {kOpDuplicate, {0x0041, 0, 0, 0, 0}},
    {kOpEmpty, {0x00C1, 0x0004, 0, 0, 0}},
    {kOpGetFileKey, {0x0101, 0, 0x0002, 0x0A00, 0x0002}},
    {kOpGetKeyPtr, {0x0101, 0, 0x0002, 0x0A00, 0x0002}},
    {kOpGetFilePtr, {0x0001, 0, 0x0002, 0x0A00, 0x0002}},
    {kOpGetFilePtrLen, {0x0001, 0, 0x0002, 0x0A00, 0x0002}},
    {kOpHoldFile, {0x0001, 0, 0x0800, 0, 0}},
    {kOpHoldFileSec, {0x0001, 0, 0x0800, 0, 0}},
    {kOpLockFile, {0x0001, 0x0010, 0x0090, 0, 0}},
    {kOpLockFileSec, {0x0001, 0x0010, 0x0090, 0, 0}},
    {kOpLogout, {0x0001, 0x0004, 0x0004, 0, 0}},
    {kOpNext, {0x0021, 0, 0x0002, 0x0A00, 0x2022}},
    {kOpPrevious, {0x0021, 0, 0x0002, 0x0A00, 0x2022}},
    {kOpOpen, {0, 0x0001, 0x0001, 0, 0}},
    {kOpShare, {0, 0x0001, 0x0001, 0, 0}},
    {kOpPack, {0x00C0, 0x0004, 0, 0x0022, 0x2022}},
    {kOpPointerFile, {0x0003, 0, 0, 0, 0}},
    {kOpPositionFile, {0x0003, 0, 0, 0, 0}},
    {kOpPointerKey, {0x0103, 0, 0, 0, 0}},
    {kOpPositionKey, {0x0103, 0, 0, 0, 0}},
    {kOpFlush, {0x0001, 0, 0, 0x0008, 0}},
    {kOpPut, {0x0043, 0, 0, 0x1400, 0}},
    {kOpPutFilePtr, {0x0041, 0, 0, 0x1400, 0x0002}},
    {kOpPutFilePtrLen, {0x0041, 0, 0, 0x1400, 0x0002}},
    {kOpRecordsFile, {0x0001, 0, 0, 0, 0}},
    {kOpRecordsKey, {0x0101, 0, 0, 0, 0}},
    {kOpDuplicateKey, {0x0101, 0, 0, 0, 0}},
    {kOpQueryKey, {0x0101, 0, 0, 0, 0}},
    {kOpRelease, {0x0001, 0, 0, 0x1000, 0}},
    {kOpSetFile, {0x0001, 0, 0x2020, 0, 0x2020}},
    {kOpSetFilePtr, {0x0001, 0, 0x2020, 0, 0x2020}},
    {kOpResetFile, {0x0001, 0, 0x2020, 0, 0x2020}},
    {kOpResetViewFile, {0x0001, 0, 0x2020, 0, 0x2020}},
    {kOpSetFileKey, {0x0101, 0, 0x2020, 0, 0x2020}},
    {kOpSetKey, {0x0101, 0, 0x2020, 0, 0x2020}},
    {kOpSetKeyKey, {0x0101, 0, 0x2020, 0, 0x2020}},
    {kOpSetKeyPtr, {0x0101, 0, 0x2020, 0, 0x2020}},
    {kOpSetKeyKeyPtr, {0x0101, 0, 0x2020, 0, 0x2020}},
    {kOpResetKey, {0x0101, 0, 0x2020, 0, 0x2020}},
    {kOpSetView, {0x0001, 0, 0x0020, 0, 0x0020}},
    {kOpSkip, {0x0021, 0, 0, 0x0002, 0x2022}},
    {kOpStream, {0x0001, 0x0008, 0x0008, 0, 0}},
    {kOpUnlock, {0x0011, 0x0004, 0, 0x0010, 0}},
    {kOpWatch, {0x0001, 0, 0x0200, 0, 0}},
    {kOpRegetFile, {0x0001, 0, 0x0002, 0x0A00, 0}},
    {kOpRegetKey, {0x0101, 0, 0x0002, 0x0A00, 0}},
    {kOpInView, {0x0001, 0x0100, 0x0100, 0, 0}},
    {kOpEndView, {0x0001, 0, 0, 0x0100, 0}},
    {kOpBytes, {0x0001, 0, 0, 0, 0}},
    {kOpNoMemo, {0x0001, 0, 0, 0, 0}},
    {kOpNull, {0x0001, 0, 0, 0, 0}},
    {kOpSetNull, {0x0001, 0, 0, 0, 0}},
    {kOpSetNoNull, {0x0001, 0, 0, 0, 0}},
    {kOpBlobYield, {0x0001, 0, 0, 0, 0}},
    {kOpBlobTake, {0x0001, 0, 0, 0, 0}},
    {kOpBlobSetProp, {0x0001, 0, 0, 0, 0}},
    {kOpBlobGetProp, {0x0001, 0, 0, 0, 0}},
    {kOpBuffer, {0x0001, 0, 0, 0, 0}},
    {kOpClear, {0x0001, 0, 0, 0, 0}},
    {kOpBlobSize, {0x0003, 0, 0, 0, 0}},
};

// The table is built once, on first use. An operation without a row keeps all-zero masks: it
// needs, forbids, sets and clears nothing. If an operation appeared twice, the later row would
// win.
const std::array<StateMasks, kOpCount>& Table() {
  static const std::array<StateMasks, kOpCount> table = [] {
    std::array<StateMasks, kOpCount> t{};
    for (const Row& row : kRows) t[row.op] = row.masks;
    return t;
  }();
  return table;
}

// While the file is building, only these operations get past CheckBits; every other one returns
// 92.
bool RunsDuringBuild(int op) {
  return op == kOpClose || op == kOpName || op == kOpGetProperty || op == kOpBuildEvent ||
         op == kOpGetPropertyKey;
}

// These operations return 35 when their first text argument is blank, once the bit checks have
// passed.
bool TakesPosition(int op) {
  return op == kOpResetFile || op == kOpResetKey || op == kOpRegetFile || op == kOpRegetKey;
}

// Empty text also counts as blank, because find_first_not_of finds nothing and returns npos.
bool AllBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

// An operation outside 0..kOpCount-1 gets the shared all-zero masks instead of indexing past the
// table.
const StateMasks& MasksFor(int op) {
  static const StateMasks kNone{};
  if (op < 0 || op >= kOpCount) return kNone;
  return Table()[op];
}

// The checks run in this order: an operation out of range gives 80, building gives 92, then
// missing bits, then forbidden bits, then a blank position. The key-usable bit is removed from the
// file's missing bits and counts only for an on-demand key whose own state lacks it, so a key
// built at declaration never fails on that bit. For example, an operation that requires kStOpen on
// a closed file returns 37, even if other required bits are missing too.
int CheckBits(int op, uint32_t file_bits, bool on_demand_key, uint32_t key_bits, const ArgList& args) {
  if (op < 0 || op >= kOpCount) return kUnsupported;
  const StateMasks& row = MasksFor(op);
  uint32_t missing = row.required & ~file_bits & ~uint32_t{kStKeyUsable};
  if (on_demand_key && (row.required & kStKeyUsable) && !(key_bits & kStKeyUsable)) {
    missing |= kStKeyUsable;
  }
  if ((file_bits & kStBuilding) && !RunsDuringBuild(op)) return kBuildInProgress;
  int result = 0;
  if (missing == 0) {
    uint32_t clash = file_bits & row.forbidden;
    if (clash != 0) {
      if (clash & kStOpen) return kAlreadyOpen;
      if (clash & kStLogout) return kLogoutActive;
      return kStateRefused;
    }
  } else if (missing & kStOpen) {
    return kFileNotOpen;
  } else if (missing & kStKeyUsable) {
    return kKeyMustBeRebuilt;
  } else if (!(file_bits & kStOpen)) {
    // With the file closed and only bits other than open and key-usable missing, the check passes
    // and still goes on to the position test below.
    result = 0;  // the driver decides what a closed file means here
  } else if (missing & (kStRecord | kStSequence)) {
    return kRecordNotAvailable;
  } else if (missing & kStExclusive) {
    return kExclusiveRequired;
  } else if (missing & kStWrite) {
    return kAccessDenied;
  } else {
    return kStateRefused;
  }
  // For example, a RESET whose first text is all spaces or empty returns 35.
  if (TakesPosition(op) && AllBlank(args.FirstText())) return kRecordNotFound;
  return result;
}

// The first call copies the name, owner and driver string. Later calls recopy only the texts whose
// bit in file.fixed is clear. When the clipped name is empty, the label becomes the name.
void TakeDeclTexts(FileDecl& file) {
  DriverFileState& state = *file.state;
  bool first = !state.texts_taken;
  if (first || !(file.fixed & kNameFixed)) {
    std::string_view name = file.name.Clipped();
    state.name = std::string(name.empty() ? file.label : name);
  }
  if (first || !(file.fixed & kOwnerFixed)) state.owner = std::string(file.owner.Clipped());
  if (first || !(file.fixed & kDriverStringFixed)) {
    state.driver_string = std::string(file.driver_string.Clipped());
  }
  state.texts_taken = true;
}

// A null file or a file without driver state gives 80. The declaration's texts are taken only for
// operations that do not require an open file and only while the file is closed, such as the rows
// with nothing required.
int CheckState(int op, const OpTarget& target, const ArgList& args) {
  FileDecl* file = target.file;
  if (file == nullptr || !file->state) return kUnsupported;
  const StateMasks& row = MasksFor(op);
  if (!(row.required & kStOpen) && !(file->state->bits & kStOpen)) TakeDeclTexts(*file);
  bool on_demand = target.key != nullptr && (target.key->attributes & kKeyOnDemand);
  uint32_t key_bits = target.key ? target.key->state : 0;
  return CheckBits(op, file->state->bits, on_demand, key_bits, args);
}

// A failure clears only the row's cleared-on-failure mask plus kStWatch and kSt0400, and sets
// nothing. On success, the cleared bits are removed before the set bits are added, so a bit in
// both masks ends set.
void UpdateBits(int op, uint32_t& file_bits, uint32_t* key_bits, int result) {
  const StateMasks& row = MasksFor(op);
  if (result != 0) {
    file_bits &= ~(row.cleared_on_failure | kStWatch | kSt0400);
    return;
  }
  // The usable bit of a key operation belongs to the key.
  uint32_t key_part = key_bits != nullptr ? uint32_t{kStKeyUsable} : 0;
  file_bits &= ~(row.cleared & ~key_part);
  file_bits |= row.set & ~key_part;
  // The next OPEN starts clean: no current record, sequence, lock or mode.
  if (op == kOpClose) file_bits &= kStBuilding;
  if (key_bits != nullptr) {
    *key_bits &= ~(row.cleared & key_part);
    *key_bits |= row.set & key_part;
  }
}

void UpdateState(int op, const OpTarget& target, int result) {
  FileDecl* file = target.file;
  if (file == nullptr || !file->state) return;
  // Only key operations with a key target pass key bits; any other operation applies the row
  // entirely to the file bits.
  uint32_t* key_bits = IsKeyOp(op) && target.key != nullptr ? &target.key->state : nullptr;
  UpdateBits(op, file->state->bits, key_bits, result);
  if (op == kOpClose && result == 0) {
    // An index built on demand lives only as long as the open file.
    for (KeyDecl& key : file->keys) {
      if (key.attributes & kKeyOnDemand) key.state &= ~uint32_t{kStKeyUsable};
    }
  }
}

// The low nibble of the mode is the access and the high nibble the sharing. Any access other than
// kReadOnly adds kStWrite, and only deny-all adds kStExclusive; deny-read or deny-write alone
// gives no exclusive bit.
uint32_t OpenModeBits(int mode) {
  uint32_t bits = 0;
  if ((mode & 0x0F) != kReadOnly) bits |= kStWrite;
  if ((mode & 0xF0) == kDenyAll) bits |= kStExclusive;
  return bits;
}

// This is the code for an operation refused for state. LOCK and COMMIT/ROLLBACK have their own
// codes, STREAM, UNLOCK and the view-start operation return 0, and every other operation returns
// 80.
int RefusalCode(int op) {
  switch (op) {
    case kOpLockFile:
    case kOpLockFileSec:
      return 32;
    case kOpCommit:
    case kOpRollback:
      return 91;
    case kOpStream:
    case kOpUnlock:
    case kOpInView:
      return 0;
    default:
      return kUnsupported;
  }
}

}  // namespace pw::files
