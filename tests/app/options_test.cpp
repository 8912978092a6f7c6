// The import-version window follows the user's resize: its controls keep
// their places by the spread strategy.
#include "app/options.h"

#include "book_fixture.h"

namespace pw::app::test {
namespace {

class OptionsTest : public BookFolder {
 protected:
  OptionsTest() { AssignText(glo.st_name_ini_file, Cp(Path("penwick.INI"))); }
};

TEST_F(OptionsTest, SelectImportControlsFollowTheWindow) {
  // 216 x 78 doubled: the button keeps its size and its distance to the
  // bottom edge and moves right in proportion; the text scales.
  EXPECT_EQ(Run("window \"Выбор версии программы для импорта\"\n"
                "expect at ?OKBUTTON 84 58 45 14\n"
                "size 432 156\n"
                "expect at ?OKBUTTON 168 136 45 14\n"
                "size 216 78\n"
                "expect at ?OKBUTTON 84 58 45 14\n"
                "press ?OKBUTTON\n",
                [] { SelectImport(); }),
            0)
      << log_;
}

}  // namespace
}  // namespace pw::app::test
