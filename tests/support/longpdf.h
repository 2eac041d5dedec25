#pragma once
// A valid PDF of very many pages, small on disk: every page shares one
// content stream and one font, and the objects are packed into object
// streams by the qpdf program (100,000 pages: under a megabyte), as long
// documents made by real writers are. Each page says "Hello". Its box and
// resources are either inherited from the page tree or written on every
// page, as writers do both.

#include "support/testsupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

namespace longpdf
{

enum class Shape { Inherited, BoxPerPage };

inline bool write(const QString &path, int pages, Shape shape = Shape::Inherited)
{
    const QString plain = path + ".plain";
    QByteArray out = "%PDF-1.5\n";
    std::vector<qint64> offsets(size_t(pages) + 5, 0);
    const auto object = [&](int number, const QByteArray &body) {
        offsets[size_t(number)] = out.size();
        out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET";
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    kids.reserve(pages * 9);
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(5 + i) + " 0 R ";
    const QByteArray boxAndResources = " /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >>";
    const bool perPage = shape == Shape::BoxPerPage;
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) +
                  (perPage ? QByteArray() : boxAndResources) + " >>");
    object(3, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i)
        object(5 + i, "<< /Type /Page /Parent 2 0 R /Contents 3 0 R" +
                          (perPage ? boxAndResources : QByteArray()) + " >>");
    const qint64 xref = out.size();
    out += "xref\n0 " + QByteArray::number(pages + 5) + "\n0000000000 65535 f \n";
    for (int i = 1; i < pages + 5; ++i)
        out += QByteArray::number(offsets[size_t(i)]).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(pages + 5) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(plain);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return false;
    file.close();
    const bool packed =
        testsupport::runTool("qpdf", {"--object-streams=generate", "--compress-streams=y", plain, path}).ok();
    QFile::remove(plain);
    return packed;
}

} // namespace longpdf
