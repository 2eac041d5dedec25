#pragma once
// The application's one main window: the tab bar, the page panel with the six
// tool pages, the toolbar and the status strip.

#include <QMainWindow>

class QStackedWidget;
class QTabBar;
class ControlCenterPage;
class PreferencesPage;
class OptimizerPage;
class RenamePage;
class BatesPage;
class AutomatorPage;

class mainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit mainWindow(QWidget *parent = nullptr);
    ~mainWindow() override;

    // Page panel; its current index is the page in front.
    QStackedWidget *tabPANEL1 = nullptr;
    QTabBar *tabbar = nullptr;

    ControlCenterPage *controlCenter = nullptr;
    PreferencesPage *preferences = nullptr;
    OptimizerPage *optimizer = nullptr;
    RenamePage *renamer = nullptr;
    BatesPage *bates = nullptr;
    AutomatorPage *automator = nullptr;

private:
    void Layout();
    void CreateControls();
};
