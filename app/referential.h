// Keeping the transactions consistent when a lookup value is renamed or
// deleted: every write runs inside one driver transaction over the files it
// touches, and any failure rolls all of them back.
#pragma once

#include <cstdint>

#include "app/file_open.h"

namespace pw::app {

// SAV: the key values of the lookup record being changed, taken before the
// user edits it (blank-padded 1251 text).
struct SavedKeys {
  char category[50];
  char place[50];
  char person[50];
  char firm[50];
  char short_name[3];
  uint8_t flag = 0;
};
SavedKeys& Sav();

// Keeps ERRORCODE(), ERROR() and the file error in the four save globals
// before a message can change them.
void RISaveError();

// Copies the key values of the current record of `file` into Sav() (only
// the lookup files and CURRENCY have any).
void RISnap(BookFile file);

// Deletes the current record of `file`; for CATEGORY, PLACE, PERSON and FIRM
// the value is blanked in every transaction first. 0 ok, 1 failed (nothing
// changed).
int32_t RIDelete(BookFile file);

// Writes the current record of `file`; when a lookup value (or the currency
// and its flag) changed against Sav(), every transaction holding the old
// value takes the new one. 0 ok, 1 failed (nothing changed), 2 the record
// was changed by another station (it is read again).
int32_t RIUpdate(BookFile file, bool from_form = false);

}  // namespace pw::app
