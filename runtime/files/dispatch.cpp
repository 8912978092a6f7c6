/*
 * Turns each file statement into one driver call. The wrapper packs its arguments into an ArgList
 * in statement order. Dispatch picks the entry from the target's view, else its file, else the
 * blob's owning file, and DispatchTo calls it and stores the returned code (with args.os_error) as
 * the current error. Value statements take the same path but read the ArgList's result fields only
 * when the code is 0. LOGOUT, COMMIT and ROLLBACK share a program-wide file list and open flag:
 * Logout fills them only when every file accepts, and EndTransaction empties them.
 */
#include "files/dispatch.h"

#include <vector>

#include "core/errors.h"
#include "files/os_errors.h"

namespace pw::files {
namespace {

// The code for a target whose declaration has no entry, the same code a driver gives for an
// operation it does not serve.
constexpr int kUnsupported = 80;
// COMMIT or ROLLBACK with no LOGOUT open.
constexpr int kLogoutNotActive = 91;
// LOGOUT whose list holds no non-null file.
constexpr int kInvalidParameterCount = 78;

// The files of the open LOGOUT transaction. One per program, like the
// driver's transaction marker; touched only under the runtime lock.
std::vector<FileDecl*>& TransactionFiles() {
  // A function-local static is built on the first call, so the list exists whenever any statement
  // runs, whatever the order of static initialization.
  static std::vector<FileDecl*> files;
  return files;
}
bool& TransactionOpen() {
  static bool open = false;
  return open;
}

int FileOp(int op, FileDecl& file, ArgList& args) { return Dispatch(op, FileTarget(file), args); }
int FileOp(int op, FileDecl& file) {
  ArgList args;
  return FileOp(op, file, args);
}
int KeyOp(int op, KeyDecl& key, ArgList& args) { return Dispatch(op, KeyTarget(key), args); }
int KeyOp(int op, KeyDecl& key) {
  ArgList args;
  return KeyOp(op, key, args);
}

// A failed call yields 0, not whatever the driver left in result_number; the caller reads the
// failure code from the stored error.
int64_t NumberResult(int op, const OpTarget& target) {
  ArgList args;
  int rc = Dispatch(op, target, args);
  return rc == 0 ? args.result_number : 0;
}

// The caller supplies `args` so SEND and GET_PROPERTY can pass their own arguments. The result
// text is moved out, and a failure gives an empty text.
std::string TextResult(int op, const OpTarget& target, ArgList& args) {
  int rc = Dispatch(op, target, args);
  return rc == 0 ? std::move(args.result_text) : std::string();
}

// Sends COMMIT or ROLLBACK to every file of the transaction and ends it;
// the first failure is the result, the other files are still finished.
int EndTransaction(int op) {
  if (!TransactionOpen()) {
    SetError(kLogoutNotActive);
    return kLogoutNotActive;
  }
  // The list is moved out and the flag cleared before any driver is called, so the transaction
  // ends even when a driver fails and a later LOGOUT is not refused with 56. clear() is needed
  // because a moved-from vector is only valid, not guaranteed empty.
  std::vector<FileDecl*> files = std::move(TransactionFiles());
  TransactionFiles().clear();
  TransactionOpen() = false;
  int first = 0;
  int first_os = 0;
  for (FileDecl* file : files) {
    ArgList args;
    OpTarget target = FileTarget(*file);
    // The entry is called directly rather than through DispatchTo, so each file's code does not
    // overwrite the stored error. A file without an entry counts as 80.
    int rc = file->entry ? file->entry(op, target, args) : kUnsupported;
    // Only the first failure is kept, yet the loop goes on so every file is finished. For example,
    // codes 0, 33 and 90 give 33, with the DOS number from the file that answered 33.
    if (rc != 0 && first == 0) {
      first = rc;
      first_os = args.os_error;
    }
  }
  // When every file succeeded this stores 0, clearing any earlier error.
  SetFileError(first, first_os);
  return first;
}

}  // namespace

OpTarget FileTarget(FileDecl& file) {
  OpTarget target;
  target.file = &file;
  return target;
}

// Key operations carry the key's owning file, so Dispatch uses that file's entry. A key whose
// `file` is null leaves no entry to call and gives 80.
OpTarget KeyTarget(KeyDecl& key) {
  OpTarget target;
  target.file = key.file;
  target.key = &key;
  return target;
}

// The code is stored even when it is 0, so a successful statement clears the previous error.
int DispatchTo(DriverEntry entry, int op, const OpTarget& target, ArgList& args) {
  int rc = entry != nullptr ? entry(op, target, args) : kUnsupported;
  SetFileError(rc, args.os_error);
  return rc;
}

// The view comes first: a view operation that also names a file goes to the view's entry. A view
// with a null entry gives 80 without trying the file.
int Dispatch(int op, const OpTarget& target, ArgList& args) {
  DriverEntry entry = nullptr;
  if (target.view != nullptr) {
    entry = target.view->entry;
  } else if (target.file != nullptr) {
    entry = target.file->entry;
  } else if (target.blob != nullptr && target.blob->file != nullptr) {
    entry = target.blob->file->entry;
  }
  return DispatchTo(entry, op, target, args);
}

int Open(FileDecl& file, int mode) {
  ArgList args;
  args.AddNumber(mode);
  return FileOp(kOpOpen, file, args);
}
int Share(FileDecl& file, int mode) {
  ArgList args;
  args.AddNumber(mode);
  return FileOp(kOpShare, file, args);
}
int Create(FileDecl& file) { return FileOp(kOpCreate, file); }
int Close(FileDecl& file) { return FileOp(kOpClose, file); }
int Empty(FileDecl& file) { return FileOp(kOpEmpty, file); }
int Remove(FileDecl& file) { return FileOp(kOpRemove, file); }
int Rename(FileDecl& file, std::string_view new_name) {
  ArgList args;
  args.AddText(new_name);
  return FileOp(kOpRename, file, args);
}
int Copy(FileDecl& file, std::string_view new_name) {
  ArgList args;
  args.AddText(new_name);
  return FileOp(kOpCopy, file, args);
}
int Pack(FileDecl& file) { return FileOp(kOpPack, file); }

int Add(FileDecl& file) { return FileOp(kOpAdd, file); }
int Add(FileDecl& file, uint32_t length) {
  ArgList args;
  args.AddNumber(length);
  return FileOp(kOpAddFileLen, file, args);
}
int Append(FileDecl& file) { return FileOp(kOpAppend, file); }
int Append(FileDecl& file, uint32_t length) {
  ArgList args;
  args.AddNumber(length);
  return FileOp(kOpAppendLen, file, args);
}
int Put(FileDecl& file) { return FileOp(kOpPut, file); }
int Put(FileDecl& file, int32_t pointer) {
  ArgList args;
  args.AddNumber(pointer);
  return FileOp(kOpPutFilePtr, file, args);
}
int Put(FileDecl& file, int32_t pointer, uint32_t length) {
  ArgList args;
  args.AddNumber(pointer).AddNumber(length);
  return FileOp(kOpPutFilePtrLen, file, args);
}
int Delete(FileDecl& file) { return FileOp(kOpDelete, file); }

// Only the key is passed on: its owning file decides where the call goes, whatever file is given
// here.
int Get(FileDecl& file, KeyDecl& key) {
  (void)file;  // the key names its file
  return KeyOp(kOpGetFileKey, key);
}
int Get(FileDecl& file, int32_t pointer) {
  ArgList args;
  args.AddNumber(pointer);
  return FileOp(kOpGetFilePtr, file, args);
}
int Get(FileDecl& file, int32_t pointer, uint32_t length) {
  ArgList args;
  args.AddNumber(pointer).AddNumber(length);
  return FileOp(kOpGetFilePtrLen, file, args);
}
int Get(KeyDecl& key, int32_t pointer) {
  ArgList args;
  args.AddNumber(pointer);
  return KeyOp(kOpGetKeyPtr, key, args);
}
int Reget(FileDecl& file, std::string_view position) {
  ArgList args;
  args.AddText(position);
  return FileOp(kOpRegetFile, file, args);
}
int Reget(KeyDecl& key, std::string_view position) {
  ArgList args;
  args.AddText(position);
  return KeyOp(kOpRegetKey, key, args);
}

int Set(FileDecl& file) { return FileOp(kOpSetFile, file); }
// As with GET(file, key), the key's owning file receives the call.
int Set(FileDecl& file, KeyDecl& key) {
  (void)file;
  return KeyOp(kOpSetFileKey, key);
}
int Set(FileDecl& file, int32_t pointer) {
  ArgList args;
  args.AddNumber(pointer);
  return FileOp(kOpSetFilePtr, file, args);
}
int Set(KeyDecl& key) { return KeyOp(kOpSetKey, key); }
int Set(KeyDecl& key, KeyDecl& value_key) {
  ArgList args;
  args.AddKey(&value_key);
  return KeyOp(kOpSetKeyKey, key, args);
}
int Set(KeyDecl& key, int32_t pointer) {
  ArgList args;
  args.AddNumber(pointer);
  return KeyOp(kOpSetKeyPtr, key, args);
}
int Set(KeyDecl& key, KeyDecl& value_key, int32_t pointer) {
  ArgList args;
  args.AddKey(&value_key).AddNumber(pointer);
  return KeyOp(kOpSetKeyKeyPtr, key, args);
}
int Reset(FileDecl& file, std::string_view position) {
  ArgList args;
  args.AddText(position);
  return FileOp(kOpResetFile, file, args);
}
int Reset(KeyDecl& key, std::string_view position) {
  ArgList args;
  args.AddText(position);
  return KeyOp(kOpResetKey, key, args);
}
int Next(FileDecl& file) { return FileOp(kOpNext, file); }
int Previous(FileDecl& file) { return FileOp(kOpPrevious, file); }
int Skip(FileDecl& file, int32_t count) {
  ArgList args;
  args.AddNumber(count);
  return FileOp(kOpSkip, file, args);
}

std::string Position(FileDecl& file) {
  ArgList args;
  return TextResult(kOpPositionFile, FileTarget(file), args);
}
std::string Position(KeyDecl& key) {
  ArgList args;
  return TextResult(kOpPositionKey, KeyTarget(key), args);
}
int64_t Records(FileDecl& file) { return NumberResult(kOpRecordsFile, FileTarget(file)); }
int64_t Records(KeyDecl& key) { return NumberResult(kOpRecordsKey, KeyTarget(key)); }
int64_t Pointer(FileDecl& file) { return NumberResult(kOpPointerFile, FileTarget(file)); }
int64_t Pointer(KeyDecl& key) { return NumberResult(kOpPointerKey, KeyTarget(key)); }
int64_t Bytes(FileDecl& file) { return NumberResult(kOpBytes, FileTarget(file)); }
// Any non-zero result counts as true; a failed call reads as false.
bool Bof(FileDecl& file) { return NumberResult(kOpBof, FileTarget(file)) != 0; }
bool Eof(FileDecl& file) { return NumberResult(kOpEof, FileTarget(file)) != 0; }
bool Duplicate(FileDecl& file) { return NumberResult(kOpDuplicate, FileTarget(file)) != 0; }
bool Duplicate(KeyDecl& key) { return NumberResult(kOpDuplicateKey, KeyTarget(key)) != 0; }
std::string Name(FileDecl& file) {
  ArgList args;
  return TextResult(kOpName, FileTarget(file), args);
}

int Watch(FileDecl& file) { return FileOp(kOpWatch, file); }
int Hold(FileDecl& file) { return FileOp(kOpHoldFile, file); }
int Hold(FileDecl& file, int32_t seconds) {
  ArgList args;
  args.AddNumber(seconds);
  return FileOp(kOpHoldFileSec, file, args);
}
int Release(FileDecl& file) { return FileOp(kOpRelease, file); }
int Lock(FileDecl& file) { return FileOp(kOpLockFile, file); }
int Lock(FileDecl& file, int32_t seconds) {
  ArgList args;
  args.AddNumber(seconds);
  return FileOp(kOpLockFileSec, file, args);
}
int Unlock(FileDecl& file) { return FileOp(kOpUnlock, file); }
int Stream(FileDecl& file) { return FileOp(kOpStream, file); }
int Flush(FileDecl& file) { return FileOp(kOpFlush, file); }
int NoMemo(FileDecl& file) { return FileOp(kOpNoMemo, file); }

int Build(FileDecl& file) { return FileOp(kOpBuildFile, file); }
int Build(KeyDecl& key) { return KeyOp(kOpBuildKey, key); }
int BuildIndex(KeyDecl& index) { return KeyOp(kOpBuildDyn, index); }
int BuildIndex(KeyDecl& index, std::string_view components, std::string_view filter) {
  ArgList args;
  args.AddText(components).AddText(filter);
  return KeyOp(kOpBuildDynFilter, index, args);
}

// While a transaction is open, LOGOUT is refused with 56 and no driver is called.
int Logout(int32_t seconds, std::initializer_list<FileDecl*> files) {
  if (TransactionOpen()) {
    SetError(56);
    return 56;
  }
  ArgList args;
  args.AddNumber(seconds);
  std::vector<FileDecl*> distinct;
  // Null entries are skipped and repeats dropped, keeping the order of first appearance. For
  // example, {A, null, B, A} gives A then B, and each driver receives the arguments [seconds, A,
  // B].
  for (FileDecl* file : files) {
    if (file == nullptr) continue;
    bool seen = false;
    for (FileDecl* d : distinct) seen = seen || d == file;
    if (!seen) {
      distinct.push_back(file);
      args.AddFile(file);
    }
  }
  if (distinct.empty()) {
    SetError(kInvalidParameterCount);
    return kInvalidParameterCount;
  }
  std::vector<FileDecl*> done;
  for (FileDecl* file : distinct) {
    // Each driver gets its own copy, so the results or os_error one driver writes do not reach the
    // next call.
    ArgList call = args;
    OpTarget target = FileTarget(*file);
    // The entry is called directly here, so only the final code is stored at the end.
    int rc = file->entry ? file->entry(kOpLogout, target, call) : kUnsupported;
    if (rc != 0) {
      // The files already in `done` answered 0, which a null entry cannot do, so their entries are
      // set. The file that refused is not rolled back, and the codes of the rollbacks are ignored.
      for (FileDecl* undo : done) {
        ArgList none;
        OpTarget undo_target = FileTarget(*undo);
        undo->entry(kOpRollback, undo_target, none);
      }
      SetFileError(rc, call.os_error);
      return rc;
    }
    done.push_back(file);
  }
  // The transaction is recorded only after every file has accepted.
  TransactionFiles() = std::move(done);
  TransactionOpen() = true;
  SetError(0);
  return 0;
}

// Both end the whole transaction, even when some driver fails.
int Commit() { return EndTransaction(kOpCommit); }
int Rollback() { return EndTransaction(kOpRollback); }
bool InTransaction() { return TransactionOpen(); }

std::string Send(FileDecl& file, std::string_view command) {
  ArgList args;
  args.AddText(command);
  return TextResult(kOpSend, FileTarget(file), args);
}
int SetProperty(FileDecl& file, int32_t property, std::string_view value) {
  ArgList args;
  args.AddNumber(property).AddText(value);
  return FileOp(kOpSetProperty, file, args);
}
std::string GetProperty(FileDecl& file, int32_t property) {
  ArgList args;
  args.AddNumber(property);
  return TextResult(kOpGetProperty, FileTarget(file), args);
}

}  // namespace pw::files
