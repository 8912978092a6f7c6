/*
 * Tests the profile (INI file) reader and writer. It covers string and integer lookups, how
 * encodings and line endings are detected, how WriteProfileString rewrites a file in place, and
 * how the system profile path follows XDG_CONFIG_HOME. Each test gets a new temporary directory
 * holding one test.ini, which the fixture writes and reads back as raw bytes. Lookups are compared
 * against a "<default>" marker, so a missing key can be told apart from an empty value. Sections,
 * keys and expected values pass through A because the reader takes and returns cp1251 text even
 * when the file is UTF-8.
 */
#include "core/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/codepage.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

// A failed conversion is reported as a test failure naming the input, but whatever out holds is
// still returned so the test can go on.
std::string A(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp1251(utf8, out)) << utf8;
  return out;
}

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name make the directory unique to each run and each test. remove_all
    // clears anything left behind by an earlier crashed run.
    dir_ = fs::temp_directory_path() / ("penwick_profile_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "test.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps BOM and CRLF bytes exactly as given. The temporary stream is flushed and
  // closed at the end of the statement, before the code under test opens the file.
  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // No file here holds "<default>" as a value, so getting it back means the key was not found.
  std::string Get(std::string_view section, std::string_view key) const {
    return GetProfileString(path_, section, key, "<default>");
  }

  fs::path dir_;
  std::string path_;
};

// One file covers case-insensitive section and key matching, trimming, quote stripping, the
// first-match rules, and lines that are not key=value pairs.
TEST_F(ProfileTest, Lookups) {
  Write(
      "; settings\n"
      "[Memo]\n"
      "?Glo:Currency=USD\n"
      "  Spaced Key  =  padded value \t\n"
      "Quoted=\"  kept  \"\n"
      "Single='x'\n"
      "Unbalanced=\"x\n"
      "Empty=\n"
      "dup=first\n"
      "DUP=second\n"
      "no equals sign here\n"
      ";Comment=no\n"
      "[memo]\n"
      "Later=hidden by the first section\n"
      "[ Main ]\n"
      "XPosit=12\n"
      "[Other]\n"
      "?Glo:Currency=EUR\n");
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"plain", "Memo", "?Glo:Currency", "USD"},
      {"section and key in another case", "MEMO", "?GLO:CURRENCY", "USD"},
      {"blanks around key and value", "Memo", "Spaced Key", "padded value"},
      {"double quotes stripped", "Memo", "Quoted", "  kept  "},
      {"single quotes stripped", "Memo", "Single", "x"},
      {"unbalanced quote kept", "Memo", "Unbalanced", "\"x"},
      {"empty value", "Memo", "Empty", ""},
      {"first key wins", "Memo", "Dup", "first"},
      {"first section wins", "Memo", "Later", "<default>"},
      {"comment is no key", "Memo", ";Comment", "<default>"},
      {"blanks around section name", "Main", "XPosit", "12"},
      {"same key in another section", "Other", "?Glo:Currency", "EUR"},
      {"missing key", "Main", "YPosit", "<default>"},
      {"missing section", "Nothing", "XPosit", "<default>"},
  };
  // The case name appears in the failure output, so a failing row can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(Get(c.section, c.key), c.expected) << c.name;
}

TEST_F(ProfileTest, MissingFileGivesDefaults) {
  EXPECT_EQ(Get("Memo", "x"), "<default>");
  EXPECT_EQ(GetProfileInt(path_, "Memo", "x", 7), 7);
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(ProfileTest, Integers) {
  // f overflows int and is clamped to 2147483647. c reads only its leading digits. d and the empty
  // e give 0, not the default; only the missing key gives -3.
  Write("[n]\na=42\nb= -17 \nc=12abc\nd=abc\ne=\nf=99999999999\ng=+5\n");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"a", 42}, {"b", -17},        {"c", 12}, {"d", 0},
               {"e", 0},  {"f", 2147483647}, {"g", 5},  {"missing", -3}};
  for (const auto& c : cases) EXPECT_EQ(GetProfileInt(path_, "n", c.key, -3), c.expected) << c.key;
}

// The same text is stored four ways. A lookup with a lowercase section and an uppercase key in
// cp1251 must find it each time, so BOM, CR and encoding must all be handled.
TEST_F(ProfileTest, EncodingsAndLineEndings) {
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"UTF-8, LF", "[Окно]\nИмя=Книга\n"},
      {"UTF-8 with BOM, CRLF", "\xEF\xBB\xBF[Окно]\r\nИмя=Книга\r\n"},
      {"1251 bytes", A("[Окно]\nИмя=Книга\n")},
      {"1251 bytes, CRLF", A("[Окно]\r\nИмя=Книга\r\n")},
  };
  for (const auto& c : cases) {
    Write(c.file);
    EXPECT_EQ(Get(A("окно"), A("ИМЯ")), A("Книга")) << c.name;
  }
}

// A UTF-8 value that cp1251 cannot hold reads as the default. A convertible value on the next line
// still reads normally.
TEST_F(ProfileTest, ValueOutside1251ReadsAsDefault) {
  Write("[s]\nk=中文\nok=да\n");
  EXPECT_EQ(Get("s", "k"), "<default>");
  EXPECT_EQ(Get("s", "ok"), A("да"));
}

TEST_F(ProfileTest, WriteCreatesFileSectionAndKey) {
  // Neither sub nor dir exists yet, so the write must create the parent directories.
  const std::string nested = (dir_ / "sub" / "dir" / "new.ini").string();
  ASSERT_TRUE(WriteProfileString(nested, "Memo", "?Glo:Currency", A("Рубль")));
  EXPECT_EQ(GetProfileString(nested, "memo", "?glo:currency", ""), A("Рубль"));
  std::ifstream in(nested, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  // The value was passed as cp1251 but is stored on disk as UTF-8.
  EXPECT_EQ(s.str(), "[Memo]\n?Glo:Currency=Рубль\n");
}

TEST_F(ProfileTest, WriteKeepsTheRestOfTheFile) {
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
  } cases[] = {
      {"replace first match only", "; top\n[A]\nk=1\nK=2\n[B]\nk=3\n", "a", "K", "9",
       "; top\n[A]\nK=9\nK=2\n[B]\nk=3\n"},
      {"add key at end of section before blank lines", "[A]\nx=1\n\n[B]\ny=2\n", "A", "z", "3",
       "[A]\nx=1\nz=3\n\n[B]\ny=2\n"},
      {"add key to last section without final newline", "[A]\nx=1", "A", "z", "3", "[A]\nx=1\nz=3\n"},
      {"add section at end, CRLF kept", "[A]\r\nx=1\r\n", "B", "y", "2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
      {"add section after text without newline", "[A]\nx=1", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
      {"empty section gets its first key", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
      {"BOM kept", "\xEF\xBB\xBF[A]\nx=1\n", "A", "x", "2", "\xEF\xBB\xBF[A]\nx=2\n"},
      {"1251 file rewritten as UTF-8", A("[Окно]\nИмя=Книга\n"), "X", "y", "z",
       "[Окно]\nИмя=Книга\n[X]\ny=z\n"},
  };
  for (const auto& c : cases) {
    Write(c.before);
    EXPECT_TRUE(WriteProfileString(path_, c.section, c.key, c.value)) << c.name;
    EXPECT_EQ(Read(), c.after) << c.name;
  }
}

TEST_F(ProfileTest, WriteRefusesTextThatWouldBreakTheFile) {
  const std::string original = "[A]\nx=1\n";
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"line break in value", "A", "x", "1\n[Evil]\ny=2"},
      {"carriage return in value", "A", "x", "1\r"},
      {"line break in key", "A", "x\ny", "1"},
      {"line break in section", "A\nB", "x", "1"},
      {"bracket in section", "A]x", "x", "1"},
      {"equals sign in key", "A", "x=y", "1"},
      {"key that reads as a section", "A", "[B]", "1"},
      {"key that reads as a comment", "A", ";x", "1"},
      {"empty key", "A", "  ", "1"},
      {"empty section", "", "x", "1"},
  };
  // Every refused write must return false and leave the file byte for byte as it was.
  for (const auto& c : cases) {
    Write(original);
    EXPECT_FALSE(WriteProfileString(path_, c.section, c.key, c.value)) << c.name;
    EXPECT_EQ(Read(), original) << c.name;
  }
}

TEST_F(ProfileTest, WriteKeepsFileMode) {
  Write("[A]\nx=1\n");
  // A mode other than the usual default shows that the rewrite copies the permission bits rather
  // than getting fresh ones.
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  ASSERT_TRUE(WriteProfileString(path_, "A", "x", "2"));
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left behind.
  int files = 0;
  // Only regular files count, and test.ini must be the only one.
  for (const auto& entry : fs::directory_iterator(dir_)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST_F(ProfileTest, SystemProfileFollowsXdgConfigHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // The values are copied because later setenv calls may invalidate the pointers returned by
  // getenv.
  const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";

  ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  EXPECT_EQ(UserConfigDir(), dir_.string() + "/penwick");
  EXPECT_EQ(SystemProfilePath(), dir_.string() + "/penwick/win.ini");
  // An empty file name stands for the system profile.
  ASSERT_TRUE(WriteProfileString("", "intl", "sTime", "."));
  EXPECT_EQ(GetProfileString(SystemProfilePath(), "intl", "sTime", ""), ".");
  EXPECT_EQ(GetProfileString("", "INTL", "STIME", ""), ".");

  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(UserConfigDir(), "/home/someone/.config/penwick");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(UserConfigDir(), "/home/someone/.config/penwick");

  // XDG_CONFIG_HOME is already unset at this point, so it only needs restoring if it had a value.
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  if (old_home) {
    ::setenv("HOME", saved_home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace
}  // namespace pw
