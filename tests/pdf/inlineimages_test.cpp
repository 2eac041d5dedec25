/*
 * Checks that BI, the operator that starts an inline picture in PDF content, is noticed both in
 * raw content bytes and in whole documents. The first test streams byte pieces through one finder
 * per case. The second writes a PDF for each case, opens it again from disk and asks
 * mayDrawInlineImages about it.
 */
#include "pdf/inlineimages.h"

#include "support/pdfmaker.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using qpdfencryptor::InlineImageFinder;
using qpdfencryptor::mayDrawInlineImages;

namespace
{

// Content bytes handed over in pieces: the operator may fall across them.
bool finds(const std::vector<std::string> &pieces)
{
    InlineImageFinder finder;
    try {
        for (const std::string &piece : pieces)
            finder.write(reinterpret_cast<const unsigned char *>(piece.data()), piece.size());
        // Nothing follows the BI in "Q BI", so no delimiter arrives to end the word; finish()
        // marks the end of the data. When write() throws, this call is skipped and the answer
        // comes from found() alone.
        finder.finish();
    } catch (const std::exception &) {
        // The finder ends the unpacking once it knows.
    }
    return finder.found();
}

} // namespace

TEST(InlineImageFinder, FindsTheOperatorAsAWholeTokenWhereverThePiecesBreak)
{
    struct Case {
        const char *what;
        std::vector<std::string> pieces;
        bool found;
    };
    // A split must neither hide a word nor make a new one. "q B" then "I /W 1" joins to BI and
    // counts, while "xB" then "I " joins to xBI and does not, so the finder has to remember what
    // stood before the B in the earlier piece.
    const std::vector<Case> cases{
        {"none", {"q 1 0 0 1 0 0 cm 0 0 m 10 10 l S Q\n"}, false},
        {"one", {"q 10 0 0 10 0 0 cm BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI Q"}, true},
        {"at the start", {"BI /W 1"}, true},
        {"after a delimiter", {"]BI/W 1"}, true},
        {"at the very end", {"Q BI"}, true},
        {"split between B and I", {"q B", "I /W 1"}, true},
        {"split before the delimiter", {"q BI", " /W 1"}, true},
        {"in pieces of one byte", {"q", " ", "B", "I", "\n"}, true},
        {"part of a longer word", {"BIG ABI xBI BIx /FBI"}, false},
        {"words of Bs", {"ABBA BBC BB B", "B"}, false},
        {"a word ending a piece", {"xB", "I "}, false},
        {"after other Bs", {"B xB BBI B", "I\n"}, true},
        {"other operators", {"BT /F1 12 Tf (Bill) Tj ET BDC EMC"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(finds(c.pieces), c.found);
    }
}

// Pages and forms are searched, a page with a damaged stream counts as one
// that may draw an inline picture (the tokenizer then decides), and a file of
// plain drawings holds none.
TEST(InlineImageFinder, ADocumentDrawsInlinePicturesOnAPageOrInAForm)
{
    QTemporaryDir dir;
    const pdfmaker::Picture picture{pdfmaker::Space::Rgb, pdfmaker::Filter::Flate, 200, 150};
    struct Case {
        const char *what;
        bool found;
        // A plain function pointer, so the lambdas below must stay without captures to convert to
        // it.
        void (*make)(const QString &, const pdfmaker::Picture &);
    };
    const std::vector<Case> cases{
        {"text", false, [](const QString &path, const pdfmaker::Picture &) { pdfmaker::writeText(path, 3); }},
        {"picture objects", false,
         [](const QString &path, const pdfmaker::Picture &p) { pdfmaker::writeShared(path, p, 2); }},
        {"inline on a page", true, &pdfmaker::writeInline},
        {"inline in a form", true,
         [](const QString &path, const pdfmaker::Picture &) {
             QPDF pdf;
             pdf.emptyPDF();
             // The space after \x7f is needed: E is a hex digit, and without the space it would be
             // read as part of the escape.
             QPDFObjectHandle form =
                 QPDFObjectHandle::newStream(&pdf, "BI /W 1 /H 1 /BPC 8 /CS /G ID \x7f EI");
             form.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>"));
             QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
             // getKey returns a handle to the same dictionary, not a copy, so adding /Fm0 here
             // changes resources itself.
             resources.getKey("/XObject").replaceKey("/Fm0", form);
             pdfmaker::addPage(pdf, "/Fm0 Do\n", resources);
             pdfmaker::save(pdf, path);
         }},
        {"damaged content", true,
         [](const QString &path, const pdfmaker::Picture &) {
             QPDF pdf;
             pdf.emptyPDF();
             QPDFObjectHandle page =
                 pdfmaker::addPage(pdf, "0 0 m 1 1 l S\n", QPDFObjectHandle::newDictionary());
             // The bytes are stored as they are but labelled /FlateDecode, so decoding them fails.
             // The drawing they replace held no BI either, so the expected true can come only from
             // the damage.
             page.getKey("/Contents")
                 .replaceStreamData("not deflated at all", QPDFObjectHandle::newName("/FlateDecode"),
                                    QPDFObjectHandle::newNull());
             pdfmaker::save(pdf, path);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The case's label becomes the file name, so labels must differ and be valid in a path.
        const QString path = dir.filePath(QString::fromLatin1(c.what) + ".pdf");
        c.make(path, picture);
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // The temporary QByteArray lives until the end of this statement, which keeps the pointer
        // valid for the whole call.
        pdf.processFile(QFile::encodeName(path).constData());
        EXPECT_EQ(mayDrawInlineImages(pdf), c.found);
    }
}
