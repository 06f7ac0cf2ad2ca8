#include "app/TextPane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

#include "engine/ByteSearch.h"

namespace quillmark::gui {

namespace {

// Windows-1252 for the bytes 0x80 to 0x9F; the five it leaves undefined keep
// their Latin-1 values.
constexpr char16_t kWindows1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeLine(std::string_view bytes) {
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) return text;
    text.clear();
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text.append(byte >= 0x80 && byte < 0xA0 ? QChar(kWindows1252[byte - 0x80]) : QChar(byte));
    }
    return text;
}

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
        // CR LF, LF and a lone CR each end a line.
        quillmark::ForEachOfTwoBytes(text + piece, pieceSize, '\n', '\r', [&](std::size_t at) {
            const std::size_t lineEnd = piece + at;
            // The LF of a CR LF: its CR ended the line.
            if (text[lineEnd] == '\n' && lineEnd > 0 && text[lineEnd - 1] == '\r') return;
            longestLine_ = std::max(longestLine_, lineEnd - lineStart);
            const bool crLf = text[lineEnd] == '\r' && lineEnd + 1 < size && text[lineEnd + 1] == '\n';
            lineStart = lineEnd + (crLf ? 2 : 1);
            if (lineStart < size) lineStarts_.push_back(lineStart);
        });
    }
    if (lineStart < size) longestLine_ = std::max(longestLine_, size - lineStart);
}

void TextPane::selectAll() {
    if (lineStarts_.empty()) return;
    anchorLine_ = 0;
    cursorLine_ = lineStarts_.size() - 1;
    viewport()->update();
}

QString TextPane::selectedText() const {
    if (anchorLine_ >= lineStarts_.size()) return {};
    QString text;
    for (std::size_t index = std::min(anchorLine_, cursorLine_); index <= std::max(anchorLine_, cursorLine_); ++index)
        text.append(decodeLine(line(index))).append(u'\n');
    return text;
}

void TextPane::copySelection() const {
    if (anchorLine_ < lineStarts_.size()) QApplication::clipboard()->setText(selectedText());
}

std::size_t TextPane::lineAt(int y) const {
    const int lineHeight = std::max(1, fontMetrics().height());
    const long long index = verticalScrollBar()->value() + std::max(0, y) / lineHeight;
    return std::min(static_cast<std::size_t>(index), lineStarts_.empty() ? 0 : lineStarts_.size() - 1);
}

void TextPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || lineStarts_.empty()) return QAbstractScrollArea::mousePressEvent(event);
    cursorLine_ = lineAt(static_cast<int>(event->position().y()));
    if (!(event->modifiers() & Qt::ShiftModifier) || anchorLine_ >= lineStarts_.size()) anchorLine_ = cursorLine_;
    viewport()->update();
}

void TextPane::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || anchorLine_ >= lineStarts_.size()) return;
    cursorLine_ = lineAt(static_cast<int>(event->position().y()));
    viewport()->update();
}

void TextPane::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    if (event->matches(QKeySequence::Copy)) return copySelection();
    const bool up = event->matches(QKeySequence::SelectPreviousLine);
    if ((up || event->matches(QKeySequence::SelectNextLine)) && !lineStarts_.empty()) {
        if (anchorLine_ >= lineStarts_.size())
            anchorLine_ = cursorLine_ = static_cast<std::size_t>(verticalScrollBar()->value());
        else if (up && cursorLine_ > 0)
            --cursorLine_;
        else if (!up && cursorLine_ + 1 < lineStarts_.size())
            ++cursorLine_;
        viewport()->update();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TextPane::contentReplaced() {
    anchorLine_ = cursorLine_ = SIZE_MAX;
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

QString TextPane::lineText(int index) const { return decodeLine(line(static_cast<std::size_t>(index))); }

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
    const bool anySelected = anchorLine_ < lineStarts_.size();
    const std::size_t firstSelected = std::min(anchorLine_, cursorLine_);
    const std::size_t lastSelected = std::max(anchorLine_, cursorLine_);
    for (auto index = static_cast<std::size_t>(verticalScrollBar()->value());
         index < lineStarts_.size() && y - fontMetrics().ascent() < viewport()->height(); ++index, y += lineHeight) {
        const bool selected = anySelected && index >= firstSelected && index <= lastSelected;
        if (selected)
            painter.fillRect(0, y - fontMetrics().ascent(), viewport()->width(), lineHeight, palette().highlight());
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(x, y, decodeLine(line(index)));
    }
}

void TextPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void TextPane::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    if (anchorLine_ < lineStarts_.size()) menu.addAction(tr("Copy"), this, [this] { copySelection(); });
    menu.addAction(tr("Copy All"), this, [this] { QApplication::clipboard()->setText(QString::fromUtf8(bytes_)); });
    menu.exec(event->globalPos());
}

}  // namespace quillmark::gui
