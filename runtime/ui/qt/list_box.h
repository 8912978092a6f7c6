// The list box: rows formatted by the engine, shown in the columns of the
// list's format, with the row the engine highlights.
//
// The engine owns the list's state: the rows, the highlighted row and the
// scroll bar's thumb. The widget never moves the highlight or scrolls a
// page-loaded (immediate) list by itself; it reports clicks, keys, wheel
// turns and scroll-bar moves as user input and shows what comes back.
// A page-loaded list has its own vertical scroll bar (0..100) whose
// actions become the scroll events; its rows are sized so that the
// engine's row count fills the list.
#pragma once

#include <QtCore/QAbstractTableModel>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

#include "ui/platform.h"
#include "ui/qt/dialog_units.h"

class QTableView;
class QScrollBar;

namespace pw::ui::qt {

class ListModel : public QAbstractTableModel {
 public:
  // Extra data roles of a cell (QColor; invalid: the palette's colour).
  enum Role { kSelectedForeground = Qt::UserRole + 1, kSelectedBackground };

  explicit ListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  void Set(const std::vector<ListColumnView>& columns,
           const std::vector<std::vector<ListCell>>& rows, int selected);
  int selected() const { return selected_; }
  const std::vector<ListColumnView>& columns() const { return columns_; }
  // The first column with a width (the one a drop list shows), 0 when none.
  int FirstShownColumn() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const ListCell* Cell(const QModelIndex& index) const;

  std::vector<ListColumnView> columns_;
  std::vector<std::vector<ListCell>> rows_;
  int selected_ = 0;
};

// Paints cells with their colours, the column's alignment and indent, the
// engine's highlighted row and the column's right border.
class ListDelegate : public QStyledItemDelegate {
 public:
  ListDelegate(const DialogUnits& units, QObject* parent)
      : QStyledItemDelegate(parent), units_(units) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  DialogUnits units_;
};

class ListBox : public QWidget {
 public:
  // `post` receives the user's actions (window and control are filled in
  // by the caller).
  ListBox(const DialogUnits& units, std::function<void(UserInput)> post, QWidget* parent);
  ~ListBox() override;

  void Apply(const ControlView& view);
  QTableView* view() const { return view_; }
  // The engine's scroll bar; nullptr for a list that scrolls by itself.
  QScrollBar* scroll_bar() const;
  ListModel* model() const { return model_; }
  // The row (1-based) at a point of the view's viewport, 0 none.
  int RowAt(const QPoint& viewport_pos) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool Immediate() const;
  void LayOut();
  void ApplyColumns();
  void OnScrollAction(int action);
  void PostScroll(int event, int thumb = 0);

  DialogUnits units_;
  std::function<void(UserInput)> post_;
  ListModel* model_;
  QTableView* view_;
  QScrollBar* bar_;
  ControlView shown_;
  int thumb_ = 0;
  bool applying_ = false;
};

}  // namespace pw::ui::qt
