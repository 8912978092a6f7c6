// The keyed-file driver entry: the shared state check around each
// operation, the trace, and the operation switch.
#include <string>

#include "core/errors.h"
#include "core/locale.h"
#include "files/drivers.h"
#include "files/keyed/keyed_state.h"
#include "files/state_check.h"
#include "files/trace.h"

namespace pw::files {
namespace keyed {
namespace {

constexpr int kUnsupported = 80;
constexpr int kFileLocked = 32;

DriverTrace& Trace() {
  static DriverTrace trace(kBracktonTrace, "BRACKTON");
  return trace;
}

std::string& ControlFile() {
  static std::string name = "c:\\brackton.tcf";
  return name;
}

// Argument 0 is in seconds and defaults to 0; zero or a negative value gives 0, and 5 gives 5000.
int64_t WaitMillis(const ArgList& args) {
  int64_t seconds = args.NumberAt(0, 0);
  return seconds > 0 ? seconds * 1000 : 0;
}

// Handles "NAME=value" or a bare "NAME": the name is uppercased and its trailing spaces are
// trimmed, and the previous setting is returned. Without '=' the call only queries. An unknown
// name returns an empty string.
std::string DoSend(KeyedState& s, std::string_view command) {
  size_t eq = command.find('=');
  std::string name = ToUpperText(command.substr(0, eq));
  std::string value = eq == std::string_view::npos ? std::string() : std::string(command.substr(eq + 1));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name == "FULLBUILD") {
    std::string before = s.full_build ? "ON" : "OFF";
    // Any value other than ON, in any case, turns the setting off.
    if (eq != std::string_view::npos) s.full_build = ToUpperText(value) == "ON";
    return before;
  }
  if (name == "TCF") {
    std::string before = ControlFile();
    // The value is stored as given, without uppercasing or trimming.
    if (eq != std::string_view::npos) ControlFile() = value;
    return before;
  }
  return {};
}

// A BUILD on a file that is not open opens it for exclusive use around the work.
int BuildClosed(FileDecl& file, KeyedState& s, int only_key) {
  int rc = DoOpen(file, s, kReadWrite | kDenyAll);
  if (rc != 0) return rc;
  // The close runs even when the build fails, and a build error is reported before a close error.
  rc = DoBuild(file, s, only_key);
  int close_rc = DoClose(file, s);
  return rc != 0 ? rc : close_rc;
}

int Serve(int op, const OpTarget& target, ArgList& args, KeyedState& s) {
  FileDecl& file = *target.file;
  switch (op) {
    case kOpOpen:
    case kOpShare: {
      int mode = static_cast<int>(args.NumberAt(0, op == kOpOpen ? kOpenDefaultMode : kShareDefaultMode));
      int rc = DoOpen(file, s, mode);
      // State bits for the mode are added only when the open succeeds.
      if (rc == 0) s.bits |= OpenModeBits(mode);
      return rc;
    }
    case kOpCreate: return DoCreate(file, s);
    case kOpRemove: return DoRemove(file, s);
    case kOpClose: {
      int rc = DoClose(file, s);
      // These bits are cleared even if the close reports an error.
      s.bits &= ~(kStWrite | kStExclusive | kStStream | kStLocked | kStHeld);
      return rc;
    }
    case kOpEmpty: return DoEmpty(file, s);
    case kOpAdd: return DoAdd(file, s, true);
    case kOpAppend: return DoAdd(file, s, false);
    case kOpPut: return DoPut(file, s);
    case kOpDelete: return DoDelete(file, s);
    case kOpRecordsFile: return DoRecords(s, -1, &args.result_number);
    case kOpRecordsKey: {
      int k = KeyIndexOf(file, target.key);
      return k < 0 ? kUnsupported : DoRecords(s, k, &args.result_number);
    }
    case kOpSetFile:
    case kOpSetFilePtr:
    case kOpSetFileKey:
    case kOpSetKey:
    case kOpSetKeyKey:
    case kOpSetKeyPtr:
    case kOpSetKeyKeyPtr: {
      KeyDecl* key = target.key;
      // SetFileKey without a key in the target takes the key from its first argument. The plain
      // file forms pass no key at all.
      if (op == kOpSetFileKey && key == nullptr) key = args.KeyAt(0);
      return DoSet(file, s, op, op == kOpSetFile || op == kOpSetFilePtr ? nullptr : key, args);
    }
    case kOpNext:
    case kOpPrevious: {
      // A single step releases any held record first; Skip, below, leaves the hold in place.
      if (s.held != 0) {
        s.store->ReleaseRecord(s.held);
        s.held = 0;
      }
      return DoStep(file, s, op == kOpNext, true, 1);
    }
    case kOpSkip: return DoStep(file, s, true, false, args.NumberAt(0, 1));
    case kOpGetFileKey: return DoGetByKey(file, s, *target.key);
    case kOpGetFilePtr:
    case kOpGetFilePtrLen:
    case kOpGetKeyPtr: return DoGetByPointer(file, s, args.NumberAt(0, 0));
    case kOpStream:
      s.store->KeepChanges(true);
      return 0;
    case kOpFlush: {
      int rc = SettleCounters(s);
      if (rc == 0) rc = s.store->Flush();
      // Cleared whatever the result, so a later EndView does not flush again.
      s.stream_by_view = false;
      return rc;
    }
    case kOpInView:
      // Turns on change keeping only when neither stream mode nor an earlier request already has
      // it on. stream_by_view records that this view began it, so only EndView flushes it.
      if (!(s.bits & kStStream) && !s.store->KeepingChanges()) {
        s.store->KeepChanges(true);
        s.stream_by_view = true;
      }
      return 0;
    case kOpEndView:
      if (s.stream_by_view) {
        s.stream_by_view = false;
        int rc = SettleCounters(s);
        return rc != 0 ? rc : s.store->Flush();
      }
      return 0;
    case kOpBuildFile: return s.IsOpen() ? DoBuild(file, s, -1) : BuildClosed(file, s, -1);
    case kOpBuildKey: {
      int k = KeyIndexOf(file, target.key);
      if (k < 0) return kUnsupported;
      return s.IsOpen() ? DoBuild(file, s, k) : BuildClosed(file, s, k);
    }
    case kOpLogout: {
      // After this, changes are kept and never spilled, so they stay in memory until Commit or
      // Rollback.
      int rc = s.store->BeginWrite();
      if (rc != 0) return rc;
      s.store->KeepChanges(true);
      s.store->SetNoSpill(true);
      return 0;
    }
    case kOpCommit: {
      s.store->SetNoSpill(false);
      bool streaming = (s.bits & kStStream) != 0;
      Tree tree(*s.store);
      int rc = ApplyPendingCounters(s, tree);
      // In stream mode the changes are committed and keeping continues; otherwise they are flushed
      // and keeping stops.
      if (rc == 0) rc = streaming ? s.store->Commit() : s.store->Flush();
      s.store->KeepChanges(streaming);
      return rc;
    }
    case kOpRollback: {
      // Drops uncommitted pages and pending counters; spilling is allowed again afterwards.
      s.store->Discard();
      s.pending.clear();
      s.has_pending = false;
      s.store->SetNoSpill(false);
      bool streaming = (s.bits & kStStream) != 0;
      if (!streaming) s.store->Flush();
      return 0;
    }
    case kOpHoldFile:
    case kOpHoldFileSec: {
      // A hold needs a current record, otherwise the call returns 33. A different record held
      // before is released, and the new hold is recorded only on success.
      if (s.current == 0) return 33;
      if (s.held != 0 && s.held != s.current) s.store->ReleaseRecord(s.held);
      int rc = s.store->HoldRecord(s.current, op == kOpHoldFileSec ? WaitMillis(args) : 0);
      if (rc == 0) s.held = s.current;
      return rc;
    }
    case kOpRelease:
      if (s.held != 0) s.store->ReleaseRecord(s.held);
      s.held = 0;
      return 0;
    case kOpLockFile:
    case kOpLockFileSec: {
      int rc = s.store->LockExclusive(op == kOpLockFileSec ? WaitMillis(args) : 0);
      return rc == 0 ? 0 : (rc == kFileLocked ? kFileLocked : rc);
    }
    case kOpUnlock:
      s.store->UnlockExclusive();
      return 0;
    case kOpWatch:
      // Arms the watch with an empty image, so the next comparison starts fresh.
      s.watch_armed = true;
      s.watch_image.clear();
      return 0;
    case kOpNoMemo:
      s.no_memo_next = true;
      return 0;
    case kOpPositionFile: return DoPosition(file, s, nullptr, &args.result_text);
    case kOpPositionKey: return DoPosition(file, s, target.key, &args.result_text);
    case kOpResetFile: return DoReset(file, s, nullptr, args.FirstText());
    case kOpResetKey: return DoReset(file, s, target.key, args.FirstText());
    case kOpRegetFile:
    case kOpRegetKey: return DoReget(file, s, args.FirstText());
    case kOpPointerFile:
    case kOpPointerKey: args.result_number = s.current; return 0;
    case kOpBytes: args.result_number = file.RecordSize(); return 0;
    case kOpName: args.result_text = file.CurrentName(); return 0;
    case kOpSend: args.result_text = DoSend(s, args.TextAt(0)); return 0;
    case kOpQueryView: return 0;
    default: return kUnsupported;
  }
}

}  // namespace
}  // namespace keyed

int BracktonEntry(int op, const OpTarget& target, ArgList& args) {
  // Without a file, the call returns 80 before any state or trace is touched.
  if (target.file == nullptr) return 80;
  keyed::KeyedState& s = keyed::StateOf(*target.file);
  keyed::Trace().Prepare(*target.file);
  TraceScope scope(keyed::Trace(), op, target);
  int rc = CheckState(op, target, args);
  // A refusal takes the operation's own code, and a code of 0 becomes 1000. 1000, from here or
  // from CheckState, means there is nothing to do and is reported as success.
  if (rc == kStateRefused) rc = RefusalCode(op) == 0 ? 1000 : RefusalCode(op);
  if (rc == 1000) {
    rc = 0;  // nothing to do
  } else if (rc == 0) {
    // Only these operations may run on a file that is not open; any other operation returns 37.
    if (!s.IsOpen() && op != kOpOpen && op != kOpShare && op != kOpCreate && op != kOpRemove &&
        op != kOpBuildFile && op != kOpBuildKey && op != kOpName && op != kOpSend && op != kOpQueryView) {
      rc = 37;
    } else {
      rc = keyed::Serve(op, target, args, s);
    }
  }
  // An OS error is reported only with kFileSystemError, preferring the state's own value and then
  // the store's. Every other result reports 0.
  args.os_error = rc == kFileSystemError ? (s.os_error != 0 ? s.os_error : (s.store ? s.store->LastOsError() : 0)) : 0;
  UpdateState(op, target, rc);
  scope.Done(rc, args.os_error);
  return rc;
}

}  // namespace pw::files
