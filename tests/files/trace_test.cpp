#include "files/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/value.h"
#include "files/dispatch.h"
#include "files/mono_clock.h"
#include "files/state_check.h"

namespace pw::files {
namespace {

// The fixture installs this clock and removes it again, and only TracedEntry advances it, so an
// operation refused by the check is logged as taking 0.00 secs.
ManualClock the_clock;
// Cleared by every fixture constructor; an operation with no entry here succeeds with code 0.
std::map<int, int> driver_codes;               // op -> code the test driver returns
// 1,059,999,999 ns is printed as 1.05 rather than 1.06 because the time is cut down to hundredths,
// not rounded, as FormatTimeTaken(9'999'999) giving 0.00 also shows.
constexpr int64_t kWorkNanos = 1'059'999'999;  // shows as 1.05 secs

// A function-local static, so all tests share one trace named "Quillon". That name matches the
// [QZQuillon] profile section and the default Quillon.LOG, and ResetDescribed must be called per
// test so its described files are forgotten.
DriverTrace& TheTrace() {
  static DriverTrace trace(kQuillonTrace, "Quillon");
  return trace;
}

// A driver that does nothing but the shared check, the update and the trace.
int TracedEntry(int op, const OpTarget& target, ArgList& args) {
  FileDecl& file = *target.file;
  // The driver state is created on the first call for a file only; later calls keep the bits that
  // OPEN set.
  if (!file.state) file.state = std::make_unique<DriverFileState>();
  TheTrace().Prepare(file);
  TraceScope scope(TheTrace(), op, target);
  // A nonzero code from CheckState skips the clock and driver_codes, so for example NEXT before
  // any SET returns 33 with no time spent.
  int rc = CheckState(op, target, args);
  if (rc == 0) {
    the_clock.Advance(kWorkNanos);
    auto it = driver_codes.find(op);
    rc = it == driver_codes.end() ? 0 : it->second;
    // Code 90 is paired with OS error 39, which the trace prints as "File Error: Handle Disk
    // Full".
    if (rc == 90) args.os_error = 39;
    // A successful OPEN records the mode bits from its first argument so later checks treat the
    // file as open.
    if (rc == 0 && op == kOpOpen) file.state->bits |= OpenModeBits(static_cast<int>(args.NumberAt(0)));
  }
  // The state is updated for refused and accepted operations alike, before Done writes the line.
  UpdateState(op, target, rc);
  scope.Done(rc, args.os_error);
  return rc;
}

// Pads a label with spaces to 18 columns and leaves longer text as it is; "TR:Id", at 5
// characters, gets 13 spaces.
std::string P18(std::string text) {
  text.resize(std::max<size_t>(text.size(), 18), ' ');
  return text;
}

// An 11-byte record: LONG at offset 0 (4 bytes), STRING at 4 (6 bytes), BYTE at 10, matching
// kLayout's size and the 11-byte record_.
const FieldDecl kFields[] = {
    {kLong, 0, 4, 0, 0, "TR:Id"},
    {kString, 4, 6, 0, 0, "TR:Name"},
    {kByte, 10, 1, 0, 0, "TR:Flag"},
};
const RecordLayout kLayout{11, kFields};
// Key components are 1-based field numbers, with the sign giving the direction: {1} prints
// KEY(+TR:Id) and {-2, 1} prints KEY(-TR:Name,+TR:Id).
const int32_t kById[] = {1};
const int32_t kByName[] = {-2, 1};

class TraceTest : public ::testing::Test {
 protected:
  TraceTest() {
    char pattern[] = "/tmp/pw_trace_XXXXXX";
    // mkdtemp fills in the XXXXXX of the pattern in place and returns the directory it created.
    dir_ = mkdtemp(pattern);
    old_xdg_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    // Profile() writes win.ini into this penwick folder under the new config home.
    mkdir((dir_ + "/penwick").c_str(), 0700);
    SetMonotonicClock(&the_clock);
    TheTrace().ResetDescribed();
    driver_codes.clear();

    // The first key has no name; the second is named NAMEKEY (7 characters), and its flags appear
    // in the structure as DUP,NOCASE,NAME(NAMEKEY).
    keys_[0] = {{}, "TR:KEY_ID", 0, kById, &file_};
    keys_[1] = {{"NAMEKEY", 7}, "TR:KEY_NAME", kKeyDup | kKeyNoCase, kByName, &file_};
    // The four memo bytes are dumped as "61 62 00 FF" with text "ab..", since the zero and 0xFF
    // bytes print as dots.
    memo_.label = "TR:Notes";
    memo_.size = 4;
    memo_.buffer = memo_bytes_;
    memo_.file = &file_;
    file_.entry = TracedEntry;
    file_.label = "TRFILE";
    file_.attributes = kFileCreate;
    file_.record = record_;
    file_.layout = &kLayout;
    file_.keys = keys_;
    file_.memos = {&memo_, 1};
    // The record holds Id 7, Name "Ann   " and Flag 0x0A, which the Details dump shows as 7, 'Ann
    // ' and 0AH.
    StoreU32(record_, 7);
    std::copy_n("Ann   ", 6, record_ + 4);
    record_[10] = 0x0A;
  }
  ~TraceTest() override {
    SetMonotonicClock(nullptr);
    setenv("XDG_CONFIG_HOME", old_xdg_.c_str(), 1);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Overwrites the whole profile on each call, so a test can change the settings partway through.
  void Profile(const std::string& body) { std::ofstream(dir_ + "/penwick/win.ini") << body; }
  std::string Log() const { return Read(log_); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Section(const std::string& extra = "") {
    // Turns tracing on with log_ as the log; extra lines such as "Details=1\n" are appended to the
    // same section.
    return "[QZQuillon]\nProfile=1\nTraceFile=" + log_ + "\n" + extra;
  }

  std::string dir_;
  std::string old_xdg_;
  // A test that builds the profile with Section() without choosing a log writes its trace to
  // /dev/null.
  std::string log_ = "/dev/null";
  KeyDecl keys_[2];
  MemoDecl memo_;
  uint8_t memo_bytes_[4] = {'a', 'b', 0x00, 0xFF};
  uint8_t record_[11] = {};
  FileDecl file_;
};

// Each operation text is padded to 18 columns: "OPEN(TRFILE 1)" is 14 characters plus 4 spaces,
// while the longer SETkey text gets a single space. The trailing 1 is the thread number.
TEST_F(TraceTest, OneLinePerOperationWithOutcomeAndTime) {
  log_ = dir_ + "/q.log";
  Profile(Section());
  driver_codes[kOpAdd] = 90;
  EXPECT_EQ(Open(file_), 0);
  EXPECT_EQ(Next(file_), 33);  // refused by the check: no time spent
  EXPECT_EQ(Add(file_), 90);
  EXPECT_EQ(Set(keys_[1]), 0);
  EXPECT_EQ(Log(),
            "OPEN(TRFILE 1)    Time Taken: 1.05 secs\r\n"
            "NEXT(TRFILE 1)    Error: Record Not Available Time Taken: 0.00 secs\r\n"
            "ADD(TRFILE 1)     File Error: Handle Disk Full Time Taken: 1.05 secs\r\n"
            "SETkey(TRFILE,NAMEKEY[2] 1) Time Taken: 1.05 secs\r\n");
}

TEST_F(TraceTest, ThreadNumberComesFromTheEngine) {
  log_ = dir_ + "/q.log";
  Profile(Section());
  // The callback supplies the thread number printed in each line; it is cleared right after so
  // other tests go back to the default 1.
  SetTraceThreadNumber([] { return 12; });
  Open(file_);
  SetTraceThreadNumber(nullptr);
  EXPECT_EQ(Log(), "OPEN(TRFILE 12)   Time Taken: 1.05 secs\r\n");
}

TEST_F(TraceTest, ProfileZeroOrMissingWritesNothing) {
  log_ = dir_ + "/q.log";
  Profile("[QZQuillon]\nProfile=0\nTraceFile=" + log_ + "\n");
  Open(file_);
  EXPECT_NE(access(log_.c_str(), F_OK), 0);
  // other has no driver state yet, and it is traced under the name Quillon, which the [QZBRACKTON]
  // profile does not mention.
  FileDecl other;
  other.entry = TracedEntry;
  other.label = "OTHER";
  Profile("[QZBRACKTON]\nProfile=1\nTraceFile=" + log_ + "\n");
  Open(other);
  EXPECT_NE(access(log_.c_str(), F_OK), 0);
}

// An empty TraceFile sends the log to Quillon.LOG in the current directory, so the test changes
// into the temporary directory for the OPEN and back again.
TEST_F(TraceTest, EmptyTraceFileMeansTheDefaultLog) {
  Profile("[QZQuillon]\nProfile=1\nTraceFile=\n");
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  Open(file_);
  EXPECT_EQ(chdir(old), 0);
  free(old);
  EXPECT_EQ(Read(dir_ + "/Quillon.LOG"), "OPEN(TRFILE 1)    Time Taken: 1.05 secs\r\n");
}

// When the log's folder does not exist, operations still succeed and no file is created, even with
// Details on.
TEST_F(TraceTest, LogThatCannotBeOpenedIsSkipped) {
  log_ = dir_ + "/no/such/folder/q.log";
  Profile(Section("Details=1\n"));
  EXPECT_EQ(Open(file_), 0);
  EXPECT_EQ(Set(file_), 0);
  EXPECT_EQ(Next(file_), 0);
  EXPECT_NE(access(log_.c_str(), F_OK), 0);
}

// With Details=1, the file's structure is written once before its first traced line. After the
// NEXT, the memo is dumped as hex padded to 16 columns (12 empty three-character slots here),
// followed by each field's value.
TEST_F(TraceTest, DetailsDescribeTheFileOnceAndDumpRecords) {
  log_ = dir_ + "/q.log";
  Profile(Section("Details=1\n"));
  Open(file_);
  Set(file_);
  Next(file_);
  const std::string expected = "FILE,DRIVER(Quillon),CREATE\r\n" + P18("TR:KEY_ID") + "KEY(+TR:Id)\r\n" +
                               P18("TR:KEY_NAME") + "KEY(-TR:Name,+TR:Id),DUP,NOCASE,NAME(NAMEKEY)\r\n" +
                               P18("TR:Notes") +
                               "MEMO(4)\r\n"
                               "RECORD\r\n" +
                               P18("TR:Id") + "LONG\r\n" + P18("TR:Name") + "STRING(6)\r\n" + P18("TR:Flag") +
                               "BYTE\r\n"
                               "END\r\n"
                               "END\r\n\r\n"
                               "OPEN(TRFILE 1)    Time Taken: 1.05 secs\r\n"
                               "SETfile(TRFILE 1) Time Taken: 1.05 secs\r\n"
                               "NEXT(TRFILE 1)    Time Taken: 1.05 secs\r\n"
                               "61 62 00 FF " +
                               std::string(12 * 3, ' ') +
                               " | ab..\r\n"
                               "  " +
                               P18("TR:Id") +
                               ": 7\r\n"
                               "  " +
                               P18("TR:Name") +
                               ": 'Ann   '\r\n"
                               "  " +
                               P18("TR:Flag") + ": 0AH\r\n";
  EXPECT_EQ(Log(), expected);
}

// An encrypted file without the allowdetails option gets only the plain operation lines: no
// structure, memo dump or field values.
TEST_F(TraceTest, EncryptedFileKeepsRecordsOutWithoutAllowDetails) {
  log_ = dir_ + "/q.log";
  Profile(Section("Details=1\n"));
  char owner[8] = {'s', 'e', 'c', 'r', 'e', 't', ' ', ' '};
  file_.owner = {owner, 8};
  file_.attributes |= kFileEncrypt;
  Open(file_);
  Set(file_);
  Next(file_);
  std::string log = Log();
  EXPECT_EQ(log,
            "OPEN(TRFILE 1)    Time Taken: 1.05 secs\r\n"
            "SETfile(TRFILE 1) Time Taken: 1.05 secs\r\n"
            "NEXT(TRFILE 1)    Time Taken: 1.05 secs\r\n");
}

TEST_F(TraceTest, AllowDetailsShowsRecordsButNeverTheOwner) {
  log_ = dir_ + "/q.log";
  Profile(Section("Details=1\n"));
  char owner[8] = {'s', 'e', 'c', 'r', 'e', 't', ' ', ' '};
  const char driver[] = "/RECOVER=2 /allowdetails";
  file_.owner = {owner, 8};
  file_.driver_string = {driver, sizeof driver - 1};
  file_.attributes |= kFileEncrypt;
  Open(file_);
  Set(file_);
  Next(file_);
  std::string log = Log();
  // rfind at position 0 checks that the log starts with the structure line; the owner is printed
  // only as asterisks.
  EXPECT_EQ(log.rfind("FILE,DRIVER(Quillon,'/RECOVER=2 /allowdetails'),OWNER(******),CREATE,ENCRYPT\r\n", 0),
            0u)
      << log;
  EXPECT_NE(log.find("'Ann   '"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

// Layout size 36 is offset 12 plus the 24 bytes of a 2-by-3 LONG array; X:Head lies at offset 0
// over field 1. The name's trailing spaces are trimmed, trailing zero dimensions are left out, and
// kKeyOnDemand adds nothing to the INDEX line.
TEST(FormatTest, StructureOfEveryKindOfDeclaration) {
  const FieldDecl fields[] = {
      {kDecimal, 0, 4, 7, 2, "X:Rate"},
      {kString, 4, 8, 0, 0, "X:Code", {}, "s8"},
      {kLong, 12, 4, 0, 0, "X:Cells", {}, {}, {2, 3, 0, 0}},
      {kString, 0, 4, 0, 0, "X:Head", {}, {}, {}, 1},
  };
  const RecordLayout layout{36, fields};
  const int32_t components[] = {2};
  char name_var[16] = "data/X.DAT    ";
  KeyDecl index{{}, "X:BY_CODE", kKeyIndex | kKeyOnDemand | kKeyPrimary | kKeyOpt, components, nullptr};
  MemoDecl blob;
  blob.label = "X:Picture";
  blob.kind = MemoKind::kBlob;
  blob.binary = true;
  blob.name = {"PIC", 3};
  FileDecl file;
  file.label = "X";
  file.name = {name_var, sizeof name_var};
  file.attributes = kFileReclaim;
  file.layout = &layout;
  file.keys = {&index, 1};
  file.memos = {&blob, 1};
  index.file = &file;
  EXPECT_EQ(FormatStructure(file, "Quillon", ""),
            "FILE,DRIVER(Quillon),NAME('data/X.DAT'),RECLAIM\r\n" + P18("X:BY_CODE") +
                "INDEX(+X:Code),OPT,PRIMARY\r\n" + P18("X:Picture") +
                "BLOB,NAME(PIC),BINARY\r\n"
                "RECORD\r\n" +
                P18("X:Rate") + "DECIMAL(7,2)\r\n" + P18("X:Code") + "STRING(@s8)\r\n" + P18("X:Cells") +
                "LONG, DIM(2,3)\r\n" + P18("X:Head") +
                "STRING(4), OVER(X:Rate)\r\n"
                "END\r\n"
                "END\r\n\r\n");
}

// An option matches as a whole word in any case, with or without a leading slash, and may carry
// "=value"; a longer or shorter word does not match.
TEST(HasDriverOptionTest, MatchesByNameIgnoringCase) {
  struct Case {
    const char* driver_string;
    bool found;
  } cases[] = {
      {"/ALLOWDETAILS", true}, {"allowdetails=TRUE", true}, {"/RECOVER=3 /AllowDetails", true}, {"", false},
      {"/ALLOW", false},       {"/XALLOWDETAILS", false},   {"/ALLOWDETAILSX", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HasDriverOption(c.driver_string, "ALLOWDETAILS"), c.found) << c.driver_string;
}

// Nanoseconds are shown in seconds cut to hundredths: 9,999,999 is still 0.00 and 10,000,000 is
// 0.01.
TEST(FormatTest, TimeTakenInSecondsAndHundredths) {
  EXPECT_EQ(FormatTimeTaken(0), "Time Taken: 0.00 secs\r\n");
  EXPECT_EQ(FormatTimeTaken(9'999'999), "Time Taken: 0.00 secs\r\n");
  EXPECT_EQ(FormatTimeTaken(10'000'000), "Time Taken: 0.01 secs\r\n");
  EXPECT_EQ(FormatTimeTaken(125'070'000'000), "Time Taken: 125.07 secs\r\n");
}

TEST(FormatTest, ViewLinePrefix) {
  EXPECT_EQ(FormatViewOpText(0x1A2B, kOpNext, "PENWICK", 3), "VIEW:1A2B:NEXT(PENWICK 3)         ");
}

// The text for code 90 depends on the OS error: 5 gives Access Denied here, while 39 gave Handle
// Disk Full above; an unknown code is printed with its number.
TEST(FormatTest, OutcomeTexts) {
  EXPECT_EQ(FormatOutcome(0, 0), "");
  EXPECT_EQ(FormatOutcome(17, 0), "Error: Unknown Error Posted : 17 ");
  EXPECT_EQ(FormatOutcome(90, 5), "File Error: Access Denied ");
}

// 18 bytes fill one line of 16 and leave 2, so the last line is padded with 14 empty slots; 0x7F
// prints as a dot.
TEST(FormatTest, HexDumpPadsTheLastLine) {
  uint8_t bytes[18];
  for (int i = 0; i < 18; ++i) bytes[i] = static_cast<uint8_t>('A' + i);
  bytes[1] = 0x7F;
  EXPECT_EQ(FormatHexDump(bytes, 18),
            "41 7F 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  | A.CDEFGHIJKLMNOP\r\n"
            "51 52 " +
                std::string(14 * 3, ' ') + " | QR\r\n");
}

// LONG and ULONG read the same four 0xFF bytes as -1 and 4294967295. CSTRING stops at the first
// zero byte, and a PSTRING whose length byte is larger than the field is cut to the bytes present.
TEST(FormatTest, FieldValues) {
  struct Case {
    const char* name;
    FieldDecl field;
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
      {"BYTE", {kByte, 0, 1}, {0x0A}, "0AH"},
      {"SHORT", {kShort, 0, 2}, {0xFB, 0xFF}, "-5"},
      {"USHORT", {kUShort, 0, 2}, {0xFF, 0xFF}, "65535"},
      {"LONG", {kLong, 0, 4}, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
      {"ULONG", {kULong, 0, 4}, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      {"DATE", {kDate, 0, 4}, {1, 1, 0xD0, 0x07}, "01 Jan 2000 (72687)"},
      {"DATE invalid", {kDate, 0, 4}, {0, 0, 0, 0}, "Invalid date (0)"},
      {"TIME", {kTime, 0, 4}, {0xBA, 0xD2, 0x43, 0x00}, "12:20:48.57 (4444858)"},
      {"TIME invalid", {kTime, 0, 4}, {0, 0, 0, 0}, "Invalid time (0)"},
      {"REAL", {kReal, 0, 8}, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, "1.500000"},
      {"SREAL", {kSReal, 0, 4}, {0, 0, 0x20, 0xC0}, "-2.500000"},
      {"DECIMAL", {kDecimal, 0, 3, 5, 2}, {0xF1, 0x23, 0x45}, "-123.45"},
      {"PDECIMAL", {kPDecimal, 0, 3, 5, 2}, {0x12, 0x34, 0x5D}, "-123.45"},
      {"STRING", {kString, 0, 4}, {'a', 'b', ' ', ' '}, "'ab  '"},
      {"CSTRING", {kCString, 0, 4}, {'a', 0, 'c', 'd'}, "'a'"},
      {"PSTRING", {kPString, 0, 4}, {2, 'x', 'y', 'z'}, "'xy'"},
      {"PSTRING overlong", {kPString, 0, 3}, {9, 'x', 'y'}, "'xy'"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFieldValue(c.field, c.bytes.data()), c.text) << c.name;
}

}  // namespace
}  // namespace pw::files
