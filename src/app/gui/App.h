#pragma once
// The application object: owns the main window and the few values that the
// list adders, the password prompt and the engines share.

#include <QApplication>
#include <QImage>
#include <QString>

class mainWindow;

class App : public QApplication {
    Q_OBJECT
public:
    App(int &argc, char **argv);
    ~App() override;

    static App *instance();

    // The main window, created on first use.
    mainWindow *window();

    // Answer of the password prompt and per-file add result:
    // "good", "bad", "nogood", "try", "cancel".
    QString jj;
    // The watermark picture chosen on "Preferences". Runs take a copy.
    QImage thewatermark;
    // True until start-up has finished.
    bool isnew = true;

private:
    mainWindow *m_window = nullptr;
};
