/*
 * Checks how the list of files that could not be processed is named, written and, if saving fails,
 * turned into a message. The lists go into temporary folders with a given time, so the names can
 * be predicted and a clash within one second can be forced. Failures are told apart by the error
 * kind of the result.
 */
#include "convert/errorlist.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

// A file that cannot be opened reads as empty, which fails against the non-empty texts expected
// below.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ErrorList, NameContentAndTheSameSecondTwice)
{
    QTemporaryDir dir;
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(convert::errorListName(when), "FOLV Error List 2026-03-04 050607.txt");

    // The folder is given with a trailing slash here and without one below; both must lead to a
    // plain path. The written text gains a leading line end.
    const auto first = convert::writeErrorList(dir.path() + "/", "/in/a.tif\n/in/b ü.pdf\n", when);
    ASSERT_TRUE(first.ok()) << first.message().toStdString();
    EXPECT_EQ(first.value(), dir.filePath("FOLV Error List 2026-03-04 050607.txt"));
    EXPECT_EQ(contentOf(first.value()), QString("\n/in/a.tif\n/in/b ü.pdf\n").toUtf8());

    // The same second gives the same name, so " 2" is added before ".txt" and the first list must
    // stay as it was.
    const auto second = convert::writeErrorList(dir.path(), "/in/c.png\n", when);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), dir.filePath("FOLV Error List 2026-03-04 050607 2.txt"));
    EXPECT_EQ(contentOf(first.value()), QString("\n/in/a.tif\n/in/b ü.pdf\n").toUtf8());
    EXPECT_EQ(contentOf(second.value()), "\n/in/c.png\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(ErrorList, AFolderThatCannotTakeTheListSaysWhyAndKeepsTheFiles)
{
    QTemporaryDir dir;
    const QDateTime when = QDateTime::currentDateTime();
    // The missing folder is not created for the list.
    const auto gone = convert::writeErrorList(dir.filePath("gone"), "/in/a.tif\n", when);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.kind(), platform::ErrorKind::NotFound);

    // A save folder replaced by a file of its name.
    ASSERT_TRUE(QFile(dir.filePath("file")).open(QIODevice::WriteOnly));
    EXPECT_EQ(convert::writeErrorList(dir.filePath("file"), "/in/a.tif\n", when).kind(),
              platform::ErrorKind::NotFound);

    if (geteuid() != 0) { // the superuser writes into read-only folders
        // Without write permission the folder can still be entered, so the failure is one of
        // writing, not of finding.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        const auto readOnly = convert::writeErrorList(dir.path(), "/in/a.tif\n", when);
        // Restored before the assertions, which may leave the test early, so that the temporary
        // folder can be removed.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_FALSE(readOnly.ok());
        EXPECT_EQ(readOnly.kind(), platform::ErrorKind::WriteFailed);
    }
    // The final line end of the list is dropped, so the message ends with the last file name.
    EXPECT_EQ(
        convert::errorListFailedLines("/out/", "the folder does not exist", "/in/a.tif\n/in/b.pdf\n"),
        "There are some files which cannot be processed. Their list could not be saved in /out/ (the folder "
        "does not exist). They are:\n/in/a.tif\n/in/b.pdf");
}
