// Renaming and deleting lookup values against real files: the cascades
// reach every transaction, and a failure leaves every file as it was.
#include "app/referential.h"

#include "book_fixture.h"
#include "files/drivers.h"
#include "files/file_ops.h"

namespace pw::app::test {
namespace {

// Makes the n-th PUT on PENWICK fail (0: none), so a cascade breaks midway.
int failing_put = 0;
// puts_seen counts every PUT routed through FailingBookEntry and is incremented before the
// comparison, so failing_put = 2 fails exactly the second PUT.
int puts_seen = 0;
// Installed as PENWICK's driver entry. It returns status 5 for the chosen PUT and passes every
// other operation, including other PUTs, on to Dat21Entry.
int FailingBookEntry(int op, const files::OpTarget& target, files::ArgList& args) {
  if (op == files::kOpPut && ++puts_seen == failing_put) return 5;
  return files::Dat21Entry(op, target, args);
}

class ReferentialTest : public BookFolder {
 protected:
  // Opens the four files the cascades touch, so that every test starts with PENWICK, CATEGORY,
  // FIRM and CURRENCY open.
  ReferentialTest() {
    for (BookFile f : {BookFile::kPenwick, BookFile::kCategory, BookFile::kFirm, BookFile::kCurrency}) {
      OpenFile(f);
    }
  }
  // The entry and the counters are globals shared by every test, so the real driver and zero
  // counts are restored even when a test stops before resetting them itself.
  ~ReferentialTest() override {
    PenwickFile().entry = files::Dat21Entry;
    failing_put = puts_seen = 0;
  }
  // Positions `file` on the record whose first field is `utf8`.
  static void Find(files::FileDecl& file, std::string_view utf8) {
    // Field 1 is the first field of the first key; the assertion fails the test when no record
    // matches.
    SetText(file, 1, utf8);
    ASSERT_EQ(files::Get(file, file.keys[0]), 0) << utf8;
  }
  static void FindCurrency(std::string_view short_name) {
    files::FileDecl& cur = CurrencyFile();
    SetText(cur, cur::kShortName, short_name);
    ASSERT_EQ(files::Get(cur, cur.keys[cur::kCurrency]), 0) << short_name;
  }
  // Closes, removes and reopens the file, so a loop case does not see records written by the case
  // before it.
  static void Recreate(BookFile f) {
    CloseFile(f);
    ASSERT_EQ(files::Remove(DeclOf(f)), 0);
    OpenFile(f);
  }
  static void Categories(std::initializer_list<const char*> names) {
    for (const char* n : names) AddLookup(CategoryFile(), n);
  }
};

TEST_F(ReferentialTest, RenamingACategoryRenamesItInEveryTransaction) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  };
  // Holders of the old value differing from it only in case must follow,
  // and a rename that only changes case must end (the key sees no change).
  const Case cases[] = {
      {"new name sorting after", "Еда", "Яства"},
      {"new name sorting before", "Еда", "Аптека"},
      {"case only", "Еда", "ЕДА"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are rebuilt for each case, because the previous case already renamed "Еда".
    Recreate(BookFile::kPenwick);
    Recreate(BookFile::kCategory);
    Categories({"Еда", "Жильё"});
    AddTx({1, "Еда", "", "RUB", 1});
    AddTx({2, "Жильё", "", "RUB", 1});
    // Transaction 3 differs from the category only in case and must still be renamed, as the
    // expected column shows.
    AddTx({3, "еда", "", "RUB", 1});
    AddTx({4, "Еда", "", "RUB", 1});
    Find(CategoryFile(), "Еда");
    // The snapshot is taken after positioning and before SetText, so RIUpdate can compare the old
    // field value with the new one.
    RISnap(BookFile::kCategory);
    SetText(CategoryFile(), 1, c.to);
    EXPECT_EQ(RIUpdate(BookFile::kCategory), 0);
    // For "Яства" the column must read "1=Яства;2=Жильё;3=Яства;4=Яства;": only transaction 2,
    // which holds another category, keeps its value.
    EXPECT_EQ(Column(tly::kCategory), std::string("1=") + c.to + ";2=Жильё;3=" + c.to + ";4=" + c.to + ";");
    Find(CategoryFile(), c.to);
    // PENWICK is still open exactly once, as the fixture left it, so the cascade closes whatever
    // it opened.
    EXPECT_EQ(UseCount(BookFile::kPenwick), 1);
    EXPECT_FALSE(files::InTransaction());
  }
}

TEST_F(ReferentialTest, DeletingAFirmBlanksItAndKeepsTheTransactions) {
  AddLookup(FirmFile(), "Рога и копыта");
  AddLookup(FirmFile(), "Ларёк");
  AddTx({1, "", "Рога и копыта", "RUB", 1});
  AddTx({2, "", "Ларёк", "RUB", 1});
  AddTx({3, "", "РОГА И КОПЫТА", "RUB", 1});
  Find(FirmFile(), "Рога и копыта");
  EXPECT_EQ(RIDelete(BookFile::kFirm), 0);
  // Transaction 3, which holds the firm in upper case, is blanked too, while "Ларёк" survives both
  // in transaction 2 and as the one remaining firm record.
  EXPECT_EQ(Column(tly::kFirm), "1=;2=Ларёк;3=;");
  EXPECT_EQ(files::Records(FirmFile()), 1);
  EXPECT_EQ(UseCount(BookFile::kPenwick), 1);
  EXPECT_FALSE(files::InTransaction());
}

TEST_F(ReferentialTest, DeletingACurrencyLeavesItsTransactions) {
  files::FileDecl& cur = CurrencyFile();
  // The record is filled with blanks before the fields are set, and the flag byte is zeroed.
  std::memset(cur.record, ' ', cur.RecordSize());
  SetText(cur, cur::kLongName, "Доллар");
  SetText(cur, cur::kShortName, "USD");
  *FieldData(cur, cur::kFlag) = 0;
  ASSERT_EQ(files::Add(cur), 0);
  AddTx({1, "", "", "USD", 0});
  FindCurrency("USD");
  EXPECT_EQ(RIDelete(BookFile::kCurrency), 0);
  EXPECT_EQ(files::Records(cur), 0);
  // After deleting the currency, the transaction still holds "USD", unlike a deleted firm, which
  // is blanked.
  EXPECT_EQ(Column(tly::kCurrency), "1=USD;");
}

TEST_F(ReferentialTest, ChangingTheBaseCurrencyUpdatesTheFlagOfItsTransactions) {
  files::FileDecl& cur = CurrencyFile();
  std::memset(cur.record, ' ', cur.RecordSize());
  SetText(cur, cur::kLongName, "Евро");
  SetText(cur, cur::kShortName, "EUR");
  *FieldData(cur, cur::kFlag) = 0;
  ASSERT_EQ(files::Add(cur), 0);
  AddTx({1, "", "", "EUR", 0});
  AddTx({2, "", "", "RUB", 0});
  AddTx({3, "", "", "eur", 0});
  FindCurrency("EUR");
  RISnap(BookFile::kCurrency);
  SetText(cur, cur::kShortName, "EUX");
  *FieldData(cur, cur::kFlag) = 1;
  EXPECT_EQ(RIUpdate(BookFile::kCurrency), 0);
  // Setting the flag to 1 and renaming EUR to EUX changes transactions 1 and 3 ("eur" in lower
  // case) in both columns; the RUB transaction keeps flag 0.
  EXPECT_EQ(Column(tly::kFlagCur), "1=1;2=0;3=1;");
  EXPECT_EQ(Column(tly::kCurrency), "1=EUX;2=RUB;3=EUX;");
}

TEST_F(ReferentialTest, AFailureInTheMiddleOfTheCascadeRollsBackEveryFile) {
  Categories({"Еда"});
  for (int32_t d = 1; d <= 3; ++d) AddTx({d, "Еда", "", "RUB", 1});
  // Captured before the rename, so that after the rollback the whole column can be compared with
  // what was there.
  const std::string before = Column(tly::kCategory);
  int32_t result = -1;
  std::string category_after;
  // The second transaction's write fails: the first was already renamed.
  const int status = Run("message \"Ошибка при обновлении записи\" OK\n", [&] {
    PenwickFile().entry = FailingBookEntry;
    // With failing_put = 2, transaction 1 is written and transaction 2's write fails, so the
    // rollback has something to undo.
    failing_put = 2;
    Find(CategoryFile(), "Еда");
    RISnap(BookFile::kCategory);
    SetText(CategoryFile(), 1, "Продукты");
    result = RIUpdate(BookFile::kCategory);
    // The real driver is restored inside the run, so the later Find and Column reads do not go
    // through the failing entry.
    PenwickFile().entry = files::Dat21Entry;
    Find(CategoryFile(), "Еда");
    category_after = Text(CategoryFile(), 1);
  });
  EXPECT_EQ(status, 0) << log_;
  // RIUpdate returns 1 on failure, and the category record must still be found under its old name.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(category_after, "Еда");
  EXPECT_EQ(Column(tly::kCategory), before);
  EXPECT_EQ(UseCount(BookFile::kPenwick), 1);
  EXPECT_FALSE(files::InTransaction());
}

TEST_F(ReferentialTest, AFailureInTheMiddleOfADeleteKeepsTheFirmAndItsTransactions) {
  AddLookup(FirmFile(), "Рога и копыта");
  for (int32_t d = 1; d <= 3; ++d) AddTx({d, "", "Рога и копыта", "RUB", 1});
  const std::string before = Column(tly::kFirm);
  int32_t result = -1;
  // The second transaction's write fails: the first was already blanked.
  const int status = Run("message \"Ошибка при обновлении записи\" OK\n", [&] {
    PenwickFile().entry = FailingBookEntry;
    failing_put = 2;
    Find(FirmFile(), "Рога и копыта");
    // Fails on transaction 2 after transaction 1 was blanked; the firm record and all three
    // transactions must come back unchanged.
    result = RIDelete(BookFile::kFirm);
    PenwickFile().entry = files::Dat21Entry;
  });
  EXPECT_EQ(status, 0) << log_;
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Column(tly::kFirm), before);
  EXPECT_EQ(files::Records(FirmFile()), 1);
  Find(FirmFile(), "Рога и копыта");
  EXPECT_EQ(UseCount(BookFile::kPenwick), 1);
  EXPECT_FALSE(files::InTransaction());
}

TEST_F(ReferentialTest, AFailedRenameDoesNotBlockTheNextOne) {
  Categories({"Еда", "Жильё"});
  AddTx({1, "Еда", "", "RUB", 1});
  int32_t first = -1, second = -1;
  // Renaming onto an existing category breaks the unique key.
  const int status = Run("message \"Ошибка при обновлении записи\" OK\n", [&] {
    Find(CategoryFile(), "Еда");
    RISnap(BookFile::kCategory);
    // "жильё" differs from the existing "Жильё" only in case, and the unique key refuses it, so
    // this first update returns 1.
    SetText(CategoryFile(), 1, "жильё");
    first = RIUpdate(BookFile::kCategory);
    // After the failure the record buffer holds the refused value, so the record is found and
    // snapshotted again before the second rename.
    Find(CategoryFile(), "Еда");
    RISnap(BookFile::kCategory);
    SetText(CategoryFile(), 1, "Продукты");
    second = RIUpdate(BookFile::kCategory);
  });
  EXPECT_EQ(status, 0) << log_;
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  // Only the second rename reaches transaction 1, and the failed attempt leaves nothing behind.
  EXPECT_EQ(Column(tly::kCategory), "1=Продукты;");
  EXPECT_EQ(UseCount(BookFile::kPenwick), 1);
}

}  // namespace
}  // namespace pw::app::test
