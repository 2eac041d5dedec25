/*
 * Checks how copyToRunTable turns rows of text cells into typed jobs: the page count becomes a
 * number, yes/no cells and the tile tag become booleans, and the other cells checked here stay
 * text.
 */
#include "lists/runtable.h"

#include <gtest/gtest.h>

using namespace lists;

TEST(RunTable, CellsBecomeTypedFields)
{
    FileListRow row;
    // Gives each cell its own index as text, so a field filled from the wrong column shows up:
    // pagerange has to be c2 and importroot c13.
    for (int cell = 0; cell < CellCount; ++cell)
        row.cells[size_t(cell)] = QString("c%1").arg(cell);
    row.cells[PageCountCell] = "12";
    row.cells[IsPdfCell] = "yes";
    row.cells[AllPagesCell] = "no";
    row.cells[FolderCell] = "/docs/in";
    row.tag = tiledYes;
    const JobList table = copyToRunTable({row});
    ASSERT_EQ(table.size(), 1u);
    const ConversionJobRow &job = table[0];
    EXPECT_EQ(job.name, "c0");
    EXPECT_EQ(job.pagecount, 12);
    EXPECT_EQ(job.pagerange, "c2");
    EXPECT_EQ(job.userpassword, "c3");
    EXPECT_EQ(job.masterpassword, "c4");
    EXPECT_EQ(job.title, "c5");
    EXPECT_EQ(job.subject, "c6");
    EXPECT_EQ(job.keywords, "c7");
    EXPECT_EQ(job.author, "c8");
    EXPECT_EQ(job.folder, "/docs/in");
    EXPECT_EQ(job.unlockpassword, "c10");
    EXPECT_TRUE(job.ispdf);
    EXPECT_FALSE(job.allpages);
    EXPECT_EQ(job.importroot, "c13");
    EXPECT_EQ(job.creator, "c14");
    EXPECT_TRUE(job.tiled);
    EXPECT_EQ(job.path(), "/docs/in/c0");
}

TEST(RunTable, EmptyCellsMarkersAndMissingTagsGiveEmptyValues)
{
    FileListRow bare;
    bare.cells[NameCell] = " spaced name.pdf ";
    // The marker means that there is no root, and has to come out as an empty string, not as its
    // own text.
    bare.cells[ImportRootCell] = noImportRoot;
    bare.cells[PageCountCell] = "not a number";
    const JobList table = copyToRunTable({bare, bare});
    ASSERT_EQ(table.size(), 2u);
    // Checks the second of two equal rows, so a copy that fills just the first one fails.
    const ConversionJobRow &job = table[1];
    EXPECT_EQ(job.name, " spaced name.pdf ");
    EXPECT_EQ(job.pagecount, 0);
    EXPECT_TRUE(job.importroot.isEmpty());
    EXPECT_TRUE(job.unlockpassword.isEmpty());
    EXPECT_FALSE(job.ispdf);
    EXPECT_FALSE(job.tiled);
    EXPECT_TRUE(copyToRunTable({}).empty());
}
