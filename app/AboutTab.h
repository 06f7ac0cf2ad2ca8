#pragma once

#include <QWidget>

namespace quillmark::gui {

class Desktop;

// The "About" tab: title, version, the maker's two web pages and artwork.
class AboutTab final : public QWidget {
    Q_OBJECT
public:
    AboutTab(Desktop& desktop, QWidget* parent = nullptr);

    void sButton3Click();
    void sLabel10Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Desktop& desktop_;
};

// The maker's site and the two pages the tab opens.
inline constexpr const char* kHelpCenterPage = "https://www.norvale.example/help_center.htm";
inline constexpr const char* kProductPage = "https://www.norvale.example/quillmark.htm";

}  // namespace quillmark::gui
