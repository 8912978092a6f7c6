/*
 * Turns a numbered message into its caption, text, icon and buttons, and can show it.
 * StandardWarningText builds ids 15, 29 and 31 in code from their arguments and the current error.
 * It takes every other id from kEntries, whose pieces Build joins after converting the UTF-8
 * literals to 1251 and putting in text1, text2 and the current error text. StandardWarning shows
 * the result in a message box, then halts for the ids HaltText names, or for entry 2 answered No.
 * An id found nowhere yields a WarningText with known false, and nothing is shown.
 */
#include "app/standard_warning.h"

#include <string>

#include "core/codepage.h"
#include "core/errors.h"
#include "ui/dialogs.h"
#include "ui/platform.h"

namespace pw::app {
namespace {

using ui::kButtonCancel;
using ui::kButtonNo;
using ui::kButtonOk;
using ui::kButtonRetry;
using ui::kButtonYes;

// The table's texts are written here in UTF-8; the runtime speaks 1251.
std::string Cp(std::string_view utf8) {
  // Converts on every call, so each literal of a message is converted again each time the message
  // is built.
  std::string out;
  Utf8ToCp1251(utf8, out);
  return out;
}

// Only trailing spaces and NUL bytes go, so padded fixed-length field texts print without their
// padding; leading spaces stay, and an all-blank text becomes empty.
std::string Clip(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return std::string(text);
}

// Pieces are UTF-8 literals, except the marked values that are 1251 already.
struct Piece {
  // Only kLiteral uses `literal`; the other kinds take their text at Build time from text1, text2
  // or the current error.
  enum Kind { kLiteral, kText1, kText2, kErr } kind;
  std::string_view literal;
};
// T1, T2 and E are placeholders with an empty literal and may appear more than once in a message,
// as T2 does in entry 34.
constexpr Piece L(std::string_view s) { return {Piece::kLiteral, s}; }
constexpr Piece T1{Piece::kText1, {}};
constexpr Piece T2{Piece::kText2, {}};
constexpr Piece E{Piece::kErr, {}};

// `buttons` is a sum of ui::kButton* values; `default_button` is 0 in every entry that offers only
// kOk.
struct Entry {
  int32_t id;
  std::string_view caption;
  std::initializer_list<Piece> message;
  int buttons;
  int default_button;
};

constexpr int kOk = kButtonOk;
constexpr int kYesNo = kButtonYes | kButtonNo;
constexpr int kYesNoCancel = kButtonYes | kButtonNo | kButtonCancel;

// Entries 15, 29 and 31 choose their texts by their arguments; they are
// built in StandardWarningText.
const Entry kEntries[] = {
    {1, "Файл неправильной структуры",
     {L("Файл "), T1, L(" не соответствует описанию."), L(" Нажмите OK для завершения программы.")}, kOk, 0},
    {2, "Неправильный ключевой файл",
     {L("Неправильный ключевой файл "), T1, L(".  Хотите ли Вы "), L("восстановить его?")}, kYesNo, kButtonYes},
    {3, "Ошибка при восстановлении ключа",
     {L("Ошибка: ("), E, L(") при восстановлении ключей "), T1, L(".  Нажмите OK для завершения программы.")},
     kOk, 0},
    {4, "Ошибка создания файла",
     {L("Ошибка: ("), E, L(") при создании "), T1, L(".  Нажмите OK для завершения программы.")}, kOk, 0},
    {5, "Ошибка при создании файла",
     {L("Ошибка: ("), E, L(") при открытии созданного "), L("файла:"), T1,
      L(".  Нажмите OK для завершения программы.")},
     kOk, 0},
    {6, "Процедура не разработана", {L("Процедура "), T1, L(" еще не "), L("разработана.")}, kOk, 0},
    {7, "", {L("Невозможен поиск по ключу.  Ошибка: "), E, L(".  Добавление записи не выполнено")}, kOk, 0},
    {8, "Неправильный диапазон", {L("Значение "), T1, L(" должно"), L(" быть меньше, чем "), T2, L(".")}, kOk, 0},
    {9, "Неправильный диапазон", {L("Значение "), T1, L(" должно"), L(" быть больше, чем "), T2, L(".")}, kOk, 0},
    {10, "Неправильный диапазон",
     {L("Значение "), T1, L(" должно"), L(" быть в диапазоне между "), T2, L(".")}, kOk, 0},
    {11, "Неправильное содержимое поля", {L("Значение "), T1, L(" должно "), L("содержаться в файле "), T2}, kOk,
     0},
    {12, "Разрушение связей при редактировании",
     {L("На эту запись ссылаются записи файла "), T1, L(".  Запрещается изменять связанные поля, "),
      L(" поэтому в них восстановлены первоначальные значения.")},
     kOk, 0},
    {13, "Разрушение связей при удалении записи",
     {L("На эту запись ссылаются записи файла "), T1, L(".  Эта запись не может быть удалена пока"),
      L(" существуют эти ссылки.")},
     kOk, 0},
    {14, "Ошибка при добавлении записи",
     {L("Возникла ошибка при попытке обновления записи.  Ошибка: "), E, L(".")}, kOk, 0},
    {16, "Ошибка при обновлении записи",
     {L("Возникла ошибка при попытке изменения этой записи. Хотите повторить перезапись?")}, kYesNoCancel,
     kButtonCancel},
    {17, "Ошибка при стирании записи",
     {L("Возникла ошибка("), E, L(") "), L("при попытке стереть запись файла "), T1, L(".")}, kOk, 0},
    {18, "Ошибка при удалении записи",
     {L("Возникла ошибка при удалении этой записи. Хотите попробовать еще раз?")}, kYesNoCancel, kButtonCancel},
    {19, "Недопустимый запрос",
     {L("Эта процедура была вызвана для добавления записи, в то время как в ней добавление записей не "
        "разрешается.  Нажмите OK для возврата в вызвывшую процедуру.")},
     kOk, 0},
    {20, "Недопустимый запрос",
     {L("Эта процедура была вызвана для изменения записи, в то время как в ней изменение записей не "
        "разрешается.  Нажмите OK для возврата в вызвывшую процедуру")},
     kOk, 0},
    {21, "Недопустимый запрос",
     {L("Эта процедура была вызвана для удаления записи, в то время как в ней удаление записей не "
        "разрешается.  Нажмите OK для возврата в вызвывшую процедуру")},
     kOk, 0},
    {22, "Создание файла не предусмотрено",
     {L("Файл "), T1, L(" не найден, "),
      L("а создание файла не предусмотрено (не разрешается).  Нажмите OK для завершения "), L("этой программы.")},
     kOk, 0},
    {23, "Отмена редактирования", {L("Вы уверены, что хотите отменить изменения в этой записи?")}, kYesNo,
     kButtonNo},
    {24, "Повторяющийся ключ", {L("Добавление этой записи создаст недопустимые повторения в ключе:"), T1}, kOk, 0},
    {25, "Ошибка при автонумерации", {L("Неудача при автонумерации этой записи.  Ошибка: "), E, L(".")},
     kButtonRetry | kButtonCancel, kButtonCancel},
    {26, "Ошибка загрузки файла", {L("Ошибка при загрузке файла "), T1, L(".  "), L("Ошибка: "), E, L(".")}, kOk,
     0},
    {27, "Отмена запроса", {L("Вы уверены, что хотите прекратить загрузку файла "), T1, L("?")},
     kButtonOk | kButtonCancel, kButtonCancel},
    {28, "Ошибка загрузки файла",
     {L("Ошибка при загрузке файла "), T1, L(".  "), L("Запрошенный файл не содержит текста.")}, kOk, 0},
    {30, "Ошибка при доступе к файлу", {L("Файл("), T1, L(") не может быть "), L("открыт.  Ошибка: "), E, L(".")},
     kOk, 0},
    {32, "Подтвердите удаление",
     {L("Вы потребовали удалить текущую запись.Нажатием на OK подтвердите необходимость удаления этой записи.")},
     kButtonOk | kButtonCancel, kButtonOk},
    {33, "Отмена редактирования", {L("Хотите сохранить изменения в этой записи?")}, kYesNoCancel, kButtonNo},
    {34, "Ошибка выполнения транзакции",
     {L("Ошибка ("), E, L(") при попытке выполнить "), L("транзакцию "), T2, L(" для "), T1, L(".  Транзакция "),
      T2, L(" отменена.")},
     kOk, 0},
    {35, "Ошибка извлечения записи",
     {L("Ошибка ("), E, L(") При попытке доступа к "), L("записи файла "), T1, L(".  Возвращаемся в "),
      L("предыдущее окно.")},
     kOk, 0},
    {36, "Ошибка открытия View",
     {L("Ошибка: ("), E, L(") при открытии View."), L("Фильтр и ограничения диапазона игнорируются.  ")}, kOk, 0},
    {37, "Ошибка добавления записи",
     {L("Эта запись была добавлена в файл. Вы хотите добавить другую запись?")}, kYesNo, kButtonYes},
    {38, "Ошибка при обновлении записи",
     {L("Эта запись была изменена с другой станции. Эти изменения могут быть показаны. Используйте ту же "
        "кнопку или Ctrl+' для обновления измененных данных.")},
     kOk, 0},
    {100, "Ошибка обработки очереди", {L("Ошибка: ("), E, L(") при обработке очереди.")}, kOk, 0},
};

// Only these ids get the question icon; entries 16, 18 and 25 also offer a choice of buttons but
// keep the exclamation icon.
bool IsQuestion(int32_t id) {
  switch (id) {
    case 2: case 23: case 27: case 29: case 32: case 33: case 37:
      return true;
    default:
      return false;
  }
}

// The halt text after entries that end the program.
std::string_view HaltText(int32_t id) {
  // A non-empty text makes StandardWarning halt after the box whatever button was pressed; ids 4
  // and 22 share one text, and every other id gets an empty view.
  switch (id) {
    case 1: return "Неправильная структура файла!";
    case 3: return "Ошибка при восстановлении ключа!";
    case 4: return "Ошибка создания файла!";
    case 5: return "Ошибка  при создании файла!";
    case 22: return "Ошибка создания файла!";
    default: return {};
  }
}

// Pieces are appended in order. t1, t2 and err go in as given, already in 1251, so an empty text2
// under a T2 piece adds nothing.
std::string Build(std::initializer_list<Piece> pieces, const std::string& t1, const std::string& t2,
                  const std::string& err) {
  std::string out;
  for (const Piece& piece : pieces) {
    switch (piece.kind) {
      case Piece::kLiteral: out += Cp(piece.literal); break;
      case Piece::kText1: out += t1; break;
      case Piece::kText2: out += t2; break;
      case Piece::kErr: out += err; break;
    }
  }
  return out;
}

}  // namespace

// For kFileSystemError with a non-zero OS code, both the text (message 300 + that code) and the
// number in parentheses come from the OS code. For example, OS code 5 gives message 305's text
// followed by " (5)". Otherwise ERROR() and ERRORCODE() are used.
std::string CurrentErrorText() {
  int code = ErrorCode();
  std::string text;
  if (code == kFileSystemError && OsErrorCode() != 0) {
    code = OsErrorCode();
    text = Clip(ErrorTextFor(300 + code));
  } else {
    text = Clip(ErrorText());
  }
  return text + " (" + std::to_string(code) + ")";
}

// The error text is read before the id is looked at, so every call reads the current error, even
// for entries without an E piece. The defaults set here (kOk, known) stand unless an id overrides
// them.
WarningText StandardWarningText(int32_t id, std::string_view text1, std::string_view text2) {
  const std::string t1 = Clip(text1), t2 = Clip(text2);
  WarningText w;
  w.question = IsQuestion(id);
  w.buttons = kOk;
  w.known = true;
  const std::string err = CurrentErrorText();
  // An error code of 0 or 89 gives the changed-by-another-station text with no error details; any
  // other code shows the error and text1 as the possible cause. Buttons stay kOk.
  if (id == 15) {
    w.caption = Cp("Ошибка при обновлении записи");
    const int code = ErrorCode();
    if (code != 0 && code != 89) {
      w.message = Build({L("Возникла ошибка("), E, L(") "), L(" при попытке обновить запись файла.  Возможная причина: "),
                         T1, L(".")},
                        t1, t2, err);
    } else {
      w.message = Cp("Эта запись была изменена с другой станции.");
    }
    return w;
  }
  // text1 is compared after clipping with the 1251 form of the word; anything else, including an
  // empty text, gives the start-of-file variant.
  if (id == 29) {
    const bool forward = t1 == Cp("Вперед");
    w.caption = Cp(forward ? "Конец файла" : "Начало файла");
    w.message = Cp(forward ? "Достигнут конец просматриваемого файла.  Хотите перейти к началу файла?"
                           : "Достигнуто начало просматриваемого файла.  Хотите перейти к концу файла?");
    w.buttons = kYesNo;
    w.default_button = kButtonYes;
    return w;
  }
  // text1 is compared with the ASCII "Put"; any other text, including an empty one, takes the
  // deletion texts. text2 names the file in both.
  if (id == 31) {
    const bool put = t1 == "Put";
    w.caption = Cp(put ? "Ошибка в процессе записи" : "Ошибка в процессе удаления");
    w.message = put ? Build({L("Возникла ошибка при записи изменений в файл "), T2, L(".  Ошибка: "), E}, t1, t2, err)
                    : Build({L("Возникла ошибка при удалении записи файла "), T2, L(".  Ошибка: "), E}, t1, t2, err);
    return w;
  }
  // The first entry with the id wins; the table holds each id once.
  for (const Entry& entry : kEntries) {
    if (entry.id != id) continue;
    w.caption = Cp(entry.caption);
    w.message = Build(entry.message, t1, t2, err);
    w.buttons = entry.buttons;
    w.default_button = entry.default_button;
    return w;
  }
  // An unknown id gets a default WarningText, with known false and an empty caption and message.
  return WarningText{};
}

int32_t StandardWarning(int32_t id, std::string_view text1, std::string_view text2) {
  const WarningText w = StandardWarningText(id, text1, text2);
  // Returns 0 without showing a box.
  if (!w.known) return 0;
  const int answer = ui::MessageBox(w.message, w.caption,
                                    w.question ? ui::MessageIcon::kQuestion : ui::MessageIcon::kExclamation,
                                    w.buttons, w.default_button);
  // The halting ids halt whatever the answer. For entry 2, only No halts; Yes is returned to the
  // caller.
  if (std::string_view halt = HaltText(id); !halt.empty()) {
    Halt(0, Cp(halt));
  } else if (id == 2 && answer == kButtonNo) {
    Halt(0, Cp("Неправильный ключ!"));
  }
  return answer;
}

}  // namespace pw::app
