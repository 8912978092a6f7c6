/*
 * Runs the two start-up dialogs over the PASSW file. EntryEncryptCode binds GLO:Encrypt straight
 * to its entry control, so whatever the user types becomes the global. EntryPassword opens PASSW
 * through the counted OpenFile and fills a queue of distinct user names with ReadNames. On each OK
 * it checks the chosen name and password with CheckLogin, which writes GLO:Password. A state of 1
 * keeps the window open for another try and is turned back into 0 once the window closes.
 */
#include "app/login.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/data_dictionary.h"
#include "app/file_open.h"
#include "app/globals.h"
#include "app/settings.h"
#include "app/standard_warning.h"
#include "core/codepage.h"
#include "core/queue.h"
#include "core/value.h"
#include "files/dispatch.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/list_source.h"
#include "ui/window_ops.h"

namespace pw::app {
namespace {

using namespace pw::ui;

std::string Cp(std::string_view utf8) {
  std::string out;
  Utf8ToCp1251(utf8, out);
  return out;
}

// Reads a field of the current record as clipped text, using the field's declared size.
std::string_view Field(files::FileDecl& file, int field) {
  return ClippedText(reinterpret_cast<const char*>(FieldData(file, field)), FieldOf(file, field).size);
}

// The INI path without padding, used to restore and save each window's position.
std::string IniFile() { return std::string(ClippedText(glo.st_name_ini_file)); }

// ---- EntryEncryptCode ----

enum EncryptField : int { kEncryptText = 1, kEncryptPrompt, kEncryptEntry, kEncryptApply };
constexpr ControlDef kEncryptControls[] = {
    {.kind = ControlKind::kString,
     .text = "При первом запуске программы (затем этот параметр нельзя изменить) Вам предлагается определить "
             "алгоритм шифрования базы данных, путём ввода кода (любые символы, количество - не более 20). "
             "Постарайтесь запомнить код для работы с базой на другом компьютере.",
     .at = {8, 6, 220, 40}},
    {.kind = ControlKind::kPrompt, .text = "Код:", .at = {8, 52, 20, 10}},
    {.kind = ControlKind::kEntry,
     .use = "?GLO:ENCRYPT",
     .at = {32, 52, 100, 10},
     .picture = "@s20",
     .tip = "Код, определяющий алгоритм шифрования",
     .msg = "Код шифрования"},
    {.kind = ControlKind::kButton,
     .use = "?BUTTON1",
     .text = "Применить",
     .at = {150, 50, 60, 14},
     .tip = "Применить действие и закрыть окно",
     .flags = kControlDefault},
};
constexpr WindowDef kEncryptWindow{.caption = "Активация шифрования",
                                   .at = {0, 0, 236, 72},
                                   .flags = kWindowSystemMenu | kWindowCentered,
                                   .label = "ENTRYENCRYPTCODE",
                                   .controls = kEncryptControls};

// ---- EntryPassword ----

enum PasswordField : int {
  kUserPrompt = 1,
  kNameList,
  kPasswordPrompt,
  kPasswordEntry,
  kOkButton,
  kCancelButton,
};
constexpr ControlDef kPasswordControls[] = {
    {.kind = ControlKind::kPrompt, .text = "Выберите пользователя:", .at = {8, 8, 90, 10}},
    {.kind = ControlKind::kDropList,
     .use = "?PAS:NAME",
     .at = {100, 8, 90, 10},
     .picture = "@s20",
     .tip = "Выбор имени пользователя",
     .format = "80L(2)|M~Пользователь~@s20@"},
    {.kind = ControlKind::kPrompt, .text = "Введите пароль:", .at = {8, 24, 90, 10}},
    {.kind = ControlKind::kEntry,
     .use = "?ENTRYPASSW",
     .at = {100, 24, 90, 10},
     .picture = "@s20",
     .tip = "Пароль (не отображается)",
     .flags = kControlPassword},
    {.kind = ControlKind::kButton,
     .use = "?OKBUTTON",
     .text = "Продолжить",
     .at = {40, 44, 60, 14},
     .tip = "Принять изменения",
     .flags = kControlDefault},
    {.kind = ControlKind::kButton,
     .use = "?CANCELBUTTON",
     .text = "Выход",
     .at = {110, 44, 60, 14},
     .tip = "Закрытие окна с отменой"},
};
constexpr WindowDef kPasswordWindow{.caption = "Ввод пароля доступа",
                                    .at = {0, 0, 200, 64},
                                    .flags = kWindowSystemMenu | kWindowCentered,
                                    .label = "ENTRYPASSWORD",
                                    .controls = kPasswordControls};

// The queue's row buffer: ReadNames fills it before each Add, and each Get brings a stored name
// back into it.
struct NameRow {
  char name[20];
};

// The distinct user names in the order of the name key (the code records
// left out). False with warning 35 on a read error.
bool ReadNames(Queue& queue, NameRow& row) {
  files::FileDecl& passw = PasswFile();
  files::KeyDecl& key = passw.keys[0];
  // Set positions on the name key; if it fails, the loop ends before any read.
  int code = files::Set(key);
  std::vector<std::string> seen;
  while (code == 0 && (code = files::Next(passw)) == 0) {
    if (Field(passw, pas::kPassword) == kMasterPassword) continue;
    const std::string name(Field(passw, pas::kName));
    bool known = false;
    // Linear search over the names already taken, so a name found in several records enters the
    // queue once.
    for (const std::string& s : seen) known = known || s == name;
    if (known) continue;
    seen.push_back(name);
    AssignText(row.name, name);
    queue.Add();
  }
  // The loop stops at the first non-zero code; code 33 is taken as a normal end, and any other
  // code is reported as a read error.
  if (code == 0 || code == 33) return true;
  StandardWarning(35, "Passw");
  return false;
}

// The access state for `name` and `password`: 2 or 3 from the first record
// matching both, else 1 when a record of that name exists, else unchanged.
uint8_t CheckLogin(std::string_view name, std::string_view password, uint8_t state) {
  files::FileDecl& passw = PasswFile();
  // Reads in file order, not key order, so the first matching record in the file decides the
  // rights. With records (A, x) then (A, y, not full), name A and password y: the first record
  // sets the state to 1, the second returns 3.
  files::Set(passw);
  const std::string full = Cp("Полный");
  while (files::Next(passw) == 0) {
    if (Field(passw, pas::kName) != name) continue;
    // An access field equal to the 1251 form of "Полный" gives full rights (2); any other text
    // gives restricted rights (3).
    if (Field(passw, pas::kPassword) == password) return Field(passw, pas::kAccess) == full ? 2 : 3;
    state = 1;
  }
  return state;
}

}  // namespace

void EntryEncryptCode() {
  // The ValueRef points at glo.encrypt itself, so editing the entry changes the global with no
  // copy-back.
  std::unique_ptr<ValueRef> encrypt = MakeValueRef(glo.encrypt, kString, sizeof glo.encrypt);
  if (OpenWindow(kEncryptWindow) != 0) return;
  BindUse(kEncryptEntry, encrypt.get());
  IniRestoreWindow("EntryEncryptCode", IniFile());
  while (Accept()) {
    // Apply only posts a close; the loop ends when Accept sees the window closing.
    if (Event() == kEventAccepted && Accepted() == kEncryptApply) PostEvent(kEventCloseWindow);
  }
  IniSaveWindow("EntryEncryptCode", IniFile());
  CloseWindow();
}

void EntryPassword() {
  char passw_name[20];
  char entry_passw[20];
  AssignText(passw_name, "");
  AssignText(entry_passw, "");
  // The dialog edits local buffers; only a successful login copies the name into GLO:UserName.
  std::unique_ptr<ValueRef> name_ref = MakeValueRef(passw_name, kString, sizeof passw_name);
  std::unique_ptr<ValueRef> password_ref = MakeValueRef(entry_passw, kString, sizeof entry_passw);
  NameRow row{};
  // One 20-byte string column at offset 0, matching NameRow.
  const std::vector<QueueField> fields = {{kString, 0, sizeof row.name}};
  Queue names(&row, sizeof row, fields);
  auto source = MakeQueueList(names, fields);

  OpenFile(BookFile::kPassw);
  // The name in the buffer (the record that called the login) is offered
  // first when it is a user; else the list's first name.
  const std::string buffered(Field(PasswFile(), pas::kName));
  // A window that fails to open still closes PASSW, keeping the open/close pair.
  if (OpenWindow(kPasswordWindow) != 0) {
    CloseFile(BookFile::kPassw);
    return;
  }
  BindList(kNameList, source.get());
  BindUse(kNameList, name_ref.get());
  BindUse(kPasswordEntry, password_ref.get());
  IniRestoreWindow("EntryPassword", IniFile());
  // A read error closes the window at once and leaves GLO:Password as it was.
  if (!ReadNames(names, row)) {
    PostEvent(kEventCloseWindow);
  } else if (names.Records() > 0) {
    int64_t start = 1;
    // Walks every row. ReadNames keeps names distinct, so at most one row matches; with no match,
    // the first row is shown.
    for (int64_t i = 1; i <= names.Records(); ++i) {
      names.Get(i);
      if (ClippedText(row.name) == buffered && !buffered.empty()) start = i;
    }
    names.Get(start);
    // Both buffers are 20 bytes, so the row's blank-padded name is copied whole into the list's
    // use variable.
    std::memcpy(passw_name, row.name, sizeof passw_name);
  }
  while (Accept()) {
    if (Event() != kEventAccepted) continue;
    switch (Accepted()) {
      case kNameList:
        break;  // the list's use variable is the chosen name
      case kOkButton:
        // The previous state is passed in, so an unknown name leaves it unchanged, and a wrong
        // password for a known name gives 1.
        glo.password = CheckLogin(ClippedText(passw_name), ClippedText(entry_passw), glo.password);
        if (glo.password == 1) {
          MessageBox(Cp("Внимание! Пароль введён неправильно. Попытайтесь снова."), Cp("Предупреждение"),
                     MessageIcon::kExclamation, kButtonOk);
          SelectControl(kPasswordEntry);
        } else {
          // Reached with 0, 2 or 3: only 2 and 3 set the user name, and a state of 0 still closes
          // the window.
          if (glo.password >= 2) AssignText(glo.user_name, ClippedText(passw_name));
          PostEvent(kEventCloseWindow);
        }
        break;
      case kCancelButton:
        glo.password = 0;
        PostEvent(kEventCloseWindow);
        break;
    }
  }
  CloseFile(BookFile::kPassw);
  // A window closed after a failed attempt still holds 1; it becomes 0, so callers see no access.
  if (glo.password == 1) glo.password = 0;
  IniSaveWindow("EntryPassword", IniFile());
  CloseWindow();
}

}  // namespace pw::app
