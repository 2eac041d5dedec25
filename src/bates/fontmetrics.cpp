/*
 * Finds a standard face by its popup text and turns its metrics, held in thousandths of the font
 * size, into lengths in points.
 */
#include "bates/fontmetrics.h"

namespace bates
{

const StandardFace *faceNamed(const QString &rowText)
{
    for (const StandardFace &face : standardFaces()) {
        if (rowText.compare(QLatin1String(face.rowText), Qt::CaseInsensitive) == 0)
            return &face;
    }
    return nullptr;
}

double textWidth(const StandardFace &face, const QByteArray &winAnsi, double size)
{
    long units = 0;
    // char may be signed: without the cast, codes above 127 would index before the array.
    for (const char c : winAnsi)
        units += face.widths[static_cast<unsigned char>(c)];
    // Scaled once, after the whole sum: 1500 units at 12 points give 18.0.
    return double(units) * size / 1000.0;
}

double lineHeight(const StandardFace &face, double size)
{
    // descent is negative, so subtracting it adds the depth: 700 and -200 at 10 points give 9.0.
    return double(face.ascent - face.descent) * size / 1000.0;
}

double baselineOffset(const StandardFace &face, double size)
{
    return double(-face.descent) * size / 1000.0;
}

} // namespace bates
