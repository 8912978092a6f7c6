#include "ui/qt/list_box.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

#include <algorithm>

#include "ui/events.h"
#include "ui/qt/key_codes.h"
#include "ui/qt/qt_text.h"

namespace pw::ui::qt {
namespace {

Qt::Alignment AlignmentOf(ColumnAlign align) {
  switch (align) {
    case ColumnAlign::kRight:
    case ColumnAlign::kDecimal: return Qt::AlignRight | Qt::AlignVCenter;
    case ColumnAlign::kCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    case ColumnAlign::kLeft: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

// ---- ListModel -------------------------------------------------------------

void ListModel::Set(const std::vector<ListColumnView>& columns,
                    const std::vector<std::vector<ListCell>>& rows, int selected) {
  if (columns != columns_ || rows.size() != rows_.size()) {
    beginResetModel();
    columns_ = columns;
    rows_ = rows;
    selected_ = selected;
    endResetModel();
    return;
  }
  const bool changed = rows != rows_ || selected != selected_;
  rows_ = rows;
  selected_ = selected;
  if (changed && !rows_.empty() && !columns_.empty())
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int ListModel::FirstShownColumn() const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].width > 0) return static_cast<int>(i);
  return 0;
}

int ListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

const ListCell* ListModel::Cell(const QModelIndex& index) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size())
    return nullptr;
  const auto& row = rows_[static_cast<size_t>(index.row())];
  if (index.column() < 0 || static_cast<size_t>(index.column()) >= row.size()) return nullptr;
  return &row[static_cast<size_t>(index.column())];
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  const ListCell* cell = Cell(index);
  if (!cell) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:  // what an editable drop list reads
      return ToQString(cell->text);
    case Qt::TextAlignmentRole:
      return static_cast<int>(AlignmentOf(columns_[static_cast<size_t>(index.column())].align));
    case Qt::ForegroundRole: return ColorOf(cell->fg);
    case Qt::BackgroundRole: return ColorOf(cell->bg);
    case kSelectedForeground: return ColorOf(cell->selected_fg);
    case kSelectedBackground: return ColorOf(cell->selected_bg);
    default: return {};
  }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || static_cast<size_t>(section) >= columns_.size())
    return QAbstractTableModel::headerData(section, orientation, role);
  const ListColumnView& c = columns_[static_cast<size_t>(section)];
  if (role == Qt::DisplayRole) return ToQString(c.header);
  if (role == Qt::TextAlignmentRole) return static_cast<int>(AlignmentOf(c.header_align));
  return {};
}

// ---- ListDelegate ----------------------------------------------------------

void ListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  const auto* model = static_cast<const ListModel*>(index.model());
  const bool selected = index.row() + 1 == model->selected();
  const QPalette& pal = option.palette;
  const int bg_role = selected ? int{ListModel::kSelectedBackground} : int{Qt::BackgroundRole};
  const int fg_role = selected ? int{ListModel::kSelectedForeground} : int{Qt::ForegroundRole};
  QColor bg = index.data(bg_role).value<QColor>();
  QColor fg = index.data(fg_role).value<QColor>();
  if (!bg.isValid() && selected) bg = pal.color(QPalette::Active, QPalette::Highlight);
  if (!fg.isValid()) fg = pal.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);

  painter->save();
  if (bg.isValid()) painter->fillRect(option.rect, bg);
  const ListColumnView& column = model->columns()[static_cast<size_t>(index.column())];
  const int indent = units_.XToPx(column.indent);
  QRect text_rect = option.rect.adjusted(1, 0, -2, 0);
  const Qt::Alignment align = AlignmentOf(column.align);
  if (align & Qt::AlignLeft) text_rect.setLeft(text_rect.left() + indent);
  if (align & Qt::AlignRight) text_rect.setRight(text_rect.right() - indent);
  painter->setPen(fg);
  painter->setFont(option.font);
  const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                     Qt::ElideRight, std::max(0, text_rect.width()));
  painter->drawText(text_rect, static_cast<int>(align), text);
  if (column.right_border) {
    painter->setPen(pal.color(QPalette::Mid));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
  }
  painter->restore();
}

// ---- ListBox ---------------------------------------------------------------

ListBox::ListBox(const DialogUnits& units, std::function<void(UserInput)> post, QWidget* parent)
    : QWidget(parent),
      units_(units),
      post_(std::move(post)),
      model_(new ListModel(this)),
      view_(new QTableView(this)),
      bar_(new QScrollBar(Qt::Vertical, this)) {
  view_->setModel(model_);
  view_->setItemDelegate(new ListDelegate(units_, view_));
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setShowGrid(false);
  view_->setWordWrap(false);
  view_->setTabKeyNavigation(false);
  view_->setCornerButtonEnabled(false);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setMinimumSectionSize(1);
  view_->horizontalHeader()->setHighlightSections(false);
  view_->horizontalHeader()->setSectionsClickable(false);
  view_->horizontalHeader()->setStretchLastSection(false);
  view_->horizontalHeader()->setMinimumSectionSize(0);
  view_->setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(view_);
  view_->viewport()->installEventFilter(this);

  bar_->setRange(0, 100);
  bar_->setSingleStep(1);
  bar_->setPageStep(10);
  bar_->setFocusPolicy(Qt::NoFocus);
  bar_->hide();
  connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) { OnScrollAction(action); });
  connect(bar_, &QScrollBar::sliderReleased, this, [this] {
    thumb_ = bar_->value();
    PostScroll(kEventScrollDrag, thumb_);
  });
  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int section, int, int size) {
            if (applying_) return;
            UserInput in;
            in.kind = UserInput::Kind::kColumnWidth;
            in.row = section + 1;
            in.width = units_.PxToX(size);
            post_(in);
          });
}

ListBox::~ListBox() = default;

QScrollBar* ListBox::scroll_bar() const { return Immediate() ? bar_ : nullptr; }

bool ListBox::Immediate() const { return shown_.flags & kControlImmediate; }

int ListBox::RowAt(const QPoint& viewport_pos) const {
  const int row = view_->rowAt(viewport_pos.y());
  return row < 0 ? 0 : row + 1;
}

void ListBox::Apply(const ControlView& v) {
  applying_ = true;
  const bool first = shown_.number == 0;
  const bool columns_changed = first || v.columns != shown_.columns;
  const bool layout_changed = first || v.flags != shown_.flags || v.items != shown_.items;
  shown_ = v;
  model_->Set(v.columns, v.rows, v.selected);
  const bool reset = view_->horizontalHeader()->count() != static_cast<int>(v.columns.size());
  if (columns_changed || reset) ApplyColumns();
  if (layout_changed || columns_changed) LayOut();
  thumb_ = std::clamp(v.thumb, 0, 100);
  if (!bar_->isSliderDown()) bar_->setValue(thumb_);
  if (v.selected > 0 && !Immediate())
    view_->scrollTo(model_->index(v.selected - 1, model_->FirstShownColumn()));
  view_->viewport()->update();
  applying_ = false;
}

void ListBox::ApplyColumns() {
  QHeaderView* header = view_->horizontalHeader();
  bool any_header = false;
  for (size_t i = 0; i < shown_.columns.size(); ++i) {
    const ListColumnView& c = shown_.columns[i];
    const int section = static_cast<int>(i);
    view_->setColumnHidden(section, c.width <= 0);
    header->setSectionResizeMode(section, c.resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
    if (c.width > 0) header->resizeSection(section, units_.XToPx(c.width));
    any_header = any_header || !c.header.empty();
  }
  header->setVisible(any_header);
}

void ListBox::LayOut() {
  const bool own_bar = Immediate() && (shown_.flags & kControlVScroll);
  const int bar_width = own_bar ? bar_->sizeHint().width() : 0;
  view_->setGeometry(0, 0, std::max(0, width() - bar_width), height());
  bar_->setGeometry(width() - bar_width, 0, bar_width, height());
  bar_->setVisible(own_bar);
  view_->setVerticalScrollBarPolicy(Immediate() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  // A page-loaded list holds exactly as many rows as it shows.
  const int line = view_->fontMetrics().height() + 2;
  int row_height = line;
  if (Immediate() && shown_.items > 0) {
    const int header = !view_->horizontalHeader()->isHidden()
                           ? view_->horizontalHeader()->sizeHint().height()
                           : 0;
    const int frame = 2 * view_->frameWidth();
    row_height = std::max(line, (height() - header - frame) / shown_.items);
  }
  view_->verticalHeader()->setDefaultSectionSize(row_height);
}

void ListBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void ListBox::PostScroll(int event, int thumb) {
  UserInput in;
  in.kind = UserInput::Kind::kScroll;
  in.event = event;
  in.row = thumb;
  post_(in);
}

void ListBox::OnScrollAction(int action) {
  int event = 0;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: event = kEventScrollDown; break;
    case QAbstractSlider::SliderSingleStepSub: event = kEventScrollUp; break;
    case QAbstractSlider::SliderPageStepAdd: event = kEventPageDown; break;
    case QAbstractSlider::SliderPageStepSub: event = kEventPageUp; break;
    case QAbstractSlider::SliderToMinimum: event = kEventScrollTop; break;
    case QAbstractSlider::SliderToMaximum: event = kEventScrollBottom; break;
    default: return;  // a drag is reported when the thumb is let go
  }
  // The thumb stays where the engine put it until the engine moves it.
  bar_->setSliderPosition(thumb_);
  PostScroll(event);
}

bool ListBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_->viewport()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(event);
      const bool dbl = event->type() == QEvent::MouseButtonDblClick;
      const int row = RowAt(me->position().toPoint());
      if (!view_->hasFocus()) view_->setFocus(Qt::MouseFocusReason);
      UserInput in;
      if (me->button() == Qt::LeftButton && !dbl) {
        in.kind = row > 0 ? UserInput::Kind::kChoose : UserInput::Kind::kFocus;
        in.row = row;
        post_(in);
      } else if (me->button() == Qt::RightButton && row > 0 && row != shown_.selected) {
        in.kind = UserInput::Kind::kChoose;
        in.row = row;
        post_(in);
      }
      if (const int key = MouseKeyCode(me->button(), dbl, me->modifiers());
          key != 0 && key != kMouseLeft) {
        UserInput k;
        k.kind = UserInput::Kind::kKey;
        k.key = key;
        post_(k);
      }
      return true;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
      return true;
    case QEvent::Wheel: {
      if (!Immediate()) return false;
      auto* we = static_cast<QWheelEvent*>(event);
      const int steps = we->angleDelta().y() / 120;
      for (int i = 0; i < std::min(std::abs(steps), 5); ++i)
        PostScroll(steps > 0 ? kEventScrollUp : kEventScrollDown);
      return true;
    }
    default:
      return QWidget::eventFilter(watched, event);
  }
}

}  // namespace pw::ui::qt
