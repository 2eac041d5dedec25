// The clean-ups of a run touch only what a process of ours left: files of a
// user named like our leftovers survive every run untouched, in the folder a
// conversion saves into and in a folder whose files are renamed, while what a
// killed process of ours left there is cleared by the next run.
#include "convert/image/imagerun.h"
#include "convert/imagerunfixture.h"
#include "lists/docmaker.h"
#include "platform/publisher.h"
#include "rename/renameplan.h"
#include "support/workwriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// What a user may have named so; each is a file but for the folder.
struct LookAlike {
    QString name;
    bool folder;
    qint64 secondsOld;
};

std::vector<LookAlike> lookAlikes()
{
    return {
        {QStringLiteral(".folvane-%1-x.pdf").arg(testsupport::finishedPid()), false, 0},
        {".folvane-old.pdf", false, 3600},
        {"notes.renaming-2024", false, 0},
        {"photos.renaming-1", true, 0},
        {"report.pdf.renaming-cafe", false, 0},
    };
}

void make(const QString &folder, const LookAlike &entry)
{
    const QString path = QDir(folder).filePath(entry.name);
    if (entry.folder) {
        ASSERT_TRUE(QDir(folder).mkdir(entry.name));
        ASSERT_TRUE(docmaker::writeBytes(QDir(path).filePath("inside.jpg"), "a user's picture"));
    } else {
        ASSERT_TRUE(docmaker::writeBytes(path, "a user's " + entry.name.toUtf8()));
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - entry.secondsOld, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Everything that would show a touch: kind, inode, size, times and bytes of
// each entry, and of what a folder holds.
QByteArray fingerprint(const QString &path)
{
    struct stat info {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "missing";
    QByteArray print = QByteArray::number(info.st_mode) + ' ' + QByteArray::number(info.st_ino) + ' ' +
                       QByteArray::number(info.st_size) + ' ' + QByteArray::number(info.st_mtim.tv_sec) +
                       '.' + QByteArray::number(info.st_mtim.tv_nsec);
    if (S_ISDIR(info.st_mode)) {
        for (const QString &name :
             QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            print += '\n' + name.toUtf8() + ": " + fingerprint(QDir(path).filePath(name));
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            print += ' ' + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    }
    return print;
}

QStringList entriesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(Leftovers, UsersFilesNamedLikeOursSurviveEveryRunAndAKilledRunsLeftoversAreCleared)
{
    QTemporaryDir sources, saveIn, renamed;
    ASSERT_TRUE(docmaker::makeImage(sources.filePath("photo.png"), 40, 30, Qt::red, "PNG"));
    for (const char *name : {"a.pdf", "b.pdf", "scan.pdf"})
        ASSERT_TRUE(docmaker::writeBytes(renamed.filePath(name), name));
    const std::vector<LookAlike> table = lookAlikes();
    QMap<QString, QByteArray> before;
    for (const QString &folder : {saveIn.path(), renamed.path()}) {
        for (const LookAlike &entry : table) {
            make(folder, entry);
            const QString path = QDir(folder).filePath(entry.name);
            before.insert(path, fingerprint(path));
        }
    }
    // Killed while they wrote: a conversion's temporary in Save In, and a
    // renaming that had set a.pdf aside in the other folder.
    ASSERT_TRUE(testsupport::killWorkWriter({"publish", saveIn.filePath("All.tif")}));
    ASSERT_TRUE(testsupport::killWorkWriter({"rename", renamed.path(), "1", "a.pdf", "b.pdf"}));
    ASSERT_EQ(QDir(saveIn.path()).entryList({".folvane-*"}, QDir::Files | QDir::Hidden).size(), 3);
    ASSERT_FALSE(QFile::exists(renamed.filePath("a.pdf")));

    ConversionRun run = imagerunfixture::conversion(
        QStringLiteral("Merge All Documents to a Single Multipages TIFF"), saveIn.path());
    run.jobs = {imagerunfixture::job(sources.path(), "photo.png", 1, "1")};
    RunState state;
    convert::image::processall(run, state, convert::ImageRunPolicy::current());

    const std::atomic<bool> stop{false};
    QStringList said;
    renamer::RunHooks hooks;
    hooks.say = [&said](const QString &line) { said << line; };
    const auto outcomes =
        renamer::carryOut({{"scan.pdf", "scan 1.pdf", renamed.filePath("scan.pdf")}}, stop, hooks);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].done);
    // The swap the killed renaming began is finished.
    ASSERT_EQ(said.size(), 2);
    EXPECT_TRUE(said.value(0).startsWith("a.pdf in ")) << said.value(0).toStdString();
    EXPECT_TRUE(said.value(1).startsWith("b.pdf in ")) << said.value(1).toStdString();

    // A later start of the application sweeps whatever is left, and no more.
    platform::removeLeftoversOfGoneWriters();

    for (auto entry = before.cbegin(); entry != before.cend(); ++entry)
        EXPECT_EQ(fingerprint(entry.key()), entry.value()) << entry.key().toStdString();
    QStringList inSaveIn, inRenamed;
    for (const LookAlike &entry : table)
        inSaveIn << entry.name;
    inRenamed = inSaveIn;
    inSaveIn << "All.tif";
    inRenamed << "a.pdf"
              << "b.pdf"
              << "scan 1.pdf";
    inSaveIn.sort();
    inRenamed.sort();
    EXPECT_EQ(entriesIn(saveIn.path()), inSaveIn);
    EXPECT_EQ(entriesIn(renamed.path()), inRenamed);
    for (const auto &[name, was] : {std::pair{"a.pdf", "b.pdf"}, std::pair{"b.pdf", "a.pdf"}}) {
        QFile swapped(renamed.filePath(name));
        ASSERT_TRUE(swapped.open(QIODevice::ReadOnly));
        EXPECT_EQ(swapped.readAll(), was);
    }
}
