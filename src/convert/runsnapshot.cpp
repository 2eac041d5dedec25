#include "convert/runsnapshot.h"

#include "platform/textnumber.h"

namespace convert
{

qint64 tiffCompressionCode(const QString &rowText)
{
    static const std::pair<const char *, qint64> codes[] = {
        {"CCITT G4", 4},     {"CCITT G3", 3}, {"LZW", 5},       {"LZW Grayscale", 55},
        {"Packbits", 32773}, {"JPEG", 7},     {"CCITT RLE", 2}, {"Deflate", 8},
    };
    for (const auto &[text, code] : codes) {
        if (rowText.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return code;
    }
    return 1;
}

QString outputNamePattern(const QString &text)
{
    QString pattern = text.trimmed().isEmpty() ? QStringLiteral("{filename} {pageno}") : text;
    if (!pattern.contains(QLatin1String("{pageno}"), Qt::CaseInsensitive) &&
        !pattern.contains(QLatin1String("{runningno}"), Qt::CaseInsensitive))
        pattern += QStringLiteral(" {PageNo}");
    return pattern;
}

void applyRunControls(const RunControls &c, RunOptions &o)
{
    using platform::leadingInteger;
    using platform::leadingValue;
    o.mimageformat = c.imageformat;
    o.mcombinefilename = c.combinefilename;
    o.msavein = c.savein;
    o.mkeepsubfolderstructure = c.keepsubfolderstructure;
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
    o.mtexttransparency = 1.0 - leadingValue(c.texttransparency) / 100.0;
    o.mpdfcreator = c.pdfcreatortag.trimmed();
    o.mwatermarkalignment = c.watermarkalignment;
    o.mwatermarkappearon = c.watermarkappearon;
    o.mwatermarksize = c.watermarkresizetoRow;
    o.mwatermarksizep = c.watermarkresizeto;
    o.mwatermarktransparency = 1.0 - leadingValue(c.watermarktransparency) / 100.0;
    o.mwatermarktransparencyp = leadingInteger(c.watermarktransparency);
    o.mincludeexif = c.includeexif;
    o.mwaterxpad = leadingInteger(c.watermarkxalignment);
    o.mwaterypad = leadingInteger(c.watermarkyalignment);
    o.mtextxpad = leadingInteger(c.textxalignment);
    o.mtextypad = leadingInteger(c.textyalignment);
    o.mkeeptree = c.keeptree;
    o.mjpegcolorspace = c.jpegcolorspace;
    o.mdotperinch = c.dotperinch.compare(QLatin1String("As Is"), Qt::CaseInsensitive) == 0
                        ? 0
                        : leadingInteger(c.dotperinch);
    o.mcolordepth48 = c.colordepth48;
    o.mpdfversionnumber = c.pdfversionnumberRow;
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
    o.mpdfuserpassword = c.pdfuserpassword.trimmed();
    o.mpdfmasterpassword = c.pdfmasterpassword.trimmed();
    o.mpdfauthorname = c.pdfauthorname.trimmed();
    o.mpdftitle = c.pdftitle.trimmed();
    o.mpdfsubject = c.pdfsubject.trimmed();
    o.mpdfkeywords = c.pdfkeywords.trimmed();
    o.mallowcopy = c.allowcopy;
    o.mallowprint = c.allowprint;
    o.mallowannotation = c.allowannotation;
    o.mzoomfactor = leadingInteger(c.zoomfactor);
    o.msinglenameformat = outputNamePattern(c.singlenameformat);
    o.mzeropadding = leadingInteger(c.zeropadding);
}

} // namespace convert
