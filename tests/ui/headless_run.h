// Runs a test procedure as a whole program under the scripted user, and
// small helpers for tests written in UTF-8 about a runtime that speaks
// code page 1251.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "ui/headless/script.h"

namespace pw::uitest {

struct ScriptResult {
  int status = -1;
  std::string log;
};

inline ScriptResult RunHeadless(const std::string& script, std::function<void()> program) {
  std::istringstream in(script);
  std::ostringstream out;
  ScriptResult r;
  r.status = ui::RunScript(in, out, std::move(program));
  r.log = out.str();
  return r;
}

// UTF-8 test text as runtime text.
inline std::string Cp(std::string_view utf8) {
  std::string out;
  Utf8ToCp1251(utf8, out);
  return out;
}

// Runtime text back as UTF-8, blanks at the end removed.
inline std::string Utf(std::string_view cp1251) {
  while (!cp1251.empty() && cp1251.back() == ' ') cp1251.remove_suffix(1);
  return Cp1251ToUtf8(cp1251);
}

}  // namespace pw::uitest
