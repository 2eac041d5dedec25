#pragma once
// The copy of the conversion list that a run owns: one row per list row, its
// cells in the order the engines read them. Made when the run starts; the run
// reads only this copy, so later changes to the list never reach it.

#include "lists/filelistrow.h"

#include <QString>
#include <array>
#include <vector>

namespace lists
{

enum JobColumn {
    JobName = 0,
    JobPageCount,
    JobPageRange,
    JobTitle,
    JobSubject,
    JobKeywords,
    JobAuthor,
    JobFolder,
    JobUnlockPassword,
    JobIsPdf,
    JobAllPages,
    JobImportRoot,
    JobUserPassword,
    JobMasterPassword,
    JobTag,
    JobCreator,
    JobColumnCount
};

struct ConversionJobRow {
    std::array<QString, JobColumnCount> columns;
};

using JobList = std::vector<ConversionJobRow>;

// Copies the rows, cells unchanged; the last row index a run loops to is
// size() - 1.
JobList copyToRunTable(const std::vector<FileListRow> &rows);

} // namespace lists
