#pragma once
// PDFs for the Bates tests, made with libqpdf: text pages with a word in each
// corner, rotations, crop boxes, links, document information, XMP, versions;
// encrypted copies through the qpdf program (passwords in an argument file).

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include "support/pdfmaker.h"
#include "support/testsupport.h"

#include <QFile>
#include <QString>
#include <QTemporaryFile>
#include <array>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

namespace batesdocs
{

struct DocShape {
    int pages = 1;
    double width = 612, height = 792;
    int rotate = 0;
    std::optional<std::array<double, 4>> crop;
    std::string version = "1.4";
    QString producer = QStringLiteral("Source Producer");
    QString title;
    bool link = false;
    bool xmp = false;
    std::string catalogVersion; // the catalog's /Version, none when empty
    std::string before, after;  // drawing put around each page's own

    DocShape withCatalogVersion(std::string v)
    {
        catalogVersion = std::move(v);
        return *this;
    }
    DocShape withDrawingAround(std::string first, std::string last)
    {
        before = std::move(first);
        after = std::move(last);
        return *this;
    }

    DocShape withPages(int n)
    {
        pages = n;
        return *this;
    }
    DocShape withRotate(int r)
    {
        rotate = r;
        return *this;
    }
    DocShape withCrop(std::array<double, 4> box)
    {
        crop = box;
        return *this;
    }
    DocShape withVersion(std::string v)
    {
        version = std::move(v);
        return *this;
    }
    DocShape withProducer(QString p)
    {
        producer = std::move(p);
        return *this;
    }
    DocShape withTitle(QString t)
    {
        title = std::move(t);
        return *this;
    }
    DocShape withLinkAndXmp()
    {
        link = xmp = true;
        return *this;
    }
};

// Page n shows the words "TL", "TR", "BL", "BR" at its corners (in its own
// user space) and "Text<n>" in the middle.
inline bool makeTextPdf(const QString &path, const DocShape &shape = {})
{
    try {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper pages(pdf);
        auto font = pdf.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"));
        const double w = shape.width, h = shape.height;
        const auto num = [](double v) { return std::to_string(v); };
        for (int n = 1; n <= shape.pages; ++n) {
            std::string content = shape.before + "\nBT /F1 10 Tf 3 4 Td (BL) Tj ET\n";
            content += "BT /F1 10 Tf " + num(w - 16) + " 4 Td (BR) Tj ET\n";
            content += "BT /F1 10 Tf 3 " + num(h - 10) + " Td (TL) Tj ET\n";
            content += "BT /F1 10 Tf " + num(w - 16) + " " + num(h - 10) + " Td (TR) Tj ET\n";
            content += "BT /F1 10 Tf " + num(w / 3) + " " + num(h / 2) + " Td (Text" + std::to_string(n) +
                       ") Tj ET\n" + shape.after + "\n";
            auto page = QPDFObjectHandle::parse("<< /Type /Page >>");
            auto resources = QPDFObjectHandle::newDictionary();
            auto fonts = QPDFObjectHandle::newDictionary();
            fonts.replaceKey("/F1", font);
            resources.replaceKey("/Font", fonts);
            page.replaceKey("/Resources", resources);
            page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, w, h)));
            if (shape.crop)
                page.replaceKey("/CropBox",
                                QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                    (*shape.crop)[0], (*shape.crop)[1], (*shape.crop)[2], (*shape.crop)[3])));
            if (shape.rotate)
                page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(shape.rotate));
            page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
            if (shape.link)
                page.replaceKey(
                    "/Annots", QPDFObjectHandle::parse(
                                   "[ << /Type /Annot /Subtype /Link /Rect [100 100 200 120] /Border [0 0 0] "
                                   "/A << /S /URI /URI (https://example.org/) >> >> ]"));
            pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
        }
        auto info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(shape.producer.toStdString()));
        if (!shape.title.isEmpty())
            info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(shape.title.toStdString()));
        pdf.getTrailer().replaceKey("/Info", info);
        if (!shape.catalogVersion.empty())
            pdf.getRoot().replaceKey("/Version", QPDFObjectHandle::newName("/" + shape.catalogVersion));
        if (shape.xmp)
            pdfmaker::addXmp(pdf);
        // The writer keeps the name, not a copy of it.
        const QByteArray writtenName = QFile::encodeName(path);
        QPDFWriter writer(pdf, writtenName.constData());
        writer.setStaticID(true);
        writer.forcePDFVersion(shape.version);
        writer.write();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Encrypts with the qpdf program: extra options such as "--use-aes=n" or
// "--allow-weak-crypto" go before the bit count's sub-options end.
inline bool encrypt(const QString &in, const QString &out, const QString &user, const QString &owner,
                    int bits, const QStringList &options = {})
{
    return testsupport::encryptWithQpdf(in, out, user, owner, bits, options);
}

// Writes `version` ("1.4") into the "%PDF-x.y" header line in place, as some
// producers leave it below what the file's encryption needs.
inline bool patchHeaderVersion(const QString &path, const QByteArray &version)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.read(8).startsWith("%PDF-") || version.size() != 3)
        return false;
    return file.seek(5) && file.write(version) == 3;
}

} // namespace batesdocs
