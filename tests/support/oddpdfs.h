#pragma once
// Small PDFs whose page trees or page boxes are odd but drawable, written by
// hand so each shows one way a reader of page trees and boxes can go wrong:
// pages as direct objects in /Kids, a page tree hundreds of levels deep, a
// page tree that loops back to its root beside good pages, and page boxes
// that are empty, flat or given by other corners. Every page shows a black
// square at its lower-left corner, 20 x 20 points.

#include "support/pdfbombs.h"
#include "support/testsupport.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSize>
#include <QString>

#include <vector>

namespace oddpdfs
{

struct OddPdf {
    const char *name;
    QByteArray bytes;
    // Each drawable page's size in points as PDF readers show it; an entry
    // of the page tree that is no page (a loop back to the root) is none.
    std::vector<QSize> pages;
};

inline QByteArray finished(pdfbombs::Writer &w, int root = 1)
{
    const qint64 xref = w.bytes.size();
    const size_t count = w.offsets.size();
    w.bytes += "xref\n0 " + QByteArray::number(qint64(count)) + "\n0000000000 65535 f \n";
    for (size_t i = 1; i < count; ++i)
        w.bytes += w.offsets[i] ? QByteArray::number(w.offsets[i]).rightJustified(10, '0') + " 00000 n \n"
                                : QByteArray("0000000000 65535 f \n");
    w.bytes += "trailer\n<< /Size " + QByteArray::number(qint64(count)) + " /Root " +
               QByteArray::number(root) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return w.bytes;
}

inline QByteArray square()
{
    return pdfbombs::Writer::stream({}, "0 0 0 rg 0 0 20 20 re f");
}

// One page with these boxes (an empty text: no such key).
inline QByteArray boxed(const QByteArray &mediaBox, const QByteArray &cropBox = {})
{
    pdfbombs::Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Count 1 /Kids [4 0 R] >>");
    w.object(3, square());
    QByteArray page = "<< /Type /Page /Parent 2 0 R /Contents 3 0 R";
    if (!mediaBox.isEmpty())
        page += " /MediaBox [" + mediaBox + "]";
    if (!cropBox.isEmpty())
        page += " /CropBox [" + cropBox + "]";
    w.object(4, page + " >>");
    return finished(w);
}

inline QByteArray directKids()
{
    pdfbombs::Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Count 2 /Kids ["
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 3 0 R >> "
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Contents 3 0 R >>] >>");
    w.object(3, square());
    return finished(w);
}

// A chain of `depth` page tree nodes down to one page.
inline QByteArray deepTree(int depth)
{
    pdfbombs::Writer w;
    constexpr int first = 10;
    w.object(1, "<< /Type /Catalog /Pages " + QByteArray::number(first) + " 0 R >>");
    w.object(3, square());
    for (int i = 0; i < depth; ++i) {
        const int number = first + i;
        QByteArray node = "<< /Type /Pages /Count 1 /Kids [" + QByteArray::number(number + 1) + " 0 R]";
        if (i > 0)
            node += " /Parent " + QByteArray::number(number - 1) + " 0 R";
        w.object(number, node + " >>");
    }
    w.object(first + depth, "<< /Type /Page /Parent " + QByteArray::number(first + depth - 1) +
                                " 0 R /MediaBox [0 0 200 100] /Contents 3 0 R >>");
    return finished(w);
}

// Two good pages, and between them a node whose one kid is the root.
inline QByteArray loopingTree()
{
    pdfbombs::Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Count 3 /Kids [4 0 R 5 0 R 6 0 R] /MediaBox [0 0 200 100] >>");
    w.object(3, square());
    w.object(4, "<< /Type /Page /Parent 2 0 R /Contents 3 0 R >>");
    w.object(5, "<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [2 0 R] >>");
    w.object(6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Contents 3 0 R >>");
    return finished(w);
}

inline std::vector<OddPdf> all()
{
    const QSize letter(612, 792);
    return {
        {"direct-kids.pdf", directKids(), {QSize(200, 100), QSize(100, 200)}},
        {"deep-tree.pdf", deepTree(3000), {QSize(200, 100)}},
        {"looping-tree.pdf", loopingTree(), {QSize(200, 100), QSize(100, 200)}},
        {"empty-media-box.pdf", boxed("0 0 0 0"), {letter}},
        {"no-media-box.pdf", boxed({}), {letter}},
        {"flat-media-box.pdf", boxed("0 0 200 0"), {letter}},
        {"inverted-media-box.pdf", boxed("200 100 0 0"), {QSize(200, 100)}},
        {"empty-crop-box.pdf", boxed("0 0 200 100", "0 0 0 0"), {QSize(200, 100)}},
        {"flat-crop-box.pdf", boxed("0 0 200 100", "0 50 150 50"), {QSize(200, 100)}},
        {"inverted-crop-box.pdf", boxed("0 0 200 100", "150 80 0 0"), {QSize(150, 80)}},
    };
}

// Each page's pixel size in a TIFF as tiffinfo reads it, "width x length",
// and the same of sizes expected.
inline QString tiffPageSizes(const QString &path)
{
    const auto info = testsupport::runTool(QStringLiteral("tiffinfo"), {path});
    static const QRegularExpression size(QStringLiteral("Image Width: (\\d+) Image Length: (\\d+)"));
    QStringList sizes;
    for (const auto &match : size.globalMatch(QString::fromUtf8(info.standardOutput)))
        sizes << match.captured(1) + " x " + match.captured(2);
    return sizes.join(QStringLiteral(", "));
}

inline QString shownSizes(const std::vector<QSize> &pages, int scale = 1)
{
    QStringList sizes;
    for (const QSize &page : pages)
        sizes << QStringLiteral("%1 x %2").arg(page.width() * scale).arg(page.height() * scale);
    return sizes.join(QStringLiteral(", "));
}

} // namespace oddpdfs
