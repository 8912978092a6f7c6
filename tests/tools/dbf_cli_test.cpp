// penwick-cli dbf over the office suite's file and over damaged copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "cli/dbf_command.h"

namespace pw::cli {
namespace {

// Exit code and captured streams of one dbf run.
struct Result {
  int code;
  std::string out, err;
};
// Calls RunDbf without the top-level dispatcher, so args start at the verb.
Result Dbf(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = RunDbf(args, out, err);
  return {code, out.str(), err.str()};
}

// PENWICK_TEST_DATA supplies the data directory at build time.
const std::string kOffice = PENWICK_TEST_DATA "/dbase/libreoffice_tally.dbf";

TEST(DbfCli, DumpPrintsOneRecordPerLine) {
  std::ostringstream out, err;
  // Goes through cli::Run with the dbf verb to check dispatch as well; the strings are filled in
  // after the call.
  Result r{cli::Run({"dbf", "dump", kOffice}, out, err), "", ""};
  r.out = out.str();
  r.err = err.str();
  EXPECT_EQ(r.code, 0) << r.err;
  // Fields are tab-separated; an empty date prints as an empty field and numbers drop trailing
  // zeros, as 120000.5.
  EXPECT_EQ(r.out,
            "31.12.2025\tЗарплата за декабрь\tРабота\tСемья\tООО Ромашка\tИванов\t120000.5\t0\tДоход\n"
            "15.01.2026\tПродукты, хлеб и молоко\tЕда\tДом\tМагазин\tПетрова\t0\t-1234.56\tРасход\n"
            "\tБез даты\t\t\t\t\t0\t999999999.99\tРасход\n");
}

TEST(DbfCli, InfoShowsHeaderAndColumns) {
  Result r = Dbf({"info", kOffice});
  EXPECT_EQ(r.code, 0) << r.err;
  // The office suite keeps two digits of the year of last update.
  EXPECT_NE(r.out.find("last update    12.12.2026\nrecords        3\n"), std::string::npos) << r.out;
  // Header and record lengths come straight from the file header; the language byte is shown with
  // the code page used.
  EXPECT_NE(
      r.out.find("header length  321\nrecord length  181\nlanguage       0x00 (1251)\ncolumns        9\n"),
      std::string::npos)
      << r.out;
  // Column lines give name, type and width, with decimals after a dot for numeric columns.
  EXPECT_NE(r.out.find("  DATE       D 8\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  COST       N 15.2\n"), std::string::npos) << r.out;
}

TEST(DbfCli, Refusals) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pw_dbf_cli_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string bad = (dir / "cut.dbf").string();
  // overwrite_existing keeps a copy left by an earlier run with the same pid from making the copy
  // throw.
  std::filesystem::copy_file(kOffice, bad, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(bad, 500);  // the last records cut off

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* err;
  } cases[] = {
      {"Damaged", {"dump", bad}, 2, "36 Invalid Data File"},
      {"Missing", {"info", (dir / "none").string()}, 2, "2 File Not Found"},
      {"NoFile", {"dump"}, 2, "usage"},
      {"UnknownVerb", {"load", kOffice}, 2, "usage"},
  };
  // Every refusal exits 2, explains itself on the error stream and prints nothing on standard
  // output.
  for (const Case& c : cases) {
    Result r = Dbf(c.args);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.name;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pw::cli
