// Building windows from their definitions, showing use variables through
// pictures, taking typed text back, and telling the platform what changed.
#include <algorithm>
#include <cstdlib>

#include "core/codepage.h"
#include "core/locale.h"
#include "core/value.h"
#include "ui/engine.h"
#include "ui/events.h"

namespace pw::ui::detail {
namespace {

// Strips spaces and tabs from both ends, and trailing NUL bytes as well, so zero-padded text
// compares like its content. The result is a view into the argument's buffer, so that buffer must
// outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Drops only trailing spaces and NULs. Leading blanks that a picture produced stay on screen.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Menus and menu items are numbered apart from other controls in BuildWindow: -1, -2, ... when
// they have a use name, 0 when they have none.
bool IsMenuKind(ControlKind k) { return k == ControlKind::kMenu || k == ControlKind::kItem; }

// These kinds take their screen text from the use variable through the picture. Every other kind
// shows its own text. Only these kinds put a value into the view sent to the platform.
bool ShowsValue(ControlKind k) {
  switch (k) {
    case ControlKind::kString:
    case ControlKind::kEntry:
    case ControlKind::kSpin:
    case ControlKind::kText:
    case ControlKind::kCombo:
    case ControlKind::kDropList:
      return true;
    default:
      return false;
  }
}

// These kinds get list columns, a row source and formatted rows.
bool IsListKind(ControlKind k) {
  return k == ControlKind::kList || k == ControlKind::kCombo || k == ControlKind::kDropList;
}

// Two values match as texts, or as numbers when both read as numbers
// ("1" and "1.00" are the same check-box value).
bool SameValue(std::string_view a, std::string_view b) {
  a = Trim(a);
  b = Trim(b);
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  // Neither a text match nor an empty side settles it, so both must read as numbers. "1" and
  // "1.00" compare equal as reals, while "Y" and "1" come out false.
  if (Numeric(a) && Numeric(b)) return TextToReal(a) == TextToReal(b);
  return false;
}

// Removes each & that is followed by a character other than &. "&Да" becomes "Да" and "A&&B"
// becomes "A&B". A final & is kept.
std::string WithoutAmpersand(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size() && s[i + 1] != '&') continue;
    out += s[i];
  }
  return out;
}

// Swaps the lowest and third bytes, keeps the middle one and drops the top one: 0x123456 becomes
// 0x563412. The value -1, meaning no colour, passes through unchanged.
int32_t BgrToRgb(int32_t c) {
  if (c == -1) return -1;
  const uint32_t v = static_cast<uint32_t>(c);
  return static_cast<int32_t>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
}

// The numbers in a text, in order ("1.01.24" -> 1, 1, 24).
std::vector<long> DigitGroups(std::string_view s) {
  std::vector<long> out;
  // -1 means "not inside a run of digits". The first digit of a run restarts the value at 0.
  long v = -1;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      v = (v < 0 ? 0 : v) * 10 + (c - '0');
      // Caps a run at 100000000, so a long run of digits cannot overflow long.
      if (v > 100000000) v = 100000000;
    } else if (v >= 0) {
      out.push_back(v);
      v = -1;
    }
  }
  if (v >= 0) out.push_back(v);
  return out;
}

// True when c appears in the picture as a literal cell, such as a separator, and not as a digit
// cell. Typed characters that match a literal are allowed through.
bool PictureLiteral(const Picture& p, char c) {
  for (int i = 0; i < p.cell_count; ++i) {
    const PictureCell& cell = p.cells[static_cast<size_t>(i)];
    if (cell.ch == c && cell.code != kCellDigitFill && cell.code != kCellDigitBlank) return true;
  }
  return false;
}

// Whether `text` is something the picture can read back, and the value
// text to assign. DEFORMAT itself reads anything; a control must refuse
// what would come back as something else than what was typed.
bool Accepts(const Picture& p, std::string_view text, std::string& value) {
  const std::string_view t = Trim(text);
  switch (p.kind) {
    case PictureKind::kString:
      // String pictures take the text unchanged and untrimmed.
      value = std::string(text);
      return true;
    case PictureKind::kKeyIn:
      value = Deformat(text, p);
      return true;
    case PictureKind::kDate:
    case PictureKind::kTime: {
      // Blank, or only the picture's separators: no date or time.
      if (t.find_first_of("0123456789") == std::string_view::npos) {
        bool letters = false;
        for (char c : t)
          if (c != ' ' && !PictureLiteral(p, c)) letters = true;
        if (!letters) {
          value = "0";
          return true;
        }
        return false;
      }
      value = Deformat(text, p);
      const long v = std::strtol(value.c_str(), nullptr, 10);
      // A result of 0 or less, or one that does not read as a number, means the digits did not
      // make a date or time.
      if (v <= 0) return false;
      // Round trip: the value is formatted back and its digit groups are compared with the typed
      // ones. Any group that changes, or a different count of groups, refuses the text. For
      // example, "01.01.2024" typed into a two-digit-year picture shown as "01.01.24" gives 1, 1,
      // 2024 against 1, 1, 24. The check 2024 % 100 == 24 accepts it.
      const std::string shown = p.kind == PictureKind::kDate ? FormatDate(static_cast<int32_t>(v), p)
                                                             : FormatTime(static_cast<int32_t>(v), p);
      const std::vector<long> typed = DigitGroups(t);
      const std::vector<long> back = DigitGroups(shown);
      if (typed.size() != back.size()) return false;
      for (size_t i = 0; i < typed.size(); ++i) {
        // A four-digit year typed into a two-digit picture is the same year.
        if (typed[i] == back[i] || (typed[i] >= 100 && back[i] < 100 && typed[i] % 100 == back[i])) continue;
        return false;
      }
      return true;
    }
    case PictureKind::kNumber:
    case PictureKind::kScientific:
    case PictureKind::kPattern: {
      // Counts digits. Spaces and picture literals are allowed. Sign, decimal, grouping and
      // parenthesis characters are allowed except in patterns, and e/E in scientific pictures. Any
      // other character refuses the text.
      int digits = 0;
      for (char c : t) {
        if (c >= '0' && c <= '9') {
          ++digits;
          continue;
        }
        if (c == ' ') continue;
        if (p.kind != PictureKind::kPattern &&
            (c == '-' || c == '+' || c == '.' || c == ',' || c == '(' || c == ')'))
          continue;
        if (p.kind == PictureKind::kScientific && (c == 'e' || c == 'E')) continue;
        if (PictureLiteral(p, c)) continue;
        return false;
      }
      // Non-blank text with no digit, such as a lone "-", is refused. Blank text passes and is
      // stored as "0".
      if (!t.empty() && digits == 0) return false;
      value = Deformat(text, p);
      if (value.empty()) value = "0";
      // A pattern cannot take more digits than it has digit cells. "12345" typed into a pattern
      // with four digit cells is refused.
      if (p.kind == PictureKind::kPattern) {
        int cells = 0;
        for (int i = 0; i < p.cell_count; ++i) {
          const uint8_t code = p.cells[static_cast<size_t>(i)].code;
          if (code == kCellDigitFill || code == kCellDigitBlank) ++cells;
        }
        if (digits > cells) return false;
      }
      // A value too large for the picture would show as "#".
      const std::string shown = FormatText(value, p);
      return shown.find('#') == std::string::npos;
    }
  }
  // Any picture kind not listed above refuses the text.
  return false;
}

}  // namespace

// Texts are kept in code page 1251 inside the engine and converted to UTF-8 only for the views
// sent to the platform.
std::string ToUtf8(std::string_view text) { return Cp1251ToUtf8(text); }

// The converted text is returned even when conversion fails. Only `ok` reports the failure, and
// the callers in this file pass none.
std::string FromUtf8(std::string_view text, bool* ok) {
  std::string out;
  const bool good = Utf8ToCp1251(text, out);
  if (ok) *ok = good;
  return out;
}

// Builds the run-time window from its static definition. Texts are converted to 1251 once,
// pictures are compiled, levels are resolved into parent indices, controls are numbered and list
// columns are set up. The definition is kept by pointer, so it must outlive the window. The window
// is neither registered nor shown here; OpenWindow does that.
std::unique_ptr<Window> BuildWindow(const WindowDef& def, int slot) {
  auto w = std::make_unique<Window>();
  w->slot = slot;
  w->def = &def;
  w->kind = def.kind;
  // Only plain windows can be modal, and only without the modeless flag. Application and MDI child
  // windows never are.
  w->modal = def.kind == WindowKind::kWindow && !(def.flags & kWindowModeless);
  w->caption = FromUtf8(def.caption);
  w->icon = FromUtf8(def.icon);
  w->font = def.font.empty() ? std::string("MS Sans Serif") : FromUtf8(def.font);
  w->at = def.at;
  w->flags = def.flags;
  w->status_zones.assign(def.status_zones.begin(), def.status_zones.end());
  // A status bar with no zone widths gets a single zone of -1, which takes the whole width.
  if ((def.flags & kWindowStatusBar) && w->status_zones.empty()) w->status_zones.push_back(-1);
  w->status_texts.resize(w->status_zones.size());

  // Entry i holds the index of the latest control at level i. It works as a stack from which each
  // control's container is read.
  std::vector<int> container_at_level;  // index of the last control of each level
  int positive = 0;
  int negative = 0;
  for (const ControlDef& d : def.controls) {
    auto c = std::make_unique<Control>();
    c->kind = d.kind;
    c->use = std::string(d.use);
    c->text = FromUtf8(d.text);
    c->tip = FromUtf8(d.tip);
    c->msg = FromUtf8(d.msg);
    c->font = FromUtf8(d.font);
    c->value = FromUtf8(d.value);
    c->false_value = FromUtf8(d.false_value);
    c->picture_text = std::string(d.picture);
    if (!d.picture.empty()) {
      c->picture = CompilePicture(d.picture);
      c->has_picture = !c->picture.IsEmpty();
    }
    c->at = d.at;
    c->flags = d.flags;
    c->std_action = d.std_action;
    c->hidden = d.flags & kControlHidden;
    c->disabled = d.flags & kControlDisabled;
    c->read_only = d.flags & kControlReadOnly;
    c->range_low = d.range_low;
    c->range_high = d.range_high;
    const int level = std::max(0, d.level);
    // The container is the latest control one level up. Levels 0, 1, 1, 0 give parents -1, 0, 0,
    // -1. A level more than one deeper than the stack gets -1, the window.
    c->parent = (level > 0 && static_cast<size_t>(level) <= container_at_level.size())
                    ? container_at_level[static_cast<size_t>(level - 1)]
                    : -1;
    // Truncating and then pushing makes this control the container for the next deeper level. It
    // also forgets deeper entries left by an earlier branch.
    container_at_level.resize(static_cast<size_t>(level));
    container_at_level.push_back(static_cast<int>(w->controls.size()));
    if (IsMenuKind(d.kind))
      c->number = d.use.empty() ? 0 : -(++negative);
    else
      c->number = ++positive;
    if (IsListKind(d.kind)) {
      if (!d.format.empty()) ParseListFormat(FromUtf8(d.format), c->columns);
      // Without a usable format there is one column on field 1, as wide as the control. The
      // picture goes into the tail without its first character: "@s20" gives the tail "L@s20@".
      if (c->columns.empty()) {
        ListColumn col;
        col.width = d.at.width;
        col.picture = std::string(d.picture);
        col.field = 1;
        col.tail = "L" + (col.picture.empty() ? std::string() : "@" + col.picture.substr(1) + "@");
        c->columns.push_back(col);
      }
      // Fixed rows become the control's own list. Until BindList binds a source, `list` points at
      // it, or is null when there are no rows.
      if (!d.from.empty()) c->own_list = MakeTextList(FromUtf8(d.from));
      c->list = c->own_list.get();
      // One visible item per 10 dialog units of height, at least 1: a height of 45 gives 4.
      c->items = std::max(1, d.at.height / 10);
    }
    if (!ShowsValue(d.kind)) c->screen = c->text;
    w->controls.push_back(std::move(c));
  }
  // CreateControl continues numbering from here.
  w->next_number = positive + 1;
  // A sheet opens on its first tab.
  for (auto& c : w->controls) {
    if (c->kind != ControlKind::kTab || c->parent < 0) continue;
    const int sheet = c->parent;
    const bool has_current = std::any_of(w->controls.begin(), w->controls.end(), [&](const auto& o) {
      return o->kind == ControlKind::kTab && o->parent == sheet && o->checked;
    });
    if (!has_current) c->checked = true;
  }
  return w;
}

// Linear search. Number 0 never matches, since unnamed menus carry it. Removed controls are
// skipped, so their numbers are no longer found.
int ControlIndex(const Window& w, int number) {
  if (number == 0) return -1;
  for (size_t i = 0; i < w.controls.size(); ++i) {
    const Control& c = *w.controls[i];
    if (c.number == number && !c.removed) return static_cast<int>(i);
  }
  return -1;
}

Control* FindControl(Window& w, int number) {
  const int i = ControlIndex(w, number);
  // Controls are held by unique_ptr, so the pointer stays valid when more controls are pushed onto
  // the vector.
  return i < 0 ? nullptr : w.controls[static_cast<size_t>(i)].get();
}

static bool OnSheet(const Window& w, const Control& tab) {
  return tab.kind == ControlKind::kTab && tab.parent >= 0 &&
         w.controls[static_cast<size_t>(tab.parent)]->kind == ControlKind::kSheet;
}

// Walks up through the containers. Any hidden one hides the control. Unless any_tab is set, a tab
// that is not current hides everything inside it, but not its own caption, since the walk skips
// the control itself.
bool IsVisible(const Window& w, const Control& c, bool any_tab) {
  const Control* p = &c;
  while (p) {
    if (p->hidden) return false;
    // The pages of the other tabs are not shown; a tab's own caption is.
    if (!any_tab && p != &c && !p->checked && OnSheet(w, *p)) return false;
    p = p->parent < 0 ? nullptr : w.controls[static_cast<size_t>(p->parent)].get();
  }
  return true;
}

// Returns false for a control that is not a tab on a sheet, or for the tab already current. It
// unchecks the sibling tabs and checks this one. If the focused control has dropped out of sight,
// focus moves to the sheet, or to 0 when the sheet cannot take it.
bool SelectTab(Window& w, Control& tab, bool raise, int key) {
  if (!OnSheet(w, tab) || tab.checked) return false;
  for (auto& other : w.controls)
    if (other->kind == ControlKind::kTab && other->parent == tab.parent) other->checked = false;
  tab.checked = true;
  Control& sheet = *w.controls[static_cast<size_t>(tab.parent)];
  if (Control* focused = FindControl(w, w.focus); focused && !IsVisible(w, *focused))
    w.focus = IsFocusable(w, sheet) ? sheet.number : 0;
  if (raise) TheEngine()->Enqueue(w, {kEventNewSelection, sheet.number, key});
  return true;
}

// Selects every tab that encloses c, innermost first, so a control on nested tabs becomes visible.
// Each switch raises its own new-selection event.
void ShowTabsOf(Window& w, Control& c) {
  for (int p = c.parent; p >= 0; p = w.controls[static_cast<size_t>(p)]->parent) {
    Control& container = *w.controls[static_cast<size_t>(p)];
    if (container.kind == ControlKind::kTab) SelectTab(w, container, true);
  }
}

bool IsEnabled(const Window& w, const Control& c) {
  const Control* p = &c;
  while (p) {
    if (p->disabled) return false;
    p = p->parent < 0 ? nullptr : w.controls[static_cast<size_t>(p->parent)].get();
  }
  return true;
}

// Only the kinds listed can take focus, and only while not removed, visible and enabled through
// every container. any_tab lets a control on a background tab count.
bool IsFocusable(const Window& w, const Control& c, bool any_tab) {
  switch (c.kind) {
    case ControlKind::kEntry:
    case ControlKind::kButton:
    case ControlKind::kCheck:
    case ControlKind::kRadio:
    case ControlKind::kList:
    case ControlKind::kCombo:
    case ControlKind::kSpin:
    case ControlKind::kText:
    case ControlKind::kDropList:
    case ControlKind::kOption:
    case ControlKind::kSheet:
      break;
    default:
      return false;
  }
  return !c.removed && IsVisible(w, c, any_tab) && IsEnabled(w, c);
}

static std::string RadioValue(const Control& c) {
  return c.value.empty() ? WithoutAmpersand(c.text) : c.value;
}

// Refreshes screen text, check state or progress from the use variable. It clears `rejected`, so
// later SyncWindow calls keep refreshing the control. Without a variable, only string controls
// mirror their text.
void ShowUse(Control& c) {
  c.rejected = false;
  if (!c.use_var) {
    if (c.kind == ControlKind::kString) c.screen = c.text;
    return;
  }
  switch (c.kind) {
    case ControlKind::kCheck:
      // Checked when the variable equals the check's value, or "1" when that is empty. false_value
      // is not consulted here: any other value shows as unchecked.
      c.checked = SameValue(c.use_var->GetText(), c.value.empty() ? std::string("1") : c.value);
      return;
    case ControlKind::kProgress:
      c.progress = c.use_var->GetLong();
      return;
    default:
      break;
  }
  if (!ShowsValue(c.kind)) return;
  const std::string shown = c.has_picture ? Format(*c.use_var, c.picture) : c.use_var->GetText();
  c.screen = std::string(TrimRight(shown));
}

// Radios show their option's variable; done per window since they look up
// their container.
static void ShowRadios(Window& w) {
  for (auto& p : w.controls) {
    Control& c = *p;
    if (c.kind != ControlKind::kRadio || c.parent < 0) continue;
    const Control& option = *w.controls[static_cast<size_t>(c.parent)];
    // Radios whose option has no variable keep their current state.
    if (option.use_var) c.checked = SameValue(option.use_var->GetText(), RadioValue(c));
  }
}

// Stores the typed text, upper-cased when flagged, as the screen text before validating, so
// refused text stays visible. Returns false on a blank required field, on text the picture
// refuses, or on a value outside range_low..range_high. With a range of 1..10, "11" is refused.
// The variable is assigned only on success and is then re-shown through the picture.
bool TakeText(Control& c, std::string_view text) {
  std::string typed(text);
  if (c.flags & kControlUpper) typed = ToUpperText(typed);
  c.screen = typed;
  if ((c.flags & kControlRequired) && Trim(typed).empty()) return false;
  if (!c.use_var) return true;
  std::string value = typed;
  if (c.has_picture && !Accepts(c.picture, typed, value)) return false;
  if (c.range_low < c.range_high) {
    const double v = TextToReal(value);
    if (v < c.range_low || v > c.range_high) return false;
  }
  c.use_var->AssignText(value);
  ShowUse(c);
  return true;
}

// Rebuilds the text of every row from the list source. Rows are 1-based. Each column shows queue
// field `field`; a missing row or field leaves the cell empty.
static void FormatRows(Control& c) {
  c.rows.clear();
  if (!c.list) return;
  const auto fields = c.list->Fields();
  std::vector<Picture> pictures;
  for (const ListColumn& col : c.columns)
    pictures.push_back(col.picture.empty() ? Picture{} : CompilePicture(col.picture));
  const int64_t n = c.list->Rows();
  for (int64_t r = 1; r <= n; ++r) {
    const uint8_t* row = c.list->Row(r);
    std::vector<ListCell> cells;
    for (size_t k = 0; k < c.columns.size(); ++k) {
      const ListColumn& col = c.columns[k];
      ListCell cell;
      const size_t f = static_cast<size_t>(col.field - 1);
      if (row && f < fields.size()) {
        const QueueField& qf = fields[f];
        auto ref = MakeValueRef(const_cast<uint8_t*>(row) + qf.offset, qf.type, static_cast<int>(qf.size),
                                qf.places);
        if (ref) {
          const std::string shown = pictures[k].IsEmpty() ? ref->GetText() : Format(*ref, pictures[k]);
          cell.text = ToUtf8(Trim(shown));
        }
        // A coloured column reads the next four fields as 32-bit foreground, background, selected
        // foreground and selected background colours. A field that is missing leaves -1, meaning
        // no colour.
        if (col.colored) {
          int32_t colours[4] = {-1, -1, -1, -1};
          for (size_t j = 0; j < 4 && f + 1 + j < fields.size(); ++j) {
            const QueueField& cf = fields[f + 1 + j];
            colours[j] = static_cast<int32_t>(LoadU32(row + cf.offset));
          }
          cell.fg = BgrToRgb(colours[0]);
          cell.bg = BgrToRgb(colours[1]);
          cell.selected_fg = BgrToRgb(colours[2]);
          cell.selected_bg = BgrToRgb(colours[3]);
        }
      }
      cells.push_back(std::move(cell));
    }
    c.rows.push_back(std::move(cells));
  }
}

// A drop list highlights the row that holds its variable's value.
static void SelectValueRow(Control& c) {
  // Plain lists keep their own selection. For the other list kinds the row is found by comparing
  // the first field, trimmed, with the variable's text. No match selects row 0.
  if (!c.use_var || !c.list || c.kind == ControlKind::kList) return;
  const std::string value(Trim(c.use_var->GetText()));
  const auto fields = c.list->Fields();
  if (fields.empty()) return;
  const QueueField& qf = fields[0];
  for (int64_t r = 1; r <= c.list->Rows(); ++r) {
    const uint8_t* row = c.list->Row(r);
    auto ref =
        MakeValueRef(const_cast<uint8_t*>(row) + qf.offset, qf.type, static_cast<int>(qf.size), qf.places);
    if (ref && Trim(ref->GetText()) == value) {
      c.selected = static_cast<int>(r);
      return;
    }
  }
  c.selected = 0;
}

// Snapshots one control for the platform, in UTF-8. The parent is given as its control number (0
// for the window), and the level as a count of ancestors. Rows are reformatted only when the
// source's version has changed or BindList has invalidated them.
ControlView MakeControlView(const Window& w, Control& c) {
  ControlView v;
  v.number = c.number;
  v.kind = c.kind;
  v.parent = c.parent < 0 ? 0 : w.controls[static_cast<size_t>(c.parent)]->number;
  for (int p = c.parent; p >= 0; p = w.controls[static_cast<size_t>(p)]->parent) ++v.level;
  v.use = c.use;
  v.text = ToUtf8(c.text);
  if (ShowsValue(c.kind)) v.value = ToUtf8(c.screen);
  v.tip = ToUtf8(c.tip);
  v.msg = ToUtf8(c.msg);
  v.font = ToUtf8(c.font);
  v.at = c.at;
  v.flags = c.flags;
  v.std_action = c.std_action;
  v.hidden = c.hidden;
  v.disabled = c.disabled;
  v.read_only = c.read_only;
  v.checked = c.checked;
  v.range_low = c.range_low;
  v.range_high = c.range_high;
  v.progress = c.progress;
  v.font_color = BgrToRgb(c.font_color);
  v.fill_color = BgrToRgb(c.fill_color);
  if (IsListKind(c.kind)) {
    // A control with no list uses version 0.
    const uint64_t version = c.list ? c.list->Version() : 0;
    if (!c.rows_valid || version != c.rows_version) {
      FormatRows(c);
      c.rows_version = version;
      c.rows_valid = true;
    }
    SelectValueRow(c);
    for (const ListColumn& col : c.columns) {
      ListColumnView cv;
      cv.header = ToUtf8(col.header);
      cv.width = col.width;
      cv.align = col.align;
      cv.indent = col.indent;
      cv.header_align = col.header_align;
      cv.header_indent = col.header_indent;
      cv.right_border = col.right_border;
      cv.resizable = col.resizable;
      v.columns.push_back(std::move(cv));
    }
    v.rows = c.rows;
    v.selected = c.selected;
    v.thumb = c.thumb;
    v.items = c.items;
  }
  return v;
}

// The thread number is slot + 1, the numbering PostEvent takes. With controls, each control's view
// is stored as last_view and marked sent, so SyncControl does not resend it unchanged.
WindowView MakeWindowView(const Window& w, bool with_controls) {
  WindowView v;
  v.id = w.id;
  v.thread = w.slot + 1;
  v.kind = w.kind;
  v.modal = w.modal;
  v.caption = ToUtf8(w.caption);
  v.icon = ToUtf8(w.icon);
  v.font = ToUtf8(w.font);
  v.at = NormalPlace(w);
  v.show = w.show;
  v.flags = w.flags;
  v.min_width = w.min_width;
  v.max_width = w.max_width;
  v.min_height = w.min_height;
  v.max_height = w.max_height;
  v.status_zones = w.status_zones;
  for (const std::string& t : w.status_texts) v.status_texts.push_back(ToUtf8(t));
  if (with_controls) {
    for (const auto& c : w.controls) {
      if (c->removed) continue;
      v.controls.push_back(MakeControlView(w, *c));
      c->last_view = v.controls.back();
      c->sent = true;
    }
  }
  return v;
}

// Sends nothing before the window is open on the platform. After that, sends a control only when
// its view differs from the last one sent, or was never sent.
void SyncControl(Window& w, Control& c) {
  if (!w.opened_on_platform || c.removed) return;
  ControlView v = MakeControlView(w, c);
  if (c.sent && v == c.last_view) return;
  c.last_view = v;
  c.sent = true;
  TheEngine()->platform().UpdateControl(w.id, v);
}

// Refreshes every control that is not rejected from its variable, so a refused entry keeps what
// the user typed. It then refreshes the radios. The window part, then each control, then focus are
// sent to the platform, each only when changed.
void SyncWindow(Window& w) {
  for (auto& c : w.controls)
    if (!c->rejected) ShowUse(*c);
  ShowRadios(w);
  if (!w.opened_on_platform) return;
  Platform& platform = TheEngine()->platform();
  WindowView v = MakeWindowView(w, false);
  if (!(v == w.last_view)) {
    w.last_view = v;
    platform.UpdateWindow(v);
  }
  for (auto& c : w.controls) SyncControl(w, *c);
  if (w.focus != w.focus_sent) {
    w.focus_sent = w.focus;
    platform.SetFocus(w.id, w.focus);
  }
}

}  // namespace pw::ui::detail
