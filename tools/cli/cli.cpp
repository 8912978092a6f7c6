/*
 * Sends a command line to a command runner chosen by its first word and passes along the remaining
 * words. A help word prints the help text to out and exits 0. No arguments, or an unknown command,
 * print the help text to err and exit 2.
 */
#include "cli/cli.h"

#include "cli/brk_command.h"
#include "cli/commands.h"
#include "cli/dat_command.h"
#include "cli/dbf_command.h"

namespace pw::cli {

namespace {
// This one text covers every command's arguments, so it has to be kept in step with each runner's
// parsing.
constexpr const char* kHelp =
    "usage: penwick-cli COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  eval [--bind NAME=TYPE:VALUE]... EXPRESSION\n"
    "      evaluate an expression and print its value\n"
    "      TYPE: byte, short, long, real, date (a day number), string(N),\n"
    "            cstring(N), decimal(D,P), pdecimal(D,P)\n"
    "  format VALUE PICTURE     print FORMAT(VALUE, PICTURE)\n"
    "  deformat TEXT PICTURE    print DEFORMAT(TEXT, PICTURE)\n"
    "  dat info FILE [--owner CODE]          header, field and key descriptions\n"
    "  dat dump FILE [--owner CODE] [--key KEYNAME]\n"
    "                                        records, tab-separated, one per line\n"
    "  dat load FILE [--owner CODE] < ROWS.tsv   add one record per line\n"
    "  dat create FILE --layout NAME [--owner CODE]\n"
    "                                        an empty file of an application layout\n"
    "  dat check FILE [--owner CODE]         verify the file and its keys\n"
    "  dat rebuild FILE [--owner CODE]       rebuild every key\n"
    "  brk info FILE [--password P]   header, regions and tables of an archive file\n"
    "  brk dump FILE [--password P]   every table's records (FILE may carry \"\\!TABLE\")\n"
    "  brk check FILE [--password P]  verify the file; exit 1 at the first problem\n"
    "  dbf info FILE            header and columns of a dBase file\n"
    "  dbf dump FILE            its records, tab-separated, one per line\n"
    "  --help                   this text\n"
    "\n"
    "Text on the command line and in the output is UTF-8.\n";
}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kHelp;
    return 2;
  }
  const std::string& command = args[0];
  // The command word is dropped, so each runner sees its own verb (for example "info" for dat) at
  // index 0.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") {
    out << kHelp;
    return 0;
  }
  if (command == "eval") return RunEval(rest, out, err);
  if (command == "format") return RunFormat(rest, out, err);
  if (command == "deformat") return RunDeformat(rest, out, err);
  if (command == "brk") return RunBrk(rest, out, err);
  if (command == "dat") return RunDat(rest, out, err);
  if (command == "dbf") return RunDbf(rest, out, err);
  // An unknown command is echoed as typed and followed by the full help text.
  err << "penwick-cli: unknown command '" << command << "'\n" << kHelp;
  return 2;
}

}  // namespace pw::cli
