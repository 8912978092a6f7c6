// The driver entries that file declarations name. Each driver library
// defines its entry here, in namespace pw::files (the 2.1-format driver in
// files/dat21/); a program that declares a file with an entry links that
// driver. The data dictionary (app/data_dictionary.cpp) names Dat21Entry.
#pragma once

#include "files/file_decl.h"

namespace pw::files {

// The 2.1-format data-file driver ("Quillon": .DAT, .K00 ..., .MEM).
int Dat21Entry(int op, const OpTarget& target, ArgList& args);

// The native keyed-file driver ("BRACKTON": one .BRK file, several tables).
int BracktonEntry(int op, const OpTarget& target, ArgList& args);

// The dBase IV driver (one .DBF file, no keys): export and old-version import.
int DbaseEntry(int op, const OpTarget& target, ArgList& args);

}  // namespace pw::files
