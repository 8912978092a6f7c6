// Controls bound to variables: shown through their pictures, typed text
// taken back, rejected text, check boxes, option groups, drop lists and
// the accept-all pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "core/value.h"
#include "headless_run.h"
#include "ui/events.h"
#include "ui/window_ops.h"

namespace pw::ui {
namespace {

using uitest::Cp;
using uitest::RunHeadless;
using uitest::Utf;

enum : int { kName = 2, kDate, kSum, kFlag, kKind, kKindIn, kKindOut, kCur, kOk, kCancel };

constexpr ControlDef kControls[] = {
    {.kind = ControlKind::kPrompt, .use = "?NAME:PROMPT", .text = "Имя:", .at = {4, 4, 30, 10}},
    {.kind = ControlKind::kEntry,
     .use = "?NAME",
     .at = {40, 4, 80, 10},
     .picture = "@s10",
     .flags = kControlRequired},
    {.kind = ControlKind::kEntry, .use = "?DATE", .at = {40, 18, 50, 10}, .picture = "@d5."},
    {.kind = ControlKind::kEntry, .use = "?SUM", .at = {40, 32, 60, 10}, .picture = "@n-10.2"},
    {.kind = ControlKind::kCheck, .use = "?FLAG", .text = "Флаг", .at = {4, 46, 60, 10}},
    {.kind = ControlKind::kOption, .use = "?KIND", .text = "Вид", .at = {4, 60, 100, 30}},
    {.kind = ControlKind::kRadio, .use = "?KIND:IN", .text = "&Доход", .at = {8, 70, 40, 10}, .level = 1},
    {.kind = ControlKind::kRadio, .use = "?KIND:OUT", .text = "&Расход", .at = {50, 70, 40, 10}, .level = 1},
    {.kind = ControlKind::kDropList, .use = "?CUR", .at = {4, 94, 40, 12}, .from = "RUB|USD|EUR"},
    {.kind = ControlKind::kButton, .use = "?OK", .text = "&OK", .at = {4, 110, 40, 14}},
    {.kind = ControlKind::kButton, .use = "?CANCEL", .text = "О&тменить", .at = {50, 110, 40, 14}},
};
constexpr WindowDef kForm{.caption = "Форма", .at = {0, 0, 160, 130}, .controls = kControls};

struct FormValues {
  std::string name, kind, cur;
  int32_t date = 0, flag = 0;
  double sum = 0;
  std::vector<int> events;  // Accepted, Rejected, Completed, in order, with the field
  int beeps = 0;
};

// The form: OK starts the accept-all pass; EVENT:Completed closes; a
// rejected field is redisplayed and selected again. A zero sum is refused
// by the procedure itself during the pass.
FormValues RunForm(const std::string& script, int& status, std::string& log) {
  FormValues v;
  auto program = [&] {
    Variable name(kString, 10), date(kLong, 4), sum(kDecimal, 6, 2), flag(kByte, 1), kind(kString, 6),
        cur(kString, 3);
    kind.Ref().AssignText(Cp("Доход"));
    sum.Ref().AssignText("1");
    if (OpenWindow(kForm) != 0) return;
    BindUse(kName, &name.Ref());
    BindUse(kDate, &date.Ref());
    BindUse(kSum, &sum.Ref());
    BindUse(kFlag, &flag.Ref());
    BindUse(kKind, &kind.Ref());
    BindUse(kCur, &cur.Ref());
    while (Accept()) {
      switch (Event()) {
        case kEventOpenWindow:
          SelectControl(kName);
          break;
        case kEventAccepted:
          v.events.push_back(Field());
          if (Field() == kSum && sum.Ref().GetReal() == 0) SelectControl(kSum);
          if (Field() == kOk) AcceptAll();
          if (Field() == kCancel) PostEvent(kEventCloseWindow);
          break;
        case kEventSelected:
          // A procedure may refuse to let the focus reach a control.
          if (Field() == kCancel && flag.Ref().GetLong() == 1) SelectControl(kFlag);
          break;
        case kEventRejected:
          v.events.push_back(-Field());
          ui::Beep();
          DisplayControl(Field());
          SelectControl(Field());
          break;
        case kEventCompleted:
          v.events.push_back(1000);
          PostEvent(kEventCloseWindow);
          break;
      }
    }
    CloseWindow();
    v.name = Utf(name.Ref().GetText());
    v.date = date.Ref().GetLong();
    v.sum = sum.Ref().GetReal();
    v.flag = flag.Ref().GetLong();
    v.kind = Utf(kind.Ref().GetText());
    v.cur = Utf(cur.Ref().GetText());
  };
  auto r = RunHeadless(script, program);
  status = r.status;
  log = r.log;
  return v;
}

TEST(UseVariables, TypedTextGoesThroughPictures) {
  int status;
  std::string log;
  FormValues v = RunForm(R"(window "Форма"
expect text ?KIND:IN "&Доход"
expect checked ?KIND:IN
type ?NAME "Иван"
expect text ?NAME "Иван"
expect focus ?DATE
type ?DATE "31.12.24"
expect text ?DATE "31.12.24"
type ?SUM "-3.25"
expect text ?SUM "-3.25"
press ?FLAG
expect checked ?FLAG
choose ?KIND "Расход"
expect checked ?KIND:OUT
expect unchecked ?KIND:IN
choose ?CUR "USD"
expect text ?CUR "USD"
press ?OK
)",
                         status, log);
  ASSERT_EQ(status, 0) << log;
  EXPECT_EQ(v.name, "Иван");
  EXPECT_EQ(v.date, Date(12, 31, 2024));
  EXPECT_DOUBLE_EQ(v.sum, -3.25);
  EXPECT_EQ(v.flag, 1);
  EXPECT_EQ(v.kind, "Расход");
  EXPECT_EQ(v.cur, "USD");
  // The pass accepts every entry in field order, then completes.
  const std::vector<int> tail(v.events.end() - 5, v.events.end());
  EXPECT_EQ(tail, (std::vector<int>{kOk, kName, kDate, kSum, 1000}));
}

TEST(UseVariables, RejectedTextKeepsTheVariable) {
  struct Case {
    const char* name;
    const char* control;
    const char* typed;
    const char* shown_after;
  };
  const Case cases[] = {
      {"date that does not exist", "?DATE", "32.13.24", "31.12.24"},
      {"date of letters", "?DATE", "abc", "31.12.24"},
      {"number with letters", "?SUM", "12.5x", "7.00"},
      {"number too wide for the picture", "?SUM", "123456789", "7.00"},
      {"blank required entry", "?NAME", "", "Пётр"},
  };
  for (const Case& c : cases) {
    const std::string script = std::string("window \"Форма\"\n") +
                               "type ?NAME \"Пётр\"\ntype ?DATE \"31.12.24\"\ntype ?SUM \"7\"\n" + "type " +
                               c.control + " \"" + c.typed + "\"\n" + "expect text " + c.control + " \"" +
                               c.shown_after + "\"\n" + "expect focus " + c.control + "\npress ?CANCEL\n";
    int status;
    std::string log;
    FormValues v = RunForm(script, status, log);
    EXPECT_EQ(status, 0) << c.name << "\n" << log;
    ASSERT_GT(v.events.size(), 3u) << c.name;
    EXPECT_LT(v.events[3], 0) << c.name;  // the fourth field event is the rejection
    EXPECT_EQ(v.date, Date(12, 31, 2024)) << c.name;
    EXPECT_DOUBLE_EQ(v.sum, 7) << c.name;
  }
}

// The pass stops at the first entry it rejects, and when the procedure
// selects a control itself; no EVENT:Completed follows either.
TEST(UseVariables, AcceptAllStopsEarly) {
  int status;
  std::string log;
  FormValues v = RunForm(R"(window "Форма"
press ?OK
expect focus ?NAME
type ?NAME "Анна"
type ?SUM "0"
press ?OK
expect focus ?SUM
press ?CANCEL
)",
                         status, log);
  ASSERT_EQ(status, 0) << log;
  EXPECT_EQ(v.events, (std::vector<int>{kOk, -kName, kName, kSum, kOk, kName, kDate, kSum, kCancel}));
}

// A click on a control the procedure keeps the focus from is lost: the
// focus goes where the procedure sent it and the button is not pressed.
TEST(UseVariables, ClickRefusedTheFocusIsLost) {
  int status;
  std::string log;
  FormValues v = RunForm(R"(window "Форма"
press ?FLAG
press ?CANCEL
expect focus ?FLAG
press ?FLAG
press ?CANCEL
)",
                         status, log);
  ASSERT_EQ(status, 0) << log;
  EXPECT_EQ(v.events, (std::vector<int>{kFlag, kFlag, kCancel}));
}

}  // namespace
}  // namespace pw::ui
