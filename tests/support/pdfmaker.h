#pragma once
// Small PDFs made in the tests with libqpdf: pages that each show one picture
// of a given colour space and filter, so a compression has something to do.
// Encrypted variants come from the qpdf program (testsupport::runTool).

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QString>
#include <cmath>
#include <string>
#include <vector>

namespace pdfmaker
{

enum class Space { Gray, Rgb, Cmyk };
enum class Filter { Flate, Jpeg90 };

struct Picture {
    Space space = Space::Rgb;
    Filter filter = Filter::Flate;
    int width = 300;
    int height = 200;
    unsigned seed = 12345; // pictures of different seeds differ in their grain and shading
};

// A photograph-like picture: smooth shading with a little grain, which JPEG
// compresses far better than Flate.
inline std::string samples(const Picture &p)
{
    const int comps = p.space == Space::Gray ? 1 : p.space == Space::Rgb ? 3 : 4;
    std::string out;
    out.reserve(size_t(p.width) * p.height * comps);
    unsigned seed = p.seed;
    const double phase = (p.seed % 97) * 0.1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < comps; ++c) {
                seed = seed * 1103515245u + 12345u;
                const double v =
                    128 + 90 * std::sin(x * 0.03 + c + phase) * std::cos(y * 0.02 - c) + int(seed >> 28) - 8;
                out.push_back(char(std::clamp(int(v), 0, 255)));
            }
    return out;
}

inline std::string flate(const std::string &raw)
{
    std::string out;
    Pl_String sink("out", nullptr, out);
    Pl_Flate deflate("flate", &sink, Pl_Flate::a_deflate);
    deflate.write(reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
    deflate.finish();
    return out;
}

inline std::string jpeg90(const Picture &p, const std::string &raw)
{
    QImage img(reinterpret_cast<const uchar *>(raw.data()), p.width, p.height,
               p.width * (p.space == Space::Gray ? 1 : 3),
               p.space == Space::Gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG", 90);
    return bytes.toStdString();
}

// The picture as a picture object of `pdf`, stored as its filter says (a
// CMYK picture as Flate).
inline QPDFObjectHandle pictureObject(QPDF &pdf, const Picture &p)
{
    const std::string raw = samples(p);
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
    const char *space = p.space == Space::Gray  ? "/DeviceGray"
                        : p.space == Space::Rgb ? "/DeviceRGB"
                                                : "/DeviceCMYK";
    image.replaceDict(QPDFObjectHandle::parse(
        "<< /Type /XObject /Subtype /Image /BitsPerComponent 8 /Width " + std::to_string(p.width) +
        " /Height " + std::to_string(p.height) + " /ColorSpace " + space + " >>"));
    if (p.filter == Filter::Jpeg90 && p.space != Space::Cmyk)
        image.replaceStreamData(jpeg90(p, raw), QPDFObjectHandle::newName("/DCTDecode"),
                                QPDFObjectHandle::newNull());
    else
        image.replaceStreamData(flate(raw), QPDFObjectHandle::newName("/FlateDecode"),
                                QPDFObjectHandle::newNull());
    return image;
}

// A document's XMP packet, as a /Metadata stream of its catalog.
inline void addXmp(QPDF &pdf)
{
    auto xmp = QPDFObjectHandle::newStream(
        &pdf, "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
              "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"application/pdf\"/></rdf:RDF>"
              "</x:xmpmeta><?xpacket end=\"w\"?>");
    xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    pdf.getRoot().replaceKey("/Metadata", pdf.makeIndirectObject(xmp));
}

// Writes a PDF with one page per picture (and a line of text on each page),
// with an XMP packet when asked.
inline void write(const QString &path, const std::vector<Picture> &pictures, bool xmp = false)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    for (const Picture &p : pictures) {
        QPDFObjectHandle image = pictureObject(pdf, p);
        QPDFObjectHandle font =
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        resources.getKey("/XObject").replaceKey("/Im0", image);
        resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
        resources.getKey("/Font").replaceKey("/F1", pdf.makeIndirectObject(font));
        QPDFObjectHandle contents = QPDFObjectHandle::newStream(
            &pdf, "q 300 0 0 200 50 50 cm /Im0 Do Q BT /F1 12 Tf 50 300 Td (Page text) Tj ET\n");
        QPDFObjectHandle page =
            pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 400 400] >>"));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", contents);
        pages.addPage(page, false);
    }
    if (xmp)
        addXmp(pdf);
    // The writer keeps the name, not a copy of it.
    const QByteArray writtenName = QFile::encodeName(path);
    QPDFWriter writer(pdf, writtenName.constData());
    writer.setStaticID(true);
    writer.write();
}

inline void save(QPDF &pdf, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    QPDFWriter writer(pdf, name.constData());
    writer.setStaticID(true);
    writer.write();
}

// A page of `contents` (deflated at zlib's default level) over `resources`.
inline QPDFObjectHandle addPage(QPDF &pdf, const std::string &contents, QPDFObjectHandle resources)
{
    QPDFObjectHandle page =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Resources", resources);
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
    stream.replaceStreamData(flate(contents), QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    page.replaceKey("/Contents", stream);
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    return page;
}

// `pages` letter pages of 60 lines of text each in a standard font, as a
// typesetter writes them: no object streams, every content stream deflated.
inline void writeText(const QString &path, int pages)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"));
    for (int page = 0; page < pages; ++page) {
        std::string content = "BT /F1 10 Tf 12 TL 60 740 Td\n";
        for (int line = 0; line < 60; ++line)
            content += "(Page " + std::to_string(page + 1) + ", line " + std::to_string(line + 1) +
                       ": the quick brown fox jumps over the lazy dog, again and again.) '\n";
        content += "ET\n";
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", font);
        addPage(pdf, content, resources);
    }
    save(pdf, path);
}

// One page drawing the picture inline (its samples in the content stream,
// as "BI … ID … EI", in hexadecimal so that no sample reads as "EI"), with a
// line of text.
inline void writeInline(const QString &path, const Picture &p)
{
    QPDF pdf;
    pdf.emptyPDF();
    const char *space = p.space == Space::Gray ? "/G" : p.space == Space::Rgb ? "/RGB" : "/CMYK";
    const std::string hex = QByteArray::fromStdString(samples(p)).toHex().toStdString() + ">";
    const std::string contents = "q " + std::to_string(p.width) + " 0 0 " + std::to_string(p.height) +
                                 " 50 50 cm BI /W " + std::to_string(p.width) + " /H " +
                                 std::to_string(p.height) + " /CS " + space + " /BPC 8 /F /AHx ID\n" + hex +
                                 "\nEI Q BT /F1 12 Tf 50 700 Td (Inline picture) Tj ET\n";
    addPage(pdf, contents,
            QPDFObjectHandle::parse(
                "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
    save(pdf, path);
}

// `pages` pages that all draw one picture object, each with a line of text.
inline void writeShared(const QString &path, const Picture &p, int pages)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle image = pictureObject(pdf, p);
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    for (int page = 0; page < pages; ++page) {
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> /Font << >> >>");
        resources.getKey("/XObject").replaceKey("/Im0", image);
        resources.getKey("/Font").replaceKey("/F1", font);
        addPage(pdf,
                "q 300 0 0 200 50 50 cm /Im0 Do Q BT /F1 12 Tf 50 700 Td (Page " + std::to_string(page + 1) +
                    ") Tj ET\n",
                resources);
    }
    save(pdf, path);
}

} // namespace pdfmaker
