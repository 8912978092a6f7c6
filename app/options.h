// The small settings windows: the options window and the choice of the
// earlier version to import from.
#pragma once

namespace pw::app {

// "Установка опций": the report option, written to the settings file as
// soon as it changes.
void Options();

// "Выбор версии программы для импорта": sets GLO:SelectImport (no cancel).
void SelectImport();

}  // namespace pw::app
