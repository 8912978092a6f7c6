// penwick-cli dbf: dBase IV files, read through the runtime's dBase driver
// with a declaration made from the file's own columns.
//   dbf info FILE   header and columns
//   dbf dump FILE   one record per line, tab-separated (deleted records left out)
// FILE may leave out ".dbf". Exit 2 for a usage error or a file that cannot
// be opened (a damaged file gives "36 Invalid Data File"), 1 when reading
// fails midway.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pw::cli {

int RunDbf(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pw::cli
