#pragma once
// The "PDF to TIFF Automator" page: the TIFF settings (resolution,
// compression, 48-bit colour, JPEG quality), the hot, save and move folders,
// the automator's own start button with its busy wheel, and its status log.
//
// The controls are public under their own names and carry them as objectName.
// Main thread only.

#include "ui/shared/pagefolders.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
namespace platform
{
class ProgressWheel;
}

class AutomatorPage : public QWidget
{
    Q_OBJECT
public:
    explicit AutomatorPage(QWidget *parent);

    // The window's last-used dialog folder: the folder dialogs set it but do
    // not start in it.
    void setDialogFolder(pagefolders::DialogFolder folder) { m_dialogFolder = std::move(folder); }

    // One tick of the window's slider follower: the quality slider takes the
    // number that the quality field begins with.
    void followSliders();

    // The JPEG quality as the field reads now: the number it begins with,
    // truncated. The field is the value of record, so a number just typed
    // counts at once, before the follower has moved the slider.
    int jpegQuality() const;

    // The three folders as canonical paths (no trailing "/"), empty when not
    // chosen or no longer there.
    QString hotFolder() const;
    QString saveInFolder() const;
    QString moveFolder() const;

    // Status
    QFrame *GroupBox23 = nullptr;
    QPlainTextEdit *autostatus = nullptr;
    QLabel *Label89 = nullptr;
    // TIFF settings
    QFrame *GroupBox21 = nullptr;
    QComboBox *autoDPI = nullptr;
    QComboBox *AutoTIFFCompression = nullptr;
    QCheckBox *Auto48BitColor = nullptr;
    QSlider *ctiffjpgquality = nullptr;
    QLineEdit *cquality = nullptr;
    QLabel *Label87 = nullptr;
    // Folders
    QFrame *GroupBox22 = nullptr;
    QLineEdit *AutoHotFolder = nullptr;
    QPushButton *ahotbtn = nullptr;
    QComboBox *AutoAfterProcessing = nullptr;
    QLineEdit *autoMovetoFolder = nullptr;
    QPushButton *amovebtn = nullptr;
    QLineEdit *autosavein = nullptr;
    QPushButton *asavebtn = nullptr;
    QLabel *Label88 = nullptr;
    // Start
    QPushButton *autoStartbtn = nullptr;
    platform::ProgressWheel *autostartwheel = nullptr;

public slots:
    void ahotbtn_Pressed();
    void amovebtn_Pressed();
    void asavebtn_Pressed();

private:
    void createStatusGroup();
    void createTiffGroup();
    void createFoldersGroup();
    void chooseInto(QLineEdit *field, const QString &title, const QString &prompt);

    pagefolders::DialogFolder m_dialogFolder;
};
