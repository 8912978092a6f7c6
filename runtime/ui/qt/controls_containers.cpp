// Sheets and their tabs, menus and menu items, toolbars.
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>

#include "ui/qt/control_kinds.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/window_host.h"

namespace pw::ui::qt {
namespace {

// ---- Sheets and tabs ---------------------------------------------------------------

class SheetItem : public ControlItem {
 public:
  SheetItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    tabs_ = new QTabWidget(ParentArea());
    // The tab bar carries the sheet's control number and window id, as ListItem does for its view.
    tabs_->tabBar()->setProperty("pwControl", v.number);
    tabs_->tabBar()->setProperty("pwWindow", w.id());
    SetWidget(tabs_);
    // The user's choice of a tab is reported; the engine's view then marks
    // the tab current, which is already what shows.
    QObject::connect(tabs_, &QTabWidget::currentChanged, [this](int index) {
      // Changes made by the engine's view run with applying_ set and are not reported. An index
      // below zero means no tab is left to show.
      if (applying_ || index < 0) return;
      // The page carries the tab control's own number, because TabItem made the page its widget.
      // The click is therefore reported for the tab, not for the sheet.
      const int tab = tabs_->widget(index)->property("pwControl").toInt();
      UserInput in;
      in.kind = UserInput::Kind::kClick;
      in.control = tab;
      // Posting through the window, rather than through Post, keeps the tab's number as the
      // control instead of the sheet's.
      window_.Post(in);
    });
  }
  QTabWidget* tabs() const { return tabs_; }
  QWidget* FocusTarget() const override { return tabs_->tabBar(); }
  // Runs `change` without reporting the tab changes it makes.
  template <typename F>
  void Quietly(F&& change) {
    // The old flag is restored rather than cleared, so a nested Quietly does not re-enable
    // reporting while an outer one is still running.
    const bool was = applying_;
    applying_ = true;
    change();
    applying_ = was;
  }

 protected:
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    if (!before || before->flags != now.flags)
      tabs_->tabBar()->setFocusPolicy((now.flags & kControlSkip) ? Qt::ClickFocus : Qt::StrongFocus);
  }

 private:
  QTabWidget* tabs_;
  bool applying_ = false;
};

class TabItem : public ControlItem {
 public:
  TabItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    // A tab whose parent is not a sheet gets a null sheet_ and is handled as a plain area
    // everywhere below.
    sheet_ = dynamic_cast<SheetItem*>(p);
    // The page is created without a parent. addTab moves it into the tab widget, and the branch
    // below moves it otherwise.
    page_ = new QWidget;
    SetWidget(page_);
    if (sheet_) {
      // Adding the first tab makes it current, and that change is emitted. Quietly keeps it from
      // being reported as a user's click.
      sheet_->Quietly([&] { sheet_->tabs()->addTab(page_, ToQString(v.text)); });
    } else {
      page_->setParent(ParentArea());  // a tab outside a sheet is a plain area
    }
  }
  QWidget* ChildArea() const override { return page_; }
  QWidget* FocusTarget() const override { return nullptr; }
  // Every page of a sheet takes the place of the one showing (a page not
  // yet shown has no place of its own).
  QPoint ChildOrigin() const override {
    QWidget* shown = sheet_ ? sheet_->tabs()->currentWidget() : nullptr;
    QWidget* client = window_.client();
    // The base origin is used when there is no sheet, no current page, or the current page is not
    // yet inside the window's client area.
    if (!shown || !client->isAncestorOf(shown)) return ControlItem::ChildOrigin();
    return shown->mapTo(client, QPoint(0, 0));
  }

 protected:
  // Inside a sheet the tab widget sets the page's geometry and visibility, so Apply leaves them
  // alone.
  bool Placeable() const override { return sheet_ == nullptr; }
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    if (!sheet_ || !page_) return;
    QTabWidget* tabs = sheet_->tabs();
    const int index = tabs->indexOf(page_);
    // A page that is no longer in the tab widget gets no tab updates.
    if (index < 0) return;
    sheet_->Quietly([&] {
      if (!before || before->text != now.text) tabs->setTabText(index, ToQString(now.text));
      if (!before || before->tip != now.tip) tabs->setTabToolTip(index, ToQString(now.tip));
      if (!before || before->hidden != now.hidden) tabs->setTabVisible(index, !now.hidden);
      if (!before || before->disabled != now.disabled) tabs->setTabEnabled(index, !now.disabled);
      // Only a checked tab is made current. An unchecked view never moves the selection away from
      // a tab.
      if (now.checked && tabs->currentIndex() != index) tabs->setCurrentIndex(index);
    });
  }

 private:
  SheetItem* sheet_ = nullptr;
  QWidget* page_ = nullptr;
};

// ---- Menus -----------------------------------------------------------------------

class MenuItem : public ControlItem {
 public:
  MenuItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    QMenu* parent_menu = p ? p->Menu() : nullptr;
    // A menu nests in its parent item's menu when the parent has one. Otherwise it goes on the
    // window's menu bar.
    QWidget* owner = parent_menu ? static_cast<QWidget*>(parent_menu) : w.MenuBar();
    menu_ = new QMenu(ToQString(v.text), owner);
    if (parent_menu)
      parent_menu->addMenu(menu_);
    else
      w.MenuBar()->addMenu(menu_);
    QObject::connect(menu_->menuAction(), &QAction::hovered,
                     [this] { window_.ShowTransientMessage(ToQString(view_.msg)); });
    // The status message set on hover is cleared when the menu closes.
    QObject::connect(menu_, &QMenu::aboutToHide, [this] { window_.ShowTransientMessage({}); });
  }
  // The QPointer is null if Qt has already deleted the menu with its owner, and deleting null does
  // nothing.
  ~MenuItem() override { delete menu_.data(); }
  QMenu* Menu() const override { return menu_; }
  QAction* Action() const override { return menu_ ? menu_->menuAction() : nullptr; }
  QWidget* FocusTarget() const override { return nullptr; }

 protected:
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    if (!menu_) return;
    if (!before || before->text != now.text) menu_->setTitle(ToQString(now.text));
    // Enabled and visible are set on every view, whether or not they changed.
    menu_->menuAction()->setEnabled(!now.disabled);
    menu_->menuAction()->setVisible(!now.hidden);
  }

 private:
  QPointer<QMenu> menu_;
};

class MenuActionItem : public ControlItem {
 public:
  MenuActionItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    QMenu* parent_menu = p ? p->Menu() : nullptr;
    QWidget* owner = parent_menu ? static_cast<QWidget*>(parent_menu) : w.MenuBar();
    action_ = new QAction(ToQString(v.text), owner);
    // An item with empty text is a separator. ApplyKind keeps this in step when the text changes.
    action_->setSeparator(v.text.empty());
    owner->addAction(action_);
    QObject::connect(action_, &QAction::triggered, [this] { Triggered(); });
    QObject::connect(action_, &QAction::hovered,
                     [this] { window_.ShowTransientMessage(ToQString(view_.msg)); });
  }
  ~MenuActionItem() override { delete action_.data(); }
  QAction* Action() const override { return action_; }
  QWidget* FocusTarget() const override { return nullptr; }

 protected:
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    if (!action_) return;
    if (!before || before->text != now.text) {
      action_->setText(ToQString(now.text));
      action_->setSeparator(now.text.empty());
    }
    // An item becomes checkable the first time a view checks it and stays checkable afterwards.
    if (now.checked) action_->setCheckable(true);
    action_->setChecked(now.checked);
    action_->setEnabled(!now.disabled);
    action_->setVisible(!now.hidden);
  }

 private:
  void Triggered() {
    // Arranging the MDI children is the platform's own business.
    if (QMdiArea* mdi = window_.mdi_area()) {
      if (view_.std_action == StdAction::kWindowCascade) mdi->cascadeSubWindows();
      if (view_.std_action == StdAction::kWindowTile) mdi->tileSubWindows();
    }
    // Qt has already toggled a checkable action on trigger. Resetting it to the view's state
    // leaves the check mark to the engine's next view.
    if (action_ && action_->isCheckable()) action_->setChecked(view_.checked);
    window_.ShowTransientMessage({});
    // The engine is told about the click after any cascade or tile, and after the status message
    // is cleared.
    Post({.kind = UserInput::Kind::kClick});
  }

  QPointer<QAction> action_;
};

// ---- Toolbars --------------------------------------------------------------------

class ToolbarItem : public ControlItem {
 public:
  ToolbarItem(WindowHost& w, const ControlView& v, ControlItem* p) : ControlItem(w, v, p) {
    // The toolbar gets no parent here. AddToolBar gives it to the window, and the destructor
    // deletes it through the QPointer.
    bar_ = new QToolBar;
    bar_->setMovable(false);
    bar_->setFloatable(false);
    area_ = new QWidget;
    // Contained controls are placed inside this one area, relative to the toolbar.
    bar_->addWidget(area_);
    w.AddToolBar(bar_);
  }
  ~ToolbarItem() override { delete bar_.data(); }
  QWidget* ChildArea() const override { return area_; }
  bool ChildrenRelative() const override { return true; }
  QWidget* FocusTarget() const override { return nullptr; }

 protected:
  // The window lays out the toolbar, so Apply never sets its geometry.
  bool Placeable() const override { return false; }
  void ApplyKind(const ControlView& now, const ControlView* before) override {
    if (!bar_) return;
    if (!before || before->at != now.at) {
      const QRect r = window_.units().ToPx(now.at);
      // The area is at least 1x1 px, so a view with zero width or height still adds a widget.
      area_->setFixedSize(std::max(r.width(), 1), std::max(r.height(), 1));
    }
    bar_->setVisible(!now.hidden);
    bar_->setEnabled(!now.disabled);
  }

 private:
  QPointer<QToolBar> bar_;
  QWidget* area_;
};

}  // namespace

std::unique_ptr<ControlItem> MakeSheet(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<SheetItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeTab(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<TabItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeMenu(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<MenuItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeMenuItem(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<MenuActionItem>(w, v, p);
}
std::unique_ptr<ControlItem> MakeToolbar(WindowHost& w, const ControlView& v, ControlItem* p) {
  return std::make_unique<ToolbarItem>(w, v, p);
}

}  // namespace pw::ui::qt
