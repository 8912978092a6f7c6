/*
 * Tests the statement layer by replacing each declaration's driver with FakeEntry. FakeEntry logs
 * the operation, target and arguments into the global `fake`, then answers with a code from a
 * (file, op) table, which defaults to 0. The tests check how each statement packs its arguments,
 * the error code, OS error and text kept after every statement, the values handed back, dispatch
 * to a view, and the Logout, Commit and Rollback transaction sequence. The fixture must point
 * `fake` at its driver before any statement runs. Its destructor rolls back an open transaction so
 * the global state does not leak into the next test.
 */
#include "files/dispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/errors.h"

namespace pw::files {
namespace {

// A driver that records every call and answers from a table.
struct Call {
  int op;
  FileDecl* file;
  KeyDecl* key;
  // Stored by value, so the log keeps the arguments as they were when the call arrived.
  ArgList args;
};
struct FakeDriver {
  std::vector<Call> calls;
  // A pair with no entry answers 0.
  std::map<std::pair<FileDecl*, int>, int> codes;  // (file, op) -> code
  // Handed out only with code 90.
  int os_error = 0;
  // number and text are copied into every call's result, even a failing one, so a result of 0 from
  // a failing statement comes from the dispatcher.
  int64_t number = 0;
  std::string text;
};
// A global, because an entry is a plain function pointer with no context of its own.
FakeDriver* fake = nullptr;

int FakeEntry(int op, const OpTarget& target, ArgList& args) {
  // Logged before the results are written, so the logged arguments never contain results.
  fake->calls.push_back({op, target.file, target.key, args});
  args.result_number = fake->number;
  args.result_text = fake->text;
  auto it = fake->codes.find({target.file, op});
  int code = it == fake->codes.end() ? 0 : it->second;
  if (code == 90) args.os_error = fake->os_error;
  return code;
}

class DispatchTest : public ::testing::Test {
 protected:
  // Both keys belong to a_, so key statements reach a_. ClearError drops the code left by an
  // earlier test.
  DispatchTest() {
    fake = &driver_;
    for (FileDecl* f : {&a_, &b_, &c_}) f->entry = FakeEntry;
    a_.keys = keys_;
    keys_[0].file = &a_;
    keys_[1].file = &a_;
    ClearError();
  }
  ~DispatchTest() override {
    if (InTransaction()) Rollback();
    fake = nullptr;
  }

  FakeDriver driver_;
  KeyDecl keys_[2];
  FileDecl a_, b_, c_;
};

TEST_F(DispatchTest, StatementsPassCodeTargetAndArguments) {
  Open(a_);
  Share(a_);
  Set(keys_[0], keys_[1], 17);
  Get(a_, 5, 100);
  Reset(keys_[1], "pos");
  Skip(a_, -3);
  ASSERT_EQ(driver_.calls.size(), 6u);

  EXPECT_EQ(driver_.calls[0].op, kOpOpen);
  // Open defaults to read-write and deny-write, while Share asks for deny-none.
  EXPECT_EQ(driver_.calls[0].args.NumberAt(0), kReadWrite | kDenyWrite);
  EXPECT_EQ(driver_.calls[1].op, kOpShare);
  EXPECT_EQ(driver_.calls[1].args.NumberAt(0), kReadWrite | kDenyNone);

  const Call& set = driver_.calls[2];
  EXPECT_EQ(set.op, kOpSetKeyKeyPtr);
  EXPECT_EQ(set.file, &a_);  // a key statement reaches the key's file
  EXPECT_EQ(set.key, &keys_[0]);
  // The second key and the number follow the target key as arguments 0 and 1.
  EXPECT_EQ(set.args.KeyAt(0), &keys_[1]);
  EXPECT_EQ(set.args.NumberAt(1), 17);

  EXPECT_EQ(driver_.calls[3].op, kOpGetFilePtrLen);
  EXPECT_EQ(driver_.calls[3].args.NumberAt(0), 5);
  EXPECT_EQ(driver_.calls[3].args.NumberAt(1), 100);
  EXPECT_EQ(driver_.calls[4].op, kOpResetKey);
  EXPECT_EQ(driver_.calls[4].key, &keys_[1]);
  EXPECT_EQ(driver_.calls[4].args.FirstText(), "pos");
  EXPECT_EQ(driver_.calls[5].args.NumberAt(0), -3);
}

TEST_F(DispatchTest, CodeIsKeptForErrorCodeAndError) {
  driver_.codes[{&a_, kOpNext}] = 33;
  EXPECT_EQ(Next(a_), 33);
  EXPECT_EQ(ErrorCode(), 33);
  EXPECT_EQ(ErrorText(), "Record Not Available");

  driver_.codes[{&a_, kOpNext}] = 17;
  Next(a_);
  // A code with no known text is reported with its number.
  EXPECT_EQ(ErrorText(), "Unknown Error Posted : 17");

  driver_.codes[{&a_, kOpNext}] = 0;
  Next(a_);
  EXPECT_EQ(ErrorCode(), 0);
}

TEST_F(DispatchTest, FileSystemErrorKeepsTheSystemError) {
  driver_.codes[{&a_, kOpAdd}] = 90;
  driver_.os_error = 39;
  EXPECT_EQ(Add(a_), 90);
  EXPECT_EQ(ErrorText(), "File System Error");
  EXPECT_EQ(OsErrorCode(), 39);
  // ErrorTextFor maps 300 plus the OS error to that error's text, here 339.
  EXPECT_EQ(ErrorTextFor(300 + OsErrorCode()), "Handle Disk Full");

  // The next statement's code replaces both.
  Add(b_);
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(OsErrorCode(), 0);
}

TEST_F(DispatchTest, ValueStatementsReturnDriverResults) {
  driver_.number = 42;
  driver_.text = "\x01\x02";
  EXPECT_EQ(Records(a_), 42);
  EXPECT_EQ(Pointer(keys_[0]), 42);
  EXPECT_EQ(Position(a_), "\x01\x02");
  EXPECT_EQ(Send(a_, "IGNORESTATUS"), "\x01\x02");
  EXPECT_EQ(driver_.calls.back().args.TextAt(0), "IGNORESTATUS");

  // A failing statement hands back no value.
  driver_.codes[{&a_, kOpRecordsFile}] = 37;
  // The driver still returned 42, but a failing statement hands back 0.
  EXPECT_EQ(Records(a_), 0);
  EXPECT_EQ(ErrorCode(), 37);
}

TEST_F(DispatchTest, DeclarationWithoutEntryGives80) {
  FileDecl bare;
  // A default declaration has no entry, which gives 80 without any driver call.
  EXPECT_EQ(Open(bare), 80);
  EXPECT_EQ(ErrorText(), "Unsupported File Driver Function");
}

TEST_F(DispatchTest, ViewTargetUsesTheViewEntry) {
  ViewDecl view;
  view.entry = FakeEntry;
  OpTarget target;
  target.view = &view;
  ArgList args;
  EXPECT_EQ(Dispatch(kOpNext, target, args), 0);
  ASSERT_EQ(driver_.calls.size(), 1u);
  // A view target reaches the view's entry with no file.
  EXPECT_EQ(driver_.calls[0].file, nullptr);
}

TEST_F(DispatchTest, LogoutSendsEveryFileOnceThenCommitEndsIt) {
  // The duplicate a_ is dropped, so two calls go out. Each carries the number first and then the
  // whole list of distinct files.
  ASSERT_EQ(Logout(5, {&a_, &b_, &a_}), 0);
  ASSERT_EQ(driver_.calls.size(), 2u);
  for (const Call& call : driver_.calls) {
    EXPECT_EQ(call.op, kOpLogout);
    EXPECT_EQ(call.args.NumberAt(0), 5);
    EXPECT_EQ(call.args.FileAt(1), &a_);
    EXPECT_EQ(call.args.FileAt(2), &b_);
    EXPECT_EQ(call.args.Size(), 3u);
  }
  EXPECT_TRUE(InTransaction());
  // A second Logout while the transaction is open is refused with 56.
  EXPECT_EQ(Logout(5, {&c_}), 56);

  driver_.calls.clear();
  EXPECT_EQ(Commit(), 0);
  ASSERT_EQ(driver_.calls.size(), 2u);
  EXPECT_EQ(driver_.calls[0].op, kOpCommit);
  EXPECT_EQ(driver_.calls[1].file, &b_);
  EXPECT_FALSE(InTransaction());
  // With no transaction open, both Commit and Rollback give 91.
  EXPECT_EQ(Commit(), 91);
  EXPECT_EQ(Rollback(), 91);
}

TEST_F(DispatchTest, LogoutNeedsAFile) {
  // An empty list gives 78 before any driver call, and no transaction starts.
  EXPECT_EQ(Logout(1, {}), 78);
  EXPECT_FALSE(InTransaction());
  EXPECT_TRUE(driver_.calls.empty());
}

TEST_F(DispatchTest, RefusedLogoutRollsBackTheFilesAlreadyIn) {
  driver_.codes[{&c_, kOpLogout}] = 48;
  EXPECT_EQ(Logout(0, {&a_, &b_, &c_}), 48);
  EXPECT_EQ(ErrorCode(), 48);
  EXPECT_FALSE(InTransaction());
  std::vector<std::pair<int, FileDecl*>> seen;
  for (const Call& call : driver_.calls) seen.push_back({call.op, call.file});
  std::vector<std::pair<int, FileDecl*>> expected = {
      {kOpLogout, &a_}, {kOpLogout, &b_}, {kOpLogout, &c_}, {kOpRollback, &a_}, {kOpRollback, &b_}};
  EXPECT_EQ(seen, expected);
}

TEST_F(DispatchTest, CommitReportsTheFirstFailureButFinishesEveryFile) {
  ASSERT_EQ(Logout(0, {&a_, &b_, &c_}), 0);
  driver_.calls.clear();
  driver_.codes[{&b_, kOpCommit}] = 90;
  driver_.os_error = 29;
  EXPECT_EQ(Commit(), 90);
  EXPECT_EQ(OsErrorCode(), 29);
  // All three files are committed despite b_'s failure. The first failure's code and OS error are
  // what remain.
  EXPECT_EQ(driver_.calls.size(), 3u);
  EXPECT_FALSE(InTransaction());
}

TEST(ArgListTest, NumbersFromTextAndMissingArguments) {
  ArgList args;
  args.AddText(" 12").AddText("x").AddNumber(7);
  // Text is read as a number, with leading spaces allowed. Text that is not a number gives 0, and
  // a missing index gives the default.
  EXPECT_EQ(args.NumberAt(0), 12);
  EXPECT_EQ(args.NumberAt(1), 0);
  EXPECT_EQ(args.NumberAt(2), 7);
  EXPECT_EQ(args.NumberAt(3, -1), -1);
  EXPECT_EQ(args.TextAt(2), "");
  EXPECT_EQ(args.FileAt(0), nullptr);
  EXPECT_EQ(args.FirstText(), " 12");
}

TEST(TextRefTest, ClippedStopsAtBlanksAndNul) {
  char var[8] = {'a', 'b', ' ', ' ', ' ', ' ', ' ', ' '};
  // Trailing blanks are cut, and the text stops at the first NUL even if bytes follow it. A
  // default TextRef clips to "" and is not present.
  EXPECT_EQ((TextRef{var, 8}).Clipped(), "ab");
  char cstr[8] = {'x', '\0', 'y', ' ', ' ', ' ', ' ', ' '};
  EXPECT_EQ((TextRef{cstr, 8}).Clipped(), "x");
  EXPECT_EQ(TextRef{}.Clipped(), "");
  EXPECT_FALSE(TextRef{}.Present());
}

TEST(OpNameTest, NamesFollowTheOperationVector) {
  struct Case {
    int op;
    const char* name;
  } cases[] = {{0, "(0)"},           {1, "ADD"},         {35, "(35)"},     {39, "(39)"},
               {47, "SETkeykeyptr"}, {74, "QUERY_VIEW"}, {87, "Internal"}, {91, "Internal"},
               {93, "ENDVIEW"},      {94, ""},           {-1, ""}};
  for (const Case& c : cases) EXPECT_EQ(OpName(c.op), c.name) << c.op;
  EXPECT_TRUE(IsKeyOp(kOpGetFileKey));
  EXPECT_FALSE(IsKeyOp(kOpGetFilePtr));
}

}  // namespace
}  // namespace pw::files
