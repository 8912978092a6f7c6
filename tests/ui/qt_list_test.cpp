// The list box on its own: what it shows of the engine's view, and what
// the user's clicks, keys, wheel and scroll bar report.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

#include "qt_fixture.h"
#include "ui/events.h"
#include "ui/qt/list_box.h"

namespace pw::ui::qt {
namespace {

using testing::InputLog;

// Cell colours given to QColor as RGB values and compared with grabbed pixels.
constexpr int32_t kBlue = 0x0000FF;
constexpr int32_t kGreen = 0x00FF00;
constexpr int32_t kYellow = 0xFFFF00;

// Shared by the fixture and the assertions; XToPx and YToPx turn the view's unit sizes into
// pixels, so the expected widths follow from these units.
const DialogUnits kUnits(6, 13);

// Builds a list view with three columns and three rows. Column 1 has zero width and must be
// hidden, and column 0 has a centred header and can be resized by the user. Row 1 has a normal
// background, row 2 a background for when it is highlighted, and row 3 a text colour.
ControlView Browse(uint32_t flags, int items) {
  ControlView v;
  v.number = 7;
  v.kind = ControlKind::kList;
  v.at = {0, 0, 160, 80};
  v.flags = flags;
  v.items = items;
  v.columns = {
      {.header = "Имя",
       .width = 60,
       .align = ColumnAlign::kLeft,
       .indent = 2,
       .header_align = ColumnAlign::kCenter,
       .right_border = true,
       .resizable = true},
      {.header = "Скрыто", .width = 0},
      {.header = "Сумма", .width = 40, .align = ColumnAlign::kRight, .indent = 2},
  };
  v.rows = {
      {{.text = "Анна", .bg = kYellow}, {.text = "x"}, {.text = "10"}},
      {{.text = "Борис", .selected_bg = kGreen}, {.text = "y"}, {.text = "20"}},
      {{.text = "Вера", .fg = kBlue}, {.text = "z"}, {.text = "30"}},
  };
  // Rows here are 1-based: selected 2 highlights Борис, which the model holds at index 1.
  v.selected = 2;
  // The scroll bar position the widget must show until the engine sends another.
  v.thumb = 40;
  return v;
}

// With kControlImmediate the box owns a scroll bar and reports what is done to it. With
// kControlVScroll alone, scroll_bar() is null (see SelfScrollingListKeepsItsOwnScrollBar).
constexpr uint32_t kPageLoaded = kControlImmediate | kControlVScroll;

class QtListBoxTest : public ::testing::Test {
 protected:
  // Makes a new box, sizes it from the view's rectangle in dialog units and applies the view. It
  // waits until the window is exposed, so grabs and clicks meet real geometry. It then empties the
  // log, so each test sees only the input its own actions cause.
  void Show(const ControlView& v) {
    box_ = std::make_unique<ListBox>(
        kUnits, [this](UserInput in) { log_.Sink()(in); }, nullptr);
    box_->resize(kUnits.XToPx(v.at.width), kUnits.YToPx(v.at.height));
    box_->Apply(v);
    box_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box_.get()));
    log_.Take();
  }
  QWidget* viewport() const { return box_->view()->viewport(); }
  // Turns a 1-based row into the model's 0-based index and returns that cell's centre in viewport
  // coordinates, where the mouse events are sent.
  QPoint CellCentre(int row, int column) const {
    return box_->view()->visualRect(box_->model()->index(row - 1, column)).center();
  }
  // Reads the colour from a new grab of the viewport, so it shows what the last Apply painted;
  // rows are 1-based as in CellCentre.
  QColor PixelAt(int row, int column) const {
    // Right of the text, which starts at the cell's left.
    const QRect r = box_->view()->visualRect(box_->model()->index(row - 1, column));
    return viewport()->grab().toImage().pixelColor(r.right() - 3, r.center().y());
  }

  InputLog log_;
  std::unique_ptr<ListBox> box_;
};

// Column 1 is hidden yet still counted by the model, so the engine's column numbers stay valid.
// Widths come from dialog units. Only the column marked resizable is Interactive; column 2 is
// Fixed.
TEST_F(QtListBoxTest, ShowsTheColumnsOfTheFormat) {
  Show(Browse(kPageLoaded, 4));
  QTableView* view = box_->view();
  ASSERT_EQ(box_->model()->columnCount(), 3);
  EXPECT_FALSE(view->isColumnHidden(0));
  EXPECT_TRUE(view->isColumnHidden(1)) << "a zero-width column is hidden";
  EXPECT_EQ(view->columnWidth(0), kUnits.XToPx(60));
  EXPECT_EQ(view->columnWidth(2), kUnits.XToPx(40));
  EXPECT_TRUE(view->horizontalHeader()->isVisible());
  EXPECT_EQ(box_->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Имя");
  EXPECT_EQ(
      box_->model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
      Qt::AlignHCenter);
  EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
  EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(2), QHeaderView::Fixed);
  EXPECT_EQ(box_->model()->data(box_->model()->index(1, 0), Qt::DisplayRole).toString(), "Борис");
  EXPECT_EQ(box_->model()->data(box_->model()->index(2, 2), Qt::TextAlignmentRole).toInt() &
                Qt::AlignHorizontal_Mask,
            Qt::AlignRight);
  // Saves a picture of the box under the name "list" through the fixture's helper.
  testing::SaveScreen(box_.get(), "list");
}

// The highlight follows the engine's selected row. A cell with its own selected background keeps
// that background, and a cell with no colours takes the palette highlight. Moving selected through
// Apply moves the highlight and reports nothing.
TEST_F(QtListBoxTest, PaintsCellColoursAndTheEngineHighlight) {
  Show(Browse(kPageLoaded, 4));
  EXPECT_EQ(PixelAt(1, 0), QColor(kYellow)) << "normal background of the cell";
  EXPECT_EQ(PixelAt(2, 0), QColor(kGreen)) << "selected background of the highlighted row";
  const QColor highlight = box_->palette().color(QPalette::Active, QPalette::Highlight);
  EXPECT_EQ(PixelAt(2, 2), highlight) << "a cell without colours takes the highlight";
  // Row 3 is not selected, so its uncoloured cell is not painted with the highlight.
  EXPECT_NE(PixelAt(3, 2), highlight);

  // The engine moves the highlight; the widget shows it.
  ControlView moved = Browse(kPageLoaded, 4);
  moved.selected = 3;
  box_->Apply(moved);
  EXPECT_EQ(PixelAt(3, 2), highlight);
  EXPECT_NE(PixelAt(2, 2), highlight);
  EXPECT_TRUE(log_.Take().empty()) << "showing the engine's state reports nothing";
}

// Each scroll bar action gives exactly one kScroll input with the matching event. The thumb stays
// at the engine's 40, since only a later Apply moves it.
TEST_F(QtListBoxTest, ScrollBarActionsBecomeScrollEvents) {
  Show(Browse(kPageLoaded, 4));
  QScrollBar* bar = box_->scroll_bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->value(), 40);
  struct Case {
    const char* name;
    QAbstractSlider::SliderAction action;
    int event;
  } cases[] = {
      {"arrow down", QAbstractSlider::SliderSingleStepAdd, kEventScrollDown},
      {"arrow up", QAbstractSlider::SliderSingleStepSub, kEventScrollUp},
      {"page down", QAbstractSlider::SliderPageStepAdd, kEventPageDown},
      {"page up", QAbstractSlider::SliderPageStepSub, kEventPageUp},
      {"top", QAbstractSlider::SliderToMinimum, kEventScrollTop},
      {"bottom", QAbstractSlider::SliderToMaximum, kEventScrollBottom},
  };
  for (const Case& c : cases) {
    bar->triggerAction(c.action);
    const std::vector<UserInput> in = log_.Take();
    ASSERT_EQ(in.size(), 1u) << c.name;
    EXPECT_EQ(in[0].kind, UserInput::Kind::kScroll) << c.name;
    EXPECT_EQ(in[0].event, c.event) << c.name;
    EXPECT_EQ(bar->value(), 40) << c.name << ": the thumb waits for the engine";
  }
}

// While the slider is held down nothing is reported. On release a single kEventScrollDrag carries
// the release position in row (73, not the earlier 60), and after that the thumb follows the next
// Apply.
TEST_F(QtListBoxTest, DraggedThumbIsReportedWhereLetGo) {
  Show(Browse(kPageLoaded, 4));
  QScrollBar* bar = box_->scroll_bar();
  ASSERT_NE(bar, nullptr);
  bar->setSliderDown(true);
  bar->setSliderPosition(60);
  bar->setSliderPosition(73);
  EXPECT_TRUE(log_.Take().empty()) << "nothing while the thumb moves";
  bar->setSliderDown(false);
  const std::vector<UserInput> in = log_.Take();
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].kind, UserInput::Kind::kScroll);
  EXPECT_EQ(in[0].event, kEventScrollDrag);
  EXPECT_EQ(in[0].row, 73);
  // The engine's next thumb is shown.
  ControlView next = Browse(kPageLoaded, 4);
  next.thumb = 100;
  box_->Apply(next);
  EXPECT_EQ(bar->value(), 100);
}

// The cases run in order on one box and nothing is applied between them, so the highlight stays on
// row 2 throughout. Clicking row 3 only reports kChoose. A right click on row 3 reports kChoose
// and then the key, while a right click on the highlighted row 2 reports only the key.
TEST_F(QtListBoxTest, MouseAndWheel) {
  Show(Browse(kPageLoaded, 4));
  // row is checked for kChoose (1-based), key for kKey and event for kScroll; fields a kind does
  // not use are 0.
  struct Expected {
    UserInput::Kind kind;
    int row;
    int key;
    int event;
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<Expected> expected;
  } cases[] = {
      {"click on a row",
       [&] { QTest::mouseClick(viewport(), Qt::LeftButton, {}, CellCentre(3, 0)); },
       {{UserInput::Kind::kChoose, 3, 0, 0}}},
      {"double click (its first press chose the row)",
       [&] {
         const QPointF at = CellCentre(1, 0);
         // A bare double-click event with no press before it, so only the double-click key is
         // reported.
         QMouseEvent e(QEvent::MouseButtonDblClick, at, viewport()->mapToGlobal(at), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(viewport(), &e);
       },
       {{UserInput::Kind::kKey, 0, kMouseLeft2, 0}}},
      {"right click on another row",
       [&] { QTest::mouseClick(viewport(), Qt::RightButton, {}, CellCentre(3, 2)); },
       {{UserInput::Kind::kChoose, 3, 0, 0}, {UserInput::Kind::kKey, 0, kMouseRight, 0}}},
      {"right click on the highlighted row",
       [&] { QTest::mouseClick(viewport(), Qt::RightButton, {}, CellCentre(2, 0)); },
       {{UserInput::Kind::kKey, 0, kMouseRight, 0}}},
      {"click below the rows only takes the focus",
       [&] { QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(5, viewport()->height() - 2)); },
       {{UserInput::Kind::kFocus, 0, 0, 0}}},
      {"wheel, two notches up",
       [&] {
         // An angleDelta of 240 is two notches of 120, so two separate kEventScrollUp reports
         // follow.
         QWheelEvent e(QPointF(10, 10), viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 240),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(viewport(), &e);
       },
       {{UserInput::Kind::kScroll, 0, 0, kEventScrollUp}, {UserInput::Kind::kScroll, 0, 0, kEventScrollUp}}},
  };
  for (const Case& c : cases) {
    c.act();
    const std::vector<UserInput> in = log_.Take();
    ASSERT_EQ(in.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(in[i].kind, c.expected[i].kind) << c.name << " #" << i;
      EXPECT_EQ(in[i].row, c.expected[i].row) << c.name << " #" << i;
      EXPECT_EQ(in[i].key, c.expected[i].key) << c.name << " #" << i;
      EXPECT_EQ(in[i].event, c.expected[i].event) << c.name << " #" << i;
    }
  }
}

// With five items in a page-loaded list, the viewport holds exactly five rows: the fifth ends
// inside it, and a sixth row of the same height would pass its bottom.
TEST_F(QtListBoxTest, PageLoadedListShowsExactlyItsRowCount) {
  ControlView v = Browse(kPageLoaded, 5);
  // Pads the rows to five by copying the first row.
  v.rows.resize(5, v.rows.front());
  Show(v);
  QTableView* view = box_->view();
  const int height = viewport()->height();
  const int last = view->rowViewportPosition(4) + view->rowHeight(4);
  EXPECT_LE(last, height) << "the fifth row is whole";
  EXPECT_GT(last + view->rowHeight(4), height) << "a sixth would not fit";
}

// Without kControlImmediate the box has no reporting scroll bar; the wheel event (one notch down,
// -120) is handled by the view alone.
TEST_F(QtListBoxTest, SelfScrollingListKeepsItsOwnScrollBar) {
  Show(Browse(kControlVScroll, 4));
  EXPECT_EQ(box_->scroll_bar(), nullptr);
  QWheelEvent e(QPointF(10, 10), viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport(), &e);
  EXPECT_TRUE(log_.Take().empty()) << "its wheel scrolls it, it raises no events";
}

// A user resize of column 0 is reported as kColumnWidth, with the 1-based column in row and the
// width turned back into dialog units (80). Widths set through Apply raise nothing, so the
// engine's own changes are not sent back to it.
TEST_F(QtListBoxTest, ColumnResizedByTheUserIsReported) {
  Show(Browse(kPageLoaded, 4));
  box_->view()->horizontalHeader()->resizeSection(0, kUnits.XToPx(80));
  const std::vector<UserInput> in = log_.Take();
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].kind, UserInput::Kind::kColumnWidth);
  EXPECT_EQ(in[0].row, 1);
  EXPECT_EQ(in[0].width, 80);
  // Widths the engine sets are not reported back.
  ControlView v = Browse(kPageLoaded, 4);
  v.columns[2].width = 50;
  box_->Apply(v);
  EXPECT_EQ(box_->view()->columnWidth(2), kUnits.XToPx(50));
  EXPECT_TRUE(log_.Take().empty());
}

}  // namespace
}  // namespace pw::ui::qt
