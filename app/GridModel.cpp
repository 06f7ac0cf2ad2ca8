#include "app/GridModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <algorithm>
#include <stdexcept>

namespace quillmark::gui {

GridModel::GridModel(int cols, int rows, QObject* parent) : QAbstractTableModel(parent), cols_(cols), rows_(rows) {
    shownRows_ = shownRows();
}

// Cells lie row by row, so with 3 columns, column 1 of row 2 is index 7. The row limit is the
// cached shown count, not rows_, so filling further down needs notifyCellsChanged first to widen
// it.
std::size_t GridModel::indexOf(int col, int row) const {
    if (col < 0 || row < 0 || col >= cols_ || row >= rowCount()) throw std::out_of_range("Grid index out of range");
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col);
}

// Offers 1000 empty rows past the stored ones, capped at rows_: with 5 stored rows and a large
// rows_, 1005 are shown. The division requires cols_ to be nonzero.
int GridModel::shownRows() const {
    constexpr std::size_t kEmptyRowsShown = 1000;
    const std::size_t storedRows = cells_.size() / static_cast<std::size_t>(cols_);
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(rows_), storedRows + kEmptyRowsShown));
}

// The view points into the stream or the arena, so a later write may invalidate it; cell() returns
// a copy instead.
std::string_view GridModel::textAt(int col, int row) const {
    const std::size_t at = indexOf(col, row);
    return at < cells_.size() ? view(cells_[at]) : std::string_view();
}

std::string GridModel::cell(int col, int row) const { return std::string(textAt(col, row)); }

std::string_view GridModel::view(const Span& span) const {
    if (span.inStream) return borrowed_->view().substr(span.offset, span.length);
    return std::string_view(arena_).substr(span.offset, span.length);
}

void GridModel::setCell(int col, int row, std::string_view text) {
    const std::size_t at = indexOf(col, row);
    // Rows are stored up to the last one written; the rest are empty.
    if (at >= cells_.size()) cells_.resize((static_cast<std::size_t>(row) + 1) * static_cast<std::size_t>(cols_));
    Span& span = cells_[at];
    if (!span.inStream) liveBytes_ -= span.length;
    const std::string_view stream = borrowed_ != nullptr ? borrowed_->view() : std::string_view();
    if (!text.empty() && text.data() >= stream.data() && text.data() + text.size() <= stream.data() + stream.size()) {
        span = streamSpan(static_cast<std::size_t>(text.data() - stream.data()), text.size());
        return;
    }
    liveBytes_ += text.size();
    span = arenaSpan(arena_.size(), text.size());
    arena_.append(text);
    // Overwritten texts stay in the arena until they outweigh the live ones.
    if (arena_.size() > 2 * liveBytes_ + (1u << 20)) compactArena();
}

void GridModel::copyBorrowedTexts() {
    for (Span& span : cells_) {
        if (!span.inStream) continue;
        const std::string_view text = view(span);
        span = arenaSpan(arena_.size(), text.size());
        arena_.append(text);
        liveBytes_ += text.size();
    }
}

void GridModel::compactArena() {
    std::string compact;
    compact.reserve(liveBytes_ + liveBytes_ / 2);
    for (Span& span : cells_) {
        if (span.inStream) continue;
        const std::size_t offset = compact.size();
        compact.append(view(span));
        span = arenaSpan(offset, span.length);
    }
    arena_ = std::move(compact);
    liveBytes_ = arena_.size();
}

std::string GridModel::cellLines(std::vector<std::pair<int, int>> cells) const {
    // Orders by row, then column, so the lines come out in reading order whatever order the cells
    // were given in.
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    std::string lines;
    for (const auto& [col, row] : cells) {
        std::string_view text = textAt(col, row);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        if (text.empty()) continue;
        lines.append(text).push_back('\n');
    }
    return lines;
}

std::string GridModel::addressLines() const {
    std::vector<std::pair<int, int>> cells;
    const auto storedRows = static_cast<int>(cells_.size() / static_cast<std::size_t>(cols_));
    // Starts at 1 to leave out the heading row.
    for (int row = 1; row < storedRows; ++row)
        for (int col = 0; col < cols_; ++col) cells.emplace_back(col, row);
    return cellLines(std::move(cells));
}

void GridModel::setRowCount(int rows) {
    beginResetModel();
    rows_ = std::max(rows, 0);
    const std::size_t stored = static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_);
    // Shrinking drops the cells below the new end; growing stores nothing. The dropped texts stay
    // in the arena, so the live count is recomputed from the surviving spans.
    if (cells_.size() > stored) cells_.resize(stored);
    liveBytes_ = 0;
    for (const Span& span : cells_)
        if (!span.inStream) liveBytes_ += span.length;
    shownRows_ = shownRows();
    endResetModel();
}

void GridModel::clearCells() {
    cells_.clear();
    arena_.clear();
    liveBytes_ = 0;
    notifyCellsChanged();
}

void GridModel::notifyCellsChanged() {
    // A changed row count needs a full reset, since dataChanged can only announce new contents for
    // existing rows.
    if (shownRows() != shownRows_) {
        beginResetModel();
        shownRows_ = shownRows();
        endResetModel();
        return;
    }
    if (shownRows_ == 0) return;
    emit dataChanged(index(0, 0), index(shownRows_ - 1, cols_ - 1));
    // Headers are read from row 0, so they may have changed too.
    emit headerDataChanged(Qt::Horizontal, 0, cols_ - 1);
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows_; }

int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            // Cells keep the line's CR LF; a one-line cell shows the address.
            std::string_view text = textAt(index.column(), index.row());
            if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        }
        case Qt::FontRole:
            if (index.row() == 0) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::BackgroundRole:
            return index.row() == 0 ? QVariant(QBrush(QColor(0xD4, 0xD0, 0xC8))) : QVariant();
        default:
            return {};
    }
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    // An edit that changes nothing keeps the cell's hidden line end.
    if (value == data(index, Qt::EditRole)) return true;
    // The converted string is a temporary outside the stream, so setCell copies it into the arena.
    setCell(index.column(), index.row(), value.toString().toUtf8().toStdString());
    emit dataChanged(index, index);
    if (index.row() == 0) emit headerDataChanged(Qt::Horizontal, index.column(), index.column());
    return true;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= cols_) return {};
    // With no rows shown, index() gives an invalid index and data() an empty value.
    return data(index(0, section), role);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The heading row is fixed text.
    if (index.row() == 0) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

}  // namespace quillmark::gui
