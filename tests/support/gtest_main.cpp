// GoogleTest entry point with a QApplication, so that engine tests may use
// pictures, fonts and painting, and window tests may build widgets.
//
// ctest runs each case in a process of its own, several at once, all with the
// executable's home folder; each process takes a fresh home inside it, so that
// no two cases share preferences, data or runtime files. Listing the cases
// needs neither a display nor a home.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace
{

bool listsOnly(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

// A home and a temporary folder of this process's own inside the given home, or none when there is
// none given (a run by hand keeps the caller's environment).
std::unique_ptr<QTemporaryDir> ownHome()
{
    const QByteArray shared = qgetenv("HOME");
    if (shared.isEmpty() || !qEnvironmentVariableIsSet("FOLVANE_SOURCE_DIR"))
        return nullptr;
    QDir().mkpath(QString::fromLocal8Bit(shared));
    auto home = std::make_unique<QTemporaryDir>(QString::fromLocal8Bit(shared) + "/case-XXXXXX");
    if (!home->isValid())
        return nullptr;
    const QByteArray path = QFile::encodeName(home->path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/.config");
    qputenv("XDG_DATA_HOME", path + "/.local/share");
    QDir().mkpath(home->path() + "/run");
    QFile::setPermissions(home->path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", path + "/run");
    // Work files and the leftover sweep go to a temporary folder of this
    // process's own: cases running at once neither see nor clear each other's.
    QDir().mkpath(home->path() + "/tmp");
    qputenv("TMPDIR", path + "/tmp");
    return home;
}

} // namespace

int main(int argc, char **argv)
{
    if (listsOnly(argc, argv)) {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    const std::unique_ptr<QTemporaryDir> home = ownHome();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
