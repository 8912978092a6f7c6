/*
 * Checks the path helpers: adding or replacing an extension on the last path part, splitting off
 * the folder, turning a code-page name with backslashes into an OS path, and comparing names
 * without case over ASCII and Cyrillic UTF-8. ResolveCase finds an existing file whose name
 * differs only in case. Its fixture makes a fresh folder with mkdtemp for each test and deletes it
 * afterwards with rm -rf.
 */
#include "files/file_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace pw::files {
namespace {

TEST(ExtensionTest, DefaultAndReplacedExtensions) {
  struct Case {
    const char* path;
    const char* with_default;
    const char* replaced;
  } cases[] = {
      {"PENWICK", "PENWICK.DAT", "PENWICK.K00"},
      {"PENWICK.DAT", "PENWICK.DAT", "PENWICK.K00"},
      {"data.v2/PENWICK", "data.v2/PENWICK.DAT", "data.v2/PENWICK.K00"},
      {"a/b.c.d", "a/b.c.d", "a/b.c.K00"},
      {".hidden", ".hidden.DAT", ".hidden.K00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithDefaultExtension(c.path, ".DAT"), c.with_default) << c.path;
    EXPECT_EQ(ReplaceExtension(c.path, ".K00"), c.replaced) << c.path;
  }
}

TEST(FolderOfTest, Parts) {
  // A bare name has no folder, the root stays "/", and no trailing slash is kept.
  EXPECT_EQ(FolderOf("PENWICK.DAT"), "");
  EXPECT_EQ(FolderOf("/PENWICK.DAT"), "/");
  EXPECT_EQ(FolderOf("/a/b/PENWICK.DAT"), "/a/b");
}

TEST(OsPathTest, ConvertsCodePageAndSeparators) {
  // "Файл" in code page 1251.
  EXPECT_EQ(OsPathFromName("dir\\\xD4\xE0\xE9\xEB.DAT"), "dir/\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.DAT");
}

TEST(SameNameNoCaseTest, AsciiAndCyrillic) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"PENWICK.DAT", "penwick.dat", true},
      {"PENWICK.DAT", "penwick.da", false},
      {"\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB", true},  // ФАЙЛ / файл
      {"\xD0\x81", "\xD1\x91", true},                                                  // Ё / ё
      {"\xD0\xA4", "\xD0\xA5", false},                                                 // Ф / Х
      {"a\xFF", "A\xFF", true},  // malformed bytes compare as themselves
      {"a\xFF", "A\xFE", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameNameNoCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

class ResolveCaseTest : public ::testing::Test {
 protected:
  ResolveCaseTest() {
    char pattern[] = "/tmp/pw_names_XXXXXX";
    // mkdtemp rewrites the XXXXXX in `pattern` itself and returns that buffer, which is copied
    // into dir_.
    dir_ = mkdtemp(pattern);
  }
  ~ResolveCaseTest() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // Creates a one-byte file in the fixture folder and returns its full path.
  std::string Touch(const std::string& name) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "x";
    return path;
  }

  std::string dir_;
};

TEST_F(ResolveCaseTest, FindsDifferentlyCasedFile) {
  std::string lower = Touch("penwick.dat");
  EXPECT_EQ(ResolveCase(dir_ + "/PENWICK.DAT"), lower);
  std::string cyrillic = Touch("\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.dat");
  EXPECT_EQ(ResolveCase(dir_ + "/\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.DAT"), cyrillic);
}

// An exact match wins over another case variant. A missing file, or a file in a missing folder,
// comes back unchanged.
TEST_F(ResolveCaseTest, ExactNameWinsAndMissingNameStays) {
  Touch("penwick.dat");
  std::string exact = Touch("PENWICK.DAT");
  EXPECT_EQ(ResolveCase(exact), exact);
  EXPECT_EQ(ResolveCase(dir_ + "/PENWICK.K00"), dir_ + "/PENWICK.K00");
  EXPECT_EQ(ResolveCase(dir_ + "/nofolder/PENWICK.DAT"), dir_ + "/nofolder/PENWICK.DAT");
}

TEST_F(ResolveCaseTest, WorksForLongPaths) {
  // Nested folders well past the 260 characters of the original platform.
  std::string folder = dir_;
  for (int i = 0; i < 12; ++i) {
    folder += "/" + std::string(40, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  std::string path = folder + "/person.dat";
  std::ofstream(path) << "x";
  ASSERT_GT(path.size(), 500u);
  EXPECT_EQ(ResolveCase(folder + "/PERSON.DAT"), path);
}

// A bare name is looked up in the working folder and comes back bare. The old folder is restored
// before the check, so a failure cannot leave the process inside the folder that gets deleted.
TEST_F(ResolveCaseTest, BareNameSearchesTheWorkingFolder) {
  Touch("firm.dat");
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::string resolved = ResolveCase("FIRM.DAT");
  EXPECT_EQ(chdir(old), 0);
  // getcwd(nullptr, 0) allocates with malloc, so free releases it.
  free(old);
  EXPECT_EQ(resolved, "firm.dat");
}

}  // namespace
}  // namespace pw::files
