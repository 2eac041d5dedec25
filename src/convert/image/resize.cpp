/*
 * Turns a resizing method and a page size into a target size, words the outcome as a status line,
 * and redraws the page. planResize matches the method against the factor tables, then the named
 * rules, and checks whatever came out against the size limits in one place. A refused plan still
 * holds the refused target, because resizeLine prints it; so `usable` must be read before the
 * plan's size is handed to resample.
 */
#include "convert/image/resize.h"

#include "convert/sourcedocument.h"
#include "pdf/papersize.h"
#include "platform/imageprobe.h"

#include <cmath>
#include <limits>

namespace convert::image
{

namespace
{

qint64 rounded(double value)
{
    return std::llround(value);
}

bool is(const QString &method, const char *text)
{
    return method.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
}

struct Factor {
    const char *text;
    double factor;
};

// Factors of the list that are not whole numbers.
constexpr Factor fractionFactors[] = {{"3/4x", 0.75}, {"1.2x", 1.2}, {"1.5x", 1.5}, {"2.5x", 2.5},
                                      {"3.5x", 3.5},  {"4.5x", 4.5}, {"1/2x", 0.5}, {"1/4x", 0.25}};
// Kept apart from the fractions so that these sizes are multiplied as integers, with no rounding.
struct WholeFactor {
    const char *text;
    qint64 factor;
};
constexpr WholeFactor wholeFactors[] = {{"2x", 2}, {"3x", 3}, {"4x", 4}, {"5x", 5}};

// Shrinks to fit the given maximum(s), never enlarging; the proportions come
// from the source size, held as 32-bit ratios.
void fitWithin(qint64 width, qint64 height, qint64 maxWidth, qint64 maxHeight, ResizePlan &plan)
{
    // Both divisions need sides above zero, which the caller checks. A 2000x3000 page limited to a
    // width of 1000 has a `tall` of 1.5 and becomes 1000x1500.
    const float tall = float(double(height) / double(width));
    const float wide = float(double(width) / double(height));
    // The pass count ends the loop whatever the rounding does to the other side.
    for (int pass = 0; pass < 3 && (plan.width > maxWidth || plan.height > maxHeight); ++pass) {
        if (maxWidth < plan.width) {
            plan.width = maxWidth;
            plan.height = rounded(double(tall) * double(maxWidth));
        }
        if (maxHeight < plan.height) {
            plan.height = maxHeight;
            plan.width = rounded(double(wide) * double(maxHeight));
        }
    }
}

// Typed-in limits times the zoom may pass any size; past the 64-bit range
// the product stays at its end, which the size check refuses all the same.
qint64 saturatedProduct(qint64 a, qint64 b)
{
    qint64 product = 0;
    if (!__builtin_mul_overflow(a, b, &product))
        return product;
    // An overflow means neither factor is 0, so their signs alone tell which end the product
    // passed.
    return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

} // namespace

ResizePlan planResize(qint64 width, qint64 height, const ResizeOptions &options, qint64 pageDpi)
{
    ResizePlan plan;
    plan.width = width;
    plan.height = height;
    const QString &method = options.method;
    bool matched = false;
    for (const Factor &f : fractionFactors)
        if (!matched && is(method, f.text)) {
            plan.width = rounded(double(width) * f.factor);
            plan.height = rounded(double(height) * f.factor);
            matched = true;
        }
    for (const WholeFactor &f : wholeFactors)
        if (!matched && is(method, f.text)) {
            plan.width = width * f.factor;
            plan.height = height * f.factor;
            matched = true;
        }
    // Divided by 3 because a third has no exact double to put in the table: 1000 gives 333.
    if (!matched && is(method, "1/3x")) {
        plan.width = rounded(double(width) / 3.0);
        plan.height = rounded(double(height) / 3.0);
        matched = true;
    } else if (!matched && is(method, "By Percentage")) {
        // 150 percent of 1001 is 1501.5, which becomes 1502. A percentage of 0 gives a size of 0,
        // which the check below marks as not usable.
        plan.width = rounded(double(width * options.percentage) / 100.0);
        plan.height = rounded(double(height * options.percentage) / 100.0);
        matched = true;
    } else if (!matched && is(method, "By Paper Size")) {
        // Returns with `reported` still false, so the page keeps its size and gets no status line;
        // pageShape also reads that flag to tell whether the run resizes.
        if (is(options.paperSize, "As Is"))
            return plan;
        const qint64 dpi = options.dotsPerInch != 0 ? options.dotsPerInch : pageDpi;
        const auto paper = options.paperInPoints ? qpdfencryptor::getpagesize(options.paperSize)
                                                 : qpdfencryptor::getpdfpagesize(options.paperSize, dpi);
        plan.paperWidth = paper.width;
        plan.paperHeight = paper.height;
        plan.paperUsed = true;
        // The paper is turned to follow the page: 595x842 paper gives a 3000x2000 page the target
        // 842x595. A square page takes it upright, and paperWidth and paperHeight stay unturned.
        // The page's proportions are not kept.
        const bool landscape = height < width;
        plan.width = landscape ? paper.height : paper.width;
        plan.height = landscape ? paper.width : paper.height;
        matched = true;
    } else if (!matched && is(method, "Downsize By Pixels")) {
        // Two given sides are taken as they stand, even if that stretches or enlarges the page.
        // With one side missing, the page's own side stands in as that limit, so only the given
        // one shrinks it; with both missing the size is unchanged.
        if (options.pixelWidth != 0 && options.pixelHeight != 0) {
            plan.width = options.pixelWidth;
            plan.height = options.pixelHeight;
        } else if (width > 0 && height > 0) {
            fitWithin(width, height, options.pixelWidth != 0 ? options.pixelWidth : width,
                      options.pixelHeight != 0 ? options.pixelHeight : height, plan);
        }
        // The zoom comes after the fit, so it can pass the typed limits: 1000x1500 with a zoom of
        // 2 ends at 2000x3000.
        plan.width = saturatedProduct(plan.width, options.downsizeZoom);
        plan.height = saturatedProduct(plan.height, options.downsizeZoom);
        matched = true;
    }
    // An unknown method leaves the page's size and stays unreported.
    if (!matched)
        return plan;
    // Set before the checks, so that a refused target still gets its status line.
    plan.reported = true;
    if (plan.width < 1 || plan.height < 1) {
        // The order matters: the area is multiplied only once both sides are known to be within
        // kMaxPageSide. The area limit is 268435456 pixels, which 16384x16384 meets exactly and
        // does not exceed.
        plan.usable = false;
    } else if (plan.width > kMaxPageSide || plan.height > kMaxPageSide ||
               plan.width * plan.height > kMaxResizedBytes / 4) {
        plan.usable = false;
        plan.tooLarge = true;
    }
    return plan;
}

QString resizeLine(const QString &displayName, qint64 width, qint64 height, const ResizePlan &plan)
{
    if (!plan.reported)
        return {};
    // Asked before `usable`, which is false for a too large plan as well; the other way round this
    // wording would never be reached.
    if (plan.tooLarge)
        return QStringLiteral(
                   "Resizing %1 to %2x%3 is larger than a picture can be: it keeps its size of %4x%5")
            .arg(displayName)
            .arg(plan.width)
            .arg(plan.height)
            .arg(width)
            .arg(height);
    if (!plan.usable)
        return QStringLiteral("Resizing %1 to %2x%3 gives no picture: it keeps its size of %4x%5")
            .arg(displayName)
            .arg(plan.width)
            .arg(plan.height)
            .arg(width)
            .arg(height);
    return QStringLiteral("Resizing %1 from %2x%3 to %4x%5")
        .arg(displayName)
        .arg(width)
        .arg(height)
        .arg(plan.width)
        .arg(plan.height);
}

QImage resample(const QImage &page, qint64 width, qint64 height)
{
    // Flattened before the size is compared, so a page that already fits comes back opaque too.
    const QImage opaque = platform::opaqueOnWhite(page);
    if (opaque.width() == width && opaque.height() == height)
        return opaque;
    // The proportions were settled by the plan, so the page is stretched to exactly this size. The
    // casts to int count on a size that passed planResize's limits.
    return opaque.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace convert::image
