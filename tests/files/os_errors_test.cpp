/*
 * Checks how errno values become the file layer's codes: a plain table, a path-aware form that
 * tells a missing file from a missing folder, a split into codes kept as they are versus 90 with
 * the system code beside it, and how SetFileError stores that pair.
 */
#include "files/os_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/errors.h"

namespace pw::files {
namespace {

// The last case shows that an errno outside the table falls back to 31.
TEST(OsErrorsTest, ErrnoToDosTable) {
  struct Case {
    const char* name;
    int err;
    int dos;
  } cases[] = {
      {"none", 0, 0},
      {"ENOENT bare name", ENOENT, 2},
      {"EACCES", EACCES, 5},
      {"EPERM", EPERM, 5},
      {"ENOSPC", ENOSPC, 39},
      {"EDQUOT", EDQUOT, 39},
      {"EMFILE", EMFILE, 4},
      {"ENFILE", ENFILE, 4},
      {"ENOTDIR", ENOTDIR, 3},
      {"EROFS", EROFS, 19},
      {"EBADF", EBADF, 6},
      {"ENOMEM", ENOMEM, 8},
      {"EAGAIN", EAGAIN, 33},
      {"ENOLCK", ENOLCK, 50},
      {"EOPNOTSUPP", EOPNOTSUPP, 50},
      {"EIO", EIO, 31},
      {"EEXIST", EEXIST, 80},
      {"EXDEV", EXDEV, 17},
      {"EINVAL", EINVAL, 87},
      {"ESTALE", ESTALE, 64},
      {"unknown", 9999, 31},
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorFromErrno(c.err), c.dos) << c.name;
}

TEST(OsErrorsTest, MissingFileOrMissingFolder) {
  // The test's working folder exists; a folder under a missing one does not.
  EXPECT_EQ(DosErrorFromErrno(ENOENT, "no-such-file.DAT"), 2);
  EXPECT_EQ(DosErrorFromErrno(ENOENT, "/tmp/no-such-file.DAT"), 2);
  // ENOENT on a path whose parent folder is also missing gives 3 instead of 2.
  EXPECT_EQ(DosErrorFromErrno(ENOENT, "/tmp/no-such-folder-pw/x/PENWICK.DAT"), 3);
}

// Only 2, 5 and 4 pass through with os set to 0; ENOSPC, EIO and ENOLCK become 90 and hand their
// table code, such as 39, back through os.
TEST(OsErrorsTest, FileCodesKeepTheirOwnNumbersOthersBecome90) {
  struct Case {
    int err;
    int code;
    int os;
  } cases[] = {
      {0, 0, 0},        {ENOENT, 2, 0}, {EACCES, 5, 0},   {EMFILE, 4, 0},
      {ENOSPC, 90, 39}, {EIO, 90, 31},  {ENOLCK, 90, 50},
  };
  for (const Case& c : cases) {
    int os = -1;
    EXPECT_EQ(FileErrorFromErrno(c.err, &os), c.code) << c.err;
    EXPECT_EQ(os, c.os) << c.err;
  }
}

TEST(OsErrorsTest, SetFileErrorKeepsSystemErrorOnlyFor90) {
  SetFileError(90, 39);
  EXPECT_EQ(ErrorCode(), 90);
  EXPECT_EQ(OsErrorCode(), 39);
  SetFileError(5, 39);
  EXPECT_EQ(ErrorCode(), 5);
  EXPECT_EQ(OsErrorCode(), 0);
}

}  // namespace
}  // namespace pw::files
