/*
 * Makes stamp PDFs in memory. Both entry points turn away a page or content they cannot draw, get
 * size and position from the geometry rules, add the style's offsets and give a painting callback
 * to one shared helper, which sets up the page, runs the callback and returns the bytes. The
 * caption is measured inside the callback because its metrics depend on the writer; the watermark
 * is scaled beforehand.
 */
#include "pdf/overlay.h"

#include "pdf/pagegeometry.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <functional>

namespace PDFCaption
{
namespace
{
constexpr double kMinSide = 1;
constexpr double kMaxSide = 32767;

double opacityOf(qint64 transparency)
{
    // Transparency 30 gives opacity 0.7; values below 0 or above 100 are held at fully opaque or
    // fully clear.
    return std::clamp(1.0 - static_cast<double>(transparency) / 100.0, 0.0, 1.0);
}

QByteArray drawn(const QSizeF &page, const std::function<void(QPainter &, QPdfWriter &)> &draw)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        // ExactMatch keeps the given size; a fuzzy match could snap it to a nearby standard paper,
        // and the overlay would no longer fit its page.
        writer.setPageSize(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer))
            return {};
        draw(painter, writer);
        painter.end();
    }
    return buffer.data();
}
} // namespace

bool canstamp(const QSizeF &shownPage)
{
    return shownPage.width() >= kMinSide && shownPage.height() >= kMinSide && shownPage.width() <= kMaxSide &&
           shownPage.height() <= kMaxSide;
}

QByteArray captionoverlay(const QSizeF &page, const CaptionStyle &style)
{
    if (!canstamp(page) || style.text.trimmed().isEmpty())
        return {};
    return drawn(page, [&](QPainter &painter, QPdfWriter &writer) {
        QFont font(style.fontname);
        // At 72 units per inch one pixel is one point, so the point size goes in as pixels. The
        // clamp also keeps zero and negative sizes from Qt, which does not accept them.
        font.setPixelSize(static_cast<int>(std::clamp<qint64>(style.size, 1, 2000)));
        painter.setFont(font);
        painter.setPen(style.colour);
        painter.setOpacity(opacityOf(style.transparency));
        const QFontMetricsF metrics(font, &writer);
        const double w = metrics.horizontalAdvance(style.text);
        const double h =
            metrics.boundingRect(QRectF(0, 0, std::max(w, 1.0), 1e6), Qt::TextWordWrap, style.text).height();
        const QPoint at = captionposition(style.position, page, QSizeF(w, h)) +
                          QPoint(static_cast<int>(style.xoffset), static_cast<int>(style.yoffset));
        if (isdiagonal(style.position)) {
            painter.translate(at);
            painter.rotate(-45); // rising to the right
            // The origin is now the page centre plus offsets. With ascent 10 and descent 2 the
            // baseline sits 4 below it, so the text spans 6 above to 6 below.
            painter.drawText(QPointF(-w / 2, (metrics.ascent() - metrics.descent()) / 2), style.text);
        } else {
            painter.drawText(QPointF(at), style.text);
        }
    });
}

QByteArray watermarkoverlay(const QSizeF &page, const QImage &picture, const WatermarkStyle &style)
{
    if (!canstamp(page) || picture.isNull())
        return {};
    const QSize size = watermarksize(picture.size(), page, style.sizerow);
    // Fitting can round a thin picture's short side to zero: 1000 x 1 limited to 60 wide gives
    // height 0.06, hence 0.
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const QImage scaled = size == picture.size()
                              ? picture
                              : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QPoint at = watermarkposition(style.position, page, size) +
                      QPoint(static_cast<int>(style.xoffset), static_cast<int>(style.yoffset));
    return drawn(page, [&](QPainter &painter, QPdfWriter &) {
        // The picture's own pixels, not a JPEG of them.
        painter.setRenderHint(QPainter::LosslessImageRendering);
        painter.setOpacity(opacityOf(style.transparency));
        painter.drawImage(QPointF(at), scaled);
    });
}

} // namespace PDFCaption
