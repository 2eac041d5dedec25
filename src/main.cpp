#include "app/gui/App.h"
#include "platform/addresslimit.h"
#include "platform/localtemporary.h"
#include "ui/mainwindow/mainwindow.h"

int main(int argc, char **argv)
{
    platform::takeFileSizeLimitAsFailedWrite();
    // Before any thread, and before Qt reads it.
    platform::keepTemporaryFolderLocal();
    App app(argc, argv);
    app.window()->show();
    app.Opening();
    return app.exec();
}
