#include "bates/stamper.h"

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include "bates/fontmetrics.h"
#include "bates/numbertext.h"
#include "bates/placement.h"
#include "bates/savefilepipeline.h"
#include "pdf/compress.h"
#include "platform/filenames.h"
#include "platform/unpackmeasure.h"

#include <QFile>
#include <cmath>
#include <map>
#include <memory>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_QPDFTokenizer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <set>
#include <stdexcept>

namespace bates
{

namespace
{

// A failure of one document, thrown inside this file only.
struct Refusal {
    QString reason;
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

std::optional<Box> boxOf(QPDFObjectHandle value)
{
    if (!value.isRectangle())
        return std::nullopt;
    const QPDFObjectHandle::Rectangle r = value.getArrayAsRectangle();
    return Box{r.llx, r.lly, r.urx, r.ury}.normalised();
}

QPDFObjectHandle rectangle(const Box &b)
{
    return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(b.x0, b.y0, b.x1, b.y1));
}

std::unique_ptr<QPDF> openOnce(const QByteArray &path, const QByteArray &password)
{
    auto pdf = std::make_unique<QPDF>();
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    pdf->setLogger(logger);
    pdf->setSuppressWarnings(true);
    pdf->processFile(path.constData(), password.constData());
    return pdf;
}

// Opens the document with the password as UTF-8 and, for the older
// encryption that takes single-byte passwords, as Latin-1.
std::unique_ptr<QPDF> openDocument(const QString &source, const QString &password)
{
    const QByteArray path = platform::nativePath(source);
    const QByteArray utf8 = password.toUtf8();
    try {
        return openOnce(path, utf8);
    } catch (const QPDFExc &e) {
        if (e.getErrorCode() != qpdf_e_password)
            throw;
        const QByteArray latin1 = password.toLatin1();
        if (latin1 == utf8 || QString::fromLatin1(latin1) != password)
            throw Refusal{password.isEmpty() ? QStringLiteral("it is locked and no password was given")
                                             : QStringLiteral("the password does not open it")};
        try {
            return openOnce(path, latin1);
        } catch (const QPDFExc &again) {
            if (again.getErrorCode() == qpdf_e_password)
                throw Refusal{QStringLiteral("the password does not open it")};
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
        const std::optional<Box> rect = boxOf(annot.getKey("/Rect"));
        if (rect)
            annot.replaceKey("/Rect", rectangle(mappedBox(*rect, content)));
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

// Unpacked data is read no further than this. A few kilobytes of Flate can
// unpack to gigabytes, and libqpdf holds an object stream, or a page's drawing
// while it is read through, whole in memory.
constexpr qint64 kMaxUnpackedBytes = 128LL * 1024 * 1024;

// Refuses a document with an object stream that unpacks past the limit,
// before anything reads an object from it.
void refuseObjectStreamBombs(QPDF &pdf)
{
    if (!unpackmeasure::objectStreamsFit(pdf, kMaxUnpackedBytes, qpdf_dl_generalized))
        throw Refusal{QStringLiteral("part of it unpacks to more than %1 MB").arg(kMaxUnpackedBytes >> 20)};
}

// A page whose drawing cannot be read through, or unpacks past the limit, is
// taken as balanced: it is stamped as any other. Its streams go to the
// tokenizer one by one (libqpdf's own content reader gathers them whole
// first), so that the limit holds while they unpack.
StateDepth stateDepthOf(QPDFPageObjectHelper &page)
{
    StateDepth depth;
    Pl_Discard discard;
    try {
        Pl_QPDFTokenizer tokens("page drawing", &depth, &discard);
        unpackmeasure::CountingPipeline limit(kMaxUnpackedBytes, &tokens);
        for (QPDFObjectHandle &stream : page.getObjectHandle().getPageContents()) {
            if (!stream.pipeStreamData(&limit, 0, qpdf_dl_specialized) || limit.over())
                return StateDepth{};
            // Streams of a page's drawing are read as if joined by a line end.
            limit.write(reinterpret_cast<unsigned char const *>("\n"), 1);
        }
        tokens.finish();
    } catch (const std::exception &) {
        return StateDepth{};
    }
    return depth;
}

struct Style {
    const StandardFace *face;
    double size;
    std::string colour; // "r g b rg"
};

// Stamps every page; answers the page count.
qint64 stampPages(QPDF &pdf, const BatesOptions &o, qint64 firstNumber, const Style &style)
{
    QPDFPageDocumentHelper pages(pdf);
    pdf.pushInheritedAttributesToPage();
    const std::vector<QPDFPageObjectHelper> all = pages.getAllPages();
    if (all.empty())
        throw Refusal{QStringLiteral("it has no pages")};

    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /" +
                                std::string(style.face->baseFont) + " /Encoding /WinAnsiEncoding >>"));
    FontPlacer fonts(pdf, font);
    const Corner corner = cornerNamed(o.mbalignment);
    const Handling handling = handlingOfRow(o.mbpagemanipulation);
    std::map<std::string, QPDFObjectHandle> leading; // equal leading streams are shared

    qint64 number = firstNumber;
    for (size_t k = 0; k < all.size(); ++k, ++number) {
        QPDFPageObjectHelper helper = all[k];
        QPDFObjectHandle page = helper.getObjectHandle();
        const QString pageName = QString::number(k + 1);
        if (!page.isDictionary())
            throw Refusal{"page " + pageName + " cannot be read"};

        PageFrame frame;
        frame.media = boxOf(page.getKey("/MediaBox")).value_or(Box{0, 0, 612, 792});
        frame.crop = boxOf(page.getKey("/CropBox"));
        QPDFObjectHandle rotate = page.getKey("/Rotate");
        // Taken modulo a full turn first, so that no value overflows an int.
        const double turn = rotate.isNumber() ? std::fmod(rotate.getNumericValue(), 360.0) : 0.0;
        frame.rotate = std::isfinite(turn) ? static_cast<int>(std::lround(turn)) : 0;

        const std::optional<QByteArray> text =
            toWinAnsi(numberText(o.mbprefix, number, o.mbnoofdigits, o.mbsuffix));
        if (!text)
            throw Refusal{
                QStringLiteral("the prefix or suffix holds characters the number's font cannot show")};
        NumberMetrics metrics{textWidth(*style.face, *text, style.size), lineHeight(*style.face, style.size),
                              baselineOffset(*style.face, style.size), style.size};
        const std::optional<Placement> place = placeNumber(frame, corner, handling, metrics);
        if (!place)
            throw Refusal{"page " + pageName + " has no room for the number"};
        if (!place->drawsNumber)
            continue;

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
        const StateDepth depth = stateDepthOf(helper);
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
    return qint64(all.size());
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

// The copy still under its temporary name, read back: it must open with the
// password, have every page and be encrypted exactly when the source is.
bool copyHolds(const platform::PendingFile &file, const QString &password, qint64 pages, bool encrypted)
{
    const qpdfencryptor::PdfFacts facts = qpdfencryptor::readpdffacts(file.temporaryPath(), password);
    return facts.opened && facts.pages == pages && facts.encrypted == encrypted;
}

void writeCopy(QPDF &pdf, const QString &output, const QString &version, const QString &password,
               qint64 pages)
{
    const bool encrypted = pdf.isEncrypted();
    platform::PendingFile file(output);
    if (const platform::Status made = file.create(); !made)
        throw Refusal{"the copy cannot be written: " + platform::failureReason(made.error())};
    SaveFilePipeline pipe(file);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipe);
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.setObjectStreamMode(qpdf_o_preserve);
    const QStringList parts = version.split('.');
    writer.forcePDFVersion(parts.mid(0, 2).join('.').toStdString(), parts.size() > 2 ? parts[2].toInt() : 0);
    writer.write();
    if (pipe.failed())
        throw Refusal{"the copy cannot be written: " + pipe.reason()};
    if (!copyHolds(file, password, pages, encrypted)) {
        file.discard();
        throw Refusal{encrypted
                          ? QStringLiteral("its copy would not keep its password protection or its pages")
                          : QStringLiteral("its copy does not read back with every page")};
    }
    // The name the options give: an earlier copy of that name is replaced.
    if (const auto published = file.publish(); !published)
        throw Refusal{"the copy cannot be written: " + platform::failureReason(published.error())};
}

} // namespace

StampResult stampDocument(const QString &source, const QString &password, const QString &output,
                          const BatesOptions &options, qint64 firstNumber)
{
    try {
        Style style;
        style.face = faceNamed(options.mbfonttype);
        if (!style.face)
            style.face = &standardFaces().front();
        style.size = options.mbfontsize > 0 ? double(options.mbfontsize) : 12.0;
        const QColor c = options.mbfontcolor.toRgb();
        style.colour = num(c.redF()) + " " + num(c.greenF()) + " " + num(c.blueF()) + " rg";

        std::unique_ptr<QPDF> pdf = openDocument(source, password);
        refuseObjectStreamBombs(*pdf);
        const QString asIs = QString::fromStdString(pdf->getPDFVersion());
        const QString version = versionToWrite(*pdf);
        const qint64 pages = stampPages(*pdf, options, firstNumber, style);
        writeCopy(*pdf, output, version, password, pages);
        Stamped stamped{pages, {}};
        if (version.left(3) != asIs)
            stamped.raisedTo = version.left(3);
        return stamped;
    } catch (const Refusal &r) {
        return StampFailure{r.reason};
    } catch (const QPDFExc &e) {
        if (e.getErrorCode() == qpdf_e_system)
            return StampFailure{QStringLiteral("the file cannot be read")};
        return StampFailure{QStringLiteral("it is damaged or not a PDF")};
    } catch (const std::bad_alloc &) {
        return StampFailure{QStringLiteral("it needs more memory than there is")};
    } catch (const std::exception &) {
        return StampFailure{QStringLiteral("it is damaged or not a PDF")};
    }
}

} // namespace bates
