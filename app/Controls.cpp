/*
 * Creates controls at form coordinates and later refits them to the real size of their page. The
 * layout state lives on the widgets themselves as dynamic properties: Anchor and GiveWayWhenNarrow
 * record a control's rule and its form geometry, and FollowAnchors reads both back at each resize.
 * A control must therefore be placed before it is given a rule. The rest are helpers the tabs
 * share for tab order, shortened names, shortcuts, drops, remembered options and button fonts.
 */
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
#include <QStyle>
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

// `leftOut` changes only the wording of the tooltip; the tab itself has to treat the addresses as
// the tooltip says.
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
    // Short lines: a tooltip does not wrap plain text.
    box->setToolTip(
        QStringLiteral("Also reads what files hold:\n"
                       "- compressed files and archives (zip, tar, 7z, gzip, xz, rpm, cab, ...)\n"
                       "- PDF and DjVu page text, Office and Outlook files\n"
                       "- mail parts and encoded web pages\n"
                       "- UTF-16 text"));
    // As wide as its caption, so that it leaves room when the page narrows.
    // Measured without polishing the box: that would fix its font before the skin applies.
    const int captionWidth = box->fontMetrics().horizontalAdvance(box->text()) +
                             box->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                             box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) + 8;
    // The given width is an upper limit: with 260 given and a caption that needs 200, the box
    // becomes 200 wide.
    w = std::min(w, captionWidth);
    Place(box, x, y, w, h);
    return box;
}

void FollowLayoutInTabOrder(QWidget* page) {
    // Controls whose tops lie within one band count as one row, read left to right.
    constexpr int kBand = 20;
    std::vector<QWidget*> placed;
    for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Keeps what Tab can stop at, and containers that may hold such controls; a plain label is
        // neither and drops out.
        if (child->focusPolicy() & Qt::TabFocus || !child->findChildren<QWidget*>().isEmpty()) placed.push_back(child);
    }
    // Rows are fixed slices of 20 pixels, so tops at 1 and 10 both give row 0 and x decides
    // between them, while a top at 20 starts row 1. Controls with equal keys keep the order in
    // which the page lists them.
    std::stable_sort(placed.begin(), placed.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->y() / kBand, a->x()) < std::pair(b->y() / kBand, b->x());
    });
    QWidget* previous = nullptr;
    for (QWidget* control : placed) {
        // A group's own controls come in their order where the group stands.
        QList<QWidget*> stops;
        // A control that takes Tab is one stop even when it has inner widgets, as a list has its
        // viewport; only other containers are opened up.
        if (control->focusPolicy() & Qt::TabFocus)
            stops.append(control);
        else
            for (QWidget* inner : control->findChildren<QWidget*>())
                if (inner->focusPolicy() & Qt::TabFocus) stops.append(inner);
        for (QWidget* stop : stops) {
            // `previous` carries over from one control or group to the next, so all the stops form
            // a single chain.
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
    // The first pass runs even without room. If a label 420 wide has a prefix of 60, the name gets
    // 360 pixels, then 358, 356 and so on until the size hint fits. A prefix wider than the label
    // makes `room` negative: the name is cut for 0 pixels and the loop ends after that pass.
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
    // Limited to this tab and its children, so another tab can bind the same keys without the
    // press becoming ambiguous.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, tab, action);
}

bool AcceptAsCopy(QDropEvent* event) {
    if (!(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    // Set before a plain accept(); acceptProposedAction() would put back the action the source
    // proposed, which may be a move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

QString DroppedPath(const QMimeData* data) {
    // Only the first item counts: a web link followed by a local file gives an empty text.
    if (!data->hasUrls() || !data->urls().constFirst().isLocalFile()) return {};
    return data->urls().constFirst().toLocalFile();
}

QString DroppedFolder(const QMimeData* data) {
    if (!data->hasUrls() || !data->urls().constFirst().isLocalFile()) return {};
    // cleanPath drops a trailing slash, so "/data/mail/" becomes "/data/mail";
    // FolderTab::chooseFolder appends its own separator.
    const QString path = QDir::cleanPath(data->urls().constFirst().toLocalFile());
    return QFileInfo(path).isDir() ? QDir::toNativeSeparators(path) : QString();
}

void ShowRememberedOption(QCheckBox* box, const std::map<std::string, std::string>& preferences, const char* name) {
    const auto found = preferences.find(name);
    // Must stand before setChecked. Otherwise toggled would run the tab's slot, which remembers
    // the option again while it is only being shown.
    const QSignalBlocker quiet(box);
    // Only the exact text "1" ticks the box; a missing option or any other value unticks it.
    box->setChecked(found != preferences.end() && found->second == "1");
}

QProgressBar* MakeGauge(QWidget* parent, const char* name) {
    auto* gauge = new QProgressBar(parent);
    gauge->setObjectName(QString::fromUtf8(name));
    gauge->setRange(0, 100);
    gauge->setValue(0);
    gauge->setFormat(QStringLiteral("%p%"));
    // The bottom strip of the form's page: 561 + 30 = 591. DockGauge takes over once the page is
    // resized.
    Place(gauge, 0, 561, 1094, 30);
    return gauge;
}

namespace {

// A page's size on the form, which anchored controls are placed against.
constexpr int kPageWidth = 1094;
constexpr int kPageHeight = 591;

}  // namespace

namespace {

void KeepFormPlace(QWidget* control) {
    // The first geometry recorded stays. A control given both kinds of rule, or given one again
    // after it has moved, is still measured from its place on the form.
    if (!control->property("formPlace").isValid()) control->setProperty("formPlace", control->geometry());
}

}  // namespace

void Anchor(QWidget* control, int anchors) {
    control->setProperty("anchors", anchors);
    KeepFormPlace(control);
}

void GiveWayWhenNarrow(QWidget* control, Narrowing narrowing) {
    control->setProperty("narrowing", static_cast<int>(narrowing));
    KeepFormPlace(control);
}

void FollowAnchors(QWidget* page) {
    // At most one of the two widths is above zero: a page 1194 wide gives 100 grown and 0
    // narrowed, one 994 wide gives 0 and 100. Anchors and narrowing rules thus never both act on a
    // control's width in one pass.
    const int grownWide = std::max(0, page->width() - kPageWidth);
    const int narrowedBy = std::max(0, kPageWidth - page->width());
    // Shorter than the form, anchored controls follow the bottom edge up as they follow it down.
    const int grownTall = page->height() - kPageHeight;
    for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant place = control->property("formPlace");
        // Controls without a rule stay where they were placed.
        if (!place.isValid()) continue;
        // Each pass starts from the form place and not from the current geometry, so repeated
        // resizes do not add up.
        QRect at = place.toRect();
        int x = at.x(), y = at.y(), w = at.width(), h = at.height();
        // With the near edge alone, or neither, nothing changes. On a page 100 taller, a list at
        // 152 with height 201, anchored top and bottom, grows to 301, and a pane below it,
        // anchored at the bottom only, moves from 360 to 460; the gap of 7 between them stays.
        const auto follow = [](int grown, bool nearEdge, bool farEdge, int& start, int& length) {
            if (farEdge && nearEdge)
                length += grown;
            else if (farEdge)
                start += grown;
        };
        if (const QVariant anchors = control->property("anchors"); anchors.isValid()) {
            const int edges = anchors.toInt();
            follow(grownWide, edges & kAnchorLeft, edges & kAnchorRight, x, w);
            follow(grownTall, edges & kAnchorTop, edges & kAnchorBottom, y, h);
        }
        if (const QVariant narrowing = control->property("narrowing"); narrowing.isValid()) {
            // Both half rules round down alike: narrowed by 101, a shrinking pane loses 50 and the
            // control right of it moves by the same 50.
            switch (static_cast<Narrowing>(narrowing.toInt())) {
                case Narrowing::Shrinks:
                    w -= narrowedBy;
                    break;
                case Narrowing::ShrinksHalf:
                    w -= narrowedBy / 2;
                    break;
                case Narrowing::MovesLeft:
                    x -= narrowedBy;
                    break;
                case Narrowing::MovesLeftHalf:
                    x -= narrowedBy / 2;
                    break;
            }
        }
        control->setGeometry(x, y, w, h);
    }
}

void DockGauge(QProgressBar* gauge) {
    const QWidget* tab = gauge->parentWidget();
    // Set directly from the tab's present size. A gauge has no form place unless it is given a
    // rule, so FollowAnchors leaves it alone and the tab must call this at each resize.
    gauge->setGeometry(0, tab->height() - kGaugeHeight, tab->width(), kGaugeHeight);
}

// Sizes only go down from the fonts the buttons have now, so a later call does not enlarge a
// caption again.
void FitButtonCaptions(QWidget* tab) {
    constexpr int kPadding = 10;
    constexpr int kSmallestPixelSize = 9;
    // Buttons side by side in a row, drawn in one font, keep one size.
    constexpr int kNeighbourGap = 20;
    std::vector<QPushButton*> buttons;
    for (QPushButton* button : tab->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) buttons.push_back(button);
    // Ordering by top and then left puts the buttons of a row next to each other, which the
    // grouping below relies on.
    std::sort(buttons.begin(), buttons.end(), [](const QPushButton* a, const QPushButton* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    const auto pixelSize = [](const QFont& font) {
        // A font set in points reports -1 pixels; QFontInfo then gives the size really used.
        return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    };
    const auto fitted = [&](const QPushButton* button) {
        QFont font = button->font();
        int size = pixelSize(font);
        // Works on a copy of the font, one pixel at a time. A button 97 wide leaves 87 for its
        // caption; at the smallest size the loop stops even if the caption is still wider.
        while (size > kSmallestPixelSize &&
               QFontMetrics(font).horizontalAdvance(button->text()) > button->width() - kPadding)
            font.setPixelSize(--size);
        return size;
    };
    for (std::size_t first = 0; first < buttons.size();) {
        // A group is a run of buttons with the same top, close together and equal in font size. A
        // button ending at pixel 888 and the next starting at 896 are 8 apart and belong together;
        // one starting at 312 after one ending at 168 begins a new group.
        std::size_t end = first + 1;
        while (end < buttons.size() && buttons[end]->y() == buttons[first]->y() &&
               buttons[end]->x() - buttons[end - 1]->geometry().right() <= kNeighbourGap &&
               pixelSize(buttons[end]->font()) == pixelSize(buttons[first]->font()))
            ++end;
        int size = pixelSize(buttons[first]->font());
        // The button that needs the smallest font decides for its whole group.
        for (std::size_t i = first; i < end; ++i) size = std::min(size, fitted(buttons[i]));
        for (std::size_t i = first; i < end; ++i) {
            QFont font = buttons[i]->font();
            font.setPixelSize(size);
            buttons[i]->setFont(font);
        }
        first = end;
    }
}

}  // namespace quillmark::gui
