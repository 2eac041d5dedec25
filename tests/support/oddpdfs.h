#pragma once
// Small PDFs whose page trees or page boxes are odd but drawable, written by
// hand so each shows one way a reader of page trees and boxes can go wrong:
// pages as direct objects in /Kids, a page tree hundreds of levels deep, a
// page tree that loops back to its root beside good pages, and page boxes
// that are empty, flat or given by other corners; /Kids that hold a page in
// an odd form (a page that has /Kids of its own, one named under a wrong
// generation, a null, a number or a missing object beside it, an array of
// kids inside /Kids, an untyped page whose /Kids is null, a page whose
// annotations are a number), a last page whose box is invalid (too few
// numbers, names, inverted, zero, a crop box off its media box), broken
// cross-reference tables that readers rebuild, and a tree whose root is
// itself the one page. Every page shows a black square at its lower-left
// corner, 20 x 20 points. Beside them, apart, documents that open and hold
// no page at all.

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
    // Pages the tree says it holds past the drawable ones (a tree that loops
    // counts the loop): pdfinfo counts them, the list lists them, and a run
    // that asks for one names it.
    int unfound = 0;
    int counted() const { return int(pages.size()) + unfound; }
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

// Two pages, 200 x 100 and 100 x 200 points, held by /Kids as `kids` says
// (objects 4 and 5; `more` objects from 6 on): page 5 of `type` and with
// `fifth` further keys.
inline QByteArray oddKids(const QByteArray &kids, const QByteArray &fifth = {},
                          const QByteArray &type = "/Type /Page", const std::vector<QByteArray> &more = {})
{
    pdfbombs::Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Count 2 /Kids [" + kids + "] >>");
    w.object(3, square());
    w.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 3 0 R >>");
    w.object(5, "<< " + type + " /Parent 2 0 R /MediaBox [0 0 100 200] /Contents 3 0 R " + fifth + " >>");
    for (size_t i = 0; i < more.size(); ++i)
        w.object(int(i) + 6, more[i]);
    return finished(w);
}

// Three pages, 200 x 100, 100 x 200 and the last with these boxes.
inline QByteArray lastBoxed(const QByteArray &boxes)
{
    pdfbombs::Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Count 3 /Kids [4 0 R 5 0 R 6 0 R] >>");
    w.object(3, square());
    w.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 3 0 R >>");
    w.object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Contents 3 0 R >>");
    w.object(6, "<< /Type /Page /Parent 2 0 R /Contents 3 0 R " + boxes + " >>");
    return finished(w);
}

// A catalog whose /Pages is a page, 200 x 100 points, that counts nothing:
// readers show it as the document's one page, whatever it names beside.
// `keys` are its further keys; a 100 x 200 point page (object 4) and a page
// tree node (object 5) that holds both are there for it to name.
inline QByteArray rootPage(const QByteArray &keys)
{
    pdfbombs::Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Page /MediaBox [0 0 200 100] /Contents 3 0 R " + keys + " >>");
    w.object(3, square());
    w.object(4, "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 100 200] /Contents 3 0 R >>");
    w.object(5, "<< /Type /Pages /Count 2 /Kids [2 0 R 4 0 R] >>");
    return finished(w);
}

// A document that opens and whose page tree holds no page: /Kids as `kids`
// says (a square's stream is object 3), under a root that counts `count`.
inline QByteArray pageless(const QByteArray &kids, int count)
{
    pdfbombs::Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Count " + QByteArray::number(count) + " /Kids [" + kids + "] >>");
    w.object(3, square());
    return finished(w);
}

// The shapes of a page tree that holds no page: one that says so, and ones
// that count pages they do not hold.
inline std::vector<OddPdf> pagelessShapes()
{
    return {
        {"counts-none.pdf", pageless({}, 0), {}, 0},
        {"counts-three-holds-none.pdf", pageless({}, 3), {}, 3},
        {"counts-three-kids-no-page.pdf", pageless("null 3 0 R", 3), {}, 3},
    };
}

// Where object `object` lies in the file.
inline qsizetype offsetOf(const QByteArray &pdf, int object)
{
    return pdf.indexOf("\n" + QByteArray::number(object) + " 0 obj") + 1;
}

// The row of object `object` in the file's one cross-reference table made
// to say it lies `by` bytes past where it does, under `generation`.
inline QByteArray withXrefRow(QByteArray pdf, int object, int by = 0, int generation = 0)
{
    qsizetype at = pdf.lastIndexOf("\nxref\n") + 1;
    for (int line = 0; line < object + 2; ++line)
        at = pdf.indexOf('\n', at) + 1;
    const QByteArray row = QByteArray::number(offsetOf(pdf, object) + by).rightJustified(10, '0') + ' ' +
                           QByteArray::number(generation).rightJustified(5, '0') + " n";
    return pdf.replace(at, row.size(), row);
}

// Every row of the table off by a few bytes.
inline QByteArray shiftedXref(QByteArray pdf)
{
    for (int object = 1; object <= 6; ++object)
        pdf = withXrefRow(pdf, object, 7);
    return pdf;
}

inline std::vector<OddPdf> all()
{
    const QSize letter(612, 792);
    const QSize wide(200, 100), tall(100, 200), square150(150, 150);
    const QByteArray threePages = lastBoxed("/MediaBox [0 0 150 150]");
    return {
        {"direct-kids.pdf", directKids(), {QSize(200, 100), QSize(100, 200)}},
        {"deep-tree.pdf", deepTree(3000), {QSize(200, 100)}},
        {"looping-tree.pdf", loopingTree(), {QSize(200, 100), QSize(100, 200)}, 1},
        // Kids in odd forms.
        {"kids-page-with-kids.pdf", oddKids("4 0 R 5 0 R", "/Kids []"), {wide, tall}},
        {"kids-wrong-generation.pdf", oddKids("4 0 R 5 1 R"), {wide, tall}},
        {"kids-null-between.pdf", oddKids("4 0 R null 5 0 R"), {wide, tall}},
        {"kids-number-between.pdf", oddKids("4 0 R 7 5 0 R"), {wide, tall}},
        {"kids-missing-object-between.pdf", oddKids("4 0 R 9 0 R 5 0 R"), {wide, tall}},
        {"kids-nested-array.pdf", oddKids("4 0 R [5 0 R]"), {wide, tall}},
        {"kids-array-object.pdf", oddKids("4 0 R 6 0 R", {}, "/Type /Page", {"[5 0 R]"}), {wide, tall}},
        {"kids-untyped-null-kids.pdf", oddKids("4 0 R 5 0 R", "/Kids null", ""), {wide, tall}},
        {"kids-number-annotations.pdf", oddKids("4 0 R 5 0 R", "/Annots 5"), {wide, tall}},
        // A root that is the document's one page.
        {"root-page-under-a-node-nothing-reaches.pdf", rootPage("/Parent 5 0 R"), {wide}},
        {"root-page-alone.pdf", rootPage({}), {wide}},
        {"root-page-with-kids.pdf", rootPage("/Kids [4 0 R] /Count null"), {wide}},
        // A last page whose box is invalid.
        {"last-box-too-few-numbers.pdf", lastBoxed("/MediaBox [0 0 150]"), {wide, tall, letter}},
        {"last-box-names.pdf", lastBoxed("/MediaBox [/a /b /c /d]"), {wide, tall, letter}},
        {"last-box-inverted.pdf", lastBoxed("/MediaBox [150 150 0 0]"), {wide, tall, square150}},
        {"last-box-zero.pdf", lastBoxed("/MediaBox [0 0 0 0]"), {wide, tall, letter}},
        {"last-box-flat.pdf", lastBoxed("/MediaBox [0 0 150 0]"), {wide, tall, letter}},
        {"last-crop-box-off-the-page.pdf",
         lastBoxed("/MediaBox [0 0 150 150] /CropBox [300 300 400 400]"),
         {wide, tall, square150}},
        {"last-crop-box-on-its-edge.pdf",
         lastBoxed("/MediaBox [0 0 150 150] /CropBox [150 0 300 150]"),
         {wide, tall, square150}},
        // Cross-reference tables that readers rebuild.
        {"xref-shifted.pdf", shiftedXref(threePages), {wide, tall, square150}},
        {"xref-none.pdf",
         threePages.left(threePages.lastIndexOf("\nxref\n") + 1) + "trailer\n<< /Root 1 0 R >>\n%%EOF\n",
         {wide, tall, square150}},
        {"xref-tree-under-another-generation.pdf", withXrefRow(threePages, 2, 0, 1), {wide, tall, square150}},
        {"xref-page-under-another-generation.pdf", withXrefRow(threePages, 6, 0, 1), {wide, tall, square150}},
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

// The page count pdfinfo gives; -1 when it gives none.
inline int pdfinfoPages(const QString &path)
{
    const auto info = testsupport::runTool(QStringLiteral("pdfinfo"), {path});
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"),
                                          QRegularExpression::MultilineOption);
    const auto match = pages.match(QString::fromUtf8(info.standardOutput));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

inline QString shownSizes(const std::vector<QSize> &pages, int scale = 1)
{
    QStringList sizes;
    for (const QSize &page : pages)
        sizes << QStringLiteral("%1 x %2").arg(page.width() * scale).arg(page.height() * scale);
    return sizes.join(QStringLiteral(", "));
}

} // namespace oddpdfs
