#include "app/Controls.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QUrl>

#include "app/Skin.h"

namespace quillmark::gui {

namespace {
constexpr int kGaugeHeight = 30;
}  // namespace

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromUtf8(name));
    Place(button, x, y, w, h);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromUtf8(name));
    Place(label, x, y, w, h);
    return label;
}

QCheckBox* MakePlausibleOnlyBox(QWidget* parent, const char* name, int x, int y, int w, int h,
                                LeftOutAddresses leftOut) {
    auto* box = new QCheckBox(QStringLiteral("Only plausible addresses"), parent);
    box->setObjectName(QString::fromUtf8(name));
    const QString rule = QStringLiteral("Keep only addresses whose domain could receive mail");
    box->setToolTip(
        rule +
        (leftOut == LeftOutAddresses::ListedAsInvalid
             ? QStringLiteral("; the others are listed under \"invalid emails\"")
             : QStringLiteral("; the others are left out of the results, the saved files and the count extracted")));
    Place(box, x, y, w, h);
    return box;
}

QCheckBox* MakeLookInsideBox(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* box = new QCheckBox(QStringLiteral("Look inside compressed files"), parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setToolTip(QStringLiteral(
        "Also read what files hold: compressed files (gzip, bzip2, xz, zstd, lz4), "
        "archives (zip, tar, 7z, cpio, iso, ar, .deb, rpm, RAR, cab, LHA, xar, WARC), office documents, PDF streams, "
        "mail parts and UTF-16 text"));
    Place(box, x, y, w, h);
    return box;
}

void FollowLayoutInTabOrder(QWidget* page) {
    // Controls whose tops lie within one band count as one row, read left to right.
    constexpr int kBand = 20;
    std::vector<QWidget*> placed;
    for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->focusPolicy() & Qt::TabFocus || !child->findChildren<QWidget*>().isEmpty()) placed.push_back(child);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->y() / kBand, a->x()) < std::pair(b->y() / kBand, b->x());
    });
    QWidget* previous = nullptr;
    for (QWidget* control : placed) {
        // A group's own controls come in their order where the group stands.
        QList<QWidget*> stops;
        if (control->focusPolicy() & Qt::TabFocus)
            stops.append(control);
        else
            for (QWidget* inner : control->findChildren<QWidget*>())
                if (inner->focusPolicy() & Qt::TabFocus) stops.append(inner);
        for (QWidget* stop : stops) {
            if (previous != nullptr) QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
}

void ShowFileName(QLabel* label, const QString& prefix, const QString& fileName) {
    const QFontMetrics metrics(label->font());
    // The label measures its text by bounding box, which may be wider than the sum of advances
    // (glyph overhang, kerning across the prefix); shrink until the label itself says it fits.
    int room = label->width() - metrics.horizontalAdvance(prefix);
    do {
        label->setText(prefix + metrics.elidedText(fileName, Qt::ElideMiddle, std::max(room, 0)));
        room -= 2;
    } while (label->sizeHint().width() > label->width() && room > 0);
    label->setToolTip(fileName);
}

void AddShortcut(QWidget* tab, const QKeySequence& keys, const std::function<void()>& action, QWidget* shownOn) {
    // The button it presses tells of it in its tooltip.
    if (shownOn != nullptr) shownOn->setToolTip(keys.toString(QKeySequence::NativeText));
    auto* shortcut = new QShortcut(keys, tab);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, tab, action);
}

bool AcceptAsCopy(QDropEvent* event) {
    if (!(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

QString DroppedPath(const QMimeData* data) {
    if (!data->hasUrls() || !data->urls().constFirst().isLocalFile()) return {};
    return data->urls().constFirst().toLocalFile();
}

QString DroppedFolder(const QMimeData* data) {
    if (!data->hasUrls() || !data->urls().constFirst().isLocalFile()) return {};
    const QString path = QDir::cleanPath(data->urls().constFirst().toLocalFile());
    return QFileInfo(path).isDir() ? QDir::toNativeSeparators(path) : QString();
}

void ShowRememberedOption(QCheckBox* box, const std::map<std::string, std::string>& preferences, const char* name) {
    const auto found = preferences.find(name);
    const QSignalBlocker quiet(box);
    box->setChecked(found != preferences.end() && found->second == "1");
}

QProgressBar* MakeGauge(QWidget* parent, const char* name) {
    auto* gauge = new QProgressBar(parent);
    gauge->setObjectName(QString::fromUtf8(name));
    gauge->setRange(0, 100);
    gauge->setValue(0);
    gauge->setFormat(QStringLiteral("%p%"));
    Place(gauge, 0, 561, 1094, 30);
    return gauge;
}

namespace {

// A page's size on the form, which anchored controls are placed against.
constexpr int kPageWidth = 1094;
constexpr int kPageHeight = 591;

}  // namespace

void Anchor(QWidget* control, int anchors) {
    control->setProperty("anchors", anchors);
    control->setProperty("formPlace", control->geometry());
}

void FollowAnchors(QWidget* page) {
    const int grownWide = std::max(0, page->width() - kPageWidth);
    const int grownTall = std::max(0, page->height() - kPageHeight);
    for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant anchors = control->property("anchors");
        if (!anchors.isValid()) continue;
        const int edges = anchors.toInt();
        QRect place = control->property("formPlace").toRect();
        const auto follow = [](int grown, bool nearEdge, bool farEdge, int& start, int& length) {
            if (farEdge && nearEdge)
                length += grown;
            else if (farEdge)
                start += grown;
        };
        int x = place.x(), y = place.y(), w = place.width(), h = place.height();
        follow(grownWide, edges & kAnchorLeft, edges & kAnchorRight, x, w);
        follow(grownTall, edges & kAnchorTop, edges & kAnchorBottom, y, h);
        control->setGeometry(x, y, w, h);
    }
}

void DockGauge(QProgressBar* gauge) {
    const QWidget* tab = gauge->parentWidget();
    gauge->setGeometry(0, tab->height() - kGaugeHeight, tab->width(), kGaugeHeight);
}

void FitButtonCaptions(QWidget* tab) {
    constexpr int kPadding = 10;
    constexpr int kSmallestPixelSize = 9;
    for (QPushButton* button : tab->findChildren<QPushButton*>()) {
        QFont font = button->font();
        int size = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
        while (size > kSmallestPixelSize &&
               QFontMetrics(font).horizontalAdvance(button->text()) > button->width() - kPadding) {
            font.setPixelSize(--size);
        }
        button->setFont(font);
    }
}

}  // namespace quillmark::gui
