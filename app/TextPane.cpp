/*
 * Shows bytes as lines of text, keeping an index of where each line starts and decoding lines only
 * as they are measured, painted or copied. The bytes are either the pane's own copy or a stream
 * shown in place, which must stay unchanged until detach has copied them. Loading indexes the
 * lines, measures the one with the most bytes and sets the scroll bars from that; painting
 * corrects the width when it meets a wider line. Very long lines get a cached table of positions,
 * so that only the part in view is decoded. The selection is made of whole lines, held as an
 * anchor and a cursor index.
 */
#include "app/TextPane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/io/Utf8.h"
#include "engine/scan/ByteSearch.h"

namespace quillmark::gui {

namespace {

// Windows-1252 for the bytes 0x80 to 0x9F; the five it leaves undefined keep
// their Latin-1 values.
constexpr char16_t kWindows1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80 to 0x9F a byte is its own code point, as in Latin-1: 0xE9 stays U+00E9, while 0x80
// becomes U+20AC.
char32_t windows1252(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? kWindows1252[byte - 0x80] : byte; }

// In the Windows-1252 case each byte gives exactly one UTF-16 unit, so the reserved size is exact.
QString decodeAs(std::string_view bytes, bool utf8) {
    if (utf8) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) text.append(QChar(windows1252(static_cast<unsigned char>(c))));
    return text;
}

// `betweenPieces`, when given, runs after every few megabytes.
bool isUtf8(std::string_view bytes, const std::function<void()>& betweenPieces = {}) {
    constexpr std::size_t kPumpEvery = 8 << 20;
    std::size_t nextPump = kPumpEvery;
    for (std::size_t at = 0; at < bytes.size();) {
        // The position moves by whole characters and may step over the mark, hence the comparison
        // with >= and the next mark counted from here.
        if (betweenPieces && at >= nextPump) {
            betweenPieces();
            nextPump = at + kPumpEvery;
        }
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = quillmark::Utf8At(bytes.substr(at)).length;
        // A length of 0 marks a malformed sequence, and one is enough to have the text read as
        // Windows-1252.
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The encoding is chosen for the passed bytes as a whole: C3 A9 reads as "é" in a valid line, but
// as "Ã©" in a line that also holds a stray FF.
QString decodeLine(std::string_view bytes) { return decodeAs(bytes, isUtf8(bytes)); }

// Lines longer than this are measured once, in pieces, and painted only
// where they are in view.
constexpr std::size_t kLongLine = 4096;
// The distance in bytes between two remembered positions of a long line.
constexpr std::size_t kPiece = 4096;
// While a long line is measured, events are let through every 8 MiB.
constexpr std::size_t kPiecesBetweenPumps = (8 << 20) / kPiece;
constexpr int kMargin = 4;
}  // namespace

TextPane::TextPane(QWidget* parent) : QAbstractScrollArea(parent) {
    // With both bars always shown, the viewport keeps its size when the ranges change, so
    // computing a range can't alter the figures it came from.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void TextPane::setBytes(std::string_view bytes, const std::function<void()>& betweenPieces) {
    stream_ = nullptr;
    bytes_.assign(bytes);
    indexAll(betweenPieces);
}

void TextPane::showStream(const quillmark::MemoryStream& stream, std::size_t length,
                          const std::function<void()>& betweenPieces) {
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::string().swap(bytes_);
    stream_ = &stream;
    streamLength_ = length;
    indexAll(betweenPieces);
}

// Shows more of a stream that has grown, without touching the selection or the scroll position.
// With "ab\ncd" shown the starts are 0 and 3; when "e" arrives, 3 is taken off and indexed again,
// making "cde" one line. Without a stream, or with no new bytes, nothing happens.
void TextPane::extendStream(std::size_t length, const std::function<void()>& betweenPieces) {
    if (stream_ == nullptr || length <= streamLength_) return;
    std::size_t from = streamLength_;
    if (!lineStarts_.empty()) {
        // The last line may go on in the new bytes, or its CR meet their LF: it is indexed again.
        from = lineStarts_.back();
        lineStarts_.pop_back();
        // After the pop, size() is the index of the line just removed, whose cached measurement no
        // longer fits.
        longLines_.erase(lineStarts_.size());
    }
    streamLength_ = length;
    indexFrom(from, betweenPieces);
    widen(lineWidth(longestLineIndex_, betweenPieces));
    updateScrollBars();
    viewport()->update();
    emit contentChanged();
}

void TextPane::detach() {
    if (stream_ == nullptr) return;
    // The copy comes first, since bytes() reads the stream only while stream_ is set. The bytes
    // stay the same, so the line index remains valid.
    bytes_.assign(bytes());
    stream_ = nullptr;
}

void TextPane::indexAll(const std::function<void()>& betweenPieces) {
    lineStarts_.clear();
    longestLine_ = 0;
    longestLineIndex_ = 0;
    longLines_.clear();
    indexFrom(0, betweenPieces);
    // The line with the most bytes is only an estimate of the widest, but it spares measuring all
    // of them.
    widest_ = lineStarts_.empty() ? 0 : lineWidth(longestLineIndex_, betweenPieces);
    contentReplaced();
}

void TextPane::clear() {
    std::string().swap(bytes_);
    setBytes({});
}

void TextPane::appendLine(std::string_view text) {
    // A stream shown in place isn't the pane's to change, so the text goes into an own copy.
    detach();
    // An unfinished last line is ended first: "ab" followed by "c" gives "ab\nc\n", with the new
    // line starting at 3.
    if (!bytes_.empty() && bytes_.back() != '\n') bytes_.push_back('\n');
    const std::size_t start = bytes_.size();
    bytes_.append(text).push_back('\n');
    indexFrom(start);
    if (!lineStarts_.empty()) widen(lineWidth(lineStarts_.size() - 1));
    updateScrollBars();
    viewport()->update();
    emit contentChanged();
}

// Adds the line starts from `offset` on, which must itself be a line start not yet in the index. A
// final line break opens no further line: "a\r\nb\n" gives the starts 0 and 3 only.
// `betweenPieces` must leave the bytes where they are, because the view taken here is used again
// after it.
void TextPane::indexFrom(std::size_t offset, const std::function<void()>& betweenPieces) {
    // Hides the file's smaller kPiece: here it is the 8 MiB scanned between two calls of
    // `betweenPieces`.
    constexpr std::size_t kPiece = 8 << 20;
    const std::string_view all = bytes();
    const auto* text = reinterpret_cast<const std::uint8_t*>(all.data());
    const std::size_t size = all.size();
    if (offset >= size) return;
    lineStarts_.push_back(offset);
    std::size_t lineStart = offset;
    for (std::size_t piece = offset; piece < size; piece += kPiece) {
        if (piece != offset && betweenPieces) betweenPieces();
        const std::size_t pieceSize = std::min(kPiece, size - piece);
        // CR LF, LF and a lone CR each end a line.
        quillmark::ForEachOfTwoBytes(text + piece, pieceSize, '\n', '\r', [&](std::size_t at) {
            // Positions are taken in the whole text, so the looks at the byte before and after
            // also work when a CR LF is split between two pieces.
            const std::size_t lineEnd = piece + at;
            // The LF of a CR LF: its CR ended the line.
            if (text[lineEnd] == '\n' && lineEnd > 0 && text[lineEnd - 1] == '\r') return;
            // The line ending here is the last one pushed. Lengths are in bytes, without the line
            // break.
            if (lineEnd - lineStart > longestLine_)
                longestLine_ = lineEnd - lineStart, longestLineIndex_ = lineStarts_.size() - 1;
            const bool crLf = text[lineEnd] == '\r' && lineEnd + 1 < size && text[lineEnd + 1] == '\n';
            lineStart = lineEnd + (crLf ? 2 : 1);
            if (lineStart < size) lineStarts_.push_back(lineStart);
        });
    }
    // A last line without a line break never reaches the callback above, so it is compared here.
    if (lineStart < size && size - lineStart > longestLine_)
        longestLine_ = size - lineStart, longestLineIndex_ = lineStarts_.size() - 1;
}

void TextPane::selectAll() {
    if (lineStarts_.empty()) return;
    anchorLine_ = 0;
    cursorLine_ = lineStarts_.size() - 1;
    viewport()->update();
}

QString TextPane::selectedText() const {
    // An anchor beyond the last line means that nothing is selected. The cursor may lie above or
    // below the anchor, hence min and max.
    if (anchorLine_ >= lineStarts_.size()) return {};
    QString text;
    for (std::size_t index = std::min(anchorLine_, cursorLine_); index <= std::max(anchorLine_, cursorLine_); ++index)
        text.append(decodeLine(line(index))).append(u'\n');
    return text;
}

void TextPane::copySelection() const {
    // Without a selection the clipboard keeps what it had.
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
    // A plain click starts a new selection; with Shift the old anchor stays and the selection
    // stretches to the clicked line.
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
        // With nothing selected, the first key press selects the top visible line; later ones move
        // only the cursor end.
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
    // No line index reaches SIZE_MAX, so comparing the anchor with the line count is enough to
    // tell whether there is a selection.
    anchorLine_ = cursorLine_ = SIZE_MAX;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
    emit contentChanged();
}

// The line without its line break, as a view that lasts only as long as the bytes do. `index` must
// be below the number of lines.
std::string_view TextPane::line(std::size_t index) const {
    const std::size_t start = lineStarts_[index];
    const std::string_view all = bytes();
    std::size_t end = index + 1 < lineStarts_.size() ? lineStarts_[index + 1] : all.size();
    std::string_view text = all.substr(start, end - start);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

double TextPane::advance(char32_t character) const {
    const auto found = advances_.find(character);
    if (found != advances_.end()) return found->second;
    // Fractional advances: rounding each one would drift by pixels a character.
    const double width = QFontMetricsF(font()).horizontalAdvance(QString::fromUcs4(&character, 1));
    advances_.emplace(character, width);
    return width;
}

// Measures a long line once and caches its encoding, its width and pairs of byte offset and x
// position, from which paintLongLine finds the part in view.
const TextPane::LongLine& TextPane::longLine(std::size_t index, const std::function<void()>& betweenPieces) const {
    if (const auto found = longLines_.find(index); found != longLines_.end()) return found->second;
    const std::string_view text = line(index);
    LongLine measured;
    measured.utf8 = isUtf8(text, betweenPieces);
    // Advances of single bytes are looked up in a table: a line may be hundreds of megabytes.
    std::array<double, 256> byteAdvance{};
    // In a UTF-8 line the bytes from 0x80 up are measured by character below, so their entries
    // stay 0 and unread.
    for (unsigned byte = 0; byte < 256; ++byte)
        byteAdvance[byte] = byte < 0x80 || !measured.utf8 ? advance(windows1252(static_cast<unsigned char>(byte))) : 0;
    double x = 0;
    std::size_t nextPiece = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Tested only between characters, so no piece starts inside one: a three-byte character at
        // 4095 moves the next piece to 4098.
        if (at >= nextPiece) {
            measured.pieces.emplace_back(at, x);
            nextPiece = at + kPiece;
            if (betweenPieces && measured.pieces.size() % kPiecesBetweenPumps == 0) betweenPieces();
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80 || !measured.utf8) {
            x += byteAdvance[byte];
            ++at;
        } else {
            // isUtf8 has accepted the line, so the length is never 0 and the loop moves on.
            const quillmark::Utf8Sequence sequence = quillmark::Utf8At(text.substr(at));
            x += advance(sequence.code);
            at += sequence.length;
        }
    }
    measured.width = x;
    return longLines_.emplace(index, std::move(measured)).first->second;
}

long long TextPane::lineWidth(std::size_t index, const std::function<void()>& betweenPieces) const {
    const std::string_view text = line(index);
    if (text.size() > kLongLine) return static_cast<long long>(std::ceil(longLine(index, betweenPieces).width));
    return fontMetrics().horizontalAdvance(decodeLine(text));
}

void TextPane::widen(long long width) const {
    if (width <= widest_) return;
    widest_ = width;
    // Painting calls this, so the scroll bars are changed later from the event loop rather than in
    // the middle of a paint. With the pane as context, the call is dropped if the pane is gone by
    // then.
    QMetaObject::invokeMethod(
        const_cast<TextPane*>(this), [this] { const_cast<TextPane*>(this)->updateScrollBars(); }, Qt::QueuedConnection);
}

void TextPane::paintLongLine(QPainter& painter, std::size_t index, int x, int y) const {
    const LongLine& measured = longLine(index);
    const long long left = horizontalScrollBar()->value();
    const long long right = left + viewport()->width();
    const auto byX = [](long long value, const std::pair<std::size_t, long long>& piece) {
        return value < piece.second;
    };
    // Steps back to the piece that holds the left edge: with pieces at x = 0, 30000 and 60000 and
    // a left edge of 50000, upper_bound finds 60000 and the drawing starts at 30000.
    auto first = std::upper_bound(measured.pieces.begin(), measured.pieces.end(), left, byX);
    if (first != measured.pieces.begin()) --first;
    const auto past = std::upper_bound(first, measured.pieces.end(), right, byX);
    const std::string_view text = line(index);
    // The text ends where the first piece beyond the right edge starts, or with the line.
    const std::size_t to = past == measured.pieces.end() ? text.size() : past->first;
    painter.drawText(QPointF(x + first->second, y),
                     decodeAs(text.substr(first->first, to - first->first), measured.utf8));
}

QString TextPane::lineText(int index) const { return decodeLine(line(static_cast<std::size_t>(index))); }

void TextPane::updateScrollBars() {
    const int lineHeight = std::max(1, fontMetrics().height());
    const int visibleLines = std::max(1, viewport()->height() / lineHeight);
    // The range ends where the last line reaches the bottom: 100 lines with 20 visible scroll to
    // 80.
    verticalScrollBar()->setRange(0, std::max(0, lineCount() - visibleLines));
    verticalScrollBar()->setPageStep(visibleLines);
    const long long overflow = widest_ + 2 * kMargin - viewport()->width();
    // The bound keeps the value within int, with room for the sums made from it when painting.
    horizontalScrollBar()->setRange(0, static_cast<int>(std::clamp<long long>(overflow, 0, INT_MAX / 2)));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
}

void TextPane::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const int lineHeight = std::max(1, fontMetrics().height());
    const int x = kMargin - horizontalScrollBar()->value();
    // y is the baseline of a line; its top is y less the ascent. The loop tests the top, so a line
    // partly in view at the bottom is still drawn.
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
        if (line(index).size() > kLongLine) {
            paintLongLine(painter, index, x, y);
        } else {
            const QString text = decodeLine(line(index));
            // A line with fewer bytes can be wider than the longest one, as "WWWW" is beside
            // "iiiii", and this is where that shows.
            widen(fontMetrics().horizontalAdvance(text));
            painter.drawText(x, y, text);
        }
    }
}

void TextPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The page steps and both ranges depend on the viewport's size.
    updateScrollBars();
}

void TextPane::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    // Widths were measured in the old font.
    advances_.clear();
    // The caches must be emptied before lineWidth, which would otherwise return an old width. The
    // result is assigned rather than passed to widen, as the new font may be narrower.
    longLines_.clear();
    widest_ = lineStarts_.empty() ? 0 : lineWidth(longestLineIndex_);
    updateScrollBars();
}

void TextPane::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    if (anchorLine_ < lineStarts_.size()) menu.addAction(tr("Copy"), this, [this] { copySelection(); });
    // Takes the bytes with their own line breaks, whatever is selected; a copied selection ends
    // each line with LF.
    menu.addAction(tr("Copy All"), this, [this] { QApplication::clipboard()->setText(decodeLine(bytes())); });
    menu.exec(event->globalPos());
}

}  // namespace quillmark::gui
