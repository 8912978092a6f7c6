// Verification of a data-file family: the header, every record slot, the
// deleted chain and every key file against the records.
#pragma once

#include <string>

#include "cli/dat_family.h"

namespace pw::cli {

// Walks the family read by ReadFamily (under the driver's shared operation
// lock, so a writing station is not seen half way). true when sound;
// otherwise false with the first problem found in `problem`. `note` gets
// what is odd but harmless (bytes past the last counted slot).
bool CheckFamily(const DatFamily& family, std::string* problem, std::string* note = nullptr);

}  // namespace pw::cli
