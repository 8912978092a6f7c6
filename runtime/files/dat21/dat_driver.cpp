// The driver entry of the 2.1 data-file format: the shared state check
// around each operation, the trace, and the dispatch to the operations.
#include "core/errors.h"
#include "files/dat21/dat_state.h"
#include "files/drivers.h"
#include "files/state_check.h"
#include "files/trace.h"

namespace pw::files {
namespace {

using dat21::DatState;

// Returned for any operation code this driver does not carry out, for a missing target file, for a
// state object of another type, and for the key operations given no key.
constexpr int kUnsupported = 80;

// Narrows a record number to the unsigned 32-bit range before the cast, so -5 becomes 0 and
// 5000000000 becomes 4294967295 instead of wrapping.
int64_t Clamp32(int64_t v) { return v < 0 ? 0 : v > UINT32_MAX ? UINT32_MAX : v; }

// Maps each operation code to its dat21 handler, taking arguments from args with defaults where
// they may be missing and leaving answers in args.result_text or args.result_number; it runs only
// after CheckState has accepted the operation.
int Perform(int op, const OpTarget& target, ArgList& args, FileDecl& file, DatState& s) {
  using namespace dat21;
  KeyDecl* key = target.key;
  switch (op) {
    case kOpOpen: return DoOpen(file, s, static_cast<int>(args.NumberAt(0, kOpenDefaultMode)));
    case kOpShare: return DoOpen(file, s, static_cast<int>(args.NumberAt(0, kShareDefaultMode)));
    case kOpCreate: return DoCreate(file, s);
    case kOpClose: return DoClose(file, s);
    case kOpEmpty: return DoEmpty(file, s);
    case kOpRemove: return DoRemove(file, s);
    case kOpRename: return DoRename(file, s, args.TextAt(0));
    case kOpCopy: return DoCopy(file, s, args.TextAt(0));

    case kOpAdd: return DoAdd(file, s, true, -1);
    case kOpAddFileLen: return DoAdd(file, s, true, args.NumberAt(0, 0));
    case kOpAppend: return DoAdd(file, s, false, -1);
    case kOpAppendLen: return DoAdd(file, s, false, args.NumberAt(0, 0));
    case kOpPut: return DoPut(file, s, 0, -1);
    case kOpPutFilePtr:
      // A pointer below 1, including a missing argument that defaults to 0, is refused with 35, so
      // this path never reaches DoPut with 0, which the plain PUT uses for the current record.
      return args.NumberAt(0, 0) < 1 ? 35 : DoPut(file, s, static_cast<uint32_t>(Clamp32(args.NumberAt(0))), -1);
    case kOpPutFilePtrLen:
      return args.NumberAt(0, 0) < 1 ? 35
                                     : DoPut(file, s, static_cast<uint32_t>(Clamp32(args.NumberAt(0))), args.NumberAt(1, 0));
    case kOpDelete: return DoDelete(file, s);

    case kOpGetFileKey: return key ? DoGetByKey(file, s, *key) : kUnsupported;
    case kOpGetFilePtr:
    case kOpGetKeyPtr: return DoGetByPointer(file, s, args.NumberAt(0, 0), -1);
    case kOpGetFilePtrLen: return DoGetByPointer(file, s, args.NumberAt(0, 0), args.NumberAt(1, 0));
    case kOpRegetFile:
    case kOpRegetKey: return DoReget(file, s, args.FirstText());

    case kOpSetFile:
    case kOpSetFilePtr:
    case kOpSetFileKey:
    case kOpSetKey:
    case kOpSetKeyKey:
    case kOpSetKeyPtr:
    case kOpSetKeyKeyPtr: return DoSet(file, s, op, key, args);
    case kOpResetFile: return DoReset(file, s, nullptr, args.FirstText());
    case kOpResetKey: return DoReset(file, s, key, args.FirstText());
    case kOpNext: return DoStep(file, s, true, true, 1);
    case kOpPrevious: return DoStep(file, s, false, true, 1);
    case kOpSkip: {
      // SKIP defaults to 1 step; -3 becomes a backward DoStep of 3, and 0 returns success without
      // moving.
      int64_t count = args.NumberAt(0, 1);
      if (count == 0) return 0;
      return DoStep(file, s, count > 0, false, count > 0 ? count : -count);
    }

    case kOpPositionFile: return DoPosition(file, s, nullptr, &args.result_text);
    case kOpPositionKey: return DoPosition(file, s, key, &args.result_text);
    case kOpRecordsFile: return DoRecords(file, s, nullptr, &args.result_number);
    case kOpRecordsKey: return DoRecords(file, s, key, &args.result_number);
    case kOpPointerFile:
    case kOpPointerKey: args.result_number = s.current; return 0;
    case kOpBytes: {
      uint64_t size = 0;
      // With a current record the answer is that record's size; otherwise the data file's size,
      // and a failed size query leaves result_number unchanged while still returning 0.
      if (s.bits & kStRecord) {
        args.result_number = s.RecordSize();
      } else if (s.data.Size(&size) == 0) {
        args.result_number = static_cast<int64_t>(size);
      }
      return 0;
    }
    case kOpBof: return DoBofEof(file, s, false, &args.result_number);
    case kOpEof: return DoBofEof(file, s, true, &args.result_number);
    case kOpDuplicate: return DoDuplicate(file, s, nullptr, &args.result_number);
    case kOpDuplicateKey: return DoDuplicate(file, s, key, &args.result_number);
    case kOpName: args.result_text = s.name.empty() ? std::string(file.label) : s.name; return 0;

    case kOpWatch: return 0;  // the state bit arms it for the next read
    case kOpHoldFile: s.hold_wait_millis = 0; return 0;
    // Seconds become milliseconds; HOLD without seconds stores 0.
    case kOpHoldFileSec: s.hold_wait_millis = args.NumberAt(0, 0) * 1000; return 0;
    case kOpRelease: ReleaseHold(s); return 0;
    case kOpLockFile:
    case kOpLockFileSec: {
      // When the file is already exclusive or a transaction holds the lock, LOCK only sets
      // locked_by_lock; otherwise it takes the operation lock, waiting up to the given seconds,
      // drops cached blocks if others may write, and rereads the header from disk.
      if (!s.exclusive && !s.locked_by_transaction) {
        int64_t wait = op == kOpLockFileSec ? args.NumberAt(0, 0) * 1000 : 0;
        int rc = TakeOperationLock(s, true, wait);
        if (rc != 0) return rc;
        if (!SoleWriter(s)) ForgetFamily(s);
        DatHeader fresh;
        rc = ReadHeaderFromDisk(file, s, &fresh);
        // A failed header read releases the lock just taken, so a failed LOCK leaves nothing
        // locked and s.header untouched.
        if (rc != 0) {
          ReleaseOperationLock(s);
          return rc;
        }
        s.header = fresh;
      }
      s.locked_by_lock = true;
      return 0;
    }
    case kOpUnlock: {
      int rc = 0;
      if (!s.exclusive && !s.locked_by_transaction) {
        // A pending header is written unless counts are marked for rebuilding, in which case only
        // the cached blocks are flushed; the lock is released even when this fails, and that error
        // is returned.
        rc = s.header_pending && !s.rebuild_counts ? WriteHeader(s, true) : FlushFamily(s);
      }
      s.locked_by_lock = false;
      if (!s.exclusive && !s.locked_by_transaction) {
        if (!SoleWriter(s)) ForgetFamily(s);
        ReleaseOperationLock(s);
      }
      // The exclusive state bit is reset to match s.exclusive, so UNLOCK clears it unless the file
      // itself was opened exclusively.
      s.bits &= ~kStExclusive;
      if (s.exclusive) s.bits |= kStExclusive;
      return rc;
    }
    case kOpStream: return 0;  // the state bit is the whole of it
    case kOpFlush: {
      int rc = 0;
      // Inside a transaction the header keeps its mark until COMMIT.
      if (s.header_pending && !s.rebuild_counts && !s.locked_by_transaction) rc = WriteHeader(s, true);
      if (rc == 0) {
        // Syncs the data file, then each open key file, then the memo; the first failure skips the
        // later syncs and is reported against the data path.
        int err = s.data.Sync();
        for (StoredKey& k : s.keys) {
          if (err == 0 && k.file.IsOpen()) err = k.file.Sync();
        }
        if (err == 0 && s.memo.IsOpen()) err = s.memo.Sync();
        if (err != 0) rc = s.SysError(err, s.data_path);
      }
      return rc;
    }
    case kOpNoMemo: s.no_memo_next = true; return 0;

    case kOpBuildFile: return DoBuild(file, s, nullptr);
    case kOpBuildKey: return key ? DoBuild(file, s, key) : kUnsupported;
    case kOpPack: return DoPack(file, s);

    case kOpLogout: return DoLogout(file, s, args);
    case kOpCommit: return DoEndTransaction(file, s, true);
    case kOpRollback: return DoEndTransaction(file, s, false);

    case kOpSend: return DoSend(file, s, args.FirstText(), &args.result_text, false);
    case kOpInView:
    case kOpEndView: return 0;
    default: return kUnsupported;
  }
}

}  // namespace

// Creates the file's DatState on first use, runs CheckState, performs the operation only when
// accepted, always calls UpdateState with the resulting code, flushes when this program is the
// sole writer, and hands the OS error back only for code 90.
int Dat21Entry(int op, const OpTarget& target, ArgList& args) {
  if (op == kOpQueryView) {
    args.result_entry = nullptr;  // views of these files use the view engine
    return 0;
  }
  FileDecl* file = target.file;
  if (file == nullptr) return kUnsupported;
  if (!file->state) file->state = std::make_unique<DatState>();
  auto* state = dynamic_cast<DatState*>(file->state.get());
  // A state left by another driver's type makes every operation return 80.
  if (state == nullptr) return kUnsupported;
  DatState& s = *state;
  static DriverTrace trace(kQuillonTrace, "Quillon");
  trace.Prepare(*file);
  TraceScope scope(trace, op, target);

  // Cleared on each call so an OS error from an earlier operation is not reported with a later 90.
  s.os_error = 0;
  int rc = CheckState(op, target, args);
  bool act = true;
  if (rc == kStateRefused) {
    // A second LOCK by this program does nothing.
    rc = (op == kOpLockFile || op == kOpLockFileSec) ? 0 : RefusalCode(op);
    act = false;
  }
  if (rc == 0 && act) rc = Perform(op, target, args, *file, s);
  // Runs after refusals and failures as well, with their code.
  UpdateState(op, target, rc);
  if (s.IsOpen() && SoleWriter(s) && !HoldsWritesBack(s)) {
    // Nobody else writes, so blocks may stay cached, but what this
    // operation wrote must not wait for a FLUSH.
    int frc = dat21::FlushFamily(s);
    // A flush error only replaces success; an operation's own error is kept.
    if (rc == 0) rc = frc;
  }
  if (rc == 90) args.os_error = s.os_error;
  scope.Done(rc, args.os_error);
  return rc;
}

}  // namespace pw::files
