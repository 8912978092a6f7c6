// The view engine's entry: per-thread states, the operations, INVIEW and
// ENDVIEW around them, and the trace line.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/thread_state.h"
#include "files/dispatch.h"
#include "files/mono_clock.h"
#include "files/trace.h"
#include "files/views/view_state.h"

namespace pw::files {
namespace {

using views::Anchor;
using views::ViewState;

// File error codes this engine returns itself.
constexpr int kFileNotOpen = 37;
constexpr int kFileAlreadyOpen = 52;
constexpr int kRecordNotAvailable = 33;
constexpr int kRecordNotFound = 35;
constexpr int kUnsupported = 80;

// The process-wide list of view states, and which state last moved each
// primary file's sequence (another state's reads leave it elsewhere).
struct Registry {
  std::mutex mutex;
  // Each state is owned here from a thread's first operation on a declaration until CLOSE frees
  // it. unique_ptr keeps each state at a fixed address as the vector grows.
  std::vector<std::unique_ptr<ViewState>> states;
  // Entries are compared by address, so a state must be removed from here before it is destroyed;
  // FreeState does this.
  std::unordered_map<const FileDecl*, const ViewState*> last_mover;
  // Ids start at 1 and are never reused; trace lines show them in hex.
  uint64_t next_id = 1;
};
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Looks a state up by declaration and by the address of the thread's runtime state. A new state
// starts from the static filter and order; order_changed is set so the order is taken up on first
// use. The view trace settings are read once per state.
ViewState& StateFor(ViewDeclaration& decl) {
  Registry& r = TheRegistry();
  const void* thread = &CurrentThreadState();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto& s : r.states) {
    if (s->decl == &decl && s->thread == thread) return *s;
  }
  auto s = std::make_unique<ViewState>();
  s->decl = &decl;
  s->thread = thread;
  s->id = r.next_id++;
  if (decl.filter != nullptr) s->filter_text = decl.filter;
  if (decl.order != nullptr) {
    s->order_text = decl.order;
    s->order_changed = true;
  }
  TraceSettings trace = ReadTraceSettings(kViewTrace);
  s->trace_on = trace.on;
  s->trace_path = trace.path;
  r.states.push_back(std::move(s));
  return *r.states.back();
}

// Removes the last_mover entries that point at `s` first, so a later state created at the same
// address is not taken for the earlier mover. `s` is destroyed on return.
void FreeState(ViewState& s) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto it = r.last_mover.begin(); it != r.last_mover.end();) {
    it = it->second == &s ? r.last_mover.erase(it) : std::next(it);
  }
  r.states.erase(std::remove_if(r.states.begin(), r.states.end(), [&](const auto& p) { return p.get() == &s; }),
                 r.states.end());
}

// Notes that `s` moves its primary file's sequence; false when another
// state moved it since `s` did.
bool TakeSequence(ViewState& s) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // operator[] inserts null for a file no state has moved yet, so the first call returns false.
  // Example: calls by A, then B, then A; A's second call returns false because B was recorded in
  // between.
  const ViewState*& mover = r.last_mover[s.decl->Primary()];
  const bool same = mover == &s;
  mover = &s;
  return same;
}

void Mark(ViewState& s) {
  // INVIEW is sent only once while the mark holds; `marked` is set whatever the driver answers.
  if (s.marked) return;
  ArgList args;
  views::FileCall(s, kOpInView, args);
  s.marked = true;
}

void Unmark(ViewState& s, bool closing) {
  // ENDVIEW follows every operation unless keep_mark is set; closing always ends the mark.
  if (!s.marked || (s.keep_mark && !closing)) return;
  ArgList args;
  views::FileCall(s, kOpEndView, args);
  s.marked = false;
}

// True for an empty text or for one that holds only spaces and NULs.
bool Blank(std::string_view text) { return text.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos; }

// Refuses a second OPEN with 52 and refuses a primary file that is not open with 37. The write and
// exclusive bits are copied from the file's state, and the read and delivered counters start again
// from zero.
int DoOpen(ViewState& s) {
  if (s.open) return kFileAlreadyOpen;
  FileDecl& file = *s.decl->Primary();
  if (!(file.Bits() & kStOpen)) return kFileNotOpen;
  s.open = true;
  s.bits = kStOpen | (file.Bits() & (kStWrite | kStExclusive));
  s.read = s.delivered = 0;
  s.anchor = Anchor::kStart;
  s.anchor_pos.clear();
  s.current_pos.clear();
  s.driver_on_current = false;
  s.key_known = !s.order_components.empty();
  s.synced = !s.key_known;
  TakeSequence(s);
  return 0;
}

// Takes |count| read steps, each in the direction of count's sign, and stops at the first non-zero
// code; a count of 0 does nothing and returns 0. Afterwards the caller's buffer is put back and
// the position cleared, so POSITION returns 33 until the next read.
int DoSkip(ViewState& s, int64_t count) {
  FileDecl& file = *s.decl->Primary();
  const std::vector<uint8_t> caller(file.record, file.record + file.RecordSize());
  int rc = 0;
  for (int64_t i = 0; rc == 0 && i < (count < 0 ? -count : count); ++i) {
    // Another state has moved the driver's sequence since this one did, so the view is marked
    // unsynced before the step.
    if (!TakeSequence(s)) s.synced = false;
    rc = views::ReadStep(s, count > 0, false);
  }
  std::memcpy(file.record, caller.data(), caller.size());
  s.current_pos.clear();
  s.driver_on_current = false;
  return rc;
}

int DoGetByPointer(ViewState& s, int64_t pointer) {
  // The filter is prepared first so that Passes has it to test. A record that fails the filter
  // returns 35, and the caller's buffer is restored.
  int rc = views::PrepareFilter(s);
  if (rc != 0) return rc;
  FileDecl& file = *s.decl->Primary();
  const std::vector<uint8_t> saved(file.record, file.record + file.RecordSize());
  ArgList args;
  args.AddNumber(pointer);
  rc = views::FileCall(s, kOpGetFilePtr, args);
  if (rc == 0 && !views::Passes(s)) rc = kRecordNotFound;
  if (rc != 0) {
    std::memcpy(file.record, saved.data(), saved.size());
    return rc;
  }
  // On success the full record read is kept as the current image and the position is asked of the
  // driver (empty if that fails). Then the fields outside the projection are taken back from the
  // saved buffer.
  s.current_image.assign(file.record, file.record + file.RecordSize());
  ArgList pos;
  s.current_pos = views::FileCall(s, kOpPositionFile, pos) == 0 ? pos.result_text : std::string();
  s.driver_on_current = true;
  views::MergeUnprojected(s, saved.data());
  return 0;
}

// Works like a read by pointer but applies no filter, and keeps the position text as the caller
// gave it.
int DoReget(ViewState& s, std::string_view position) {
  FileDecl& file = *s.decl->Primary();
  const std::vector<uint8_t> saved(file.record, file.record + file.RecordSize());
  ArgList args;
  args.AddText(position);
  int rc = views::FileCall(s, kOpRegetFile, args);
  if (rc != 0) return rc;
  s.current_image.assign(file.record, file.record + file.RecordSize());
  s.current_pos = std::string(position);
  s.driver_on_current = true;
  views::MergeUnprojected(s, saved.data());
  return 0;
}

// The driver is first put back on the current record, and any failure is returned. PUT is then
// written from the caller's projected fields and the image's other fields; the image is updated on
// success. Last, the caller's own values for the other fields are put back in the buffer.
int DoPut(ViewState& s) {
  int rc = views::RestoreDriverCurrent(s);
  if (rc != 0) return rc;
  FileDecl& file = *s.decl->Primary();
  // The fields outside the projection are written as the file has them.
  const std::vector<uint8_t> caller(file.record, file.record + file.RecordSize());
  views::MergeUnprojected(s, s.current_image.data());
  ArgList args;
  rc = views::FileCall(s, kOpPut, args);
  if (rc == 0) s.current_image.assign(file.record, file.record + file.RecordSize());
  views::MergeUnprojected(s, caller.data());
  return rc;
}

int DoDelete(ViewState& s) {
  int rc = views::RestoreDriverCurrent(s);
  if (rc != 0) return rc;
  ArgList args;
  rc = views::FileCall(s, kOpDelete, args);
  // After a successful delete there is no current record, so POSITION returns 33 until the next
  // read.
  if (rc == 0) {
    s.current_pos.clear();
    s.driver_on_current = false;
  }
  return rc;
}

// Argument 0 is the property code and argument 1 the value. Filter and order are only stored and
// flagged as changed; they take effect when next prepared. Read and Delivered cannot be set and
// give 80.
int DoSetProperty(ViewState& s, const ArgList& args) {
  const int64_t property = args.NumberAt(0, 0);
  const std::string_view value = args.TextAt(1);
  switch (property) {
    case kPropFilter:
      s.filter_text = std::string(value);
      s.filter_changed = true;
      return 0;
    case kPropOrder:
      s.order_text = std::string(value);
      s.order_changed = true;
      return 0;
    case kPropKeepMark:
      // The mark switch takes argument 1 as a number; non-zero keeps the mark.
      s.keep_mark = args.NumberAt(1, 0) != 0;
      return 0;
    default:
      return kUnsupported;
  }
}

int DoGetProperty(ViewState& s, ArgList& args) {
  switch (args.NumberAt(0, 0)) {
    case kPropFilter: args.result_text = s.filter_text; return 0;
    case kPropOrder: args.result_text = s.order_text; return 0;
    case kPropRead: args.result_text = LongToText(s.read); return 0;
    case kPropDelivered: args.result_text = LongToText(s.delivered); return 0;
    case kPropKeepMark: args.result_text = s.keep_mark ? "1" : "0"; return 0;
    default: return kUnsupported;
  }
}

bool Served(int op) {
  switch (op) {
    case kOpOpen: case kOpClose: case kOpNext: case kOpPrevious: case kOpPositionFile: case kOpResetFile:
    case kOpRegetFile: case kOpGetFilePtr: case kOpRecordsFile: case kOpSkip: case kOpDelete: case kOpPut:
    case kOpHoldFile: case kOpHoldFileSec: case kOpRelease: case kOpWatch: case kOpFlush: case kOpSetView:
    case kOpResetViewFile: case kOpSetProperty: case kOpGetProperty:
      return true;
    default:
      return false;
  }
}

bool NeedsOpen(int op) {
  return op != kOpOpen && op != kOpClose && op != kOpSetProperty && op != kOpGetProperty;
}

bool TouchesFile(int op) {
  switch (op) {
    case kOpNext: case kOpPrevious: case kOpSkip: case kOpGetFilePtr: case kOpRecordsFile:
    case kOpRegetFile: case kOpResetFile: case kOpPut: case kOpDelete: case kOpHoldFile:
    case kOpHoldFileSec: case kOpRelease: case kOpSetView:
      return true;
    default:
      return false;
  }
}

int Perform(ViewState& s, int op, ArgList& args) {
  // What the engine does not serve is refused alike, open or not.
  if (!Served(op)) return kUnsupported;
  // OPEN, CLOSE and the property operations work on a view that is not open.
  if (NeedsOpen(op) && !s.open) return kFileNotOpen;
  // Operations that may reach the primary file's driver have the file marked INVIEW first.
  if (TouchesFile(op)) Mark(s);
  switch (op) {
    case kOpOpen: return DoOpen(s);
    case kOpNext:
    case kOpPrevious: {
      if (!TakeSequence(s)) s.synced = false;
      int rc = views::ReadStep(s, op == kOpNext, true);
      // Hold and watch end with each read, whatever its outcome.
      s.hold = s.watch = false;
      return rc;
    }
    case kOpSkip: {
      // SKIP without a count moves by one.
      int rc = DoSkip(s, args.NumberAt(0, 1));
      s.hold = s.watch = false;
      return rc;
    }
    case kOpPositionFile:
      if (s.current_pos.empty()) return kRecordNotAvailable;
      args.result_text = s.current_pos;
      return 0;
    case kOpResetFile: {
      const std::string_view pos = args.FirstText();
      // A blank position gives 35 without calling the driver.
      if (Blank(pos)) return kRecordNotFound;
      int rc = views::PrepareFilter(s);
      if (rc != 0) return rc;
      ArgList reset;
      reset.AddText(pos);
      // The driver is positioned first; only when that succeeds does the view set a pending anchor
      // there.
      rc = views::FileCall(s, kOpResetFile, reset);
      if (rc != 0) return rc;
      TakeSequence(s);
      s.anchor = Anchor::kPending;
      s.anchor_pos = std::string(pos);
      s.synced = true;
      return 0;
    }
    case kOpRegetFile: {
      const std::string_view pos = args.FirstText();
      if (Blank(pos)) return kRecordNotFound;
      return DoReget(s, pos);
    }
    case kOpGetFilePtr: return DoGetByPointer(s, args.NumberAt(0, 0));
    case kOpRecordsFile: {
      int rc = views::PrepareFilter(s);
      if (rc != 0) return rc;
      // Without a filter the driver's own count is returned; with one, CountRecords reads through
      // the records to count those that pass.
      if (!s.filter) return views::FileCall(s, kOpRecordsFile, args);
      TakeSequence(s);
      return views::CountRecords(s, args.result_number);
    }
    case kOpPut: return DoPut(s);
    case kOpDelete: return DoDelete(s);
    case kOpHoldFile:
    case kOpHoldFileSec: {
      int rc = views::FileCall(s, op, args);
      if (rc == 0) {
        s.hold = true;
        // -1 stands for a HOLD given no seconds.
        s.hold_seconds = op == kOpHoldFileSec ? args.NumberAt(0, 0) : -1;
      }
      return rc;
    }
    case kOpRelease: {
      // Hold is cleared before the driver call, so it stays off even when RELEASE fails.
      s.hold = false;
      return views::FileCall(s, op, args);
    }
    // WATCH and FLUSH only set flags here and do not call the driver.
    case kOpWatch: s.watch = true; return 0;
    case kOpFlush: s.flush_pending = true; return 0;
    case kOpSetView: {
      KeyDecl* key = args.KeyAt(0);
      // Only a key of the primary file is accepted.
      if (key == nullptr || key->file != s.decl->Primary()) return kUnsupported;
      int rc = views::PrepareFilter(s);
      if (rc != 0) return rc;
      ArgList set;
      set.AddKey(key);
      // The key goes in as the target, so the driver receives a key operation.
      rc = views::FileCall(s, kOpSetKeyKey, set, key);
      if (rc != 0) return rc;
      TakeSequence(s);
      s.key = key;
      s.key_known = true;
      s.anchor = Anchor::kStart;
      s.synced = true;
      return 0;
    }
    case kOpResetViewFile: {
      FileDecl* file = args.FileAt(0);
      // A RESET naming another file succeeds without effect; with no file, or the primary, the
      // view restarts from its start.
      if (file != nullptr && file != s.decl->Primary()) return 0;  // no joins: nothing to reset
      s.anchor = Anchor::kStart;
      s.synced = false;
      return 0;
    }
    case kOpSetProperty: return DoSetProperty(s, args);
    case kOpGetProperty: return DoGetProperty(s, args);
    default: return kUnsupported;
  }
}

void TraceLine(const ViewState& s, int op, int rc, int os_error, int64_t start) {
  if (!s.trace_on) return;
  // The line names the primary file by its label. Like every trace write, the log is opened and
  // closed for this line alone.
  std::string line = FormatViewOpText(s.id, op, s.decl->Primary()->label, TraceThreadNumber());
  line += FormatOutcome(rc, os_error);
  line += FormatTimeTaken(MonotonicNanos() - start);
  AppendToLog(s.trace_path, line);
}

}  // namespace

int views::FileCall(ViewState& s, int op, ArgList& args, KeyDecl* key) {
  FileDecl& file = *s.decl->Primary();
  // Calls the primary file's entry directly, with the key as target when one is given and
  // otherwise the file.
  OpTarget target = key != nullptr ? KeyTarget(*key) : FileTarget(file);
  return file.entry(op, target, args);
}

// The driver is asked on every call that comes here, CLOSE included. An answer of 0 with an entry
// other than this one is stored in the declaration, and the call is forwarded to it.
int ViewEntry(int op, const OpTarget& target, ArgList& args) {
  auto* decl = static_cast<ViewDeclaration*>(target.view);
  if (decl == nullptr) return kUnsupported;
  FileDecl* primary = decl->Primary();
  if (primary == nullptr || primary->entry == nullptr) return kUnsupported;
  {
    // A driver that serves views itself takes the declaration over.
    OpTarget query;
    query.view = decl;
    query.file = primary;
    ArgList answer;
    if (primary->entry(kOpQueryView, query, answer) == 0 && answer.result_entry != nullptr &&
        answer.result_entry != &ViewEntry) {
      decl->entry = answer.result_entry;
      return answer.result_entry(op, target, args);
    }
  }
  ViewState& s = StateFor(*decl);
  const int64_t start = s.trace_on ? MonotonicNanos() : 0;
  // CLOSE always ends the mark, even with keep_mark, and writes the trace before the state is
  // freed, since TraceLine reads it. It returns 37 when the view was not open, and it points the
  // declaration back at this engine.
  if (op == kOpClose) {
    const bool was_open = s.open;
    Unmark(s, true);
    TraceLine(s, op, was_open ? 0 : kFileNotOpen, 0, start);
    FreeState(s);
    decl->entry = &ViewEntry;
    return was_open ? 0 : kFileNotOpen;
  }
  int rc = Perform(s, op, args);
  // Without keep_mark the INVIEW mark lasts only for this one operation.
  Unmark(s, false);
  TraceLine(s, op, rc, args.os_error, start);
  return rc;
}

}  // namespace pw::files
