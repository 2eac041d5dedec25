#pragma once
// The "Control Center" page of the main window: the conversion list ("File
// Listing"), the preview of the selected file ("Preview"), the output options
// ("Save In Properties") and the run's status text ("Status"), with the
// splitter `ws` between the left and the right column.
//
// The controls are public members named as the option they hold; each also
// carries that name as its objectName. The page gives the output options their
// behaviour (the output mode adjusts the merge file name and the custom page
// formats; "Select Folder" chooses the save folder). The list and preview
// handlers are wired by the list feature onto `Listbox1`, `viewpageno` and
// `previewpic`. Main thread only.

#include "ui/shared/pagefolders.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace platform
{
class ProgressWheel;
class WindowSplitter;
} // namespace platform

class ControlCenterPage : public QWidget
{
    Q_OBJECT
public:
    explicit ControlCenterPage(QWidget *parent);

    // The rows of `imageformat`, by index.
    static QStringList outputModes();
    // The row of `imageformat` whose pages take a format by their colour.
    static constexpr int kCustomPageFormatRow = 8;

    // The window's last-used dialog folder, shared by all its dialogs; the
    // save-folder dialog starts in it and sets it.
    void useLastFolder(QString *folder) { m_dialogFolder = pagefolders::DialogFolder::in(folder); }

    // Gives `combinefilename` the extension of the chosen output mode: ".tif"
    // for a TIFF mode, ".pdf" for a PDF mode; other modes leave it alone. A
    // blank name becomes "Combine" with that extension.
    void changefilenamebasedonimageformat();
    // Enables the two custom page-format pop-ups for the custom mode only.
    void checkcolorformat();

    // "File Listing"
    QFrame *GroupBox4 = nullptr;
    QLabel *selectedFilename = nullptr;
    platform::ProgressWheel *ProgressWheel1 = nullptr;
    QTreeWidget *Listbox1 = nullptr;
    QTreeWidget *sortlist = nullptr;
    QLabel *Label106 = nullptr;

    // "Preview"
    QGroupBox *GroupBox3 = nullptr;
    QFrame *RoundRectangle2 = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *viewpageno = nullptr;
    QLabel *previewpic = nullptr;

    // "Save In Properties"
    QFrame *GroupBox1 = nullptr;
    QLabel *Label3 = nullptr;
    QComboBox *imageformat = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *combinefilename = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *savein = nullptr;
    QPushButton *saveinbtn = nullptr;
    QCheckBox *keepsubfolderstructure = nullptr;
    QLabel *Label39 = nullptr;
    QLineEdit *singlenameformat = nullptr;
    QLabel *Label40 = nullptr;
    QComboBox *zeropadding = nullptr;
    QLabel *Label24 = nullptr;
    QComboBox *colorformat = nullptr;
    QLabel *Label44 = nullptr;
    QComboBox *bwformat = nullptr;
    QCheckBox *onefileonefolder = nullptr;
    QCheckBox *includeexif = nullptr;
    QCheckBox *keeptree = nullptr;
    QLabel *Label105 = nullptr;

    // "Status"
    QFrame *GroupBox2 = nullptr;
    QLabel *Label104 = nullptr;
    QPlainTextEdit *statustext = nullptr;

    platform::WindowSplitter *ws = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void createFileListing();
    void createPreview();
    void createSaveInProperties();
    void createStatus();
    void createSplitter();
    void ws_Open();

    void imageformat_SelectionChanged();
    void saveinbtn_Pressed();

    pagefolders::DialogFolder m_dialogFolder;
};
