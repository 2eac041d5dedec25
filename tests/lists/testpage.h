#pragma once
// The window side of "Control Center" as the conversion list and its preview
// find it under their root: the real page (the list, the preview, the status
// text), and stand-ins for the page panel, the other pages' lists and the file
// count of the status strip.

#include "convert/gui/controlcenterpage.h"
#include "platform/gui/progresswheel.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QWidget>

struct TestPage {
    TestPage()
    {
        root.resize(1110, 650);
        controlCenter = new ControlCenterPage(&root);
        Listbox1 = controlCenter->Listbox1;
        ProgressWheel1 = controlCenter->ProgressWheel1;
        statustext = controlCenter->statustext;
        statustext->setPlainText("usage hint");
        selectedFilename = controlCenter->selectedFilename;
        selectedFilename->setText("Blah blah");
        previewpic = controlCenter->previewpic;
        viewpageno = controlCenter->viewpageno;

        tabPANEL1 = hidden(new QStackedWidget, "tabPANEL1");
        for (int i = 0; i < 6; ++i)
            tabPANEL1->addWidget(new QWidget);
        Listbox2 = hidden(new QTreeWidget, "Listbox2");
        Listbox3 = hidden(new QTreeWidget, "Listbox3");
        bateslist = hidden(new QTreeWidget, "bateslist");
        totalCount = hidden(new QLabel("Files On List : 0"), "totalCount");
    }

    template <typename W> W *hidden(W *widget, const char *name)
    {
        widget->setObjectName(name);
        widget->setParent(&root);
        widget->hide();
        return widget;
    }

    QStringList statusLines() const { return statustext->toPlainText().split('\n'); }

    QWidget root;
    ControlCenterPage *controlCenter;
    QStackedWidget *tabPANEL1;
    QTreeWidget *Listbox1, *Listbox2, *Listbox3, *bateslist;
    platform::ProgressWheel *ProgressWheel1;
    QPlainTextEdit *statustext;
    QLabel *totalCount, *selectedFilename, *previewpic;
    QComboBox *viewpageno;
};
