// The numbered messages: texts with their values put in, icons, buttons
// and defaults, and the entries that end the program.
#include "app/standard_warning.h"

#include "book_fixture.h"
#include "ui/platform.h"

namespace pw::app::test {
namespace {

using namespace pw::ui;

// Each case sets the current error, builds the text for a message number with two inserted values,
// and compares the caption, message, question flag, buttons and default button.
TEST(StandardWarningText, Entries) {
  struct Case {
    const char* name;
    int32_t id;
    const char* text1;
    const char* text2;
    // Error 5 appears in texts as "Access Denied (5)". For message 15, both 89 and 0 select the
    // "changed elsewhere" text instead of the error text.
    int error;  // the current error while the text is built
    const char* caption;
    const char* message;
    bool question;
    int buttons;
    int default_button;
  };
  const Case cases[] = {
      {"file name put in", 22, "C:\\PENWICK", "", 0, "Создание файла не предусмотрено",
       "Файл C:\\PENWICK не найден, а создание файла не предусмотрено (не разрешается).  Нажмите OK для "
       "завершения этой программы.",
       false, kButtonOk, 0},
      {"question with yes default", 2, "PENWICK", "", 0, "Неправильный ключевой файл",
       "Неправильный ключевой файл PENWICK.  Хотите ли Вы восстановить его?", true, kButtonYes | kButtonNo,
       kButtonYes},
      {"error text and code", 30, "PENWICK", "", 5, "Ошибка при доступе к файлу",
       "Файл(PENWICK) не может быть открыт.  Ошибка: Access Denied (5).", false, kButtonOk, 0},
      {"two texts, trailing blanks clipped", 34, "Category  ", "Update", 5, "Ошибка выполнения транзакции",
       "Ошибка (Access Denied (5)) при попытке выполнить транзакцию Update для Category.  Транзакция Update "
       "отменена.",
       false, kButtonOk, 0},
      {"range", 10, "Сумма", "1 и 9", 0, "Неправильный диапазон",
       "Значение Сумма должно быть в диапазоне между 1 и 9.", false, kButtonOk, 0},
      {"update error", 15, "PENWICK", "", 5, "Ошибка при обновлении записи",
       "Возникла ошибка(Access Denied (5))  при попытке обновить запись файла.  Возможная причина: PENWICK.",
       false, kButtonOk, 0},
      {"update: changed elsewhere", 15, "PENWICK", "", 89, "Ошибка при обновлении записи",
       "Эта запись была изменена с другой станции.", false, kButtonOk, 0},
      {"update: no error", 15, "PENWICK", "", 0, "Ошибка при обновлении записи",
       "Эта запись была изменена с другой станции.", false, kButtonOk, 0},
      {"end of file forward", 29, "Вперед", "", 0, "Конец файла",
       "Достигнут конец просматриваемого файла.  Хотите перейти к началу файла?", true, kButtonYes | kButtonNo,
       kButtonYes},
      {"start of file", 29, "Назад", "", 0, "Начало файла",
       "Достигнуто начало просматриваемого файла.  Хотите перейти к концу файла?", true,
       kButtonYes | kButtonNo, kButtonYes},
      {"write failure", 31, "Put", "PENWICK", 5, "Ошибка в процессе записи",
       "Возникла ошибка при записи изменений в файл PENWICK.  Ошибка: Access Denied (5)", false, kButtonOk, 0},
      {"delete failure", 31, "Delete", "PENWICK", 5, "Ошибка в процессе удаления",
       "Возникла ошибка при удалении записи файла PENWICK.  Ошибка: Access Denied (5)", false, kButtonOk, 0},
      {"three buttons, cancel default", 16, "", "", 0, "Ошибка при обновлении записи",
       "Возникла ошибка при попытке изменения этой записи. Хотите повторить перезапись?", false,
       kButtonYes | kButtonNo | kButtonCancel, kButtonCancel},
      {"ok default", 32, "", "", 0, "Подтвердите удаление",
       "Вы потребовали удалить текущую запись.Нажатием на OK подтвердите необходимость удаления этой записи.",
       true, kButtonOk | kButtonCancel, kButtonOk},
      {"no default", 33, "", "", 0, "Отмена редактирования", "Хотите сохранить изменения в этой записи?", true,
       kButtonYes | kButtonNo | kButtonCancel, kButtonNo},
      {"retry", 25, "", "", 5, "Ошибка при автонумерации",
       "Неудача при автонумерации этой записи.  Ошибка: Access Denied (5).", false, kButtonRetry | kButtonCancel,
       kButtonCancel},
      {"empty caption", 7, "", "", 5, "",
       "Невозможен поиск по ключу.  Ошибка: Access Denied (5).  Добавление записи не выполнено", false, kButtonOk,
       0},
      {"not developed", 6, "Отчёт", "", 0, "Процедура не разработана", "Процедура Отчёт еще не разработана.",
       false, kButtonOk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetError(c.error);
    const WarningText w = StandardWarningText(c.id, Cp(c.text1), Cp(c.text2));
    EXPECT_TRUE(w.known);
    // The built texts are converted to UTF-8 for comparison with the UTF-8 literals of the table.
    EXPECT_EQ(Cp1251ToUtf8(w.caption), c.caption);
    EXPECT_EQ(Cp1251ToUtf8(w.message), c.message);
    EXPECT_EQ(w.question, c.question);
    EXPECT_EQ(w.buttons, c.buttons);
    EXPECT_EQ(w.default_button, c.default_button);
  }
  // Clears the error set by the last case, so the unknown-number check and later tests start
  // without one.
  ClearError();
  // Message 39 has no entry, so known is false.
  EXPECT_FALSE(StandardWarningText(39).known);
}

class StandardWarningShown : public BookFolder {};

TEST_F(StandardWarningShown, EndingEntriesHaltWithTheirText) {
  struct Case {
    const char* name;
    int32_t id;
    const char* caption;
    const char* button;
    // The expected halt text, matched against halt_message_, which is cleared before each case.
    const char* halt;  // "" : the program goes on
  };
  const Case cases[] = {
      {"structure", 1, "Файл неправильной структуры", "OK", "Неправильная структура файла!"},
      {"key rebuild", 3, "Ошибка при восстановлении ключа", "OK", "Ошибка при восстановлении ключа!"},
      {"create", 4, "Ошибка создания файла", "OK", "Ошибка создания файла!"},
      {"open created", 5, "Ошибка при создании файла", "OK", "Ошибка  при создании файла!"},
      {"no create", 22, "Создание файла не предусмотрено", "OK", "Ошибка создания файла!"},
      {"bad key refused", 2, "Неправильный ключевой файл", "No", "Неправильный ключ!"},
      {"bad key rebuilt", 2, "Неправильный ключевой файл", "Yes", ""},
      {"not developed", 6, "Процедура не разработана", "OK", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halt_message_.clear();
    int32_t answer = 0;
    // The script answers the message with that caption by pressing the case's button.
    const int status = Run(std::string("message \"") + c.caption + "\" " + c.button + "\n", [&] {
      // Halts are recorded into halt_message_ instead of ending the run, so the loop can go on to
      // the next case.
      RecordHalts();
      answer = StandardWarning(c.id, "X");
    });
    EXPECT_EQ(status, 0) << log_;
    EXPECT_EQ(halt_message_, c.halt);
    // The return value is the button pressed: Yes or No for message 2, and OK for every other
    // case.
    EXPECT_EQ(answer, std::string(c.button) == "Yes" ? kButtonYes : std::string(c.button) == "No" ? kButtonNo
                                                                                                   : kButtonOk);
  }
}

}  // namespace
}  // namespace pw::app::test
