#include "app/locale_env.h"

#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/locale.h"

namespace pw::app {
namespace {

enum class Charset { kAnsi, kOem };

// The literals are written readably in UTF-8 and handed to the runtime in
// the code page it expects at that point: 1251 before ORBCHARSET="OEM",
// 866 after it.
void SetKey(std::string_view key, std::string_view utf8, Charset charset) {
  std::string value;
  // Every literal below is Russian and Latin text that 1251 holds; an
  // empty value would mean "load a file" to the runtime, so never pass one.
  if (!Utf8ToCp1251(utf8, value) || value.empty()) return;
  if (charset == Charset::kOem) AnsiToOem(value.data(), value.size());
  SetLocaleKey(key, value);
}

}  // namespace

void SetLocaleEnv() {
  // The Russian tail is "ЩЬЫЪЭЮЯ" in both texts, so the pairs still match
  // position by position.
  SetKey("ORBCASE",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЬЫЪЭЮЯ,"
         "abcdefghijklmnopqrstuvwxyzабвгдежзийклмнопрстуфхцчшщьыъэюя",
         Charset::kAnsi);
  SetKey("ORBCHARSET", "OEM", Charset::kAnsi);
  SetKey("ORBCOLSEQ", "WINDOWS", Charset::kOem);
  SetKey("ORBMONTH", "Январь,Февраль,Март,Апрель,Май,Июнь,Июль,Август,Сентябрь,Октябрь,Ноябрь,Декабрь",
         Charset::kOem);
  SetKey("ORBMON", "Янв,Фев,Мар,Апр,Май,Июн,Июл,Авг,Сен,Окт,Ноя,Дек", Charset::kOem);
  SetKey("ORBAMPM", "ут,вч", Charset::kOem);
  SetKey("ORBBUTTON", "&Выполнить,&Да,&Нет,&Прервать,По&вторить,П&ропустить,&Отменить,По&мощь",
         Charset::kOem);
}

}  // namespace pw::app
