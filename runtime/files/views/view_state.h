// Inside the view engine: one thread's state of one view declaration, and
// the pieces of the engine that work on it. Only files/views/ includes this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/expr.h"
#include "core/value.h"
#include "files/views/view.h"

namespace pw::files::views {

// Where the view stands in its order.
enum class Anchor : uint8_t {
  kStart,    // nothing read yet: the primary file's sequence as it was set
  kPending,  // RESET: the record at `anchor_pos` is the next candidate
  kOn,       // the record at `anchor_pos` was delivered
};

struct ViewState {
  ViewDeclaration* decl = nullptr;
  const void* thread = nullptr;
  uint64_t id = 0;  // trace identity
  bool open = false;
  uint32_t bits = 0;  // the primary file's write and exclusive bits at OPEN

  // Filter: the text, whether it changed since it was compiled, the tree.
  std::string filter_text;
  bool filter_changed = true;
  std::unique_ptr<Expression> filter;
  // References to the primary file's fields (one per field, in layout
  // order), bound by label while the filter compiles.
  std::vector<std::unique_ptr<ValueRef>> fields;

  // Order: the text and its components (signed field numbers).
  std::string order_text;
  std::vector<int32_t> order_components;
  bool order_changed = false;
  // The key the view reads in; nullptr: record order or not known.
  KeyDecl* key = nullptr;
  bool key_known = false;  // false: find it out at the next read

  // Position (see Anchor) and whether the driver's sequence stands there.
  Anchor anchor = Anchor::kStart;
  std::string anchor_pos;
  bool synced = true;
  // The record in the buffer (delivered or fetched): its position, its
  // whole image, and whether the driver's current record is it.
  std::string current_pos;
  std::vector<uint8_t> current_image;
  bool driver_on_current = false;

  bool flush_pending = false;
  bool watch = false;
  bool hold = false;
  int64_t hold_seconds = -1;  // -1: HOLD without a wait
  bool keep_mark = false;     // property 29479
  bool marked = false;        // INVIEW sent, ENDVIEW not yet

  bool trace_on = false;
  std::string trace_path;
  int64_t op_start = 0;

  int64_t read = 0;
  int64_t delivered = 0;
};

// view_filter.cpp: compiles a changed filter (0, 800 or 801) and the order
// text (0 or 76); binds the fields on first use.
int PrepareFilter(ViewState& s);
// Parses an order text into signed field numbers; false when a name is
// not a field of the file.
bool ParseOrder(const FileDecl& file, std::string_view text, std::vector<int32_t>& out);

// view_read.cpp: NEXT / PREVIOUS (deliver = true), SKIP (deliver = false).
int ReadStep(ViewState& s, bool forward, bool deliver);
// RECORDS: counts the passing records; the position is kept.
int CountRecords(ViewState& s, int64_t& count);
// Puts the driver's current record back on the view's current record
// (REGET by position) without changing the caller's projected fields.
int RestoreDriverCurrent(ViewState& s);
// Copies the bytes outside the projection from `image` into the buffer.
void MergeUnprojected(const ViewState& s, const uint8_t* image);
// True when the record in the buffer passes the filter.
bool Passes(const ViewState& s);

// view_entry.cpp: a call to the primary file's driver (no current error).
int FileCall(ViewState& s, int op, ArgList& args, KeyDecl* key = nullptr);

}  // namespace pw::files::views
