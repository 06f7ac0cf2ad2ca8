/*
 * Builds a page of fixed content at form coordinates: labels, a link, a button and a picture
 * painted in code. The link and the button both end in Desktop::openUrl, called through Reporting,
 * so an error raised on the way becomes an error box and does not reach Qt's event loop. Only the
 * picture is registered with GiveWayWhenNarrow, so it is the one control FollowAnchors moves when
 * the page is resized.
 */
#include "app/AboutTab.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <functional>

#include "app/Controls.h"
#include "app/Desktop.h"
#include "app/ErrorReporting.h"
#include "app/Skin.h"
#include "engine/Version.h"

namespace quillmark::gui {

namespace {

// A label that reports clicks, drawn as a link is.
class LinkLabel final : public QLabel {
public:
    LinkLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
        : QLabel(text, parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QLabel { color: #1F4E9A; }"));
    }

protected:
    void changeEvent(QEvent* event) override {
        // Whatever font it is given, it stays underlined.
        if (event->type() == QEvent::FontChange && !font().underline()) {
            // setFont sends another FontChange before it returns. The underline is set by then, so
            // the nested call skips this block and the recursion stops one level down.
            QFont underlined = font();
            underlined.setUnderline(true);
            setFont(underlined);
        }
        QLabel::changeEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the widget the press began on, even if the pointer has left it,
        // so the rectangle check lets a user drag off the link to cancel.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick_();
    }

private:
    std::function<void()> onClick_;
};

// The product artwork: an envelope on a warm gradient with a large "@".
QPixmap artwork(const QSize& size) {
    QPixmap picture(size);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0xF6, 0xE7, 0xC1));
    sky.setColorAt(1, QColor(0xC9, 0x8B, 0x2A));
    painter.fillRect(picture.rect(), sky);

    const QRectF envelope(size.width() * 0.12, size.height() * 0.30, size.width() * 0.56, size.height() * 0.52);
    painter.setPen(QPen(QColor(0x24, 0x2C, 0x35), 3));
    painter.setBrush(QColor(0xFD, 0xFA, 0xF2));
    painter.drawRoundedRect(envelope, 8, 8);
    QPainterPath flap;
    flap.moveTo(envelope.topLeft());
    flap.lineTo(envelope.center().x(), envelope.top() + envelope.height() * 0.55);
    flap.lineTo(envelope.topRight());
    // With a brush the open path would be filled as a triangle, over the inner half of the
    // envelope's top line.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(flap);

    QFont at = RockwellFont(static_cast<int>(size.height() * 0.55), true);
    painter.setFont(at);
    painter.setPen(QColor(0x24, 0x2C, 0x35));
    painter.drawText(QRectF(size.width() * 0.55, size.height() * 0.05, size.width() * 0.42, size.height() * 0.8),
                     Qt::AlignCenter, QStringLiteral("@"));
    return picture;
}

}  // namespace

AboutTab::AboutTab(Desktop& desktop, QWidget* parent) : QWidget(parent), desktop_(desktop) {
    setObjectName(QStringLiteral("sTabSheet3"));
    // The tab widget is styled, so the window's font does not reach its pages by itself.
    setFont(RockwellFont(13));

    QLabel* sLabel9 = MakeLabel(this, "sLabel9", "Quillmark", 120, 40, 296, 37);
    sLabel9->setFont(SansSerifFont(32, true));
    // The joined string is a temporary that lives to the end of this statement; MakeLabel copies
    // it into a QString before that.
    QLabel* sLabel5 =
        MakeLabel(this, "sLabel5", (std::string("Version ") + quillmark::kVersionNumber).c_str(), 152, 80, 241, 21);
    sLabel5->setFont(RockwellFont(19));

    auto* sLabel10 =
        new LinkLabel(QStringLiteral("www.norvale.example"), this, Reporting(desktop_, this, &AboutTab::sLabel10Click));
    sLabel10->setObjectName(QStringLiteral("sLabel10"));
    // Setting the font reaches LinkLabel::changeEvent, which adds the underline.
    sLabel10->setFont(RockwellFont(19));
    Place(sLabel10, 184, 176, 220, 21);

    QPushButton* sButton3 = MakeButton(this, "sButton3", "Visit Our Help Center", 48, 360, 201, 25);
    sButton3->setFont(RockwellFont(16));
    connect(sButton3, &QPushButton::clicked, this, Reporting(desktop_, this, &AboutTab::sButton3Click));

    auto* Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Place(Image1, 544, 120, 481, 313);
    // Painted once, at the label's own size, so the label has to be placed first. MovesLeft
    // changes only x: on a page 994 wide, 100 short of the form, x goes from 544 to 444 and the
    // picture still fits.
    Image1->setPixmap(artwork(Image1->size()));
    GiveWayWhenNarrow(Image1, Narrowing::MovesLeft);
}

void AboutTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FollowAnchors(this);
}

void AboutTab::sButton3Click() { desktop_.openUrl(QString::fromUtf8(kHelpCenterPage)); }

void AboutTab::sLabel10Click() { desktop_.openUrl(QString::fromUtf8(kProductPage)); }

}  // namespace quillmark::gui
