#pragma once
// Shared by the window tests: a window whose page features only record that
// they were called, the pages' own controls reached by name, and a dialog
// responder that records every message and answers every question.

#include "platform/gui/dialogs.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/shared/controlaccess.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <functional>

class DialogLog
{
public:
    QStringList messages;
    QStringList questions;
    bool answerYes = false;

    DialogLog()
    {
        platform::dialogs::setResponder([this](const platform::dialogs::Request &request) -> QVariant {
            if (request.kind == platform::dialogs::Request::YesNo) {
                questions << request.text;
                return answerYes;
            }
            messages << request.text;
            return true;
        });
    }
    ~DialogLog() { platform::dialogs::setResponder({}); }
};

// Every feature of the pages records its name; the run starters succeed unless
// told otherwise and may run a test's own start.
class TestWindow : public mainWindow
{
public:
    QStringList calls;
    bool startersSucceed = true;
    std::function<void()> onStart; // runs inside a succeeding starter
    std::function<void()> onLoadSettings;
    std::function<void()> onUpdateTimer;

    bool called(const QString &name) const { return calls.contains(name); }

    void loadfiles() override { calls << "loadfiles"; }
    void loadfolders() override { calls << "loadfolders"; }
    void updateCount() override { calls << "updateCount"; }
    bool dostart() override { return starter("dostart"); }
    void loadfiles1() override { calls << "loadfiles1"; }
    void loadfolders1() override { calls << "loadfolders1"; }
    bool populatelist1() override { return starter("populatelist1"); }
    void loadfiles2() override { calls << "loadfiles2"; }
    void loadfolders2() override { calls << "loadfolders2"; }
    void docount() override { calls << "docount"; }
    void dopreview() override { calls << "dopreview"; }
    void changecaseonly() override { calls << "changecaseonly"; }
    bool processnamechange() override { return starter("processnamechange"); }
    void loadcsv() override { calls << "loadcsv"; }
    void savecsv() override { calls << "savecsv"; }
    void batesloadfiles() override { calls << "batesloadfiles"; }
    void batesloadfolders() override { calls << "batesloadfolders"; }
    bool batespopulatelist() override { return starter("batespopulatelist"); }
    void savesettings() override { calls << "savesettings"; }
    void loadsettings() override
    {
        calls << "loadsettings";
        if (onLoadSettings)
            onLoadSettings();
    }
    void loadfromxml() override { calls << "loadfromxml"; }
    void savetoxml() override { calls << "savetoxml"; }
    void upisnew() override { calls << "upisnew"; }
    void startengine() override { calls << "startengine"; }
    void updatetimer_Action() override
    {
        if (onUpdateTimer)
            onUpdateTimer();
    }

    // The pages' own controls, by name.
    template <class T = QWidget> T *control(const QString &name) const { return findChild<T *>(name); }

    // Gives a page's list `rows` rows of its own.
    QTreeWidget *fillList(const QString &name, int rows)
    {
        auto *list = control<QTreeWidget>(name);
        list->clear();
        for (int row = 0; row < rows; ++row)
            list->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("file %1").arg(row)}));
        return list;
    }
    // The text of a field, text area or label.
    void setText(const QString &name, const QString &text) { controls::setText(this, name, text); }
    QCheckBox *tick(const QString &name, bool ticked)
    {
        auto *box = control<QCheckBox>(name);
        box->setChecked(ticked);
        return box;
    }

private:
    bool starter(const QString &name)
    {
        calls << name;
        if (startersSucceed && onStart)
            onStart();
        return startersSucceed;
    }
};

// The identifiers of a toolbar in display order, spaces included.
inline QStringList displayedIdentifiers(QToolBar *bar)
{
    QStringList identifiers;
    for (QAction *action : bar->actions()) {
        QWidget *widget = bar->widgetForAction(action);
        identifiers << (action->objectName().isEmpty() && widget ? widget->objectName()
                                                                 : action->objectName());
    }
    return identifiers;
}
