/*
 * Sets up a table view over a grid model and adds row resizing by dragging the lines between rows.
 * The constructor attaches the model, styles the heading and hides row 0 among the body rows, and
 * does so again after each model reset. Mouse events reach viewportEvent() first, which asks
 * rowBorderAt() for a nearby line and keeps the drag's state between press and release. Events
 * outside a drag go on to QTableView.
 */
#include "app/ResultGrid.h"

#include <algorithm>
#include <cstdlib>

#include <QHeaderView>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include "app/GridModel.h"
#include "app/Skin.h"

namespace quillmark::gui {

namespace {

constexpr int kRowHeight = 22;
constexpr int kColumnWidth = 400;
// How near a row's bottom line the mouse must be to resize the row.
constexpr int kGrip = 3;

// Draws the cell with the input focus in bold.
class FocusBoldDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call fills in the option's font, so bold must be set after it.
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->state.testFlag(QStyle::State_HasFocus)) option->font.setBold(true);
    }
};

}  // namespace

ResultGrid::ResultGrid(GridModel* model, QWidget* parent) : QTableView(parent) {
    // The model comes first: the column width and the hidden row below apply to sections that
    // exist only once it is attached.
    setModel(model);
    setFont(SansSerifFont(11));
    setItemDelegate(new FocusBoldDelegate(this));
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);

    QHeaderView* heading = horizontalHeader();
    heading->setSectionResizeMode(QHeaderView::Interactive);
    heading->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    heading->setFixedHeight(kRowHeight);
    heading->setHighlightSections(false);
    heading->setSectionsClickable(false);
    QFont bold = font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: #D4D0C8; border: 0; border-right: 1px solid #A0A0A0;"
                       " border-bottom: 1px solid #A0A0A0; padding-left: 3px; font-weight: bold; }"));
    setColumnWidth(0, kColumnWidth);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setMinimumSectionSize(4);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // on hover.
    viewport()->setMouseTracking(true);

    hideHeadingRow();
    // A reset shows every row again.
    connect(model, &QAbstractItemModel::modelReset, this, &ResultGrid::hideHeadingRow);
}

void ResultGrid::hideHeadingRow() {
    if (model()->rowCount() > 0) setRowHidden(0, true);
}

int ResultGrid::rowBorderAt(int y) const {
    // Looking kGrip lower finds the row below a line the mouse is just above. With row 1 at 0 to
    // 21 and row 2 from 22, y = 20 finds row 2, whose bottom 44 is too far, then row 1, whose
    // bottom 22 is 2 away.
    const int row = rowAt(y + kGrip);
    for (const int candidate : {row, row - 1}) {
        // Leaves out the heading row and rowAt()'s -1.
        if (candidate < 1) continue;
        const int bottom = rowViewportPosition(candidate) + rowHeight(candidate);
        if (std::abs(y - bottom) <= kGrip) return candidate;
    }
    return -1;
}

bool ResultGrid::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const int row = rowBorderAt(mouse->position().toPoint().y());
            if (mouse->button() == Qt::LeftButton && row >= 0) {
                resizingRow_ = row;
                resizeFromY_ = mouse->position().toPoint().y();
                resizeFromHeight_ = rowHeight(row);
                // Consumed, so the press does not also select a cell.
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const int y = mouse->position().toPoint().y();
            if (resizingRow_ >= 0) {
                // Measured from the press, not the last move: height 22 pressed at y = 20 becomes
                // 52 at y = 50, and stops at the minimum of 4 when dragged far up.
                setRowHeight(resizingRow_,
                             std::max(verticalHeader()->minimumSectionSize(), resizeFromHeight_ + y - resizeFromY_));
                return true;
            }
            if (rowBorderAt(y) >= 0)
                viewport()->setCursor(Qt::SplitVCursor);
            else
                viewport()->unsetCursor();
            break;
        }
        case QEvent::MouseButtonRelease:
            if (resizingRow_ >= 0) {
                resizingRow_ = -1;
                return true;
            }
            break;
        default:
            break;
    }
    return QTableView::viewportEvent(event);
}

}  // namespace quillmark::gui
