#define POINTERHOLDER_TRANSITION 4
#include "platform/pdfwriter.h"

#include "platform/filenames.h"
#include "platform/fileoutput.h"
#include "platform/handedfiles.h"
#include "platform/memorypolicy.h"
#include "platform/pagebox.h"
#include "platform/pagedrawing.h"
#include "platform/pagetree.h"
#include "platform/steadyfilesource.h"
#include "platform/unpackmeasure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <tuple>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace platform
{

namespace
{
// The most an object stream may unpack to before a source is refused.
constexpr qint64 kMostUnpackedObjectStream = 128LL * 1024 * 1024;
} // namespace
namespace
{
using ErrorKind = platform::ErrorKind;

constexpr size_t kSourcesHeldOpen = 200;

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

QString number(double value)
{
    // Plain decimals: PDF has no exponent notation.
    QString text = QString::number(value, 'f', 6);
    while (text.contains(QLatin1Char('.')) &&
           (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString matrixText(const QTransform &t)
{
    return QStringList{number(t.m11()), number(t.m12()), number(t.m21()),
                       number(t.m22()), number(t.dx()),  number(t.dy())}
        .join(QLatin1Char(' '));
}

// A move by (dx, dy) followed by `then`, worked out here: qf links no
// drawing library for two multiplications.
QTransform translatedFirst(double dx, double dy, const QTransform &then)
{
    return QTransform(then.m11(), then.m12(), then.m21(), then.m22(),
                      dx * then.m11() + dy * then.m21() + then.dx(),
                      dx * then.m12() + dy * then.m22() + then.dy());
}

QPDFObjectHandle rectangleArray(const QRectF &r)
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(r.left(), r.top(), r.right(), r.bottom()));
}

// The page's media box as it stands, none when it is no rectangle.
std::optional<PageBox> mediaBoxOf(QPDFPageObjectHelper page)
{
    QPDFObjectHandle box = page.getMediaBox(false);
    if (!box.isRectangle())
        return std::nullopt;
    const auto r = box.getArrayAsRectangle();
    return PageBox{r.llx, r.lly, r.urx, r.ury};
}

// The box a reader shows the page in when its own has no room; none when
// its own will do.
std::optional<PageBox> fallbackBoxOf(QPDFPageObjectHelper page)
{
    const std::optional<PageBox> own = mediaBoxOf(page);
    if (own && pageBoxHasRoom(*own))
        return std::nullopt;
    return usablePageBox(own);
}

// Whether the page's crop box shows nothing of it (it has no room, or lies
// off the media box): readers show such a page in its media box.
bool cropShowsNothing(QPDFPageObjectHelper page)
{
    QPDFObjectHandle crop = page.getAttribute("/CropBox", false);
    if (crop.isNull())
        return false;
    if (!crop.isRectangle())
        return true;
    const auto r = crop.getArrayAsRectangle();
    const PageBox own{r.llx, r.lly, r.urx, r.ury};
    return !(usablePageBox(own, usablePageBox(mediaBoxOf(page))) == normalisedPageBox(own));
}

PdfPageGeometry geometryOf(QPDFPageObjectHelper page)
{
    PdfPageGeometry g;
    const PageBox box = usablePageBox(mediaBoxOf(page));
    g.mediaBox = QRectF(QPointF(box.llx, box.lly), QPointF(box.urx, box.ury));
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger()) {
        long long r = rotate.getIntValue() % 360;
        if (r < 0)
            r += 360;
        g.rotate = static_cast<int>((r + 45) / 90 % 4 * 90);
    }
    return g;
}

// Reads a file's bytes into the writer when the document is written, so a
// picture passed through is never held in memory whole.
// Reads a file's bytes (all of them, or `length` bytes from `offset`) into
// the writer when the document is written, so a picture is never held in
// memory whole.
class FileStreamProvider : public QPDFObjectHandle::StreamDataProvider
{
public:
    // `jpegFile`: the bytes are a whole JPEG file, which gets an end of image
    // where its data lacks one (a file cut short keeps what it has, and a
    // reader of the page meets an end instead of running out of data).
    explicit FileStreamProvider(QString path, qint64 offset = 0, qint64 length = -1, bool jpegFile = false)
        : StreamDataProvider(true), m_path(std::move(path)), m_offset(offset), m_length(length),
          m_jpegFile(jpegFile)
    {
    }

    bool provideStreamData(QPDFObjGen const &, Pipeline *pipeline, bool, bool) override
    {
        QFile file;
        if (!openDocumentFile(file, m_path) || !file.seek(m_offset))
            return false;
        std::vector<char> chunk(static_cast<size_t>(documentReadPiece));
        qint64 left = m_length < 0 ? std::numeric_limits<qint64>::max() : m_length;
        QByteArray last; // the last two bytes written
        while (left > 0) {
            const qint64 n =
                file.read(chunk.data(), std::min<qint64>(left, static_cast<qint64>(chunk.size())));
            if (n < 0)
                return false;
            if (n == 0)
                break;
            pipeline->write(reinterpret_cast<unsigned char *>(chunk.data()), static_cast<size_t>(n));
            left -= n;
            last =
                n >= 2 ? QByteArray(chunk.data() + n - 2, 2) : (last + QByteArray(chunk.data(), n)).right(2);
        }
        if (m_length >= 0 && left > 0)
            return false;
        if (m_jpegFile && last != QByteArray("\xFF\xD9", 2)) {
            unsigned char end[2] = {0xFF, 0xD9};
            pipeline->write(end, sizeof end);
        }
        pipeline->finish();
        return true;
    }

private:
    QString m_path;
    qint64 m_offset;
    qint64 m_length;
    bool m_jpegFile;
};

QPDFObjectHandle imagePageFor(QPDF &out, QPDFObjectHandle image, double width, double height)
{
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", rectangleArray(QRectF(0, 0, width, height)));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    const QString content =
        QStringLiteral("q %1 0 0 %2 0 0 cm /Im0 Do Q\n").arg(number(width), number(height));
    page.replaceKey("/Contents", out.newStream(content.toStdString()));
    return out.makeIndirectObject(page);
}

// The entries a file's cross-reference streams declare, read before libqpdf
// reads the streams (a table of millions of entries, a few hundred bytes of
// Flate, takes gigabytes while it is read): the stream the file's last
// pointer names and each older one it follows (/Prev), each counting the
// entries its /Index lists, else its /Size. A table written out as text holds
// each entry in the file's own bytes and counts nothing here, as does a file
// whose pointer leads nowhere readable.
qint64 declaredEntries(const std::shared_ptr<InputSource> &input)
{
    constexpr int kMostSections = 64;
    constexpr int kMostTokens = 4096;
    constexpr qint64 kMost = qint64(1) << 40;
    qint64 entries = 0;
    try {
        const auto [from, tail] = sourceTail(*input, 1024);
        const qpdf_offset_t end = from + qpdf_offset_t(tail.size());
        const size_t pointer = tail.rfind("startxref");
        if (pointer == std::string::npos)
            return 0;
        qpdf_offset_t at = std::strtoll(tail.c_str() + pointer + 9, nullptr, 10);
        std::set<qpdf_offset_t> seen;
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        const auto next = [&] { return tokenizer.readToken(input, "cross-reference stream", true, 4096); };
        for (int section = 0; section < kMostSections && at > 0 && at < end && seen.insert(at).second;
             ++section) {
            input->seek(at, SEEK_SET);
            at = 0;
            // "<number> <generation> obj <<"
            if (!next().isInteger() || !next().isInteger() || !next().isWord("obj") ||
                next().getType() != QPDFTokenizer::tt_dict_open)
                break;
            qint64 size = 0;
            qint64 indexed = -1;
            std::string key; // a key of the stream's own dictionary, before its value
            for (int depth = 1, n = 0; depth > 0 && n < kMostTokens; ++n) {
                const QPDFTokenizer::Token token = next();
                const QPDFTokenizer::token_type_e type = token.getType();
                if (type == QPDFTokenizer::tt_bad || type == QPDFTokenizer::tt_eof)
                    break;
                const bool value = depth == 1 && !key.empty();
                if (value && key == "/Size" && token.isInteger()) {
                    size = std::strtoll(token.getValue().c_str(), nullptr, 10);
                } else if (value && key == "/Prev" && token.isInteger()) {
                    at = std::strtoll(token.getValue().c_str(), nullptr, 10);
                } else if (value && key == "/Index" && type == QPDFTokenizer::tt_array_open) {
                    // Pairs of first object and count.
                    indexed = 0;
                    for (bool count = false;; count = !count) {
                        const QPDFTokenizer::Token item = next();
                        if (!item.isInteger())
                            break;
                        if (count)
                            indexed += std::clamp<qint64>(std::strtoll(item.getValue().c_str(), nullptr, 10),
                                                          0, kMost);
                    }
                    key.clear();
                    continue;
                }
                if (type == QPDFTokenizer::tt_dict_open || type == QPDFTokenizer::tt_array_open)
                    ++depth;
                else if (type == QPDFTokenizer::tt_dict_close || type == QPDFTokenizer::tt_array_close)
                    --depth;
                key =
                    depth == 1 && !value && type == QPDFTokenizer::tt_name ? token.getValue() : std::string();
            }
            entries += std::clamp<qint64>(indexed >= 0 ? indexed : size, 0, kMost);
        }
    } catch (const std::exception &) {
        // What was read stands.
    }
    return std::min(entries, kMost);
}

// Why a source is no longer read as it was first read: its state or bytes
// could not be read again (its disk or share failed), or it changed.
Error notAsFirstRead(const SteadyFileSource &input, const QString &name)
{
    if (const int error = input.unreadState())
        return Error{ErrorKind::Unreadable, couldNotBeRead(name, readErrorWords(error))};
    return Error{ErrorKind::NotFound, changedSourceWords(name)};
}

Error needsMoreMemory(const QString &name)
{
    return Error{ErrorKind::OutOfMemory,
                 name + QStringLiteral(" could not be loaded: it needs more memory than a file may take")};
}

std::vector<std::string> passwordCandidates(const QString &password)
{
    std::vector<std::string> out;
    if (password.isEmpty())
        return {std::string()};
    out.push_back(utf8(password));
    std::string single;
    if (QUtil::utf8_to_pdf_doc(out.front(), single) && single != out.front())
        out.push_back(single);
    out.push_back(std::string()); // a file that asks for no password
    return out;
}
} // namespace

struct PdfSource::Impl {
    QString path;
    QByteArray digest; // of the file's bytes as the run first read them
    std::shared_ptr<SteadyFileSource> input;
    std::shared_ptr<QPDF> qpdf;
    std::vector<QPDFObjectHandle> pages;
};

PdfSource::PdfSource() : d(std::make_unique<Impl>())
{
}
PdfSource::~PdfSource() = default;

Result<std::shared_ptr<PdfSource>> PdfSource::open(const PdfBuildSource &wanted, qint64 room)
{
    const QString &path = wanted.path;
    const QString name = QFileInfo(path).fileName();
    // Only a regular file is read, and the open never waits on a FIFO.
    if (wanted.descriptor >= 0) {
        // A file on a share comes as its handle (platform/handedfiles.h).
        if (!handed::take(wanted.descriptor))
            return Error{ErrorKind::Unreadable, couldNotBeRead(name, readErrorWords(errno))};
        struct stat info {
        };
        if (::fstat(wanted.descriptor, &info) != 0 || !S_ISREG(info.st_mode))
            return Error{ErrorKind::Unsupported, name + QStringLiteral(" is not a document file")};
    } else if (const Status readable = checkDocumentFile(path, name); !readable) {
        return readable.error();
    }
    // Each reading has a name of its own, by which libqpdf's warnings about
    // its data, wherever they are given, are known to be about this file.
    static std::atomic<quint64> readings{0};
    const std::string reading = "source " + std::to_string(++readings) + " " + nativePath(path).toStdString();
    qint64 declared = -1; // the entries its cross-reference streams declare, once read
    // Why the file was not taken: its bytes could not be read (the disk or
    // the share failed), or they do not read as a PDF.
    const auto notRead = [&name](const std::shared_ptr<SteadyFileSource> &input) {
        if (input && input->readError())
            return Error{ErrorKind::Unreadable, couldNotBeRead(name, readErrorWords(input->readError()))};
        return Error{ErrorKind::Damaged, QStringLiteral("There is an error loading ") + name +
                                             QStringLiteral(". Please Check that it is not faulty.")};
    };
    for (const std::string &candidate : passwordCandidates(wanted.password)) {
        std::shared_ptr<SteadyFileSource> input;
        try {
            input = std::make_shared<SteadyFileSource>(path, reading, wanted.descriptor, wanted.state);
            if (input->changed() || input->unreadState())
                return notAsFirstRead(*input, name);
            input->stayOpen(true);
            if (room > 0 && declared < 0)
                declared = declaredEntries(input);
            if (room > 0 && memory::openDocumentBytes(declared, 0) > room)
                return needsMoreMemory(name);
            // Reading the page tree resolves objects packed in object streams,
            // each unpacked whole: a few kilobytes can unpack to gigabytes.
            // What the document lists, and the pages its tree counts, must
            // fit the room before its pages are read.
            bool fits = true; // the first reading, which alone ends the read when refused
            int asked = 0;
            ShownDocument shown = readAsShown(input, candidate, [&](QPDF &pdf) {
                const bool first = asked++ == 0;
                // Counting the pages reads the tree's root, which may lie in
                // an object stream: the streams are measured first.
                if (!unpackmeasure::objectStreamsFit(pdf, kMostUnpackedObjectStream))
                    return false;
                if (room > 0) {
                    const qint64 objects = std::max(declared, qint64(pdf.getXRefTable().size()));
                    qint64 pages = 0;
                    try {
                        pages = std::min<qint64>(countedPages(pdf), objects);
                    } catch (const std::bad_alloc &) {
                        throw;
                    } catch (const std::exception &) {
                        // No tree to count here: the walk finds what there is.
                    }
                    const bool within = memory::openDocumentBytes(objects, pages) <= room;
                    fits = fits && (within || !first);
                    return within;
                }
                return true;
            });
            if (input->readError())
                return notRead(input);
            if (!fits)
                return needsMoreMemory(name);
            if (!shown.walkable)
                return Error{ErrorKind::TooLarge,
                             name +
                                 QStringLiteral(" could not be loaded: part of it unpacks to more than %1 MB")
                                     .arg(kMostUnpackedObjectStream >> 20)};
            std::shared_ptr<PdfSource> source(new PdfSource);
            source->d->path = path;
            source->d->pages = std::move(shown.pages);
            // The bytes as first read, unless the run read them already.
            source->d->digest = wanted.digest.isEmpty() ? input->digestNow() : wanted.digest;
            if (!input->unchanged())
                return notAsFirstRead(*input, name);
            if (source->d->digest.isEmpty())
                return notRead(input);
            // What the file says of itself while it opens (a table mended, an
            // offset off) is the file's own; from here on a warning is not.
            shown.pdf->getWarnings();
            source->d->input = std::move(input);
            source->d->qpdf = std::move(shown.pdf);
            if (source->d->pages.empty()) {
                return Error{ErrorKind::Unsupported, name + QStringLiteral(" has no pages.")};
            }
            return source;
        } catch (const QPDFExc &e) {
            if (input && !input->unchanged())
                return notAsFirstRead(*input, name);
            if (e.getErrorCode() == qpdf_e_password)
                continue;
            return notRead(input);
        } catch (const std::exception &) {
            if (input && !input->unchanged())
                return notAsFirstRead(*input, name);
            return notRead(input);
        }
    }
    // The list opens a file that needs no password without asking: one that
    // libqpdf cannot open without one is locked in a way it cannot rewrite.
    if (wanted.password.isEmpty())
        return Error{ErrorKind::Unsupported, QStringLiteral("The encryption of ") + name +
                                                 QStringLiteral(" is of a kind that cannot be rewritten.")};
    return Error{ErrorKind::WrongPassword,
                 QStringLiteral("The password of ") + name + QStringLiteral(" does not open it.")};
}

QString PdfSource::path() const
{
    return d->path;
}

void stopAtStep(const char *step, const QString &path, int page)
{
    // "<step> <file name> [<page>]", read once; qf stops there once.
    static const QList<QByteArray> wanted = qgetenv("FOLVANE_QF_STOP_AT").split(' ');
    static std::atomic<bool> stopped{false};
    if (wanted.size() < 2 || wanted[0] != step || stopped)
        return;
    if (wanted[1] != nativePath(QFileInfo(path).fileName()))
        return;
    if (wanted.size() > 2 && wanted[2].toInt() != page)
        return;
    if (!stopped.exchange(true))
        ::raise(SIGSTOP);
}

FileState PdfSource::state() const
{
    return d->input->state();
}

bool PdfSource::unchanged()
{
    return d->input->unchanged();
}

bool PdfSource::sameBytes()
{
    return d->input->sameBytes(d->digest);
}

QByteArray PdfSource::digest() const
{
    return d->digest;
}

void PdfSource::closeFile()
{
    holdFile(false);
}

void PdfSource::holdFile(bool open)
{
    d->input->stayOpen(open);
}

int PdfSource::pageCount() const
{
    return static_cast<int>(d->pages.size());
}

QString PdfSource::version() const
{
    return QString::fromStdString(d->qpdf->getPDFVersion());
}

PdfPageGeometry PdfSource::pageGeometry(int index) const
{
    if (index < 0 || index >= pageCount())
        return {};
    return geometryOf(QPDFPageObjectHelper(d->pages[static_cast<size_t>(index)]));
}

struct PdfBuilder::Impl {
    QPDF out;
    std::vector<std::shared_ptr<PdfSource>> sources;                 // kept until the write read them
    std::map<QString, std::pair<QPDFObjectHandle, QRectF>> overlays; // form, its box
    std::shared_ptr<PdfSource> infoSource;                           // Info entries kept from it
    int formCount = 0;

    // Where each page came from, for the read-back of the written file: the
    // source (an index into `sources`, -1 for none), its drawing as the source
    // gave it when the page was taken, and how many overlays were laid over it
    // (each a stream before and one after its own).
    struct Origin {
        int source = -1;
        bool drawn = false; // drawn through a form, /Fx0
        Drawing drawing;
        int overlays = 0;
    };
    std::vector<Origin> origins;
    // Drawings read already, by source and streams: a source's pages that
    // share their streams are read once.
    std::map<std::tuple<const PdfSource *, bool, std::vector<QPDFObjGen>>, Drawing> drawings;
    // What libqpdf warned of each source while its pages were taken, and
    // the objects of each read already (settle()), by source.
    std::vector<size_t> warnings;
    std::vector<std::set<QPDFObjGen>> settled;
    // Told of each source whose state is read again, then of none.
    std::function<void(const std::shared_ptr<PdfSource> &)> checking;

    QPDFObjectHandle pageAt(int page) { return out.getAllPages().at(static_cast<size_t>(page)); }
    int appended(QPDFObjectHandle page)
    {
        out.addPage(page, false);
        origins.emplace_back();
        return static_cast<int>(out.getAllPages().size()) - 1;
    }
    int keep(const std::shared_ptr<PdfSource> &source)
    {
        const auto kept = std::find(sources.begin(), sources.end(), source);
        if (kept != sources.end())
            return static_cast<int>(kept - sources.begin());
        // What it warned of before this document took its pages is not this
        // document's.
        source->d->qpdf->getWarnings();
        sources.push_back(source);
        warnings.push_back(0);
        settled.emplace_back();
        return static_cast<int>(sources.size()) - 1;
    }
    // Counts what the source has warned of since the last look.
    void countWarnings(int source)
    {
        warnings[size_t(source)] += sources[size_t(source)]->d->qpdf->getWarnings().size();
    }
    // Reads every object the source's page reaches (not its page tree), as
    // taking it into this document will. What libqpdf says of the file as
    // they are first read (a stream length it mends, an offset off) is the
    // file's own, as when it opened, and goes uncounted: from here on the
    // page's objects are read, so a warning while the page is taken or
    // written is not the file's own.
    void settle(int source, QPDFObjectHandle page)
    {
        countWarnings(source);
        std::set<QPDFObjGen> &seen = settled[size_t(source)];
        std::vector<std::pair<QPDFObjectHandle, bool>> left{{page, true}};
        while (!left.empty()) {
            auto [object, top] = left.back();
            left.pop_back();
            if (object.isIndirect() && !seen.insert(object.getObjGen()).second)
                continue;
            if (object.isStream())
                object = object.getDict();
            if (object.isArray()) {
                for (const QPDFObjectHandle &item : object.aitems())
                    left.emplace_back(item, false);
            } else if (object.isDictionary()) {
                for (const auto &[key, value] : object.ditems())
                    if (!top || key != "/Parent")
                        left.emplace_back(value, false);
            }
        }
        sources[size_t(source)]->d->qpdf->getWarnings();
    }
    // The drawing of `streams` of the source, read once; what libqpdf says
    // while this reads them is this check's, not the taking's.
    Drawing drawingOf(int source, bool drawn, const std::vector<QPDFObjectHandle> &streams,
                      const std::vector<QPDFObjectHandle> &read)
    {
        std::vector<QPDFObjGen> key;
        for (const QPDFObjectHandle &stream : streams)
            key.push_back(stream.getObjGen());
        const auto known = drawings.find(std::make_tuple(sources[size_t(source)].get(), drawn, key));
        if (known != drawings.end())
            return known->second;
        countWarnings(source);
        const Drawing drawing = readDrawing(read);
        sources[size_t(source)]->d->qpdf->getWarnings();
        drawings.emplace(std::make_tuple(sources[size_t(source)].get(), drawn, key), drawing);
        return drawing;
    }
};

PdfBuilder::PdfBuilder() : d(std::make_unique<Impl>())
{
    d->out.setSuppressWarnings(true);
    d->out.emptyPDF();
}

PdfBuilder::~PdfBuilder() = default;

int PdfBuilder::pageCount() const
{
    return static_cast<int>(d->out.getAllPages().size());
}

PdfPageGeometry PdfBuilder::pageGeometry(int page) const
{
    if (page < 0 || page >= pageCount())
        return {};
    return geometryOf(QPDFPageObjectHelper(d->pageAt(page)));
}

namespace
{
Status validSourcePage(const std::shared_ptr<PdfSource> &source, int index)
{
    if (!source || index < 0 || index >= source->pageCount()) {
        return Error{ErrorKind::NotFound, QStringLiteral("The page does not exist.")};
    }
    return {};
}

Error damagedPage()
{
    return Error{ErrorKind::Damaged, QStringLiteral("The page could not be read.")};
}

// An 8-bit picture's dictionary; the caller adds its colours and filter.
QPDFObjectHandle imageDictionary(int width, int height)
{
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return dict;
}
} // namespace

Result<int> PdfBuilder::addSourcePage(const std::shared_ptr<PdfSource> &source, int index)
{
    if (Status valid = validSourcePage(source, index); !valid)
        return valid.error();
    try {
        const int kept = d->keep(source);
        QPDFPageObjectHelper page(source->d->pages[static_cast<size_t>(index)]);
        d->settle(kept, page.getObjectHandle());
        // A page a damaged file lists but libqpdf, mending the file, finds no
        // dictionary for would be written as nothing.
        if (!page.getObjectHandle().isDictionary())
            return damagedPage();
        const std::vector<QPDFObjectHandle> contents = page.getPageContents();
        const Drawing drawing = d->drawingOf(kept, false, contents, contents);
        const int added = d->appended(page.getObjectHandle());
        d->origins[size_t(added)] = {kept, false, drawing, 0};
        // A page whose box has no room goes in with the box readers show it in.
        if (const std::optional<PageBox> shown = fallbackBoxOf(page))
            d->pageAt(added).replaceKey("/MediaBox", rectangleArray(QRectF(QPointF(shown->llx, shown->lly),
                                                                           QPointF(shown->urx, shown->ury))));
        if (cropShowsNothing(page))
            d->pageAt(added).removeKey("/CropBox");
        return added;
    } catch (const std::exception &) {
        return damagedPage();
    }
}

Result<int> PdfBuilder::addTransformedSourcePage(const std::shared_ptr<PdfSource> &source, int index,
                                                 const QSizeF &size, const QTransform &userToPage)
{
    if (Status valid = validSourcePage(source, index); !valid)
        return valid.error();
    try {
        QPDFPageObjectHelper sourcePage(source->d->pages[static_cast<size_t>(index)]);
        const int kept = d->keep(source);
        d->settle(kept, sourcePage.getObjectHandle());
        if (!sourcePage.getObjectHandle().isDictionary())
            return damagedPage();
        // The form draws the page as its media box holds it; the rotation and
        // the scaling are all in the placement, so the new page needs none.
        QPDFObjectHandle form = sourcePage.getFormXObjectForPage(false);
        form.getDict().replaceKey("/BBox", rectangleArray(geometryOf(sourcePage).mediaBox));
        form.getDict().removeKey("/Matrix");
        const Drawing drawing = d->drawingOf(kept, true, sourcePage.getPageContents(), {form});
        QPDFObjectHandle copied = d->out.copyForeignObject(form);

        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", rectangleArray(QRectF(QPointF(0, 0), size)));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Fx0", copied);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        page.replaceKey("/Resources", resources);
        const QString content = QStringLiteral("q %1 cm /Fx0 Do Q\n").arg(matrixText(userToPage));
        page.replaceKey("/Contents", d->out.newStream(content.toStdString()));
        const int added = d->appended(d->out.makeIndirectObject(page));
        d->origins[size_t(added)] = {kept, true, drawing, 0};
        return added;
    } catch (const std::exception &) {
        return damagedPage();
    }
}

Result<int> PdfBuilder::addJpegPage(const QString &path, const JpegPage &page)
{
    const int width = page.width, height = page.height, colourspace = page.colourspace;
    const QSizeF shown = page.shown;
    try {
        QPDFObjectHandle dict = imageDictionary(width, height);
        if (colourspace == TJCS_GRAY) {
            dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        } else if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
            // Adobe's CMYK JPEGs store inverted ink values.
            dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceCMYK"));
            dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
        } else {
            dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        }
        QPDFObjectHandle image = d->out.newStream();
        image.replaceDict(dict);
        image.replaceStreamData(std::make_shared<FileStreamProvider>(path, 0, -1, true),
                                QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
        return d->appended(imagePageFor(d->out, image, shown.width(), shown.height()));
    } catch (const std::exception &) {
        return damagedPage();
    }
}

Result<int> PdfBuilder::addCodedPicturePage(const QString &file, const PdfPictureBytes &bytes, int width,
                                            int height, bool grey, bool jpeg, const QSizeF &size)
{
    try {
        QPDFObjectHandle dict = imageDictionary(width, height);
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(grey ? "/DeviceGray" : "/DeviceRGB"));
        QPDFObjectHandle image = d->out.newStream();
        image.replaceDict(dict);
        image.replaceStreamData(std::make_shared<FileStreamProvider>(file, bytes.offset, bytes.length),
                                QPDFObjectHandle::newName(jpeg ? "/DCTDecode" : "/FlateDecode"),
                                QPDFObjectHandle::newNull());
        const QSizeF pageSize = size.isEmpty() ? QSizeF(width, height) : size;
        return d->appended(imagePageFor(d->out, image, pageSize.width(), pageSize.height()));
    } catch (const std::exception &) {
        return Error{ErrorKind::TooLarge, QStringLiteral("The picture is too large.")};
    }
}

Status PdfBuilder::addOverlay(int page, const QByteArray &overlay, const QString &shareKey,
                              const QTransform &shownToUser, double shownHeight)
{
    if (page < 0 || page >= pageCount()) {
        return Error{ErrorKind::NotFound, QStringLiteral("The page does not exist.")};
    }
    try {
        QPDFObjectHandle form;
        QRectF box;
        auto cached = d->overlays.find(shareKey);
        if (cached != d->overlays.end() && !shareKey.isEmpty()) {
            form = cached->second.first;
            box = cached->second.second;
        } else {
            QPDF overlayDoc;
            overlayDoc.setSuppressWarnings(true);
            overlayDoc.processMemoryFile("overlay", overlay.constData(), static_cast<size_t>(overlay.size()));
            // Copied into this document now, so the overlay's bytes may go.
            overlayDoc.setImmediateCopyFrom(true);
            QPDFPageObjectHelper overlayPage(overlayDoc.getAllPages().at(0));
            QPDFObjectHandle overlayForm = overlayPage.getFormXObjectForPage(false);
            box = geometryOf(overlayPage).mediaBox;
            overlayForm.getDict().replaceKey("/BBox", rectangleArray(box));
            overlayForm.getDict().removeKey("/Matrix");
            form = d->out.copyForeignObject(overlayForm);
            if (!shareKey.isEmpty())
                d->overlays[shareKey] = {form, box};
        }

        // The drawing program may round the overlay's page up: its top edge,
        // not its bottom, goes on the shown top edge.
        const QTransform overlayToUser =
            translatedFirst(-box.left(), shownHeight - box.bottom(), shownToUser);
        QPDFPageObjectHelper target(d->pageAt(page));
        QPDFObjectHandle resources = target.getAttribute("/Resources", true);
        if (!resources.isDictionary()) {
            resources = QPDFObjectHandle::newDictionary();
            target.getObjectHandle().replaceKey("/Resources", resources);
        }
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        const std::string name = resources.getUniqueResourceName("/FvOv", d->formCount);
        xobjects.replaceKey(name, form);
        target.addPageContents(d->out.newStream("q\n"), true);
        const QString drawing = QStringLiteral("\nQ\nq %1 cm %2 Do Q\n")
                                    .arg(matrixText(overlayToUser), QString::fromStdString(name));
        target.addPageContents(d->out.newStream(drawing.toStdString()), false);
        ++d->origins[size_t(page)].overlays;
        return {};
    } catch (const std::exception &) {
        return Error{ErrorKind::Damaged, QStringLiteral("The stamp could not be laid on the page.")};
    }
}

void PdfBuilder::keepInfoOf(const std::shared_ptr<PdfSource> &source)
{
    d->infoSource = source;
}

void PdfBuilder::keepViewingOf(const std::shared_ptr<PdfSource> &source)
{
    if (!source)
        return;
    try {
        QPDFObjectHandle from = source->d->qpdf->getRoot();
        QPDFObjectHandle to = d->out.getRoot();
        for (const char *key : {"/PageLayout", "/PageMode", "/Lang"}) {
            QPDFObjectHandle value = from.getKey(key);
            // A mode that opens the outline, attachment or layer panel would
            // open an empty panel: those parts are not carried.
            const bool panel =
                value.isName() && (value.getName() == "/UseOutlines" ||
                                   value.getName() == "/UseAttachments" || value.getName() == "/UseOC");
            if (value.isName() && !panel)
                to.replaceKey(key, QPDFObjectHandle::newName(value.getName()));
            else if (value.isString())
                to.replaceKey(key, QPDFObjectHandle::newString(value.getStringValue()));
        }
        QPDFObjectHandle preferences = from.getKey("/ViewerPreferences");
        if (preferences.isDictionary()) {
            // Plain values only: names, booleans, numbers and name arrays.
            QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
            for (auto [key, value] : preferences.ditems()) {
                if (value.isName())
                    copy.replaceKey(key, QPDFObjectHandle::newName(value.getName()));
                else if (value.isBool())
                    copy.replaceKey(key, QPDFObjectHandle::newBool(value.getBoolValue()));
                else if (value.isInteger())
                    copy.replaceKey(key, QPDFObjectHandle::newInteger(value.getIntValue()));
            }
            to.replaceKey("/ViewerPreferences", copy);
        }
    } catch (const std::exception &) {
        // A source whose catalog cannot be read opens with the defaults.
    }
}

void PdfBuilder::pruneResources()
{
    try {
        QPDFPageDocumentHelper(d->out).removeUnreferencedResources();
    } catch (const std::exception &) {
        // A page whose content cannot be parsed keeps its resources.
    }
}

namespace
{
void setInfo(QPDF &out, const PdfSaveOptions &o, QPDF *keptFrom)
{
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    if (keptFrom) {
        try {
            QPDFObjectHandle source = keptFrom->getTrailer().getKey("/Info");
            if (source.isDictionary())
                for (auto [key, value] : source.ditems())
                    if (value.isString())
                        info.replaceKey(key, QPDFObjectHandle::newString(value.getStringValue()));
        } catch (const std::exception &) {
            // An unreadable Info dictionary gives nothing to keep.
        }
    }
    const std::pair<const char *, const QString *> fields[] = {
        {"/Title", &o.title},   {"/Subject", &o.subject}, {"/Keywords", &o.keywords},
        {"/Author", &o.author}, {"/Creator", &o.creator}, {"/Producer", &o.producer},
    };
    for (const auto &[key, value] : fields)
        info.replaceKey(key, QPDFObjectHandle::newUnicodeString(utf8(*value)));
    out.getTrailer().replaceKey("/Info", out.makeIndirectObject(info));
}

void setEncryption(QPDFWriter &writer, const PdfSaveOptions &o)
{
    const qpdf_r3_print_e print = o.allowPrint ? qpdf_r3p_full : qpdf_r3p_none;
    if (o.aes256) {
        writer.setR6EncryptionParameters(utf8(o.userPassword).c_str(), utf8(o.ownerPassword).c_str(), true,
                                         o.allowCopy, false, false, false, false, print, true);
        return;
    }
    std::string user, owner;
    QUtil::utf8_to_pdf_doc(utf8(o.userPassword), user);
    QUtil::utf8_to_pdf_doc(utf8(o.ownerPassword), owner);
    writer.setR4EncryptionParametersInsecure(user.c_str(), owner.c_str(), true, o.allowCopy, false, false,
                                             false, false, print, true, true);
}

void setVersion(QPDFWriter &writer, const PdfSaveOptions &o, bool encrypted)
{
    if (o.version.isEmpty())
        return;
    const std::string version = o.version.toStdString();
    // Forcing a version below what the encryption needs would drop the
    // encryption without a word; the caller has raised the version already,
    // and this keeps the floor whatever it asked.
    if (encrypted && o.aes256 && o.version < QLatin1String("2.0")) {
        writer.forcePDFVersion("1.7", 8);
        return;
    }
    if (encrypted && o.version < QLatin1String("1.6")) {
        writer.forcePDFVersion("1.6");
        return;
    }
    writer.forcePDFVersion(version);
}
} // namespace

std::vector<PdfBuilder::SourceFailure> PdfBuilder::failedSources(const std::vector<bool> &notGivenBack)
{
    std::vector<SourceFailure> failed;
    // Warnings of a source's data while the file was written are given where
    // its streams were read: by this document, naming the source's reading.
    std::map<std::string, size_t> written;
    for (const QPDFExc &warning : d->out.getWarnings())
        ++written[warning.getFilename()];
    for (size_t i = 0; i < d->sources.size(); ++i) {
        const std::shared_ptr<PdfSource> &source = d->sources[i];
        d->countWarnings(int(i));
        const QString name = QFileInfo(source->d->path).fileName();
        const bool warned = d->warnings[i] > 0 || written.count(source->d->input->getName()) > 0;
        // Said before its state is read again: a share that stopped
        // answering holds this process there, and the source is the one
        // left out for it.
        if (d->checking)
            d->checking(source);
        // What libqpdf warns of, or a page that does not read back, is only
        // a sign: a file damaged alike at every read (a stream cut short, a
        // filter's data broken) is taken as libqpdf mends it. The file
        // changed when its state or its bytes differ from the first read;
        // one whose state or bytes could not be read again did not.
        const bool steady = source->unchanged() && !((warned || notGivenBack[i]) && !source->sameBytes());
        if (!steady)
            failed.push_back(
                {source, !source->d->input->unreadState(), notAsFirstRead(*source->d->input, name)});
        else if (notGivenBack[i])
            failed.push_back({source, false,
                              Error{ErrorKind::Damaged, name + QStringLiteral(" could not be read whole")}});
    }
    if (d->checking)
        d->checking(nullptr);
    return failed;
}

void PdfBuilder::onSourceCheck(std::function<void(const std::shared_ptr<PdfSource> &)> checking)
{
    d->checking = std::move(checking);
}

Status PdfBuilder::writeTo(const QString &file, const QString &name, const PdfSaveOptions &options,
                           std::vector<SourceFailure> *failed)
{
    const QByteArray temporaryName = nativePath(file);
    const auto writeFailed = [&name](const QString &reason) {
        return Error{ErrorKind::WriteFailed, name + QStringLiteral(" could not be written: ") + reason};
    };
    // A source that failed fails the write; the failures go to the caller.
    std::vector<bool> notGivenBack(d->sources.size(), false);
    const auto sourcesFailed = [&]() -> std::optional<Error> {
        std::vector<SourceFailure> found = failedSources(notGivenBack);
        if (found.empty())
            return std::nullopt;
        const Error why = writeFailed(found.front().error.message);
        if (failed)
            *failed = std::move(found);
        return why;
    };
    const bool encrypted = !options.userPassword.isEmpty() || !options.ownerPassword.isEmpty();
    const int expected = options.expectedPages >= 0 ? options.expectedPages : pageCount();
    // A source that changed while its pages were taken is not written at all.
    for (const auto &source : d->sources)
        stopAtStep("write", source->d->path);
    if (const std::optional<Error> why = sourcesFailed())
        return *why;
    // Copied pages are read from their sources now; a source read by its
    // path stays open for the whole write rather than once per stream, as
    // long as the open files stay few.
    const bool holdOpen = d->sources.size() <= kSourcesHeldOpen;
    const auto holdSources = [&](bool open) {
        if (holdOpen)
            for (const auto &source : d->sources)
                source->d->input->stayOpen(open);
    };
    FileOutputPipeline output(file);
    if (!output.ok())
        return writeFailed(output.reason());
    try {
        setInfo(d->out, options, d->infoSource ? d->infoSource->d->qpdf.get() : nullptr);
        holdSources(true);
        QPDFWriter writer(d->out);
        writer.setOutputPipeline(&output);
        if (encrypted)
            setEncryption(writer, options);
        setVersion(writer, options, encrypted);
        writer.write();
        holdSources(false);
        if (!output.ok())
            return writeFailed(output.reason());
    } catch (const std::exception &) {
        holdSources(false);
        if (!output.ok())
            return writeFailed(output.reason());
        if (const std::optional<Error> why = sourcesFailed())
            return *why;
        return writeFailed(QStringLiteral("its pages could not be read from their files"));
    }
    for (const auto &source : d->sources)
        stopAtStep("check", source->d->path);
    // The written file read back: every page there, and each page taken from
    // a source drawing what the source's page drew when it was taken (as
    // Bates numbering reads its copies back).
    try {
        QPDF check;
        check.setSuppressWarnings(true);
        const QString password =
            options.ownerPassword.isEmpty() ? options.userPassword : options.ownerPassword;
        std::string checkPassword = utf8(password);
        if (!options.aes256)
            QUtil::utf8_to_pdf_doc(utf8(password), checkPassword);
        check.processInputSource(SteadyFileSource::held(file, temporaryName.toStdString()),
                                 checkPassword.c_str());
        std::vector<QPDFObjectHandle> pages = check.getAllPages();
        if (static_cast<int>(pages.size()) != expected)
            throw std::runtime_error("page count");
        for (size_t k = 0; k < pages.size() && k < d->origins.size(); ++k) {
            const Impl::Origin &origin = d->origins[k];
            if (origin.source < 0)
                continue;
            std::vector<QPDFObjectHandle> own;
            if (origin.drawn) {
                QPDFObjectHandle form = pages[k].getKey("/Resources").getKey("/XObject").getKey("/Fx0");
                if (form.isStream())
                    own.push_back(form);
            } else {
                own = QPDFPageObjectHelper(pages[k]).getPageContents();
                const size_t around = size_t(origin.overlays);
                own = own.size() >= 2 * around ? std::vector<QPDFObjectHandle>(own.begin() + long(around),
                                                                               own.end() - long(around))
                                               : std::vector<QPDFObjectHandle>();
            }
            if (!origin.drawing.givenBackBy(readDrawing(own)))
                notGivenBack[size_t(origin.source)] = true;
        }
    } catch (const std::exception &) {
        if (const std::optional<Error> why = sourcesFailed())
            return *why;
        return writeFailed(QStringLiteral("the written file does not read back with every page"));
    }
    if (const std::optional<Error> why = sourcesFailed())
        return *why;
    return {};
}

namespace
{
Result<QByteArray> pictureBytes(const QString &file, const PdfPictureBytes &bytes)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(bytes.offset))
        return Error{ErrorKind::NotFound, QStringLiteral("The stamp could not be laid on the page.")};
    QByteArray data = in.read(bytes.length);
    if (data.size() != bytes.length)
        return Error{ErrorKind::Damaged, QStringLiteral("The stamp could not be laid on the page.")};
    return data;
}
} // namespace

namespace
{
// One replay of the plan without the sources left out (and the overlays on
// their pages); `failed` gets the sources that failed in the write.
PdfReplay replayOnce(const PdfBuildPlan &plan, const QString &file,
                     const std::vector<std::shared_ptr<PdfSource>> &sources,
                     std::vector<PdfBuilder::SourceFailure> &failed, const std::function<void(int)> &reading)
{
    PdfReplay replay;
    const auto made = std::make_shared<PdfBuilder>();
    PdfBuilder &builder = *made;
    // The pages as recorded, and where each landed (-1: it failed).
    std::vector<int> landed;
    std::shared_ptr<PdfSource> held;
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        const PdfBuildStep &step = plan.steps[i];
        const auto source = [&]() -> std::shared_ptr<PdfSource> {
            return step.source >= 0 && step.source < static_cast<int>(sources.size())
                       ? sources[static_cast<size_t>(step.source)]
                       : nullptr;
        };
        const bool fromSource =
            step.kind == PdfBuildStep::Kind::SourcePage || step.kind == PdfBuildStep::Kind::DrawnSourcePage;
        if (fromSource && !source()) {
            landed.push_back(-1); // its source is left out, and says so
            continue;
        }
        if (source() && source() != held) {
            if (held)
                held->closeFile();
            held = source();
            if (reading)
                reading(step.source);
            held->holdFile(true);
        }
        const auto add = [&](const Result<int> &added) {
            landed.push_back(added ? added.value() : -1);
            if (!added)
                replay.failedSteps.emplace_back(static_cast<int>(i), added.error());
            else if (fromSource)
                stopAtStep("take", source()->path(), step.index + 1);
        };
        switch (step.kind) {
        case PdfBuildStep::Kind::SourcePage:
            add(builder.addSourcePage(source(), step.index));
            break;
        case PdfBuildStep::Kind::DrawnSourcePage:
            add(builder.addTransformedSourcePage(source(), step.index, step.size, step.transform));
            break;
        case PdfBuildStep::Kind::JpegFilePage:
            add(builder.addJpegPage(step.path,
                                    JpegPage{step.width, step.height, step.colourspace, step.size}));
            break;
        case PdfBuildStep::Kind::PicturePage:
            add(builder.addCodedPicturePage(plan.pictures, step.bytes, step.width, step.height, step.grey,
                                            step.jpeg, step.size));
            break;
        case PdfBuildStep::Kind::Overlay: {
            const int page =
                step.index >= 0 && step.index < static_cast<int>(landed.size()) ? landed[step.index] : -1;
            if (page < 0)
                break;
            Result<QByteArray> overlay = pictureBytes(plan.pictures, step.bytes);
            Status laid = overlay ? builder.addOverlay(page, overlay.value(), step.key, step.transform,
                                                       step.shownHeight)
                                  : Status(overlay.error());
            if (!laid)
                replay.failedSteps.emplace_back(static_cast<int>(i), laid.error());
            break;
        }
        case PdfBuildStep::Kind::KeepInfo:
            if (source())
                builder.keepInfoOf(source());
            break;
        case PdfBuildStep::Kind::KeepViewing:
            if (source())
                builder.keepViewingOf(source());
            break;
        case PdfBuildStep::Kind::Prune:
            builder.pruneResources();
            break;
        }
    }
    if (held)
        held->closeFile();
    if (builder.pageCount() == 0) {
        replay.written = Error{ErrorKind::WriteFailed, QStringLiteral("Nothing to write for ") + plan.name};
        return replay;
    }
    if (reading) {
        reading(-1);
        builder.onSourceCheck([&](const std::shared_ptr<PdfSource> &checked) {
            const auto at = std::find(sources.begin(), sources.end(), checked);
            reading(checked && at != sources.end() ? int(at - sources.begin()) : -1);
        });
    }
    replay.written = builder.writeTo(file, plan.name, plan.save, &failed);
    replay.held = made;
    return replay;
}
} // namespace

PdfReplay replayPdfBuild(const PdfBuildPlan &plan, const QString &file, const PdfSourceOpener &open,
                         const std::function<void(int)> &reading)
{
    std::vector<PdfReplay::LeftOut> leftOut;
    std::vector<std::shared_ptr<PdfSource>> sources;
    for (size_t k = 0; k < plan.sources.size(); ++k) {
        const PdfBuildSource &wanted = plan.sources[k];
        if (wanted.leftOut) {
            sources.push_back(nullptr);
            continue;
        }
        if (reading)
            reading(int(k));
        Result<std::shared_ptr<PdfSource>> opened = open ? open(wanted) : PdfSource::open(wanted);
        if (!opened) {
            // A source that no longer opens as it was read is left out; one
            // whose state cannot be read again did not change.
            const bool changed =
                wanted.state.known() && checkState(wanted.descriptor, wanted.path, wanted.state).changed();
            leftOut.push_back({int(k), changed, opened.error()});
            sources.push_back(nullptr);
            continue;
        }
        // Held open only while its pages are taken, so a merge of many
        // files keeps few open.
        opened.value()->closeFile();
        sources.push_back(opened.value());
    }
    // A source that fails while its pages are taken or written is left out,
    // and the output written again without it: each time one source at
    // least goes, so this ends.
    for (;;) {
        std::vector<PdfBuilder::SourceFailure> failed;
        PdfReplay replay = replayOnce(plan, file, sources, failed, reading);
        bool gone = false;
        for (const PdfBuilder::SourceFailure &failure : failed) {
            const auto at = std::find(sources.begin(), sources.end(), failure.source);
            if (!failure.source || at == sources.end())
                continue;
            // A source that could not be read says so, as every such source's line does.
            const bool unread = failure.error.kind == ErrorKind::Unreadable;
            leftOut.push_back(
                {int(at - sources.begin()),
                 failure.changed,
                 {failure.error.kind,
                  failure.error.message + (unread ? QString() : QStringLiteral(" and is left out"))}});
            *at = nullptr;
            gone = true;
        }
        if (!gone) {
            replay.leftOut = std::move(leftOut);
            return replay;
        }
    }
}

} // namespace platform
