// The dates a pattern reads of a file: its own, a link's own, none when gone.
#include "rename/filefacts.h"

#include "support/qstringprint.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace renamer;

namespace
{

TEST(FileFacts, DatesOfTheFileItselfNeverOfWhatALinkPointsTo)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QDateTime march5(QDate(2024, 3, 5), QTime(14, 7, 9));
    ASSERT_TRUE(file.setFileTime(march5, QFileDevice::FileModificationTime));
    file.close();

    const FileFacts facts = fileFacts(file.fileName());
    EXPECT_EQ(facts.name, "a.txt");
    EXPECT_EQ(facts.modified, march5);
    // Birth time where the file system keeps one (after the modification
    // date set above), else the modification date; as statx tells it here.
    struct statx born {
    };
    ASSERT_EQ(statx(AT_FDCWD, QFile::encodeName(file.fileName()).constData(), 0, STATX_BTIME, &born), 0);
    const QDateTime expected = (born.stx_mask & STATX_BTIME)
                                   ? QDateTime::fromMSecsSinceEpoch(qint64(born.stx_btime.tv_sec) * 1000 +
                                                                    born.stx_btime.tv_nsec / 1000000)
                                   : march5;
    EXPECT_EQ(facts.created, expected);
    EXPECT_GE(facts.created, march5);

    ASSERT_TRUE(QFile::link(file.fileName(), dir.filePath("link")));
    const FileFacts link = fileFacts(dir.filePath("link"));
    EXPECT_EQ(link.name, "link");
    EXPECT_NE(link.modified, march5);

    const FileFacts gone = fileFacts(dir.filePath("gone.txt"));
    EXPECT_EQ(gone.name, "gone.txt");
    EXPECT_FALSE(gone.created.isValid());
    EXPECT_FALSE(gone.modified.isValid());
}

} // namespace
