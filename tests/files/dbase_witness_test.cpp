// Other dBase programs as witnesses: a file another writer made (the
// office suite, from tests/data/dbase/libreoffice_tally.csv) reads back as
// its rows, and, where the office suite is installed, a file the driver
// writes converts to the same rows as CSV and a file it writes from CSV
// reads back through the driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "core/codepage.h"
#include "dbase_fixture.h"

namespace pw::files::dbase {
namespace {

using testing::PinnedClock;
using testing::ReadBytes;
using testing::TallyFile;
using testing::TallyRow;
using testing::TempDir;

std::string Cp(const char* utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp1251(utf8, out)) << utf8;
  return out;
}

std::vector<TallyRow> ReadAll(TallyFile& t) {
  std::vector<TallyRow> rows;
  EXPECT_EQ(Open(t.file, kReadOnly | kDenyNone), 0);
  EXPECT_EQ(Set(t.file), 0);
  while (Next(t.file) == 0) rows.push_back(t.Get());
  Close(t.file);
  return rows;
}

// The rows of libreoffice_tally.csv.
std::vector<TallyRow> OfficeRows() {
  return {
      {Date(12, 31, 2025), Cp("Зарплата за декабрь"), Cp("Работа"), Cp("Семья"), Cp("ООО Ромашка"),
       Cp("Иванов"), 120000.5, 0, Cp("Доход")},
      {Date(1, 15, 2026), Cp("Продукты, хлеб и молоко"), Cp("Еда"), Cp("Дом"), Cp("Магазин"), Cp("Петрова"),
       0, -1234.56, Cp("Расход")},
      {0, Cp("Без даты"), "", "", "", "", 0, 999999999.99, Cp("Расход")},
  };
}

TEST(DbaseWitness, ReadsAFileTheOfficeSuiteWrote) {
  TempDir dir;
  std::filesystem::copy_file(PENWICK_TEST_DATA "/dbase/libreoffice_tally.dbf", dir.Path("office.dbf"));
  std::vector<uint8_t> before = ReadBytes(dir.Path("office.dbf"));
  TallyFile t(dir.Path("office.dbf"));
  EXPECT_EQ(ReadAll(t), OfficeRows());
  EXPECT_EQ(ReadBytes(dir.Path("office.dbf")), before);
}

// ---- Round trips through the office suite -------------------------------

// The full name of `program` on PATH, or "".
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string d;
  while (std::getline(dirs, d, ':')) {
    if (!d.empty() && ::access((d + "/" + program).c_str(), X_OK) == 0) return d + "/" + program;
  }
  return "";
}

// Runs the office suite headless with its own profile in `dir`; true when
// it exited 0.
bool Office(const TempDir& dir, const std::string& arguments) {
  std::string command = "cd '" + dir.Path("") + "' && HOME='" + dir.Path("home") +
                        "' LC_ALL=C.UTF-8 timeout 300 soffice -env:UserInstallation=file://" +
                        dir.Path("profile") + " --headless " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Splits CSV lines into fields, quotes removed.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, started = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = started = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
      started = false;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.back().push_back(field);
      field.clear();
      started = false;
      rows.emplace_back();
    } else {
      field += c;
      started = true;
    }
  }
  if (!field.empty() || started) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// The office suite reads dBase through a driver packaged apart from its
// spreadsheet; without it every conversion fails the same way.
bool OfficeReadsDbase() {
  const std::string soffice = OnPath("soffice");
  if (soffice.empty()) return false;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::canonical(soffice, error);
  if (error) return true;  // let the conversion tell
  return std::filesystem::exists(program.parent_path() / "libdbaselo.so");
}

class OfficeRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OfficeReadsDbase()) GTEST_SKIP() << "soffice with its dBase driver is not installed";
  }
  // The rows of a dBase file in `dir` converted to CSV in UTF-8 (76),
  // cells as stored.
  std::vector<std::vector<std::string>> ToCsv(const std::string& infilter, const std::string& file) {
    EXPECT_TRUE(Office(dir, "--infilter=" + infilter +
                                " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,false,false' "
                                "--outdir out " + file));
    std::ifstream in(dir.Path("out/" + file.substr(0, file.rfind('.')) + ".csv"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return ParseCsv(text.str());
  }

  TempDir dir;
};

TEST_F(OfficeRoundTrip, DriverFileConvertsToTheSameRows) {
  PinnedClock clock;
  TallyFile t(dir.Path("tally"));
  ASSERT_EQ(Create(t.file), 0);
  ASSERT_EQ(Open(t.file), 0);
  ASSERT_EQ(t.Add({Date(3, 5, 2026), Cp("Зарплата за март"), Cp("Работа"), "", Cp("ЗАО «Вектор»"),
                   Cp("Иванов"), 55000.25, 0, Cp("Доход")}),
            0);
  ASSERT_EQ(t.Add({0, "no date", "", "", "", "", -1234.56, 999999999999.99, Cp("Расход")}), 0);
  ASSERT_EQ(Close(t.file), 0);

  // Input in code page 1251 (34); output CSV in UTF-8 (76), cells as stored.
  auto rows = ToCsv("dBase:34", "tally.DBF");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"DATE,D", "COMMENT,C,50", "CATEGORY,C,20", "PLACE,C,20", "FIRM,C,25",
                                      "PERSON,C,20", "COST,N,15,2", "ARRIVAL,N,15,2", "FLAGARCOST,C,7"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"03/05/2026", "Зарплата за март", "Работа", "", "ЗАО «Вектор»",
                                               "Иванов", "55000.25", "0", "Доход"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"", "no date", "", "", "", "", "-1234.56", "999999999999.99",
                                               "Расход"}));
}

TEST_F(OfficeRoundTrip, OfficeFileReadsBack) {
  std::filesystem::copy_file(PENWICK_TEST_DATA "/dbase/libreoffice_tally.csv", dir.Path("rows.csv"));
  ASSERT_TRUE(
      Office(dir, "--infilter='CSV:44,34,76,1,,1033' --convert-to 'dbf:dBase:34' --outdir out rows.csv"));
  TallyFile t(dir.Path("out/rows.dbf"));
  EXPECT_EQ(ReadAll(t), OfficeRows());
}

// A file declared in the DOS code page (language byte 0x26) reads right in
// the office suite told 866 (30). The suite's spreadsheet import always
// passes a code page to its dBase reader, so the byte itself cannot be
// witnessed there; the driver's own tests check it.
TEST_F(OfficeRoundTrip, DosFileConvertsInItsCodePage) {
  PinnedClock clock;
  TallyFile t(dir.Path("dos"), kFileReclaim | kFileOem);
  ASSERT_EQ(Create(t.file), 0);
  ASSERT_EQ(Open(t.file), 0);
  ASSERT_EQ(t.Add({Date(3, 5, 2026), Cp("Зарплата за март"), "", "", "", Cp("Иванов"), 1, 0, Cp("Доход")}), 0);
  ASSERT_EQ(Close(t.file), 0);
  auto rows = ToCsv("dBase:30", "dos.DBF");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{"03/05/2026", "Зарплата за март", "", "", "", "Иванов", "1", "0", "Доход"}));
}

}  // namespace
}  // namespace pw::files::dbase
