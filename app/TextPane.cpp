#include "app/TextPane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

#include "engine/ByteSearch.h"

namespace quillmark::gui {

namespace {
// Longer lines are cut for display only; the pane keeps every byte.
constexpr std::size_t kShownLineBytes = 2000;
constexpr int kMargin = 4;
}  // namespace

TextPane::TextPane(QWidget* parent) : QAbstractScrollArea(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void TextPane::setBytes(std::string_view bytes, const std::function<void()>& betweenPieces) {
    bytes_.assign(bytes);
    lineStarts_.clear();
    longestLine_ = 0;
    indexFrom(0, betweenPieces);
    contentReplaced();
}

void TextPane::clear() {
    std::string().swap(bytes_);
    setBytes({});
}

void TextPane::appendLine(std::string_view text) {
    if (!bytes_.empty() && bytes_.back() != '\n') bytes_.push_back('\n');
    const std::size_t start = bytes_.size();
    bytes_.append(text).push_back('\n');
    indexFrom(start);
    updateScrollBars();
    viewport()->update();
    emit contentChanged();
}

void TextPane::indexFrom(std::size_t offset, const std::function<void()>& betweenPieces) {
    constexpr std::size_t kPiece = 8 << 20;
    const auto* text = reinterpret_cast<const std::uint8_t*>(bytes_.data());
    const std::size_t size = bytes_.size();
    if (offset >= size) return;
    lineStarts_.push_back(offset);
    std::size_t lineStart = offset;
    for (std::size_t piece = offset; piece < size; piece += kPiece) {
        if (piece != offset && betweenPieces) betweenPieces();
        const std::size_t pieceSize = std::min(kPiece, size - piece);
        quillmark::ForEachByte(text + piece, pieceSize, '\n', [&](std::size_t at) {
            const std::size_t lineEnd = piece + at;
            longestLine_ = std::max(longestLine_, lineEnd - lineStart);
            lineStart = lineEnd + 1;
            if (lineStart < size) lineStarts_.push_back(lineStart);
        });
    }
    if (lineStart < size) longestLine_ = std::max(longestLine_, size - lineStart);
}

void TextPane::contentReplaced() {
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
    emit contentChanged();
}

std::string_view TextPane::line(std::size_t index) const {
    const std::size_t start = lineStarts_[index];
    std::size_t end = index + 1 < lineStarts_.size() ? lineStarts_[index + 1] : bytes_.size();
    std::string_view text(bytes_.data() + start, end - start);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text.substr(0, kShownLineBytes);
}

void TextPane::updateScrollBars() {
    const int lineHeight = std::max(1, fontMetrics().height());
    const int visibleLines = std::max(1, viewport()->height() / lineHeight);
    verticalScrollBar()->setRange(0, std::max(0, lineCount() - visibleLines));
    verticalScrollBar()->setPageStep(visibleLines);
    const auto widest = static_cast<int>(std::min(longestLine_, kShownLineBytes)) * fontMetrics().averageCharWidth();
    horizontalScrollBar()->setRange(0, std::max(0, widest + 2 * kMargin - viewport()->width()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
}

void TextPane::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const int lineHeight = std::max(1, fontMetrics().height());
    const int x = kMargin - horizontalScrollBar()->value();
    int y = fontMetrics().ascent();
    for (auto index = static_cast<std::size_t>(verticalScrollBar()->value());
         index < lineStarts_.size() && y - fontMetrics().ascent() < viewport()->height(); ++index, y += lineHeight) {
        const std::string_view text = line(index);
        painter.drawText(x, y, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}

void TextPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void TextPane::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(tr("Copy All"), this, [this] { QApplication::clipboard()->setText(QString::fromUtf8(bytes_)); });
    menu.exec(event->globalPos());
}

}  // namespace quillmark::gui
