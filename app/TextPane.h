#pragma once

#include <QAbstractScrollArea>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::gui {

// A read-only plain-text pane for texts of any size: it keeps the bytes and
// an index of line starts and paints only the lines in view, so a file of
// hundreds of megabytes shows at once. CR LF, LF and a lone CR each end a
// line. A line is shown as UTF-8, or as Windows-1252 when it is not valid
// UTF-8 (Latin-1 where Windows-1252 defines nothing).
class TextPane final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextPane(QWidget* parent = nullptr);

    const std::string& bytes() const { return bytes_; }
    // Lines of the text: a final line break starts no new line; empty text has none.
    int lineCount() const { return static_cast<int>(lineStarts_.size()); }
    // Line `index` as the pane shows it.
    QString lineText(int index) const;

    // Replaces the text. Indexing a large text runs `betweenPieces`, when
    // given, after every few megabytes, so a caller can keep events flowing.
    void setBytes(std::string_view bytes, const std::function<void()>& betweenPieces = {});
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
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void indexFrom(std::size_t offset, const std::function<void()>& betweenPieces = {});
    void contentReplaced();
    void updateScrollBars();
    std::string_view line(std::size_t index) const;
    // The line under a point of the viewport, clamped to the text.
    std::size_t lineAt(int y) const;
    void copySelection() const;

    std::string bytes_;
    std::vector<std::size_t> lineStarts_;
    std::size_t longestLine_ = 0;
    // The selected lines run from the anchor to the cursor, both included;
    // nothing is selected while the anchor is past the last line.
    std::size_t anchorLine_ = SIZE_MAX;
    std::size_t cursorLine_ = SIZE_MAX;
};

}  // namespace quillmark::gui
