// Property assignment and query on controls and the window.
#include <algorithm>

#include "core/value.h"
#include "ui/engine.h"
#include "ui/window_ops.h"

namespace pw::ui {

using detail::Control;
using detail::CurrentWindow;
using detail::TheEngine;
using detail::Window;

namespace {

// Applies the window's min/max limits first, where 0 means no limit; a min above the max ends at
// the max. An MDI child stops there, because its rectangle is relative to the frame's client area.
// Other windows are then fitted inside the platform screen.
Rect Clamped(const Window& w, Rect at) {
  if (w.min_width > 0) at.width = std::max(at.width, w.min_width);
  if (w.max_width > 0) at.width = std::min(at.width, w.max_width);
  if (w.min_height > 0) at.height = std::max(at.height, w.min_height);
  if (w.max_height > 0) at.height = std::min(at.height, w.max_height);
  if (w.kind == WindowKind::kMdiChild) return at;
  // Positions restored from settings may come from a larger screen.
  const Rect s = TheEngine()->platform().Screen();
  // A screen with no area leaves the rectangle limited only by the min/max sizes.
  if (s.width <= 0 || s.height <= 0) return at;
  // Size is clamped before position so that s.x + s.width - at.width is never below s.x, which
  // keeps std::clamp's low bound at or below its high bound. Example: screen 0,0 800x600 and a
  // window at x 700, width 200: the x range is 0..600, so x becomes 600.
  at.width = std::clamp(at.width, 0, s.width);
  at.height = std::clamp(at.height, 0, s.height);
  at.x = std::clamp(at.x, s.x, s.x + s.width - at.width);
  at.y = std::clamp(at.y, s.y, s.y + s.height - at.height);
  return at;
}

// The place cases edit a copy of the normal place and apply it clamped at the end. Min/max limits
// fall through to the same path, so tightening a limit resizes the window at once.
void SetWindowProp(Window& w, Prop prop, int32_t value, int index) {
  // The place properties set the normal place; a maximised window keeps
  // its maximised place until it is restored.
  Rect normal = detail::NormalPlace(w);
  switch (prop) {
    case Prop::kXPos:
    case Prop::kYPos:
    case Prop::kWidth:
    case Prop::kHeight:
    case Prop::kMaximize:
    case Prop::kIconize:
      // Stamps the window with the engine's last input serial whenever the program sets a place or
      // show property.
      w.place_cutoff = TheEngine()->LastInputSerial();
      break;
    default:
      break;
  }
  // Only the four place properties and the four limits break out to the placing code; every other
  // case returns.
  switch (prop) {
    case Prop::kXPos:
      normal.x = value;
      break;
    case Prop::kYPos:
      normal.y = value;
      break;
    case Prop::kWidth:
      normal.width = value;
      break;
    case Prop::kHeight:
      normal.height = value;
      break;
    case Prop::kMinWidth:
      w.min_width = value;
      break;
    case Prop::kMaxWidth:
      w.max_width = value;
      break;
    case Prop::kMinHeight:
      w.min_height = value;
      break;
    case Prop::kMaxHeight:
      w.max_height = value;
      break;
    case Prop::kTimer:
      TheEngine()->SetTimer(w, value);
      return;
    case Prop::kStatusText:
      // A numeric status text becomes its decimal string on the window, for example 5 becomes "5".
      SetPropText(0, prop, std::to_string(value), index);
      return;
    case Prop::kMaximize:
      // Zero restores the window only when it is maximised now, so clearing kMaximize on an
      // iconised window leaves it iconised. kIconize follows the same rule.
      if (value != 0)
        detail::ChangeShow(w, WindowShow::kMaximized, false);
      else if (w.show == WindowShow::kMaximized)
        detail::ChangeShow(w, WindowShow::kNormal, false);
      detail::SyncWindow(w);
      return;
    case Prop::kIconize:
      if (value != 0)
        detail::ChangeShow(w, WindowShow::kIconized, false);
      else if (w.show == WindowShow::kIconized)
        detail::ChangeShow(w, WindowShow::kNormal, false);
      detail::SyncWindow(w);
      return;
    default:
      return;
  }
  // The place before the change, so that RaisePlaceEvents can compare it with the new one.
  const Rect old = w.at;
  detail::SetNormalPlace(w, Clamped(w, normal));
  detail::RaisePlaceEvents(w, old);
  detail::SyncWindow(w);
}

// Place queries read w.at rather than NormalPlace(w). Properties that are not handled read 0.
int32_t GetWindowProp(Window& w, Prop prop) {
  switch (prop) {
    case Prop::kXPos:
      return w.at.x;
    case Prop::kYPos:
      return w.at.y;
    case Prop::kWidth:
      return w.at.width;
    case Prop::kHeight:
      return w.at.height;
    case Prop::kMinWidth:
      return w.min_width;
    case Prop::kMaxWidth:
      return w.max_width;
    case Prop::kMinHeight:
      return w.min_height;
    case Prop::kMaxHeight:
      return w.max_height;
    case Prop::kTimer:
      return TheEngine()->Timer(w);
    case Prop::kFocus:
      return w.focus;
    case Prop::kMaximize:
      return w.show == WindowShow::kMaximized;
    case Prop::kIconize:
      return w.show == WindowShow::kIconized;
    case Prop::kResize:
      return (w.flags & kWindowResizable) != 0;
    case Prop::kFirstField: {
      // The lowest positive number among the live controls; 0 when there is none.
      int first = 0;
      for (const auto& c : w.controls)
        if (!c->removed && c->number > 0 && (first == 0 || c->number < first)) first = c->number;
      return first;
    }
    case Prop::kLastField: {
      // Starts at 0, so controls numbered 0 or below never count, and an empty window gives 0.
      int last = 0;
      for (const auto& c : w.controls)
        if (!c->removed && c->number > last) last = c->number;
      return last;
    }
    default:
      return 0;
  }
}

// The `n`th tab (1-based) of `sheet`.
Control* NthTab(Window& w, const Control& sheet, int n) {
  // A tab's parent holds the sheet's index in w.controls, not its number. Tabs count in control
  // order and removed ones are skipped. With n of 0 or less the decrement never reaches 0, so the
  // result is nullptr.
  const int sheet_index = detail::ControlIndex(w, sheet.number);
  for (auto& c : w.controls) {
    if (c->removed || c->kind != ControlKind::kTab || c->parent != sheet_index) continue;
    if (--n == 0) return c.get();
  }
  return nullptr;
}

}  // namespace

// Control 0 means the current window. With no current window or an unknown control number the call
// does nothing.
void SetProp(int control, Prop prop, int32_t value, int index) {
  Window* w = CurrentWindow();
  if (!w) return;
  if (control == 0) {
    SetWindowProp(*w, prop, value, index);
    return;
  }
  Control* c = detail::FindControl(*w, control);
  if (!c) return;
  switch (prop) {
    case Prop::kHide:
      c->hidden = value != 0;
      break;
    case Prop::kDisable:
      c->disabled = value != 0;
      break;
    case Prop::kReadOnly:
      c->read_only = value != 0;
      break;
    case Prop::kXPos:
      c->at.x = value;
      break;
    case Prop::kYPos:
      c->at.y = value;
      break;
    case Prop::kWidth:
      c->at.width = value;
      break;
    case Prop::kHeight:
      c->at.height = value;
      break;
    case Prop::kColumnWidth:
      // The column index is 1-based and out-of-range indexes are ignored. Negative widths become
      // 0, which the view treats as a hidden column.
      if (index >= 1 && static_cast<size_t>(index) <= c->columns.size())
        c->columns[static_cast<size_t>(index - 1)].width = std::max(0, value);
      break;
    case Prop::kSelected: {
      // On a sheet the value picks the nth tab; a value with no matching tab selects nothing, but
      // the window is still synced.
      if (c->kind == ControlKind::kSheet) {
        if (Control* tab = NthTab(*w, *c, value)) detail::SelectTab(*w, *tab, false);
        detail::SyncWindow(*w);
        return;
      }
      // A control with no list source counts as 0 rows. Example: with 10 rows, 25 becomes 10 and
      // -3 becomes 0, meaning no row.
      const int64_t rows = c->list ? c->list->Rows() : 0;
      c->selected = static_cast<int>(std::clamp<int64_t>(value, 0, rows));
      break;
    }
    case Prop::kItems:
      // At least one row is always shown.
      c->items = std::max(1, value);
      break;
    case Prop::kThumb:
      c->thumb = std::clamp(value, 0, 100);
      break;
    case Prop::kRangeLow:
      c->range_low = value;
      break;
    case Prop::kRangeHigh:
      c->range_high = value;
      break;
    case Prop::kProgress:
      c->progress = value;
      break;
    case Prop::kFontColor:
      c->font_color = value;
      break;
    case Prop::kFillColor:
      c->fill_color = value;
      break;
    case Prop::kChecked:
      if (c->kind == ControlKind::kTab) {
        // A sheet always shows one of its tabs: only selecting one counts.
        if (value != 0) detail::SelectTab(*w, *c, false);
        detail::SyncWindow(*w);
        return;
      }
      c->checked = value != 0;
      break;
    // Text properties given a number are stored as its decimal text through SetPropText, for
    // example 42 becomes "42".
    case Prop::kText:
    case Prop::kTip:
    case Prop::kMsg:
    case Prop::kValue:
    case Prop::kFalseValue:
      SetPropText(control, prop, std::to_string(value), index);
      return;
    default:
      return;
  }
  // A control hidden or disabled while focused gives the focus up.
  if ((c->hidden || c->disabled) && w->focus == control) w->focus = 0;
  detail::SyncControl(*w, *c);
}

// Control 0 edits the window's texts. Names and captions are stored as given.
void SetPropText(int control, Prop prop, std::string_view text, int index) {
  Window* w = CurrentWindow();
  if (!w) return;
  if (control == 0) {
    switch (prop) {
      case Prop::kText:
        w->caption = std::string(text);
        break;
      case Prop::kIcon:
        w->icon = std::string(text);
        break;
      case Prop::kFontName:
        w->font = std::string(text);
        break;
      case Prop::kStatusText:
        // Zones 1..64 are accepted and others are ignored. Growing the texts to the index also
        // resizes the zones, adding -1, the rest. Example: index 3 on an empty bar gives three
        // texts and zones {-1,-1,-1}.
        if (index >= 1 && index <= 64) {
          if (static_cast<size_t>(index) > w->status_texts.size()) {
            w->status_texts.resize(static_cast<size_t>(index));
            w->status_zones.resize(static_cast<size_t>(index), -1);
          }
          w->status_texts[static_cast<size_t>(index - 1)] = std::string(text);
        }
        break;
      default:
        // Other window properties take the text's real value cast to int32_t, which drops the
        // fraction.
        SetWindowProp(*w, prop, static_cast<int32_t>(TextToReal(text)), index);
        return;
    }
    detail::SyncWindow(*w);
    return;
  }
  Control* c = detail::FindControl(*w, control);
  if (!c) return;
  switch (prop) {
    case Prop::kText:
      c->text = std::string(text);
      // A string control without a use variable shows its text directly, so the screen text
      // follows it.
      if (c->kind == ControlKind::kString && !c->use_var) c->screen = c->text;
      break;
    case Prop::kFormat: {
      std::vector<ListColumn> columns;
      // A format that does not parse, or yields no columns, leaves the old columns and sends no
      // update. A good one marks the rows for reformatting.
      if (ParseListFormat(text, columns) != kListFormatOk || columns.empty()) return;
      c->columns = std::move(columns);
      c->rows_valid = false;
      break;
    }
    case Prop::kTip:
      c->tip = std::string(text);
      break;
    case Prop::kMsg:
      c->msg = std::string(text);
      break;
    case Prop::kFontName:
      c->font = std::string(text);
      break;
    case Prop::kValue:
      c->value = std::string(text);
      break;
    case Prop::kFalseValue:
      c->false_value = std::string(text);
      break;
    default:
      // As for the window, other properties take the text's numeric value through SetProp.
      SetProp(control, prop, static_cast<int32_t>(TextToReal(text)), index);
      return;
  }
  detail::SyncControl(*w, *c);
}

// Returns 0 when there is no current window, the control is unknown or the property is not
// handled.
int32_t GetProp(int control, Prop prop, int index) {
  Window* w = CurrentWindow();
  if (!w) return 0;
  if (control == 0) return GetWindowProp(*w, prop);
  Control* c = detail::FindControl(*w, control);
  if (!c) return 0;
  switch (prop) {
    case Prop::kHide:
      return c->hidden;
    case Prop::kDisable:
      return c->disabled;
    case Prop::kReadOnly:
      return c->read_only;
    case Prop::kXPos:
      return c->at.x;
    case Prop::kYPos:
      return c->at.y;
    case Prop::kWidth:
      return c->at.width;
    case Prop::kHeight:
      return c->at.height;
    case Prop::kColumnWidth:
      if (index >= 1 && static_cast<size_t>(index) <= c->columns.size())
        return c->columns[static_cast<size_t>(index - 1)].width;
      return 0;
    case Prop::kSelected:
      if (c->kind == ControlKind::kSheet) {
        // A sheet reports the position of the first checked tab among its live tabs, or 0 when
        // none is checked.
        for (int n = 1; Control* tab = NthTab(*w, *c, n); ++n)
          if (tab->checked) return n;
        return 0;
      }
      return c->selected;
    case Prop::kItems:
      return c->items;
    case Prop::kThumb:
      return c->thumb;
    case Prop::kRangeLow:
      return c->range_low;
    case Prop::kRangeHigh:
      return c->range_high;
    case Prop::kProgress:
      return c->progress;
    case Prop::kType:
      return static_cast<int32_t>(c->kind);
    case Prop::kChecked:
      return c->checked;
    case Prop::kFontColor:
      return c->font_color;
    case Prop::kFillColor:
      return c->fill_color;
    case Prop::kParent:
      // parent is an index into w.controls; a negative one means the window itself, reported as 0.
      return c->parent < 0 ? 0 : w->controls[static_cast<size_t>(c->parent)]->number;
    case Prop::kVisible:
      return detail::IsVisible(*w, *c);
    case Prop::kLineCount:
      // The row count of the list source, cast to int32_t; 0 without a source.
      return c->list ? static_cast<int32_t>(c->list->Rows()) : 0;
    default:
      return 0;
  }
}

// Properties that are not texts come back as the decimal string of the numeric query.
std::string GetPropText(int control, Prop prop, int index) {
  Window* w = CurrentWindow();
  if (!w) return {};
  if (control == 0) {
    switch (prop) {
      case Prop::kText:
        return w->caption;
      case Prop::kIcon:
        return w->icon;
      case Prop::kFontName:
        return w->font;
      case Prop::kStatusText:
        if (index >= 1 && static_cast<size_t>(index) <= w->status_texts.size())
          return w->status_texts[static_cast<size_t>(index - 1)];
        return {};
      default:
        return std::to_string(GetWindowProp(*w, prop));
    }
  }
  Control* c = detail::FindControl(*w, control);
  if (!c) return {};
  switch (prop) {
    case Prop::kText:
      return c->text;
    case Prop::kFormat:
      // Rebuilt from the parsed columns, so it may differ in form from the text that was set.
      return WriteListFormat(c->columns);
    case Prop::kUse:
      return c->use;
    case Prop::kTip:
      return c->tip;
    case Prop::kMsg:
      return c->msg;
    case Prop::kFontName:
      return c->font;
    case Prop::kValue:
      return c->value;
    case Prop::kFalseValue:
      return c->false_value;
    case Prop::kScreenText:
      return c->screen;
    default:
      return std::to_string(GetProp(control, prop, index));
  }
}

}  // namespace pw::ui
