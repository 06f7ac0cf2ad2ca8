#pragma once

#include <QTableView>

namespace quillmark::gui {

class GridModel;

// The result grid as the form sets it up: one column 400 px wide, rows 22 px
// high, Tahoma 11 px. Row 0, the heading, is shown as the view's fixed header:
// it stays in place when the rows scroll and can't be edited. The user
// resizes columns at the heading's edges and rows at the lines between them;
// the cell with the focus is drawn bold.
class ResultGrid final : public QTableView {
    Q_OBJECT
public:
    ResultGrid(GridModel* model, QWidget* parent);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    // The row whose bottom line is at `y` in the viewport, give or take a few pixels; -1 for none.
    int rowBorderAt(int y) const;
    void hideHeadingRow();

    int resizingRow_ = -1;
    int resizeFromY_ = 0;
    int resizeFromHeight_ = 0;
};

}  // namespace quillmark::gui
