/*
 * Turns the runtime's questions to the user into requests for the platform layer: texts are
 * converted to UTF-8, the calling thread's current window is attached, and the platform call runs
 * inside UserWait. UserWait gives up the runtime lock through the engine's BeginUserWait and takes
 * it back in EndUserWait, so other procedures run while the user answers. With no engine, no
 * current slot or a halt in progress, it returns the fallback without calling the platform. Each
 * answer is checked against what was offered before it is returned.
 */
#include "ui/dialogs.h"

#include "core/locale.h"
#include "ui/engine.h"

namespace pw::ui {

using detail::CurrentSlot;
using detail::Engine;
using detail::TheEngine;

namespace {

// Runs a wait for the user with the runtime lock released; `fallback`
// answers at once when there is no program or it is halting.
template <typename F>
auto UserWait(F&& wait, decltype(wait()) fallback) {
  Engine* e = TheEngine();
  const int slot = CurrentSlot();
  // A thread that is not a runtime slot (CurrentSlot -1), or a halting program, never reaches the
  // platform.
  if (!e || slot < 0 || e->Halting()) return fallback;
  e->BeginUserWait(slot);
  auto result = wait();
  e->EndUserWait(slot);
  return result;
}

int ActiveWindowId() {
  detail::Window* w = detail::CurrentWindow();
  return w ? w->id : 0;
}

int ShowBox(std::string_view text, std::string_view caption, MessageIcon icon, std::string_view icon_name,
            int buttons, int default_button) {
  MessageRequest r;
  r.window = ActiveWindowId();
  r.caption = detail::ToUtf8(caption);
  // Copied so that each '|' can become a line break before conversion.
  std::string lines(text);
  for (char& c : lines)
    if (c == '|') c = '\n';
  r.text = detail::ToUtf8(lines);
  r.icon = icon;
  r.icon_name = detail::ToUtf8(icon_name);
  // Only the low eight bits name buttons. With none of them set the box shows OK alone, which also
  // keeps r.buttons non-empty for front() below.
  if ((buttons & 0xFF) == 0) buttons = kButtonOk;
  // Bit k is the k-th button in the fixed order, so buttons 64|1 still show OK first and then
  // Cancel.
  for (int k = 0; k < 8; ++k) {
    if (buttons & (1 << k)) r.buttons.push_back({1 << k, detail::ToUtf8(ButtonCaption(k))});
  }
  // The default starts as the first button shown and is replaced only by a value that is actually
  // shown; for example, default 4 with buttons 1|64 stays 1.
  r.default_button = r.buttons.front().value;
  for (const MessageButtonView& b : r.buttons)
    if (b.value == default_button) r.default_button = default_button;
  const int fallback = r.default_button;
  Engine* e = TheEngine();
  const int answer = UserWait([&] { return e->platform().ShowMessage(r); }, fallback);
  // An answer that matches no shown button, such as one from a cancelled wait, comes back as the
  // default.
  for (const MessageButtonView& b : r.buttons)
    if (b.value == answer) return answer;
  return fallback;
}

}  // namespace

int MessageBox(std::string_view text, std::string_view caption, MessageIcon icon, int buttons,
               int default_button, int) {
  return ShowBox(text, caption, icon, {}, buttons, default_button);
}

int MessageBox(std::string_view text, std::string_view caption, std::string_view icon_name, int buttons,
               int default_button, int) {
  return ShowBox(text, caption, MessageIcon::kNamed, icon_name, buttons, default_button);
}

std::vector<PopupItem> ParsePopup(std::string_view menu) {
  std::vector<PopupItem> items;
  int level = 0;
  int number = 0;
  size_t i = 0;
  // Runs up to i == size so that a token after the last delimiter is still read; an empty menu
  // gives no entries.
  while (i <= menu.size()) {
    size_t end = menu.find_first_of("|{}", i);
    if (end == std::string_view::npos) end = menu.size();
    std::string_view token = menu.substr(i, end - i);
    // '\0' stands for the end of the input here, not for a delimiter.
    const char delimiter = end < menu.size() ? menu[end] : '\0';
    // Empty tokens, as between "||" or after "}", are dropped, except before "{", where an
    // untitled submenu entry is still made.
    if (!token.empty() || delimiter == '{') {
      PopupItem item;
      item.level = level;
      if (token == "-") {
        item.separator = true;
      } else {
        // "~" greys; one "+" or "-" marks a check item (its text may
        // itself start with "-").
        if (!token.empty() && token.front() == '~') {
          item.disabled = true;
          token.remove_prefix(1);
        }
        // Needs more than one character so that a lone "+" stays as text. For example, "-Hi" is
        // unchecked with text "Hi", and "--5" is unchecked with text "-5".
        if (token.size() > 1 && (token.front() == '+' || token.front() == '-')) {
          item.checked = token.front() == '+';
          token.remove_prefix(1);
        }
        item.text = detail::ToUtf8(token);
        // Submenu headers and separators get no number here, so in "A|B{C}|D" the numbers are A 1,
        // C 2, D 3.
        if (delimiter == '{')
          item.submenu = true;
        else
          item.number = ++number;
      }
      items.push_back(std::move(item));
    }
    if (delimiter == '{') ++level;
    // An unmatched "}" is ignored instead of driving the level below zero.
    if (delimiter == '}' && level > 0) --level;
    if (end >= menu.size()) break;
    i = end + 1;
  }
  return items;
}

int Popup(std::string_view menu_text) {
  std::vector<PopupItem> items = ParsePopup(menu_text);
  Engine* e = TheEngine();
  const int window = ActiveWindowId();
  const int answer = UserWait([&] { return e->platform().ShowPopup(window, items); }, 0);
  for (const PopupItem& item : items)
    if (item.number == answer && answer != 0) return item.disabled ? 0 : answer;
  return 0;
}

bool ChooseFile(std::string_view title, std::string& path, std::string_view filter, bool save) {
  FileDialogRequest r;
  r.window = ActiveWindowId();
  r.title = detail::ToUtf8(title);
  r.file = path;
  r.filter = detail::ToUtf8(filter);
  r.save = save;
  Engine* e = TheEngine();
  std::string chosen;
  const bool ok = UserWait([&] { return e->platform().ChooseFile(r, chosen); }, false);
  // path stays as it was when the dialog is cancelled or the program is halting.
  if (ok) path = chosen;
  return ok;
}

bool PrinterSetup() {
  Engine* e = TheEngine();
  const int window = ActiveWindowId();
  return UserWait([&] { return e->platform().PrinterSetup(window); }, false);
}

}  // namespace pw::ui
