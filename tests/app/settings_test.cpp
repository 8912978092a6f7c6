// The settings file: where it lies, the "Memo" keys, window placements and
// the small windows that write it.
#include "app/settings.h"

#include <fstream>
#include <sstream>

#include "app/options.h"
#include "book_fixture.h"
#include "core/decimal.h"
#include "core/profile.h"
#include "ui/window_ops.h"

namespace pw::app::test {
namespace {

class SettingsTest : public BookFolder {
 protected:
  SettingsTest() {
    // Points the program's settings name at a file inside the test folder, which IniRestoreWindow
    // and IniSaveWindow below read from glo.st_name_ini_file.
    ini_ = Path("penwick.INI");
    AssignText(glo.st_name_ini_file, Cp(ini_));
  }
  std::string Read(std::string_view section, std::string_view key) {
    // "<missing>" as the default tells an absent key apart from an empty value.
    return GetProfileString(ini_, section, key, "<missing>");
  }
  std::string ini_;
};

TEST_F(SettingsTest, TheFileLiesBesideTheProgramWhenItsFolderIsWritable) {
  // dir_ is writable, so the file lies beside the program. For "/nonexistent/bin" it falls back to
  // XDG_CONFIG_HOME/penwick/penwick.INI.
  EXPECT_EQ(SettingsFilePath(dir_), dir_ + "/penwick.INI");
  setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
  EXPECT_EQ(SettingsFilePath("/nonexistent/bin"), Path("config") + "/penwick/penwick.INI");
  // Removed again so that later tests do not pick up the test folder as their config home.
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SettingsTest, MemoKeysAreReadAtStartAndMissingOnesKeepTheirValues) {
  {
    std::ofstream out(ini_);
    // The section and keys are written as "[memo]" and "?GLO:Currency", while the assertions below
    // read "Memo" and "?Glo:Currency". The test therefore relies on case-insensitive lookup.
    out << "[memo]\n?GLO:Currency=USD\n?Glo:RateCurrency=12.5\n?Glo:PropReport=1\n";
  }
  // The file has no FilterCurrency key, so the value set here must survive the load.
  glo.filter_currency = 1;
  LoadMemoSettings(ini_);
  EXPECT_EQ(ClippedText(glo.currency), "USD");
  // The rate is held packed with 2 decimals, so "12.5" from the file reads back as 12.5.
  EXPECT_EQ(Decimal::FromPacked(glo.rate_currency, sizeof glo.rate_currency, 2).ToText(), "12.5");
  EXPECT_EQ(glo.prop_report, 1);
  EXPECT_EQ(glo.filter_currency, 1);

  AssignText(glo.currency, "EUR");
  glo.filter_currency = 0;
  SaveFrameSettings(ini_);
  // SaveFrameSettings writes all three Memo keys, including FilterCurrency now set to 0, along
  // with the currency just assigned.
  EXPECT_EQ(Read("Memo", "?Glo:Currency"), "EUR");
  EXPECT_EQ(Read("Memo", "?Glo:RateCurrency"), "12.5");
  EXPECT_EQ(Read("Memo", "?Glo:FilterCurrency"), "0");
}

TEST_F(SettingsTest, Placements) {
  struct Case {
    const char* name;
    // The stored lines are written under "[Win]" before SavePlacement runs.
    const char* stored;  // the section's lines before
    WindowPlacement before;
    WindowPlacement saved;  // what closing saves
    // The flags of WindowPlacement are, in order, maximised, iconised and a third flag that is
    // cleared only in the fixed-size case.
    const char* after;      // the section's keys after saving: MaximizeYes,X,Y,W,H
    WindowPlacement restored;
  };
  const Case cases[] = {
      {"normal window", "", {{0, 0, 100, 50}, false, false, true}, {{10, 20, 300, 150}, false, false, true},
       "No,10,20,300,150", {{10, 20, 300, 150}, false, false, true}},
      {"closed maximised keeps its normal place and reopens maximised", "",
       {{0, 0, 100, 50}, false, false, true}, {{10, 20, 300, 150}, true, false, true}, "Yes,10,20,300,150",
       {{10, 20, 300, 150}, true, false, true}},
      {"closed iconised keeps the place stored before",
       "MaximizeYes=No\nXPosit=5\nYPosit=6\nWidth=70\nHeight=80\n", {{0, 0, 100, 50}, false, false, true},
       {{900, 900, 30, 10}, false, true, true}, "No,5,6,70,80", {{5, 6, 70, 80}, false, false, true}},
      {"fixed size keeps its designed size", "", {{0, 0, 100, 50}, false, false, false},
       {{10, 20, 300, 150}, false, false, false}, "No,10,20,300,150", {{10, 20, 100, 50}, false, false, false}},
      {"a zero Y keeps the designed place", "MaximizeYes=Yes\nXPosit=5\nYPosit=0\nWidth=70\nHeight=80\n",
       {{1, 2, 100, 50}, false, false, true}, {{0, 0, 0, 0}, false, true, true}, "Yes,5,0,70,80",
       {{1, 2, 100, 50}, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(ini_);
      out << "[Win]\n" << c.stored;
    }
    SavePlacement(ini_, "Win", c.saved);
    const std::string after = Read("Win", "MaximizeYes") + "," + Read("Win", "XPosit") + "," +
                              Read("Win", "YPosit") + "," + Read("Win", "Width") + "," + Read("Win", "Height");
    EXPECT_EQ(after, c.after);
    WindowPlacement p = c.before;
    EXPECT_TRUE(RestorePlacement(ini_, "Win", p));
    EXPECT_EQ(p.at, c.restored.at);
    EXPECT_EQ(p.maximized, c.restored.maximized);
  }
  WindowPlacement untouched{{1, 2, 3, 4}, false, false, true};
  // A section never written makes RestorePlacement return false and leaves the placement
  // untouched.
  EXPECT_FALSE(RestorePlacement(ini_, "NeverSaved", untouched));
  EXPECT_EQ(untouched.at, (ui::Rect{1, 2, 3, 4}));
}

// A window that restores its placement when it opens and saves it when it
// closes, as every procedure does.
constexpr ui::ControlDef kWinControls[] = {
    {.kind = ui::ControlKind::kButton, .use = "?CLOSE", .text = "Закрыть", .at = {4, 4, 40, 14}},
};
constexpr ui::WindowDef kSizableWin{.caption = "Окно",
                                    .at = {10, 20, 200, 100},
                                    .flags = ui::kWindowSystemMenu | ui::kWindowResizable,
                                    .controls = kWinControls};
// Identical to kSizableWin except that kWindowResizable is left out.
constexpr ui::WindowDef kFixedWin{
    .caption = "Окно", .at = {10, 20, 200, 100}, .flags = ui::kWindowSystemMenu, .controls = kWinControls};

// Where the window stood right after IniRestoreWindow, read from control 0, the window itself.
struct Opened {
  ui::Rect at;
  bool maximized = false;
};

void PlacedWindow(const ui::WindowDef& def, Opened& opened) {
  if (ui::OpenWindow(def) != 0) return;
  // Restores before the placement is read, so Opened records what the settings file produced, not
  // the designed rectangle.
  IniRestoreWindow("Win", ClippedText(glo.st_name_ini_file));
  opened.at = {ui::GetProp(0, ui::Prop::kXPos), ui::GetProp(0, ui::Prop::kYPos), ui::GetProp(0, ui::Prop::kWidth),
               ui::GetProp(0, ui::Prop::kHeight)};
  opened.maximized = ui::GetProp(0, ui::Prop::kMaximize) != 0;
  // Handles events until the script closes the window.
  while (ui::Accept()) {
  }
  // Saved after the event loop but before CloseWindow, while the window's properties can still be
  // read.
  IniSaveWindow("Win", ClippedText(glo.st_name_ini_file));
  ui::CloseWindow();
}

// The window is used twice: the first time as the script says, then it is
// reopened where it was stored and closed at once.
TEST_F(SettingsTest, WindowsKeepTheirPlaceInTheSettingsFile) {
  struct Case {
    const char* name;
    const ui::WindowDef& def;
    const char* stored;  // the section's lines before
    const char* script;  // after the window opened
    const char* saved;   // the section's lines after it closed
    Opened reopened;     // where the second opening put it
  };
  // In the maximised case, the second opening is expected at 0,0,800,600 and maximised, while the
  // file keeps the normal 10,20,300,150.
  const Case cases[] = {
      {"a normal window", kSizableWin, "", "size 300 150\nclose\n",
       "MaximizeYes=No\nXPosit=10\nYPosit=20\nWidth=300\nHeight=150\n", {{10, 20, 300, 150}, false}},
      {"a maximised window stores its normal place and reopens maximised", kSizableWin, "",
       "size 300 150\nmaximize\nexpect maximized\nclose\n",
       "MaximizeYes=Yes\nXPosit=10\nYPosit=20\nWidth=300\nHeight=150\n", {{0, 0, 800, 600}, true}},
      {"an iconised window keeps the place stored before", kSizableWin,
       "MaximizeYes=No\nXPosit=5\nYPosit=6\nWidth=70\nHeight=80\n", "size 300 150\niconize\nclose\n",
       "MaximizeYes=No\nXPosit=5\nYPosit=6\nWidth=70\nHeight=80\n", {{5, 6, 70, 80}, false}},
      {"a fixed-size window takes the stored place and keeps its size", kFixedWin,
       "MaximizeYes=No\nXPosit=30\nYPosit=40\nWidth=500\nHeight=400\n", "close\n",
       "MaximizeYes=No\nXPosit=30\nYPosit=40\nWidth=200\nHeight=100\n", {{30, 40, 200, 100}, false}},
  };
  // Reads the whole file, so key order and the absence of any extra lines are checked too.
  auto text = [&] {
    std::ifstream in(ini_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(ini_);
      out << "[Win]\n" << c.stored;
    }
    Opened first, second;
    ASSERT_EQ(Run(std::string("window \"Окно\"\n") + c.script, [&] { PlacedWindow(c.def, first); }), 0) << log_;
    const std::string expected = std::string("[Win]\n") + c.saved;
    EXPECT_EQ(text(), expected);
    // The second run closes at once, so the stored placement must not change, as the check after
    // it shows.
    ASSERT_EQ(Run("window \"Окно\"\nclose\n", [&] { PlacedWindow(c.def, second); }), 0) << log_;
    EXPECT_EQ(second.at, c.reopened.at);
    EXPECT_EQ(second.maximized, c.reopened.maximized);
    // Closed again untouched, it stores the same.
    EXPECT_EQ(text(), expected);
  }
}

TEST_F(SettingsTest, TheOptionIsWrittenAsSoonAsItChanges) {
  glo.prop_report = 0;
  EXPECT_EQ(Run("window \"Установка опций\"\npress ?GLO:PROPREPORT\nexpect checked ?GLO:PROPREPORT\n"
                "press ?OKBUTTON\n",
                [] { Options(); }),
            0)
      << log_;
  EXPECT_EQ(Read("Memo", "?Glo:PropReport"), "1");
  // Closed without OK, and still the cleared box is already stored, so the key is written when the
  // box changes, not on OK.
  EXPECT_EQ(Run("window \"Установка опций\"\npress ?GLO:PROPREPORT\nclose\n", [] { Options(); }), 0) << log_;
  EXPECT_EQ(Read("Memo", "?Glo:PropReport"), "0");
  // The options window also saves its own placement under the section "Options".
  EXPECT_EQ(Read("Options", "MaximizeYes"), "No");
}

TEST_F(SettingsTest, SelectImportKeepsTheChoiceAndItsWindowSize) {
  EXPECT_EQ(Run("window \"Выбор версии программы для импорта\"\nchoose ?GLO:SELECTIMPORT \"1.33\"\n"
                "size 300 120\npress ?OKBUTTON\n",
                [] { SelectImport(); }),
            0)
      << log_;
  EXPECT_EQ(ClippedText(glo.select_import), "1.33");
  EXPECT_EQ(Read("SelectImport", "Width"), "300");
  // Reopened at the stored size: closing again stores it unchanged.
  EXPECT_EQ(Run("window \"Выбор версии программы для импорта\"\npress ?OKBUTTON\n", [] { SelectImport(); }), 0)
      << log_;
  EXPECT_EQ(Read("SelectImport", "Width"), "300");
  EXPECT_EQ(Read("SelectImport", "Height"), "120");
}

}  // namespace
}  // namespace pw::app::test
