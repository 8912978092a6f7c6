/*
 * Translates errno values into DOS error numbers, and those into the runtime's file error codes,
 * then records the result as the current error. DosErrorFromErrno looks errno up in a fixed table.
 * FileErrorFromErrno decides which DOS numbers are reported as themselves and which become file
 * error 90 with the DOS number stored beside it.
 */
#include "files/os_errors.h"

#include <cerrno>
#include <string>

#include "core/errors.h"
#include "files/file_names.h"

namespace pw::files {
namespace {

struct ErrnoRow {
  int err;
  int dos;
};

// The fixed errno -> DOS table. ENOENT is decided apart (folder check).
constexpr ErrnoRow kTable[] = {
    {ENOTDIR, kDosPathNotFound},
    {ENAMETOOLONG, kDosPathNotFound},
    {ELOOP, kDosPathNotFound},
    {EMFILE, kDosTooManyOpenFiles},
    {ENFILE, kDosTooManyOpenFiles},
    {EACCES, kDosAccessDenied},
    {EPERM, kDosAccessDenied},
    {EISDIR, kDosAccessDenied},
    {ETXTBSY, kDosSharingViolation},
    {EBUSY, kDosSharingViolation},
    {EBADF, kDosInvalidHandle},
    {ENOMEM, kDosInsufficientMemory},
    {EXDEV, kDosNotSameDevice},
    {EROFS, kDosWriteProtect},
    {ENXIO, kDosDeviceNotReady},
    {ENODEV, kDosDeviceNotReady},
    {ESPIPE, kDosSeekInaccessible},
    {EIO, kDosGeneralFailure},
    {EAGAIN, kDosLockViolation},
    {EDEADLK, kDosLockViolation},
    {ENOSPC, kDosHandleDiskFull},
    {EDQUOT, kDosHandleDiskFull},
    {EFBIG, kDosHandleDiskFull},
    {ENOLCK, kDosNotSupported},
    {EOPNOTSUPP, kDosNotSupported},
    {ENOSYS, kDosNotSupported},
    {ESTALE, kDosNetworkNameDeleted},
    {ETIMEDOUT, kDosUnexpectedNetworkError},
    {ECONNRESET, kDosUnexpectedNetworkError},
    {ENETDOWN, kDosUnexpectedNetworkError},
    {ENETUNREACH, kDosUnexpectedNetworkError},
    {EHOSTUNREACH, kDosUnexpectedNetworkError},
    {EEXIST, kDosFileExists},
    {ENOTEMPTY, kDosAccessDenied},
    {EINVAL, kDosInvalidParameter},
    {EFAULT, kDosInvalidParameter},
};

}  // namespace

int DosErrorFromErrno(int err, std::string_view path) {
  if (err == 0) return 0;
  // ENOENT is the only value that depends on the path: when a path is given and its folder is
  // missing the result is path not found (3); otherwise it is file not found (2), and an empty
  // path always gives 2.
  if (err == ENOENT) {
    if (!path.empty() && !FolderExists(FolderOf(path))) return kDosPathNotFound;
    return kDosFileNotFound;
  }
  for (const ErrnoRow& row : kTable) {
    if (row.err == err) return row.dos;
  }
  return kDosGeneralFailure;
}

int FileErrorFromErrno(int err, int* os_error, std::string_view path) {
  int dos = DosErrorFromErrno(err, path);
  switch (dos) {
    case 0:
    case kDosFileNotFound:
    case kDosPathNotFound:
    case kDosTooManyOpenFiles:
    case kDosAccessDenied:
      if (os_error) *os_error = 0;
      return dos;
    default:
      // Example: EROFS maps to 19, so the result is kFileSystemError with *os_error set to 19.
      if (os_error) *os_error = dos;
      return kFileSystemError;
  }
}

void SetFileError(int code, int os_error) {
  SetError(code);
  // For any code other than 90 the OS number is cleared, so no stale value stays behind the new
  // error.
  SetOsError(code == kFileSystemError ? os_error : 0);
}

}  // namespace pw::files
