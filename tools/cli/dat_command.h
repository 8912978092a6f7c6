// penwick-cli dat: power tools over any data file of the 2.1 format. They
// read the file's own field and key descriptions, so they work on every
// such file, not only the application's.
//   dat info FILE [--owner CODE]                  header, field and key descriptions
//   dat dump FILE [--owner CODE] [--key KEYNAME]  one record per line, tab-separated
//   dat load FILE [--owner CODE] < ROWS.tsv       adds one record per line
//   dat create FILE --layout NAME [--owner CODE]  an empty file of an application layout
//   dat check FILE [--owner CODE]                 exit 0 when sound, else the first problem, exit 1
//   dat rebuild FILE [--owner CODE]               rebuilds every key
// FILE is the name without extension. Exit 2 for a usage error or a file
// that cannot be opened (a wrong owner gives "36 Invalid Data File").
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace pw::cli {

// `load` reads its rows from standard input.
int RunDat(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same with the rows of `load` taken from `in`.
int RunDat(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace pw::cli
