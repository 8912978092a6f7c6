// penwick-cli brk: looks into keyed (archive) files.
//   brk info FILE [--password P]    header, regions, tables and definitions
//   brk dump FILE [--password P]    records of every table (or of FILE\!TABLE)
//   brk check FILE [--password P]   every invariant of the format; exit 1 at the first fault
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pw::cli {

int RunBrk(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pw::cli
