#pragma once

#include <string>
#include <string_view>

namespace quillmark {

// A grid of text cells addressed by 0-based column and row.
class StringGrid {
public:
    virtual ~StringGrid() = default;
    virtual int colCount() const = 0;
    virtual int rowCount() const = 0;
    virtual std::string cell(int col, int row) const = 0;
    virtual void setCell(int col, int row, std::string_view text) = 0;
};

}  // namespace quillmark
