#include "app/gui/App.h"

#include "ui/mainwindow/mainwindow.h"

App::App(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName("Folvane");
    setApplicationVersion(QStringLiteral(FOLVANE_VERSION));
}

App::~App()
{
    delete m_window;
}

App *App::instance()
{
    return qobject_cast<App *>(QCoreApplication::instance());
}

mainWindow *App::window()
{
    if (!m_window)
        m_window = new mainWindow();
    return m_window;
}
