// Views: a declared, read-mostly record set over one primary file - a
// projection of its fields, read in the order of the key the primary file
// was set to, restricted by a filter expression.
//
// A view is used with the file statements, through its entry (the first
// field of the declaration, as for files): the statements below pack their
// arguments and call Dispatch on the view. The generic engine (ViewEntry)
// first asks the primary file's driver for a view entry of its own
// (QUERY_VIEW); a driver that hands one back takes the declaration over
// until CLOSE.
//
// Invariants of the generic engine:
//  1. Every thread has its own state per declaration (filter, order,
//     position, flags), made by its first operation and freed by CLOSE;
//     a new state starts from the declaration's static filter and order.
//  2. A record is delivered only when the filter, evaluated over the record
//     just read, is true. Key-range limits derived from the filter only let
//     the engine skip records; they are computed afresh at every read, from
//     the bound values as they are then.
//  3. Delivery fills only the projected fields of the primary file's record
//     buffer; a PUT through the view writes the record with its other
//     fields as they are in the file, never as the buffer held them.
//  4. The view's position is the last record it delivered (or a pending
//     start); reads continue from it in either direction, however far the
//     engine read ahead or seeked to find out that nothing else passes.
//
// State of one thread's view:
//   (none) -> CLOSED        [first operation: static filter and order]
//   CLOSED -> OPEN          [OPEN: the primary file must be open]
//   OPEN   -> OPEN          [NEXT, PREVIOUS, RESET, REGET, SET, filter ...]
//   any    -> (none)        [CLOSE]
//
// Filter names: the primary file's fields are bound by their labels
// ("TLY:Date") in a scope over the caller's names, so they are known as
// record fields; every other name is the caller's and counts as
// independent of the record. A caller that binds a record field under
// another name gets a correct but unlimited read.
//
// Callers run under the runtime lock (one thread at a time).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "files/file_decl.h"

namespace pw::files {

// The generic view engine's entry.
int ViewEntry(int op, const OpTarget& target, ArgList& args);

// A view declaration: static, never freed.
struct ViewDeclaration : ViewDecl {
  // 1-based field numbers of the primary file, in delivery order; empty:
  // every field.
  std::span<const uint16_t> projection;
  // The view's files; the first is the primary file (no view joins more).
  std::span<FileDecl* const> files;
  // NUL-terminated static filter and order texts, or nullptr.
  const char* filter = nullptr;
  const char* order = nullptr;

  FileDecl* Primary() const { return files.empty() ? nullptr : files.front(); }
};

// View property codes (SET_PROPERTY, GET_PROPERTY).
enum ViewProperty : int32_t {
  kPropFilter = 31928,  // filter text; empty removes the filter
  kPropOrder = 31974,   // order text: "+TLY:Date,-TLY:Firm" ...
  kPropRead = 29477,    // records read from the primary file since OPEN
  kPropDelivered = 29478,  // records delivered since OPEN
  // 0 (the default): the primary file is marked as read for a view only
  // during each operation (INVIEW ... ENDVIEW around it). 1: the mark stays
  // from the first read until CLOSE.
  kPropKeepMark = 29479,
};

OpTarget ViewTarget(ViewDeclaration& view);

// The statements on a view. Each stores its code as the current error.
int OpenView(ViewDeclaration& view);
int CloseView(ViewDeclaration& view);
int NextView(ViewDeclaration& view);
int PreviousView(ViewDeclaration& view);
int SkipView(ViewDeclaration& view, int32_t count);
// POSITION(view): the text that RESET and REGET take back; empty on error.
std::string PositionView(ViewDeclaration& view);
int ResetView(ViewDeclaration& view, std::string_view position);
int RegetView(ViewDeclaration& view, std::string_view position);
// GET(view, pointer): the record at `pointer` when it passes the filter.
int GetView(ViewDeclaration& view, int32_t pointer);
// RECORDS(view): how many records pass the filter (a full count).
int64_t RecordsView(ViewDeclaration& view);
int PutView(ViewDeclaration& view);
int DeleteView(ViewDeclaration& view);
int HoldView(ViewDeclaration& view);
int HoldView(ViewDeclaration& view, int32_t seconds);
int ReleaseView(ViewDeclaration& view);
int WatchView(ViewDeclaration& view);
int FlushView(ViewDeclaration& view);
// SET(view, key): the view reads in `key`'s order from the key value in
// the primary file's record buffer.
int SetView(ViewDeclaration& view, KeyDecl& key);
// RESET(view, file): the view starts again from the ends of its order.
int ResetViewFile(ViewDeclaration& view, FileDecl& file);
int SetViewProperty(ViewDeclaration& view, int32_t property, std::string_view value);
std::string GetViewProperty(ViewDeclaration& view, int32_t property);
// Shorthands for the filter property.
int SetViewFilter(ViewDeclaration& view, std::string_view filter);

}  // namespace pw::files
