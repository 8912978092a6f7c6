// The scripted user: runs a program on the headless platform and performs
// a script's lines in order, as a person at the keyboard would.
//
//   window "CAPTION"                 wait until this window is the active one
//   type CONTROL "TEXT"              enter TEXT into an entry, spin or combo, then leave it
//   press CONTROL                    click a button, check box, radio button or tab
//   choose CONTROL "ITEM"            choose an item of a drop list, option group or list
//   menu CONTROL                     choose a menu item (active window, then the frame)
//   key CONTROL KEY                  press KEY with the focus on CONTROL (key_names.h)
//   select CONTROL N                 highlight row N of a list
//   drag CONTROL N                   drag a list's thumb to N (0..100)
//   message "CAPTION" BUTTON         expect a message box and press BUTTON (a caption
//                                    such as "&Да", or OK Yes No Abort Retry Ignore Cancel Help)
//   popup "ITEM" | popup cancel      choose in the open pop-up menu, or dismiss it
//   file "PATH" | file cancel        answer the open file dialog
//   activate "CAPTION"               bring another window to the front
//   size WIDTH HEIGHT                resize the active window (dialog units)
//   maximize ["CAPTION"]             maximise, iconise or restore the active window
//   iconize ["CAPTION"]              (or the one with this caption)
//   restore ["CAPTION"]
//   close                            the active window's close box
//   dump                             print the active window's controls
//   expect message "CAPTION" "TEXT"  the open message box ("|" between lines)
//   expect box ICON BUTTON           the open message box's icon (none, hand, question,
//                                    exclamation, asterisk, or "NAME") and default button
//   expect text CONTROL "TEXT"       what the control shows, blanks trimmed
//   expect rows CONTROL N            rows of a list
//   expect at CONTROL X Y W H        a control's place and size (dialog units)
//   expect row CONTROL N "A|B|C"     the shown columns of row N, blanks trimmed
//   expect hidden|visible|disabled|enabled|checked|unchecked|focus CONTROL
//                                    (a control on a tab its sheet does not show is hidden)
//   expect title "CAPTION"           the active window's caption
//   expect normal|maximized|iconized the active window's state
//   expect status N "TEXT"           status-bar zone N of the active window
// Blank lines and lines starting with "#" are skipped. In quoted texts \"
// stands for a quote and \\ for a backslash.
//
// Before each line the runner waits (up to 10 s of real time) until every
// procedure waits for the user. A line whose condition is not met yet lets
// time run: the next due timer fires at once, and so on, until the
// condition holds, 10 s of real time pass, or 1000 timer events in a row
// change nothing on screen. A message box or pop-up that opens when the
// next line does not answer it fails the script.
//
// Output: one line per action, one per message box shown; "FAIL line N:
// ..." at the first expectation not met (status 1), else "ok" after the
// program was closed as a user would (status 0).
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace pw::ui {

struct ScriptLine {
  int number = 0;                 // 1-based line in the file
  std::string verb;               // "type", "expect" ...
  std::vector<std::string> args;  // words and unquoted texts, in order
  std::vector<bool> quoted;       // per argument: written in quotes
  std::string text;               // the line as written
};

// Splits one line into words and quoted texts. False (with `error`) for an
// unclosed quote. A blank or comment line gives an empty verb.
bool ParseScriptLine(const std::string& line, int number, ScriptLine& out, std::string& error);

// Runs `program` on the headless platform under the script; returns the
// exit status (0 ok, 1 failed).
int RunScript(std::istream& script, std::ostream& log, std::function<void()> program);

}  // namespace pw::ui
