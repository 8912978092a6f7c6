// The data dictionary over the real 2.1-format driver: the behaviour the
// application relies on from its declarations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/data_dictionary.h"
#include "app/globals.h"
#include "core/value.h"
#include "files/dispatch.h"

namespace pw::app {
namespace {

using files::FileDecl;

// Each test runs in a new temporary folder that becomes the working directory, so the dictionary's
// files, which are created under their labels in the current folder, never meet the files of
// another test.
class DictionaryFilesTest : public ::testing::Test {
 protected:
  DictionaryFilesTest() {
    char pattern[] = "/tmp/pw_dict_XXXXXX";
    dir_ = mkdtemp(pattern);
    old_ = getcwd(nullptr, 0);
    if (chdir(dir_.c_str()) != 0) std::abort();
    ResetGlobals();
    // Files created in these tests are checked against this code when they are opened later, so a
    // test that needs another code must change glo.encrypt before it creates or opens anything.
    AssignText(glo.encrypt, "first code");
  }
  ~DictionaryFilesTest() override {
    // All three declarations are closed, whether or not the test opened them, before the old
    // directory is restored and the temporary one is deleted.
    for (FileDecl* file : {&PenwickFile(), &PersonFile(), &PasswFile()}) files::Close(*file);
    if (chdir(old_) != 0) std::abort();
    free(old_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
    ResetGlobals();
  }
  static void CreateAndOpen(FileDecl& file) {
    ASSERT_EQ(files::Create(file), 0) << file.label;
    // Read-write with deny-none sharing lets a test add records at once, right after the file is
    // created.
    ASSERT_EQ(files::Open(file, files::kReadWrite | files::kDenyNone), 0) << file.label;
  }
  static void SetText(FileDecl& file, int field, std::string_view text) {
    // The text goes into the field's bytes in the current record buffer, bounded by the size
    // declared for that field.
    AssignText(reinterpret_cast<char*>(FieldData(file, field)), FieldOf(file, field).size, text);
  }

  std::string dir_;
  char* old_ = nullptr;
};

TEST_F(DictionaryFilesTest, BookFilesLieInTheWorkingFolderUnderTheirLabels) {
  CreateAndOpen(PenwickFile());
  EXPECT_EQ(access("PENWICK.DAT", F_OK), 0);
  EXPECT_EQ(access("PENWICK.K00", F_OK), 0);
  EXPECT_EQ(access("PENWICK.K08", F_OK), 0);
}

TEST_F(DictionaryFilesTest, EqualTransactionsAreBothStored) {
  FileDecl& book = PenwickFile();
  CreateAndOpen(book);
  // Blanking the whole record first means fields not set below hold spaces rather than bytes left
  // from earlier.
  std::memset(book.record, ' ', book.RecordSize());
  StoreU32(FieldData(book, tly::kDate), 72687);
  SetText(book, tly::kFlagArCost, "\xC4\xEE\xF5\xEE\xE4");  // "Доход"
  SetText(book, tly::kCategory, "Food");
  StoreF64(FieldData(book, tly::kCost), 12.5);
  ASSERT_EQ(files::Add(book), 0);
  // The second Add stores a record identical to the first and must still return 0, so Records
  // counts 2.
  ASSERT_EQ(files::Add(book), 0);
  EXPECT_EQ(files::Records(book), 2);
}

TEST_F(DictionaryFilesTest, LookupNameDifferingOnlyInCaseIsADuplicate) {
  FileDecl& person = PersonFile();
  CreateAndOpen(person);
  SetText(person, 1, "Ann");
  ASSERT_EQ(files::Add(person), 0);
  SetText(person, 1, "ANN");
  // A name that differs only in letter case is refused with code 40, while the Cyrillic name below
  // is accepted, which leaves two records.
  EXPECT_EQ(files::Add(person), 40);
  SetText(person, 1, "\xC0\xED\xED\xE0");  // "Анна"
  EXPECT_EQ(files::Add(person), 0);
  EXPECT_EQ(files::Records(person), 2);
}

TEST_F(DictionaryFilesTest, OtherEncryptionCodeFailsTheHeaderCheck) {
  FileDecl& person = PersonFile();
  CreateAndOpen(person);
  ASSERT_EQ(files::Close(person), 0);
  AssignText(glo.encrypt, "second code");
  // Under another code the same files give 36; with the first code restored, they open again with
  // 0.
  EXPECT_EQ(files::Open(person), 36);
  AssignText(glo.encrypt, "first code");
  EXPECT_EQ(files::Open(person), 0);
}

TEST_F(DictionaryFilesTest, UsersFileOpensWithoutAnyCode) {
  // PASSW is created under an empty code and reopened under a different one; the open must still
  // succeed and keep its single user.
  AssignText(glo.encrypt, "");
  FileDecl& users = PasswFile();
  CreateAndOpen(users);
  SetText(users, pas::kName, "admin");
  SetText(users, pas::kPassword, "pw");
  ASSERT_EQ(files::Add(users), 0);
  ASSERT_EQ(files::Close(users), 0);
  AssignText(glo.encrypt, "whatever");
  ASSERT_EQ(files::Open(users), 0);
  EXPECT_EQ(files::Records(users), 1);
}

}  // namespace
}  // namespace pw::app
