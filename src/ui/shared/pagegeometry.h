#pragma once
// Geometry shared by the window's frame and its pages. Controls are placed in
// window coordinates; the page panel starts below the tab bar. The pages'
// places in the panel are their tabs' places in the tab bar.

#include <QPoint>
#include <QSize>

class QWidget;

namespace pagegeometry
{
constexpr QSize kWindowSize{1110, 650};
constexpr QPoint kPanelOrigin{0, 29};
constexpr QSize kPanelSize{1110, 591};

// The pages whose commands differ from those of the conversion pages
// ("Control Center" 0, "Preferences" 1, "PDF to TIFF Automator" 5).
constexpr int kOptimizerPage = 2;
constexpr int kRenamingPage = 3;
constexpr int kBatesPage = 4;
} // namespace pagegeometry

// Gives a page its initial size and window origin before its controls are
// placed, so that their anchors measure against the page panel's initial size.
void preparePage(QWidget *page);
