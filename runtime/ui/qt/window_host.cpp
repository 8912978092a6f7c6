#include "ui/qt/window_host.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <deque>
#include <functional>

#include "ui/events.h"
#include "ui/qt/control_item.h"
#include "ui/qt/gui_host.h"
#include "ui/qt/key_codes.h"
#include "ui/qt/qt_text.h"

namespace pw::ui::qt {
namespace {

// A window's top-level widget: reports the close box, moves, resizes and
// activation to its host instead of acting on them.
template <typename Base>
class Hosted : public Base {
 public:
  explicit Hosted(WindowHost* host) : host_(host) {}
  void Detach() { host_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (!host_) {
      Base::closeEvent(e);
      return;
    }
    e->ignore();
    host_->OnCloseBox();
  }
  void moveEvent(QMoveEvent* e) override {
    Base::moveEvent(e);
    if (host_) host_->OnGeometryChanged();
  }
  void resizeEvent(QResizeEvent* e) override {
    Base::resizeEvent(e);
    if (host_) host_->OnGeometryChanged();
  }
  void changeEvent(QEvent* e) override {
    Base::changeEvent(e);
    if (host_ && e->type() == QEvent::ActivationChange && this->isActiveWindow()) host_->OnActivated();
    if (host_ && e->type() == QEvent::WindowStateChange) host_->OnStateChanged();
  }

 private:
  WindowHost* host_;
};

void DetachTop(QWidget* top) {
  if (auto* w = dynamic_cast<Hosted<QMainWindow>*>(top)) w->Detach();
  if (auto* w = dynamic_cast<Hosted<QMdiSubWindow>*>(top)) w->Detach();
  if (auto* w = dynamic_cast<Hosted<QWidget>*>(top)) w->Detach();
}

bool ReportsFocus(Qt::FocusReason reason) {
  switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
    case Qt::MouseFocusReason:
      return true;
    default:  // window activation, pop-ups, the menu bar: the focus comes back
      return false;
  }
}

}  // namespace

// Keys and focus of the window's controls, and moves of the areas that
// hold controls (a tab page is laid out by its sheet, late).
class WindowEvents : public QObject {
 public:
  explicit WindowEvents(WindowHost& host) : host_(host) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    switch (event->type()) {
      case QEvent::KeyPress: {
        // A key a child did not use travels up to its parents: act only
        // where it started.
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus != widget) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // With no control focused, keys go to the window itself.
        if (widget == host_.client() || widget == host_.top()) return host_.OnClientKey(*key);
        ControlItem* item = ItemOf(widget);
        const int code = KeyCode(*key);
        return item && code != 0 && item->Key(*key, code);
      }
      case QEvent::FocusIn:
        if (ControlItem* item = ItemOf(widget))
          OnFocusIn(*item, static_cast<QFocusEvent*>(event)->reason());
        CommitLeft();
        return false;
      case QEvent::FocusOut:
        // The field's text is reported after the focus change that left it,
        // so a field the procedure rejects and selects again gets the focus
        // back from the control the user went on to.
        if (ControlItem* item = ItemOf(widget);
            item && ReportsFocus(static_cast<QFocusEvent*>(event)->reason())) {
          CommitLeft();
          left_ = item->number();
          QTimer::singleShot(0, this, [this] { CommitLeft(); });
        }
        return false;
      case QEvent::Move:
      case QEvent::Resize:
        if (ControlItem* item = AreaOwner(widget)) {
          // A sheet lays its pages out as they show: all tabs' controls follow.
          if (item->kind() == ControlKind::kTab && item->parent()) item = item->parent();
          PlaceInside(*item);
        }
        return false;
      default:
        return false;
    }
  }

  bool applying_focus = false;
  bool engine_focus_known = false;
  // Focus moves the user made that the engine has not confirmed yet, oldest
  // first. The engine's confirmation of an older one must not pull the
  // focus back from where the user has gone since.
  std::deque<int> user_moves;

 private:
  ControlItem* ItemOf(QWidget* w) const {
    const QVariant n = w->property("pwControl");
    return n.isValid() ? host_.Control(n.toInt()) : nullptr;
  }
  ControlItem* AreaOwner(QWidget* w) const {
    for (ControlItem* item : host_.Controls())
      if (item->ChildArea() == w) return item;
    return nullptr;
  }
  void PlaceInside(ControlItem& container) {
    for (ControlItem* item : host_.Controls()) {
      for (ControlItem* p = item->parent(); p; p = p->parent()) {
        if (p == &container) {
          item->Place();
          break;
        }
      }
    }
  }
  void CommitLeft() {
    const int left = left_;
    left_ = 0;
    if (ControlItem* item = left ? host_.Control(left) : nullptr) item->Commit();
  }
  void OnFocusIn(ControlItem& item, Qt::FocusReason reason) {
    host_.ShowFocusMessage(item.number());
    if (applying_focus || !engine_focus_known || !ReportsFocus(reason)) return;
    if (reason == Qt::MouseFocusReason && item.ClickReportsFocus()) return;
    user_moves.push_back(item.number());
    item.Post({.kind = UserInput::Kind::kFocus});
  }

  WindowHost& host_;
  int left_ = 0;  // the control the focus left, its text not reported yet
};

WindowHost::WindowHost(GuiHost& gui, const WindowView& view) : gui_(gui), view_(view) {
  view_.controls.clear();
  events_ = std::make_unique<WindowEvents>(*this);
  BuildTop();
  std::vector<ControlItem*> by_level;
  for (const ControlView& c : view.controls) {
    ControlItem* parent = ContainerFor(c, by_level);
    AddControl(c, parent);
    by_level.resize(static_cast<size_t>(std::max(0, c.level)));
    by_level.push_back(items_.back().get());
  }
  LinkPrompts();
  ApplyWindow(view_, true);
}

WindowHost::~WindowHost() {
  closing_ = true;
  if (top_) {
    DetachTop(top_);
    delete top_.data();
  }
  items_.clear();
}

const DialogUnits& WindowHost::units() const { return gui_.units(); }

QMdiSubWindow* WindowHost::subwindow() const { return dynamic_cast<QMdiSubWindow*>(top_.data()); }

void WindowHost::BuildTop() {
  const QFont font = FontFor(view_.font);
  if (view_.kind == WindowKind::kApplication) {
    auto* main = new Hosted<QMainWindow>(this);
    mdi_ = new QMdiArea(main);
    mdi_->setBackground(QApplication::palette().color(QPalette::Dark));
    main->setCentralWidget(mdi_);
    QObject::connect(mdi_, &QMdiArea::subWindowActivated, events_.get(), [this](QMdiSubWindow* sub) {
      if (sub) gui_.UserActivated(sub->property("pwWindow").toInt());
    });
    top_ = main;
    content_ = main;
    client_ = mdi_->viewport();
  } else {
    QWidget* frame = gui_.FrameWidget();
    if (view_.kind == WindowKind::kMdiChild && gui_.Frame()) {
      auto* sub = new Hosted<QMdiSubWindow>(this);
      content_ = new QWidget;
      sub->setWidget(content_);
      sub->setAttribute(Qt::WA_DeleteOnClose, false);
      Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      if (view_.flags & kWindowSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (view_.flags & kWindowResizable) flags |= Qt::WindowMinMaxButtonsHint;
      sub->setWindowFlags(flags);
      gui_.Frame()->mdi_area()->addSubWindow(sub);
      top_ = sub;
    } else {
      auto* dialog = new Hosted<QWidget>(this);
      dialog->setParent(frame, Qt::Dialog);
      Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      if (view_.flags & kWindowSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (view_.flags & kWindowResizable) flags |= Qt::WindowMaximizeButtonHint;
      dialog->setWindowFlags(flags);
      dialog->setWindowModality(view_.modal ? Qt::ApplicationModal : Qt::NonModal);
      top_ = dialog;
      content_ = dialog;
    }
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    client_ = new QWidget;
    layout_->addWidget(client_, 1);
  }
  top_->setFont(font);
  top_->setProperty("pwWindow", view_.id);
  client_->setProperty("pwWindow", view_.id);
  client_->setFocusPolicy(Qt::NoFocus);
  client_->installEventFilter(events_.get());
  top_->installEventFilter(events_.get());
  QIcon icon;
  if (!view_.icon.empty()) icon = QIcon(ToQString(view_.icon));
  if (icon.isNull() && subwindow()) {
    // Without an icon of its own a child would show the toolkit's.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    icon = QIcon(blank);
  }
  if (!icon.isNull()) top_->setWindowIcon(icon);
}

ControlItem* WindowHost::ContainerFor(const ControlView& view,
                                      const std::vector<ControlItem*>& by_level) const {
  if (view.level > 0 && static_cast<size_t>(view.level) <= by_level.size())
    return by_level[static_cast<size_t>(view.level - 1)];
  return view.parent != 0 ? Control(view.parent) : nullptr;
}

void WindowHost::AddControl(const ControlView& view, ControlItem* parent) {
  std::unique_ptr<ControlItem> item = ControlItem::Make(*this, view, parent);
  ControlItem* raw = item.get();
  items_.push_back(std::move(item));
  if (view.number != 0) by_number_[view.number] = raw;
  raw->Apply(view);
  if (QWidget* target = raw->FocusTarget()) {
    target->installEventFilter(events_.get());
    target->setProperty("pwControl", view.number);
    target->setProperty("pwWindow", view_.id);
  }
  if (QWidget* area = raw->ChildArea()) area->installEventFilter(events_.get());
}

void WindowHost::LinkPrompts() {
  for (size_t i = 0; i + 1 < items_.size(); ++i)
    if (items_[i]->kind() == ControlKind::kPrompt) items_[i]->LinkTo(items_[i + 1].get());
}

QMenuBar* WindowHost::MenuBar() {
  if (menu_bar_) return menu_bar_;
  if (auto* main = dynamic_cast<QMainWindow*>(top_.data())) {
    menu_bar_ = main->menuBar();
  } else {
    menu_bar_ = new QMenuBar;
    layout_->insertWidget(0, menu_bar_);
  }
  return menu_bar_;
}

void WindowHost::AddToolBar(QToolBar* bar) {
  if (auto* main = dynamic_cast<QMainWindow*>(top_.data())) {
    main->addToolBar(bar);
  } else {
    layout_->insertWidget(menu_bar_ ? 1 : 0, bar);
  }
  toolbars_.push_back(bar);
}

ControlItem* WindowHost::Control(int number) const {
  const auto it = by_number_.find(number);
  return it == by_number_.end() ? nullptr : it->second;
}

std::vector<ControlItem*> WindowHost::Controls() const {
  std::vector<ControlItem*> out;
  for (const auto& item : items_) out.push_back(item.get());
  return out;
}

void WindowHost::Update(const WindowView& view) {
  WindowView v = view;
  v.controls.clear();
  ApplyWindow(v, false);
}

void WindowHost::ApplyWindow(const WindowView& v, bool first) {
  const WindowView before = view_;
  view_ = v;
  if (first || before.caption != v.caption) top_->setWindowTitle(ToQString(v.caption));
  if (first || before.status_zones != v.status_zones || before.status_texts != v.status_texts)
    ApplyStatusBar();
  const bool show_changed = !first && before.show != v.show;
  if (show_changed) {
    ApplyShow();  // places the window too when it comes back to normal
  } else if (first || before.at != v.at || before.min_width != v.min_width || before.max_width != v.max_width ||
             before.min_height != v.min_height || before.max_height != v.max_height) {
    ApplyGeometry();
  }
}

void WindowHost::ApplyShow() {
  if (!top_ || !shown_) return;
  ShowInState(false);
}

void WindowHost::ShowInState(bool first) {
  // The window system's report of this request comes later: remembered so
  // it is not taken for the user's. A first normal show changes no state.
  if (!first || view_.show != WindowShow::kNormal)
    asked_shows_.push_back({view_.show, std::chrono::steady_clock::now()});
  applying_show_ = true;
  switch (view_.show) {
    case WindowShow::kMaximized:
      top_->showMaximized();
      break;
    case WindowShow::kIconized:
      top_->showMinimized();
      break;
    case WindowShow::kNormal:
      if (first) {
        top_->show();
      } else {
        top_->showNormal();
        ApplyGeometry();
      }
      break;
  }
  applying_show_ = false;
}

void WindowHost::OnStateChanged() {
  if (!top_ || closing_ || applying_show_ || !shown_) return;
  const Qt::WindowStates state = top_->windowState();
  const WindowShow now = (state & Qt::WindowMinimized)   ? WindowShow::kIconized
                         : (state & Qt::WindowMaximized) ? WindowShow::kMaximized
                                                         : WindowShow::kNormal;
  // The window system reports a state change some time after it was asked
  // for, so the report of an earlier request may come after a later request
  // was made: taken for the user's, it would start a ping-pong with the
  // engine. The report of the last request follows. A loaded machine may
  // deliver a report seconds late, hence the generous bound.
  const auto time = std::chrono::steady_clock::now();
  while (!asked_shows_.empty() && time - asked_shows_.front().at > std::chrono::seconds(10))
    asked_shows_.pop_front();
  const auto asked = std::find_if(asked_shows_.begin(), asked_shows_.end(),
                                  [&](const AskedShow& a) { return a.show == now; });
  if (asked != asked_shows_.end()) {
    asked_shows_.erase(asked_shows_.begin(), asked + 1);
    return;
  }
  if (now == view_.show) return;
  asked_shows_.clear();
  view_.show = now;
  UserInput in;
  in.kind = now == WindowShow::kMaximized  ? UserInput::Kind::kMaximize
            : now == WindowShow::kIconized ? UserInput::Kind::kIconize
                                           : UserInput::Kind::kRestore;
  Post(in);
}

void WindowHost::ApplyStatusBar() {
  const bool wanted = !view_.status_zones.empty() || (view_.flags & kWindowStatusBar);
  if (!wanted) return;
  if (!status_) {
    if (auto* main = dynamic_cast<QMainWindow*>(top_.data())) {
      status_ = main->statusBar();
    } else {
      status_ = new QStatusBar;
      layout_->addWidget(status_);
    }
    status_->setSizeGripEnabled(view_.flags & kWindowResizable);
  }
  std::vector<int> zones = view_.status_zones;
  if (zones.empty()) zones.push_back(-1);
  if (zones.size() != zones_.size()) {
    for (QLabel* z : zones_) delete z;
    zones_.clear();
    for (size_t i = 0; i < zones.size(); ++i) {
      auto* label = new QLabel;
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      label->setContentsMargins(2, 0, 2, 0);
      status_->addWidget(label, zones[i] < 0 ? 1 : 0);
      zones_.push_back(label);
    }
  }
  for (size_t i = 0; i < zones.size(); ++i) {
    if (zones[i] >= 0) {
      zones_[i]->setFixedWidth(units().XToPx(zones[i]));
    } else {
      zones_[i]->setMinimumWidth(0);
      zones_[i]->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    QString text = i < view_.status_texts.size() ? ToQString(view_.status_texts[i]) : QString();
    if (i == 0 && !transient_message_.isEmpty()) text = transient_message_;
    else if (i == 0 && !focus_message_.isEmpty()) text = focus_message_;
    zones_[i]->setText(text);
  }
}

QStringList WindowHost::StatusTexts() const {
  QStringList out;
  for (const QLabel* z : zones_) out << z->text();
  return out;
}

int WindowHost::ExtraTop() const {
  if (kind() == WindowKind::kApplication) return 0;
  int extra = menu_bar_ ? menu_bar_->sizeHint().height() : 0;
  for (const QToolBar* bar : toolbars_)
    if (!bar->isHidden()) extra += bar->sizeHint().height();
  return extra;
}

int WindowHost::ExtraBottom() const {
  if (kind() == WindowKind::kApplication) return 0;
  return status_ ? status_->sizeHint().height() : 0;
}

void WindowHost::ApplyGeometry() {
  if (!top_) return;
  const DialogUnits& u = units();
  // Size limits hold for the client area; a window the user may not resize
  // keeps the size it was given.
  const bool resizable = (view_.flags & kWindowResizable) || kind() == WindowKind::kApplication;
  if (kind() != WindowKind::kApplication) {
    const QSize size(u.XToPx(view_.at.width), u.YToPx(view_.at.height));
    if (!resizable) {
      client_->setFixedSize(size);
    } else {
      client_->setMinimumSize(view_.min_width > 0 ? u.XToPx(view_.min_width) : 0,
                              view_.min_height > 0 ? u.YToPx(view_.min_height) : 0);
      client_->setMaximumSize(view_.max_width > 0 ? u.XToPx(view_.max_width) : QWIDGETSIZE_MAX,
                              view_.max_height > 0 ? u.YToPx(view_.max_height) : QWIDGETSIZE_MAX);
    }
  }
  // A maximised or iconised window keeps its normal place for later.
  if (view_.show != WindowShow::kNormal && shown_) return;
  if (ShownRect() == view_.at && shown_) return;
  applying_geometry_ = true;
  const QRect r = u.ToPx(view_.at);
  const int top = ExtraTop(), bottom = ExtraBottom();
  if (kind() == WindowKind::kApplication) {
    top_->setGeometry(r);
  } else if (QMdiSubWindow* sub = subwindow()) {
    // The title bar and frame stay inside the MDI area.
    const QMargins m = sub->contentsMargins();
    QRect outer(r.x() - m.left(), r.y() - m.top() - top, r.width() + m.left() + m.right(),
                r.height() + m.top() + m.bottom() + top + bottom);
    outer.moveTo(std::max(outer.x(), 0), std::max(outer.y(), 0));
    sub->setGeometry(outer);
  } else {
    // The menu bar above the client area stays on the screen.
    QRect outer(r.x(), r.y() - top, r.width(), r.height() + top + bottom);
    if (const QScreen* screen = top_->screen()) {
      const QRect avail = screen->availableGeometry();
      outer.moveTo(std::max(outer.x(), avail.x()), std::max(outer.y(), avail.y()));
    }
    top_->setGeometry(outer);
  }
  applying_geometry_ = false;
}

Rect WindowHost::ShownRect() const {
  if (!top_) return view_.at;
  const DialogUnits& u = units();
  const int top = ExtraTop(), bottom = ExtraBottom();
  if (kind() == WindowKind::kApplication) return u.ToDu(top_->geometry());
  QRect g = top_->geometry();
  if (QMdiSubWindow* sub = subwindow()) g = g.marginsRemoved(sub->contentsMargins());
  return u.ToDu(QRect(g.x(), g.y() + top, g.width(), g.height() - top - bottom));
}

void WindowHost::Show() {
  if (!top_) return;
  ApplyGeometry();
  shown_ = true;
  ShowInState(true);
}

void WindowHost::Close() {
  closing_ = true;
  if (top_) DetachTop(top_);
}

void WindowHost::UpdateControl(const ControlView& view) {
  if (view.number == 0) return;  // an unnamed menu: nothing can change it
  if (ControlItem* item = Control(view.number)) {
    item->Apply(view);
    return;
  }
  AddControl(view, view.parent != 0 ? Control(view.parent) : nullptr);
  LinkPrompts();
}

void WindowHost::RemoveControl(int number) {
  ControlItem* gone = Control(number);
  if (!gone) return;
  // Controls inside a removed container go with it.
  std::vector<ControlItem*> doomed{gone};
  for (const auto& item : items_)
    for (ControlItem* p = item->parent(); p; p = p->parent())
      if (p == gone) {
        doomed.push_back(item.get());
        break;
      }
  for (ControlItem* d : doomed) by_number_.erase(d->number());
  // Children first, so no item outlives the container its widget is in.
  for (size_t i = items_.size(); i-- > 0;)
    if (std::find(doomed.begin(), doomed.end(), items_[i].get()) != doomed.end())
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
}

void WindowHost::SetFocus(int number) {
  events_->engine_focus_known = true;
  std::deque<int>& moves = events_->user_moves;
  if (const auto it = std::find(moves.begin(), moves.end(), number); it != moves.end()) {
    moves.erase(moves.begin(), it + 1);
    if (!moves.empty()) return;  // the user has gone on; that move is on its way
  } else {
    moves.clear();  // the procedure chose: its choice stands
  }
  ShowFocusMessage(number);
  ControlItem* item = Control(number);
  QWidget* target = item ? item->FocusTarget() : nullptr;
  if (!target || target->hasFocus()) return;
  events_->applying_focus = true;
  target->setFocus(Qt::OtherFocusReason);
  events_->applying_focus = false;
}

void WindowHost::Post(UserInput input) const {
  input.window = view_.id;
  gui_.Post(input);
}

void WindowHost::ShowFocusMessage(int control) {
  const ControlItem* item = Control(control);
  const QString msg = item ? ToQString(item->view().msg) : QString();
  WindowHost* bar = gui_.StatusBarWindow(*this);
  if (!bar) return;
  bar->focus_message_ = msg;
  bar->ApplyStatusBar();
}

void WindowHost::ShowTransientMessage(const QString& text) {
  WindowHost* bar = gui_.StatusBarWindow(*this);
  if (!bar) return;
  bar->transient_message_ = text;
  bar->ApplyStatusBar();
}

void WindowHost::OnCloseBox() {
  if (closing_) return;
  Post({.kind = UserInput::Kind::kClose});
}

void WindowHost::OnGeometryChanged() {
  if (applying_geometry_ || !shown_ || closing_ || geometry_post_pending_) return;
  // A drag moves the window many times in one go; report where it ends up.
  geometry_post_pending_ = true;
  QTimer::singleShot(0, events_.get(), [this] {
    geometry_post_pending_ = false;
    if (closing_ || !top_ || top_->isMaximized() || top_->isMinimized()) return;
    const Rect at = ShownRect();
    if (at == view_.at) return;
    view_.at = at;
    UserInput in;
    in.kind = UserInput::Kind::kMoveSize;
    in.at = at;
    Post(in);
  });
}

void WindowHost::OnActivated() {
  if (closing_) return;
  if (first_activation_) {
    first_activation_ = false;
    return;
  }
  int id = view_.id;
  if (mdi_) {
    if (QMdiSubWindow* sub = mdi_->activeSubWindow()) id = sub->property("pwWindow").toInt();
  }
  gui_.UserActivated(id);
}

bool WindowHost::OnClientKey(const QKeyEvent& event) {
  const int code = KeyCode(event);
  if (code == 0 || !IsCommandKey(code)) return false;
  UserInput in;
  in.kind = UserInput::Kind::kKey;
  in.key = code;
  in.character = TypedCharacter(event);
  Post(in);
  const int key = code & kKeyCodeMask;
  return key == kEnterKey || key == kEscKey;
}

}  // namespace pw::ui::qt
