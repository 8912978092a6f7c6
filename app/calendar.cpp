/*
 * Runs the modal date picker. Calendar builds a CalendarProcedure, and its Run opens the static
 * window from Definition, binds the month list and year spin to its own variables, then loops on
 * Accept. Key presses, list choices and button presses all go through SetMonthYear. SetMonthYear
 * clamps the day and calls DrawMonth, which relabels, shows and hides the 42 day buttons so that
 * day 1 sits in the row of its weekday. The result is built from day_, month_ and year_ only when
 * the select button is accepted.
 */
#include "app/calendar.h"

#include <array>
#include <string>

#include "app/globals.h"
#include "core/codepage.h"
#include "core/dates.h"
#include "core/value.h"
#include "ui/events.h"
#include "ui/list_source.h"
#include "ui/window_ops.h"

namespace pw::app {
namespace {

using namespace pw::ui;

// Field numbers of the calendar window.
enum CalendarField : int {
  // Each field number is the control's index in Controls() plus one, so these values must move
  // with any control added to or removed from that array.
  kMonthList = 1,
  kYearSpin = 2,
  kTodayButton = 11,
  kFirstDayButton = 12,  // ?1; ?42 is 53
  kSelectButton = 54,
  kCancelButton = 55,
};
// Six weeks of seven days covers the worst case: a 31-day month that starts on a Sunday uses the
// 7th through the 37th button.
constexpr int kDayButtons = 42;
constexpr int32_t kFirstYear = 1801;  // the range of standard dates
constexpr int32_t kLastYear = 9999;

// Twelve 8-character slots, as the program keeps its month names.
constexpr std::string_view kMonthNames =
    "Январь  Февраль Март    Апрель  Май     Июнь    Июль    Август  СентябрьОктябрь Ноябрь  Декабрь ";

// Built in a constant expression. Button i gets the use text '?' followed by i+1 in one or two
// digits, NUL-terminated so data() reads as a C string. It is placed in column i / 7 (the week)
// and row i % 7 (the weekday). Example: i = 9 gives "?10", week 1, weekday 2, at x 50, y 58.
struct DayButtons {
  std::array<ControlDef, kDayButtons> defs{};
  // Four bytes are enough: '?', at most two digits and the terminator.
  std::array<std::array<char, 4>, kDayButtons> uses{};
  constexpr DayButtons() {
    for (int i = 0; i < kDayButtons; ++i) {
      auto& use = uses[static_cast<size_t>(i)];
      const int n = i + 1;
      use[0] = '?';
      if (n < 10) {
        use[1] = static_cast<char>('0' + n);
        use[2] = 0;
      } else {
        use[1] = static_cast<char>('0' + n / 10);
        use[2] = static_cast<char>('0' + n % 10);
      }
      use[3] = 0;
      const int week = i / 7;
      const int weekday = i % 7;
      defs[static_cast<size_t>(i)] = ControlDef{
          .kind = ControlKind::kButton,
          .at = {30 + week * 20, 34 + weekday * 12, 18, 11},
          .level = 1,
      };
    }
  }
};

// The window's controls in field order; the day buttons get their use
// names from a fixed table so the definition stays static data.
struct CalendarWindow {
  // Slots 11..52 are left empty here; Controls() fills them with the day buttons.
  std::array<ControlDef, 55> controls{};
  constexpr CalendarWindow() {
    controls[0] = {
        .kind = ControlKind::kDropList, .use = "?LOC:STMONTH", .at = {6, 4, 70, 12}, .picture = "@s8"};
    controls[1] = {.kind = ControlKind::kSpin,
                   .use = "?LOC:LCURRENTYEAR",
                   .at = {84, 4, 40, 12},
                   .picture = "@P####PB",
                   .range_low = kFirstYear,
                   .range_high = kLastYear};
    controls[2] = {.kind = ControlKind::kGroup, .use = "?DAYGROUP", .at = {4, 20, 160, 120}};
    // The labels run Monday to Sunday down the rows, the same order in which Weekday() numbers
    // days 1..7.
    constexpr std::string_view kWeekdays[7] = {"ПНД", "ВТР", "СРД", "ЧТВ", "ПТН", "СУБ", "ВСК"};
    constexpr std::string_view kWeekdayUses[7] = {"?MON", "?TUE", "?WED", "?THU", "?FRI", "?SAT", "?SUN"};
    for (int d = 0; d < 7; ++d)
      controls[static_cast<size_t>(3 + d)] = {.kind = ControlKind::kString,
                                              .use = kWeekdayUses[d],
                                              .text = kWeekdays[d],
                                              .at = {8, 36 + d * 12, 20, 10},
                                              .level = 1,
                                              .font = "Small Fonts"};
    // Its text is set at run time from TodayButtonText.
    controls[10] = {.kind = ControlKind::kButton, .use = "?TODAYBUTTON", .at = {6, 120, 156, 12}, .level = 1};
    controls[53] = {.kind = ControlKind::kButton,
                    .use = "?SELECTDATE",
                    .text = "&Выбрать",
                    .at = {30, 146, 60, 14},
                    .flags = kControlDefault};
    controls[54] = {
        .kind = ControlKind::kButton, .use = "?CANCELDATE", .text = "О&тменить", .at = {98, 146, 60, 14}};
  }
};

// The day buttons' use views point into the character arrays of the static DayButtons, so days
// must stay static; a local object would leave every ?n use dangling once the lambda returned. The
// merged array is built once, on the first call.
const std::array<ControlDef, 55>& Controls() {
  static const std::array<ControlDef, 55> controls = [] {
    static const DayButtons days;
    CalendarWindow w;
    for (int i = 0; i < kDayButtons; ++i) {
      ControlDef d = days.defs[static_cast<size_t>(i)];
      d.use = std::string_view(days.uses[static_cast<size_t>(i)].data());
      w.controls[static_cast<size_t>(11 + i)] = d;
    }
    return w.controls;
  }();
  return controls;
}

// Built once, on first use, from Controls(); Run opens a window from this definition on each call.
const WindowDef& Definition() {
  static const WindowDef def{.kind = WindowKind::kWindow,
                             .caption = "Календарь",
                             .at = {0, 0, 168, 166},
                             .flags = kWindowSystemMenu | kWindowCentered,
                             .module = "penwick$PENWK_SF",
                             .label = "P23$CALENDARWINDOW",
                             .controls = Controls()};
  return def;
}

// Converts this file's UTF-8 literals to code page 1251, the text the window and its variables
// use.
std::string ToRuntime(std::string_view utf8) {
  std::string out;
  Utf8ToCp1251(utf8, out);
  return out;
}

// Slot m (1..12) of the month-name table, clipped (1251).
std::string MonthName(int m) {
  // The table is converted before slicing because each Cyrillic letter takes two bytes in UTF-8
  // but one in 1251, so only the converted text has its slots at multiples of 8 bytes. m must be
  // 1..12; m = 9 takes bytes 64..71.
  static const std::string names = ToRuntime(kMonthNames);
  std::string name = names.substr(static_cast<size_t>(m - 1) * 8, 8);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Monday = 1 .. Sunday = 7; a standard date divisible by 7 is a Sunday.
int Weekday(int32_t day_number) {
  // Example: day number 14 gives 0, reported as 7 (Sunday); 15 gives 1 (Monday).
  const int w = static_cast<int>(day_number % 7);
  return w == 0 ? 7 : w;
}

// Holds the state of one picker run. The variables and list source bound to the window are
// members, so they stay alive while Run's window is open.
class CalendarProcedure {
 public:
  CalendarProcedure(std::string_view title, int32_t date) : title_(title), given_(date) {}

  int32_t Run();

 private:
  void DrawMonth();
  void SetMonthYear(int month, int32_t year);
  void OnKey(int key);
  // Day buttons count from first_button_, which DrawMonth sets. Example: when the 1st is a
  // Thursday, first_button_ is 15, so day 10 is field 24 and field 24 is day 10.
  int ButtonOfDay(int day) const { return first_button_ + day - 1; }
  int DayOfButton(int field) const { return field - first_button_ + 1; }

  // Copied from the view, so the caption text does not depend on the caller's buffer.
  std::string title_;
  // Returned unchanged when the window fails to open or the choice is cancelled.
  int32_t given_;
  int day_ = 1;
  int month_ = 1;
  int32_t year_ = 2000;
  // Days in month_ of year_; SetMonthYear keeps it in step with them.
  int days_ = 31;
  // Field of day 1 in the shown month: 12 when the 1st is a Monday, up to 18 when it is a Sunday.
  int first_button_ = kFirstDayButton;
  // The month list's use: the chosen month's name, padded to 8 characters, which is why Run pads
  // table names before comparing.
  Variable month_text_{kString, 8};
  Variable year_value_{kLong, 4};
  std::string month_rows_;
  std::unique_ptr<ListSource> months_;
  // Starts at 2 (cancelled), so leaving the loop any way other than the select button reports a
  // cancel.
  int response_ = 2;
  int32_t result_ = 0;
};

void CalendarProcedure::SetMonthYear(int month, int32_t year) {
  month_ = month;
  year_ = year;
  days_ = DaysInMonth(year_, month_);
  // A day the new month lacks becomes its last day (31 January, next month:
  // 29 February), never a day of the month after.
  if (day_ > days_) day_ = days_;
  // Every month or year change redraws. The clamp runs first because DrawMonth gives focus to
  // day_'s button.
  DrawMonth();
}

void CalendarProcedure::DrawMonth() {
  month_text_.Ref().AssignText(MonthName(month_));
  year_value_.Ref().AssignLong(year_);
  // The weekday of the 1st places it: Monday gives first_button_ 12 and Sunday 18, so every day
  // lands in the row of its weekday.
  const int weekday = Weekday(pw::Date(month_, 1, year_));
  first_button_ = kTodayButton + weekday;
  // Each of the 42 buttons is visited. Those holding a day of the month get its number as text and
  // are shown; the rest are hidden. Example: a 30-day month starting on a Wednesday (first_button_
  // 14) shows fields 14..43 and hides 12, 13 and 44..53.
  for (int i = 0; i < kDayButtons; ++i) {
    const int field = kFirstDayButton + i;
    const int day = DayOfButton(field);
    if (day >= 1 && day <= days_) {
      SetPropText(field, Prop::kText, std::to_string(day));
      Unhide(field);
    } else {
      Hide(field);
    }
  }
  DisplayControl();
  // Focus goes to the kept day, so the selection survives a change of month.
  SelectControl(ButtonOfDay(day_));
}

// Handles the ten keys Run registers as alerts. Up and Down step one day because a column holds
// one week; Left and Right step a week across columns. Page keys change the month and Ctrl+Page
// keys the year; those cases return at once because SetMonthYear already selects the day.
void CalendarProcedure::OnKey(int key) {
  // Year steps are held to the spin box's range, which Controls sets to 1801..9999.
  const int lowest = GetProp(kYearSpin, Prop::kRangeLow);
  const int highest = GetProp(kYearSpin, Prop::kRangeHigh);
  switch (key) {
    case kHomeKey:
      day_ = 1;
      break;
    case kEndKey:
      day_ = days_;
      break;
    case kPageUpKey:
      if (month_ == 12)
        SetMonthYear(1, year_ + 1);
      else
        SetMonthYear(month_ + 1, year_);
      return;
    case kPageDownKey:
      if (month_ == 1)
        SetMonthYear(12, year_ - 1);
      else
        SetMonthYear(month_ - 1, year_);
      return;
    case kCtrlPageUp:
      SetMonthYear(month_, std::min(year_ + 1, highest));
      return;
    case kCtrlPageDown:
      SetMonthYear(month_, std::max(year_ - 1, lowest));
      return;
    case kUpKey:
      // Wraps around: Up from the 1st goes to the last day, and Down from the last day goes to the
      // 1st.
      day_ = day_ == 1 ? days_ : day_ - 1;
      break;
    case kDownKey:
      day_ = day_ == days_ ? 1 : day_ + 1;
      break;
    // Example in a 31-day month: Left from the 3rd climbs 10, 17, 24, 31 and stops at 31. Right
    // from the 30th falls back through 23, 16 and 9 to 2.
    case kLeftKey:
      if (day_ > 7) {
        day_ -= 7;
      } else {
        while (day_ + 7 <= days_) day_ += 7;  // the same weekday in the last week
      }
      break;
    case kRightKey:
      if (day_ + 7 <= days_) {
        day_ += 7;
      } else {
        while (day_ > 7) day_ -= 7;  // the same weekday in the first week
      }
      break;
    // Other keys leave the selection as it is.
    default:
      return;
  }
  // Moves within the month only shift focus; nothing is redrawn.
  SelectControl(ButtonOfDay(day_));
}

int32_t CalendarProcedure::Run() {
  // When the window does not open, given_ comes back and GlobalResponse is not touched.
  if (OpenWindow(Definition()) != 0) return given_;
  // A title that is empty or all spaces keeps the caption from the definition.
  bool blank = true;
  for (char c : title_)
    if (c != ' ') blank = false;
  if (!blank) SetPropText(0, Prop::kText, title_);
  // Joins the names, without their trailing spaces, with '|': the first two give "Январь|Февраль".
  for (int m = 1; m <= 12; ++m) month_rows_ += (m > 1 ? "|" : "") + MonthName(m);
  months_ = MakeTextList(month_rows_);
  BindList(kMonthList, months_.get());
  BindUse(kMonthList, &month_text_.Ref());
  BindUse(kYearSpin, &year_value_.Ref());
  // Today is read once, and both the button text and the today action use this value for the whole
  // run.
  const int32_t today = Today();
  SetPropText(kTodayButton, Prop::kText, TodayButtonText(today));
  // A given date of 0 starts on today.
  const int32_t start = given_ != 0 ? given_ : today;
  day_ = pw::Day(start);
  for (int key : {kHomeKey, kEndKey, kPageUpKey, kPageDownKey, kCtrlPageUp, kCtrlPageDown, kUpKey, kDownKey,
                  kLeftKey, kRightKey})
    AddAlert(0, key);
  // The first draw. day_ is set above, so DrawMonth selects the starting day.
  SetMonthYear(pw::Month(start), pw::Year(start));

  while (Accept()) {
    const int field = Field();
    switch (Event()) {
      case kEventAlertKey:
        OnKey(KeyCode());
        break;
      // A value the control refuses beeps, redraws that control and gives it focus again.
      case kEventRejected:
        Beep();
        DisplayControl(field);
        SelectControl(field);
        break;
      case kEventSelected:
        // Moving focus onto a day button already makes it the kept day, so later month or year
        // changes keep it.
        if (field >= kFirstDayButton && field < kFirstDayButton + kDayButtons) {
          const int day = DayOfButton(field);
          if (day >= 1 && day <= days_) day_ = day;
        }
        break;
      case kEventAccepted:
        // Each table name is padded to 8 characters to match the list's variable; only an exact
        // match changes the month.
        if (field == kMonthList) {
          const std::string chosen = month_text_.Ref().GetText();
          for (int m = 1; m <= 12; ++m) {
            std::string name = MonthName(m);
            name.resize(8, ' ');
            if (chosen == name) SetMonthYear(m, year_);
          }
        } else if (field == kYearSpin) {
          // The month is kept and the day clamped: 29 February 2024 spun to 2023 becomes 28
          // February.
          SetMonthYear(month_, year_value_.Ref().GetLong());
        } else if (field == kTodayButton) {
          // day_ is set before the redraw so that focus lands on today.
          day_ = pw::Day(today);
          SetMonthYear(pw::Month(today), pw::Year(today));
        } else if (field >= kFirstDayButton && field < kFirstDayButton + kDayButtons) {
          // Accepting a day button picks that day and goes on as if the select button were
          // accepted.
          day_ = DayOfButton(field);
          PostEvent(kEventAccepted, kSelectButton);
        } else if (field == kSelectButton) {
          // The date is built only here, from the values shown.
          result_ = pw::Date(month_, day_, year_);
          response_ = 1;
          PostEvent(kEventCloseWindow);
        } else if (field == kCancelButton) {
          response_ = 2;
          PostEvent(kEventCloseWindow);
        }
        break;
      default:
        break;
    }
  }
  CloseWindow();
  // 1 after the select button, 2 on every other way out.
  glo.global_response = response_;
  return response_ == 1 ? result_ : given_;
}

}  // namespace

// Works on single 1251 bytes. After trailing spaces are cut, a name ending in "т" gets "а"
// appended (Август gives Августа); any other last letter is replaced by "я" (Январь gives Января).
// An empty or all-space name comes back empty.
std::string GenitiveMonth(std::string_view name) {
  std::string out(name);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) return out;
  // In 1251 each of these letters is one byte, so [0] holds the whole letter.
  static const std::string te = ToRuntime("т");
  static const std::string a = ToRuntime("а");
  static const std::string ya = ToRuntime("я");
  if (out.back() == te[0])
    out += a;
  else
    out.back() = ya[0];
  return out;
}

// Digits from std::to_string are ASCII and the same in 1251, so they join the converted pieces
// unchanged.
std::string TodayButtonText(int32_t date) {
  return ToRuntime("Сегодня - ") + std::to_string(pw::Day(date)) + " " +
         GenitiveMonth(MonthName(pw::Month(date))) + " " + std::to_string(pw::Year(date)) +
         ToRuntime(" года");
}

// Each call builds a fresh procedure, so no state carries over from one picker to the next.
int32_t Calendar(std::string_view title, int32_t date) {
  CalendarProcedure procedure(title, date);
  return procedure.Run();
}

}  // namespace pw::app
