// The operation codes of the driver entry and their trace names.
//
// Every file statement becomes one of these codes. The numbering is part of
// the driver contract (drivers, views and traces agree on it) and never
// changes; 35, 39, 87 and 91 have no statement behind them.
#pragma once

#include <string_view>

namespace pw::files {

enum Op : int {
  kOpNone = 0,
  kOpAdd = 1,
  kOpBof = 2,
  kOpBuildFile = 3,
  kOpAppend = 4,
  kOpBuildDyn = 5,
  kOpBuildKey = 6,
  kOpClose = 7,
  kOpCommit = 8,
  kOpCopy = 9,
  kOpCreate = 10,
  kOpDelete = 11,
  kOpDuplicate = 12,
  kOpEmpty = 13,
  kOpEof = 14,
  kOpGetFileKey = 15,
  kOpGetFilePtr = 16,
  kOpGetKeyPtr = 17,
  kOpHoldFile = 18,
  kOpHoldFileSec = 19,
  kOpLockFile = 20,
  kOpLockFileSec = 21,
  kOpLogout = 22,
  kOpName = 23,
  kOpNext = 24,
  kOpOpen = 25,
  kOpPack = 26,
  kOpPointerFile = 27,
  kOpPointerKey = 28,
  kOpFlush = 29,
  kOpPut = 30,
  kOpPrevious = 31,
  kOpRecordsFile = 32,
  kOpRecordsKey = 33,
  kOpBuildDynFilter = 34,
  kOpUnassigned35 = 35,
  kOpRelease = 36,
  kOpRemove = 37,
  kOpRename = 38,
  kOpUnassigned39 = 39,
  kOpRollback = 40,
  kOpSetFile = 41,
  kOpSetFileKey = 42,
  kOpSetFilePtr = 43,
  kOpSetKey = 44,
  kOpSetKeyKey = 45,
  kOpSetKeyPtr = 46,
  kOpSetKeyKeyPtr = 47,
  kOpShare = 48,
  kOpSkip = 49,
  kOpUnlock = 50,
  kOpAddFileLen = 51,
  kOpBytes = 52,
  kOpGetFilePtrLen = 53,
  kOpPutFilePtr = 54,
  kOpPutFilePtrLen = 55,
  kOpStream = 56,
  kOpDuplicateKey = 57,
  kOpWatch = 58,
  kOpAppendLen = 59,
  kOpSend = 60,
  kOpPositionFile = 61,
  kOpPositionKey = 62,
  kOpResetFile = 63,
  kOpResetKey = 64,
  kOpNoMemo = 65,
  kOpRegetFile = 66,
  kOpRegetKey = 67,
  kOpNull = 68,
  kOpSetNull = 69,
  kOpSetNoNull = 70,
  kOpSetProperty = 71,
  kOpGetProperty = 72,
  kOpQueryKey = 73,
  kOpQueryView = 74,
  kOpBlobYield = 75,
  kOpBlobTake = 76,
  kOpBlobSize = 77,
  kOpBlobGetProp = 78,
  kOpBlobSetProp = 79,
  kOpBuffer = 80,
  kOpSetView = 81,
  kOpClear = 82,
  kOpResetViewFile = 83,
  kOpBuildEvent = 84,
  kOpSetPropertyKey = 85,
  kOpGetPropertyKey = 86,
  kOpInternal87 = 87,
  kOpDoProperty = 88,
  kOpDoPropertyKey = 89,
  kOpDoPropertyBlob = 90,
  kOpInternal91 = 91,
  kOpInView = 92,
  kOpEndView = 93,
};

constexpr int kOpCount = 94;

// What the operation's first argument is: a file, a key (the driver finds the
// file through it), a view, a blob, or nothing (unassigned codes).
enum class OpTargetKind { kFile, kKey, kView, kBlob, kNone };

// The trace name ("ADD", "SETkeykeyptr", "(35)", "Internal"); empty outside
// 0..93.
std::string_view OpName(int op);
OpTargetKind OpTargetOf(int op);
inline bool IsKeyOp(int op) { return OpTargetOf(op) == OpTargetKind::kKey; }

}  // namespace pw::files
