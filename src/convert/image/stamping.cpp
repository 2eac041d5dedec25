#include "convert/image/stamping.h"

#include "convert/image/naming.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace convert::image
{

namespace
{

bool is(const QString &value, const char *text)
{
    return value.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
}

enum class Column { Left, Middle, Right, Other };
enum class Row { Top, Center, Bottom, Other };

struct Place {
    Column column = Column::Other;
    Row row = Row::Other;
};

Place place(const QString &alignment)
{
    static const struct {
        const char *text;
        Column column;
        Row row;
    } places[] = {
        {"Top Left", Column::Left, Row::Top},           {"Top Middle", Column::Middle, Row::Top},
        {"Top Right", Column::Right, Row::Top},         {"Center Left", Column::Left, Row::Center},
        {"Center Middle", Column::Middle, Row::Center}, {"Center Right", Column::Right, Row::Center},
        {"Bottom Left", Column::Left, Row::Bottom},     {"Bottom Middle", Column::Middle, Row::Bottom},
        {"Bottom Right", Column::Right, Row::Bottom},
    };
    for (const auto &p : places)
        if (is(alignment, p.text))
            return {p.column, p.row};
    return {};
}

QImage drawable(const QImage &page)
{
    return page.convertToFormat(QImage::Format_RGB32);
}

} // namespace

bool pageRuleHolds(const QString &rule, qint64 number, qint64 position, qint64 count)
{
    if (is(rule, "Every Page"))
        return true;
    if (is(rule, "First Page"))
        return position == 1;
    if (is(rule, "Last Page"))
        return position == count;
    if (is(rule, "Even Pages"))
        return number % 2 == 0;
    if (is(rule, "Odd Pages"))
        return number % 2 != 0;
    if (is(rule, "Odd Except First Page"))
        return number % 2 != 0 && position != 1;
    if (is(rule, "Every Page Except First Page"))
        return position != 1;
    return false;
}

qint64 nextRulePageNumber(const QString &mode, qint64 previous, qint64 rowIndex, qint64 position)
{
    if (sameText(mode, modes::merged))
        return rowIndex == 0 && position == 1 ? 1 : previous + 1;
    if (sameText(mode, modes::oneFile) || sameText(mode, modes::text))
        return position == 1 ? 1 : previous + 1;
    return 1;
}

bool opaqueStamps(const QString &mode, qint64 tiffCompression)
{
    return mode.contains(QStringLiteral("TIFF"), Qt::CaseInsensitive) && tiffCompression < 5;
}

QPointF captionPosition(const QString &alignment, qint64 width, qint64 height, const TextMetrics &text)
{
    if (is(alignment, "Diagonal"))
        return {double(width - qint64(text.fontSize)) / 2.0, (double(height) - text.ascent) / 2.0};
    const Place p = place(alignment);
    if (p.column == Column::Other)
        return {0, 0};
    double x = 1;
    if (p.column == Column::Middle)
        x = double(width - text.width) / 2.0;
    else if (p.column == Column::Right)
        x = double(width - text.width - 5);
    double y = text.ascent;
    if (p.row == Row::Center)
        y = (double(height) - text.ascent) / 2.0;
    else if (p.row == Row::Bottom)
        y = double(height) - (double(text.height) - text.ascent) - 5;
    return {x, y};
}

QSize watermarkSize(qint64 sizeIndex, QSize page, QSize mark)
{
    if (sizeIndex == 10)
        return page;
    if (sizeIndex < 1 || sizeIndex > 9 || mark.isEmpty() || page.isEmpty())
        return mark;
    const double share = double(sizeIndex) / 10.0;
    const double wide = double(mark.width()) / double(page.width());
    const double tall = double(mark.height()) / double(page.height());
    if (wide <= share && tall <= share)
        return mark;
    const double scale = std::min(share * page.width() / mark.width(), share * page.height() / mark.height());
    return {std::max(1, int(std::trunc(mark.width() * scale))),
            std::max(1, int(std::trunc(mark.height() * scale)))};
}

QPointF watermarkPosition(const QString &alignment, QSize page, QSize mark)
{
    const Place p = place(alignment);
    if (p.column == Column::Other)
        return {0, 0};
    double x = 0, y = 0;
    if (p.column == Column::Middle)
        x = double(page.width() - mark.width()) / 2.0;
    else if (p.column == Column::Right)
        x = page.width() - mark.width();
    if (p.row == Row::Center)
        y = double(page.height() - mark.height()) / 2.0;
    else if (p.row == Row::Bottom)
        y = page.height() - mark.height();
    return {x, y};
}

QImage drawCaption(const QImage &page, const Caption &caption, bool opaque)
{
    QImage out = drawable(page);
    QPainter painter(&out);
    QFont font(caption.fontName);
    font.setPixelSize(int(std::clamp<qint64>(caption.fontSize, 1, 10000)));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const int wrapWidth = std::max(1, out.width() - 20);
    const QRectF block = metrics.boundingRect(QRectF(0, 0, wrapWidth, 1e6), Qt::TextWordWrap, caption.text);
    TextMetrics text;
    text.width = qint64(metrics.horizontalAdvance(caption.text));
    text.height = qint64(block.height());
    text.ascent = metrics.ascent();
    text.fontSize = font.pixelSize();
    QPointF at = captionPosition(caption.alignment, out.width(), out.height(), text);
    at += QPointF(caption.xOffset, caption.yOffset);
    painter.setOpacity(
        opaque ? 1.0 : 1.0 - double(std::clamp<qint64>(caption.transparencyPercent, 0, 100)) / 100.0);
    QColor colour = caption.colour;
    colour.setAlpha(255);
    painter.setPen(colour);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (is(caption.alignment, "Diagonal")) {
        // Centred on the anchor, turned 45 degrees upwards to the right.
        painter.translate(std::trunc(at.x()), std::trunc(at.y()));
        painter.rotate(-45.0);
        painter.drawText(QPointF(-text.width / 2.0, text.ascent / 2.0), caption.text);
    } else {
        // The first baseline at y: the block's top one ascent above it.
        painter.drawText(QRectF(at.x(), at.y() - text.ascent, wrapWidth, 1e6), Qt::TextWordWrap,
                         caption.text);
    }
    painter.end();
    return out;
}

QImage drawWatermark(const QImage &page, const Watermark &mark, bool opaque)
{
    QImage out = drawable(page);
    const QSize size = watermarkSize(mark.sizeIndex, out.size(), mark.picture.size());
    QPointF at = watermarkPosition(mark.alignment, out.size(), size);
    at += QPointF(mark.xOffset, mark.yOffset);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opaque ? 1.0
                              : 1.0 - double(std::clamp<qint64>(mark.transparencyPercent, 0, 100)) / 100.0);
    painter.drawImage(QRectF(at, QSizeF(size)), mark.picture);
    painter.end();
    return out;
}

} // namespace convert::image
