/*
 * Checks the error module: texts looked up by code with a fallback for unknown codes, a current
 * error that can be set and cleared, and number formatting. It also checks how RuntimeError
 * reports through the error hook and then halts with exit code 2, including when no hooks are
 * installed.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/locale.h"

namespace pw {
namespace {

TEST(ErrorsTest, TextsOfKnownAndUnknownCodes) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {2, "File Not Found"},
      {78, "Invalid Number Of Parameters "},
      {350, "Not Supported "},
      {802, "Mismatched PUSHSCOPE/POPSCOPE"},
      {0, "Unknown Error Posted : 0"},
      {12345, "Unknown Error Posted : 12345"},
  };
  // Some built-in texts end in a blank, and the expected strings keep it.
  for (const auto& c : cases) EXPECT_EQ(ErrorTextFor(c.code), c.text) << c.code;
}

TEST(ErrorsTest, CurrentErrorFollowsSetAndClear) {
  SetError(30);
  EXPECT_EQ(ErrorCode(), 30);
  EXPECT_EQ(ErrorText(), "Entry Not Found");
  ClearError();
  EXPECT_EQ(ErrorCode(), 0);
}

TEST(ErrorsTest, NumberForms) {
  // The number follows in decimal and again in hex with an H suffix: 802 is 0x322, shown as 0322H.
  // An empty text leaves only the numbers.
  EXPECT_EQ(FormatErrorNumber("Access Denied", 5), "Access Denied (5 (05H))");
  EXPECT_EQ(FormatErrorNumber("", 802), "802 (0322H)");
}

TEST(ErrorsTest, RuntimeErrorReportsThroughHookAndHaltsWithTwo) {
  int seen_number = 0, seen_exit = -1;
  std::string seen_text;
  SetRuntimeErrorHook([&](int n, const std::string& t) {
    seen_number = n;
    seen_text = t;
  });
  SetHaltHook([&](int code, const std::string&) { seen_exit = code; });
  RuntimeError(802);
  EXPECT_EQ(seen_number, 802);
  EXPECT_EQ(seen_text, "Mismatched PUSHSCOPE/POPSCOPE");
  EXPECT_EQ(seen_exit, 2);
  RuntimeError(501, "String Stack Error");
  EXPECT_EQ(seen_text, "Internal error 01 : String Stack Error");
  SetRuntimeErrorHook(nullptr);
  SetHaltHook(nullptr);
}

// A runtime error raised inside the halt hook is reported but starts no second halt; once the halt
// is over, RuntimeError halts with code 2 again.
TEST(ErrorsTest, RuntimeErrorDuringHaltDoesNotHaltAgain) {
  std::vector<int> halts;
  std::vector<int> errors;
  SetRuntimeErrorHook([&](int n, const std::string&) { errors.push_back(n); });
  // The orderly shutdown behind the halt hook itself runs into an error.
  SetHaltHook([&](int code, const std::string&) {
    halts.push_back(code);
    if (halts.size() == 1) RuntimeError(501);
  });
  Halt(3, "closing");
  EXPECT_EQ(errors, std::vector<int>{501});
  EXPECT_EQ(halts, std::vector<int>{3});
  // Once the halt is over, a runtime error halts as usual.
  RuntimeError(802);
  EXPECT_EQ(halts, (std::vector<int>{3, 2}));
  SetRuntimeErrorHook(nullptr);
  SetHaltHook(nullptr);
}

TEST(ErrorsTest, MessageTextSetThroughTheLocaleReplacesTheBuiltInText) {
  // The key is ORBMSG followed by the code and affects only that code; ResetLocale brings the
  // built-in text back.
  SetLocaleKey("ORBMSG802", "Scopes out of step");
  EXPECT_EQ(ErrorTextFor(802), "Scopes out of step");
  EXPECT_EQ(ErrorTextFor(801), "No BIND on variable");
  ResetLocale();
  EXPECT_EQ(ErrorTextFor(802), "Mismatched PUSHSCOPE/POPSCOPE");
}

TEST(ErrorsDeathTest, RuntimeErrorWithoutHookEndsWithExitCodeTwo) {
  // With no hooks installed, the process exits with code 2 and the text appears in its error
  // output.
  EXPECT_EXIT(RuntimeError(802), testing::ExitedWithCode(2), "Mismatched PUSHSCOPE/POPSCOPE");
}

}  // namespace
}  // namespace pw
