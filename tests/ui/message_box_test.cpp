// MessageBox as the user meets it: the icon, the buttons in their fixed
// order with the ORBBUTTON captions, the default button, the lines of the
// text, and the value the procedure gets back.
#include <gtest/gtest.h>

#include "core/locale.h"
#include "headless_run.h"
#include "ui/dialogs.h"

namespace pw::ui {
namespace {

using uitest::Cp;
using uitest::RunHeadless;

// Each test runs with the ORBBUTTON captions set, and they are reset afterwards.
class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Eight captions in the fixed button order OK, Yes, No, Abort, Retry, Ignore, Cancel, Help;
    // the & marking the mnemonic stays in the captions the log shows.
    SetLocaleKey("ORBBUTTON", Cp("&Выполнить,&Да,&Нет,&Прервать,По&вторить,П&ропустить,&Отменить,По&мощь"));
  }
  // Resets the locale, so the captions set here do not reach later tests.
  void TearDown() override { ResetLocale(); }
};

TEST_F(MessageBoxTest, IconButtonsAndDefault) {
  struct Case {
    const char* name;
    MessageIcon icon;
    const char* icon_name;  // for MessageIcon::kNamed
    int buttons;
    int default_button;
    const char* shown;  // the log's button list
    const char* box;    // the "expect box" arguments
    const char* press;  // the button the script presses
    int answer;
  };
  // A script names a button by its English name (OK, Retry) or by its quoted caption, with or
  // without the & ("&Нет", "Помощь"). Buttons always appear in the fixed order whatever the sum. A
  // default of 0, or one not shown, falls to the first shown button; 0 buttons means OK alone;
  // 0xFF shows all eight.
  const Case cases[] = {
      {"no buttons asked: OK alone (its caption from ORBBUTTON too)", MessageIcon::kNone, "", 0, 0,
       "[&Выполнить]", "none OK", "OK", kButtonOk},
      {"hand, the default given", MessageIcon::kHand, "", kButtonAbort | kButtonRetry | kButtonIgnore,
       kButtonRetry, "[&Прервать, По&вторить, П&ропустить]", "hand Retry", "Ignore", kButtonIgnore},
      {"question, fixed order whatever the sum", MessageIcon::kQuestion, "",
       kButtonCancel | kButtonNo | kButtonYes, kButtonNo, "[&Да, &Нет, &Отменить]", "question \"&Нет\"",
       "\"&Да\"", kButtonYes},
      {"exclamation, no default given: the first button", MessageIcon::kExclamation, "",
       kButtonOk | kButtonCancel, 0, "[&Выполнить, &Отменить]", "exclamation OK", "Cancel", kButtonCancel},
      {"a default not shown counts as none", MessageIcon::kAsterisk, "", kButtonYes | kButtonNo,
       kButtonCancel, "[&Да, &Нет]", "asterisk Yes", "No", kButtonNo},
      {"an icon by name, every button", MessageIcon::kNamed, "Tally.ico", 0xFF, kButtonHelp,
       "[&Выполнить, &Да, &Нет, &Прервать, По&вторить, П&ропустить, &Отменить, По&мощь]",
       "\"Tally.ico\" Help", "\"Помощь\"", kButtonHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int answer = -1;
    auto program = [&] {
      answer = c.icon == MessageIcon::kNamed
                   ? MessageBox(Cp("Первая|Вторая"), Cp("Вопрос"), c.icon_name, c.buttons, c.default_button)
                   : MessageBox(Cp("Первая|Вторая"), Cp("Вопрос"), c.icon, c.buttons, c.default_button);
    };
    // The script checks the title and text, then the icon and default, and then presses the case's
    // button, which becomes MessageBox's result.
    const std::string script = "expect message \"Вопрос\" \"Первая|Вторая\"\nexpect box " +
                               std::string(c.box) + "\nmessage \"Вопрос\" " + c.press + "\n";
    auto r = RunHeadless(script, program);
    ASSERT_EQ(r.status, 0) << r.log;
    // The log line lists the captions of the buttons shown, in their fixed order.
    EXPECT_NE(r.log.find("message box \"Вопрос\" \"Первая|Вторая\" " + std::string(c.shown) + "\n"),
              std::string::npos)
        << r.log;
    EXPECT_EQ(answer, c.answer);
  }
}

// Each mismatching script line fails the run with status 1 and a FAIL line giving the script line
// number and what was found.
TEST_F(MessageBoxTest, ScriptLinesThatDoNotMatch) {
  auto program = [] {
    MessageBox(Cp("Текст"), Cp("Вопрос"), MessageIcon::kQuestion, kButtonYes | kButtonNo, kButtonNo);
  };
  struct Case {
    const char* name;
    const char* script;
    const char* failure;
  };
  const Case cases[] = {
      {"another icon", "expect box exclamation No\n",
       "FAIL line 1: expected message box \"Вопрос\" with icon exclamation and default No, found icon "
       "question "
       "and default &Нет\n"},
      {"another default", "expect box question Yes\n",
       "FAIL line 1: expected message box \"Вопрос\" with icon question and default Yes, found icon question "
       "and default &Нет\n"},
      {"a button not shown", "message \"Вопрос\" Cancel\n",
       "FAIL line 1: the message box has no button Cancel\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = RunHeadless(c.script, program);
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_NE(r.log.find(c.failure), std::string::npos) << r.log;
  }
}

}  // namespace
}  // namespace pw::ui
