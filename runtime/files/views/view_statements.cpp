// The file statements on a view: each packs its arguments and dispatches
// to the view's entry, which leaves the code as the current error.
#include "files/dispatch.h"
#include "files/views/view.h"

namespace pw::files {
namespace {

// Every statement goes through here: the view is wrapped as a target together with its primary
// file, and the dispatcher's return code comes back unchanged.
int ViewOp(int op, ViewDeclaration& view, ArgList& args) { return Dispatch(op, ViewTarget(view), args); }
// Overload for statements without arguments; an empty ArgList is still passed, so the dispatcher
// always receives a list.
int ViewOp(int op, ViewDeclaration& view) {
  ArgList args;
  return ViewOp(op, view, args);
}

}  // namespace

// The target carries both the view and the file it reads through, so the dispatcher gets both with
// each call.
OpTarget ViewTarget(ViewDeclaration& view) {
  OpTarget target;
  target.view = &view;
  target.file = view.Primary();
  return target;
}

int OpenView(ViewDeclaration& view) { return ViewOp(kOpOpen, view); }
int CloseView(ViewDeclaration& view) { return ViewOp(kOpClose, view); }
int NextView(ViewDeclaration& view) { return ViewOp(kOpNext, view); }
int PreviousView(ViewDeclaration& view) { return ViewOp(kOpPrevious, view); }
int SkipView(ViewDeclaration& view, int32_t count) {
  ArgList args;
  args.AddNumber(count);
  return ViewOp(kOpSkip, view, args);
}
// The position text is taken only when the dispatch returns 0. Any other code gives an empty
// string, which also comes back from a success that left result_text empty.
std::string PositionView(ViewDeclaration& view) {
  ArgList args;
  return ViewOp(kOpPositionFile, view, args) == 0 ? std::move(args.result_text) : std::string();
}
int ResetView(ViewDeclaration& view, std::string_view position) {
  ArgList args;
  args.AddText(position);
  return ViewOp(kOpResetFile, view, args);
}
int RegetView(ViewDeclaration& view, std::string_view position) {
  ArgList args;
  args.AddText(position);
  return ViewOp(kOpRegetFile, view, args);
}
int GetView(ViewDeclaration& view, int32_t pointer) {
  ArgList args;
  args.AddNumber(pointer);
  return ViewOp(kOpGetFilePtr, view, args);
}
// A nonzero return yields 0 records, the same result as a successful count of zero.
int64_t RecordsView(ViewDeclaration& view) {
  ArgList args;
  return ViewOp(kOpRecordsFile, view, args) == 0 ? args.result_number : 0;
}
int PutView(ViewDeclaration& view) { return ViewOp(kOpPut, view); }
int DeleteView(ViewDeclaration& view) { return ViewOp(kOpDelete, view); }
int HoldView(ViewDeclaration& view) { return ViewOp(kOpHoldFile, view); }
// The timed hold uses its own operation code rather than an extra argument to kOpHoldFile.
int HoldView(ViewDeclaration& view, int32_t seconds) {
  ArgList args;
  args.AddNumber(seconds);
  return ViewOp(kOpHoldFileSec, view, args);
}
int ReleaseView(ViewDeclaration& view) { return ViewOp(kOpRelease, view); }
int WatchView(ViewDeclaration& view) { return ViewOp(kOpWatch, view); }
int FlushView(ViewDeclaration& view) { return ViewOp(kOpFlush, view); }
int SetView(ViewDeclaration& view, KeyDecl& key) {
  ArgList args;
  args.AddKey(&key);
  return ViewOp(kOpSetView, view, args);
}
int ResetViewFile(ViewDeclaration& view, FileDecl& file) {
  ArgList args;
  args.AddFile(&file);
  return ViewOp(kOpResetViewFile, view, args);
}
int SetViewProperty(ViewDeclaration& view, int32_t property, std::string_view value) {
  ArgList args;
  // AddNumber returns the list, so the text is chained after it; the property number goes first
  // and the value second.
  args.AddNumber(property).AddText(value);
  return ViewOp(kOpSetProperty, view, args);
}
std::string GetViewProperty(ViewDeclaration& view, int32_t property) {
  ArgList args;
  args.AddNumber(property);
  return ViewOp(kOpGetProperty, view, args) == 0 ? std::move(args.result_text) : std::string();
}
// The filter goes through the general property path with kPropFilter and shares SetViewProperty's
// return code.
int SetViewFilter(ViewDeclaration& view, std::string_view filter) {
  return SetViewProperty(view, kPropFilter, filter);
}

}  // namespace pw::files
