#pragma once
// The "PDF Optimizer" page: the list of PDFs to compress with their sizes
// before and after, the run's options (compression level, PDF version, save
// folder, keeping the file dates) and the status text.
//
// The controls are public under their own names so that the optimizer, the
// settings store and the toolbar reach them; each also carries its name as
// objectName. Main thread only.

#include "ui/shared/pagefolders.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
namespace platform
{
class ProgressWheel;
}

class OptimizerPage : public QWidget
{
    Q_OBJECT
public:
    explicit OptimizerPage(QWidget *parent);

    // The window's last-used dialog folder, where the folder dialog starts.
    void setDialogFolder(pagefolders::DialogFolder folder) { m_dialogFolder = std::move(folder); }

    // The save folder as a canonical path (no trailing "/"), empty when none
    // is chosen or it no longer exists. A run compares it with the folders of
    // its sources before writing anything.
    QString saveFolder() const;

    // "File Listing"
    QFrame *GroupBox15 = nullptr;
    QTreeWidget *Listbox2 = nullptr;
    QLabel *Label95 = nullptr;
    // "Preferences"
    QFrame *GroupBox13 = nullptr;
    QCheckBox *retaindates = nullptr;
    QLabel *Label7 = nullptr;
    QLineEdit *savein1 = nullptr;
    QLabel *Label56 = nullptr;
    QPushButton *selectfolderbtm = nullptr;
    platform::ProgressWheel *ProgressWheel2 = nullptr;
    QLabel *Label67 = nullptr;
    QLabel *Label68 = nullptr;
    QComboBox *compressionlevel1 = nullptr;
    QComboBox *pdfversionnumber1 = nullptr;
    QLabel *Label97 = nullptr;
    // "Status"
    QFrame *GroupBox12 = nullptr;
    QPlainTextEdit *statustext1 = nullptr;
    QLabel *Label96 = nullptr;

public slots:
    // "Select Folder": asks where the compressed PDFs go and shows the folder.
    // The dialog starts in the last-used folder but does not change it.
    void selectfolderbtm_Pressed();

private:
    void createListGroup();
    void createOptionsGroup();
    void createStatusGroup();

    pagefolders::DialogFolder m_dialogFolder;
};
