// The dates a pattern reads of a file: its own, a link's own, none when gone.
#include "rename/filefacts.h"

#include "platform/filecalls.h"
#include "support/qstringprint.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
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

// The facts of a list's files asked for a folder's few hundred at a time are
// each file's own, as asked for alone: in the list's order, across
// folders, for a link and for a file that is gone; on a share, with no call
// for a file alone.
TEST(FileFacts, AskedForManyAtATimeAreEachFilesOwn)
{
    QTemporaryDir dir;
    QTemporaryDir other;
    const QDateTime first(QDate(2023, 1, 2), QTime(3, 4, 5));
    QStringList paths;
    for (int i = 0; i < 300; ++i) {
        QFile file(dir.filePath(QStringLiteral("f%1.txt").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setFileTime(first.addSecs(i), QFileDevice::FileModificationTime));
        paths << file.fileName();
    }
    QFile apart(other.filePath("apart.txt"));
    ASSERT_TRUE(apart.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(paths[7], dir.filePath("link")));
    paths.insert(280, apart.fileName());
    paths << dir.filePath("link") << dir.filePath("gone.txt");

    namespace fc = platform::filecall;
    for (const bool onShare : {false, true}) {
        SCOPED_TRACE(onShare ? "on a share" : "on a local disk");
        std::vector<FileFacts> alone;
        for (const QString &path : paths)
            alone.push_back(fileFacts(path));
        std::optional<platform::filecalls::TakenForShare> share;
        std::optional<platform::filecalls::TakenForShare> shareApart;
        if (onShare) {
            share.emplace(dir.path());
            shareApart.emplace(other.path());
        }
        const std::uint64_t before = platform::filecalls::sentToHelpers(fc::Op::Facts);
        FactsAhead ahead(paths);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const FileFacts facts = ahead.at(i);
            EXPECT_EQ(facts.name, alone[size_t(i)].name) << i;
            EXPECT_EQ(facts.modified, alone[size_t(i)].modified) << i;
            EXPECT_EQ(facts.created, alone[size_t(i)].created) << i;
        }
        EXPECT_EQ(platform::filecalls::sentToHelpers(fc::Op::Facts), before);
    }
}

} // namespace
