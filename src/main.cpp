#include "app/gui/App.h"
#include "platform/addresslimit.h"
#include "ui/mainwindow/mainwindow.h"

int main(int argc, char **argv)
{
    platform::takeFileSizeLimitAsFailedWrite();
    App app(argc, argv);
    app.window()->show();
    app.Opening();
    return app.exec();
}
