// The application's data files: record layouts, keys and attributes.
//
// Records are byte buffers with every field at a fixed offset (read and
// written byte by byte, little-endian, REAL unaligned). Field numbers below
// are 1-based positions in a layout; key components use them.
//
//   file      prefix  record  keys  attributes               owner
//   PENWICK   TLY     289     9     ENCRYPT CREATE RECLAIM   GLO:Encrypt
//   CURRENCY  CUR      24     2     ENCRYPT CREATE RECLAIM   GLO:Encrypt
//   PERSON    PER      50     1     ENCRYPT CREATE RECLAIM   GLO:Encrypt
//   PLACE     PLA      50     1     ENCRYPT CREATE RECLAIM   GLO:Encrypt
//   CATEGORY  CAT      50     1     ENCRYPT CREATE RECLAIM   GLO:Encrypt
//   FIRM      FIR      50     1     ENCRYPT CREATE RECLAIM   GLO:Encrypt
//   PASSW     PAS      42     1     ENCRYPT CREATE           fixed text
//   TALLY     TLY2    162     0     RECLAIM                  none (dBase)
//   TALLY133  TLY3    174     9     RECLAIM                  none
//   TALLY134  TLY4    289     9     RECLAIM                  none
//
// The book files and PASSW are opened under their labels; TALLY, TALLY133
// and TALLY134 under the name variables in `glo`. The owner of the book
// files is read from GLO:Encrypt each time they are opened.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "files/file_decl.h"

namespace pw::app {

// Field numbers.
namespace tly {
enum Field : int {
  kDate = 1,
  kComment,
  kCategory,
  kPlace,
  kFirm,
  kPerson,
  kCost,
  kArrival,
  kCurrency,
  kRateCur,
  kFlagCur,
  kFlagArCost,
};
// Keys, in declaration order (index into the file's key list).
enum Key : int {
  kPrimary = 0,
  kKeyDate,
  kKeyCategory,
  kKeyPlace,
  kKeyFirm,
  kKeyPerson,
  kKeyArrival,
  kKeyCost,
  kKeyFlagCur,
};
}  // namespace tly
namespace cur {
enum Field : int { kLongName = 1, kShortName, kFlag };
enum Key : int { kCurrency = 0, kCurFlag };
}  // namespace cur
namespace pas {
enum Field : int { kName = 1, kPassword, kAccess };
}  // namespace pas
namespace tly2 {
enum Field : int { kDate = 1, kComment, kCategory, kPlace, kFirm, kPerson, kCost, kArrival, kFlagArCost };
}  // namespace tly2
// PERSON, PLACE, CATEGORY and FIRM have one field (number 1) and one key (0).

// The declarations (process-wide; the drivers keep their state in them).
files::FileDecl& PenwickFile();
files::FileDecl& CurrencyFile();
files::FileDecl& PersonFile();
files::FileDecl& PlaceFile();
files::FileDecl& CategoryFile();
files::FileDecl& FirmFile();
files::FileDecl& PasswFile();
files::FileDecl& TallyFile();  // dBase export/import layout
files::FileDecl& Tally133File();
files::FileDecl& Tally134File();

// The field's bytes in the file's record buffer.
uint8_t* FieldData(files::FileDecl& file, int field_number);
const files::FieldDecl& FieldOf(const files::FileDecl& file, int field_number);

// The fixed owner text of PASSW (8 characters).
std::string_view PasswOwner();

// Layout names for the command line ("penwick", "currency", "person",
// "place", "category", "firm", "passw", "tally133", "tally134").
struct NamedLayout {
  std::string_view name;
  files::FileDecl& (*file)();
};
std::span<const NamedLayout> NamedLayouts();
// The declaration of a layout name (case ignored); nullptr when unknown.
files::FileDecl* FindLayout(std::string_view name);

}  // namespace pw::app
