#include "lists/runtable.h"

namespace lists
{

JobList copyToRunTable(const std::vector<FileListRow> &rows)
{
    static constexpr Cell source[] = {NameCell,           PageCountCell,     PageRangeCell, TitleCell,
                                      SubjectCell,        KeywordsCell,      AuthorCell,    FolderCell,
                                      UnlockPasswordCell, IsPdfCell,         AllPagesCell,  ImportRootCell,
                                      UserPasswordCell,   MasterPasswordCell};
    JobList table;
    table.reserve(rows.size());
    for (const FileListRow &row : rows) {
        ConversionJobRow job;
        for (int column = 0; column < JobTag; ++column)
            job.columns[size_t(column)] = row.cells[size_t(source[column])];
        job.columns[JobTag] = row.tag;
        job.columns[JobCreator] = row.cells[CreatorCell];
        table.push_back(std::move(job));
    }
    return table;
}

} // namespace lists
