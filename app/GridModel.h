#pragma once

#include <QAbstractTableModel>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/StringGrid.h"
#include "engine/io/MemoryStream.h"

namespace quillmark::gui {

// The result grid's cells. A text written from the bytes of the borrowed
// stream refers to them where they lie, so a run that writes hundreds of
// thousands of address lines into that stream and the grid stores each once;
// other texts live back to back in one arena. Only the rows up to the last
// one written are stored, so a grid of a hundred million empty rows costs
// nothing. Row 0 is the heading row.
class GridModel final : public QAbstractTableModel, public quillmark::StringGrid {
    Q_OBJECT
public:
    explicit GridModel(int cols, int rows, QObject* parent = nullptr);

    // StringGrid
    int colCount() const override { return cols_; }
    int rowCount() const override { return rows_; }
    std::string cell(int col, int row) const override;
    void setCell(int col, int row, std::string_view text) override;

    // The stream whose bytes cells may refer to; it must outlive the grid,
    // and copyBorrowedTexts() must run before its bytes change.
    void borrowFrom(const quillmark::MemoryStream& stream) { borrowed_ = &stream; }
    // Copies the texts that lie in the borrowed stream into the grid's own memory.
    void copyBorrowedTexts();

    // Keeps the cells of the rows that stay; new rows are empty.
    void setRowCount(int rows);
    // Empties every cell, the heading row included; the row count stays.
    void clearCells();
    // Tells the views that cells were written through setCell().
    void notifyCellsChanged();

    // The texts of `cells` (column, row), in row then column order, one a
    // line: a cell's own line end is dropped, empty cells are left out.
    std::string cellLines(std::vector<std::pair<int, int>> cells) const;
    // Every address: the non-empty cells below the heading row, one a line.
    std::string addressLines() const;

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The heading row's cells, for a view that shows them as its fixed header.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // 16 bytes: a grid of millions of addresses keeps one a cell.
    struct Span {
        std::uint64_t offset : 63 = 0;
        std::uint64_t inStream : 1 = 0;  // else in the arena
        std::size_t length = 0;
    };
    static_assert(sizeof(Span) == 16);
    // Offsets are byte offsets in memory, far below 2^63.
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << 63) - 1;
    static Span streamSpan(std::size_t offset, std::size_t length) { return {offset & kOffsetMask, 1, length}; }
    static Span arenaSpan(std::size_t offset, std::size_t length) { return {offset & kOffsetMask, 0, length}; }
    std::size_t indexOf(int col, int row) const;
    // The rows the views are shown: every row written and, after them, empty
    // rows up to a bound. A grid of a hundred million empty rows would cost
    // the views memory and time for rows that only say nothing.
    int shownRows() const;
    // The text of a cell; empty for rows past the last one written.
    std::string_view textAt(int col, int row) const;
    void compactArena();
    std::string_view view(const Span& span) const;

    int cols_;
    int rows_;
    int shownRows_ = 0;        // what the views were last told
    std::vector<Span> cells_;  // the rows up to the last one written
    std::string arena_;
    std::size_t liveBytes_ = 0;  // arena bytes that cells still refer to
    const quillmark::MemoryStream* borrowed_ = nullptr;
};

}  // namespace quillmark::gui
