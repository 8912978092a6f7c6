// The scripted user's language: lines, key names, pop-up menu texts.
#include "ui/headless/script.h"

#include <gtest/gtest.h>

#include "headless_run.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/headless/key_names.h"

namespace pw::ui {
namespace {

// Each case is parsed with line number 7, and the test checks that the verb, the argument list and
// that number come back unchanged. Comment lines and blank lines parse successfully but give an
// empty verb and no arguments.
TEST(ScriptLine, Words) {
  struct Case {
    const char* name;
    const char* text;
    const char* verb;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"quoted text", R"(type ?GLO:ENCRYPT "код 1")", "type", {"?GLO:ENCRYPT", "код 1"}},
      {"escapes", R"(expect text ?A "say \"hi\" \\ ok")", "expect", {"text", "?A", R"(say "hi" \ ok)"}},
      {"empty text", R"(type ?A "")", "type", {"?A", ""}},
      {"tabs and CR", "press\t?OK\r", "press", {"?OK"}},
      {"comment", "# press ?OK", "", {}},
      {"blank", "   ", "", {}},
  };
  for (const Case& c : cases) {
    ScriptLine line;
    std::string error;
    ASSERT_TRUE(ParseScriptLine(c.text, 7, line, error)) << c.name;
    EXPECT_EQ(line.verb, c.verb) << c.name;
    EXPECT_EQ(line.args, c.args) << c.name;
    EXPECT_EQ(line.number, 7) << c.name;
  }
  ScriptLine line;
  std::string error;
  // A quote still open at the end of the line fails the parse and sets the error text checked
  // below.
  EXPECT_FALSE(ParseScriptLine(R"(type ?A "open)", 1, line, error));
  EXPECT_EQ(error, "unclosed quote");
  // line.quoted records, for each argument, whether it was written in quotes, so a script step can
  // tell a bare word from the same text quoted.
  ASSERT_TRUE(ParseScriptLine(R"(popup cancel)", 1, line, error));
  EXPECT_FALSE(line.quoted[0]);
  ASSERT_TRUE(ParseScriptLine(R"(popup "cancel")", 1, line, error));
  EXPECT_TRUE(line.quoted[0]);
}

// ParseKeyName fills both a code and a character. Named keys and modifier combinations carry
// character 0, and modifiers are ORed into the code. Modifier names match in any case, as
// "ctrl+shift+tab" shows. F4 is kF1Key + 3 and F12 is kF1Key + 11.
TEST(KeyNames, Table) {
  struct Case {
    const char* name;
    int code;
    char32_t character;
  };
  // A letter gives the upper-case key code but keeps the typed case in character. Cyrillic letters
  // give the key in the same place, so к and К both give 'R'. A shifted symbol adds kShiftKey to
  // its key, as ! gives kShiftKey | '1'.
  const Case cases[] = {
      {"Enter", kEnterKey, 0},
      {"Ctrl+Enter", 525, 0},
      {"Ctrl+'", 734, 0},  // the field-history key
      {"ctrl+shift+tab", kCtrlKey | kShiftKey | kTabKey, 0},
      {"Alt+F4", kAltKey | (kF1Key + 3), 0},
      {"F12", kF1Key + 11, 0},
      {"PageUp", kPageUpKey, 0},
      {"Ctrl+PageDown", kCtrlPageDown, 0},
      {"MouseRight", kMouseRight, 0},
      {"DoubleClick", kMouseLeft2, 0},
      {"Insert", kInsertKey, 0},
      {"a", 'A', U'a'},
      {"Z", 'Z', U'Z'},
      {"7", '7', U'7'},
      {"к", 'R', U'к'},  // Russian letters by their key
      {"К", 'R', U'К'},
      {"ж", kSemicolonKey, U'ж'},
      {"э", kQuoteKey, U'э'},
      {"'", kQuoteKey, U'\''},
      {"!", kShiftKey | '1', U'!'},
      {"Space", kSpaceKey, U' '},
  };
  for (const Case& c : cases) {
    ScriptKey key;
    ASSERT_TRUE(ParseKeyName(c.name, key)) << c.name;
    EXPECT_EQ(key.code, c.code) << c.name;
    EXPECT_EQ(key.character, c.character) << c.name;
  }
  // Each of these fails: an empty name, a modifier with no key, F13 and F0 beyond the F1..F12
  // range, an unknown modifier, two characters, and a character the table does not hold.
  for (const char* bad : {"", "Ctrl+", "F13", "F0", "Hyper+A", "ab", "€"}) {
    ScriptKey key;
    EXPECT_FALSE(ParseKeyName(bad, key)) << bad;
  }
}

// Items are split at |. & stays in the text, a leading ~ marks an item disabled and a lone - is a
// separator. A {…} block opens a submenu one level deeper under the item before it. Inside it a
// leading + marks checked and one leading - is dropped, so "-- Без заголовка -" keeps a single
// dash. Only selectable items are numbered, counting 1 to 4 across levels. Separators and submenu
// headings get 0.
TEST(Popup, MenuText) {
  const std::vector<PopupItem> items =
      ParsePopup(uitest::Cp("&Доб.|~&Изм.|-|Спрятать/показать колонку{+Дата|-- Без заголовка -}"));
  struct Expected {
    const char* text;
    int number;
    int level;
    bool separator, submenu, disabled, checked;
  };
  const Expected expected[] = {
      {"&Доб.", 1, 0, false, false, false, false},
      {"&Изм.", 2, 0, false, false, true, false},
      {"", 0, 0, true, false, false, false},
      {"Спрятать/показать колонку", 0, 0, false, true, false, false},
      {"Дата", 3, 1, false, false, false, true},
      {"- Без заголовка -", 4, 1, false, false, false, false},
  };
  // The size is asserted first, so the loop never indexes past either array.
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(items[i].text, e.text) << i;
    EXPECT_EQ(items[i].number, e.number) << i;
    EXPECT_EQ(items[i].level, e.level) << i;
    EXPECT_EQ(items[i].separator, e.separator) << i;
    EXPECT_EQ(items[i].submenu, e.submenu) << i;
    EXPECT_EQ(items[i].disabled, e.disabled) << i;
    EXPECT_EQ(items[i].checked, e.checked) << i;
  }
}

}  // namespace
}  // namespace pw::ui
