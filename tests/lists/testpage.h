#pragma once
// A stand-in for the window side of "Control Center": the named controls that
// the conversion list and its preview find under their root.

#include "platform/gui/progresswheel.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

struct TestPage {
    TestPage()
    {
        root.resize(1110, 650);
        auto *layout = new QVBoxLayout(&root);
        tabPANEL1 = add(new QStackedWidget, "tabPANEL1", layout);
        for (int i = 0; i < 6; ++i)
            tabPANEL1->addWidget(new QWidget);
        Listbox1 = add(new QTreeWidget, "Listbox1", layout);
        Listbox1->setColumnCount(16);
        Listbox1->setMinimumHeight(300);
        Listbox2 = add(new QTreeWidget, "Listbox2", layout);
        Listbox3 = add(new QTreeWidget, "Listbox3", layout);
        bateslist = add(new QTreeWidget, "bateslist", layout);
        ProgressWheel1 = add(new platform::ProgressWheel, "ProgressWheel1", layout);
        ProgressWheel1->hide();
        statustext = add(new QPlainTextEdit, "statustext", layout);
        statustext->setPlainText("usage hint");
        totalCount = add(new QLabel("Files On List : 0"), "totalCount", layout);
        selectedFilename = add(new QLabel("Blah blah"), "selectedFilename", layout);
        previewpic = add(new QLabel, "previewpic", layout);
        previewpic->setFixedSize(271, 364);
        viewpageno = add(new QComboBox, "viewpageno", layout);
    }

    template <typename W> W *add(W *widget, const char *name, QVBoxLayout *layout)
    {
        widget->setObjectName(name);
        layout->addWidget(widget);
        return widget;
    }

    QStringList statusLines() const { return statustext->toPlainText().split('\n'); }

    QWidget root;
    QStackedWidget *tabPANEL1;
    QTreeWidget *Listbox1, *Listbox2, *Listbox3, *bateslist;
    platform::ProgressWheel *ProgressWheel1;
    QPlainTextEdit *statustext;
    QLabel *totalCount, *selectedFilename, *previewpic;
    QComboBox *viewpageno;
};
