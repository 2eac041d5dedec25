#pragma once
// The options snapshot of a conversion run, worked out from what the option
// controls hold as the user sees them: row texts, row indexes, field texts,
// ticks and slider values. The window only reads its controls into
// RunControls; every rule (numbers, compression codes, the name pattern, "As
// Is", opacities, trims) lives here. Pure functions; any thread.

#include "convert/runoptions.h"
#include "convert/tiffcompression.h" // tiffCompressionCode()

#include <QString>

namespace convert
{

// What the controls hold when Start is pressed, one member per control read.
struct RunControls {
    QString imageformat;     // row text
    QString combinefilename; // text
    QString savein;          // text
    bool keepsubfolderstructure = false;
    QString resizingmethod;      // row text
    QString papersize;           // row text
    QString picwidth, picheight; // texts
    bool keepaspectratio = false;
    int percentageslider = 0;
    int qualityslider = 0;
    bool onefileonefolder = false;
    QString pdfpasswordoptions; // row text
    bool useforallmeta = false;
    QString texttransparency; // text
    QString pdfcreatortag;
    QString watermarkalignment; // row text
    QString watermarkappearon;  // row text
    int watermarkresizetoRow = 0;
    QString watermarkresizeto;     // row text
    QString watermarktransparency; // text
    bool includeexif = false;
    QString watermarkxalignment, watermarkyalignment, textxalignment, textyalignment; // texts
    bool keeptree = false;
    QString jpegcolorspace; // row text
    QString dotperinch;     // row text
    bool colordepth48 = false;
    int pdfversionnumberRow = 0;
    QString pdfversionnumber;                                                                     // row text
    QString tiffcompression;                                                                      // row text
    QString colorformat, bwformat;                                                                // row texts
    QString copyrighttag, textcaption;                                                            // texts
    QString textfonttype, textsize, textalignment, textappearon, pdfcompressionlevel;             // row texts
    QString pdfuserpassword, pdfmasterpassword, pdfauthorname, pdftitle, pdfsubject, pdfkeywords; // texts
    bool allowcopy = false, allowprint = false, allowannotation = false;
    QString zoomfactor;       // row text
    QString singlenameformat; // text
    QString zeropadding;      // row text
};

// Where the earlier options snapshot differs from the current one.
struct SnapshotPolicy {
    // The PDF version is stored as the code of its row text (and marked so),
    // not as its row index.
    bool versionCode = false;
    // The creator, the watermark size text, keep-tree, the JPEG colour space
    // and the annotation permission keep the values they had.
    bool partialWrite = false;

    static constexpr SnapshotPolicy current() { return {}; }
    static constexpr SnapshotPolicy earlier() { return {true, true}; }
};

// The version code of a row text of the PDF version list: "PDF 1.0" to "PDF
// 2.0" give 0 to 8, "PDF/X-4" 15, "PDF/A 1a" 16, "PDF/A 1b" 14, "PDF/A 2a"
// to "PDF/A 3u" 17 to 22; any other text ("As Is" among them) gives 4.
qint64 pdfVersionCode(const QString &rowText);

// The single-page name pattern: a blank one gives "{filename} {pageno}", one
// without a page or running number gets " {PageNo}".
QString outputNamePattern(const QString &text);

// Sets every member the controls give, as `policy` says; the caption colour,
// the custom mode's text and the optimizer's share of the snapshot stay as
// they are.
void applyRunControls(const RunControls &controls, RunOptions &options, const SnapshotPolicy &policy);

} // namespace convert
