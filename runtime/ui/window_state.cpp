// A window's place and show state (normal, maximised, iconised).
//
// States and what `Window::at` holds in each:
//   NORMAL     at = the normal place
//   MAXIMIZED  at = the maximised place; `normal` keeps the normal place
//   ICONIZED   at = the normal place; `normal` keeps it too
//   NORMAL -> MAXIMIZED | ICONIZED, MAXIMIZED <-> ICONIZED, either -> NORMAL
//     [ChangeShow: the user through input.cpp, the program through
//      Prop::kMaximize / Prop::kIconize]
// The platform is always told the normal place with the state, so it can
// put a restored window back without asking the engine.
#include "ui/engine.h"
#include "ui/events.h"

namespace pw::ui::detail {
namespace {

int RequestEvent(WindowShow show) {
  switch (show) {
    case WindowShow::kMaximized:
      return kEventMaximize;
    case WindowShow::kIconized:
      return kEventIconize;
    case WindowShow::kNormal:
      break;
  }
  return kEventRestore;
}

int DoneEvent(WindowShow show) {
  switch (show) {
    case WindowShow::kMaximized:
      return kEventMaximized;
    case WindowShow::kIconized:
      return kEventIconized;
    case WindowShow::kNormal:
      break;
  }
  return kEventRestored;
}

}  // namespace

Rect MaximizedPlace(const Window& w) {
  Engine* e = TheEngine();
  if (w.kind == WindowKind::kMdiChild) {
    if (const Window* frame = e->Application()) return {0, 0, frame->at.width, frame->at.height};
  }
  return e->platform().Screen();
}

Rect NormalPlace(const Window& w) { return w.show == WindowShow::kNormal ? w.at : w.normal; }

void SetNormalPlace(Window& w, const Rect& at) {
  w.normal = at;
  if (w.show != WindowShow::kMaximized) w.at = at;
}

void RaisePlaceEvents(Window& w, const Rect& old) {
  Engine* e = TheEngine();
  if (w.at.x != old.x || w.at.y != old.y) e->EnqueueOnce(w, {kEventMoved, 0, 0});
  if (w.at.width != old.width || w.at.height != old.height) e->EnqueueOnce(w, {kEventSized, 0, 0});
}

void ChangeShow(Window& w, WindowShow show, bool by_user) {
  if (w.show == show) return;
  Engine* e = TheEngine();
  const Rect old = w.at;
  const Rect normal = NormalPlace(w);
  if (by_user) e->Enqueue(w, {RequestEvent(show), 0, 0});
  w.show = show;
  w.normal = normal;
  w.at = show == WindowShow::kMaximized ? MaximizedPlace(w) : normal;
  RaisePlaceEvents(w, old);
  e->Enqueue(w, {DoneEvent(show), 0, 0});
}

}  // namespace pw::ui::detail
