// Operating-system errors in the DOS numbering that file error 90 reports
// (its text is ERROR text 300 + number), mapped from errno by a fixed table.
#pragma once

#include <string_view>

namespace pw::files {

// DOS numbers used by the mapping.
enum DosError : int {
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInsufficientMemory = 8,
  kDosNotSameDevice = 17,
  kDosWriteProtect = 19,
  kDosDeviceNotReady = 21,
  kDosSeekInaccessible = 25,
  kDosWriteFault = 29,
  kDosReadFault = 30,
  kDosGeneralFailure = 31,
  kDosSharingViolation = 32,
  kDosLockViolation = 33,
  kDosHandleDiskFull = 39,
  kDosNotSupported = 50,
  kDosUnexpectedNetworkError = 59,
  kDosNetworkNameDeleted = 64,
  kDosFileExists = 80,
  kDosInvalidParameter = 87,
};

// The DOS number of `err` (an errno value). ENOENT gives 2, or 3 when
// `path` is given and its folder does not exist. 0 for 0; unknown values
// give 31 ("General Failure").
int DosErrorFromErrno(int err, std::string_view path = {});

// The file error code for a failed system call: the DOS numbers 2, 3, 4 and
// 5 stand for themselves (they are file codes with the same meaning); any
// other failure is 90 with the DOS number in `*os_error`. 0 for 0.
int FileErrorFromErrno(int err, int* os_error, std::string_view path = {});

// Stores `code` as the current error and, for 90, `os_error` behind it.
void SetFileError(int code, int os_error);

}  // namespace pw::files
