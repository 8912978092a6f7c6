// The commands of penwick-cli. Each takes its arguments (UTF-8) and returns
// the exit code: 0 success, 2 a usage error or a refused input.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/value.h"

namespace pw::cli {

int RunEval(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunFormat(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunDeformat(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A --bind NAME=TYPE:VALUE argument, with NAME and VALUE in code page 1251.
struct BindArg {
  std::string name;
  TypeCode type = kLong;
  int size = 4;    // bytes for numbers, length for strings
  int places = 0;  // DECIMAL and PDECIMAL
  std::string value;
};
// Parses "NAME=TYPE:VALUE" (already converted to 1251); nullopt with a
// message in `problem` when malformed.
std::optional<BindArg> ParseBind(const std::string& bind_text, std::string& problem);

// UTF-8 argument to 1251; false (with a message on err) when 1251 cannot
// hold it.
bool ToCp1251(const std::string& utf8, std::string& out, std::ostream& err);

}  // namespace pw::cli
