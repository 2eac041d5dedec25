/*
 * Writes a build plan as lines of plain text and parses such text back into an equal plan. Each
 * line is a label followed by words parted by single spaces; the helpers text(), real() and flag()
 * make words that hold no space or newline, and Words takes them back in the same order. The
 * writer and the parser therefore mirror each other field by field, and a change to one needs the
 * same change in the other. A plan is returned whole or not at all. Beside this stand small
 * helpers for file states, messages about changed sources, page sizes and password characters.
 */
#include "platform/pdfbuildplan.h"

#include "platform/filenames.h"

#include <QList>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace platform
{
namespace
{
// A text as one word: "=" and its UTF-8, percent-encoded (so an empty text is
// a word too); a path's bytes as the file system holds them.
QByteArray text(const QString &value)
{
    // Percent-encoding turns spaces, newlines and "%" itself into %XX, so no text can break the
    // splitting into lines and words: "a b" becomes "=a%20b".
    return '=' + nativePath(value).toPercentEncoding();
}

QByteArray real(double value)
{
    // Seventeen significant digits bring a finite double back bit for bit, so a plan read back
    // compares equal; 0.1 is written as 0.10000000000000001.
    return QByteArray::number(value, 'g', 17);
}

QByteArray flag(bool value)
{
    return value ? "1" : "0";
}

// Reads the words of one line in order; any word missing or malformed makes
// the reader fail, and the plan with it.
class Words
{
public:
    explicit Words(const QList<QByteArray> &words) : m_words(words) {}
    // Words left over fail a line just as missing ones do, so this is asked only after the last
    // field has been taken.
    bool ok() const { return m_ok && m_next == m_words.size(); }

    QString text()
    {
        const QByteArray w = next();
        if (!w.startsWith('='))
            m_ok = false;
        return pathFromNative(QByteArray::fromPercentEncoding(w.mid(1)));
    }
    double real()
    {
        bool ok = false;
        const double v = next().toDouble(&ok);
        m_ok = m_ok && ok && std::isfinite(v);
        return v;
    }
    qint64 integer()
    {
        bool ok = false;
        const qint64 v = next().toLongLong(&ok);
        m_ok = m_ok && ok;
        return v;
    }
    int small()
    {
        // -1 is let through because sources, page indexes, descriptors and expected page counts
        // use it for "none". A value out of range is still cast and returned, but the line is then
        // refused by ok().
        const qint64 v = integer();
        m_ok = m_ok && v >= -1 && v <= std::numeric_limits<int>::max();
        return static_cast<int>(v);
    }
    bool flag()
    {
        const QByteArray w = next();
        m_ok = m_ok && (w == "0" || w == "1");
        return w == "1";
    }

private:
    QByteArray next()
    {
        // Past the end an empty word is handed out and the failure remembered, so a caller can
        // read all its fields without checking each one.
        if (m_next >= m_words.size()) {
            m_ok = false;
            return {};
        }
        return m_words[m_next++];
    }
    QList<QByteArray> m_words;
    qsizetype m_next = 1; // after the line's label
    bool m_ok = true;
};

// Kinds travel as their enum numbers, 0 for SourcePage up to 7 for Prune. A kind added after Prune
// must be named here, or the parser refuses it; reordering the enum changes what the numbers mean.
constexpr int kLastKind = static_cast<int>(PdfBuildStep::Kind::Prune);
} // namespace

QByteArray fileStateWords(const FileState &state)
{
    // Device and inode go through qint64 so that toLongLong() can read them back: a value with its
    // top bit set is written as a negative number, and the cast to quint64 on reading restores the
    // same bits.
    return QByteArray::number(qint64(state.device)) + ' ' + QByteArray::number(qint64(state.inode)) + ' ' +
           QByteArray::number(state.size) + ' ' + QByteArray::number(state.modifiedNs) + ' ' +
           QByteArray::number(state.changedNs);
}

std::optional<FileState> fileStateFromWords(const QList<QByteArray> &words)
{
    if (words.size() != 5)
        return std::nullopt;
    qint64 n[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        n[i] = words[i].toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    FileState state;
    state.device = quint64(n[0]);
    state.inode = quint64(n[1]);
    state.size = n[2];
    state.modifiedNs = n[3];
    state.changedNs = n[4];
    return state;
}

QString changedSourceWords(const QString &name)
{
    return name + QStringLiteral(" was changed during the run");
}

QString leftOutWords(const QString &name)
{
    return changedSourceWords(name) + QStringLiteral(" and is left out");
}

QSizeF PdfPageGeometry::displayedSize() const
{
    // A quarter turn swaps the sides: a 595 by 842 box with rotate 90 shows as 842 by 595, while 0
    // and 180 leave it as it is.
    return rotate % 180 == 0 ? mediaBox.size() : mediaBox.size().transposed();
}

bool pdfDocEncodable(const QString &password)
{
    // PDFDocEncoding: the Latin-1 code points it shares with Unicode (but
    // 0x18 to 0x1F, 0x7F to 0xA0 and 0xAD), and the typographic characters
    // it puts in their place.
    static const char32_t placed[] = {0x0131, 0x0141, 0x0142, 0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x017D,
                                      0x017E, 0x0192, 0x02C6, 0x02C7, 0x02D8, 0x02D9, 0x02DA, 0x02DB, 0x02DC,
                                      0x02DD, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E,
                                      0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x2044, 0x20AC,
                                      0x2122, 0x2212, 0xFB01, 0xFB02, 0xFFFD};
    // Taken as whole code points, so a character beyond 0xFFFF is tested once and not as two
    // surrogates. An empty password passes.
    for (const char32_t c : password.toUcs4()) {
        const bool shared = c <= 0x17 || (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF && c != 0xAD);
        if (!shared && std::find(std::begin(placed), std::end(placed), c) == std::end(placed))
            return false;
    }
    return true;
}

QByteArray PdfBuildPlan::toBytes() const
{
    // Sources are written before steps because the parser checks a step's source number against
    // the sources it has read so far.
    QList<QByteArray> lines;
    lines << "plan 1";
    lines << "level " + text(level);
    lines << "pictures " + text(pictures);
    lines << "name " + text(name);
    const PdfSaveOptions &s = save;
    lines << QList<QByteArray>{"save",
                               text(s.title),
                               text(s.subject),
                               text(s.keywords),
                               text(s.author),
                               text(s.creator),
                               text(s.producer),
                               text(s.userPassword),
                               text(s.ownerPassword),
                               flag(s.allowCopy),
                               flag(s.allowPrint),
                               flag(s.aes256),
                               text(s.version),
                               QByteArray::number(s.expectedPages)}
                 .join(' ');
    // The digest goes as hex inside a text word, so one not taken yet is still a word, "=", and
    // the count of words stays the same.
    for (const PdfBuildSource &source : sources)
        lines << "source " + text(source.path) + ' ' + text(source.password) + ' ' +
                     QByteArray::number(source.descriptor) + ' ' + fileStateWords(source.state) + ' ' +
                     text(QString::fromLatin1(source.digest.toHex())) + ' ' + flag(source.leftOut);
    // A step carries the same 21 words whatever its kind, unused fields at their defaults, so the
    // parser needs no layout per kind. Of the transform the six affine numbers are written, in the
    // order QTransform's six-argument constructor takes them.
    for (const PdfBuildStep &step : steps) {
        const QTransform &t = step.transform;
        lines << QList<QByteArray>{"step",
                                   QByteArray::number(static_cast<int>(step.kind)),
                                   QByteArray::number(step.source),
                                   QByteArray::number(step.index),
                                   real(step.size.width()),
                                   real(step.size.height()),
                                   real(t.m11()),
                                   real(t.m12()),
                                   real(t.m21()),
                                   real(t.m22()),
                                   real(t.dx()),
                                   real(t.dy()),
                                   text(step.path),
                                   text(step.key),
                                   QByteArray::number(step.bytes.offset),
                                   QByteArray::number(step.bytes.length),
                                   QByteArray::number(step.width),
                                   QByteArray::number(step.height),
                                   QByteArray::number(step.colourspace),
                                   flag(step.grey),
                                   flag(step.jpeg),
                                   real(step.shownHeight)}
                     .join(' ');
    }
    lines << "end";
    return lines.join('\n') + '\n';
}

std::optional<PdfBuildPlan> PdfBuildPlan::fromBytes(const QByteArray &bytes)
{
    PdfBuildPlan plan;
    bool begun = false, ended = false;
    // The newline after the last line leaves an empty piece when split, which is skipped.
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        if (ended)
            return std::nullopt;
        const QList<QByteArray> words = line.split(' ');
        const QByteArray &label = words.front();
        Words w(words);
        // The first line that isn't empty must be exactly "plan 1"; a plan of another format
        // number is refused before any field is read.
        if (!begun) {
            if (line != "plan 1")
                return std::nullopt;
            begun = true;
            continue;
        }
        if (label == "level") {
            plan.level = w.text();
        } else if (label == "pictures") {
            plan.pictures = w.text();
        } else if (label == "name") {
            plan.name = w.text();
        } else if (label == "save") {
            PdfSaveOptions &s = plan.save;
            // The list runs in the order toBytes() writes these eight texts.
            for (QString *field : {&s.title, &s.subject, &s.keywords, &s.author, &s.creator, &s.producer,
                                   &s.userPassword, &s.ownerPassword})
                *field = w.text();
            s.allowCopy = w.flag();
            s.allowPrint = w.flag();
            s.aes256 = w.flag();
            s.version = w.text();
            s.expectedPages = w.small();
        } else if (label == "source") {
            PdfBuildSource source;
            source.path = w.text();
            source.password = w.text();
            source.descriptor = w.small();
            source.state.device = quint64(w.integer());
            source.state.inode = quint64(w.integer());
            source.state.size = w.integer();
            source.state.modifiedNs = w.integer();
            source.state.changedNs = w.integer();
            source.digest = QByteArray::fromHex(w.text().toLatin1());
            source.leftOut = w.flag();
            plan.sources.push_back(source);
        } else if (label == "step") {
            PdfBuildStep step;
            const int kind = w.small();
            // Checked before the cast, so that no number outside the enum becomes a Kind.
            if (kind < 0 || kind > kLastKind)
                return std::nullopt;
            step.kind = static_cast<PdfBuildStep::Kind>(kind);
            step.source = w.small();
            step.index = w.small();
            // Separate declarators are evaluated left to right. Two w.real() calls as arguments of
            // QSizeF could run in either order and swap the sides; the six transform numbers go
            // through an array for the same reason.
            const double width = w.real(), height = w.real();
            step.size = QSizeF(width, height);
            double m[6];
            for (double &v : m)
                v = w.real();
            step.transform = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
            step.path = w.text();
            step.key = w.text();
            step.bytes.offset = w.integer();
            step.bytes.length = w.integer();
            step.width = w.small();
            step.height = w.small();
            step.colourspace = w.small();
            step.grey = w.flag();
            step.jpeg = w.flag();
            step.shownHeight = w.real();
            if (step.bytes.offset < 0 || step.bytes.length < 0)
                return std::nullopt;
            // With two sources read, 0 and 1 pass and 2 is refused; -1 passes too, for steps that
            // name no source.
            if (step.source >= static_cast<int>(plan.sources.size()))
                return std::nullopt;
            plan.steps.push_back(step);
        } else if (label == "end") {
            ended = true;
            continue;
        } else {
            return std::nullopt;
        }
        // One check covers the whole line, after its values are already stored in the plan; that
        // does no harm, since a failure discards the plan.
        if (!w.ok())
            return std::nullopt;
    }
    // Without the "end" line the bytes were cut short, perhaps between two steps where each line
    // still reads well. Empty input ends here too.
    if (!ended)
        return std::nullopt;
    return plan;
}

} // namespace platform
