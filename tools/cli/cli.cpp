#include "cli/cli.h"

namespace pw::cli {

namespace {
constexpr const char* kHelp =
    "usage: penwick-cli COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  eval [--bind NAME=TYPE:VALUE]... EXPRESSION\n"
    "      evaluate an expression and print its value\n"
    "      TYPE: byte, short, long, real, date, string(N), cstring(N),\n"
    "            decimal(D,P), pdecimal(D,P)\n"
    "  format VALUE PICTURE     print FORMAT(VALUE, PICTURE)\n"
    "  deformat TEXT PICTURE    print DEFORMAT(TEXT, PICTURE)\n"
    "  --help                   this text\n";
}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? err : out) << kHelp;
    return args.empty() ? 2 : 0;
  }
  err << "penwick-cli: unknown command '" << args[0] << "'\n" << kHelp;
  return 2;
}

}  // namespace pw::cli
