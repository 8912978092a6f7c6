// The command line's eval, format and deformat commands are a contract:
// exact output, exit codes and error texts.
#include <gtest/gtest.h>

#include "run_cli.h"

namespace pw {
namespace {

using pw::testing::RunCli;

// One call of the command line with its exact expected stdout. exit_code defaults to 0, and err is
// compared only when it is not empty, so a successful case needs only its name, arguments and
// output.
struct CliCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;  // exact stdout
  int exit_code = 0;
  std::string err = {};  // exact stderr when not empty
};

// Makes gtest print the case's name in failure messages and test listings instead of the struct's
// bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class CliContract : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliContract, PrintsExactly) {
  const CliCase& c = GetParam();
  auto r = RunCli(c.args);
  EXPECT_EQ(r.out, c.out);
  // stderr is streamed on an exit-code mismatch so the reason for an unexpected failure is
  // visible.
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  if (!c.err.empty()) {
    EXPECT_EQ(r.err, c.err);
  }
}

// @n-22.2 right-aligns in 22 columns, and "-1,234.50" is 9 characters wide, so 22 - 9 = 13 blanks
// come first.
const std::string kBlanks13(13, ' ');

// Worked values: -2 ^ 2 gives 4, so the minus applies before the power, (-2)^2. 'abc' equals 'abc
// ' because trailing blanks do not count. DATE(3, 5, 2001) is 73116, the day number the Format and
// Deformat cases use. A string(10) variable keeps its length, so LEN is 10 and CLIP removes the
// padding. cstring(4) keeps 3 characters of abcdef. decimal(7,2) rounds 12.345 to 12.35. The last
// three cases exit 2 with nothing on stdout and a numbered message on stderr.
INSTANTIATE_TEST_SUITE_P(
    Eval, CliContract,
    ::testing::Values(
        CliCase{"Precedence", {"eval", "2 + 3 * 4"}, "14\n"},
        CliCase{"UnaryMinusBindsTighterThanPower", {"eval", "-2 ^ 2"}, "4\n"},
        CliCase{"Modulus", {"eval", "10 % 4"}, "2\n"},
        CliCase{"ConcatenateNumber", {"eval", "'a' & 1"}, "a1\n"},
        CliCase{"BlankPaddedEquality", {"eval", "'abc' = 'abc  '"}, "1\n"},
        CliCase{"RealTolerance", {"eval", "0.1 + 0.2 = 0.3"}, "1\n"},
        CliCase{"RealFourteenDigits", {"eval", "1 / 3"}, "0.33333333333333\n"},
        CliCase{"LongFunction", {"eval", "LEN('abc')"}, "3\n"},
        CliCase{"StringNotTrimmed", {"eval", "CENTER('ab', 5)"}, "  ab \n"},
        CliCase{"SubFromEnd", {"eval", "SUB('abcde', -2, 2)"}, "de\n"},
        CliCase{"DoubledQuote", {"eval", "'it''s'"}, "it's\n"},
        CliCase{"NotEqualSpellings", {"eval", "(1 <> 2) + (1 ~= 2) + (NOT 1 = 2)"}, "3\n"},
        CliCase{"DateFunctions", {"eval", "DATE(3, 5, 2001)"}, "73116\n"},
        CliCase{"FormatInExpression", {"eval", "FORMAT(DATE(3, 5, 2001), @d5.)"}, " 5.03.01\n"},
        CliCase{"CyrillicUpper", {"eval", "UPPER('привет, мир')"}, "ПРИВЕТ, МИР\n"},
        CliCase{"CyrillicLower", {"eval", "LOWER('ЩЬЫЪЭЮЯ')"}, "щьыъэюя\n"},
        // The application's case table has no pair for the letter Ё.
        CliCase{"CaseTableWithoutYo", {"eval", "LOWER('ЁЖ')"}, "Ёж\n"},
        // Cyrillic order follows the Russian collation, not the code page.
        CliCase{"CollationOfCyrillic", {"eval", "('Я' > 'а') + ('ё' > 'е') + ('ж' > 'ё')"}, "3\n"},
        CliCase{"BindLong", {"eval", "--bind", "x=long:5", "x * 2"}, "10\n"},
        CliCase{"BindNamesIgnoreCase", {"eval", "--bind", "Glo:Sum=long:7", "GLO:SUM + glo:sum"}, "14\n"},
        CliCase{"BindStringFullLength", {"eval", "--bind", "s=string(10):abc", "LEN(s)"}, "10\n"},
        CliCase{"BindStringClip", {"eval", "--bind", "s=string(10):abc", "CLIP(s) & '!'"}, "abc!\n"},
        CliCase{"BindCyrillicString", {"eval", "--bind", "c=string(20):Продукты", "UPPER(CLIP(c))"},
                "ПРОДУКТЫ\n"},
        CliCase{"BindDecimalRounds", {"eval", "--bind", "d=decimal(7,2):12.345", "d"}, "12.35\n"},
        CliCase{"BindPdecimal", {"eval", "--bind", "d=pdecimal(5,2):-123.45", "d * 2"}, "-246.9\n"},
        CliCase{"BindDate", {"eval", "--bind", "d=date:72687", "YEAR(d) & '-' & MONTH(d)"}, "2000-1\n"},
        CliCase{"BindByte", {"eval", "--bind", "b=byte:7", "b + 1"}, "8\n"},
        CliCase{"BindCstring", {"eval", "--bind", "c=cstring(4):abcdef", "c"}, "abc\n"},
        CliCase{"BindRealCondition",
                {"eval", "--bind", "a=real:1.5", "--bind", "b=short:2", "a < b AND b < 3"}, "1\n"},
        CliCase{"InvalidExpression", {"eval", "1 +"}, "", 2, "800 Invalid expression for EVALUATE\n"},
        CliCase{"UnclosedParenthesis", {"eval", "(1 + 2"}, "", 2, "800 Invalid expression for EVALUATE\n"},
        CliCase{"UnboundName", {"eval", "foo + 1"}, "", 2, "801 No BIND on variable\n"}));

// In @n-22.2, 22 is the width and .2 the number of places, with thousands separators. A trailing B
// blanks a zero value. A value too wide for the picture fills it with #. @d05. zero-fills the day,
// while @d5. pads it with a blank. In @P####PB, each # takes a digit, so 5 gives 0005 and 0 gives
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Format, CliContract,
    ::testing::Values(
        CliCase{"NegativeAmount", {"format", "-1234.5", "@n-22.2"}, kBlanks13 + "-1,234.50\n"},
        CliCase{"BlankWhenZero", {"format", "0", "@n-22.2B"}, std::string(22, ' ') + "\n"},
        CliCase{"TooLarge", {"format", "123456789", "@n5"}, "#####\n"},
        CliCase{"RoundsToPlaces", {"format", "2.345", "@n-10.4"}, "    2.3450\n"},
        CliCase{"NoPlaces", {"format", "2.345", "@N2"}, " 2\n"},
        CliCase{"DayNumber", {"format", "73116", "@d5."}, " 5.03.01\n"},
        CliCase{"DayNumberZeroFill", {"format", "73116", "@d05."}, "05.03.01\n"},
        CliCase{"ZeroDateBlank", {"format", "0", "@d5.B"}, "        \n"},
        // The application sets the Russian AM/PM texts.
        CliCase{"TimeAmPm", {"format", "4710001", "@T3"}, " 1:05вч\n"},
        CliCase{"TimeSeconds", {"format", "4501551", "@T4"}, "12:30:15\n"},
        CliCase{"Pattern", {"format", "5", "@P####PB"}, "0005\n"},
        CliCase{"PatternBlank", {"format", "0", "@P####PB"}, "    \n"},
        CliCase{"Text", {"format", "abc", "@s5"}, "abc  \n"},
        CliCase{"CyrillicText", {"format", "Доход", "@s7"}, "Доход  \n"}));

// 31.02.01 is not refused but rolls over into March: 73114 is two days before 5.03.01 (73116), the
// day after 28 February 2001 being 1 March. A one-digit day and month are accepted. An impossible
// time such as 25:00 gives -1. Read through a string picture, a number may use exponent notation:
// -1.5e2 gives -150.
INSTANTIATE_TEST_SUITE_P(
    Deformat, CliContract,
    ::testing::Values(CliCase{"Date", {"deformat", " 5.03.01", "@d5."}, "73116\n"},
                      CliCase{"DateRollsOver", {"deformat", "31.02.01", "@d5."}, "73114\n"},
                      CliCase{"OneDigitEntry", {"deformat", "5.3.01", "@d5."}, "73116\n"},
                      CliCase{"InvalidTime", {"deformat", "25:00", "@T1"}, "-1\n"},
                      CliCase{"Time", {"deformat", "12:30", "@T1"}, "4500001\n"},
                      CliCase{"Amount", {"deformat", "-1,234.50", "@n-22.2"}, "-1234.5\n"},
                      CliCase{"FreeNumber", {"deformat", "-1.5e2", "@s10"}, "-150\n"}));

TEST(CliTest, HelpListsTheCommands) {
  auto r = RunCli({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  // Checks only that each command name appears somewhere in the help text, not where or how it is
  // laid out.
  for (const char* command : {"eval", "format", "deformat"}) EXPECT_NE(r.out.find(command), std::string::npos);
}

// A literal with characters outside code page 1251 is refused with exit 2, and the message must
// name that code page.
TEST(CliTest, RefusesTextOutsideTheCodePage) {
  auto r = RunCli({"eval", "'日本'"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("1251"), std::string::npos) << r.err;
}

TEST(CliTest, RejectsMalformedBind) {
  // Each bind is malformed in its own way: no '=', no value after the type, an unknown type, a
  // zero string length and a decimal of 40 digits. Each must exit 2 with a message on stderr.
  for (const char* bind : {"x", "x=long", "x=float:1", "x=string(0):a", "x=decimal(40,2):1"}) {
    auto r = RunCli({"eval", "--bind", bind, "1"});
    EXPECT_EQ(r.exit_code, 2) << bind;
    EXPECT_FALSE(r.err.empty()) << bind;
  }
}

}  // namespace
}  // namespace pw

namespace pw {
namespace {

// The dat commands through the installed binary: the contract's exit codes
// and the owner refusal.
TEST(CliDatTest, CreateLoadDumpCheckAndWrongOwner) {
  // mkdtemp replaces the XXXXXX in place and returns the same buffer, so the template must be a
  // writable array.
  char dir_template[] = "/tmp/penwick-dat-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  std::string file = dir + "/CATEGORY";
  // The owner given to create is passed to every later command. The last dump, with another owner,
  // must exit 2 with message 36.
  auto created = RunCli({"dat", "create", file, "--layout", "category", "--owner", "код"});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  // load takes its rows from the second argument as input, one category per line, and dump must
  // give the same two lines back byte for byte.
  auto loaded = RunCli({"dat", "load", file, "--owner", "код"}, "Продукты\nТранспорт\n");
  ASSERT_EQ(loaded.exit_code, 0) << loaded.err;
  auto dumped = RunCli({"dat", "dump", file, "--owner", "код"});
  EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
  EXPECT_EQ(dumped.out, "Продукты\nТранспорт\n");
  EXPECT_EQ(RunCli({"dat", "check", file, "--owner", "код"}).exit_code, 0);
  auto wrong = RunCli({"dat", "dump", file, "--owner", "другой"});
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_EQ(wrong.err, "36 Invalid Data File\n");
  std::string cleanup = "rm -rf '" + dir + "'";
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

}  // namespace
}  // namespace pw
