// The application-data folder and the preferences file follow the bundle
// identifier that Info.plist holds, "Not Found" included.
#include "app/appdata.h"
#include "settings/domain.h"
#include "support/qstringprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// Points the program at another application folder for the life of the object.
class OtherBundle
{
public:
    // The old value is read in the initialiser list, before the body overwrites the variable.
    explicit OtherBundle(const QString &path) : m_saved(qgetenv("FOLVANE_BUNDLE_DIR"))
    {
        qputenv("FOLVANE_BUNDLE_DIR", path.toLocal8Bit());
    }
    ~OtherBundle() { qputenv("FOLVANE_BUNDLE_DIR", m_saved); }

private:
    QByteArray m_saved;
};

} // namespace

TEST(AppData, FolderIsNamedByTheBundleIdentifier)
{
    const QString expected = QDir(userDataFolder()).filePath("com.brindlecote.folvane");
    EXPECT_EQ(appdata::folder(), expected);
    // Removes any folder left from earlier, with its contents, so that ensureFolder has to create
    // it.
    QDir(expected).removeRecursively();
    EXPECT_EQ(appdata::ensureFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(QFileInfo(settings::preferencesPath()).fileName(), "com.brindlecote.folvane.conf");
    EXPECT_EQ(settings::secretService(), "com.brindlecote.folvane");
}

TEST(AppData, UnreadableInfoPlistNamesEverythingNotFound)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // Declared after the temporary directory and so destroyed before it: the variable is restored
    // while the directory still exists.
    const OtherBundle bundle(empty.path());
    const QString expected = QDir(userDataFolder()).filePath("Not Found");
    EXPECT_EQ(appdata::folder(), expected);
    EXPECT_EQ(appdata::ensureFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(QFileInfo(settings::preferencesPath()).fileName(), "Not Found.conf");
    // Reached even when a check above fails, because EXPECT does not end the test.
    QDir(expected).removeRecursively();
}

TEST(AppData, FolderThatCannotBeMadeIsEmpty)
{
    // A file where the folder should be.
    const QString path = appdata::folder();
    // A directory at this path would keep the file from being opened, and the parent must exist
    // for the file to be created.
    QDir(path).removeRecursively();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile blocker(path);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(appdata::ensureFolder(), QString());
    // Clears the path for later tests, and fails if ensureFolder removed the file or put a folder
    // in its place.
    EXPECT_TRUE(QFile::remove(path));
}
