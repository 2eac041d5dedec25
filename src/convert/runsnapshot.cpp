/*
 * Turns the raw control values of a run's starter into the typed members of RunOptions.
 * applyRunControls copies texts and flags, reads numbers from the start of their texts, and calls
 * the other two functions for the PDF version and the output name pattern. The policy decides
 * which members are written and how the version is stored. Members it does not assign, such as the
 * caption colour and extractcolorbwtext, keep what the options already hold.
 */
#include "convert/runsnapshot.h"

#include "platform/textnumber.h"

namespace convert
{

// Looks the row text up without regard to case, so "pdf/a 1b" gives 14. A text not in the table
// gets 4, the code of PDF 1.4.
qint64 pdfVersionCode(const QString &rowText)
{
    static const std::pair<const char *, qint64> codes[] = {
        {"PDF 1.0", 0},   {"PDF 1.1", 1},   {"PDF 1.2", 2},   {"PDF 1.3", 3},   {"PDF 1.4", 4},
        {"PDF 1.5", 5},   {"PDF 1.6", 6},   {"PDF 1.7", 7},   {"PDF 2.0", 8},   {"PDF/X-4", 15},
        {"PDF/A 1a", 16}, {"PDF/A 1b", 14}, {"PDF/A 2a", 17}, {"PDF/A 2b", 18}, {"PDF/A 2u", 19},
        {"PDF/A 3a", 20}, {"PDF/A 3b", 21}, {"PDF/A 3u", 22},
    };
    for (const auto &[text, code] : codes) {
        if (rowText.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return code;
    }
    return 4;
}

QString outputNamePattern(const QString &text)
{
    QString pattern = text.trimmed().isEmpty() ? QStringLiteral("{filename} {pageno}") : text;
    // Without a page or running number, the single pages of one source would share a name: "scan"
    // becomes "scan {PageNo}", while a pattern with {RunningNo} stays as typed.
    if (!pattern.contains(QLatin1String("{pageno}"), Qt::CaseInsensitive) &&
        !pattern.contains(QLatin1String("{runningno}"), Qt::CaseInsensitive))
        pattern += QStringLiteral(" {PageNo}");
    return pattern;
}

// With partialWrite set, five members keep their earlier values: mpdfcreator, mwatermarksizep,
// mkeeptree, mjpegcolorspace and mallowannotation. A new member needs a decision on which side of
// that policy it falls.
void applyRunControls(const RunControls &c, RunOptions &o, const SnapshotPolicy &policy)
{
    using platform::leadingInteger;
    using platform::leadingValue;
    o.mimageformat = c.imageformat;
    o.mcombinefilename = c.combinefilename;
    o.msavein = c.savein;
    o.mkeepsubfolderstructure = c.keepsubfolderstructure;
    // The same control also fills mcombinefilename, so the two names agree after each call.
    o.mmultitiffilename = c.combinefilename;
    o.mresizingmethod = c.resizingmethod;
    o.mpapersize = c.papersize;
    o.mpicwidth = leadingInteger(c.picwidth);
    o.mpicheight = leadingInteger(c.picheight);
    o.mkeepaspectratio = c.keepaspectratio;
    o.mpercentage = c.percentageslider;
    o.mquality = c.qualityslider;
    o.monefileonefolder = c.onefileonefolder;
    o.mpdfpasswordoptions = c.pdfpasswordoptions;
    o.museforallmeta = c.useforallmeta;
    o.mtexttransparencyp = leadingInteger(c.texttransparency);
    // The percentage is turned into opacity: a transparency of 30 gives 0.7 here and 30 in
    // mtexttransparencyp.
    o.mtexttransparency = 1.0 - leadingValue(c.texttransparency) / 100.0;
    if (!policy.partialWrite)
        o.mpdfcreator = c.pdfcreatortag.trimmed();
    o.mwatermarkalignment = c.watermarkalignment;
    o.mwatermarkappearon = c.watermarkappearon;
    o.mwatermarksize = c.watermarkresizetoRow;
    if (!policy.partialWrite)
        o.mwatermarksizep = c.watermarkresizeto;
    o.mwatermarktransparency = 1.0 - leadingValue(c.watermarktransparency) / 100.0;
    o.mwatermarktransparencyp = leadingInteger(c.watermarktransparency);
    o.mincludeexif = c.includeexif;
    o.mwaterxpad = leadingInteger(c.watermarkxalignment);
    o.mwaterypad = leadingInteger(c.watermarkyalignment);
    o.mtextxpad = leadingInteger(c.textxalignment);
    o.mtextypad = leadingInteger(c.textyalignment);
    if (!policy.partialWrite) {
        o.mkeeptree = c.keeptree;
        o.mjpegcolorspace = c.jpegcolorspace;
    }
    // "As Is" is matched first, ignoring case, and becomes 0; other texts give the number they
    // start with.
    o.mdotperinch = c.dotperinch.compare(QLatin1String("As Is"), Qt::CaseInsensitive) == 0
                        ? 0
                        : leadingInteger(c.dotperinch);
    o.mcolordepth48 = c.colordepth48;
    // The number means either a version code or a row index, so the flag on the next line has to
    // be set from the same policy.
    o.mpdfversionnumber = policy.versionCode ? pdfVersionCode(c.pdfversionnumber) : c.pdfversionnumberRow;
    o.mpdfversioniscode = policy.versionCode;
    o.mtiffcompression = tiffCompressionCode(c.tiffcompression);
    o.cformat = c.colorformat;
    o.bformat = c.bwformat;
    o.mcopyrighttag = c.copyrighttag;
    o.mtextcaption = c.textcaption;
    o.mtextfonttype = c.textfonttype;
    o.mtextsize = leadingInteger(c.textsize);
    o.mtextalignment = c.textalignment;
    o.mtextappearon = c.textappearon;
    o.mpdfcompressionlevel = c.pdfcompressionlevel;
    // Blanks around passwords and the descriptive PDF texts are dropped, while the caption text
    // above is kept exactly as typed.
    o.mpdfuserpassword = c.pdfuserpassword.trimmed();
    o.mpdfmasterpassword = c.pdfmasterpassword.trimmed();
    o.mpdfauthorname = c.pdfauthorname.trimmed();
    o.mpdftitle = c.pdftitle.trimmed();
    o.mpdfsubject = c.pdfsubject.trimmed();
    o.mpdfkeywords = c.pdfkeywords.trimmed();
    o.mallowcopy = c.allowcopy;
    o.mallowprint = c.allowprint;
    if (!policy.partialWrite)
        o.mallowannotation = c.allowannotation;
    o.mzoomfactor = leadingInteger(c.zoomfactor);
    // Going through outputNamePattern means the stored pattern contains a page or running number
    // even when the control is blank.
    o.msinglenameformat = outputNamePattern(c.singlenameformat);
    o.mzeropadding = leadingInteger(c.zeropadding);
}

} // namespace convert
