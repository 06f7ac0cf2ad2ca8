#pragma once

#include <QString>
#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QDropEvent;
class QMimeData;
class QKeySequence;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace quillmark::gui {

// Takes a drag or a drop as a copy, whatever the source proposes: a source
// that honours a move would delete what it dragged. False, and refused, when
// the source does not allow a copy.
bool AcceptAsCopy(QDropEvent* event);

// Controls at their form places, named by their form names.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h);
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h);
// What a tab does with the addresses its "Only plausible addresses" box leaves out.
enum class LeftOutAddresses {
    ListedAsInvalid,  // shown in the tab's "invalid emails" pane
    Dropped,          // neither shown, saved nor counted as extracted
};
// The "Only plausible addresses" box of a tab, unticked; its tooltip states
// the rule and where the addresses it leaves out go.
QCheckBox* MakePlausibleOnlyBox(QWidget* parent, const char* name, int x, int y, int w, int h,
                                LeftOutAddresses leftOut = LeftOutAddresses::ListedAsInvalid);
// Sets the tab order of a page's controls to follow their places: by rows
// from the top, each row from the left; a group's controls stay together.
void FollowLayoutInTabOrder(QWidget* page);
// The "Look inside compressed files" box of a tab, unticked.
QCheckBox* MakeLookInsideBox(QWidget* parent, const char* name, int x, int y, int w, int h);
// Shows `prefix` and `fileName` on `label`, the name shortened in the middle
// when the label is too narrow for it; the whole name is the tooltip.
void ShowFileName(QLabel* label, const QString& prefix, const QString& fileName);
// Runs `action` when `keys` are pressed while `tab` or one of its children has the focus.
// `shownOn`, when given, is the control whose tooltip names the keys.
void AddShortcut(QWidget* tab, const QKeySequence& keys, const std::function<void()>& action,
                 QWidget* shownOn = nullptr);
// The local folder a drag carries as its first item, or an empty text.
QString DroppedFolder(const QMimeData* data);
// The first local file or folder a drag carries; empty when it carries none.
QString DroppedPath(const QMimeData* data);
// Ticks `box` when option `name` was remembered as on, without reporting a change.
void ShowRememberedOption(QCheckBox* box, const std::map<std::string, std::string>& preferences, const char* name);
// A percent gauge docked along the bottom of a tab.
QProgressBar* MakeGauge(QWidget* parent, const char* name);
// Keeps a docked gauge along the bottom edge of its tab.
void DockGauge(QProgressBar* gauge);

// The edges of its page a control keeps its distance to as the page grows
// past the form's size, as a Windows form's anchored controls do: anchored
// to both edges of a side it stretches, to the far one only it moves.
enum Anchors : int { kAnchorLeft = 1, kAnchorTop = 2, kAnchorRight = 4, kAnchorBottom = 8 };
void Anchor(QWidget* control, int anchors);
// How a control gives way when its page is narrower than on the form: the
// panes and grids give their width, and what stands right of them moves left
// with it, so every command stays in view. (Shorter pages need no rule: the
// anchors at top and bottom shrink a control, at the bottom alone move it up.)
enum class Narrowing { Shrinks, ShrinksHalf, MovesLeft, MovesLeftHalf };
void GiveWayWhenNarrow(QWidget* control, Narrowing narrowing);
// The smallest page every command stays whole on.
inline constexpr int kSmallestPageWidth = 976;
inline constexpr int kSmallestPageHeight = 470;
// Places a page's anchored controls for the page's size; call it when the page resizes.
void FollowAnchors(QWidget* page);

// Shrinks the font of each button on `tab` whose caption would not fit, for
// machines where the window's font is wider than the one it was laid out for.
void FitButtonCaptions(QWidget* tab);

}  // namespace quillmark::gui
