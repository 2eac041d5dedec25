// The optimizer's work folders in the temporary folder: the one that a killed
// process of ours left is cleared, with its files, at the next start of the
// application; one whose writer runs, and anything a user made, whatever it
// is named like, is left as it is.

#include "optimizer/workfolder.h"

#include "platform/apppaths.h"
#include "platform/publisher.h"
#include "platform/workrecord.h"
#include "support/workwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

const QString kPrefix = QStringLiteral("folvane-optimizer-");

QStringList workFoldersIn(const QString &folder)
{
    return QDir(folder).entryList({kPrefix + "*"}, QDir::AllEntries | QDir::System, QDir::Name);
}

// The writers' records in this test's own home, but for this process's own.
QStringList records()
{
    QStringList all =
        QDir(platform::appDataFolder(QStringLiteral(FOLVANE_APP_ID)) + "/worknames").entryList(QDir::Files);
    all.removeAll(QString::fromLatin1(platform::workrecord::ownToken()));
    return all;
}

} // namespace

// The start's sweep clears a killed writer's work folder, and a folder of
// files under its token beside it (the record proves both its own), but
// nothing that holds more than files, nothing that is no folder, no name whose
// token has no record or a record of a writer at work, and no copy in a folder
// its writer never wrote in. The running writer's goes once it is killed, and
// the records go with the last of their names.
TEST(OptimizerWorkFolder, OnlyAKilledWritersFolderOfFilesIsClearedAtTheNextStart)
{
    QTemporaryDir temp, elsewhere;
    QDir dir(temp.path());
    testsupport::WorkWriter live({"workfolder", temp.path()});
    ASSERT_TRUE(live.ready());
    const QStringList running = workFoldersIn(temp.path());
    ASSERT_EQ(running.size(), 1);
    ASSERT_TRUE(testsupport::killWorkWriter({"workfolder", temp.path()}));
    QStringList written = workFoldersIn(temp.path());
    written.removeOne(running[0]);
    ASSERT_EQ(written.size(), 1);
    const QString killed = written[0];
    ASSERT_TRUE(QFile::exists(dir.filePath(killed + "/work-0.pdf")));
    const QString gone = killed.mid(kPrefix.size(), 16);
    ASSERT_EQ(killed, kPrefix + gone + killed.mid(kPrefix.size() + 16)) << killed.toStdString();

    // This process's own, named so that it is its own and held while it lives.
    const pdfoptimizer::WorkFolder mine(temp.path());
    ASSERT_TRUE(mine.isValid());
    const QString own = QFileInfo(mine.path()).fileName();
    EXPECT_TRUE(own.startsWith(kPrefix + QString::fromLatin1(platform::workrecord::ownToken()) + "-"))
        << own.toStdString();
    ASSERT_TRUE(QFile(mine.path() + "/work-0.pdf").open(QIODevice::WriteOnly));

    enum class Kind { FolderOfFiles, File, Link, FolderWithFolder, EmptyFolder };
    const struct {
        QString name;
        Kind kind;
        bool cleared;
    } cases[] = {
        {kPrefix + gone + "-d4E5f6", Kind::EmptyFolder, true},
        {kPrefix + gone + "-f1l3ab", Kind::File, false},
        {kPrefix + gone + "-l1nkab", Kind::Link, false},
        {kPrefix + gone + "-n3st3d", Kind::FolderWithFolder, false},
        {kPrefix + gone, Kind::FolderOfFiles, false},
        {"my-" + kPrefix + gone + "-a1B2c3", Kind::FolderOfFiles, false},
        // A token no record knows, and an earlier version's form.
        {kPrefix + "0123456789abcdef-a1B2c3", Kind::FolderOfFiles, false},
        {kPrefix + QStringLiteral("%1-12345-a1B2c3").arg(testsupport::finishedPid()), Kind::FolderOfFiles,
         false},
        {kPrefix + "notes", Kind::FolderOfFiles, false},
    };
    ASSERT_TRUE(dir.mkpath("elsewhere"));
    ASSERT_TRUE(QFile(dir.filePath("elsewhere/keep.pdf")).open(QIODevice::WriteOnly));
    for (const auto &c : cases) {
        const QString path = dir.filePath(c.name);
        switch (c.kind) {
        case Kind::FolderOfFiles:
            ASSERT_TRUE(dir.mkpath(c.name));
            ASSERT_TRUE(QFile(path + "/work-0.pdf").open(QIODevice::WriteOnly));
            break;
        case Kind::EmptyFolder:
            ASSERT_TRUE(dir.mkpath(c.name));
            break;
        case Kind::File:
            ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
            break;
        case Kind::Link:
            ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), path));
            break;
        case Kind::FolderWithFolder:
            ASSERT_TRUE(dir.mkpath(c.name + "/inner"));
            ASSERT_TRUE(QFile(path + "/work-0.pdf").open(QIODevice::WriteOnly));
            break;
        }
    }
    // The killed writer's folder, copied where its writer never wrote.
    ASSERT_TRUE(QDir(elsewhere.path()).mkpath(killed));
    ASSERT_TRUE(
        QFile::copy(dir.filePath(killed + "/work-0.pdf"), elsewhere.filePath(killed + "/work-0.pdf")));

    // The sweep names what it removed by the path its record gives the folder.
    const QDir recorded(QFileInfo(temp.path()).canonicalFilePath());
    QStringList removed = platform::removeLeftoversOfGoneWriters();
    QStringList expected{recorded.filePath(killed), recorded.filePath(kPrefix + gone + "-d4E5f6")};
    removed.sort();
    expected.sort();
    EXPECT_EQ(removed, expected);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(killed)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(QFileInfo::exists(dir.filePath(c.name)) || QFileInfo(dir.filePath(c.name)).isSymLink(),
                  !c.cleared);
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("elsewhere/keep.pdf")));
    EXPECT_TRUE(QFile::exists(dir.filePath(kPrefix + gone + "-n3st3d/work-0.pdf")));
    EXPECT_TRUE(QFile::exists(elsewhere.filePath(killed + "/work-0.pdf")));
    EXPECT_TRUE(QFile::exists(dir.filePath(running[0] + "/work-0.pdf")));
    EXPECT_TRUE(QFile::exists(mine.path() + "/work-0.pdf"));

    // Once killed, the running writer's goes too, and its record with it.
    ASSERT_TRUE(live.kill());
    EXPECT_EQ(platform::removeLeftoversOfGoneWriters(), QStringList{recorded.filePath(running[0])});
    EXPECT_TRUE(QFile::exists(mine.path() + "/work-0.pdf"));
    // The killed writer's record stays while a name that carries its token is
    // left in a folder it lists, and goes with the last of them.
    EXPECT_EQ(records(), QStringList{gone});
    for (const QString &name : dir.entryList({"*" + gone + "*"}, QDir::AllEntries | QDir::System)) {
        const QFileInfo entry(dir.filePath(name));
        ASSERT_TRUE(entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                        : QFile::remove(entry.filePath()))
            << name.toStdString();
    }
    EXPECT_TRUE(platform::removeLeftoversOfGoneWriters().isEmpty());
    EXPECT_TRUE(records().isEmpty());
}
