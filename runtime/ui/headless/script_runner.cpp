// Performs a script's lines against a program on the headless platform.
#include <algorithm>
#include <chrono>
#include <istream>
#include <optional>
#include <ostream>
#include <set>

#include "ui/events.h"
#include "ui/headless/headless_platform.h"
#include "ui/headless/key_names.h"
#include "ui/headless/script.h"
#include "ui/threads.h"

namespace pw::ui {
namespace {

// Real-time limit for one line. It is also used for the idle wait after each timer, for Fail's
// wait for the program to end, and as CloseProgram's deadline.
constexpr int kLineTimeoutMs = 10000;
// The count restarts whenever the platform's change counter moves, so only an unbroken run of 1000
// no-op timers stops a line.
constexpr int kQuietTimerLimit = 1000;  // timer events in a row that change nothing

using Clock = std::chrono::steady_clock;
using WindowState = HeadlessPlatform::WindowState;

// Strips only spaces and tabs, the blanks the expectations ignore.
std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Drops an '&' unless another '&' follows it or it is last: "&Yes" gives "Yes", "a&&b" gives "a&b"
// and "a&" stays "a&".
std::string WithoutAmpersand(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size() && s[i + 1] != '&') continue;
    out += s[i];
  }
  return out;
}

// Case-folds only A to Z, so control and button names written in other scripts must match exactly
// in case.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Message text is shown with '\n' replaced by '|', the same line separator the "expect message"
// line uses.
std::string Joined(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

// These kinds are checked and dumped by their value field; every other kind uses its text field.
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

// Name used in dumps and error messages; "?" for a kind the switch does not list.
std::string_view KindName(ControlKind k) {
  switch (k) {
    case ControlKind::kString:
      return "STRING";
    case ControlKind::kImage:
      return "IMAGE";
    case ControlKind::kRegion:
      return "REGION";
    case ControlKind::kLine:
      return "LINE";
    case ControlKind::kBox:
      return "BOX";
    case ControlKind::kEllipse:
      return "ELLIPSE";
    case ControlKind::kEntry:
      return "ENTRY";
    case ControlKind::kButton:
      return "BUTTON";
    case ControlKind::kPrompt:
      return "PROMPT";
    case ControlKind::kOption:
      return "OPTION";
    case ControlKind::kCheck:
      return "CHECK";
    case ControlKind::kGroup:
      return "GROUP";
    case ControlKind::kList:
      return "LIST";
    case ControlKind::kCombo:
      return "COMBO";
    case ControlKind::kSpin:
      return "SPIN";
    case ControlKind::kText:
      return "TEXT";
    case ControlKind::kMenu:
      return "MENU";
    case ControlKind::kItem:
      return "ITEM";
    case ControlKind::kRadio:
      return "RADIO";
    case ControlKind::kToolbar:
      return "TOOLBAR";
    case ControlKind::kSheet:
      return "SHEET";
    case ControlKind::kTab:
      return "TAB";
    case ControlKind::kPanel:
      return "PANEL";
    case ControlKind::kProgress:
      return "PROGRESS";
    case ControlKind::kDropList:
      return "DROPLIST";
  }
  return "?";
}

// kNormal, and any value the switch does not list, read as "normal".
std::string_view ShowName(WindowShow show) {
  switch (show) {
    case WindowShow::kMaximized:
      return "maximized";
    case WindowShow::kIconized:
      return "iconized";
    case WindowShow::kNormal:
      break;
  }
  return "normal";
}

struct ButtonName {
  std::string_view name;
  int value;
};
// Generic button names a script may write unquoted; matched case-insensitively and only if no
// caption matched.
constexpr ButtonName kButtonNames[] = {
    {"OK", kButtonOk},       {"Yes", kButtonYes},       {"No", kButtonNo},         {"Abort", kButtonAbort},
    {"Retry", kButtonRetry}, {"Ignore", kButtonIgnore}, {"Cancel", kButtonCancel}, {"Help", kButtonHelp}};

// The value of the button of `m` that `name` names: its caption (with or
// without the "&"), or unquoted one of kButtonNames; 0 when not shown.
int ButtonValue(const MessageRequest& m, const std::string& name, bool quoted) {
  int value = 0;
  // When several captions match, the last one wins; each caption is compared both as written and
  // with its ampersands removed.
  for (const MessageButtonView& b : m.buttons)
    if (b.caption == name || WithoutAmpersand(b.caption) == name) value = b.value;
  // A quoted name must equal a caption, so "OK" in quotes does not fall back to kOK.
  if (!value && !quoted) {
    for (const ButtonName& n : kButtonNames)
      if (SameAscii(n.name, name)) value = n.value;
  }
  // The value must belong to a button the box shows, so Help on a box with only OK gives 0.
  const bool shown = std::any_of(m.buttons.begin(), m.buttons.end(),
                                 [&](const MessageButtonView& b) { return b.value == value; });
  return shown ? value : 0;
}

// kNamed also gives "none" here; Expect quotes m.icon_name for that case instead of calling this.
std::string_view IconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kHand:
      return "hand";
    case MessageIcon::kQuestion:
      return "question";
    case MessageIcon::kExclamation:
      return "exclamation";
    case MessageIcon::kAsterisk:
      return "asterisk";
    case MessageIcon::kNone:
    case MessageIcon::kNamed:
      break;
  }
  return "none";
}

// One result of trying a line: done, not yet (retry while time runs), or
// failed for good.
struct Outcome {
  // Defaults to kDone with an empty problem, so Done() is just the default object.
  enum Kind { kDone, kNotYet, kFailed } kind = kDone;
  std::string problem;
  static Outcome Done() { return {}; }
  static Outcome NotYet(std::string p) { return {kNotYet, std::move(p)}; }
  static Outcome Failed(std::string p) { return {kFailed, std::move(p)}; }
};

class Runner {
 public:
  // platform_ is declared before host_, so it is built first and host_ can be constructed on it.
  explicit Runner(std::ostream& log) : host_(platform_), log_(log) {}

  int Run(std::istream& script, std::function<void()> program);

 private:
  bool Perform(const ScriptLine& line);
  Outcome Attempt(const ScriptLine& line);
  Outcome Expect(const ScriptLine& line);
  void LogNewWaits();
  bool CloseProgram();
  int Fail(int line, const std::string& problem);

  // No window when the platform reports 0 as the active id or gives no state for it.
  std::optional<WindowState> Active() const {
    const int id = platform_.ActiveWindow();
    return id ? platform_.Window(id) : std::nullopt;
  }
  // Visits controls in w.order and returns the first whose non-empty use matches
  // case-insensitively; controls with an empty use cannot be named.
  static const ControlView* Find(const WindowState& w, std::string_view use) {
    for (int n : w.order) {
      const ControlView& c = w.controls.at(n);
      if (!c.use.empty() && SameAscii(c.use, use)) return &c;
    }
    return nullptr;
  }
  // Hidden itself, in a hidden container, or on a tab its sheet does not show.
  static bool Hidden(const WindowState& w, const ControlView& c) {
    // Walks up through the parents. An unchecked tab under a sheet hides its descendants but not
    // itself (p != &c), so a hidden page's tab can still be pressed. The walk ends at parent 0 or
    // at a parent not in the map.
    for (const ControlView* p = &c; p;) {
      if (p->hidden) return true;
      auto it = p->parent ? w.controls.find(p->parent) : w.controls.end();
      const ControlView* up = it == w.controls.end() ? nullptr : &it->second;
      if (p != &c && p->kind == ControlKind::kTab && !p->checked && up && up->kind == ControlKind::kSheet)
        return true;
      p = up;
    }
    return false;
  }
  static bool Disabled(const WindowState& w, const ControlView& c) {
    // A control counts as disabled if it or any ancestor is disabled.
    for (const ControlView* p = &c; p;) {
      if (p->disabled) return true;
      auto it = p->parent ? w.controls.find(p->parent) : w.controls.end();
      p = it == w.controls.end() ? nullptr : &it->second;
    }
    return false;
  }
  // The control CONTROL of the active window, usable by the user.
  Outcome Usable(std::string_view use, std::optional<WindowState>& w, const ControlView*& c) {
    // Every failure here is NotYet, so the line is retried while timers run: the window may still
    // be opening or the control still hidden.
    w = Active();
    if (!w) return Outcome::NotYet("no active window");
    c = Find(*w, use);
    if (!c) return Outcome::NotYet("no control " + std::string(use) + " in window " + Quote(w->view.caption));
    if (Hidden(*w, *c)) return Outcome::NotYet(std::string(use) + " is hidden");
    if (Disabled(*w, *c)) return Outcome::NotYet(std::string(use) + " is disabled");
    return Outcome::Done();
  }
  static std::vector<std::string> ShownRow(const ControlView& c, size_t row) {
    std::vector<std::string> cells;
    // Only columns with positive width count, cells are trimmed, and the walk stops at the shorter
    // of the columns and the row's cells. An out-of-range row gives no cells.
    if (row >= c.rows.size()) return cells;
    for (size_t k = 0; k < c.columns.size() && k < c.rows[row].size(); ++k)
      if (c.columns[k].width > 0) cells.push_back(Trim(c.rows[row][k].text));
    return cells;
  }
  void Dump(const WindowState& w);
  void Post(UserInput in) { PostInput(in); }

  HeadlessPlatform platform_;
  ProgramHost host_;
  std::ostream& log_;
  // Ids of waits already logged; LogNewWaits runs on every retry, and this keeps each message box
  // or pop-up to one log line.
  std::set<int> logged_waits_;
};

void Runner::LogNewWaits() {
  auto wait = platform_.PendingWait();
  // Does nothing when nothing waits or this wait was already reported.
  if (!wait || logged_waits_.contains(wait->id)) return;
  logged_waits_.insert(wait->id);
  switch (wait->kind) {
    case HeadlessPlatform::WaitKind::kMessage: {
      log_ << "message box " << Quote(wait->message.caption) << " "
           << Quote(Joined(wait->message.text, '\n', '|')) << " [";
      for (size_t i = 0; i < wait->message.buttons.size(); ++i)
        log_ << (i ? ", " : "") << wait->message.buttons[i].caption;
      log_ << "]\n";
      break;
    }
    case HeadlessPlatform::WaitKind::kPopup: {
      log_ << "popup menu [";
      bool first = true;
      for (const PopupItem& item : wait->popup) {
        // Separators and submenu entries are left out of the list; disabled items are marked with
        // '~'.
        if (item.separator || item.submenu) continue;
        log_ << (first ? "" : ", ") << (item.disabled ? "~" : "") << item.text;
        first = false;
      }
      log_ << "]\n";
      break;
    }
    case HeadlessPlatform::WaitKind::kFile:
      log_ << "file dialog " << Quote(wait->file.title) << "\n";
      break;
    case HeadlessPlatform::WaitKind::kPrinter:
      log_ << "printer dialog\n";
      break;
    case HeadlessPlatform::WaitKind::kNone:
      break;
  }
}

bool AnswersWait(const ScriptLine& line) {
  // Only these lines may run while a dialog or pop-up is pending; for any other line, Perform
  // fails at once.
  if (line.verb == "message" || line.verb == "popup" || line.verb == "file" || line.verb == "printer")
    return true;
  return line.verb == "expect" && !line.args.empty() && (line.args[0] == "message" || line.args[0] == "box");
}

bool Runner::Perform(const ScriptLine& line) {
  // One deadline covers the whole line, including every timer fired while retrying.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLineTimeoutMs);
  int quiet_timers = 0;
  log_ << "line " << line.number << ": " << Trim(line.text) << "\n";
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // At least 1 ms is passed, so an expired deadline still gets one idle check instead of a zero
    // or negative wait.
    if (!host_.WaitIdle(static_cast<int>(std::max<int64_t>(left.count(), 1)))) {
      Fail(line.number, "the program did not wait for input within 10 seconds");
      return false;
    }
    LogNewWaits();
    // A pending dialog that this line does not answer fails the script rather than being waited
    // out, since no later retry could clear it.
    if (auto wait = platform_.PendingWait(); wait && !AnswersWait(line)) {
      const std::string what = wait->kind == HeadlessPlatform::WaitKind::kMessage
                                   ? "message box " + Quote(wait->message.caption) + " " +
                                         Quote(Joined(wait->message.text, '\n', '|'))
                                   : std::string("a dialog");
      Fail(line.number, "expected no message box, found " + what);
      return false;
    }
    Outcome o = Attempt(line);
    if (o.kind == Outcome::kDone) return true;
    // A kFailed outcome, an ended program, or a passed deadline stops the retries; the last
    // problem becomes the failure text.
    if (o.kind == Outcome::kFailed || host_.Ended() || Clock::now() >= deadline) {
      Fail(line.number, o.problem + (host_.Ended() ? " (the program has ended)" : ""));
      return false;
    }
    // Records the change counter to see whether the next timer altered anything.
    const uint64_t before = platform_.Changes();
    // With no timer due, nothing left can change the state, so the line fails with its last
    // reason.
    if (!host_.AdvanceToNextTimer()) {
      Fail(line.number, o.problem);
      return false;
    }
    if (!host_.WaitIdle(kLineTimeoutMs)) {
      Fail(line.number, "the program did not wait for input within 10 seconds");
      return false;
    }
    // A timer that redraws on every tick resets this count, so such a line retries until the
    // 10-second deadline instead.
    quiet_timers = platform_.Changes() == before ? quiet_timers + 1 : 0;
    if (quiet_timers >= kQuietTimerLimit) {
      Fail(line.number, o.problem);
      return false;
    }
  }
}

Outcome Runner::Attempt(const ScriptLine& line) {
  const auto& a = line.args;
  // Argument counts must match exactly; a missing or extra word is a permanent usage failure.
  auto need = [&](size_t n) { return a.size() == n; };
  const std::string& verb = line.verb;

  if (verb == "window") {
    if (!need(1)) return Outcome::Failed("usage: window \"CAPTION\"");
    auto w = Active();
    // The caption must match exactly, including any '&'.
    if (w && w->view.caption == a[0]) return Outcome::Done();
    return Outcome::NotYet("expected window " + Quote(a[0]) + " active, found " +
                           (w ? Quote(w->view.caption) : std::string("none")));
  }
  if (verb == "type") {
    if (!need(2)) return Outcome::Failed("usage: type CONTROL \"TEXT\"");
    std::optional<WindowState> w;
    const ControlView* c = nullptr;
    if (Outcome o = Usable(a[0], w, c); o.kind != Outcome::kDone) return o;
    if (c->kind != ControlKind::kEntry && c->kind != ControlKind::kSpin && c->kind != ControlKind::kText &&
        c->kind != ControlKind::kCombo)
      return Outcome::Failed(a[0] + " takes no typing (" + std::string(KindName(c->kind)) + ")");
    if (c->read_only) return Outcome::Failed(a[0] + " is read-only");
    // The focus is moved only when it is elsewhere; then the text is entered and tab_after makes
    // the control lose the focus, as the user leaving the field would.
    if (w->focus != c->number)
      Post({.kind = UserInput::Kind::kFocus, .window = w->view.id, .control = c->number});
    Post({.kind = UserInput::Kind::kEnter,
          .window = w->view.id,
          .control = c->number,
          .text = a[1],
          .tab_after = true});
    return Outcome::Done();
  }
  if (verb == "press") {
    if (!need(1)) return Outcome::Failed("usage: press CONTROL");
    std::optional<WindowState> w;
    const ControlView* c = nullptr;
    if (Outcome o = Usable(a[0], w, c); o.kind != Outcome::kDone) return o;
    if (c->kind != ControlKind::kButton && c->kind != ControlKind::kCheck && c->kind != ControlKind::kRadio &&
        c->kind != ControlKind::kTab)
      return Outcome::Failed(a[0] + " cannot be pressed (" + std::string(KindName(c->kind)) + ")");
    Post({.kind = UserInput::Kind::kClick, .window = w->view.id, .control = c->number});
    return Outcome::Done();
  }
  if (verb == "choose") {
    if (!need(2)) return Outcome::Failed("usage: choose CONTROL \"ITEM\"");
    std::optional<WindowState> w;
    const ControlView* c = nullptr;
    if (Outcome o = Usable(a[0], w, c); o.kind != Outcome::kDone) return o;
    // An option group is chosen through its radio children: the first radio whose parent is the
    // group and whose text matches with or without '&'.
    if (c->kind == ControlKind::kOption) {
      for (int n : w->order) {
        const ControlView& r = w->controls.at(n);
        if (r.kind == ControlKind::kRadio && r.parent == c->number &&
            (WithoutAmpersand(r.text) == a[1] || r.text == a[1])) {
          // Only the radio's own flags are checked here; its ancestors passed Usable as the group.
          if (r.disabled || r.hidden) return Outcome::NotYet("radio " + Quote(a[1]) + " is not usable");
          Post({.kind = UserInput::Kind::kClick, .window = w->view.id, .control = r.number});
          return Outcome::Done();
        }
      }
      return Outcome::NotYet("no radio " + Quote(a[1]) + " in " + a[0]);
    }
    if (c->kind != ControlKind::kList && c->kind != ControlKind::kCombo && c->kind != ControlKind::kDropList)
      return Outcome::Failed(a[0] + " has no items (" + std::string(KindName(c->kind)) + ")");
    for (size_t r = 0; r < c->rows.size(); ++r) {
      const std::vector<std::string> cells = ShownRow(*c, r);
      std::string all;
      for (size_t k = 0; k < cells.size(); ++k) all += (k ? "|" : "") + cells[k];
      // Matches the first shown cell, or all shown cells joined by '|'. With cells "Apples" and
      // "3" in the first row, both "Apples" and "Apples|3" post row 1, since rows are 1-based.
      if ((!cells.empty() && cells[0] == a[1]) || all == a[1]) {
        Post({.kind = UserInput::Kind::kChoose,
              .window = w->view.id,
              .control = c->number,
              .row = static_cast<int>(r + 1)});
        return Outcome::Done();
      }
    }
    return Outcome::NotYet("no item " + Quote(a[1]) + " in " + a[0]);
  }
  if (verb == "menu") {
    if (!need(1)) return Outcome::Failed("usage: menu CONTROL");
    std::vector<int> ids = platform_.Windows();
    const int active = platform_.ActiveWindow();
    // The stable sort moves the active window to the front and keeps the platform's order for the
    // rest, so the active window's menu wins over the frame's.
    std::stable_sort(ids.begin(), ids.end(), [&](int x, int y) { return (x == active) > (y == active); });
    for (int id : ids) {
      auto w = platform_.Window(id);
      if (!w) continue;
      const ControlView* c = Find(*w, a[0]);
      if (!c || c->kind != ControlKind::kItem) continue;
      // A hidden item also reports "is disabled"; either way the line waits.
      if (Hidden(*w, *c) || Disabled(*w, *c)) return Outcome::NotYet("menu item " + a[0] + " is disabled");
      Post({.kind = UserInput::Kind::kClick, .window = id, .control = c->number});
      return Outcome::Done();
    }
    return Outcome::NotYet("no menu item " + a[0]);
  }
  if (verb == "key") {
    if (!need(2)) return Outcome::Failed("usage: key CONTROL KEY");
    ScriptKey key;
    // The key name is checked before the control, so a misspelled key fails at once instead of
    // waiting out the deadline.
    if (!ParseKeyName(a[1], key)) return Outcome::Failed("unknown key " + a[1]);
    std::optional<WindowState> w;
    const ControlView* c = nullptr;
    if (Outcome o = Usable(a[0], w, c); o.kind != Outcome::kDone) return o;
    Post({.kind = UserInput::Kind::kKey,
          .window = w->view.id,
          .control = c->number,
          .key = key.code,
          .character = key.character});
    return Outcome::Done();
  }
  if (verb == "select" || verb == "drag") {
    if (!need(2)) return Outcome::Failed("usage: " + verb + " CONTROL N");
    std::optional<WindowState> w;
    const ControlView* c = nullptr;
    if (Outcome o = Usable(a[0], w, c); o.kind != Outcome::kDone) return o;
    // atoi gives 0 for text that is not a number.
    const int n = std::atoi(a[1].c_str());
    if (verb == "drag") {
      // The drag position is passed unchecked in .row together with kEventScrollDrag.
      Post({.kind = UserInput::Kind::kScroll,
            .window = w->view.id,
            .control = c->number,
            .row = n,
            .event = kEventScrollDrag});
      return Outcome::Done();
    }
    // select accepts rows 1 to rows.size(); a shorter list may still be filling, so the line
    // waits.
    if (n < 1 || static_cast<size_t>(n) > c->rows.size())
      return Outcome::NotYet("expected row " + a[1] + " in " + a[0] + ", found " +
                             std::to_string(c->rows.size()) + " rows");
    Post({.kind = UserInput::Kind::kChoose, .window = w->view.id, .control = c->number, .row = n});
    return Outcome::Done();
  }
  if (verb == "message") {
    if (!need(2)) return Outcome::Failed("usage: message \"CAPTION\" BUTTON");
    auto wait = platform_.PendingWait();
    if (!wait || wait->kind != HeadlessPlatform::WaitKind::kMessage)
      return Outcome::NotYet("expected message box " + Quote(a[0]) + ", found none");
    // A box with another caption fails for good rather than waiting, since the box blocks the
    // program.
    if (wait->message.caption != a[0])
      return Outcome::Failed("expected message box " + Quote(a[0]) + ", found " +
                             Quote(wait->message.caption) + " " +
                             Quote(Joined(wait->message.text, '\n', '|')));
    // The quoted flag decides whether generic names such as Yes may stand for a caption.
    const int value = ButtonValue(wait->message, a[1], line.quoted[1]);
    if (!value) return Outcome::Failed("the message box has no button " + a[1]);
    platform_.Answer(wait->id, value);
    return Outcome::Done();
  }
  if (verb == "popup") {
    if (!need(1)) return Outcome::Failed("usage: popup \"ITEM\" | popup cancel");
    auto wait = platform_.PendingWait();
    if (!wait || wait->kind != HeadlessPlatform::WaitKind::kPopup)
      return Outcome::NotYet("expected a pop-up menu, found none");
    // Only the unquoted word cancels; a quoted "cancel" looks for an item with that text.
    if (!line.quoted[0] && a[0] == "cancel") {
      platform_.Answer(wait->id, 0);
      return Outcome::Done();
    }
    for (const PopupItem& item : wait->popup) {
      // Entries numbered 0 are skipped; others match their text with or without '&'.
      if (item.number == 0 || (item.text != a[0] && WithoutAmpersand(item.text) != a[0])) continue;
      if (item.disabled) return Outcome::Failed("pop-up item " + Quote(a[0]) + " is disabled");
      platform_.Answer(wait->id, item.number);
      return Outcome::Done();
    }
    return Outcome::Failed("no pop-up item " + Quote(a[0]));
  }
  if (verb == "file") {
    if (!need(1)) return Outcome::Failed("usage: file \"PATH\" | file cancel");
    auto wait = platform_.PendingWait();
    if (!wait || wait->kind != HeadlessPlatform::WaitKind::kFile)
      return Outcome::NotYet("expected a file dialog, found none");
    const bool cancel = !line.quoted[0] && a[0] == "cancel";
    // The third argument is false for cancel, and then the path is empty.
    platform_.Answer(wait->id, 0, !cancel, cancel ? std::string() : a[0]);
    return Outcome::Done();
  }
  if (verb == "activate") {
    if (!need(1)) return Outcome::Failed("usage: activate \"CAPTION\"");
    // Uses the first window with exactly this caption.
    for (int id : platform_.Windows()) {
      auto w = platform_.Window(id);
      if (w && w->view.caption == a[0]) {
        Post({.kind = UserInput::Kind::kActivate, .window = id});
        return Outcome::Done();
      }
    }
    return Outcome::NotYet("no window " + Quote(a[0]));
  }
  if (verb == "size") {
    if (!need(2)) return Outcome::Failed("usage: size WIDTH HEIGHT");
    auto w = Active();
    if (!w) return Outcome::NotYet("no active window");
    // Keeps the window's position and replaces only its size; non-numbers become 0.
    Rect at = w->view.at;
    at.width = std::atoi(a[0].c_str());
    at.height = std::atoi(a[1].c_str());
    Post({.kind = UserInput::Kind::kMoveSize, .window = w->view.id, .at = at});
    return Outcome::Done();
  }
  if (verb == "maximize" || verb == "iconize" || verb == "restore") {
    if (a.size() > 1) return Outcome::Failed("usage: " + verb + " [\"CAPTION\"]");
    int id = platform_.ActiveWindow();
    if (a.size() == 1) {
      id = 0;
      for (int candidate : platform_.Windows()) {
        auto w = platform_.Window(candidate);
        // When several windows share the caption, the last one listed is used.
        if (w && w->view.caption == a[0]) id = candidate;
      }
      if (id == 0) return Outcome::NotYet("no window " + Quote(a[0]));
    }
    if (id == 0) return Outcome::NotYet("no active window");
    const UserInput::Kind kind = verb == "maximize"   ? UserInput::Kind::kMaximize
                                 : verb == "iconize" ? UserInput::Kind::kIconize
                                                     : UserInput::Kind::kRestore;
    Post({.kind = kind, .window = id});
    return Outcome::Done();
  }
  if (verb == "close") {
    auto w = Active();
    if (!w) return Outcome::NotYet("no active window");
    Post({.kind = UserInput::Kind::kClose, .window = w->view.id});
    return Outcome::Done();
  }
  if (verb == "dump") {
    auto w = Active();
    if (!w) return Outcome::NotYet("no active window");
    Dump(*w);
    return Outcome::Done();
  }
  if (verb == "expect") return Expect(line);
  return Outcome::Failed("unknown command " + verb);
}

Outcome Runner::Expect(const ScriptLine& line) {
  const auto& a = line.args;
  if (a.empty()) return Outcome::Failed("usage: expect WHAT ...");
  const std::string& what = a[0];
  // Message box checks come before the active-window lookup because they read the pending wait,
  // not a window.
  if (what == "message") {
    if (a.size() != 3) return Outcome::Failed("usage: expect message \"CAPTION\" \"TEXT\"");
    auto wait = platform_.PendingWait();
    if (!wait || wait->kind != HeadlessPlatform::WaitKind::kMessage)
      return Outcome::NotYet("expected message box " + Quote(a[1]) + " " + Quote(a[2]) + ", found none");
    const std::string text = Joined(wait->message.text, '\n', '|');
    if (wait->message.caption == a[1] && text == a[2]) return Outcome::Done();
    return Outcome::Failed("expected message box " + Quote(a[1]) + " " + Quote(a[2]) + ", found " +
                           Quote(wait->message.caption) + " " + Quote(text));
  }
  if (what == "box") {
    if (a.size() != 3) return Outcome::Failed("usage: expect box ICON BUTTON");
    auto wait = platform_.PendingWait();
    if (!wait || wait->kind != HeadlessPlatform::WaitKind::kMessage)
      return Outcome::NotYet("expected a message box, found none");
    const MessageRequest& m = wait->message;
    const std::string icon =
        m.icon == MessageIcon::kNamed ? Quote(m.icon_name) : std::string(IconName(m.icon));
    // A quoted ICON is compared with the quoted icon name: a kNamed icon called "app" matches
    // `expect box "app" OK`, while built-in icons match unquoted words such as hand.
    const std::string wanted_icon = line.quoted[1] ? Quote(a[1]) : a[1];
    std::string default_caption;
    for (const MessageButtonView& b : m.buttons)
      if (b.value == m.default_button) default_caption = b.caption;
    const int wanted_default = ButtonValue(m, a[2], line.quoted[2]);
    // A default button the box does not show gives 0 and never matches, even when the box has no
    // default.
    if (icon == wanted_icon && wanted_default != 0 && wanted_default == m.default_button)
      return Outcome::Done();
    return Outcome::Failed("expected message box " + Quote(m.caption) + " with icon " + wanted_icon +
                           " and default " + a[2] + ", found icon " + icon + " and default " +
                           default_caption);
  }
  // The remaining expectations read the active window, so they wait while none is active.
  auto w = Active();
  if (!w) return Outcome::NotYet("no active window");
  if (what == "title") {
    if (a.size() != 2) return Outcome::Failed("usage: expect title \"CAPTION\"");
    if (w->view.caption == a[1]) return Outcome::Done();
    return Outcome::NotYet("expected title " + Quote(a[1]) + ", found " + Quote(w->view.caption));
  }
  if (what == "normal" || what == "maximized" || what == "iconized") {
    if (a.size() != 1) return Outcome::Failed("usage: expect " + what);
    const std::string_view found = ShowName(w->view.show);
    if (found == what) return Outcome::Done();
    return Outcome::NotYet("expected window " + Quote(w->view.caption) + " " + what + ", found " +
                           std::string(found));
  }
  if (what == "status") {
    if (a.size() != 3) return Outcome::Failed("usage: expect status N \"TEXT\"");
    // Zones are 1-based; negative numbers clamp to 0. Any zone outside the list reads as empty, so
    // `expect status 9 ""` holds when there is no zone 9.
    const size_t zone = static_cast<size_t>(std::max(0, std::atoi(a[1].c_str())));
    const std::string found = zone >= 1 && zone <= w->view.status_texts.size()
                                  ? Trim(w->view.status_texts[zone - 1])
                                  : std::string();
    if (found == a[2]) return Outcome::Done();
    return Outcome::NotYet("expected status zone " + a[1] + " " + Quote(a[2]) + ", found " + Quote(found));
  }
  if (a.size() < 2) return Outcome::Failed("usage: expect " + what + " CONTROL ...");
  const ControlView* c = Find(*w, a[1]);
  if (!c) return Outcome::NotYet("no control " + a[1] + " in window " + Quote(w->view.caption));
  // Control expectations that are not met are NotYet, so they retry while time runs instead of
  // failing at once.
  auto state = [&](bool met, std::string_view expected, std::string_view found) {
    if (met) return Outcome::Done();
    return Outcome::NotYet("expected " + a[1] + " " + std::string(expected) + ", found " +
                           std::string(found));
  };
  if (what == "text") {
    if (a.size() != 3) return Outcome::Failed("usage: expect text CONTROL \"TEXT\"");
    // The value for kinds that show one, the text otherwise; trimmed on both sides.
    const std::string shown = Trim(ShowsValue(c->kind) ? c->value : c->text);
    return state(shown == a[2], "to show " + Quote(a[2]), Quote(shown));
  }
  if (what == "at") {
    if (a.size() != 6) return Outcome::Failed("usage: expect at CONTROL X Y WIDTH HEIGHT");
    // Compared as text, so "010" for x does not match a control at 10.
    const std::string want = a[2] + " " + a[3] + " " + a[4] + " " + a[5];
    const std::string found = std::to_string(c->at.x) + " " + std::to_string(c->at.y) + " " +
                              std::to_string(c->at.width) + " " + std::to_string(c->at.height);
    return state(found == want, "at " + want, "at " + found);
  }
  if (what == "rows") {
    if (a.size() != 3) return Outcome::Failed("usage: expect rows CONTROL N");
    // Also a text comparison: "03" never matches 3 rows.
    const std::string n = std::to_string(c->rows.size());
    return state(n == a[2], a[2] + " rows", n + " rows");
  }
  if (what == "row") {
    if (a.size() != 4) return Outcome::Failed("usage: expect row CONTROL N \"A|B|C\"");
    // Rows are 1-based; a missing row waits, as the list may still be filling.
    const int n = std::atoi(a[2].c_str());
    if (n < 1 || static_cast<size_t>(n) > c->rows.size())
      return state(false, "row " + a[2], std::to_string(c->rows.size()) + " rows");
    const std::vector<std::string> cells = ShownRow(*c, static_cast<size_t>(n - 1));
    std::string all;
    for (size_t k = 0; k < cells.size(); ++k) all += (k ? "|" : "") + cells[k];
    return state(all == a[3], "row " + a[2] + " " + Quote(a[3]), Quote(all));
  }
  // Both include ancestors, as in Usable, so a control inside a disabled panel expects "disabled".
  const bool hidden = Hidden(*w, *c);
  const bool disabled = Disabled(*w, *c);
  if (what == "hidden") return state(hidden, "hidden", "visible");
  if (what == "visible") return state(!hidden, "visible", "hidden");
  if (what == "disabled") return state(disabled, "disabled", "enabled");
  if (what == "enabled") return state(!disabled, "enabled", "disabled");
  if (what == "checked") return state(c->checked, "checked", "unchecked");
  if (what == "unchecked") return state(!c->checked, "unchecked", "checked");
  if (what == "focus") {
    // The found name is the focused control's use, which may be empty.
    auto it = w->controls.find(w->focus);
    const std::string found = it == w->controls.end() ? std::string("none") : it->second.use;
    return state(w->focus == c->number, "to have the focus", "the focus on " + found);
  }
  return Outcome::Failed("unknown expectation " + what);
}

// Lists controls in w.order with their kind, use, shown value or text and state flags; rows and
// selection appear only for controls with columns.
void Runner::Dump(const WindowState& w) {
  log_ << "window " << Quote(w.view.caption) << " thread " << w.view.thread;
  if (w.view.show != WindowShow::kNormal) log_ << " " << ShowName(w.view.show);
  log_ << "\n";
  for (int n : w.order) {
    const ControlView& c = w.controls.at(n);
    log_ << "  " << c.number << " " << KindName(c.kind);
    if (!c.use.empty()) log_ << " " << c.use;
    if (ShowsValue(c.kind))
      log_ << " value=" << Quote(Trim(c.value));
    else if (!c.text.empty())
      log_ << " text=" << Quote(c.text);
    if (Hidden(w, c)) log_ << " hidden";
    if (Disabled(w, c)) log_ << " disabled";
    if (c.checked) log_ << " checked";
    if (w.focus == c.number) log_ << " focus";
    if (!c.columns.empty()) log_ << " rows=" << c.rows.size() << " selected=" << c.selected;
    log_ << "\n";
  }
}

// Halts the program with status 1 and waits up to 10 s for it to end before returning the script's
// status 1.
int Runner::Fail(int line, const std::string& problem) {
  log_ << "FAIL line " << line << ": " << problem << "\n";
  host_.Halt(1);
  host_.WaitEnded(kLineTimeoutMs);
  return 1;
}

// Closes the windows from the front, answering any question with its
// default, until the program has ended.
bool Runner::CloseProgram() {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLineTimeoutMs);
  int last_closed = 0;
  while (Clock::now() < deadline) {
    if (!host_.WaitIdle(kLineTimeoutMs)) return false;
    if (host_.Ended()) return true;
    LogNewWaits();
    // Message boxes get their default button; other dialogs get 0 with false, as `file cancel`
    // passes.
    if (auto wait = platform_.PendingWait()) {
      const int value = wait->kind == HeadlessPlatform::WaitKind::kMessage ? wait->message.default_button : 0;
      platform_.Answer(wait->id, value, false);
      continue;
    }
    const int active = platform_.ActiveWindow();
    // Each newly active window gets one close; last_closed keeps a window that stays open from
    // being closed again on every pass.
    if (active != 0 && active != last_closed) {
      Post({.kind = UserInput::Kind::kClose, .window = active});
      last_closed = active;
      continue;
    }
    // The same window again: it kept itself open once; ask once more, then
    // let time run in case it waits for a timer.
    last_closed = 0;
    host_.AdvanceToNextTimer();
  }
  return host_.Ended();
}

int Runner::Run(std::istream& script, std::function<void()> program) {
  // The program starts before the first line is read, so its first window can appear while the
  // first line waits.
  host_.Start(std::move(program));
  std::string text;
  int number = 0;
  while (std::getline(script, text)) {
    ++number;
    ScriptLine line;
    std::string error;
    // A parse error fails the line it occurred on and halts the program.
    if (!ParseScriptLine(text, number, line, error)) return Fail(number, error);
    if (line.verb.empty()) continue;
    // Perform has already logged the failure and halted the program.
    if (!Perform(line)) return 1;
  }
  // The failure is reported at the line after the last one, since no script line caused it.
  if (!CloseProgram()) return Fail(number + 1, "the program did not end when its windows were closed");
  log_ << "ok\n";
  return 0;
}

}  // namespace

int RunScript(std::istream& script, std::ostream& log, std::function<void()> program) {
  // A fresh Runner, and so a fresh platform, for every script.
  Runner runner(log);
  return runner.Run(script, std::move(program));
}

}  // namespace pw::ui
