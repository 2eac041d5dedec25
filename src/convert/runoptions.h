#pragma once
// The options snapshot of a conversion run, in four groups. The run's starter
// copies the option controls of "Control Center" and "Preferences" into these
// members; the engines read them. Numbers are 64-bit; option texts are the
// texts the user sees; a row index is noted where a member keeps one.

#include <QString>

struct OutputOptions {
    QString mimageformat;           // row text of imageformat; "PDF" in it picks the PDF engine
    QString mcombinefilename;       // file name of a merged output
    QString mmultitiffilename;      // the same text, as the name of a merged multipage TIFF
    QString msavein;                // output folder (an optimizer run sets it too)
    bool mkeeptree = false;         // rebuild the sub-folder tree of a folder import
    bool monefileonefolder = false; // every source file gets its own output folder
    QString mresizingmethod;
    QString mpapersize;
    qint64 mpicwidth = 0;  // target width in pixels
    qint64 mpicheight = 0; // target height in pixels
    bool mkeepaspectratio = false;
    qint64 mpercentage = 0;      // resize percentage
    qint64 mquality = 0;         // JPEG quality (an optimizer run: its compression level)
    qint64 mdotperinch = 0;      // 0 for "As Is"
    qint64 mzoomfactor = 0;      // zoom at which PDF pages are rendered
    qint64 mtiffcompression = 0; // TIFF compression code (4 G4, 3 G3, 5 LZW, 55, 32773, 7, 2, 8, else 1)
    QString mjpegcolorspace;     // "Color" or "Grayscale"
    bool mcolordepth48 = false;  // 48-bit colour output
    bool mincludeexif = false;   // copy the source's EXIF data
    QString msinglenameformat;   // name pattern of single-page outputs
    qint64 mzeropadding = 0;     // digits of page and running numbers in names
    QString cformat;             // output format of colour pages (custom page format)
    QString bformat;             // output format of black-and-white pages
    QString extractcolorbwtext;  // the custom page format mode's text, set at window opening
    bool mkeepsubfolderstructure = false; // taken from its hidden box; nothing reads it

    bool operator==(const OutputOptions &) const = default;
};

struct CaptionOptions {
    QString mtextcaption;
    QString mtextfonttype;
    QString mtextalignment;
    QString mtextappearon;
    qint64 mtextsize = 0;
    double mtexttransparency = 0.0; // opacity as a fraction: 1 - transparency / 100
    qint64 mtexttransparencyp = 0;  // transparency in percent
    qint64 mtextxpad = 0;
    qint64 mtextypad = 0;
    // The caption colour, copied from the swatch `textcaptioncolor` when a run
    // starts, so a run never reads the colour the user is changing.
    qint64 mtextred = 0;
    qint64 mtextgreen = 0;
    qint64 mtextblue = 0;

    bool operator==(const CaptionOptions &) const = default;
};

struct WatermarkOptions {
    QString mwatermarkalignment = QStringLiteral("0"); // "0" before the first run
    QString mwatermarkappearon;
    qint64 mwatermarksize = 0; // row index of watermarkresizeto
    QString mwatermarksizep;   // row text of watermarkresizeto
    qint64 mwatermarktransparencyp = 0;
    double mwatermarktransparency = 0.0; // opacity as a fraction; nothing reads it
    qint64 mwaterxpad = 0;
    qint64 mwaterypad = 0;

    bool operator==(const WatermarkOptions &) const = default;
};

struct PdfOutputOptions {
    QString mpdfcompressionlevel; // "1" to "9"
    QString mpdfuserpassword;     // held only while a run needs it
    QString mpdfmasterpassword;
    QString mpdfpasswordoptions;
    bool mallowcopy = false;
    bool mallowprint = false;
    bool mallowannotation = false; // no output applies it
    qint64 mpdfversionnumber = 4;  // row index in the PDF version list, or a version code
    bool mpdfversioniscode = false; // mpdfversionnumber holds a version code, as the earlier snapshot writes
    QString mpdftitle;
    QString mpdfsubject;
    QString mpdfkeywords;
    QString mpdfauthorname;
    QString mpdfcreator;
    bool museforallmeta = false;
    QString mcopyrighttag;

    bool operator==(const PdfOutputOptions &) const = default;
};

struct RunOptions : OutputOptions, CaptionOptions, WatermarkOptions, PdfOutputOptions {
    bool operator==(const RunOptions &) const = default;
};
