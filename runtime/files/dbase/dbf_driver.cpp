// The driver entry of dBase IV files: the shared state check around each
// operation and the dispatch to the operations. The driver serves what
// the export and the old-version import need: CREATE, OPEN / SHARE,
// reading in record order and by record number, ADD / APPEND, PUT,
// DELETE (the deleted mark), EMPTY, REMOVE, STREAM / FLUSH and CLOSE.
// There are no keys; other operations answer 80.
#include <memory>

#include "files/dbase/dbf_state.h"
#include "files/drivers.h"
#include "files/state_check.h"

namespace pw::files {
namespace {

using dbase::DbaseState;

constexpr int kUnsupported = 80;

// The bits an open adds besides kStOpen. A write open that denies writing
// to others is exclusive enough for EMPTY: readers may look on, but no one
// else can change the file under it (the export empties its file that way).
uint32_t OpenBits(int mode) {
  uint32_t bits = OpenModeBits(mode);
  if ((mode & 0x0F) != kReadOnly && (mode & 0xF0) == kDenyWrite) bits |= kStExclusive;
  return bits;
}

int Perform(int op, ArgList& args, FileDecl& file, DbaseState& s) {
  using namespace dbase;
  switch (op) {
    case kOpOpen:
    case kOpShare: {
      int mode = static_cast<int>(args.NumberAt(0, op == kOpOpen ? kOpenDefaultMode : kShareDefaultMode));
      int rc = DoOpen(file, s, mode);
      if (rc == 0) s.bits |= OpenBits(mode);
      return rc;
    }
    case kOpCreate:
      return DoCreate(file, s);
    case kOpClose:
      return DoClose(s);
    case kOpEmpty:
      return DoEmpty(s);
    case kOpRemove:
      return DoRemove(file, s);

    case kOpAdd:
      return DoAdd(file, s, true);
    case kOpAppend:
      return DoAdd(file, s, false);
    case kOpPut:
      return DoPut(file, s);
    case kOpDelete:
      return DoDelete(s);
    case kOpGetFilePtr:
      return DoGet(file, s, args.NumberAt(0, 0));

    case kOpSetFile:
      s.at = At::kEnds;
      return 0;
    case kOpSetFilePtr: {
      int64_t ptr = args.NumberAt(0, 0);
      s.at = At::kPending;
      s.cursor = ptr < 1 ? 1 : ptr > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ptr);
      return 0;
    }
    case kOpNext:
      return DoStep(file, s, true, true, 1);
    case kOpPrevious:
      return DoStep(file, s, false, true, 1);
    case kOpSkip: {
      int64_t count = args.NumberAt(0, 1);
      if (count == 0) return 0;
      return DoStep(file, s, count > 0, false, count > 0 ? count : -count);
    }
    case kOpBof:
      return DoAtEnd(s, false, &args.result_number);
    case kOpEof:
      return DoAtEnd(s, true, &args.result_number);

    case kOpRecordsFile:
      args.result_number = s.live;
      return 0;
    case kOpPointerFile:
      args.result_number = s.current;
      return 0;
    case kOpBytes:
      args.result_number = (s.bits & kStRecord)
                               ? file.RecordSize()
                               : s.header.header_length + int64_t{s.header.records} * s.header.record_length;
      return 0;
    case kOpName:
      args.result_text = s.name.empty() ? std::string(file.label) : s.name;
      return 0;

    case kOpStream:
      return 0;  // the state bit defers the header writes
    case kOpFlush: {
      int rc = WriteHeaderCounts(s);
      if (rc != 0) return rc;
      int err = s.file.Sync();
      return err != 0 ? s.SysError(err) : 0;
    }
    case kOpInView:
    case kOpEndView:
      return 0;
    default:
      return kUnsupported;
  }
}

}  // namespace

int DbaseEntry(int op, const OpTarget& target, ArgList& args) {
  if (op == kOpQueryView) {
    args.result_entry = nullptr;  // the view engine reads these files itself
    return 0;
  }
  FileDecl* file = target.file;
  if (file == nullptr || target.key != nullptr) return kUnsupported;
  if (!file->state) file->state = std::make_unique<DbaseState>();
  auto* state = dynamic_cast<DbaseState*>(file->state.get());
  if (state == nullptr) return kUnsupported;
  DbaseState& s = *state;

  s.os_error = 0;
  int rc = CheckState(op, target, args);
  bool act = true;
  if (rc == kStateRefused) {
    rc = RefusalCode(op);
    act = false;
  }
  if (rc == 0 && act) rc = Perform(op, args, *file, s);
  UpdateState(op, target, rc);
  if (rc == 90) args.os_error = s.os_error;
  return rc;
}

}  // namespace pw::files
