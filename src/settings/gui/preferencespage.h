#pragma once
// The "Preferences" page of the main window: the options of a conversion run in
// two columns divided by the splitter `WindowSplitter1`. Left: "General
// Settings" (GroupBox8), "Text Settings" (the caption, GroupBox9), "Watermark
// Settings" (GroupBox11). Right: "PDF Settings" (GroupBox5), "TIFF Settings"
// (GroupBox6), "Merge PDF / TIFF Meta Data" (GroupBox10).
//
// The controls are public members named as the option they hold; each carries
// that name as its objectName. The page gives them their behaviour: slider and
// field pairs, password masks, the PDF/X and PDF/A rule, the caption colour and
// font, the key filter of the offset fields and the watermark picture.
//
// Values a running conversion uses while it works are handed out as copies:
// captionColor() and watermarkImage(). Main thread only; the groups' code lies
// in preferencespage_<group>.cpp.

#include "ui/shared/pagefolders.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace platform
{
class ColorSwatch;
class WindowSplitter;
} // namespace platform

class PreferencesPage : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesPage(QWidget *parent);

    // Option vocabularies, the rows of the pop-up menus in order.
    static QStringList resizingMethods();
    static QStringList paperSizes();
    static QStringList passwordOptions();
    static QStringList textSizes();
    // The caption's positions; the watermark has the same rows but "Diagonal".
    static QStringList captionPositions();
    static QStringList watermarkPositions();
    static QStringList pageRules();
    static QStringList watermarkSizes();
    // The rows of the caption font list: the three standard faces, then every
    // installed family whose name does not hold "Al " (in any case), each name
    // once.
    static QStringList captionFontRows(const QStringList &installedFamilies);

    // The window's last-used dialog folder, shared by all its dialogs. The
    // watermark dialog starts there (else in the Pictures folder) and does not
    // change it.
    void useLastFolder(QString *folder) { m_dialogFolder = pagefolders::DialogFolder::in(folder); }

    // Slider follower: sets `percentageslider` and `qualityslider` to the whole
    // number each field begins with (0 when none). The window's 500 ms timer
    // calls it.
    void followSliders();
    // Brings every slider in step with its field at once, so that a value typed
    // just before Start reaches the run. Start calls it before the snapshot.
    void syncSlidersFromFields();

    // The caption colour a run draws with (red, green and blue of the swatch,
    // opaque). A copy: the run keeps it while the user picks another.
    QColor captionColor() const;
    // Fills the swatch, as the settings loaders do.
    void setCaptionColor(const QColor &color);

    // The caption font chosen, by name; a name not in the list changes nothing
    // and gives false.
    QString captionFontName() const;
    bool setCaptionFontByName(const QString &family);

    // A copy of the watermark picture held for the runs; null when none is chosen.
    QImage watermarkImage() const;
    // Where the chosen watermark picture is kept between launches.
    static QString watermarkCopyPath();
    // The picture every page reads and replaces, held by its owner (the
    // application object) for as long as it is set; null: each page holds its
    // own. Main thread only.
    static void shareWatermark(QImage *picture);

    // The PDF/X and PDF/A rule for the chosen version row: a row above "PDF 2.0"
    // ticks "Allow Copy" and "Allow Printing" and sets the password choice to
    // "None". Choosing a row applies it; settings loaders call it once their
    // values are in, since a loaded version row may be the row already shown.
    void applyPdfVersionRule();

    // Redraws `watermarkpic` from the held picture at the transparency in
    // `watermarktransparency`; does nothing while no picture is held.
    void applytransparencyview();

    // "General Settings"
    QFrame *GroupBox8 = nullptr;
    QLabel *Label15 = nullptr;
    QComboBox *papersize = nullptr;
    QComboBox *resizingmethod = nullptr;
    QLabel *Label16 = nullptr;
    QLabel *Label18 = nullptr;
    QLabel *Label19 = nullptr;
    QLineEdit *picwidth = nullptr;
    QLineEdit *picheight = nullptr;
    QLabel *Label21 = nullptr;
    QSlider *percentageslider = nullptr;
    QLineEdit *percentage = nullptr;
    QLabel *Label22 = nullptr;
    QSlider *qualityslider = nullptr;
    QLineEdit *quality = nullptr;
    QComboBox *dotperinch = nullptr;
    QLabel *Label23 = nullptr;
    QLabel *Label66 = nullptr;
    QComboBox *jpegcolorspace = nullptr;
    QCheckBox *keepaspectratio = nullptr;
    QLabel *Label103 = nullptr;

    // "PDF Settings"
    QFrame *GroupBox5 = nullptr;
    QLabel *Label9 = nullptr;
    QComboBox *pdfcompressionlevel = nullptr;
    QLabel *Label12 = nullptr;
    QLabel *Label13 = nullptr;
    QLineEdit *pdfuserpassword = nullptr;
    QLineEdit *pdfmasterpassword = nullptr;
    QCheckBox *showuserpassword = nullptr;
    QCheckBox *showmasterpassword = nullptr;
    QGroupBox *GroupBox7 = nullptr;
    QCheckBox *allowcopy = nullptr;
    QCheckBox *allowprint = nullptr;
    QCheckBox *allowannotation = nullptr;
    QComboBox *zoomfactor = nullptr;
    QLabel *Label25 = nullptr;
    QLabel *Label26 = nullptr;
    QComboBox *pdfversionnumber = nullptr;
    QLabel *Label45 = nullptr;
    QComboBox *pdfpasswordoptions = nullptr;
    QLabel *Label69 = nullptr;
    QLineEdit *pdfcreatortag = nullptr;
    QLabel *Label98 = nullptr;

    // "Text Settings"
    QFrame *GroupBox9 = nullptr;
    QLineEdit *textcaption = nullptr;
    QLabel *Label30 = nullptr;
    QComboBox *textfonttype = nullptr;
    QLabel *Label31 = nullptr;
    QPushButton *fontcolorbtn = nullptr;
    QLabel *Label32 = nullptr;
    QLabel *Label33 = nullptr;
    QComboBox *textsize = nullptr;
    QLabel *Label34 = nullptr;
    QComboBox *textalignment = nullptr;
    platform::ColorSwatch *textcaptioncolor = nullptr;
    QLabel *Label35 = nullptr;
    QLineEdit *texttransparency = nullptr;
    QSlider *texttransparencyslider = nullptr;
    QLabel *Label46 = nullptr;
    QLineEdit *textyalignment = nullptr;
    QLineEdit *textxalignment = nullptr;
    QLabel *Label20 = nullptr;
    QLabel *Label50 = nullptr;
    QComboBox *textappearon = nullptr;
    QLabel *Label102 = nullptr;

    // "Watermark Settings"
    QFrame *GroupBox11 = nullptr;
    QPushButton *selectwatermarkbtn = nullptr;
    QLabel *Label36 = nullptr;
    QLabel *Label47 = nullptr;
    QComboBox *watermarkappearon = nullptr;
    QComboBox *watermarkalignment = nullptr;
    QLabel *Label48 = nullptr;
    QComboBox *watermarkresizeto = nullptr;
    QLabel *Label49 = nullptr;
    QSlider *watermarktransparencyslider = nullptr;
    QLineEdit *watermarktransparency = nullptr;
    QPushButton *NSButtonControlMBS1 = nullptr;
    QLineEdit *watermarkyalignment = nullptr;
    QLabel *Label51 = nullptr;
    QLineEdit *watermarkxalignment = nullptr;
    QLabel *Label52 = nullptr;
    QLabel *watermarkpic = nullptr;
    QLabel *Label101 = nullptr;

    // "TIFF Settings"
    QFrame *GroupBox6 = nullptr;
    QComboBox *tiffcompression = nullptr;
    QLabel *Label6 = nullptr;
    QCheckBox *colordepth48 = nullptr;
    QLabel *Label99 = nullptr;

    platform::WindowSplitter *WindowSplitter1 = nullptr;

    // "Merge PDF / TIFF Meta Data"
    QFrame *GroupBox10 = nullptr;
    QLineEdit *pdfauthorname = nullptr;
    QLabel *Label11 = nullptr;
    QLabel *Label41 = nullptr;
    QLabel *Label42 = nullptr;
    QLineEdit *pdfsubject = nullptr;
    QLabel *Label43 = nullptr;
    QLineEdit *pdfkeywords = nullptr;
    QLineEdit *pdftitle = nullptr;
    QCheckBox *useforallmeta = nullptr;
    QLineEdit *copyrighttag = nullptr;
    QLabel *Label37 = nullptr;
    QLabel *Label100 = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // preferencespage_general.cpp
    void createGeneralSettings();
    // preferencespage_pdf.cpp
    void createPdfSettings();
    void pdfversionnumber_SelectionChanged(int row);
    // preferencespage_caption.cpp
    void createCaptionSettings();
    void createCaptionPlacement();
    void pickCaptionColor();
    // preferencespage_watermark.cpp
    void createWatermarkSettings();
    void selectwatermarkbtn_Pressed();
    void NSButtonControlMBS1_Pressed();
    void watermarkpic_Opening();
    QImage &heldWatermark() const;
    // preferencespage_tiffmeta.cpp
    void createTiffSettings();
    void createMetadataSettings();
    // preferencespage.cpp
    void createSplitter();
    void WindowSplitter1_Open();

    pagefolders::DialogFolder m_dialogFolder;
    // Holds the watermark when no shared picture is set (a page on its own).
    mutable QImage m_ownWatermark;
};
