/*
 * Splits one script line into a verb and arguments, recording for each argument whether it was
 * quoted, so callers can tell a quoted "cancel" from the keyword.
 */
#include "ui/headless/script.h"

namespace pw::ui {

bool ParseScriptLine(const std::string& line, int number, ScriptLine& out, std::string& error) {
  out = {};
  out.number = number;
  std::string text = line;
  // Drops a trailing carriage return so that files with CRLF line ends parse the same way.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  out.text = text;
  std::vector<std::string> words;
  std::vector<bool> quoted;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    // '#' starts a comment only before the first word; after that it is an ordinary character.
    if (words.empty() && c == '#') break;
    if (c == '"') {
      std::string word;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
          word += text[i + 1];
          i += 2;
          continue;
        }
        if (text[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        word += text[i++];
      }
      if (!closed) {
        error = "unclosed quote";
        return false;
      }
      words.push_back(std::move(word));
      quoted.push_back(true);
      continue;
    }
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    words.push_back(text.substr(start, i - start));
    quoted.push_back(false);
  }
  if (words.empty()) return true;
  out.verb = words.front();
  out.args.assign(words.begin() + 1, words.end());
  out.quoted.assign(quoted.begin() + 1, quoted.end());
  return true;
}

}  // namespace pw::ui
