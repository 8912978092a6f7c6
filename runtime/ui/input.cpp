// The user's actions turned into model changes and events, and the
// accept-all pass.
//
// One action is processed at a time, and only when the procedure has
// handled every event of the previous one. A click or key on a control
// that does not have the focus is a gesture in two halves: the focus moves
// (EVENT:Selected), and the action itself follows only if the procedure
// did not select another control meanwhile.
//
// A field whose text is rejected keeps the focus: the actions on other
// controls that the user posted before the rejection (the click or Tab
// that left the field, whatever order a platform reports the field's text
// and the focus move in) are dropped, until the field takes a text.
// Actions posted after the rejection go through.
#include <algorithm>

#include "core/codepage.h"
#include "core/value.h"
#include "ui/engine.h"
#include "ui/events.h"

namespace pw::ui::detail {
namespace {

// Only typed-text kinds can be editable, and read_only turns even those off. Every other kind is
// never editable.
bool Editable(const Control& c) {
  switch (c.kind) {
    case ControlKind::kEntry:
    case ControlKind::kSpin:
    case ControlKind::kText:
    case ControlKind::kCombo:
      return !c.read_only;
    default:
      return false;
  }
}

// A combo counts both as a list and, via Editable, as a text field.
bool IsList(const Control& c) {
  return c.kind == ControlKind::kList || c.kind == ControlKind::kCombo || c.kind == ControlKind::kDropList;
}

// Each pair is an inclusive key range. For example, {100, 110} matches 100, 110 and every key
// between them. An empty vector matches nothing.
bool Matches(const std::vector<std::pair<int, int>>& alerts, int key) {
  return std::any_of(alerts.begin(), alerts.end(),
                     [&](const auto& r) { return key >= r.first && key <= r.second; });
}

// A "&" is dropped when another character other than "&" follows it. For example, "&Yes" becomes
// "Yes" and "A&&B" becomes "A&B", while a trailing "&" is kept.
std::string WithoutAmpersand(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size() && s[i + 1] != '&') continue;
    out += s[i];
  }
  return out;
}

void Raise(Window& w, int event, int control, int key = 0) { TheEngine()->Enqueue(w, {event, control, key}); }

// kClose becomes a close-window event. kPrintSetup runs the platform's printer setup between
// BeginUserWait and EndUserWait on the window's slot. Any other action does nothing here.
void StdActionOf(Window& w, const Control& c) {
  Engine* e = TheEngine();
  switch (c.std_action) {
    case StdAction::kClose:
      Raise(w, kEventCloseWindow, 0);
      break;
    case StdAction::kPrintSetup:
      e->BeginUserWait(w.slot);
      e->platform().PrinterSetup(w.id);
      e->EndUserWait(w.slot);
      break;
    default:
      break;
  }
}

// The next (or previous) control Tab reaches from `from`.
int TabTarget(const Window& w, int from, bool backwards) {
  const int n = static_cast<int>(w.controls.size());
  if (n == 0) return 0;
  // For an unknown `from`, the start is chosen so the first step lands on the first control
  // (forward) or the last one (backwards).
  int start = ControlIndex(w, from);
  if (start < 0) start = backwards ? 0 : n - 1;
  for (int step = 1; step <= n; ++step) {
    // The double modulo keeps a negative index in range. For example, with n = 5, start 0 and
    // backwards step 1: (-1 % 5 + 5) % 5 = 4.
    const int i = ((start + (backwards ? -step : step)) % n + n) % n;
    const Control& c = *w.controls[static_cast<size_t>(i)];
    // Unnumbered, skip-flagged, radio and unfocusable controls are passed over. After n steps the
    // search returns to `from` itself, and 0 means no target.
    if (c.number > 0 && !(c.flags & kControlSkip) && c.kind != ControlKind::kRadio && IsFocusable(w, c))
      return c.number;
  }
  return 0;
}

// Gives the text of the row's first field, read through a value reference over the row's bytes. It
// is empty when there is no source, no fields or no such row.
std::string RowValue(const Control& c, int row) {
  if (!c.list) return {};
  const auto fields = c.list->Fields();
  const uint8_t* data = c.list->Row(row);
  if (fields.empty() || !data) return {};
  const QueueField& f = fields[0];
  auto ref = MakeValueRef(const_cast<uint8_t*>(data) + f.offset, f.type, static_cast<int>(f.size), f.places);
  return ref ? ref->GetText() : std::string();
}

void Click(Window& w, Control& c) {
  switch (c.kind) {
    case ControlKind::kButton:
    case ControlKind::kItem:
      if (c.std_action != StdAction::kNone)
        StdActionOf(w, c);
      else
        Raise(w, kEventAccepted, c.number, kMouseLeft);
      break;
    case ControlKind::kCheck: {
      // Unchecking writes false_value, checking writes value, and empty ones default to "0" and
      // "1". For example, with value "" and false_value "N", checking writes "1" and unchecking
      // writes "N".
      c.checked = !c.checked;
      if (c.use_var) {
        const std::string on = c.value.empty() ? std::string("1") : c.value;
        const std::string off = c.false_value.empty() ? std::string("0") : c.false_value;
        c.use_var->AssignText(c.checked ? on : off);
      }
      Raise(w, kEventAccepted, c.number, kMouseLeft);
      break;
    }
    case ControlKind::kRadio: {
      // `parent` indexes w.controls at the radio's option control. Its variable takes the radio's
      // value, or its text without the "&", and the Accepted event names the option control, not
      // the radio.
      if (c.parent < 0) break;
      Control& option = *w.controls[static_cast<size_t>(c.parent)];
      if (option.use_var) option.use_var->AssignText(c.value.empty() ? WithoutAmpersand(c.text) : c.value);
      Raise(w, kEventAccepted, option.number, kMouseLeft);
      break;
    }
    case ControlKind::kTab:
      SelectTab(w, c, true, kMouseLeft);
      break;
    case ControlKind::kMenu:
      break;
    default:
      Raise(w, kEventAccepted, c.number, kMouseLeft);
      break;
  }
}

// Keys with no alert: the control's own behaviour.
void OwnKey(Window& w, Control* c, int key) {
  // Immediate lists turn navigation keys into scroll events for the procedure and leave `selected`
  // alone. Other lists move the selection here, clamped to 1..rows.
  if (c && IsList(*c)) {
    const int rows = c->list ? static_cast<int>(c->list->Rows()) : 0;
    if (c->flags & kControlImmediate) {
      int event = 0;
      switch (key) {
        case kUpKey:
          event = kEventScrollUp;
          break;
        case kDownKey:
          event = kEventScrollDown;
          break;
        case kPageUpKey:
          event = kEventPageUp;
          break;
        case kPageDownKey:
          event = kEventPageDown;
          break;
        case kCtrlHome:
        case kHomeKey:
          event = kEventScrollTop;
          break;
        case kCtrlEnd:
        case kEndKey:
          event = kEventScrollBottom;
          break;
        default:
          break;
      }
      if (event) {
        Raise(w, event, c->number, key);
        return;
      }
    } else {
      int target = c->selected;
      switch (key) {
        case kUpKey:
          // At row 1, Up stays at 1, so no event is raised.
          target = std::max(1, c->selected - 1);
          break;
        case kDownKey:
          target = std::min(rows, c->selected + 1);
          break;
        case kPageUpKey:
          // A page is the control's `items` count, at least 1. For example, selected 12 with items
          // 5 goes to 7.
          target = std::max(1, c->selected - std::max(1, c->items));
          break;
        case kPageDownKey:
          target = std::min(rows, c->selected + std::max(1, c->items));
          break;
        case kHomeKey:
        case kCtrlHome:
          // Home goes to row 1, or to 0 when the list is empty.
          target = std::min(rows, 1);
          break;
        case kEndKey:
        case kCtrlEnd:
          target = rows;
          break;
        default:
          // -1 marks a non-navigation key so that the checks below still see it.
          target = -1;
          break;
      }
      if (target >= 0) {
        if (target != c->selected) {
          c->selected = target;
          Raise(w, kEventNewSelection, c->number, key);
        }
        return;
      }
    }
    // A right click raises NewSelection without changing `selected`.
    if (key == kMouseRight) {
      Raise(w, kEventNewSelection, c->number, key);
      return;
    }
    if (key == kMouseLeft2 || key == kEnterKey) {
      Raise(w, kEventAccepted, c->number, key);
      return;
    }
  }
  // Tab and Shift+Tab move the focus and raise Selected. Nothing happens when TabTarget finds no
  // control.
  if (key == kTabKey || key == (kShiftKey | kTabKey)) {
    const int next = TabTarget(w, c ? c->number : 0, key != kTabKey);
    if (next) MoveFocus(w, next, true);
    return;
  }
  if (c &&
      (c->kind == ControlKind::kButton || c->kind == ControlKind::kCheck || c->kind == ControlKind::kRadio) &&
      (key == kEnterKey || key == kSpaceKey || key == kMouseLeft || key == kMouseLeft2)) {
    Click(w, *c);
    return;
  }
  // Otherwise, Enter clicks the first focusable, non-removed default control in control order.
  // Other keys do nothing.
  if (key == kEnterKey) {
    for (auto& d : w.controls) {
      if ((d->flags & kControlDefault) && !d->removed && IsFocusable(w, *d)) {
        Click(w, *d);
        return;
      }
    }
  }
}

// The fields on every tab take part: a rejected one shows its tab.
bool Validatable(const Window& w, const Control& c) {
  // Removed, non-editable, variable-less and skip-flagged controls are left out of validation.
  return !c.removed && Editable(c) && c.use_var && !(c.flags & kControlSkip) && IsFocusable(w, c, true);
}

void Reject(Window& w, Control& c) {
  c.rejected = true;
  w.rejected_field = c.number;
  // The cutoff is the serial of the last posted input. ProcessInput drops actions on other
  // controls posted up to it, until this field takes a text.
  w.reject_cutoff = TheEngine()->LastInputSerial();
  Raise(w, kEventRejected, c.number);
}

// Whether the action concerns a control other than `field` (window-wide
// actions such as the close box do not).
bool AimsElsewhere(const UserInput& in, int field) {
  switch (in.kind) {
    case UserInput::Kind::kFocus:
    case UserInput::Kind::kEnter:
    case UserInput::Kind::kClick:
    case UserInput::Kind::kChoose:
    case UserInput::Kind::kKey:
    case UserInput::Kind::kScroll:
    case UserInput::Kind::kColumnWidth:
      // Control 0 means no control, and the rejected field itself is not "elsewhere".
      return in.control != 0 && in.control != field;
    default:
      return false;
  }
}

}  // namespace

void MoveFocus(Window& w, int control, bool raise_selected) {
  Control* c = FindControl(w, control);
  // An unknown or unfocusable control is ignored. Tabs holding the control are shown before it
  // takes the focus.
  if (!c || !IsFocusable(w, *c, true)) return;
  ShowTabsOf(w, *c);
  w.focus = control;
  if (raise_selected) Raise(w, kEventSelected, control);
}

bool StepAcceptAll(Window& w) {
  // `accept_all_index` is the next control to check, and -1 means no pass is running. Each call
  // raises exactly one event: Accepted, Rejected or Completed.
  if (w.accept_all_index < 0) return false;
  for (size_t i = static_cast<size_t>(w.accept_all_index); i < w.controls.size(); ++i) {
    Control& c = *w.controls[i];
    if (!Validatable(w, c)) continue;
    // The index is advanced before validation, so the next call resumes after this control.
    w.accept_all_index = static_cast<int>(i) + 1;
    if (TakeText(c, std::string(c.screen))) {
      if (w.rejected_field == c.number) w.rejected_field = 0;
      Raise(w, kEventAccepted, c.number);
    } else {
      // A rejection ends the pass and focuses the field without raising Selected.
      ShowTabsOf(w, c);
      w.focus = c.number;
      w.accept_all_index = -1;
      Reject(w, c);
    }
    return true;
  }
  // Once no field is left, the pass ends with Completed on control 0.
  w.accept_all_index = -1;
  Raise(w, kEventCompleted, 0);
  return true;
}

void ProcessInput(Window& w, const Window::Pending& p) {
  Engine* e = TheEngine();
  const UserInput& in = p.input;
  Control* c = in.control != 0 ? FindControl(w, in.control) : nullptr;
  const bool usable = c && IsVisible(w, *c) && IsEnabled(w, *c);

  // The first half of a gesture on a control without the focus.
  auto focus_first = [&]() {
    // This half runs only for a focusable control without the focus, and never twice. The same
    // input is pushed back as a continuation after Selected is raised.
    if (!c || !IsFocusable(w, *c) || w.focus == c->number || p.continuation) return false;
    MoveFocus(w, c->number, true);
    w.selected_by_procedure = false;
    e->PushContinuation(w, p);
    return true;
  };
  // A continuation is dropped if the procedure selected a control meanwhile, or if the focus has
  // left the control.
  if (p.continuation && (w.selected_by_procedure || !c || w.focus != c->number)) return;
  // For example, if field 5 was rejected when the last serial was 40, a click on control 7 with
  // serial 40 is dropped, one with serial 41 passes, and a click on field 5 always passes.
  if (w.rejected_field != 0 && p.serial <= w.reject_cutoff && AimsElsewhere(in, w.rejected_field)) return;

  switch (in.kind) {
    case UserInput::Kind::kFocus:
      if (c) MoveFocus(w, c->number, true);
      break;
    case UserInput::Kind::kEnter: {
      if (!usable || !Editable(*c)) break;
      bool ok = false;
      // The UTF-8 text is converted to the program's code page. When conversion fails, the field
      // shows "?" and is rejected.
      const std::string text = FromUtf8(in.text, &ok);
      if (ok && TakeText(*c, text)) {
        if (w.rejected_field == c->number) w.rejected_field = 0;
        Raise(w, kEventAccepted, c->number);
        // A Tab from this field is queued as a continuation. Clearing `selected_by_procedure` lets
        // it run unless the procedure selects a control first.
        if (in.tab_after) {
          w.selected_by_procedure = false;
          Window::Pending leave;
          leave.input.kind = UserInput::Kind::kKey;
          leave.input.window = w.id;
          leave.input.control = c->number;
          leave.input.key = kTabKey;
          e->PushContinuation(w, leave);
        }
      } else {
        if (!ok) c->screen = "?";
        Reject(w, *c);
      }
      break;
    }
    case UserInput::Kind::kClick:
      if (!usable) break;
      // Only buttons, checks and radios split a click into two halves. Other kinds act at once.
      if (c->kind == ControlKind::kButton || c->kind == ControlKind::kCheck ||
          c->kind == ControlKind::kRadio) {
        if (focus_first()) break;
      }
      Click(w, *c);
      break;
    case UserInput::Kind::kChoose: {
      if (!usable || !IsList(*c) || !c->list) break;
      // Rows outside 1..Rows() are ignored.
      if (in.row < 1 || in.row > c->list->Rows()) break;
      if (focus_first()) break;
      c->selected = in.row;
      // A plain list only reports the new selection. Combos and drop lists also store the row's
      // first field and raise Accepted.
      if (c->kind == ControlKind::kList) {
        Raise(w, kEventNewSelection, c->number, kMouseLeft);
      } else {
        if (c->use_var) c->use_var->AssignText(RowValue(*c, in.row));
        ShowUse(*c);
        Raise(w, kEventAccepted, c->number, kMouseLeft);
      }
      break;
    }
    case UserInput::Kind::kKey: {
      // A key aimed at a hidden or disabled control is ignored. A key with no control goes on to
      // window-level handling.
      if (c && !usable) break;
      if (focus_first()) break;
      const int key = in.key & kKeyCodeMask;
      uint8_t ch = 0;
      // A character with no code page equivalent is recorded as 0.
      if (in.character != 0 && !UnicodeToCp1251(in.character, ch)) ch = 0;
      Slot& s = e->slot(w.slot);
      s.last_char = ch;
      s.last_key = key;
      // A key in the control's or the window's alert ranges replaces the control's own handling.
      const bool alert = (c && Matches(c->alerts, key)) || Matches(w.alerts, key);
      if (alert) {
        Raise(w, kEventAlertKey, c ? c->number : 0, key);
        break;
      }
      OwnKey(w, c, key);
      break;
    }
    case UserInput::Kind::kScroll:
      if (!usable || !IsList(*c)) break;
      if (in.event == kEventScrollDrag) {
        // The thumb position is clamped to 0..100. For example, a row of 130 becomes 100.
        c->thumb = std::clamp(in.row, 0, 100);
        Raise(w, kEventScrollDrag, c->number);
      } else if (in.event >= kEventScrollUp && in.event <= kEventScrollBottom) {
        Raise(w, in.event, c->number);
      }
      break;
    case UserInput::Kind::kClose:
      // While AnyModalOpen reports a modal window, a close request goes through only for a window
      // that is itself modal.
      if (e->AnyModalOpen(&w) && !w.modal) break;
      Raise(w, kEventCloseWindow, 0);
      break;
    case UserInput::Kind::kActivate:
      if (e->AnyModalOpen(&w)) break;
      e->Activate(w, true);
      break;
    case UserInput::Kind::kMoveSize: {
      // Moves and sizes posted up to `place_cutoff` are dropped.
      if (p.serial <= w.place_cutoff) break;
      Rect at = in.at;
      // A limit of 0 or less means no limit. The maximum is applied last, so with min 200 and max
      // 150 a width of 100 ends at 150.
      if (w.min_width > 0) at.width = std::max(at.width, w.min_width);
      if (w.max_width > 0) at.width = std::min(at.width, w.max_width);
      if (w.min_height > 0) at.height = std::max(at.height, w.min_height);
      if (w.max_height > 0) at.height = std::min(at.height, w.max_height);
      // Moving a maximised or iconised window brings it back to normal there.
      ChangeShow(w, WindowShow::kNormal, true);
      // The old rectangle is kept so RaisePlaceEvents can compare it with the new one.
      const Rect old = w.at;
      w.at = at;
      RaisePlaceEvents(w, old);
      break;
    }
    case UserInput::Kind::kMaximize:
      if (w.flags & kWindowResizable || w.kind == WindowKind::kApplication)
        ChangeShow(w, WindowShow::kMaximized, true);
      break;
    case UserInput::Kind::kIconize:
      ChangeShow(w, WindowShow::kIconized, true);
      break;
    case UserInput::Kind::kRestore:
      ChangeShow(w, WindowShow::kNormal, true);
      break;
    case UserInput::Kind::kColumnWidth:
      // Here `row` is the 1-based column number. A negative width is stored as 0.
      if (!c || in.row < 1 || static_cast<size_t>(in.row) > c->columns.size()) break;
      c->columns[static_cast<size_t>(in.row - 1)].width = std::max(0, in.width);
      Raise(w, kEventColumnResize, c->number);
      break;
  }
}

}  // namespace pw::ui::detail
