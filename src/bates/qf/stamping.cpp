#include "bates/qf/stamping.h"

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include "bates/fontmetrics.h"
#include "bates/numbertext.h"
#include "bates/placement.h"
#include "pdf/compress.h"
#include "pdf/keptencryption.h"
#include "platform/filenames.h"
#include "platform/fileoutput.h"
#include "platform/pagebox.h"
#include "platform/pagedrawing.h"
#include "platform/pagetree.h"
#include "platform/steadyfilesource.h"
#include "platform/unpackmeasure.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_QPDFTokenizer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>
#include <unistd.h>

namespace bates
{

namespace
{

using platform::ErrorKind;

// A failure of one document, thrown inside this file only.
struct Refusal {
    QString reason;
    ErrorKind kind = ErrorKind::Damaged;
};

std::string num(double v)
{
    if (std::abs(v - std::round(v)) < 1e-6)
        return std::to_string(static_cast<long long>(std::round(v)));
    std::string s = QString::number(v, 'f', 4).toStdString();
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string matrix(const Affine &m)
{
    return num(m.a) + " " + num(m.b) + " " + num(m.c) + " " + num(m.d) + " " + num(m.e) + " " + num(m.f);
}

std::optional<platform::PageBox> boxOf(QPDFObjectHandle value)
{
    if (!value.isRectangle())
        return std::nullopt;
    const QPDFObjectHandle::Rectangle r = value.getArrayAsRectangle();
    return platform::PageBox{r.llx, r.lly, r.urx, r.ury};
}

Box boxFrom(const platform::PageBox &b)
{
    return Box{b.llx, b.lly, b.urx, b.ury};
}

QPDFObjectHandle rectangle(const Box &b)
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(b.x0, b.y0, b.x1, b.y1));
}

std::unique_ptr<QPDF> quietDocument()
{
    auto pdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    pdf->setLogger(logger);
    pdf->setSuppressWarnings(true);
    return pdf;
}

// The reading of the listed file a try goes through, kept to say whether its
// bytes could be read at all, whatever libqpdf made of a read that failed.
using Reading = std::shared_ptr<platform::SteadyFileSource>;

// Unpacked data is read no further than this. A few kilobytes of Flate can
// unpack to gigabytes, and libqpdf holds an object stream, or a page's drawing
// while it is read through, whole in memory.
constexpr qint64 kMaxUnpackedBytes = platform::kMostUnpackedDrawing;

Refusal unpacksTooFar()
{
    return {QStringLiteral("part of it unpacks to more than %1 MB").arg(kMaxUnpackedBytes >> 20),
            ErrorKind::TooLarge};
}

// Reads the document through `input`, at the offsets asked, so every try
// reads it from its start whatever read it before; `reading` is its reading.
// Its pages are the ones the list shows (platform/pagetree.h): where the first
// reading loses pages its tree counts, the table is rebuilt, as the page
// helper does. A document with an object stream that unpacks past the limit
// is refused before anything reads an object from it.
platform::ShownDocument readOnce(int input, const QByteArray &password, Reading &reading)
{
    reading = std::make_shared<platform::SteadyFileSource>(QString(), "the listed file", input,
                                                           platform::FileState{});
    platform::ShownDocument shown = platform::readAsShown(reading, password.toStdString(), [](QPDF &pdf) {
        return unpackmeasure::objectStreamsFit(pdf, kMaxUnpackedBytes, qpdf_dl_generalized);
    });
    if (!shown.walkable)
        throw unpacksTooFar();
    return shown;
}

Refusal wrongPassword(const QString &password)
{
    // The list opens a file that needs no password without asking; one that
    // libqpdf cannot open without a password is locked in a way it cannot
    // rewrite.
    return password.isEmpty()
               ? Refusal{QStringLiteral("its encryption is of a kind that cannot be rewritten"),
                         ErrorKind::Unsupported}
               : Refusal{QStringLiteral("the password does not open it"), ErrorKind::WrongPassword};
}

struct Opened {
    platform::ShownDocument shown;
    QByteArray password; // the bytes that opened it
};

// Opens the document with the password as UTF-8 and, for the older
// encryption that takes single-byte passwords, as Latin-1.
Opened openDocument(int input, const QString &password, Reading &reading)
{
    const QByteArray utf8 = password.toUtf8();
    try {
        return {readOnce(input, utf8, reading), utf8};
    } catch (const QPDFExc &e) {
        if (e.getErrorCode() != qpdf_e_password)
            throw;
        const QByteArray latin1 = password.toLatin1();
        if (latin1 == utf8 || QString::fromLatin1(latin1) != password)
            throw wrongPassword(password);
        try {
            return {readOnce(input, latin1, reading), latin1};
        } catch (const QPDFExc &again) {
            if (again.getErrorCode() == qpdf_e_password)
                throw wrongPassword(password);
            throw;
        }
    }
}

// The page's resources with the Bates font under a name they do not use.
// Resources shared by several pages get one changed copy, shared the same way.
class FontPlacer
{
public:
    FontPlacer(QPDF &pdf, QPDFObjectHandle font) : m_pdf(pdf), m_font(std::move(font)) {}

    std::string place(QPDFObjectHandle page)
    {
        QPDFObjectHandle resources = page.getKey("/Resources");
        if (resources.isIndirect() && resources.isDictionary()) {
            const auto known = m_shared.find(resources.getObjGen());
            if (known != m_shared.end()) {
                page.replaceKey("/Resources", known->second.first);
                return known->second.second;
            }
            QPDFObjectHandle copy = m_pdf.makeIndirectObject(resources.shallowCopy());
            const std::string name = addFont(copy);
            m_shared.emplace(resources.getObjGen(), std::make_pair(copy, name));
            page.replaceKey("/Resources", copy);
            return name;
        }
        QPDFObjectHandle own =
            resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
        const std::string name = addFont(own);
        page.replaceKey("/Resources", own);
        return name;
    }

private:
    std::string addFont(QPDFObjectHandle resources)
    {
        QPDFObjectHandle fonts = resources.getKey("/Font");
        fonts = fonts.isDictionary() ? fonts.shallowCopy() : QPDFObjectHandle::newDictionary();
        std::string name = "/FvBates";
        for (int n = 1; fonts.hasKey(name); ++n)
            name = "/FvBates" + std::to_string(n);
        fonts.replaceKey(name, m_font);
        resources.replaceKey("/Font", fonts);
        return name;
    }

    QPDF &m_pdf;
    QPDFObjectHandle m_font;
    std::map<QPDFObjGen, std::pair<QPDFObjectHandle, std::string>> m_shared;
};

void scaleAnnotations(QPDFObjectHandle page, const Affine &content)
{
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray())
        return;
    for (QPDFObjectHandle annot : annots.aitems()) {
        if (!annot.isDictionary())
            continue;
        if (const auto rect = boxOf(annot.getKey("/Rect")))
            annot.replaceKey("/Rect",
                             rectangle(mappedBox(boxFrom(platform::normalisedPageBox(*rect)), content)));
    }
}

std::string hexOf(const QByteArray &bytes)
{
    return "<" + bytes.toHex().toUpper().toStdString() + ">";
}

// How the page's own drawing leaves the graphics state stack: the lowest depth
// it reaches (below 0 when it restores states it never saved) and the depth
// it ends at. Readers keep such pages drawing as they always have, so the
// number must neither inherit what the page leaves open nor be unwound by it.
class StateDepth : public QPDFObjectHandle::TokenFilter
{
public:
    void handleToken(QPDFTokenizer::Token const &token) override
    {
        if (token.isWord("q")) {
            ++m_depth;
        } else if (token.isWord("Q")) {
            --m_depth;
            m_lowest = std::min(m_lowest, m_depth);
        }
    }
    int lowest() const { return m_lowest; }
    int last() const { return m_depth; }

private:
    int m_depth = 0;
    int m_lowest = 0;
};

using platform::Drawing;
using platform::readDrawing;

// The page's own drawing read through, and how it leaves the graphics state
// stack when `depth` is asked for. A page whose drawing cannot be read
// through, or unpacks past the limit, is taken as balanced: it is stamped as
// any other.
Drawing readPage(QPDFObjectHandle page, StateDepth *depth)
{
    if (!depth)
        return readDrawing(page.getPageContents(), nullptr);
    Pl_Discard discard;
    Pl_QPDFTokenizer tokens("page drawing", depth, &discard);
    Drawing drawing = readDrawing(page.getPageContents(), &tokens);
    try {
        if (drawing.decoded && drawing.measured)
            tokens.finish();
        else
            *depth = StateDepth{};
    } catch (const std::exception &) {
        *depth = StateDepth{};
    }
    return drawing;
}

struct Style {
    const StandardFace *face;
    double size;
    std::string colour; // "r g b rg"
};

// What the stamping did to one page, for the read-back.
struct PageRecord {
    Drawing drawing;    // its own drawing, as the source gave it
    bool added = false; // a leading and a trailing stream were put around it
};

// The box the page is shown in, by the rule readers follow; set on the page
// when it has no room of its own, so the copy shows the page the number was
// placed on.
PageFrame frameOf(QPDFObjectHandle page)
{
    const std::optional<platform::PageBox> media = boxOf(page.getKey("/MediaBox"));
    const platform::PageBox shown = platform::usablePageBox(media);
    if (!media || !platform::pageBoxHasRoom(*media))
        page.replaceKey("/MediaBox", rectangle(boxFrom(shown)));
    PageFrame frame;
    frame.media = boxFrom(shown);
    if (const auto crop = boxOf(page.getKey("/CropBox")))
        frame.crop = boxFrom(platform::normalisedPageBox(*crop));
    QPDFObjectHandle rotate = page.getKey("/Rotate");
    // Taken modulo a full turn first, so that no value overflows an int.
    const double turn = rotate.isNumber() ? std::fmod(rotate.getNumericValue(), 360.0) : 0.0;
    frame.rotate = std::isfinite(turn) ? static_cast<int>(std::lround(turn)) : 0;
    return frame;
}

// Why a document of which no page can be stamped is refused, when its tree
// counts pages or holds entries for them.
Refusal noPageFound()
{
    return {QStringLiteral("none of its pages can be found in the PDF")};
}

// Stamps every page of `all` (the pages as the list shows them) that can be
// read, in that order, and answers what was done to each. An entry that
// cannot be read at all is passed over as readers pass over it, so the
// pages after it keep the places readers show them in, and is left out of
// the copy; the pages the list shows beyond those stamped are the run's to
// name. The copy's tree holds the pages stamped and counts them.
std::vector<PageRecord> stampPages(QPDF &pdf, const std::vector<QPDFObjectHandle> &all, long long counted,
                                   const StampRequest &o, const Style &style)
{
    std::vector<QPDFObjectHandle> stamped;
    for (QPDFObjectHandle page : all)
        if (page.isDictionary())
            stamped.push_back(page);
    if (stamped.empty())
        throw counted <= 0 && all.empty() ? Refusal{QStringLiteral("it has no pages")} : noPageFound();

    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /" +
                                std::string(style.face->baseFont) + " /Encoding /WinAnsiEncoding >>"));
    FontPlacer fonts(pdf, font);
    const Corner corner = cornerNamed(o.corner);
    const Handling handling = handlingOfRow(o.handling);
    std::map<std::string, QPDFObjectHandle> leading; // equal leading streams are shared

    std::vector<PageRecord> records(stamped.size());
    qint64 number = o.firstNumber;
    for (size_t k = 0; k < stamped.size(); ++k, ++number) {
        QPDFPageObjectHelper helper(stamped[k]);
        QPDFObjectHandle page = helper.getObjectHandle();
        const QString pageName = QString::number(k + 1);

        const PageFrame frame = frameOf(page);
        const std::optional<QByteArray> text = toWinAnsi(numberText(o.prefix, number, o.digits, o.suffix));
        if (!text)
            throw Refusal{
                QStringLiteral("the prefix or suffix holds characters the number's font cannot show")};
        NumberMetrics metrics{textWidth(*style.face, *text, style.size), lineHeight(*style.face, style.size),
                              baselineOffset(*style.face, style.size), style.size};
        const std::optional<Placement> place = placeNumber(frame, corner, handling, metrics);
        if (!place)
            throw Refusal{"page " + pageName + " has no room for the number"};
        if (!place->drawsNumber) {
            records[k].drawing = readPage(page, nullptr);
            continue;
        }

        if (place->boxesChanged) {
            page.replaceKey("/MediaBox", rectangle(place->media));
            page.replaceKey("/CropBox", rectangle(place->crop));
        }
        if (place->content)
            scaleAnnotations(page, *place->content);

        // Spare saves after the page's own frame take the restores it has no
        // save for; as many restores after its drawing close what it leaves
        // open, the spares and the frame, so the number starts from the
        // page's untouched state in every pad mode.
        StateDepth depth;
        records[k].drawing = readPage(page, &depth);
        records[k].added = true;
        const int spare = -depth.lowest();
        std::string before = "q\n";
        if (place->content)
            before += matrix(*place->content) + " cm\n";
        if (place->clip) {
            const Box &c = *place->clip;
            before +=
                num(c.x0) + " " + num(c.y0) + " " + num(c.width()) + " " + num(c.height()) + " re W n\n";
        }
        for (int i = 0; i < spare; ++i)
            before += "q\n";
        std::string restores;
        for (int i = 0; i < spare + depth.last() + 1; ++i)
            restores += "Q\n";
        auto shared = leading.find(before);
        if (shared == leading.end())
            shared =
                leading.emplace(before, pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, before)))
                    .first;

        const std::string name = fonts.place(page);
        const std::string after = "\n" + restores + "q\nBT\n" + name + " " + num(place->fontSize) + " Tf\n" +
                                  style.colour + "\n" + matrix(place->text) + " Tm\n" + hexOf(*text) +
                                  " Tj\nET\nQ\n";
        helper.addPageContents(shared->second, true);
        helper.addPageContents(QPDFObjectHandle::newStream(&pdf, after), false);
    }
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    QPDFObjectHandle count = root.getKey("/Count");
    if (stamped.size() != all.size() || !count.isInteger() ||
        count.getIntValue() != static_cast<long long>(stamped.size()))
        platform::rebuildPageTree(pdf, root, stamped);
    return records;
}

// The version written: the source's header version (a 1.7 file marked with
// extension level 8, which every reader of 1.7 accepts), raised to what its
// encryption needs, since libqpdf's writer drops an encryption that the
// version it is told to write cannot carry.
QString versionToWrite(QPDF &pdf)
{
    QString version = QString::fromStdString(pdf.getPDFVersion());
    if (version == QLatin1String("1.7"))
        version += QStringLiteral(".8");
    return qpdfencryptor::higherversion(version, qpdfencryptor::versionfloorof(pdf));
}

Refusal lostCopy(bool encrypted)
{
    return {encrypted ? QStringLiteral("its copy would not keep its password protection or its pages")
                      : QStringLiteral("its copy does not read back with every page")};
}

void writeCopy(QPDF &pdf, const QString &output, const QString &version)
{
    platform::FileOutputPipeline file(output);
    if (!file.ok())
        throw Refusal{"the copy cannot be written: " + file.reason(), ErrorKind::WriteFailed};
    qpdfencryptor::KeptEncryptionPipeline kept(pdf, &file);
    // The writer gives the copy's table its size only where the trailer has
    // one, which a document whose table was rebuilt as it was read lacks.
    if (!pdf.getTrailer().hasKey("/Size"))
        pdf.getTrailer().replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&kept);
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.setObjectStreamMode(qpdf_o_preserve);
    const QStringList parts = version.split('.');
    writer.forcePDFVersion(parts.mid(0, 2).join('.').toStdString(), parts.size() > 2 ? parts[2].toInt() : 0);
    try {
        writer.write();
    } catch (const std::exception &) {
        if (!file.ok())
            throw Refusal{"the copy cannot be written: " + file.reason(), ErrorKind::WriteFailed};
        throw;
    }
    if (!file.ok())
        throw Refusal{"the copy cannot be written: " + file.reason(), ErrorKind::WriteFailed};
    if (!kept.kept())
        throw lostCopy(true);
}

// The copy read back from its file: it must open with the password that
// opened the source, have every page, keep the source's protection (or lack
// of it), and give each page's own drawing back as the source gave it.
void readBack(const QString &output, const QByteArray &password, const std::vector<PageRecord> &records,
              const std::optional<qpdfencryptor::Protection> &protection)
{
    const Refusal lost = lostCopy(protection.has_value());
    std::unique_ptr<QPDF> copy = quietDocument();
    std::vector<QPDFObjectHandle> pages;
    try {
        copy->processInputSource(
            platform::SteadyFileSource::held(output, platform::nativePath(output).toStdString()),
            password.constData());
        pages = copy->getAllPages();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        throw lost;
    }
    if (pages.size() != records.size() ||
        !qpdfencryptor::keepsprotection(protection, qpdfencryptor::protectionof(*copy)))
        throw lost;
    for (size_t k = 0; k < pages.size(); ++k) {
        const PageRecord &record = records[k];
        std::vector<QPDFObjectHandle> own = pages[k].getPageContents();
        if (record.added) {
            if (own.size() < 2)
                throw lost;
            own = std::vector<QPDFObjectHandle>(own.begin() + 1, own.end() - 1);
        }
        if (!record.drawing.givenBackBy(readDrawing(own)))
            throw Refusal{
                QStringLiteral("page %1 of its copy does not read back as the page it was made from")
                    .arg(k + 1)};
    }
}

// The stamped copy of the file as `reading` reads it.
platform::Result<StampAnswer> stampRead(int input, const QString &password, const QString &output,
                                        const StampRequest &request, Reading &reading)
{
    using R = platform::Result<StampAnswer>;
    try {
        Style style;
        style.face = faceNamed(request.face);
        if (!style.face)
            style.face = &standardFaces().front();
        style.size = request.size;
        style.colour = num(request.red) + " " + num(request.green) + " " + num(request.blue) + " rg";

        const Opened opened = openDocument(input, password, reading);
        QPDF *pdf = opened.shown.pdf.get();
        const QString asIs = QString::fromStdString(pdf->getPDFVersion());
        const QString version = versionToWrite(*pdf);
        const std::optional<qpdfencryptor::Protection> protection = qpdfencryptor::protectionof(*pdf);
        // Readers count no more pages than the document has objects.
        const long long counted =
            std::min<long long>(opened.shown.counted, static_cast<long long>(pdf->getXRefTable().size()));
        const std::vector<PageRecord> records = stampPages(*pdf, opened.shown.pages, counted, request, style);
        writeCopy(*pdf, output, version);
        readBack(output, opened.password, records, protection);
        StampAnswer answer{qint64(records.size()), std::max<qint64>(counted, 0), {}};
        if (version.left(3) != asIs)
            answer.raisedTo = version.left(3);
        return answer;
    } catch (const Refusal &r) {
        return R::failure(r.kind, r.reason);
    } catch (const platform::NoPagesFound &) {
        return R::failure(ErrorKind::Damaged, noPageFound().reason);
    } catch (const QPDFExc &e) {
        if (e.getErrorCode() == qpdf_e_system)
            return R::failure(ErrorKind::NotFound, QStringLiteral("the file cannot be read"));
        return R::failure(ErrorKind::Damaged, QStringLiteral("it is damaged or not a PDF"));
    } catch (const std::bad_alloc &) {
        return R::failure(ErrorKind::TooLarge, QStringLiteral("it needs more memory than there is"));
    } catch (const std::exception &) {
        return R::failure(ErrorKind::Damaged, QStringLiteral("it is damaged or not a PDF"));
    }
}

} // namespace

platform::Result<StampAnswer> stampInto(int input, const QString &password, const QString &output,
                                        const StampRequest &request)
{
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{input};
    Reading reading;
    platform::Result<StampAnswer> stamped = stampRead(input, password, output, request, reading);
    // A read of the file that failed is said as such, whatever it made
    // libqpdf take the file for; a copy made past it is not the file.
    if (reading && reading->readError())
        return platform::Result<StampAnswer>::failure(ErrorKind::Unreadable,
                                                      platform::readErrorWords(reading->readError()));
    return stamped;
}

} // namespace bates
