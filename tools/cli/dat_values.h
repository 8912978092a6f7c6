// Field values of a data-file record as text, both ways, for dump and load:
// numbers by the runtime's number-to-text rule, DATE as DD.MM.YYYY (an
// empty text for no date), strings without trailing blanks, UTF-8 outside
// and code page 1251 in the record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/record_layout.h"

namespace pw::cli {

// The field's value in `record` as UTF-8 text. Tabs and line ends inside a
// string are shown as blanks, so that one record stays one line.
std::string FieldToText(const files::FieldDecl& field, const uint8_t* record);

// Stores `text` (UTF-8) into the field. false, with the reason in
// `problem`, when the text is not a value of the field's type or does not
// fit; the record is then unchanged.
bool TextToField(const files::FieldDecl& field, std::string_view text, uint8_t* record, std::string* problem);

}  // namespace pw::cli
