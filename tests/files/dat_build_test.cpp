// BUILD with its duplicate report, APPEND's stale keys, and the driver
// commands sent with SEND or given in the driver string.
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/errors.h"
#include "files/dat21/dat_crypt.h"
#include "files/dat21/dat_header.h"
#include "files/dat_fixture.h"

namespace pw::files::testing {
namespace {

// Returns the file's bytes unchanged as a string, so the BUILD report can be compared with its
// CRLF line ends exactly as written.
std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Each test gets a fresh temporary directory for its family's files; DatSendTest derives from this
// fixture so the parameterized cases get one as well.
class DatBuildTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(DatBuildTest, ReportNamesTheFirstRecordOnceAndEachDuplicate) {
  TestFile f(dir_.Path("BLD"));
  // With case ignored, "same", "SAME" and "Same" are one key value, so records 1, 3 and 4 collide
  // while record 2 ("other") does not.
  f.ByName().attributes = kKeyNoCase;  // unique
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyAll), 0);
  const char* names[] = {"same", "other", "SAME", "Same"};
  for (int i = 0; i < 4; ++i) {
    f.Set({i + 1, names[i], 0, 0, ""});
    ASSERT_EQ(Append(f.decl), 0);  // no key checks: the duplicates get in
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("BLD.BLD")));
  EXPECT_EQ(Set(f.ByName()), 46);  // APPEND left the keys behind
  ASSERT_EQ(Build(f.decl), 0);
  // The report names the key once, then record 1, the first holder of the value, together with its
  // first duplicate 3, then each further duplicate (4) in a paragraph of its own; record 2 never
  // appears.
  EXPECT_EQ(ReadText(dir_.Path("BLD.BLD")),
            "Duplicate record numbers for:\r\nTST:BYNAME\r\n"
            "Record number: 1\r\nRecord number: 3\r\n\r\n"
            "Record number: 4\r\n\r\n");
  // Every record stays reachable through the key.
  ASSERT_EQ(Set(f.ByName()), 0);
  int count = 0;
  while (Next(f.decl) == 0) ++count;
  EXPECT_EQ(count, 4);
  // Building one key only rewrites that key's report.
  ASSERT_EQ(Build(f.ById()), 0);
  // Rebuilding only BYID still leaves all four records countable through it, duplicates in BYNAME
  // notwithstanding.
  EXPECT_EQ(Records(f.ById()), 4);
  ASSERT_EQ(Close(f.decl), 0);
}

TEST_F(DatBuildTest, ReopenedAfterAppendTheKeysMustBeRebuilt) {
  TestFile f(dir_.Path("APP"));
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyAll), 0);
  f.Set({1, "x", 0, 0, ""});
  ASSERT_EQ(Append(f.decl), 0);
  ASSERT_EQ(Close(f.decl), 0);
  // Closing after APPEND does not clear the pending rebuild: the next open fails with 46 until
  // BUILD runs.
  EXPECT_EQ(Open(f.decl, kReadWrite | kDenyAll), 46);
  ASSERT_EQ(Build(f.decl), 0);
  ASSERT_EQ(Close(f.decl), 0);
  EXPECT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);
  // Only the id field matters for the BYID lookup; the other fields are left empty.
  f.Set({1, "", 0, 0, ""});
  EXPECT_EQ(Get(f.decl, f.ById()), 0);
  ASSERT_EQ(Close(f.decl), 0);
}

TEST_F(DatBuildTest, PackClosesTheGapsAndRenumbers) {
  TestFile f(dir_.Path("PACK"), kFileReclaim, "key", true);
  f.decl.attributes |= kFileEncrypt;
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyAll), 0);
  for (int id = 1; id <= 6; ++id) {
    f.Set({id, "r" + std::to_string(id), 0, 0, ""});
    // The memo is space-filled first, then "memo1" to "memo6" take exactly its first five bytes,
    // with no terminating zero copied.
    std::memset(f.memo_buffer, ' ', sizeof f.memo_buffer);
    std::memcpy(f.memo_buffer, ("memo" + std::to_string(id)).c_str(), 5);
    ASSERT_EQ(Add(f.decl), 0);
  }
  // Deleting records 1, 4 and 5 leaves ids 2, 3 and 6 for PACK to keep.
  for (int r : {1, 4, 5}) {
    ASSERT_EQ(Get(f.decl, r), 0);
    ASSERT_EQ(Delete(f.decl), 0);
  }
  ASSERT_EQ(Pack(f.decl), 0);
  // After PACK the data file holds only the three surviving records, at 36 bytes each on top of
  // the fixed 301.
  EXPECT_EQ(std::filesystem::file_size(dir_.Path("PACK.DAT")), 301u + 3 * 36);
  std::vector<int> ids;
  for (int r = 1; r <= 3; ++r) {
    ASSERT_EQ(Get(f.decl, r), 0);
    ids.push_back(f.Get().id);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.memo_buffer), 5), "memo" + std::to_string(f.Get().id));
  }
  // PACK keeps the survivors in their old order and numbers them from 1: ids 2, 3 and 6 become
  // records 1, 2 and 3.
  EXPECT_EQ(ids, (std::vector<int>{2, 3, 6}));
  EXPECT_EQ(Get(f.decl, 4), 35);
  f.Set({6, "", 0, 0, ""});
  ASSERT_EQ(Get(f.decl, f.ById()), 0);
  // The key lookup lands on id 6's new record number, so the key entries were renumbered along
  // with the data.
  EXPECT_EQ(Pointer(f.decl), 3);
  ASSERT_EQ(Close(f.decl), 0);
  std::vector<uint8_t> dat = ReadBytes(dir_.Path("PACK.DAT"));
  dat21::DatHeader h;
  // The header is sealed under the owner's key word, so it can only be checked after UnsealHeader
  // succeeds with "key".
  ASSERT_EQ(dat21::UnsealHeader(dat.data(), dat21::OwnerKeyWord("key"), h), 0);
  EXPECT_EQ(h.slots, 3u);
  EXPECT_EQ(h.deleted, 0u);
  EXPECT_EQ(h.deleted_head, 0u);
  EXPECT_EQ(h.lowest, 1u);  // 1 after the file is rebuilt
  EXPECT_EQ(h.highest, 3u);
}

struct SendCase {
  const char* name;
  // The steps run in order on one open file, so each answer depends on the commands before it.
  std::vector<std::pair<std::string, std::string>> steps;  // command, answer
};

class DatSendTest : public DatBuildTest, public ::testing::WithParamInterface<SendCase> {};

// A command's answer is the setting as it stood before the command, so a set answers with the old
// value and only the following query shows the new one.
TEST_P(DatSendTest, AnswersTheSettingBeforeTheCommand) {
  TestFile f(dir_.Path("SEND"));
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyAll), 0);
  for (const auto& [command, answer] : GetParam().steps) {
    EXPECT_EQ(Send(f.decl, command), answer) << command;
  }
  ASSERT_EQ(Close(f.decl), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DatSendTest,
    ::testing::Values(
        SendCase{"IgnoreStatusQueryChangesNothing", {{"IGNORESTATUS", "OFF"}, {"IGNORESTATUS", "OFF"}}},
        SendCase{"IgnoreStatusOnThenOff",
                 {{"IGNORESTATUS=ON", "OFF"}, {"IGNORESTATUS", "ON"}, {"ignorestatus=off", "ON"}, {"IGNORESTATUS", "OFF"}}},
        SendCase{"IgnoreStatusAnyValueButOff", {{"IGNORESTATUS=yes", "OFF"}, {"IGNORESTATUS", "ON"}}},
        SendCase{"IgnoreCorruptionsOnlyOnSets", {{"IGNORECORRUPTIONS=yes", "OFF"}, {"IGNORECORRUPTIONS=ON", "OFF"},
                                                 {"IGNORECORRUPTIONS", "ON"}}},
        SendCase{"MaintainHeaderTimeOnByDefault", {{"MAINTAINHEADERTIME", "ON"}, {"MAINTAINHEADERTIME=OFF", "ON"},
                                                   {"MAINTAINHEADERTIME", "OFF"}}},
        SendCase{"DeletedIsOffWhileStatusIsHeeded", {{"DELETED", "OFF"}, {"HELD", "OFF"}}},
        SendCase{"UnknownCommand", {{"FROBNICATE", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatBuildTest, StatusSwitchNeedsExclusiveUseAndShowsDeletedRecords) {
  TestFile f(dir_.Path("STAT"));
  ASSERT_EQ(Create(f.decl), 0);
  ASSERT_EQ(Share(f.decl), 0);
  for (int id = 1; id <= 3; ++id) {
    f.Set({id, "r", 0, 0, ""});
    ASSERT_EQ(Add(f.decl), 0);
  }
  ASSERT_EQ(Get(f.decl, 2), 0);
  ASSERT_EQ(Delete(f.decl), 0);
  EXPECT_EQ(Send(f.decl, "IGNORESTATUS=ON"), "");
  // Turning IGNORESTATUS on needs sole use: on a shared file without a lock it answers nothing and
  // leaves 63.
  EXPECT_EQ(ErrorCode(), 63);
  ASSERT_EQ(Lock(f.decl), 0);
  EXPECT_EQ(Send(f.decl, "IGNORESTATUS=ON"), "OFF");
  EXPECT_EQ(Send(f.decl, "DELETED"), "");
  EXPECT_EQ(ErrorCode(), 33);  // no current record
  ASSERT_EQ(Get(f.decl, 2), 0);  // a deleted record, read by number
  EXPECT_EQ(Send(f.decl, "DELETED"), "ON");
  ASSERT_EQ(Get(f.decl, 3), 0);
  EXPECT_EQ(Send(f.decl, "DELETED"), "OFF");
  EXPECT_EQ(Send(f.decl, "HELD"), "OFF");
  ASSERT_EQ(Hold(f.decl), 0);
  ASSERT_EQ(Get(f.decl, 3), 0);
  EXPECT_EQ(Send(f.decl, "HELD"), "ON");
  ASSERT_EQ(Release(f.decl), 0);
  ASSERT_EQ(Get(f.decl, 3), 0);
  EXPECT_EQ(Send(f.decl, "HELD"), "OFF");  // the mark went with the hold
  ASSERT_EQ(Set(f.decl), 0);
  // With status ignored, the walk through the file also reaches deleted record 2, giving 3 rather
  // than 2.
  int count = 0;
  while (Next(f.decl) == 0) ++count;
  EXPECT_EQ(count, 3);
  ASSERT_EQ(Unlock(f.decl), 0);
  ASSERT_EQ(Close(f.decl), 0);
}

TEST_F(DatBuildTest, DriverStringCommandsAndHeaderTime) {
  TestFile f(dir_.Path("OPTS"));
  ASSERT_EQ(Create(f.decl), 0);
  // Both options are read at Open; RECOVER is accepted only here, MAINTAINHEADERTIME also through
  // SEND.
  std::string options = "/RECOVER=7 /MAINTAINHEADERTIME=OFF";
  f.decl.driver_string = TextRef{options.c_str(), static_cast<uint32_t>(options.size())};
  ASSERT_EQ(Open(f.decl, kReadWrite | kDenyNone), 0);
  EXPECT_EQ(Send(f.decl, "MAINTAINHEADERTIME"), "OFF");
  EXPECT_EQ(Send(f.decl, "RECOVER=3"), "");  // only in the driver string
  // RECOVER sent after Open gets no answer and leaves 80.
  EXPECT_EQ(ErrorCode(), 80);
  std::vector<uint8_t> before = ReadBytes(dir_.Path("OPTS.DAT"));
  f.Set({1, "x", 0, 0, ""});
  ASSERT_EQ(Add(f.decl), 0);
  std::vector<uint8_t> after = ReadBytes(dir_.Path("OPTS.DAT"));
  // With MAINTAINHEADERTIME off, the eight header bytes from offset 75 come through the Add
  // unchanged.
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 75, after.begin() + 83),
            std::vector<uint8_t>(before.begin() + 75, before.begin() + 83));
  // The header's count at offset 5 does change: one Add makes it 1.
  EXPECT_EQ(LoadU32(after.data() + 5), 1u);
  ASSERT_EQ(Close(f.decl), 0);
}

}  // namespace
}  // namespace pw::files::testing
