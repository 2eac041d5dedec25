#pragma once
// What a feature screen shares with the window around its page: the window as
// the root its commands find controls from by name (some use a control of
// another page, such as the busy wheel of "Control Center", and dialogs take
// it as their parent), the status strip, the page panel, the last folder of
// every page's dialogs, and the window's commands a screen calls back. The
// callbacks go through the window, so whatever the window does in their place
// is what a screen calls. The window fills the frame before it makes its
// screens and outlives them. Main thread only.

#include <QString>
#include <functional>

class QLabel;
class QProgressBar;
class QStackedWidget;
class QWidget;

struct ScreenFrame {
    QWidget *window = nullptr;
    QStackedWidget *tabPANEL1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *totalCount = nullptr;
    QString *thefolder = nullptr; // last folder of any file or folder dialog; empty is "not set"

    // A conversion or optimizer run is marked running.
    std::function<bool()> isrunning;
    std::function<void()> updateCount;
    std::function<void()> docount;
    std::function<void()> savesettings;
    std::function<void(const QString &identifier, bool enabled)> toggletoolbar;
};
