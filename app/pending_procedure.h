// The frame's menu procedures whose windows are not part of the program
// yet. Each still does what its procedure does first: it opens the files
// that procedure opens, through their use-counted pairs, so the program
// meets its data files as it will once the window exists (a missing file
// is created, a file made under another encryption code stops the
// program). Then it says "Процедура <name> еще не разработана." and closes
// the files again.
#pragma once

#include <string_view>

namespace pw::app {

// Starts the procedure `name` ("BrowseTally", "Password" ...) on a thread of
// its own with the menu's stack size for it. A name the menu does not have
// only shows the warning.
void StartPendingProcedure(std::string_view name);

}  // namespace pw::app
