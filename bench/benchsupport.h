#pragma once
// What several benchmarks share: the process's memory figures and the
// office-like PDF they convert.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <cstring>

namespace benchsupport
{

// The process's resident memory ("VmRSS:") or its high-water mark
// ("VmHWM:"), in MB.
inline double statusMB(const char *key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Starts a new high-water mark at the present resident memory.
inline void resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Letter pages of text lines, a grey box and a coloured block: the mix of an
// office document; with `noiseSide` > 0, each with a picture of noise that
// many pixels square too, which compresses as badly as a scan (the larger,
// the more bytes a page). Made once; an existing file is kept.
inline bool writeOfficePdf(const QString &path, int pages, int noiseSide = 0)
{
    if (QFile::exists(path))
        return true;
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(11);
    painter.setFont(font);
    QRandomGenerator random(11);
    QImage noise(std::max(noiseSide, 1), std::max(noiseSide, 1), QImage::Format_RGB32);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        if (noiseSide > 0) {
            for (int y = 0; y < noiseSide; ++y) {
                QRgb *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
                for (int x = 0; x < noiseSide; ++x)
                    line[x] = random.generate() | 0xff000000u;
            }
            painter.drawImage(QRectF(50, 60, 500, 400), noise);
        }
        for (int line = 0; line < 50; ++line)
            painter.drawText(50, 60 + line * 13,
                             QStringLiteral("Page %1 line %2: the quarterly figures of the harbour office, "
                                            "as filed and checked by the clerk")
                                 .arg(page + 1)
                                 .arg(line + 1));
        painter.fillRect(QRectF(400, 600, 120, 80), QColor(200, 200, 200));
        painter.fillRect(QRectF(60, 700, 80, 40), QColor(30, 90, 200));
    }
    return painter.end();
}

} // namespace benchsupport
