// penwick-cli: the command-line tool over the runtime. Arguments and output
// are UTF-8; inside, text is code page 1251.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pw::cli {

// Runs one command line (without the program name); returns the exit code.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pw::cli
