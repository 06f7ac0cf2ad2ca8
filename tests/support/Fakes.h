/*
 * Simple replacements for the engine's grid, gauge and message pump, with helpers that load a
 * MemoryStream and split it into lines. The fakes keep their state in memory, where a test can
 * inspect it after the engine has run.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Progress.h"
#include "engine/StringGrid.h"
#include "engine/io/MemoryStream.h"

namespace quillmark::testing {

class FakeGrid final : public StringGrid {
public:
    // `cols` must not be zero, since rowCount divides by it.
    FakeGrid(int cols, int rows) : cols_(cols), cells_(static_cast<std::size_t>(cols * rows)) {}
    int colCount() const override { return cols_; }
    int rowCount() const override { return static_cast<int>(cells_.size()) / cols_; }
    std::string cell(int col, int row) const override { return cells_.at(index(col, row)); }
    void setCell(int col, int row, std::string_view text) override { cells_.at(index(col, row)) = std::string(text); }

private:
    std::size_t index(int col, int row) const {
        // Checking the vector's range alone would not do: in a grid of 3 columns, column 3 of row
        // 0 gives index 3, which is column 0 of row 1.
        if (col < 0 || row < 0 || col >= cols_ || row >= rowCount()) throw std::out_of_range("cell outside the grid");
        return static_cast<std::size_t>(row * cols_ + col);
    }
    int cols_;
    std::vector<std::string> cells_;
};

class RecordingGauge final : public Gauge {
public:
    void setMaxValue(std::int64_t value) override {
        maxValue = value;
        events.push_back("max");
    }
    void setProgress(std::int64_t value) override {
        progress = value;
        events.push_back("progress");
    }
    // Starting at -1 lets a test tell a gauge that was never set from one set to 0.
    std::int64_t maxValue = -1;
    std::int64_t progress = -1;
    std::vector<std::string> events;
};

// Counts pumps and can run an action inside one, as a handler would.
class ScriptedPump final : public MessagePump {
public:
    void pump() override {
        ++count;
        // The count is raised first, so the action sees 1 on the first pump. Calling an empty
        // std::function would throw, hence the test.
        if (onPump) onPump(count);
    }
    int count = 0;
    std::function<void(int)> onPump;
};

inline void fill(MemoryStream& stream, std::string_view bytes) {
    stream.clear();
    stream.write(bytes);
    // Rewinds, so that the code under test reads from the first byte.
    stream.setPosition(0);
}

// Each line keeps its CR LF, and a last piece without one is kept as it is: "a\r\nb" gives "a\r\n"
// and "b". An empty stream gives no lines.
inline std::vector<std::string> lines(const MemoryStream& stream) {
    std::vector<std::string> out;
    const std::string_view all = stream.view();
    std::size_t start = 0;
    while (start < all.size()) {
        const auto end = all.find("\r\n", start);
        if (end == std::string_view::npos) {
            out.emplace_back(all.substr(start));
            break;
        }
        out.emplace_back(all.substr(start, end + 2 - start));
        start = end + 2;
    }
    return out;
}

}  // namespace quillmark::testing
