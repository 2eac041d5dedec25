#pragma once
// PDFs that PDF readers draw but whose structure is unusual, written as bytes
// with a correct cross-reference table: page dictionaries written directly in
// /Kids, a page tree thousands of levels deep, a page tree that loops back on
// itself beside good pages, page boxes that are empty, inverted or cropped to
// nothing; and copies encrypted with an empty user password by each method
// the qpdf program writes.
//
// Every page shows the word "Page<n>" (n from 1 in the order a reader shows
// the pages), so a test can tell which pages came out.

#include "support/testsupport.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace oddwordpdfs
{

// The bytes of a PDF of the given objects (numbered from 1, the catalog
// first) with a cross-reference table.
inline QByteArray pdfOf(const QList<QByteArray> &objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer << /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

inline QByteArray wordStream(int page)
{
    const QByteArray drawing = "BT /F1 24 Tf 72 120 Td (Page" + QByteArray::number(page) + ") Tj ET\n";
    return "<< /Length " + QByteArray::number(drawing.size()) + " >>\nstream\n" + drawing + "endstream";
}

inline QByteArray font()
{
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
}

// A page dictionary drawing stream `contents` with font `fontObject`.
inline QByteArray page(int parent, const QByteArray &boxes, int contents, int fontObject)
{
    return "<< /Type /Page /Parent " + QByteArray::number(parent) + " 0 R " + boxes +
           " /Resources << /Font << /F1 " + QByteArray::number(fontObject) + " 0 R >> >> /Contents " +
           QByteArray::number(contents) + " 0 R >>";
}

// Pages 1 and 2, the first a 300 x 400 point page, written straight into the
// page tree's /Kids rather than as objects of their own.
inline QByteArray directPages()
{
    return pdfOf({"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Count 2 /Kids [" + page(2, "/MediaBox [0 0 300 400]", 3, 5) + " " +
                      page(2, "/MediaBox [0 0 612 792]", 4, 5) + "] >>",
                  wordStream(1), wordStream(2), font()});
}

// One page under `depth` nested page-tree nodes.
inline QByteArray deepTree(int depth)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 0; level < depth; ++level) {
        const int self = 2 + level;
        const QByteArray parent =
            level == 0 ? QByteArray() : "/Parent " + QByteArray::number(self - 1) + " 0 R ";
        objects << "<< /Type /Pages " + parent + "/Count 1 /Kids [" + QByteArray::number(self + 1) +
                       " 0 R] >>";
    }
    const int leaf = 2 + depth;
    objects << page(leaf - 1, "/MediaBox [0 0 612 792]", leaf + 1, leaf + 2) << wordStream(1) << font();
    return pdfOf(objects);
}

// Two good pages with a page-tree node between them whose /Kids leads back to
// the root.
inline QByteArray loopBesideGoodPages()
{
    return pdfOf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 2 /Kids [3 0 R 7 0 R 4 0 R] >>",
         page(2, "/MediaBox [0 0 612 792]", 5, 8), page(2, "/MediaBox [0 0 612 792]", 6, 8), wordStream(1),
         wordStream(2), "<< /Type /Pages /Parent 2 0 R /Count 0 /Kids [2 0 R] >>", font()});
}

// One page with the given boxes ("/MediaBox [0 0 0 0]", say).
inline QByteArray boxedPage(const QByteArray &boxes)
{
    return pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                  page(2, boxes, 4, 5), wordStream(1), font()});
}

// A case of the table: its name, its bytes, and what a reader shows of it.
struct OddPdf {
    const char *name;
    QByteArray bytes;
    QStringList sizes; // each page's shown size as pdfinfo gives it, "612 x 792"
};

inline QList<OddPdf> drawableOddPdfs()
{
    return {
        {"direct.pdf", directPages(), {"300 x 400", "612 x 792"}},
        {"deep.pdf", deepTree(3000), {"612 x 792"}},
        {"loop.pdf", loopBesideGoodPages(), {"612 x 792", "612 x 792"}},
        {"emptymedia.pdf", boxedPage("/MediaBox [0 0 0 0]"), {"612 x 792"}},
        {"flatmedia.pdf", boxedPage("/MediaBox [0 0 300 0]"), {"612 x 792"}},
        {"invertedmedia.pdf", boxedPage("/MediaBox [300 400 0 0]"), {"300 x 400"}},
        {"emptycrop.pdf", boxedPage("/MediaBox [0 0 300 400] /CropBox [0 0 0 0]"), {"300 x 400"}},
    };
}

// A page tree that a plain walk reads otherwise than readers do: its name, its
// bytes, the words of the pages a copy of it holds in order (the pages found,
// which are the first of those readers count), and the pages readers count
// (pdfinfo's count; those they cannot find are the last).
struct TreeShape {
    const char *name;
    QByteArray bytes;
    QStringList found;
    int counted;
};

inline QList<TreeShape> pageTreeShapes()
{
    // Object 3 is the font, 4 and 5 the words "Page1" and "Page2", 6 and 7
    // pages that draw them (unless a shape puts a word on its root).
    const QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const QByteArray box = "/MediaBox [0 0 300 200]";
    const auto rootPage = [&box](const QByteArray &keys) {
        return "<< /Type /Page " + box + " /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R " + keys +
               " >>";
    };
    const auto kids = [&](const QByteArray &root, int parent, const QList<QByteArray> &more = {}) {
        return pdfOf(QList<QByteArray>{catalog, root, font(), wordStream(1), wordStream(2),
                                       page(parent, box, 4, 3), page(parent, box, 5, 3)} +
                     more);
    };
    const QStringList both{"Page1", "Page2"};
    return {
        // The root is the page; the node above it, which nothing reaches,
        // holds a second page readers do not show.
        {"root-page-under-a-node-nothing-reaches.pdf",
         pdfOf({catalog, rootPage("/Parent 7 0 R"), font(), wordStream(1), wordStream(2), page(7, box, 5, 3),
                "<< /Type /Pages /Count 2 /Kids [2 0 R 6 0 R] >>"}),
         {"Page1"},
         1},
        {"root-page-alone.pdf", pdfOf({catalog, rootPage({}), font(), wordStream(1)}), {"Page1"}, 1},
        {"root-page-with-kids.pdf",
         pdfOf({catalog, rootPage("/Kids [6 0 R] /Count null"), font(), wordStream(1), wordStream(2),
                page(2, box, 5, 3)}),
         {"Page1"},
         1},
        {"kid-that-does-not-exist.pdf", kids("<< /Type /Pages /Count 3 /Kids [6 0 R 9 0 R 7 0 R] >>", 2),
         both, 3},
        {"count-past-its-pages.pdf", kids("<< /Type /Pages /Count 4 /Kids [6 0 R 7 0 R] >>", 2), both, 4},
        {"count-past-its-pages-as-a-real.pdf", kids("<< /Type /Pages /Count 3.0 /Kids [6 0 R 7 0 R] >>", 2),
         both, 3},
        // An entry that names an object the file holds, written empty.
        {"page-entry-that-cannot-be-read.pdf",
         kids("<< /Type /Pages /Count 3 /Kids [6 0 R 8 0 R 7 0 R] >>", 2, {QByteArray()}), both, 3},
        // An untyped root whose /Kids holds the page dictionary itself, in a
        // file without a cross-reference table.
        {"untyped-root-page-in-kids.pdf",
         "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Kids[<</Type/Page" + box +
             "/Resources<</Font<</F1 3 0 R>>>>/Contents 4 0 R>>]/Count 1>>endobj\n3 0 obj" + font() +
             "endobj\n4 0 obj" + wordStream(1) + "\nendobj\ntrailer<</Root 1 0 R>>\n%%EOF\n",
         {"Page1"},
         1},
    };
}

// Methods the qpdf program encrypts with: its name and its options.
struct Encryption {
    const char *name;
    QStringList options; // as testsupport::encryptWithQpdf takes them
    int bits;
};

inline QList<Encryption> encryptions()
{
    return {{"rc4-40", {"--allow-weak-crypto"}, 40},
            {"rc4-128", {"--allow-weak-crypto", "--use-aes=n"}, 128},
            {"aes-128", {"--use-aes=y"}, 128},
            {"aes-256", {}, 256}};
}

// `in` encrypted into `out` with an empty user password and `owner`.
inline bool encryptWithEmptyUserPassword(const QString &in, const QString &out, const Encryption &method,
                                         const QString &owner = QStringLiteral("owner"))
{
    return testsupport::encryptWithQpdf(in, out, QString(), owner, method.bits, method.options);
}

// Each page's size as pdfinfo shows it ("612 x 792"), opened with `password`.
inline QStringList pageSizes(const QString &pdf, const QString &password = {})
{
    QStringList args{"-f", "1", "-l", "100000"};
    if (!password.isEmpty())
        args << "-opw" << password;
    const auto result = testsupport::runTool("pdfinfo", args << pdf);
    QStringList sizes;
    for (const QByteArray &line : result.standardOutput.split('\n'))
        if (line.startsWith("Page ") && line.contains(" size:")) {
            const QList<QByteArray> words = line.mid(line.indexOf(':') + 1).simplified().split(' ');
            if (words.size() >= 3)
                sizes << QString::fromLatin1(words[0] + " x " + words[2]);
        }
    return sizes;
}

} // namespace oddwordpdfs
