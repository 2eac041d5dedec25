/*
 * Turns the list's text cells into typed job rows for a run, one for each list row and in the same
 * order.
 */
#include "lists/runtable.h"

#include "platform/textnumber.h"

#include <QDir>

namespace lists
{

QString ConversionJobRow::path() const
{
    // Native separators become "/" first, the form QDir works with: "/docs" and "a.pdf" give
    // "/docs/a.pdf".
    return QDir(QDir::fromNativeSeparators(folder)).filePath(name);
}

JobList copyToRunTable(const std::vector<FileListRow> &rows)
{
    // Any text other than "yes", an empty cell included, counts as no; "YES" counts as yes.
    auto yes = [](const QString &cell) {
        return cell.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
    };
    JobList table;
    table.reserve(rows.size());
    for (const FileListRow &row : rows) {
        const auto &c = row.cells;
        ConversionJobRow job;
        job.name = c[NameCell];
        job.pagecount = platform::leadingInteger(c[PageCountCell]);
        job.pagerange = c[PageRangeCell];
        job.title = c[TitleCell];
        job.subject = c[SubjectCell];
        job.keywords = c[KeywordsCell];
        job.author = c[AuthorCell];
        job.creator = c[CreatorCell];
        job.folder = c[FolderCell];
        job.unlockpassword = c[UnlockPasswordCell];
        job.ispdf = yes(c[IsPdfCell]);
        job.allpages = yes(c[AllPagesCell]);
        // The marker must not reach the run as if it were a folder.
        job.importroot = c[ImportRootCell] == QLatin1String(noImportRoot) ? QString() : c[ImportRootCell];
        job.userpassword = c[UserPasswordCell];
        job.masterpassword = c[MasterPasswordCell];
        job.tiled = row.tag == QLatin1String(tiledYes);
        table.push_back(std::move(job));
    }
    return table;
}

} // namespace lists
