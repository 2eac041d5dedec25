#include "app/gui/App.h"
#include "platform/ocr.h"
#include "ui/mainwindow/mainwindow.h"

int main(int argc, char **argv)
{
    platform::ocr::keepOneRecognitionThread(argv);
    App app(argc, argv);
    app.window()->show();
    app.Opening();
    return app.exec();
}
