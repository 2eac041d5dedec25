#include "lists/runtable.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace lists;

TEST(RunTable, ColumnsAreReorderedAndCopiedUnchanged)
{
    FileListRow row;
    for (int cell = 0; cell < CellCount; ++cell)
        row.cells[size_t(cell)] = QString("c%1").arg(cell);
    row.tag = tiledYes;
    const JobList table = copyToRunTable({row});
    ASSERT_EQ(table.size(), 1u);
    const QStringList expected{"c0",  "c1",  "c2",  "c5",  "c6", "c7", "c8",        "c9",
                               "c10", "c11", "c12", "c13", "c3", "c4", "tiled~yes", "c14"};
    for (int column = 0; column < JobColumnCount; ++column)
        EXPECT_EQ(table[0].columns[size_t(column)], expected[column]) << column;
}

TEST(RunTable, EmptyCellsAndMissingTagsStayEmpty)
{
    FileListRow bare;
    bare.cells[NameCell] = " spaced name.pdf ";
    const JobList table = copyToRunTable({bare, bare});
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].columns[JobName], " spaced name.pdf ");
    for (int column = 1; column < JobColumnCount; ++column)
        EXPECT_TRUE(table[1].columns[size_t(column)].isEmpty()) << column;
    EXPECT_TRUE(copyToRunTable({}).empty());
}
