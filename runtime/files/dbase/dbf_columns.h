// Columns of a declared record, and the values between record fields and
// column texts.
//
// A field's column: its external name "NAME=T(w.d)" when it has one (the
// part after '=' may be left out, or give only the type letter), else its
// label after the prefix ("TLY2:Comment" -> COMMENT); names are cut to ten
// characters and put in upper case. Without a type in the external name:
//   STRING(n) C(n)   CSTRING(n), PSTRING(n) C(n - 1)   DATE D(8)
//   BYTE N(3)  SHORT N(6)  USHORT N(5)  LONG N(11)  ULONG N(10)
//   SREAL N(15.4)  REAL N(20.6)  DECIMAL, PDECIMAL(d, p) N(d + 2, p), at most 20 wide
// GROUP fields and fields lying over others have no column; other types
// (TIME, MEMO, arrays ...) cannot be exported (79).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "files/dbase/dbf_format.h"
#include "files/record_layout.h"

namespace pw::files::dbase {

// One declared field and the column that carries it.
struct Binding {
  const FieldDecl* field = nullptr;
  size_t column = 0;  // index into the header's columns
};

// The columns of `layout` in field order. 0, 47 for a field whose column
// cannot be made (bad external name, width or type pairing, duplicate or
// empty name), 79 for a type without a column.
int ColumnsFor(const RecordLayout& layout, std::vector<Column>& columns, std::vector<Binding>& bindings);

// Binds the declared fields to the file's columns by name (without regard
// to case). 0, or 47 when a declared field has no column in the file or a
// column of the wrong kind (a DATE needs a D column; numbers need N, F, L
// or C; texts take any).
int BindColumns(const RecordLayout& layout, const std::vector<Column>& file_columns,
                std::vector<Binding>& bindings);

// Writes one record image (flag byte ' ', then every column; columns
// without a field are blank) from the record buffer. False when a value
// does not fit its column (a number too wide): `image` is then unusable.
bool EncodeRecord(const Header& header, std::span<const Binding> bindings, const uint8_t* record, CodePage cp,
                  std::vector<uint8_t>& image);

// Fills the bound fields of the record buffer from a record image of
// `header.record_length` bytes. Unreadable values (damaged digits or dates)
// read as zero or blank.
void DecodeRecord(const Header& header, std::span<const Binding> bindings, std::span<const uint8_t> image,
                  CodePage cp, uint8_t* record);

}  // namespace pw::files::dbase
