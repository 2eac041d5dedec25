// Every control of "Control Center" and "Preferences", found by its name: its
// kind, its place in window coordinates, its text or caption, its initial value
// and, for pop-up menus, its rows. One table, as the layout gives it.

#include "convert/gui/controlcenterpage.h"
#include "settings/gui/preferencespage.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTreeWidget>
#include <QtTest>

namespace
{

// Builds both pages once, without showing them, and compares each row of one table with the
// control found under that name. The data slot passes on just the row's index; the test looks the
// row up again and reads the live control through helpers that turn different widget kinds into
// the table's terms. A second test goes the other way, from the pages' named children back to the
// table, and a third asks the accessibility interface how a control is named. The slots share the
// two pages, so none of them may change a control.
enum PageId { CC, PREFS };

// Flags of a control's state beyond its value.
enum Flag { None = 0, Hidden = 1, Disabled = 2, ReadOnly = 4, Masked = 8, Rounded = 16 };

// Rows are written as brace lists, so the order of the fields is part of the format: a new field
// belongs at the end, with a default, or the entries must be rewritten. Kind, value and flags are
// compared for each row, while text and rows each have a way to say that they are not checked.
struct Row {
    PageId page;
    const char *name;
    const char *kind; // class name
    QRect frame;      // window coordinates
    // Null and empty differ here. An entry of {} makes a null string, which skips the comparison;
    // "" makes an empty string that is not null, so the control must show no text, as "savein"
    // does at the start.
    QString text;     // label, field, caption, title or current row text
    // For a tree or list this is the number of columns, hidden ones included: 16 for "Listbox1", 2
    // for "sortlist". A pop-up menu with no current row also gives -1, which is what "viewpageno"
    // expects along with its empty text.
    int value;        // slider value, check box state, current row; -1 when it has none
    QStringList rows; // pop-up rows or list headings; empty: not checked
    // An entry that leaves this out still asserts something: None means that not one of the five
    // flags may hold for the control.
    int flags = None;
};

// Both ends are included when the step lands on the last one: numbers(150, 2400, 50) gives 46
// rows, "150" to "2400". The step must be positive, or the loop does not end as intended. A first
// above last gives an empty list, which in the table would switch the row check off.
QStringList numbers(int first, int last, int step = 1)
{
    QStringList rows;
    for (int n = first; n <= last; n += step)
        rows << QString::number(n);
    return rows;
}

// The order matters as much as the wording, since the lists are compared row by row. The first
// entry also serves as the expected current text of "imageformat", whose current row is 0.
const QStringList kOutputModes{
    "Merge All Documents to a Single Multipages TIFF",
    "Extract One File to One Multipages TIFF",
    "Extract to Multiple Single Page TIFF",
    "Merge All Documents to a Single PDF File",
    "Extract One File to One PDF File",
    "Extract to Multiple Single Page PDF Files",
    "Extract to Multiple Single Page JPEG",
    "Extract to Multiple Single Page PNG",
    "Extract to Multiple Single Page (Custom Page Format)",
    "Extract to Multiple Text Files",
    "Extract to Multiple Single Page HEIC",
};
const QStringList kPageFormats{"JPEG", "PNG", "TIFF"};
// These are the ten headings a user can see. The list has 16 columns in all, so six of them must
// be hidden for both the value and the rows of "Listbox1" to match.
const QStringList kHeadings{
    "Filenames", "No of Pages", "Page Range", "PDF User Password", "PDF Master Password", "Document Title",
    "Subject",   "Keywords",    "Author",     "File Path"};
// The literals join into one string, so the space at the end of a piece is what separates the
// words across the break. The comparison with the text area is exact, spaces around the dots
// included.
const QString kStatus =
    "Use \"Extract One File to One ... \" if you want to preserve one file in a row to its own "
    "file. For example, if you want File A to be saved as File A with all or with some extracted "
    "or rearranged pages.";

const QStringList kResizing{"As Is",
                            "Downsize by Pixels",
                            "By Percentage",
                            "By Paper Size",
                            "3/4x",
                            "1/2x",
                            "1/3x",
                            "1/4x",
                            "1.2x",
                            "1.5x",
                            "2x",
                            "2.5x",
                            "3x",
                            "3.5x",
                            "4x",
                            "4.5x",
                            "5x"};
const QStringList kPaper{"As Is", "Letter", "Legal", "B5", "B4", "A5", "A4", "A3"};
const QStringList kVersions{"As Is",    "PDF 1.4",  "PDF 1.5",  "PDF 1.6",  "PDF 1.7",
                            "PDF 2.0",  "PDF/X-4",  "PDF/A 1a", "PDF/A 1b", "PDF/A 2a",
                            "PDF/A 2b", "PDF/A 2u", "PDF/A 3a", "PDF/A 3b", "PDF/A 3u"};
const QStringList kPasswordOptions{"None", "Use Original Passwords", "Use Default Passwords",
                                   "Use Per File Entry Passwords"};
// The steps are uneven (12, 14, 18, 24, and later 140, 144, 148, 150), so numbers() cannot produce
// this list.
const QStringList kTextSizes{"6",   "8",   "9",   "10",  "11",  "12",  "14",  "18",  "24",  "30",  "36",
                             "48",  "60",  "72",  "75",  "80",  "85",  "90",  "95",  "100", "105", "110",
                             "115", "120", "125", "130", "135", "140", "144", "148", "150", "155", "160"};
// Shared by two menus: "watermarkalignment" has exactly these ten rows, while "textalignment" has
// them plus "Diagonal" as an eleventh. A change here therefore moves the expectation for both.
const QStringList kWatermarkPositions{"None",          "Top Left",      "Top Middle",   "Top Right",
                                      "Center Left",   "Center Middle", "Center Right", "Bottom Left",
                                      "Bottom Middle", "Bottom Right"};
// Expected in both "textappearon" and "watermarkappearon", which must offer the same rules in the
// same order.
const QStringList kPageRules{
    "Every Page", "Every Page Except First Page", "First Page", "Last Page", "Even Pages",
    "Odd Pages",  "Odd Except First Page"};
const QStringList kWatermarkSizes{"As Is",
                                  "Not More than 10% of the Page",
                                  "Not More than 20% of the Page",
                                  "Not More than 30% of the Page",
                                  "Not More than 40% of the Page",
                                  "Not More than 50% of the Page",
                                  "Not More than 60% of the Page",
                                  "Not More than 70% of the Page",
                                  "Not More than 80% of the Page",
                                  "Not More than 90% of the Page",
                                  "Same Size As Page"};
const QStringList kTiff{"None", "Packbits", "LZW",       "CCITT G3",     "CCITT G4",
                        "JPEG", "Deflate",  "CCITT RLE", "LZW Grayscale"};

// Returns a reference to one list that lives until the program ends, so callers can hold a
// reference to a row without copying it. The index handed out by the data slot stays valid because
// the list is not changed after it is built.
const QVector<Row> &table()
{
    // Built at the first call, not at program start. By then the file's constant lists above have
    // been constructed, so the entries that copy them get their full contents.
    static const QVector<Row> rows = {
        // "Control Center": "File Listing"
        {CC, "GroupBox4", "QFrame", {12, 33, 786, 349}, {}, -1, {}},
        {CC, "selectedFilename", "QLabel", {20, 347, 725, 32}, "", -1, {}},
        {CC, "ProgressWheel1", "platform::ProgressWheel", {760, 361, 16, 16}, {}, -1, {}, Hidden},
        {CC, "Listbox1", "platform::ListBox", {23, 49, 765, 296}, {}, 16, kHeadings},
        {CC, "sortlist", "QTreeWidget", {567, 156, 149, 103}, {}, 2, {}, Hidden},
        {CC, "Label106", "QLabel", {24, 30, 100, 20}, "File Listing", -1, {}},
        // "Preview"
        {CC, "GroupBox3", "QGroupBox", {819, 30, 282, 427}, "Preview", -1, {}},
        {CC, "RoundRectangle2", "QFrame", {822, 46, 279, 411}, {}, -1, {}},
        {CC, "Label2", "QLabel", {833, 426, 100, 16}, "Page Number", -1, {}},
        {CC, "viewpageno", "QComboBox", {945, 426, 150, 20}, "", -1, {}},
        {CC, "previewpic", "QLabel", {827, 54, 271, 364}, "", -1, {}},
        // "Save In Properties"
        {CC, "GroupBox1", "QFrame", {12, 385, 786, 219}, {}, -1, {}},
        {CC, "Label3", "QLabel", {27, 411, 100, 20}, "Image Format", -1, {}},
        {CC, "imageformat", "QComboBox", {208, 411, 580, 20}, kOutputModes[0], 0, kOutputModes},
        {CC, "Label4", "QLabel", {27, 467, 164, 20}, "MultiTIFF/PDF Filename", -1, {}},
        {CC, "combinefilename", "QLineEdit", {208, 467, 580, 22}, "Combine.pdf", -1, {}, Rounded},
        {CC, "Label5", "QLabel", {27, 551, 164, 20}, "Save In Folder", -1, {}},
        {CC, "savein", "QLineEdit", {208, 551, 580, 22}, "", -1, {}, ReadOnly | Rounded},
        {CC, "saveinbtn", "QPushButton", {606, 576, 181, 20}, "Select Folder", -1, {}},
        {CC,
         "keepsubfolderstructure",
         "QCheckBox",
         {144, 523, 42, 20},
         "Keep Sub Folder Structure",
         0,
         {},
         Hidden | Disabled},
        {CC, "Label39", "QLabel", {27, 495, 133, 20}, "Single Name Format", -1, {}},
        {CC,
         "singlenameformat",
         "QLineEdit",
         {208, 495, 579, 22},
         "{Filename} Page {PageNo}",
         -1,
         {},
         Rounded},
        {CC, "Label40", "QLabel", {27, 523, 100, 20}, "Zero Padding", -1, {}},
        {CC, "zeropadding", "QComboBox", {208, 523, 147, 20}, "1", 0, numbers(1, 20)},
        {CC, "Label24", "QLabel", {27, 439, 173, 20}, "Custom Color Page Format", -1, {}},
        {CC, "colorformat", "QComboBox", {208, 439, 183, 20}, "JPEG", 0, kPageFormats},
        {CC, "Label44", "QLabel", {417, 439, 170, 20}, "Custom B&&W Page Format", -1, {}},
        {CC, "bwformat", "QComboBox", {605, 439, 183, 20}, "JPEG", 0, kPageFormats},
        {CC,
         "onefileonefolder",
         "QCheckBox",
         {208, 579, 391, 20},
         "Put Each File Extracted Pages in It's Own Sub Folder",
         0,
         {}},
        {CC, "includeexif", "QCheckBox", {396, 523, 282, 20}, "Include EXIF Headers", 0, {}},
        {CC, "keeptree", "QCheckBox", {27, 579, 164, 20}, "Keep Tree Structure", 0, {}},
        {CC, "Label105", "QLabel", {24, 388, 196, 20}, "Save In Properties", -1, {}},
        // "Status"
        {CC, "GroupBox2", "QFrame", {819, 459, 283, 141}, {}, -1, {}},
        {CC, "Label104", "QLabel", {829, 459, 100, 20}, "Status", -1, {}},
        {CC, "statustext", "QPlainTextEdit", {829, 479, 263, 110}, kStatus, -1, {}, ReadOnly},
        {CC, "ws", "platform::WindowSplitter", {803, 33, 14, 564}, {}, -1, {}},

        // "Preferences": "General Settings"
        {PREFS, "GroupBox8", "QFrame", {12, 33, 514, 194}, {}, -1, {}},
        {PREFS, "Label15", "QLabel", {17, 85, 150, 20}, "Paper Size", -1, {}},
        {PREFS, "papersize", "QComboBox", {173, 85, 114, 20}, "As Is", 0, kPaper},
        {PREFS, "resizingmethod", "QComboBox", {173, 58, 343, 20}, "As Is", 0, kResizing},
        {PREFS, "Label16", "QLabel", {17, 58, 150, 20}, "Resizing Method", -1, {}},
        {PREFS, "Label18", "QLabel", {17, 111, 117, 20}, "Width", -1, {}},
        {PREFS, "Label19", "QLabel", {173, 111, 74, 20}, "Height", -1, {}},
        {PREFS, "picwidth", "QLineEdit", {90, 111, 62, 22}, "0", -1, {}, Rounded},
        {PREFS, "picheight", "QLineEdit", {225, 111, 62, 22}, "0", -1, {}, Rounded},
        {PREFS, "Label21", "QLabel", {17, 165, 117, 20}, "Percentage (%)", -1, {}},
        {PREFS, "percentageslider", "QSlider", {169, 165, 280, 23}, {}, 0, {}},
        {PREFS, "percentage", "QLineEdit", {452, 165, 62, 22}, "0", -1, {}, Rounded},
        {PREFS, "Label22", "QLabel", {17, 193, 135, 20}, "JPG/PNG Quality (%)", -1, {}},
        {PREFS, "qualityslider", "QSlider", {169, 193, 280, 23}, {}, 85, {}},
        {PREFS, "quality", "QLineEdit", {452, 193, 62, 22}, "0", -1, {}, Rounded},
        {PREFS,
         "dotperinch",
         "QComboBox",
         {398, 138, 117, 22},
         "As Is",
         0,
         QStringList{"As Is", "72", "96", "100"} + numbers(150, 2400, 50)},
        {PREFS, "Label23", "QLabel", {299, 138, 87, 20}, "Dot Per Inch", -1, {}},
        {PREFS, "Label66", "QLabel", {17, 143, 135, 20}, "JPG/PNG ColorSpace", -1, {}},
        {PREFS, "jpegcolorspace", "QComboBox", {173, 138, 114, 22}, "Color", 0, {"Color", "Grayscale"}},
        {PREFS, "keepaspectratio", "QCheckBox", {313, 111, 193, 20}, "Keep Ratio Aspect", 0, {}},
        {PREFS, "Label103", "QLabel", {24, 33, 143, 20}, "General Settings", -1, {}},
        // "PDF Settings"
        {PREFS, "GroupBox5", "QFrame", {570, 33, 520, 293}, {}, -1, {}},
        {PREFS, "Label9", "QLabel", {575, 59, 150, 20}, "PDF Compression Level", -1, {}},
        {PREFS, "pdfcompressionlevel", "QComboBox", {789, 59, 296, 20}, "1", 0, numbers(1, 9)},
        {PREFS, "Label12", "QLabel", {575, 116, 160, 20}, "Default Master Password", -1, {}},
        {PREFS, "Label13", "QLabel", {575, 84, 150, 20}, "Default User Password", -1, {}},
        {PREFS, "pdfuserpassword", "QLineEdit", {788, 84, 296, 22}, "", -1, {}, Masked | Rounded},
        {PREFS, "pdfmasterpassword", "QLineEdit", {788, 116, 296, 22}, "", -1, {}, Masked | Rounded},
        {PREFS, "showuserpassword", "QCheckBox", {737, 86, 52, 20}, "Show", 0, {}},
        {PREFS, "showmasterpassword", "QCheckBox", {737, 117, 52, 20}, "Show", 0, {}},
        {PREFS, "GroupBox7", "QGroupBox", {575, 180, 506, 47}, "PDF Permissions", -1, {}},
        {PREFS, "allowcopy", "QCheckBox", {588, 202, 121, 20}, "Allow Copy", 1, {}},
        {PREFS, "allowprint", "QCheckBox", {760, 202, 133, 20}, "Allow Printing", 1, {}},
        {PREFS, "allowannotation", "QCheckBox", {932, 202, 140, 20}, "Allow Annotation", 1, {}},
        {PREFS, "zoomfactor", "QComboBox", {788, 240, 102, 20}, "1", 0, numbers(1, 10)},
        {PREFS, "Label25", "QLabel", {580, 240, 198, 20}, "Zoom Factor (PDF to Image)", -1, {}},
        {PREFS, "Label26", "QLabel", {580, 266, 150, 20}, "PDF Version Number", -1, {}},
        {PREFS, "pdfversionnumber", "QComboBox", {788, 266, 296, 20}, "As Is", 0, kVersions},
        {PREFS, "Label45", "QLabel", {575, 148, 132, 20}, "Password Options", -1, {}},
        {PREFS, "pdfpasswordoptions", "QComboBox", {788, 149, 296, 20}, "None", 0, kPasswordOptions},
        {PREFS, "Label69", "QLabel", {580, 298, 100, 20}, "PDF Creator", -1, {}},
        {PREFS, "pdfcreatortag", "QLineEdit", {788, 298, 296, 22}, "", -1, {}},
        {PREFS, "Label98", "QLabel", {580, 33, 120, 20}, "PDF Settings", -1, {}},
        // "Text Settings"
        {PREFS, "GroupBox9", "QFrame", {12, 224, 514, 230}, {}, -1, {}},
        {PREFS, "textcaption", "QLineEdit", {173, 247, 344, 22}, "", -1, {}, Rounded},
        {PREFS, "Label30", "QLabel", {21, 249, 66, 20}, "Caption", -1, {}},
        {PREFS, "textfonttype", "QComboBox", {173, 274, 344, 20}, "Courier", 0, {}},
        {PREFS, "Label31", "QLabel", {21, 274, 67, 20}, "Font Type", -1, {}},
        {PREFS, "fontcolorbtn", "QPushButton", {415, 300, 102, 20}, "Select Color", -1, {}},
        {PREFS, "Label32", "QLabel", {21, 300, 73, 20}, "Font Color", -1, {}},
        {PREFS, "Label33", "QLabel", {21, 324, 72, 20}, "Font Size", -1, {}},
        {PREFS, "textsize", "QComboBox", {173, 323, 344, 24}, "6", 0, kTextSizes},
        {PREFS, "Label34", "QLabel", {21, 349, 73, 20}, "Alignment", -1, {}},
        {PREFS,
         "textalignment",
         "QComboBox",
         {173, 348, 344, 24},
         "None",
         0,
         kWatermarkPositions + QStringList{"Diagonal"}},
        {PREFS, "textcaptioncolor", "platform::ColorSwatch", {173, 300, 230, 22}, {}, -1, {}},
        {PREFS, "Label35", "QLabel", {18, 398, 73, 20}, "Appear On", -1, {}},
        {PREFS, "texttransparency", "QLineEdit", {454, 426, 62, 22}, "0", -1, {}, ReadOnly | Rounded},
        {PREFS, "texttransparencyslider", "QSlider", {170, 426, 282, 23}, {}, 0, {}},
        {PREFS, "Label46", "QLabel", {18, 426, 149, 20}, "Text Transparency (%)", -1, {}},
        {PREFS, "textyalignment", "QLineEdit", {415, 375, 100, 22}, "0", -1, {}, Rounded},
        {PREFS, "textxalignment", "QLineEdit", {173, 375, 100, 22}, "0", -1, {}, Rounded},
        {PREFS, "Label20", "QLabel", {313, 377, 100, 20}, "Y Padding", -1, {}},
        {PREFS, "Label50", "QLabel", {21, 377, 129, 20}, "X Padding", -1, {}},
        {PREFS, "textappearon", "QComboBox", {173, 397, 344, 24}, "Every Page", 0, kPageRules},
        {PREFS, "Label102", "QLabel", {24, 226, 156, 20}, "Text Settings", -1, {}},
        // "Watermark Settings"
        {PREFS, "GroupBox11", "QFrame", {12, 452, 514, 168}, {}, -1, {}},
        {PREFS, "selectwatermarkbtn", "QPushButton", {22, 592, 172, 21}, "Select PNG Watermark", -1, {}},
        {PREFS, "Label36", "QLabel", {150, 519, 89, 20}, "Appear On", -1, {}},
        {PREFS, "Label47", "QLabel", {150, 474, 79, 20}, "Alignment", -1, {}},
        {PREFS, "watermarkappearon", "QComboBox", {268, 518, 247, 24}, "Every Page", 0, kPageRules},
        {PREFS, "watermarkalignment", "QComboBox", {268, 476, 247, 20}, "None", 0, kWatermarkPositions},
        {PREFS, "Label48", "QLabel", {150, 543, 89, 20}, "Resize To", -1, {}},
        {PREFS, "watermarkresizeto", "QComboBox", {268, 542, 247, 24}, "As Is", 0, kWatermarkSizes},
        {PREFS, "Label49", "QLabel", {150, 565, 111, 38}, "Transparency(%)", -1, {}},
        {PREFS, "watermarktransparencyslider", "QSlider", {268, 568, 247, 23}, {}, 0, {}},
        {PREFS, "watermarktransparency", "QLineEdit", {454, 592, 62, 22}, "0", -1, {}, ReadOnly | Rounded},
        {PREFS, "NSButtonControlMBS1", "QPushButton", {223, 592, 180, 20}, "Clear Watermark", -1, {}},
        {PREFS, "watermarkyalignment", "QLineEdit", {436, 497, 80, 22}, "0", -1, {}, Rounded},
        {PREFS, "Label51", "QLabel", {353, 498, 77, 20}, "Y Padding", -1, {}},
        {PREFS, "watermarkxalignment", "QLineEdit", {268, 497, 80, 22}, "0", -1, {}, Rounded},
        {PREFS, "Label52", "QLabel", {150, 498, 89, 20}, "X Padding", -1, {}},
        {PREFS, "watermarkpic", "QLabel", {22, 475, 118, 118}, "", -1, {}},
        {PREFS, "Label101", "QLabel", {24, 454, 207, 20}, "Watermark Settings", -1, {}},
        // "TIFF Settings"
        {PREFS, "GroupBox6", "QFrame", {570, 332, 520, 75}, {}, -1, {}},
        {PREFS, "tiffcompression", "QComboBox", {788, 357, 296, 20}, "None", 0, kTiff},
        {PREFS, "Label6", "QLabel", {575, 357, 150, 20}, "TIFF Compression", -1, {}},
        {PREFS, "colordepth48", "QCheckBox", {788, 381, 147, 20}, "48 Bit Color Depth", 0, {}},
        {PREFS, "Label99", "QLabel", {580, 332, 100, 20}, "TIFF Settings", -1, {}},
        {PREFS, "WindowSplitter1", "platform::WindowSplitter", {538, 29, 20, 579}, {}, -1, {}},
        // "Merge PDF / TIFF Meta Data"
        {PREFS, "GroupBox10", "QFrame", {570, 419, 520, 201}, {}, -1, {}},
        {PREFS, "pdfauthorname", "QLineEdit", {788, 461, 296, 22}, "", -1, {}, Rounded},
        {PREFS, "Label11", "QLabel", {578, 461, 141, 20}, "Author / Artist", -1, {}},
        {PREFS, "Label41", "QLabel", {578, 490, 141, 20}, "Title", -1, {}},
        {PREFS, "Label42", "QLabel", {578, 519, 141, 20}, "Subject", -1, {}},
        {PREFS, "pdfsubject", "QLineEdit", {788, 519, 296, 22}, "", -1, {}, Rounded},
        {PREFS, "Label43", "QLabel", {578, 547, 141, 20}, "Keywords", -1, {}},
        {PREFS, "pdfkeywords", "QLineEdit", {788, 547, 296, 22}, "", -1, {}, Rounded},
        {PREFS, "pdftitle", "QLineEdit", {788, 490, 296, 22}, "", -1, {}, Rounded},
        {PREFS, "useforallmeta", "QCheckBox", {578, 438, 200, 20}, "Use for All Extracted Files", 0, {}},
        {PREFS, "copyrighttag", "QLineEdit", {788, 577, 296, 22}, "", -1, {}, Rounded},
        {PREFS, "Label37", "QLabel", {578, 577, 156, 20}, "Copyright Tag", -1, {}},
        {PREFS, "Label100", "QLabel", {580, 419, 290, 20}, "Merge PDF / TIFF Meta Data", -1, {}},
    };
    return rows;
}

// Gives a control's place in the terms of the table, whatever its depth in the page. mapTo adds up
// the offsets of the parents in between, so a control inside a group box is measured like one that
// sits directly on the page. The page must be an ancestor of the control, which holds here because
// controls are found as its children.
QRect windowFrame(const QWidget *control, const QWidget *page)
{
    // The y offset of 29 leads from page to window coordinates; x and size stay as they are.
    // "WindowSplitter1", expected at y 29, thus sits at y 0 in its page, and "GroupBox8" at 33
    // sits at y 4.
    return QRect(control->mapTo(page, QPoint(0, 0)) + QPoint(0, 29), control->size());
}

// Tries one widget family after another, since Qt has no common call for the text a widget shows.
// The families do not derive from one another, so at most one cast succeeds and their order does
// not matter. Labels, buttons and group titles come back as stored, with a doubled ampersand still
// doubled: "Custom B&&W Page Format".
QString shownText(const QWidget *control)
{
    if (auto *l = qobject_cast<const QLabel *>(control))
        return l->text();
    if (auto *f = qobject_cast<const QLineEdit *>(control))
        return f->text();
    // The common base class covers both push buttons and check boxes.
    if (auto *b = qobject_cast<const QAbstractButton *>(control))
        return b->text();
    if (auto *c = qobject_cast<const QComboBox *>(control))
        return c->currentText();
    if (auto *g = qobject_cast<const QGroupBox *>(control))
        return g->title();
    if (auto *t = qobject_cast<const QPlainTextEdit *>(control))
        return t->toPlainText();
    // Frames, sliders, lists and other kinds without text end here. Their table entries use {} for
    // the text, so the result is not compared for them.
    return {};
}

// Reduces the state of a control to one number so that a single column of the table can hold it.
// The result is compared for each row, so a kind that gains a value here also needs new numbers in
// its entries, which now say -1.
int shownValue(const QWidget *control)
{
    if (auto *s = qobject_cast<const QSlider *>(control))
        return s->value();
    // Asks for QCheckBox and not for QAbstractButton: with the base class, push buttons would
    // report 0 in place of the -1 their entries expect.
    if (auto *b = qobject_cast<const QCheckBox *>(control))
        return b->isChecked() ? 1 : 0;
    if (auto *c = qobject_cast<const QComboBox *>(control))
        return c->currentIndex();
    if (auto *t = qobject_cast<const QTreeWidget *>(control))
        return t->columnCount();
    return -1;
}

// Reads the rows of a pop-up menu or the headings of a list. Other kinds give an empty list, so an
// entry that names rows for them would fail rather than pass unnoticed.
QStringList shownRows(const QWidget *control)
{
    QStringList rows;
    if (auto *c = qobject_cast<const QComboBox *>(control)) {
        for (int i = 0; i < c->count(); ++i)
            rows << c->itemText(i);
    } else if (auto *t = qobject_cast<const QTreeWidget *>(control)) {
        for (int i = 0; i < t->columnCount(); ++i) {
            // Hidden columns are left out here although shownValue counts them, so the table can
            // state both how many columns exist and which headings are on view.
            if (!t->isColumnHidden(i))
                rows << t->headerItem()->text(i);
        }
    }
    return rows;
}

// Collects the states as bits, so several can hold at once: "savein" is read-only and rounded, 4 +
// 16 = 20, and "keepsubfolderstructure" is hidden and disabled, 1 + 2 = 3. The sum is compared as
// a whole, which makes an unexpected flag fail just like a missing one.
int shownFlags(const QWidget *control, const QWidget *page)
{
    int flags = None;
    // The pages are not shown in this test, so isVisible() would be false for all controls.
    // isVisibleTo() asks whether the control would appear if the page did, and is false when the
    // control or a parent below the page was hidden explicitly.
    if (!control->isVisibleTo(page))
        flags |= Hidden;
    // A control also counts as disabled when one of its parents is.
    if (!control->isEnabled())
        flags |= Disabled;
    if (auto *f = qobject_cast<const QLineEdit *>(control)) {
        if (f->isReadOnly())
            flags |= ReadOnly;
        if (f->echoMode() == QLineEdit::Password)
            flags |= Masked;
        // The bezel is known here by a dynamic property. A field on which it was not set returns
        // an invalid variant, which reads as false, so "pdfcreatortag" can stand in the table
        // without the flag.
        if (f->property("roundedBezel").toBool())
            flags |= Rounded;
    }
    if (auto *t = qobject_cast<const QPlainTextEdit *>(control); t && t->isReadOnly())
        flags |= ReadOnly;
    return flags;
}

} // namespace

class PageControlsTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the other slots, so the table's rows share two pages instead of building a
    // page for each control. Both are created without a parent, which leaves their deletion to
    // cleanupTestCase.
    void initTestCase()
    {
        m_controlCenter = new ControlCenterPage(nullptr);
        m_preferences = new PreferencesPage(nullptr);
    }
    void cleanupTestCase()
    {
        delete m_controlCenter;
        delete m_preferences;
    }

    // Makes one test case per table row, tagged with the control's name, so a failure names its
    // control and the remaining rows still run.
    void controlsStandAsLaidOut_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < table().size(); ++i)
            QTest::newRow(table()[i].name) << i;
    }

    // Compares one control with its row, from identity to state: it must exist once, be of the
    // right class and stand in the right place before its text, value, rows and flags are looked
    // at. A failed comparison leaves the function, so the later steps can rely on the earlier
    // ones.
    void controlsStandAsLaidOut()
    {
        QFETCH(int, index);
        const Row &row = table()[index];
        // The two page types are unrelated pointers to the conditional operator. Casting one
        // branch to QWidget * gives the other a type to convert to.
        QWidget *page = row.page == CC ? static_cast<QWidget *>(m_controlCenter) : m_preferences;
        // The search goes through all levels below the page. Asking for the full list and not for
        // the first match makes a second control with the same name fail as well as a missing one.
        const auto found = page->findChildren<QWidget *>(QString::fromLatin1(row.name));
        QCOMPARE(found.size(), 1);
        QWidget *control = found.first();

        // className() gives the exact class with its namespace, such as "platform::ListBox", so a
        // subclass with its own Q_OBJECT does not pass for its base.
        QCOMPARE(QString::fromLatin1(control->metaObject()->className()), QString::fromLatin1(row.kind));
        const QRect frame = windowFrame(control, page);
        auto *label = qobject_cast<QLabel *>(control);
        // Text width depends on the font found on the machine, so a label with the 16 pixel
        // heading font may be wider than its entry. "Label106", listed as 100 wide, passes at 130
        // if its corner and its height of 20 are unchanged; at 90 it takes the other branch and
        // fails.
        if (label && label->font().pixelSize() == 16 && frame.width() > row.frame.width()) {
            // A heading widens to show its whole text; it keeps its place.
            QCOMPARE(frame.topLeft(), row.frame.topLeft());
            QCOMPARE(frame.height(), row.frame.height());
        } else {
            QCOMPARE(frame, row.frame);
        }
        if (!row.text.isNull())
            QCOMPARE(shownText(control), row.text);
        QCOMPARE(shownValue(control), row.value);
        if (!row.rows.isEmpty())
            QCOMPARE(shownRows(control), row.rows);
        QCOMPARE(shownFlags(control, page), row.flags);
    }

    // Guards the table's completeness, the direction the row-by-row test cannot see: that one
    // starts from the table and would not notice a control without an entry.
    void everyNamedControlIsInTheTable()
    {
        // Controls added to a page without an entry here would go untested.
        QSet<QString> listed;
        for (const Row &row : table())
            listed.insert(QString::fromLatin1(row.name));
        // The casts give both elements one type, without which the braced list has no type to loop
        // over.
        for (QWidget *page :
             {static_cast<QWidget *>(m_controlCenter), static_cast<QWidget *>(m_preferences)}) {
            const auto children = page->findChildren<QWidget *>();
            for (QWidget *child : children) {
                const QString name = child->objectName();
                // Qt gives some inner parts of its widgets names that begin with "qt_", such as
                // the viewport of a scroll area. These and unnamed children are not controls of
                // the layout.
                if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
                    continue;
                // The control's name is the failure message. The test stops at the first one that
                // is not listed, so several new controls show up one run at a time.
                QVERIFY2(listed.contains(name), qPrintable(name));
            }
        }
    }

    void controlsAreNamedByTheirLabels_data()
    {
        QTest::addColumn<bool>("onControlCenter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("save folder") << true << "savein"
                                     << "Save In Folder";
        // The label stores "B&&W", because a single ampersand in a label with a buddy marks a
        // shortcut key. A screen reader must get the text as seen, with one ampersand.
        QTest::newRow("ampersand shown once") << true << "bwformat"
                                              << "Custom B&W Page Format";
        QTest::newRow("page number") << true << "viewpageno"
                                     << "Page Number";
        QTest::newRow("slider") << false << "percentageslider"
                                << "Percentage (%)";
        // The slider and its field stand beside one label, and each has to be announced by it on
        // its own.
        QTest::newRow("slider's field") << false << "percentage"
                                        << "Percentage (%)";
        QTest::newRow("password") << false << "pdfuserpassword"
                                  << "Default User Password";
        QTest::newRow("watermark field") << false << "watermarktransparency"
                                         << "Transparency(%)";
        QTest::newRow("metadata") << false << "copyrighttag"
                                  << "Copyright Tag";
    }

    // Looks for the label's words in either of two places, the control's accessible name or the
    // names of the objects it is labelled by, and is content with one of them.
    void controlsAreNamedByTheirLabels()
    {
        QFETCH(bool, onControlCenter);
        QFETCH(QString, name);
        QFETCH(QString, spoken);
        QWidget *page = onControlCenter ? static_cast<QWidget *>(m_controlCenter) : m_preferences;
        auto *control = page->findChild<QWidget *>(name);
        QVERIFY(control);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        // The interface can be null when Qt has none for a widget, so it is checked before use. It
        // belongs to Qt's accessibility cache and must not be deleted here.
        QVERIFY(accessible);
        // Pop-up menus are read by their chosen row, with the label as their
        // "labelled by" relation; other controls carry the label as their name.
        QStringList labels;
        const auto relations = accessible->relations(QAccessible::Label);
        for (const auto &relation : relations)
            labels << relation.first->text(QAccessible::Name);
        // On failure the message shows the control's own name and then its labels, so it is plain
        // which of the two ways gave what.
        QVERIFY2(accessible->text(QAccessible::Name) == spoken || labels.contains(spoken),
                 qPrintable(accessible->text(QAccessible::Name) + " / " + labels.join(", ")));
    }

private:
    // Owned by this class, as no parent is given. Starting from null keeps the deletes in
    // cleanupTestCase harmless if a page was not created.
    ControlCenterPage *m_controlCenter = nullptr;
    PreferencesPage *m_preferences = nullptr;
};

// Creates the application object before the test object runs, which the widgets built in
// initTestCase need. The moc output is included after it because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(PageControlsTest)
#include "tst_pagecontrols.moc"
