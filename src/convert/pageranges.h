#pragma once
// The page-range text of a list row and its readers, and the page rules of the
// caption and the watermark. Pure functions.
//
// A range text is made of parts separated by ","; a part is one number, or
// numbers joined by "-" meaning the pages from the first to the last, counted
// up or down. Pages are numbered from 1.

#include <QString>
#include <vector>

namespace pageranges
{

// The list's tidy form of a typed range against the row's page-count text:
// numbers raised to 1 and lowered to the page count, words turned into the
// first or last page, blanks dropped, repeated ends of a part dropped.
QString checkrange(const QString &range, const QString &pageCountText);

// The pages of a tidied range as the list reads it.
std::vector<qint64> getpages(const QString &range);

// The pages of a row's range as a conversion run reads it.
std::vector<qint64> threadgetpages(const QString &range);

// The all-pages flag of a list row: the range starts at page 1 and ends at the
// last page (the pages between are not looked at).
bool coversAllPages(const std::vector<qint64> &pages, qint64 pageCount);

// Whether a caption or watermark with this page rule goes on the page.
bool shouldshowon(const QString &rule, qint64 page, bool islast);

// No range expands to more pages than this; the rest of the text is dropped.
inline constexpr size_t maxExpandedPages = 1000000;

} // namespace pageranges
