// Page-range texts as a list row holds them: the first line is the range,
// the rest the row's page-count text.
#include "convert/pageranges.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = text.indexOf(u'\n');
    const QString range = cut < 0 ? text : text.left(cut);
    const QString count = cut < 0 ? QString() : text.mid(cut + 1);
    const QString tidy = pageranges::checkrange(range, count);
    const std::vector<qint64> pages = pageranges::getpages(tidy);
    const std::vector<qint64> run = pageranges::threadgetpages(range);
    if (pages.size() > pageranges::maxExpandedPages || run.size() > pageranges::maxExpandedPages)
        __builtin_trap();
    pageranges::coversAllPages(pages, qint64(size));
    pageranges::shouldshowon(range, qint64(size % 50), size % 2 == 0);
    return 0;
}
