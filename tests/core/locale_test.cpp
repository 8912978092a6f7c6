/*
 * Checks how the shared locale tables behind Locale() are filled by SetLocaleKey,
 * LoadEnvironmentFile and InitLocale. The tables cover month names, AM/PM texts, case pairs,
 * collating orders, digraphs, button captions and numbered messages. Each test starts from
 * ResetLocale and ClearError, and TearDown resets again, so one test's settings and errors never
 * reach the next. A and O turn UTF-8 literals into code page 1251 and 866 bytes, so expectations
 * can be written readably. Files made by WriteFile go into a temporary directory, one per process
 * and test, which is removed afterwards.
 */
#include "core/locale.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/codepage.h"
#include "core/errors.h"
#include "core/system_collation.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

// Code page 1251 form of a UTF-8 literal.
std::string A(std::string_view utf8) {
  std::string out;
  // A literal with no 1251 form fails the current test, with the UTF-8 text as the message;
  // whatever was converted is still returned, so the test goes on.
  EXPECT_TRUE(Utf8ToCp1251(utf8, out)) << utf8;
  return out;
}

// Code page 866 form of a UTF-8 literal.
std::string O(std::string_view utf8) { return AnsiToOem(A(utf8)); }

class LocaleTest : public ::testing::Test {
 protected:
  // Locale() is process-wide state, so it is reset before every test, and the error code is
  // cleared so ErrorCode checks see only this test's failures.
  void SetUp() override {
    ResetLocale();
    ClearError();
    // The process id and the test name keep directories apart between concurrent runs and between
    // tests.
    dir_ = fs::temp_directory_path() / ("penwick_locale_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ResetLocale();
    fs::remove_all(dir_);
  }
  // Binary mode keeps CR, LF, control bytes and Ctrl-Z exactly as given, which the
  // environment-file cases depend on.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the path is used.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

// With nothing set, both collating tables are the identity over all 256 codes, the OEM and
// long-file-name flags are off, and English texts are in place.
TEST_F(LocaleTest, Defaults) {
  const LocaleTables& t = Locale();
  EXPECT_EQ(t.month_long[0], "January");
  EXPECT_EQ(t.month_long[11], "December");
  EXPECT_EQ(t.month_short[8], "Sep");
  EXPECT_EQ(t.am, "AM");
  EXPECT_EQ(t.pm, "PM");
  EXPECT_FALSE(t.oem);
  EXPECT_FALSE(t.long_file_names);
  EXPECT_TRUE(t.digraphs.empty());
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(t.collation[c], c);
    EXPECT_EQ(t.collation_oem[c], c);
  }
  EXPECT_EQ(t.char_class['5'], kDigitChar);
  EXPECT_EQ(ToUpperText("abz AZ 09_"), "ABZ AZ 09_");
  EXPECT_EQ(ToLowerText("ABZ az"), "abz az");
  // Without case pairs for them, Cyrillic letters stay as they are.
  EXPECT_EQ(ToUpperText(A("книга")), A("книга"));
  // Buttons 0..7 and messages kStandardButtonMessage+0..7 give the same texts, so button captions
  // are read through the message table.
  const char* captions[] = {"OK", "&Yes", "&No", "&Abort", "&Retry", "&Ignore", "Cancel", "&Help"};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(ButtonCaption(k), captions[k]);
    EXPECT_EQ(MessageText(kStandardButtonMessage + k), captions[k]);
  }
  // A button past the eighth and an unset message number both give an empty text.
  EXPECT_EQ(ButtonCaption(8), "");
  EXPECT_EQ(MessageText(12345), "");
}

// Listed names replace months in order from January; months past the end of the list keep their
// current names.
TEST_F(LocaleTest, MonthNamesReplaceFromJanuaryAndAreCut) {
  SetLocaleKey("ORBMONTH", "Jan1,Feb2,Mar3");
  EXPECT_EQ(Locale().month_long[0], "Jan1");
  EXPECT_EQ(Locale().month_long[2], "Mar3");
  EXPECT_EQ(Locale().month_long[3], "April");
  EXPECT_EQ(Locale().month_long[11], "December");

  // "Thirteen chars" has 14 characters and keeps 12, so long names are cut to 12. The empty middle
  // item keeps "Feb2" from the earlier setting, not the default.
  SetLocaleKey("ORBMONTH", "Thirteen chars,,X");
  EXPECT_EQ(Locale().month_long[0], "Thirteen cha");
  EXPECT_EQ(Locale().month_long[1], "Feb2");  // an empty name leaves its entry
  EXPECT_EQ(Locale().month_long[2], "X");

  // The key matches in any case. Short names are cut to 3 characters ("Janv" gives "Jan"), and
  // March keeps its default.
  SetLocaleKey("orbmon", "Janv,Fevr");
  EXPECT_EQ(Locale().month_short[0], "Jan");
  EXPECT_EQ(Locale().month_short[1], "Fev");
  EXPECT_EQ(Locale().month_short[2], "Mar");
}

// Month values are split at commas; a value that starts with a quote runs to the closing quote,
// where a doubled quote stands for one quote character.
TEST_F(LocaleTest, ValueQuotingAndSplitting) {
  struct Case {
    const char* name;
    const char* key;
    std::string value;
    int message;  // message number to read, or -1 for month 1 and 2
    std::string first;
    std::string second;
  } cases[] = {
      {"leading blanks and tabs skipped", "ORBMONTH", " \t One,Two", -1, "One", "Two"},
      {"quoted value taken as written", "ORBMONTH", "\"A,B\",\"C\"", -1, "A,B", "C"},
      {"doubled quote inside a quoted text", "ORBMONTH", "\"say \"\"x\"\"\",Y", -1, "say \"x\"", "Y"},
      {"quote inside an unquoted value", "ORBMONTH", "a\"b,c", -1, "a\"b", "c"},
      {"message keeps its commas", "ORBMSG700", "one, two, \"three\"", 700, "one, two, \"three\"", ""},
      {"message key in any case", "orbMsg701", "x", 701, "x", ""},
  };
  // Each case starts from the defaults, so the second month name comes only from that case's
  // value.
  for (const auto& c : cases) {
    ResetLocale();
    SetLocaleKey(c.key, c.value);
    if (c.message >= 0) {
      EXPECT_EQ(MessageText(c.message), c.first) << c.name;
    } else {
      EXPECT_EQ(Locale().month_long[0], c.first) << c.name;
      EXPECT_EQ(Locale().month_long[1], c.second) << c.name;
    }
  }
}

TEST_F(LocaleTest, SettingIsCutTo395Characters) {
  // The opening quote counts: 394 characters of text remain.
  SetLocaleKey("ORBMSG42", std::string(600, 'x'));
  EXPECT_EQ(MessageText(42), std::string(394, 'x'));
}

// An unknown key returns 0 rather than an error. A message key with no number, a non-digit or a
// minus sign changes nothing.
TEST_F(LocaleTest, UnknownKeysAndBadMessageNumbersAreIgnored) {
  // A copy, not a reference, so the comparison is against the state before these calls.
  const LocaleTables before = Locale();
  EXPECT_EQ(SetLocaleKey("ORBNOTHING", "x"), 0);
  SetLocaleKey("ORBMSG", "x");
  SetLocaleKey("ORBMSGx1", "x");
  SetLocaleKey("ORBMSG-1", "x");
  EXPECT_EQ(Locale().messages, before.messages);
  EXPECT_EQ(Locale().month_long, before.month_long);
}

// Each text is cut to 2 characters ("morning" gives "mo"), and a single value replaces only the AM
// text.
TEST_F(LocaleTest, AmPm) {
  SetLocaleKey("ORBAMPM", "morning,evening");
  EXPECT_EQ(Locale().am, "mo");
  EXPECT_EQ(Locale().pm, "ev");
  SetLocaleKey("ORBAMPM", "x");
  EXPECT_EQ(Locale().am, "x");
  EXPECT_EQ(Locale().pm, "ev");
  Locale().s1159 = A("ДП");
  Locale().s2359 = "PMX";
  // "windows" takes both texts from s1159 and s2359, still cut to 2, so "PMX" gives "PM".
  SetLocaleKey("ORBAMPM", "windows");
  EXPECT_EQ(Locale().am, A("ДП"));
  EXPECT_EQ(Locale().pm, "PM");
}

// The two texts pair up position by position, upper with lower: 'А' with 'а', 'Я' with 'я'. Both
// letters of each pair also get their letter class.
TEST_F(LocaleTest, CasePairsFromTwoTexts) {
  SetLocaleKey("ORBCASE", A("ABCАБВЯ,abcабвя"));
  const LocaleTables& t = Locale();
  EXPECT_EQ(ToUpperText(A("абв я!")), A("АБВ Я!"));
  EXPECT_EQ(ToLowerText(A("АБВЯ")), A("абвя"));
  EXPECT_EQ(t.char_class[static_cast<uint8_t>(A("Б")[0])], kUpperLetter);
  EXPECT_EQ(t.char_class[static_cast<uint8_t>(A("б")[0])], kLowerLetter);
  // Letters not listed have no case; ASCII keeps its defaults.
  EXPECT_EQ(ToUpperText(A("гё")), A("гё"));
  // 'x', 'y' and 'z' are not in the list but still convert, so ASCII pairs outside it stay in
  // place.
  EXPECT_EQ(ToUpperText("xyz"), "XYZ");
}

// "WINDOWS", two texts of unequal length and two empty texts all give the system's 1251 case
// pairs, including the extended Cyrillic letters.
TEST_F(LocaleTest, CaseFromTheSystem) {
  struct Case {
    const char* name;
    std::string value;
  } cases[] = {
      {"WINDOWS", "WINDOWS"},
      {"texts of different lengths", A("АБ,а")},
      {"two empty texts", ","},
  };
  for (const auto& c : cases) {
    ResetLocale();
    SetLocaleKey("ORBCASE", c.value);
    // The same conversion is expected in every case, so each value must lead to the system pairs.
    EXPECT_EQ(ToUpperText(A("ёлка ўжо ґ є ї і ѕ ј ђ ѓ љ њ ќ ћ џ")), A("ЁЛКА ЎЖО Ґ Є Ї І Ѕ Ј Ђ Ѓ Љ Њ Ќ Ћ Џ"))
        << c.name;
    EXPECT_EQ(ToLowerText(A("ЁЛКА")), A("ёлка")) << c.name;
    // A lower-case letter without an upper-case form in 1251 stays.
    EXPECT_EQ(ToUpperText(A("µ")), A("µ")) << c.name;
  }
}

// A later ORBCASE replaces every earlier pair. After "Я,я", 'ё' has no upper-case form even though
// "WINDOWS" gave it one before.
TEST_F(LocaleTest, EmptyCaseRestoresDefaultsAndPairsReplaceEarlierOnes) {
  SetLocaleKey("ORBCASE", "WINDOWS");
  SetLocaleKey("ORBCASE", A("Я,я"));
  EXPECT_EQ(ToUpperText(A("ёя")), A("ёЯ"));  // the system pairs are gone
  // A quoted empty value is one empty text (an unquoted one would load a file).
  SetLocaleKey("ORBCASE", "\"\"");
  EXPECT_EQ(ToUpperText(A("я")), A("я"));
  // Both the class and partner tables must equal a freshly built LocaleTables, not just behave the
  // same for 'я'.
  EXPECT_EQ(Locale().char_class, LocaleTables().char_class);
  EXPECT_EQ(Locale().case_partner, LocaleTables().case_partner);
}

// The distinct listed characters take the sorted set of their own codes as weights, in list order.
// "cbca" has c, b, a, whose codes sorted are a, b, c, so c weighs 'a' and a weighs 'c'. Unlisted
// characters keep their code.
TEST_F(LocaleTest, CollatingListReordersOnlyListedCharacters) {
  SetLocaleKey("ORBCOLSEQ", "cbca");  // repeated c counts once
  const auto& w = Locale().collation;
  EXPECT_EQ(w['c'], 'a');
  EXPECT_EQ(w['b'], 'b');
  EXPECT_EQ(w['a'], 'c');
  EXPECT_EQ(w['d'], 'd');
  EXPECT_EQ(w['A'], 'A');
  // The OEM table orders the OEM forms of the same characters.
  SetLocaleKey("ORBCOLSEQ", A("яа"));
  const uint8_t ya = static_cast<uint8_t>(A("я")[0]), a = static_cast<uint8_t>(A("а")[0]);
  EXPECT_EQ(Locale().collation[ya], a);
  EXPECT_EQ(Locale().collation[a], ya);
  EXPECT_EQ(Locale().collation_oem[AnsiToOemChar(ya)], AnsiToOemChar(a));
  EXPECT_EQ(Locale().collation_oem[AnsiToOemChar(a)], AnsiToOemChar(ya));
  // A comma is a character of the list, not a separator.
  SetLocaleKey("ORBCOLSEQ", "b,a");
  EXPECT_EQ(Locale().collation['b'], ',');
  EXPECT_EQ(Locale().collation[','], 'a');
  EXPECT_EQ(Locale().collation['a'], 'b');
  // A quoted empty list brings back the identity table.
  SetLocaleKey("ORBCOLSEQ", "\"\"");
  EXPECT_EQ(Locale().collation, LocaleTables().collation);
}

// Characters 32..126 (95) and 128..254 (127) give 222 codes. In reverse order, 254 weighs 32;
// 254..160 is the 95th listed and weighs 126; 159 weighs 128, because 127 is not among the
// weights.
TEST_F(LocaleTest, CompleteCollatingOrderOf222Characters) {
  // Printable characters in reverse: 254..128, then 126..32.
  std::string list;
  for (int c = 254; c >= 128; --c) list += static_cast<char>(c);
  for (int c = 126; c >= 32; --c) list += static_cast<char>(c);
  ASSERT_EQ(list.size(), 222u);
  SetLocaleKey("ORBCOLSEQ", list);  // holds '"' and ',': taken unquoted
  const auto& w = Locale().collation;
  EXPECT_EQ(w[254], 32);   // first listed
  EXPECT_EQ(w[160], 126);  // 95th listed
  EXPECT_EQ(w[159], 128);  // 96th listed
  EXPECT_EQ(w[32], 254);   // last listed
  EXPECT_EQ(w[0], 0);      // not printable: keeps its code
  EXPECT_EQ(w[127], 127);
  EXPECT_EQ(w[255], 255);
}

// "WINDOWS" copies kSystemCollation into the ANSI table, and each character's OEM code in the OEM
// table gets that character's ANSI weight.
TEST_F(LocaleTest, CollationFromTheSystem) {
  SetLocaleKey("ORBCOLSEQ", "WINDOWS");
  EXPECT_EQ(Locale().collation, kSystemCollation);
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(Locale().collation_oem[AnsiToOemChar(static_cast<uint8_t>(c))], kSystemCollation[c]) << c;
  }
}

// Once ORBCHARSET is OEM, values are read as code page 866 and stored in 1251. "ANSI" switches
// this off for later keys.
TEST_F(LocaleTest, OemFlagConvertsLaterSettingsButNotTheCollatingList) {
  SetLocaleKey("ORBCHARSET", "OEM");
  EXPECT_TRUE(Locale().oem);
  SetLocaleKey("ORBMONTH", O("Январь"));
  EXPECT_EQ(Locale().month_long[0], A("Январь"));
  // The list is taken in the OEM code page and fills both tables.
  SetLocaleKey("ORBCOLSEQ", O("яа"));
  const uint8_t ya = static_cast<uint8_t>(A("я")[0]), a = static_cast<uint8_t>(A("а")[0]);
  EXPECT_EQ(Locale().collation[ya], a);
  EXPECT_EQ(Locale().collation_oem[AnsiToOemChar(a)], AnsiToOemChar(ya));
  SetLocaleKey("ORBCHARSET", "ANSI");
  EXPECT_FALSE(Locale().oem);
  SetLocaleKey("ORBMONTH", A("Февраль"));
  EXPECT_EQ(Locale().month_long[0], A("Февраль"));
}

// Entries shorter than 3 characters are dropped, and longer ones are cut to 3. digraphs_oem holds
// the 866 form of each kept entry.
TEST_F(LocaleTest, Digraphs) {
  SetLocaleKey("ORBDIGRAPH", A("эae,xy"));
  ASSERT_EQ(Locale().digraphs.size(), 1u);  // "xy" is too short
  SetLocaleKey("ORBDIGRAPH", A("эae,xy,ъbbb"));
  ASSERT_EQ(Locale().digraphs.size(), 2u);
  EXPECT_EQ(Locale().digraphs[0], A("эae"));
  EXPECT_EQ(Locale().digraphs[1], A("ъbb"));
  EXPECT_EQ(Locale().digraphs_oem[0], O("эae"));
  std::string many;
  // Builds 20 three-letter entries, "aba," through "abt,", with a trailing comma.
  for (int i = 0; i < 20; ++i) many += "ab" + std::string(1, static_cast<char>('a' + i)) + ",";
  SetLocaleKey("ORBDIGRAPH", many);
  // Only the first 16 entries are kept.
  EXPECT_EQ(Locale().digraphs.size(), 16u);
  // A quoted empty value clears the list; an unquoted one would be a file load.
  SetLocaleKey("ORBDIGRAPH", "\"\"");
  EXPECT_TRUE(Locale().digraphs.empty());
}

TEST_F(LocaleTest, ButtonsAndLongFileNames) {
  // Captions replace buttons from the first one on, they show up as messages too, and button 2
  // keeps "&No".
  SetLocaleKey("ORBBUTTON", "Fine,Sure");
  EXPECT_EQ(ButtonCaption(0), "Fine");
  EXPECT_EQ(MessageText(kStandardButtonMessage + 1), "Sure");
  EXPECT_EQ(ButtonCaption(2), "&No");
  // "On" matches in any case and turns long names on. Any other value, "yes" included, turns them
  // off.
  SetLocaleKey("ORBLFN", "On");
  EXPECT_TRUE(Locale().long_file_names);
  SetLocaleKey("ORBLFN", "yes");
  EXPECT_FALSE(Locale().long_file_names);
}

// An empty value makes the key a file path to load. A value of only blanks counts as empty, and a
// missing file both returns and records kFileNotFound.
TEST_F(LocaleTest, EmptyValueLoadsTheFileNamedByTheKey) {
  const std::string path = WriteFile("named.env", "ORBAMPM=am,pm\n");
  EXPECT_EQ(SetLocaleKey(path, ""), 0);
  EXPECT_EQ(Locale().am, "am");
  EXPECT_EQ(SetLocaleKey((dir_ / "missing.env").string(), "  "), kFileNotFound);
  EXPECT_EQ(ErrorCode(), kFileNotFound);
}

// Each file is loaded over the defaults. Message 1 shows whether its line was applied, and AM
// shows whether an ORBAMPM line was.
TEST_F(LocaleTest, EnvironmentFileLines) {
  struct Case {
    const char* name;
    std::string file;
    std::string msg1;  // expected text of message 1 afterwards
    std::string am;    // expected AM text afterwards
  } cases[] = {
      {"line without = is skipped", "ORBAMPM=am,pm\nNO EQUALS SIGN\nORBMSG1=x\n", "x", "am"},
      {"blanks in the key dropped", "ORB MSG 1 = spaced\n", "spaced", "AM"},
      {"key in any case, CRLF", "orbmsg1=crlf\r\norbampm=q\r\n", "crlf", "q"},
      {"control character voids the line", "ORB\x01MSG1=x\n\tORBAMPM=t\nORBMSG2=y\n", "", "AM"},
      {"empty lines skipped", "\n\n\r\nORBMSG1=z\n\n", "z", "AM"},
      {"trailing blanks and tabs removed", "ORBMSG1=a b \t \n", "a b", "AM"},
      {"code escape, closing character consumed", "ORBMSG1=a<65>b<97c\n", "aAba", "AM"},
      {"carriage return escape", "ORBMSG1=x<13>y\n", "x\ry", "AM"},
      {"double lt", "ORBMSG1=a<<b\n", "a<b", "AM"},
      {"lt before a non-digit", "ORBMSG1=<x<\n", "<x<", "AM"},
      {"escape ends at end of line", "ORBMSG1=a<66", "aB", "AM"},
      {"escape keeps the low byte", "ORBMSG1=<321>", "A", "AM"},
      {"ctrl-z ends the file",
       "ORBMSG1=ab\x1A"
       "cd\nORBAMPM=no\n",
       "ab", "AM"},
      {"last line without newline", "ORBAMPM=x,y\nORBMSG1=end", "end", "x"},
      {"no key", "=value\n", "", "AM"},
  };
  // Case notes: a tab voids its line just as 0x01 does. "<97c" consumes the 'c' that ends the
  // digits. "<321>" keeps 321 mod 256 = 65, 'A'. Ctrl-Z stops reading before the later ORBAMPM
  // line.
  for (const auto& c : cases) {
    ResetLocale();
    const std::string path = WriteFile("case.env", c.file);
    // Skipped or voided lines are not errors: every file here loads with 0.
    EXPECT_EQ(LoadEnvironmentFile(path), 0) << c.name;
    EXPECT_EQ(MessageText(1), c.msg1) << c.name;
    EXPECT_EQ(Locale().am, c.am) << c.name;
  }
}

// In a file, "ORBCASE=" applies the empty setting and restores the default pairs; it does not load
// a file named ORBCASE, as an empty value does through SetLocaleKey.
TEST_F(LocaleTest, EnvironmentFileEmptyValueAppliesTheSetting) {
  SetLocaleKey("ORBCASE", "WINDOWS");
  const std::string path = WriteFile("reset.env", "ORBCASE=\n");
  EXPECT_EQ(LoadEnvironmentFile(path), 0);
  EXPECT_EQ(Locale().case_partner, LocaleTables().case_partner);
}

TEST_F(LocaleTest, EnvironmentFileLineAcrossBlockBoundary) {
  // The second line starts a few bytes before the 2,048-byte block ends.
  std::string file = "ORBMSG3=" + std::string(2035, 'p') + "\n";
  file += "ORBAMPM=am,pm\n";
  ASSERT_LT(file.find("ORBAMPM"), 2048u);
  ASSERT_GT(file.find("ORBAMPM") + 13, 2048u);
  const std::string path = WriteFile("long.env", file);
  EXPECT_EQ(LoadEnvironmentFile(path), 0);
  EXPECT_EQ(Locale().am, "am");
  EXPECT_EQ(Locale().pm, "pm");
  // The 2035-character message is also cut to 394, as a direct setting is.
  EXPECT_EQ(MessageText(3), std::string(394, 'p'));
}

// The name "Windows" loads the system collation, case pairs and AM text, here the "vm" placed in
// s1159, without opening a file.
TEST_F(LocaleTest, EnvironmentFileWindowsAndMissingFile) {
  Locale().s1159 = "vm";
  EXPECT_EQ(LoadEnvironmentFile("Windows"), 0);
  EXPECT_EQ(Locale().collation, kSystemCollation);
  EXPECT_EQ(ToUpperText(A("ё")), A("Ё"));
  EXPECT_EQ(Locale().am, "vm");

  ResetLocale();
  const LocaleTables before = Locale();
  // A missing file returns kFileNotFound, records it, and leaves the tables untouched.
  EXPECT_EQ(LoadEnvironmentFile((dir_ / "nope.env").string()), kFileNotFound);
  EXPECT_EQ(ErrorCode(), kFileNotFound);
  EXPECT_EQ(Locale().messages, before.messages);
}

// InitLocale reads [intl] from $XDG_CONFIG_HOME/penwick/win.ini. It also loads prog.ENV beside the
// given prog.exe path, as the long-file-name flag shows.
TEST_F(LocaleTest, InitLocaleReadsIntlAndTheProgramsEnvironmentFile) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  fs::create_directories(dir_ / "penwick");
  WriteFile("penwick/win.ini", "[intl]\niTime=1\niTLzero=0\nsTime=.\ns1159=" + std::string("ДП") +
                                   "\nsShortDate=dd.MM.yyyy\nsLongDate=d MMMM yyyy\n");
  WriteFile("prog.ENV", "ORBAMPM=WINDOWS\nORBLFN=on\n");

  InitLocale((dir_ / "prog.exe").string());
  const LocaleTables& t = Locale();
  EXPECT_EQ(t.i_time, 1);
  EXPECT_EQ(t.i_tlzero, 0);
  EXPECT_EQ(t.s_time, ".");
  EXPECT_EQ(t.s1159, A("ДП"));
  EXPECT_EQ(t.s2359, "PM");  // missing: default
  EXPECT_EQ(t.s_short_date, "dd.MM.yyyy");
  EXPECT_EQ(t.s_long_date, "d MMMM yyyy");
  // ORBAMPM=WINDOWS in the program's file sees the s1159 already read from win.ini, so the intl
  // values are in place before that file is applied.
  EXPECT_EQ(t.am, A("ДП"));
  EXPECT_TRUE(t.long_file_names);

  // No environment file and no win.ini: the defaults, and no error.
  ResetLocale();
  ClearError();
  ::setenv("XDG_CONFIG_HOME", (dir_ / "empty").c_str(), 1);
  // A config directory without win.ini and a path with no environment file leave the defaults and
  // set no error.
  InitLocale((dir_ / "other").string());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(Locale().s_short_date, "MM/dd/yy");
  EXPECT_EQ(Locale().i_tlzero, 1);

  // Puts XDG_CONFIG_HOME back as it was, so later tests in the process see the original
  // environment.
  if (old) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace pw
