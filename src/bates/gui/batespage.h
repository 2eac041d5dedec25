#pragma once
// The "Bates Numbering" page: the list of PDFs to stamp, the numbering
// options (start number, digits, prefix, suffix, corner, font, size, colour,
// page handling, save folder) and the status log.
//
// The controls are public under their own names and carry them as objectName.
// Main thread only.

#include "ui/shared/pagefolders.h"

#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
namespace platform
{
class ColorSwatch;
}

class BatesPage : public QWidget
{
    Q_OBJECT
public:
    explicit BatesPage(QWidget *parent);

    // The window's last-used dialog folder: the folder dialog starts in it and sets it.
    void setDialogFolder(pagefolders::DialogFolder folder) { m_dialogFolder = std::move(folder); }

    // The save folder as a canonical path (no trailing "/"), empty when none
    // is chosen or it no longer exists.
    QString saveFolder() const;

    // File list
    QFrame *GroupBox18 = nullptr;
    QTreeWidget *bateslist = nullptr;
    QLabel *Label90 = nullptr;
    // Options
    QFrame *GroupBox19 = nullptr;
    QLineEdit *batesstartnumber = nullptr;
    QLineEdit *batesprefix = nullptr;
    QLineEdit *batessuffix = nullptr;
    QComboBox *batesalignment = nullptr;
    QComboBox *batesnoofdigits = nullptr;
    QComboBox *batesfonttype = nullptr;
    QComboBox *batesfontsize = nullptr;
    platform::ColorSwatch *batescolor = nullptr;
    QPushButton *Button1 = nullptr;
    QLineEdit *batessavein = nullptr;
    QPushButton *Button2 = nullptr;
    QComboBox *batespagemanipulation = nullptr;
    QLabel *Label92 = nullptr;
    // Status
    QFrame *GroupBox20 = nullptr;
    QPlainTextEdit *batesstatus = nullptr;
    QLabel *Label91 = nullptr;

    // The single-shot timer that closes a run (the list's drop timer is its
    // drop target's).
    QTimer *batesendtimer = nullptr;

public slots:
    // The colour swatch and "Select Color": the colour panel, preset to the
    // swatch's colour; a chosen colour becomes the swatch's fill.
    void chooseBatesColor();
    // "Select Folder": the folder the stamped PDFs go to.
    void Button2_Pressed();

private:
    void createListGroup();
    void createOptionsGroup();
    void createStatusGroup();

    pagefolders::DialogFolder m_dialogFolder;
};
