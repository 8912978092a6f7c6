/*
 * Runs the application frame: the login sequence at start, a day-and-date status zone refreshed on
 * the timer, and the menu's dispatch, plus the About window. Main opens the frame and calls
 * StartUp, which leaves GLO:Password set through EntryEncryptCode and EntryPassword. Main ends at
 * once when the state is 0, and restricted users (3) get the service menu disabled. Unbuilt menu
 * items go through StartPendingProcedure, while About and Options are started with StartThread. On
 * leaving, the window and frame settings are saved before the frame closes.
 */
#include "app/main_frame.h"

#include <cstring>
#include <memory>
#include <string>

#include "app/data_dictionary.h"
#include "app/file_open.h"
#include "app/globals.h"
#include "app/login.h"
#include "app/options.h"
#include "app/pending_procedure.h"
#include "app/settings.h"
#include "app/standard_warning.h"
#include "core/codepage.h"
#include "core/dates.h"
#include "core/picture.h"
#include "core/profile.h"
#include "core/value.h"
#include "files/dispatch.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/threads.h"
#include "ui/window_ops.h"

namespace pw::app {
namespace {

using namespace pw::ui;

// Converts UTF-8 literals to code page 1251 for the runtime's messages.
std::string Cp(std::string_view utf8) {
  std::string out;
  Utf8ToCp1251(utf8, out);
  return out;
}

std::string IniFile() { return std::string(ClippedText(glo.st_name_ini_file)); }

// Seven 11-character slots, Sunday first.
constexpr std::string_view kDayNames[] = {"Воскресенье", "Понедельник", "Вторник", "Среда",
                                          "Четверг",     "Пятница",     "Суббота"};

// Negative ids name the frame's menu items for Accepted(); kSetupPrinter and kExit carry standard
// actions and have no case in Main's switch.
enum MenuItem : int {
  kBrowseTally = -1,
  kBrowseCurrency = -2,
  kBrowsePerson = -3,
  kBrowsePlace = -4,
  kBrowseCategory = -5,
  kBrowseFirm = -6,
  kAbout = -7,
  kMisk = -8,
  kSetupPrinter = -9,
  kBrowsePassword = -10,
  kOptions = -11,
  kArhiveData = -12,
  kRearhiveData = -13,
  kExit = -14,
};

// The third zone holds the longest day and date ("Воскресенье, Сентябрь 30, 2026").
constexpr int kStatusZones[] = {-1, 60, 125};
constexpr ControlDef kFrameControls[] = {
    {.kind = ControlKind::kMenu, .text = "&Таблицы", .msg = "Таблицы"},
    {.kind = ControlKind::kItem,
     .use = "?BROWSETALLY",
     .text = "&Книга доходов-расходов",
     .msg = "Книга доходов-расходов",
     .level = 1},
    {.kind = ControlKind::kItem, .use = "?BROWSECURRENCY", .text = "&Валюта", .msg = "Просмотр валют", .level = 1},
    {.kind = ControlKind::kItem,
     .use = "?BROWSEPERSON",
     .text = "&Персоны",
     .msg = "Просмотр данных Персоны",
     .level = 1},
    {.kind = ControlKind::kItem, .use = "?BROWSEPLACE", .text = "&Группа", .msg = "Просмотр данных Группа", .level = 1},
    {.kind = ControlKind::kItem,
     .use = "?BROWSECATEGORY",
     .text = "К&атегория",
     .msg = "Просмотр файла Категория",
     .level = 1},
    {.kind = ControlKind::kItem, .use = "?BROWSEFIRM", .text = "&Фирмы", .msg = "Просмотр данных Фирмы", .level = 1},
    {.kind = ControlKind::kItem, .use = "?ABOUT", .text = "&О программе", .msg = "О программе"},
    {.kind = ControlKind::kMenu, .use = "?MISK", .text = "&Служебные", .msg = "Служебные"},
    {.kind = ControlKind::kItem,
     .use = "?SETUPPRINTER",
     .text = "&Настройки принтера",
     .msg = "Настройки принтера",
     .level = 1,
     .std_action = StdAction::kPrintSetup},
    {.kind = ControlKind::kItem, .use = "?BROWSEPASSWORD", .text = "&Пароль", .msg = "Пароль", .level = 1},
    {.kind = ControlKind::kItem, .use = "?OPTIONS", .text = "&Опции", .msg = "Опции", .level = 1},
    {.kind = ControlKind::kItem, .use = "?ARHIVEDATA", .text = "&Архивация", .level = 1},
    {.kind = ControlKind::kItem, .use = "?REARHIVEDATA", .text = "&Восстановление", .level = 1},
    {.kind = ControlKind::kItem,
     .use = "?EXIT",
     .text = "&Выход",
     .msg = "Выход из приложения",
     .std_action = StdAction::kClose},
};
constexpr WindowDef kFrame{.kind = WindowKind::kApplication,
                           .caption = "Книга доходов-расходов",
                           .at = {0, 0, 480, 300},
                           .flags = kWindowSystemMenu | kWindowResizable | kWindowStatusBar,
                           .timer = 100,
                           .icon = "Tally.ico",
                           .module = "penwick$PENWICK",
                           .label = "AppFrame",
                           .status_zones = kStatusZones,
                           .controls = kFrameControls};

// A menu item whose procedure is not part of the program yet opens that
// procedure's files and says so.
void NotDeveloped(std::string_view name) { StartPendingProcedure(name); }

// The first-run and login sequence; leaves GLO:Password set.
void StartUp() {
  files::FileDecl& passw = PasswFile();
  // Without a usable users file nobody gets in (the open has already asked
  // the program to stop).
  if (!OpenFile(BookFile::kPassw)) {
    // The failed OpenFile still counted, so this close keeps the pair, and GLO:Password is left
    // unchanged.
    CloseFile(BookFile::kPassw);
    return;
  }
  // An empty users file means a first run: GLO:Password becomes 1, the user picks the encryption
  // code, and a code record is written with that code as its name and the built-in master
  // password.
  if (files::Records(passw) == 0) {
    glo.password = 1;
    EntryEncryptCode();
    // Blanks the whole record, so fields other than name and password are stored blank.
    std::memset(passw.record, ' ', passw.RecordSize());
    // The name field is 20 bytes and the password field 10, the same widths used when they are
    // read back below.
    AssignText(reinterpret_cast<char*>(FieldData(passw, pas::kName)), 20, ClippedText(glo.encrypt));
    AssignText(reinterpret_cast<char*>(FieldData(passw, pas::kPassword)), 10, kMasterPassword);
    files::Add(passw);
  }
  bool code_taken = false;
  files::Set(passw);
  // Scans in file order: the first ordinary user record opens the login dialog and ends the scan,
  // and code records before it set the owner and state 1.
  while (files::Next(passw) == 0) {
    const std::string_view name =
        ClippedText(reinterpret_cast<const char*>(FieldData(passw, pas::kName)), 20);
    const std::string_view password =
        ClippedText(reinterpret_cast<const char*>(FieldData(passw, pas::kPassword)), 10);
    if (password != kMasterPassword) {
      EntryPassword();
      break;
    }
    // Only the first code record decides the owner of the book files.
    if (!code_taken) {
      code_taken = true;
      AssignText(glo.encrypt, name);
      // An empty code means no encryption, and the user name then says so.
      if (name.empty()) AssignText(glo.user_name, Cp("Без шифрования"));
    }
    // Each code record seen sets state 1, so a file with only code records ends with GLO:Password
    // at 1, which Main treats neither as refusal nor as restricted, leaving the service menu
    // enabled.
    glo.password = 1;
  }
  CloseFile(BookFile::kPassw);
}

// Writes the day text into the frame's third status zone.
void ShowDay() { SetPropText(0, Prop::kStatusText, DayStatusText(Today()), 3); }

}  // namespace

std::string DayStatusText(int32_t day) {
  // Adding 7 before the second modulo keeps the slot in 0 to 6 for negative day numbers: day -1
  // gives ((-1)+7)%7 = 6, the last name, and day 7 gives slot 0, the first.
  const int32_t slot = ((day % 7) + 7) % 7;
  // The date is formatted with the @d4 picture and follows the day name and a comma.
  return Cp(kDayNames[slot]) + ", " + FormatDate(day, CompilePicture("@d4"));
}

void Main() {
  if (OpenWindow(kFrame) != 0) return;
  IniRestoreWindow("Main", IniFile());
  StartUp();
  // No access: the message is shown and the frame closes before any settings are loaded or saved.
  if (glo.password == 0) {
    MessageBox(Cp("Внимание! Вы не знаете пароль. До свидания!!!"), Cp("Предупреждение"),
               MessageIcon::kExclamation, kButtonOk);
    CloseWindow();
    return;
  }
  if (glo.password == 3) {
    MessageBox(Cp("Внимание! Вы - пользователь с ограниченными правами доступа. Работают не все опции "
                  "программы."),
               Cp("Предупреждение"), MessageIcon::kExclamation, kButtonOk);
    // Restricted users lose the whole service menu; any other state above 0 enables it.
    Disable(kMisk);
  } else {
    Enable(kMisk);
  }
  LoadMemoSettings(SettingsFile());
  // Whatever timer the loaded settings leave, a value outside 1 to 100 is reset to 100, the
  // frame's declared timer.
  if (const int32_t timer = GetProp(0, Prop::kTimer); timer < 1 || timer > 100) SetProp(0, Prop::kTimer, 100);
  ShowDay();
  while (Accept()) {
    switch (Event()) {
      case kEventTimer:
        ShowDay();
        break;
      case kEventAccepted:
        switch (Accepted()) {
          case kBrowseTally: NotDeveloped("BrowseTally"); break;
          case kBrowseCurrency: NotDeveloped("BrowseCurrency"); break;
          case kBrowsePerson: NotDeveloped("BrowsePerson"); break;
          case kBrowsePlace: NotDeveloped("BrowsePlace"); break;
          case kBrowseCategory: NotDeveloped("BrowseCategory"); break;
          case kBrowseFirm: NotDeveloped("BrowseFirm"); break;
          // About and Options are started with StartThread rather than through
          // StartPendingProcedure.
          case kAbout: StartThread([] { HelpAbout(); }, 25000); break;
          case kBrowsePassword: NotDeveloped("Password"); break;
          case kOptions: StartThread([] { Options(); }, 25000); break;
          case kArhiveData: NotDeveloped("Arhive"); break;
          case kRearhiveData: NotDeveloped("Rearhive"); break;
        }
        break;
    }
  }
  IniSaveWindow("Main", IniFile());
  SaveFrameSettings(SettingsFile());
  // GLO:GlobalResponse is set to 2 only when nothing set it during the session.
  if (glo.global_response == 0) glo.global_response = 2;
  CloseWindow();
}

namespace {

// The close button is the seventh control of kAboutControls; the user-name string bound below is
// the sixth.
enum AboutField : int { kAboutClose = 7 };
constexpr ControlDef kAboutControls[] = {
    {.kind = ControlKind::kString, .text = "Информация о программе", .at = {8, 4, 150, 10}},
    {.kind = ControlKind::kPanel, .at = {4, 14, 162, 38}},
    {.kind = ControlKind::kString, .text = "Книга расходов-доходов, V1.35", .at = {8, 17, 150, 8}},
    {.kind = ControlKind::kString, .text = "Домашняя бухгалтерия для Linux", .at = {8, 25, 150, 8}},
    {.kind = ControlKind::kString, .text = "Замечания: через трекер проекта", .at = {8, 33, 150, 8}},
    {.kind = ControlKind::kString, .use = "?GLO:USERNAME", .at = {8, 41, 100, 8}, .picture = "@s20"},
    {.kind = ControlKind::kButton,
     .use = "?CLOSE",
     .text = "Закрыть",
     .at = {120, 54, 45, 14},
     .tip = "Закрыть окно",
     .flags = kControlDefault},
};
constexpr WindowDef kAboutWindow{.caption = "О программе",
                                 .at = {0, 0, 170, 69},
                                 .flags = kWindowSystemMenu | kWindowCentered,
                                 .label = "HELPABOUT",
                                 .controls = kAboutControls};

}  // namespace

void HelpAbout() {
  // Bound to glo.user_name itself, so the window shows the logged-in name or the no-encryption
  // text set by StartUp.
  std::unique_ptr<ValueRef> user = MakeValueRef(glo.user_name, kString, sizeof glo.user_name);
  if (OpenWindow(kAboutWindow) != 0) return;
  BindUse(6, user.get());
  // Equal minimum and maximum sizes hold the window at its declared 170 by 69.
  SetProp(0, Prop::kMinWidth, 170);
  SetProp(0, Prop::kMaxWidth, 170);
  SetProp(0, Prop::kMinHeight, 69);
  SetProp(0, Prop::kMaxHeight, 69);
  while (Accept()) {
    if (Event() == kEventAccepted && Accepted() == kAboutClose) PostEvent(kEventCloseWindow);
  }
  CloseWindow();
}

}  // namespace pw::app
