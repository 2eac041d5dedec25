/*
 * Returns fixed lists of choices as text, built anew at each call. Runs of numbers come from
 * numberRows, and the date patterns are combined from their parts; the other lists are written
 * out. resolutions extends automatorResolutions, so a change there shows in both.
 */
#include "ui/shared/pagelists.h"

namespace pagelists
{

// Both ends are included when the step lands on `last`; otherwise the rows stop short of it. A
// `first` above `last` gives an empty list. The step must be positive, or the loop would not reach
// its end.
QStringList numberRows(int first, int last, int step)
{
    QStringList rows;
    for (int n = first; n <= last; n += step)
        rows << QString::number(n);
    return rows;
}

QStringList compressionLevels()
{
    return numberRows(1, 9);
}

QStringList pdfVersions()
{
    return {"As Is",    "PDF 1.4",  "PDF 1.5",  "PDF 1.6",  "PDF 1.7",  "PDF 2.0",  "PDF/X-4", "PDF/A 1a",
            "PDF/A 1b", "PDF/A 2a", "PDF/A 2b", "PDF/A 2u", "PDF/A 3a", "PDF/A 3b", "PDF/A 3u"};
}

QStringList tiffCompressions()
{
    return {"None", "Packbits", "LZW",       "CCITT G3",     "CCITT G4",
            "JPEG", "Deflate",  "CCITT RLE", "LZW Grayscale"};
}

QStringList resolutions()
{
    // The extra row shifts the others by one: "72" is row 0 in the automator's list and row 1
    // here.
    return QStringList{"As Is"} + automatorResolutions();
}

QStringList fileCases()
{
    return {"As Is", "All Lowercase", "All Uppercase", "All Title Casing"};
}

QStringList renameDigitCounts()
{
    return numberRows(1, 15);
}

QStringList datesToUse()
{
    return {"Creation Date", "Modification Date"};
}

QStringList datePresets()
{
    // Three orders of the date parts, each with three separators, each with
    // three lengths: to the second, to the minute, the date alone.
    const QStringList orders = {"{YYYY}%1{MM}%1{DD}", "{MM}%1{DD}%1{YYYY}", "{DD}%1{MM}%1{YYYY}"};
    const QStringList separators = {"", "-", "_"};
    const QStringList times = {"{HH}{NN}{SS}", "{HH}{NN}", ""};
    QStringList rows;
    // The nesting fixes the row order: row = order * 9 + separator * 3 + time, 27 in all. Row 14
    // is 9 + 3 + 2, the second order with "-" and no time: "{MM}-{DD}-{YYYY}".
    for (const QString &order : orders) {
        for (const QString &separator : separators) {
            // One arg call replaces both "%1" marks of the order.
            const QString date = order.arg(separator);
            // Only a date with separators is set off from its time: "{YYYY}-{MM}-{DD} {HH}{NN}",
            // but "{YYYY}{MM}{DD}{HH}{NN}".
            const QString gap = separator.isEmpty() ? QString() : QStringLiteral(" ");
            for (const QString &time : times)
                rows << (time.isEmpty() ? date : date + gap + time);
        }
    }
    return rows;
}

QStringList batesCorners()
{
    return {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
}

QStringList batesDigitCounts()
{
    return numberRows(4, 12);
}

QStringList batesFonts()
{
    return {"Courier",        "Courier Bold",      "Courier Bold Oblique",   "Helvetica",
            "Helvetica Bold", "Helvetica Oblique", "Helvetica Bold Oblique", "Times Roman",
            "Times Bold",     "Times Italic",      "Times Bold Italic"};
}

QStringList batesFontSizes()
{
    return numberRows(12, 30);
}

QStringList batesPageHandling()
{
    return {"None", "Pad Bates Number Corner", "Pad Corner & Keep Page Size"};
}

QStringList automatorResolutions()
{
    // The three values outside the even steps come first, then 150 to 2400 by 50, which is 46 more
    // rows.
    return QStringList{"72", "96", "100"} + numberRows(150, 2400, 50);
}

QStringList afterProcessing()
{
    return {"Delete Original", "Move Original"};
}

} // namespace pagelists
