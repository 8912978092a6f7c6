/*
 * Checks that SetLocaleEnv installs Russian month names, morning and evening marks, button
 * captions and case tables, all compared in the CP1251 code page. Each test begins with
 * ResetLocale and then SetLocaleEnv, and ends with ResetLocale again, so the settings shared
 * through Locale() do not leak from one test into the next. The expected texts are written in
 * UTF-8 and converted with A before they are compared, while SetLocaleKey shows how a setting made
 * after the environment is read.
 */
#include "app/locale_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/locale.h"
#include "core/system_collation.h"

namespace pw::app {
namespace {

// A UTF-8 text with a character that CP1251 lacks fails the current test; the converted bytes are
// still returned.
std::string A(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp1251(utf8, out)) << utf8;
  return out;
}

class LocaleEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLocale();
    SetLocaleEnv();
  }
  void TearDown() override { ResetLocale(); }
};

TEST_F(LocaleEnvTest, MonthNamesAndAmPmAreTheRussianTexts) {
  const char* months[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                          "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  const char* shorts[] = {"Янв", "Фев", "Мар", "Апр", "Май", "Июн", "Июл", "Авг", "Сен", "Окт", "Ноя", "Дек"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(Locale().month_long[i], A(months[i])) << i;
    EXPECT_EQ(Locale().month_short[i], A(shorts[i])) << i;
  }
  EXPECT_EQ(Locale().am, A("ут"));
  EXPECT_EQ(Locale().pm, A("вч"));
}

TEST_F(LocaleEnvTest, ButtonCaptionsAreTheRussianTexts) {
  const char* captions[] = {"&Выполнить", "&Да",         "&Нет",      "&Прервать",
                            "По&вторить", "П&ропустить", "&Отменить", "По&мощь"};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(ButtonCaption(k), A(captions[k])) << k;
    // Each caption is reachable both through ButtonCaption(k) and as message
    // kStandardButtonMessage + k, for k from 0 to 7.
    EXPECT_EQ(MessageText(kStandardButtonMessage + k), A(captions[k])) << k;
  }
}

TEST_F(LocaleEnvTest, SystemCollationAndOemFlag) {
  EXPECT_EQ(Locale().collation, kSystemCollation);
  EXPECT_TRUE(Locale().oem);
  // Later settings are read in the OEM code page.
  SetLocaleKey("ORBAMPM", AnsiToOem(A("дп,пп")));
  EXPECT_EQ(Locale().am, A("дп"));
}

TEST_F(LocaleEnvTest, CasePairsFollowTheCaseTable) {
  // The tail pairs soft sign, yery and hard sign position by position.
  EXPECT_EQ(ToUpperText(A("щьыъэюя")), A("ЩЬЫЪЭЮЯ"));
  EXPECT_EQ(ToLowerText(A("ЩЬЫЪЭЮЯ")), A("щьыъэюя"));
  const std::string upper = A("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
  const std::string lower = A("абвгдежзийклмнопрстуфхцчшщъыьэюя");
  EXPECT_EQ(ToUpperText(lower), upper);
  EXPECT_EQ(ToLowerText(upper), lower);
  struct Case {
    const char* name;
    const char* text;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"title", "Книга доходов-расходов", "КНИГА ДОХОДОВ-РАСХОДОВ", "книга доходов-расходов"},
      {"mixed scripts", "Валюта USD, курс 1.5", "ВАЛЮТА USD, КУРС 1.5", "валюта usd, курс 1.5"},
      {"yo has no partner", "Ёлка ёж", "ЁЛКА ёЖ", "Ёлка ёж"},
      {"letters of other languages stay", "Їжак ґанок", "ЇЖАК ґАНОК", "Їжак ґанок"},
  };
  // Ё, ё, Ї and ґ stay as they are under both functions, while the Cyrillic letters around them
  // still change case.
  for (const auto& c : cases) {
    EXPECT_EQ(ToUpperText(A(c.text)), A(c.upper)) << c.name;
    EXPECT_EQ(ToLowerText(A(c.text)), A(c.lower)) << c.name;
  }
}

}  // namespace
}  // namespace pw::app
