#include "app/gui/App.h"
#include "ui/mainwindow/mainwindow.h"

int main(int argc, char **argv)
{
    App app(argc, argv);
    app.window()->show();
    app.Opening();
    return app.exec();
}
