#pragma once

#include <QAbstractScrollArea>
#include <QPainter>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/io/MemoryStream.h"

namespace quillmark::gui {

// A read-only plain-text pane for texts of any size: it keeps the bytes and
// an index of line starts and paints only the lines in view, so a file of
// hundreds of megabytes shows at once. CR LF, LF and a lone CR each end a
// line. A line is shown as UTF-8, or as Windows-1252 when it is not valid
// UTF-8 (Latin-1 where Windows-1252 defines nothing). Every byte of a line is
// shown: a long line is measured once and painted only where it is in view,
// and the horizontal scroll reaches the end of the longest line.
class TextPane final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextPane(QWidget* parent = nullptr);

    // The text shown.
    std::string_view bytes() const {
        return stream_ != nullptr ? std::string_view(reinterpret_cast<const char*>(stream_->data()), streamLength_)
                                  : std::string_view(bytes_);
    }
    // Lines of the text: a final line break starts no new line; empty text has none.
    int lineCount() const { return static_cast<int>(lineStarts_.size()); }
    // Line `index` as the pane shows it.
    QString lineText(int index) const;

    // Replaces the text. Indexing a large text runs `betweenPieces`, when
    // given, after every few megabytes, so a caller can keep events flowing.
    void setBytes(std::string_view bytes, const std::function<void()>& betweenPieces = {});
    // Shows the first `length` bytes of `stream` without copying them. They
    // must stay as they are, and the stream must live, until the pane is
    // given other bytes or detach()ed; bytes after them may change, and the
    // stream's memory may move.
    void showStream(const quillmark::MemoryStream& stream, std::size_t length,
                    const std::function<void()>& betweenPieces = {});
    // Shows the first `length` bytes of the stream showStream gave, whose
    // bytes shown so far stay as they are: only the new ones are indexed, so
    // a stream that grows by pieces costs its length once, and the view and
    // the selection stay where they are.
    void extendStream(std::size_t length, const std::function<void()>& betweenPieces = {});
    // Takes a copy of the stream's bytes shown, before their owner changes them.
    void detach();
    void clear();
    void appendLine(std::string_view line);

    // Whole lines are selected: by the mouse (press and drag), Shift+Up and
    // Shift+Down, or Ctrl+A; Ctrl+C copies them, one a line.
    void selectAll();
    QString selectedText() const;

signals:
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void indexFrom(std::size_t offset, const std::function<void()>& betweenPieces = {});
    void indexAll(const std::function<void()>& betweenPieces);
    void contentReplaced();
    void updateScrollBars();
    std::string_view line(std::size_t index) const;
    // Where a long line's pieces start: byte offsets in the line and their x.
    struct LongLine {
        bool utf8 = true;
        std::vector<std::pair<std::size_t, double>> pieces;
        double width = 0;
    };
    // Measures a long line once; `betweenPieces`, when given, runs after every few megabytes.
    const LongLine& longLine(std::size_t index, const std::function<void()>& betweenPieces = {}) const;
    double advance(char32_t character) const;
    // The width of line `index` in pixels.
    long long lineWidth(std::size_t index, const std::function<void()>& betweenPieces = {}) const;
    void paintLongLine(QPainter& painter, std::size_t index, int x, int y) const;
    void widen(long long width) const;
    // The line under a point of the viewport, clamped to the text.
    std::size_t lineAt(int y) const;
    void copySelection() const;

    std::string bytes_;  // the text, unless it is borrowed from stream_
    const quillmark::MemoryStream* stream_ = nullptr;
    std::size_t streamLength_ = 0;
    std::vector<std::size_t> lineStarts_;
    std::size_t longestLine_ = 0;
    std::size_t longestLineIndex_ = 0;
    // The widest line measured so far: the longest one, and every line painted.
    mutable long long widest_ = 0;
    mutable std::unordered_map<std::size_t, LongLine> longLines_;
    mutable std::unordered_map<char32_t, double> advances_;
    // The selected lines run from the anchor to the cursor, both included;
    // nothing is selected while the anchor is past the last line.
    std::size_t anchorLine_ = SIZE_MAX;
    std::size_t cursorLine_ = SIZE_MAX;
};

}  // namespace quillmark::gui
