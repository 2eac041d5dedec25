#include "convert/sourcedocument.h"

#include "convert/colortest.h"
#include "lists/runtable.h"
#include "platform/jpegreader.h"
#include "platform/pdfdocument.h"
#include "platform/pngreader.h"
#include "platform/tiffreader.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace convert
{

using platform::ErrorKind;
using platform::Result;

namespace
{

constexpr int kTooSmallSide = 50;
constexpr int kDefaultDpi = 72; // a picture that states no resolution

int wholeDpi(double value, int unit)
{
    // A resolution per centimetre is turned into one per inch.
    const double perInch = unit == 3 ? value * 2.54 : value;
    if (!std::isfinite(perInch) || perInch < 1)
        return kDefaultDpi;
    return int(std::min(perInch, 1.0e6));
}

QString blankAsSpace(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral(" ") : text;
}

Result<SourcePage> fail(ErrorKind kind, const QString &name)
{
    switch (kind) {
    case ErrorKind::NotFound:
        return Result<SourcePage>::failure(kind, name + " could not be found");
    case ErrorKind::TooLarge:
        return Result<SourcePage>::failure(kind, name + " is too large to be loaded");
    case ErrorKind::Stopped:
        return Result<SourcePage>::failure(kind, name + " was not loaded: the run was stopped");
    default:
        return Result<SourcePage>::failure(kind, SourceDocument::unsupportedLine(name));
    }
}

} // namespace

// The one place where a PDF page becomes a picture. Pages render in this
// process for now; rendering moves into the page helper process once it
// stands, so that a hostile page cannot end the application.
Result<QImage> renderPdfPage(const platform::PdfDocument &document, int index, double dpi,
                             const std::atomic<bool> *abandon)
{
    if (double(document.pageSize(index).width()) <= 0)
        return Result<QImage>::failure(ErrorKind::Damaged, QStringLiteral("The page does not exist"));
    QImage image = document.renderPage(index, dpi, abandon);
    if (abandon && *abandon)
        return Result<QImage>::failure(ErrorKind::Stopped, QStringLiteral("The run was stopped"));
    if (image.isNull())
        return Result<QImage>::failure(ErrorKind::Damaged, QStringLiteral("The page cannot be drawn"));
    return image;
}

struct SourceDocument::Pdf {
    platform::PdfDocument document;
};

SourceKind sourceKind(const QString &name)
{
    const QString suffix = name.section('.', -1).toLower();
    if (!name.contains('.'))
        return SourceKind::Unknown;
    if (suffix == "jpg" || suffix == "jpeg" || suffix == "jpe" || suffix == "jfif")
        return SourceKind::Jpeg;
    if (suffix == "tif" || suffix == "tiff")
        return SourceKind::Tiff;
    if (suffix == "png")
        return SourceKind::Png;
    if (suffix == "pdf")
        return SourceKind::Pdf;
    return SourceKind::Unknown;
}

QString SourceDocument::unsupportedLine(const QString &name)
{
    return name + " is not a Supported Image Format";
}

SourceDocument::SourceDocument(SourceDocument &&) noexcept = default;
SourceDocument &SourceDocument::operator=(SourceDocument &&) noexcept = default;
SourceDocument::~SourceDocument() = default;

Result<SourceDocument> SourceDocument::open(const lists::ConversionJobRow &row)
{
    return open(row.folder, row.name, row.unlockpassword);
}

Result<SourceDocument> SourceDocument::open(const QString &folder, const QString &name,
                                            const QString &unlockPassword)
{
    using R = Result<SourceDocument>;
    SourceDocument doc;
    doc.m_name = name;
    doc.m_path = QDir(QDir::fromNativeSeparators(folder)).filePath(name);
    doc.m_kind = sourceKind(name);
    if (doc.m_kind == SourceKind::Unknown)
        return R::failure(ErrorKind::Unsupported, unsupportedLine(name));
    if (!QFileInfo(doc.m_path).isFile())
        return R::failure(ErrorKind::NotFound, name + " could not be found");

    switch (doc.m_kind) {
    case SourceKind::Tiff: {
        const platform::TiffProbe probe = platform::probeTiff(doc.m_path);
        if (!probe.ok)
            return R::failure(ErrorKind::Damaged, unsupportedLine(name));
        doc.m_pageCount = probe.pageCount;
        break;
    }
    case SourceKind::Pdf: {
        auto pdf = std::make_unique<Pdf>(Pdf{platform::PdfDocument::open(doc.m_path)});
        if (!pdf->document.isOpen())
            return R::failure(ErrorKind::Damaged, unsupportedLine(name));
        if (pdf->document.isLocked()) {
            if (unlockPassword.isEmpty())
                return R::failure(ErrorKind::Locked, name + " is locked and no password was given for it");
            if (!pdf->document.unlock(unlockPassword))
                return R::failure(ErrorKind::WrongPassword,
                                  "The password stored for " + name + " does not open it");
        }
        doc.m_pageCount = pdf->document.pageCount();
        if (doc.m_pageCount < 1)
            return R::failure(ErrorKind::Damaged, unsupportedLine(name));
        doc.m_pdf = std::move(pdf);
        break;
    }
    default:
        doc.m_pageCount = 1;
        break;
    }
    return doc;
}

Result<SourcePage> SourceDocument::page(int n, double pdfDpi, const std::atomic<bool> *abandon) const
{
    if (abandon && *abandon)
        return fail(ErrorKind::Stopped, m_name);
    if (n < 1 || n > m_pageCount)
        return Result<SourcePage>::failure(ErrorKind::NotFound,
                                           QStringLiteral("%1 has no page %2").arg(m_name).arg(n));
    SourcePage page;
    switch (m_kind) {
    case SourceKind::Jpeg: {
        auto read = platform::readJpeg(m_path, kMaxPageSide);
        if (!read)
            return fail(read.kind(), m_name);
        page.image = std::move(read.value().image);
        page.dpi = read->dpi > 0 ? wholeDpi(read->dpi, 2) : kDefaultDpi;
        page.ocopyright = blankAsSpace(read->copyright);
        page.ispdfcolor = isColorPicture(page.image);
        break;
    }
    case SourceKind::Png: {
        auto read = platform::readPng(m_path, kMaxPageSide);
        if (!read)
            return fail(read.kind(), m_name);
        page.image = std::move(read).value();
        page.ispdfcolor = isColorPicture(page.image);
        break;
    }
    case SourceKind::Tiff: {
        platform::TiffPage read = platform::readTiffPage(m_path, n - 1, kMaxPageSide, true);
        if (read.image.isNull()) {
            const bool tooLarge = read.error.contains(QLatin1String("too large"));
            return fail(read.missing ? ErrorKind::NotFound
                        : tooLarge   ? ErrorKind::TooLarge
                                     : ErrorKind::Damaged,
                        m_name);
        }
        page.image = std::move(read.image);
        page.dpi = read.xResolution > 0 ? wholeDpi(read.xResolution, read.resolutionUnit) : kDefaultDpi;
        page.ispdfcolor = read.bitsPerSample > 1;
        page.toosmall = read.width < kTooSmallSide || read.height < kTooSmallSide;
        page.ocopyright = blankAsSpace(read.copyright);
        break;
    }
    case SourceKind::Pdf: {
        auto rendered = renderPdfPage(m_pdf->document, n - 1, pdfDpi, abandon);
        if (!rendered)
            return fail(rendered.kind(), m_name);
        page.image = std::move(rendered).value();
        page.dpi = int(pdfDpi);
        page.ispdfcolor = isColorPicture(page.image);
        break;
    }
    case SourceKind::Unknown:
        return fail(ErrorKind::Unsupported, m_name);
    }
    return page;
}

} // namespace convert
