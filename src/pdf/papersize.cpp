/*
 * Looks a paper name up in one fixed table and returns either its points as they stand or its
 * 300-dpi pixels converted to the wanted resolution. Both lookups share one name search.
 */
#include "pdf/papersize.h"

#include <cmath>

namespace qpdfencryptor
{
namespace
{
struct PaperRow {
    const char *name;
    pagedimensions points;    // height, width
    pagedimensions pixels300; // height, width
};

// Order is the order of comparison.
constexpr PaperRow kPapers[] = {
    {"B5", {709, 499}, {2953, 2079}},     {"A5", {595, 420}, {2480, 1754}},
    {"A4", {842, 595}, {3508, 2480}},     {"B4", {1001, 709}, {4169, 2953}},
    {"A3", {1191, 842}, {4960, 3508}},    {"Letter", {792, 612}, {3300, 2550}},
    {"Legal", {1008, 612}, {4200, 2550}},
};

// The pointer refers to the static table, so it stays valid; null means the name is no known
// paper.
const PaperRow *findPaper(const QString &name)
{
    const QString trimmed = name.trimmed();
    for (const PaperRow &row : kPapers) {
        if (trimmed.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

qint64 scaled(qint64 base300, qint64 dpi)
{
    // A4's width of 2480 at 72 dpi is 595.2 and gives 595; at 300 dpi the table value comes back.
    return static_cast<qint64>(std::llround(static_cast<double>(base300) / 300.0 * static_cast<double>(dpi)));
}
} // namespace

pagedimensions getpagesize(const QString &name)
{
    const PaperRow *row = findPaper(name);
    return row ? row->points : pagedimensions{};
}

pagedimensions getpdfpagesize(const QString &name, qint64 dpi)
{
    const PaperRow *row = findPaper(name);
    if (!row)
        return {};
    // Height comes first, as in the struct; swapped values would still compile and turn the paper
    // on its side.
    return {scaled(row->pixels300.height, dpi), scaled(row->pixels300.width, dpi)};
}

} // namespace qpdfencryptor
