#include "app/gui/updatecheckui.h"

#include "app/gui/mashelper_dialog.h"
#include "platform/gui/dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace
{

void report(QWidget *parent, bool showResult, const updatecheck::Result &result, const QString &server)
{
    switch (result.outcome) {
    case updatecheck::Outcome::Newer:
        if (MASHelper::messagedlg("There is an Updated Version " + result.serverVersion +
                                  " available. Do You Want to Download It Now ?"))
            QDesktopServices::openUrl(QUrl(updatecheck::serverurl(server, updatecheck::downloadpath)));
        return;
    case updatecheck::Outcome::UpToDate:
        if (showResult)
            platform::dialogs::message(parent, "You are currently up to date");
        return;
    case updatecheck::Outcome::Unreachable:
        if (showResult)
            platform::dialogs::message(
                parent, "Our Update Server cannot be reached at the moment. Please try again later");
        return;
    }
}

} // namespace

void checkForUpdates(QWidget *parent, bool showResult)
{
    checkForUpdates(parent, showResult, updatecheck::configfrombundle());
}

void checkForUpdates(QWidget *parent, bool showResult, const updatecheck::Config &config)
{
    // One check at a time: asking again while one waits for the server, or
    // while its message is shown, would only stack the same message.
    static QPointer<updatecheck::UpdateCheckRun> waiting;
    if (waiting)
        return;
    // The run belongs to the application, not to the window: a window closed
    // while the server is slow must not pull the run away from under the
    // message it is about to show.
    auto *run = new updatecheck::UpdateCheckRun(config, QCoreApplication::instance());
    waiting = run;
    const QPointer<QWidget> window(parent);
    const QString server = config.server;
    QObject::connect(run, &updatecheck::UpdateCheckRun::finished, run,
                     [run, window, showResult, server](const updatecheck::Result &result) {
                         report(window.data(), showResult, result, server);
                         run->deleteLater();
                     });
    run->start();
}
