/*
 * Tidies typed page ranges, expands them into page lists, and decides which pages a caption or
 * watermark rule covers. checkrange clamps each number to the row's page count and gives text
 * back; getpages and threadgetpages turn such text into numbers through one shared expansion. That
 * expansion does no clamping of its own, so text that skipped checkrange can yield pages the
 * document does not have.
 */
#include "convert/pageranges.h"

#include "platform/textnumber.h"

#include <QStringList>

namespace pageranges
{

namespace
{

void appendRun(std::vector<qint64> &pages, qint64 first, qint64 last, qint64 number)
{
    if (first == last) {
        if (pages.size() < maxExpandedPages)
            pages.push_back(number);
        return;
    }
    const qint64 step = first < last ? 1 : -1;
    // The end test follows the push, so the last page is included in either direction: 5-3 gives
    // 5, 4, 3.
    for (qint64 page = first;; page += step) {
        if (pages.size() >= maxExpandedPages)
            return;
        pages.push_back(page);
        if (page == last)
            return;
    }
}

// The shared expansion; the two readers differ only in how a part without
// "-" is taken.
enum class SinglePart { NumericOnly, AnyText };

std::vector<qint64> expand(const QString &range, SinglePart single)
{
    std::vector<qint64> pages;
    // These outlive a part: a piece that is not numeric leaves the earlier value standing, so
    // threadgetpages reads "3,x" as 3, 3.
    qint64 first = 0, last = 0, number = 0;
    for (const QString &part : range.split(',')) {
        const QStringList pieces = part.split('-');
        if (pieces.size() >= 2) {
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                const QString piece = pieces[i].trimmed();
                if (!platform::isNumeric(piece))
                    continue;
                // Each later numeric piece overwrites the end, so 1-4-2 runs from 1 to 2.
                const qint64 value = platform::leadingInteger(piece);
                (i == 0 ? first : last) = value;
                number = value;
            }
            appendRun(pages, first, last, number);
        } else if (single == SinglePart::AnyText) {
            first = last = number = platform::leadingInteger(part);
            appendRun(pages, first, last, number);
        } else {
            if (platform::isNumeric(part))
                number = platform::leadingInteger(part);
            appendRun(pages, number, number, number);
        }
        if (pages.size() >= maxExpandedPages)
            break;
    }
    return pages;
}

} // namespace

QString checkrange(const QString &range, const QString &pageCountText)
{
    const qint64 max = platform::leadingInteger(pageCountText);
    QStringList parts;
    for (const QString &part : range.split(',')) {
        QString out;
        qint64 firstValue = 0;
        const QStringList pieces = part.split('-');
        for (qsizetype j = 0; j < pieces.size(); ++j) {
            const QString piece = pieces[j].trimmed();
            qint64 g;
            if (platform::isNumeric(piece)) {
                g = platform::leadingInteger(piece);
                if (g < 1)
                    g = 1;
                if (g > max)
                    g = max;
            } else {
                // A word in first place means page 1, in a later place the last page: with 10
                // pages "first-last" becomes 1-10.
                g = j == 0 ? 1 : max;
            }
            if (j == 0) {
                firstValue = g;
                out = QString::number(g);
            } else if (g != firstValue) {
                // The comparison uses clamped values: 12-15 against 10 pages gives 10 twice and is
                // written as 10.
                out += '-' + QString::number(g);
            }
        }
        parts << out;
    }
    return parts.join(',');
}

std::vector<qint64> getpages(const QString &range)
{
    return expand(range, SinglePart::AnyText);
}

std::vector<qint64> threadgetpages(const QString &range)
{
    return expand(range, SinglePart::NumericOnly);
}

bool coversAllPages(const std::vector<qint64> &pages, qint64 pageCount)
{
    // The emptiness test must come first, because front() and back() are undefined on an empty
    // vector.
    return !pages.empty() && pages.front() == 1 && pages.back() == pageCount;
}

// Rules are matched by their whole text, ignoring case; an unknown text selects no page. The
// caller supplies islast because the page count is not known here.
bool shouldshowon(const QString &rule, qint64 page, bool islast)
{
    const auto is = [&](const char *name) {
        return rule.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is("Every Page"))
        return true;
    if (is("First Page"))
        return page == 1;
    if (is("Last Page"))
        return islast;
    if (is("Even Pages"))
        return page % 2 == 0;
    if (is("Odd Pages"))
        return page % 2 != 0;
    if (is("Odd Except First Page"))
        return page % 2 != 0 && page > 1;
    if (is("Every Page Except First Page"))
        return page > 1;
    return false;
}

} // namespace pageranges
