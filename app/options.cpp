/*
 * Defines two small windows from constant control tables and runs their event loops. Options binds
 * a check box to glo.prop_report and writes the value to the settings file's Memo section each
 * time it is accepted. SelectImport binds a radio group to glo.select_import and lets a resizer
 * spread the controls when the window is sized. Both follow the same order: make the value
 * reference, open the window, bind, restore the placement from the settings file, loop on Accept,
 * then save the placement and close.
 */
#include "app/options.h"

#include <memory>
#include <string>

#include "app/globals.h"
#include "app/settings.h"
#include "app/window_resizer.h"
#include "core/profile.h"
#include "core/value.h"
#include "ui/events.h"
#include "ui/window_ops.h"

namespace pw::app {
namespace {

using namespace pw::ui;

// The numbers match the positions of the entries in kOptionsControls (check box 1, close button
// 2). BindUse and the switch on Accepted() rely on this, so they must move together with the
// table.
enum OptionsField : int { kPropReportCheck = 1, kOptionsClose };
constexpr ControlDef kOptionsControls[] = {
    {.kind = ControlKind::kCheck,
     .use = "?GLO:PROPREPORT",
     .text = "В реестре-отчёте соединять Статью и Категорию",
     .at = {8, 8, 210, 10}},
    {.kind = ControlKind::kButton,
     .use = "?OKBUTTON",
     .text = "&Закрыть",
     .at = {90, 28, 45, 14},
     .flags = kControlDefault},
};
constexpr WindowDef kOptionsWindow{.caption = "Установка опций",
                                   .at = {0, 0, 226, 50},
                                   .flags = kWindowSystemMenu | kWindowCentered,
                                   .label = "OPTIONS",
                                   .controls = kOptionsControls};

// These follow the order of kSelectImportControls: text 1, option group 2, the three radios 3 to
// 5, OK 6.
enum SelectImportField : int { kSelectText = 1, kVersionGroup, kRadio12, kRadio133, kRadio134, kSelectOk };
constexpr ControlDef kSelectImportControls[] = {
    {.kind = ControlKind::kString,
     .text = "Выберите версию программы для импорта в текущую, затем нужно указать файл (tally.dbf или "
             "penwick.dat)",
     .at = {8, 6, 200, 20}},
    {.kind = ControlKind::kOption, .use = "?GLO:SELECTIMPORT", .text = "Версия программы", .at = {8, 28, 200, 24}},
    {.kind = ControlKind::kRadio, .text = "1.2", .at = {16, 38, 40, 10}, .level = 1},
    {.kind = ControlKind::kRadio, .text = "1.33", .at = {76, 38, 40, 10}, .level = 1},
    {.kind = ControlKind::kRadio, .text = "1.34", .at = {136, 38, 40, 10}, .level = 1},
    {.kind = ControlKind::kButton,
     .use = "?OKBUTTON",
     .text = "OK",
     .at = {84, 58, 45, 14},
     .tip = "Применить и закрыть окно",
     .flags = kControlDefault},
};
constexpr WindowDef kSelectImportWindow{.caption = "Выбор версии программы для импорта",
                                        .at = {0, 0, 216, 78},
                                        .flags = kWindowSystemMenu | kWindowCentered | kWindowResizable,
                                        .label = "SELECTIMPORT",
                                        .controls = kSelectImportControls};

}  // namespace

void Options() {
  // The reference to the one-byte global is made before the window opens. The unique_ptr keeps it
  // alive until the function returns, so the binding stays valid through the whole loop and is
  // freed on the early return as well.
  std::unique_ptr<ValueRef> prop_report = MakeValueRef(&glo.prop_report, kByte, 1);
  if (OpenWindow(kOptionsWindow) != 0) return;
  BindUse(kPropReportCheck, prop_report.get());
  // The placement is read from the "Options" section of the settings file named by
  // GLO:StNameIniFile. That name is 1251 text, clipped of trailing padding.
  IniRestoreWindow("Options", ClippedText(glo.st_name_ini_file));
  while (Accept()) {
    // Only accepted controls matter here; every other event is left to the default handling.
    if (Event() != kEventAccepted) continue;
    switch (Accepted()) {
      case kPropReportCheck:
        // The new value is written at once as decimal text (for example "1"), so it is kept
        // however the window is closed.
        DisplayControl();
        WriteProfileString(SettingsFile(), "Memo", "?Glo:PropReport", std::to_string(glo.prop_report));
        break;
      case kOptionsClose:
        PostEvent(kEventCloseWindow);
        break;
    }
  }
  // Placement is saved before CloseWindow because IniSaveWindow reads the properties of the
  // still-open window.
  IniSaveWindow("Options", ClippedText(glo.st_name_ini_file));
  CloseWindow();
}

void SelectImport() {
  // The size of the global's char array bounds what the radio group can store.
  std::unique_ptr<ValueRef> version = MakeValueRef(glo.select_import, kString, sizeof glo.select_import);
  if (OpenWindow(kSelectImportWindow) != 0) return;
  BindUse(kVersionGroup, version.get());
  WindowResizeType resizer;
  resizer.Initialize(WindowResizeType::kSpread);
  IniRestoreWindow("SelectImport", ClippedText(glo.st_name_ini_file));
  // Resize runs after the placement is restored, so the controls fit the restored size and not the
  // size in the table.
  resizer.Resize();
  while (Accept()) {
    switch (Event()) {
      case kEventSized:
        resizer.Resize();
        break;
      case kEventCloseDown:
        // The resizer is released when the window is about to close.
        resizer.Destroy();
        break;
      case kEventAccepted:
        // Only OK closes the window. The chosen version is already in the global through the
        // binding, so no cancel path exists.
        if (Accepted() == kSelectOk) PostEvent(kEventCloseWindow);
        break;
    }
  }
  IniSaveWindow("SelectImport", ClippedText(glo.st_name_ini_file));
  CloseWindow();
}

}  // namespace pw::app
