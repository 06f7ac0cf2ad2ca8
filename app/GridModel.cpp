#include "app/GridModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <algorithm>
#include <stdexcept>

namespace quillmark::gui {

GridModel::GridModel(int cols, int rows, QObject* parent)
    : QAbstractTableModel(parent), cols_(cols), cells_(static_cast<std::size_t>(cols * rows)) {}

std::size_t GridModel::indexOf(int col, int row) const {
    if (col < 0 || row < 0 || col >= cols_ || row >= rowCount()) throw std::out_of_range("Grid index out of range");
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col);
}

std::string GridModel::cell(int col, int row) const { return std::string(view(cells_[indexOf(col, row)])); }

void GridModel::setCell(int col, int row, std::string_view text) {
    Span& span = cells_[indexOf(col, row)];
    liveBytes_ = liveBytes_ - span.length + text.size();
    span = {arena_.size(), text.size()};
    arena_.append(text);
    // Overwritten texts stay in the arena until they outweigh the live ones.
    if (arena_.size() > 2 * liveBytes_ + (1u << 20)) compactArena();
}

void GridModel::compactArena() {
    std::string compact;
    compact.reserve(liveBytes_ + liveBytes_ / 2);
    for (Span& span : cells_) {
        const std::size_t offset = compact.size();
        compact.append(view(span));
        span.offset = offset;
    }
    arena_ = std::move(compact);
    liveBytes_ = arena_.size();
}

std::string GridModel::cellLines(std::vector<std::pair<int, int>> cells) const {
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    std::string lines;
    for (const auto& [col, row] : cells) {
        std::string_view text = view(cells_[indexOf(col, row)]);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        if (text.empty()) continue;
        lines.append(text).push_back('\n');
    }
    return lines;
}

std::string GridModel::addressLines() const {
    std::vector<std::pair<int, int>> cells;
    for (int row = 1; row < rowCount(); ++row)
        for (int col = 0; col < cols_; ++col) cells.emplace_back(col, row);
    return cellLines(std::move(cells));
}

void GridModel::setRowCount(int rows) {
    // Room for an address line per row, so that a run fills the grid without
    // moving the arena.
    constexpr std::size_t kTypicalCell = 32;
    beginResetModel();
    cells_.resize(static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(cols_));
    liveBytes_ = 0;
    for (const Span& span : cells_) liveBytes_ += span.length;
    arena_.reserve(arena_.size() + cells_.size() * kTypicalCell);
    endResetModel();
}

void GridModel::clearCells() {
    std::fill(cells_.begin(), cells_.end(), Span{});
    arena_.clear();
    liveBytes_ = 0;
    notifyCellsChanged();
}

void GridModel::notifyCellsChanged() {
    if (cells_.empty()) return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, cols_ - 1));
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rowCount(); }

int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            // Cells keep the line's CR LF; a one-line cell shows the address.
            std::string_view text = view(cells_[indexOf(index.column(), index.row())]);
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
    setCell(index.column(), index.row(), value.toString().toUtf8().toStdString());
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

}  // namespace quillmark::gui
