/*
 * Checks that file names survive as the bytes the system holds, even where those bytes are not
 * valid UTF-8 or contain line ends. Names enter as bytes through pathFromNative, travel as QString
 * through the calls under test, and go back through nativePath where a test makes a raw system
 * call. The first tests pin down that conversion and the escaped form for display; later ones lean
 * on it to open, list and remove real files. Each test that makes files does so in a temporary
 * folder of its own, so the tests share no state and need no order.
 */
#include "platform/filenames.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ErrorKind;

TEST(FileNames, EveryByteStringComesBackAsItWas)
{
    // A hex escape in a literal takes in all the hex digits that follow it, so a new case needs
    // something other than 0-9 or a-f right after each one, as the s in \xE9sum. The arrays are
    // built from C strings, which end at the first zero byte, so no case can hold one.
    const QByteArray cases[] = {
        "plain.pdf",
        "r\xE9sum\xE9.pdf",                 // Latin-1
        "\xC3\xA9t\xC3\xA9.jpg",            // UTF-8
        "a\nb.pdf",                         // a line end
        "\xED\xB3\xA9.pdf",                 // UTF-8 of an escape surrogate: must stay three bytes
        "\xC0\xAF overlong",                // an overlong slash
        "\xF0\x9F\x93\x84 doc.pdf",         // outside the basic plane
        "cut \xE2\x82",                     // a sequence cut short at the end
        "\xFF\xFE\x80\x7F",                 // bytes no UTF-8 has
        "/home/u/d\xE9j\xE0/\xE9t\xE9.tif", // a path
    };
    for (const QByteArray &bytes : cases) {
        const QString path = platform::pathFromNative(bytes);
        // A failure prints the bytes in hex, since several cases hold bytes that would not print.
        EXPECT_EQ(platform::nativePath(path), bytes) << bytes.toHex(' ').constData();
    }
}

TEST(FileNames, ValidUtf8ReadsAsQtReadsIt)
{
    const QString name = QStringLiteral("été 📄.pdf");
    EXPECT_EQ(platform::pathFromNative(name.toUtf8()), name);
    EXPECT_EQ(platform::nativePath(name), name.toUtf8());
}

TEST(FileNames, ShownNamesAreOneLineAndSayEveryByte)
{
    struct Case {
        QByteArray bytes;
        const char *shown;
    };
    const Case cases[] = {
        {"plain.pdf", "plain.pdf"},      {"r\xE9sum\xE9.pdf", "r\\xE9sum\\xE9.pdf"},
        {"a\nb.pdf", "a\\nb.pdf"},       {"tab\there\r", "tab\\there\\r"},
        {"esc\x1B.pdf", "esc\\x1B.pdf"},
    };
    for (const Case &c : cases) {
        const QString name = platform::pathFromNative(c.bytes);
        EXPECT_EQ(platform::shownName(name), QString::fromUtf8(c.shown));
        // An escape is expected exactly where the shown text differs from the bytes: a line end is
        // shown as a backslash and an n, so true, while plain.pdf is the same on both sides, so
        // false.
        EXPECT_EQ(platform::needsEscape(name), c.bytes != c.shown);
    }
    // This é is valid UTF-8 and is shown as a letter; the one in the cases above is the lone byte
    // E9 and has to be spelled out.
    EXPECT_EQ(platform::shownName(QStringLiteral("été.pdf")), QStringLiteral("été.pdf"));
}

TEST(FileNames, OnlyRegularFilesOpenAndNoneWaits)
{
    QTemporaryDir dir;
    // Set up before the first ASSERT, which returns from the test when it fails. Locals go in
    // reverse order, so this runs before the destructor of dir, which would have to remove names
    // Qt cannot spell.
    const auto removed = qScopeGuard([&] { testsupport::removeAll(dir.path()); });
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    // The name is joined on as bytes, after the folder has been converted, because a lone E9 is
    // not valid UTF-8.
    const QByteArray latin = platform::nativePath(root) + "r\xE9sum\xE9.pdf";
    const int made = ::open(latin.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(made, 0);
    ASSERT_EQ(::write(made, "%PDF", 4), 4);
    ::close(made);
    // Nobody opens the other end of this pipe, so a plain blocking open for reading would hang the
    // test when the pipe is checked below.
    ASSERT_EQ(::mkfifo(platform::nativePath(root + QStringLiteral("pipe.pdf")).constData(), 0644), 0);
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("folder.tif")));

    auto opened = platform::openDocumentFile(platform::pathFromNative(latin), QStringLiteral("résumé.pdf"));
    ASSERT_TRUE(opened) << opened.message().toStdString();
    char head[4];
    EXPECT_EQ(::read(opened.value(), head, 4), 4); // blocking reads work again
    EXPECT_EQ(QByteArray(head, 4), QByteArray("%PDF"));
    // The flag keeps the descriptor out of programs started by exec. The value is a bare
    // descriptor, so the test closes it itself.
    EXPECT_TRUE(::fcntl(opened.value(), F_GETFD) & FD_CLOEXEC);
    ::close(opened.value());

    struct Case {
        const char *name;
        ErrorKind kind;
        const char *message;
    };
    const Case refused[] = {
        {"pipe.pdf", ErrorKind::Unsupported, "pipe.pdf is not a document file (a pipe or a device)"},
        {"folder.tif", ErrorKind::Unsupported, "folder.tif is a folder, not a document"},
        {"gone.pdf", ErrorKind::NotFound, "gone.pdf could not be found"},
    };
    for (const Case &c : refused) {
        // The second argument is the name that the messages use, which is why the expected texts
        // begin with pipe.pdf and not with the full path.
        const auto status = platform::checkDocumentFile(root + QLatin1String(c.name), QLatin1String(c.name));
        ASSERT_FALSE(status) << c.name;
        EXPECT_EQ(status.kind(), c.kind) << c.name;
        EXPECT_EQ(status.message(), QLatin1String(c.message));
    }
    const auto device = platform::checkDocumentFile(QStringLiteral("/dev/zero"), QStringLiteral("zero"));
    EXPECT_EQ(device.kind(), ErrorKind::Unsupported);
}

// A folder holding names Qt cannot spell, and what the calls answer for each.
TEST(FileNames, FileSystemCallsReachNamesQtCannotSpell)
{
    QTemporaryDir dir;
    const auto removed = qScopeGuard([&] { testsupport::removeAll(dir.path()); });
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    const QByteArray base = platform::nativePath(root);
    const QString latinFolder = platform::pathFromNative(base + "d\xE9j\xE0");
    const QString latinFile = platform::pathFromNative(base + "d\xE9j\xE0/r\xE9sum\xE9.pdf");
    const QString lineEnd = platform::pathFromNative(base + "a\nb.pdf");

    // One call makes three levels, the Latin-1 folder included, and the files opened below need
    // that folder to stand.
    ASSERT_TRUE(platform::makeFolders(latinFolder + platform::pathFromNative("/sub\xE9/deeper")));
    EXPECT_TRUE(platform::makeFolders(latinFolder)); // standing already
    for (const QString &path : {latinFile, lineEnd}) {
        const int fd = ::open(platform::nativePath(path).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "12345", 5), 5);
        ::close(fd);
    }
    ASSERT_EQ(::symlink(platform::nativePath(latinFile).constData(),
                        platform::nativePath(root + QStringLiteral("link.pdf")).constData()),
              0);

    struct Case {
        QString path;
        bool exists, file, folder, link;
        qint64 size;
    };
    // The link row shows which answers follow a link: it counts as a regular file of 5 bytes, its
    // target's size, and only the link flag tells of the link itself. A folder and a missing path
    // both have size -1.
    const Case cases[] = {
        {latinFolder, true, false, true, false, -1},
        {latinFile, true, true, false, false, 5},
        {lineEnd, true, true, false, false, 5},
        {root + QStringLiteral("link.pdf"), true, true, false, true, 5},
        {root + QStringLiteral("gone.pdf"), false, false, false, false, -1},
    };
    for (const Case &c : cases) {
        const platform::PathFacts facts = platform::pathFacts(c.path);
        const QString shown = platform::shownName(c.path);
        EXPECT_EQ(facts.exists, c.exists) << qPrintable(shown);
        EXPECT_EQ(platform::isRegularFile(c.path), c.file) << qPrintable(shown);
        EXPECT_EQ(platform::isFolder(c.path), c.folder) << qPrintable(shown);
        EXPECT_EQ(facts.link, c.link) << qPrintable(shown);
        EXPECT_EQ(platform::fileSize(c.path), c.size) << qPrintable(shown);
        EXPECT_EQ(facts.modified.isValid(), c.exists) << qPrintable(shown);
    }

    const auto entries = platform::folderEntries(latinFolder);
    ASSERT_TRUE(entries);
    // Entries are bare names from one level, so deeper, which lies inside the subfolder, is not
    // among them. Sets are compared because the order of a listing is not fixed.
    EXPECT_EQ(
        QSet<QString>(entries->begin(), entries->end()),
        (QSet<QString>{platform::pathFromNative("r\xE9sum\xE9.pdf"), platform::pathFromNative("sub\xE9")}));
    EXPECT_FALSE(platform::folderEntries(root + QStringLiteral("gone")));

    // Both sides are made canonical, and the next check looks only at the ending, because the
    // temporary folder may itself be reached through a link.
    EXPECT_EQ(platform::canonicalPath(root + QStringLiteral("link.pdf")), platform::canonicalPath(latinFile));
    EXPECT_TRUE(
        platform::nativePath(platform::canonicalPath(latinFile)).endsWith("/d\xE9j\xE0/r\xE9sum\xE9.pdf"));
    EXPECT_TRUE(platform::canonicalPath(root + QStringLiteral("gone.pdf")).isEmpty());

    EXPECT_FALSE(platform::removeFile(latinFolder)); // never a folder
    EXPECT_TRUE(platform::removeFile(lineEnd));
    EXPECT_FALSE(platform::pathExists(lineEnd));
    EXPECT_TRUE(platform::removeFile(lineEnd)); // nothing there: gone all the same
    EXPECT_TRUE(platform::isFolder(latinFolder));
}

// Each step stays in its folder: a name that would lead into another one
// (down a link, perhaps onto a share) is refused alone, and the steps beside
// it are made.
TEST(FileNames, RenamesInOneFolderStayInIt)
{
    QTemporaryDir dir;
    const auto removed = qScopeGuard([&] { testsupport::removeAll(dir.path()); });
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Results come back in the order of the requests, one for each. The first target and the third
    // source hold a slash; the last target has none, yet still names another folder. Only b.pdf is
    // renamed, although the request before it is refused.
    const std::vector<platform::NameChange> made = platform::renameEachNoReplace(
        dir.path(), {{"a.pdf", "sub/a.pdf"}, {"b.pdf", "b2.pdf"}, {"../c.pdf", "c2.pdf"}, {"c.pdf", ".."}});
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0].error, EINVAL);
    EXPECT_EQ(made[1].error, 0);
    EXPECT_EQ(made[2].error, EINVAL);
    EXPECT_EQ(made[3].error, EINVAL);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"a.pdf", "b2.pdf", "c.pdf"}));
    // A plain rename to sub/a.pdf would have worked, since the folder exists; its being empty
    // shows that the refusal came before any move.
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("sub"))).isEmpty());
}

TEST(FileNames, DroppedUrlsKeepTheirBytes)
{
    struct Case {
        QByteArray url;
        QByteArray path; // empty: not a local file
    };
    // Percent codes are decoded once, straight to bytes: %E9 becomes the single byte E9 though
    // that is not valid UTF-8, and 100%25%20sure becomes "100% sure". The host localhost counts as
    // this machine.
    const Case cases[] = {
        {"file:///tmp/r%E9sum%E9.pdf", "/tmp/r\xE9sum\xE9.pdf"},
        {"file:///tmp/%C3%A9t%C3%A9.jpg", "/tmp/\xC3\xA9t\xC3\xA9.jpg"},
        {"file:///tmp/a%0Ab.pdf", "/tmp/a\nb.pdf"},
        {"file:///tmp/100%25%20sure.pdf", "/tmp/100% sure.pdf"},
        {"file://localhost/tmp/x.pdf", "/tmp/x.pdf"},
        {"https://example.org/x.pdf", ""},
    };
    for (const Case &c : cases) {
        const QString path = platform::localPathOfUrl(QUrl::fromEncoded(c.url));
        EXPECT_EQ(platform::nativePath(path), c.path) << c.url.constData();
    }
}

TEST(FileNames, ANameMayKeepWhatItsSourceHoldsButGainNothing)
{
    struct Case {
        const char *name;
        const char *source;
        bool adds;
    };
    // What matters is which control characters the source holds, not how many: the second case has
    // two line ends against one in its source and still adds nothing. An é is no control
    // character, so it passes even with nothing in the source.
    const Case cases[] = {
        {"a\nb_001.TIF", "a\nb", false},  {"a\nb\n.TIF", "a\nb", false},
        {"page\n{x}.pdf", "plain", true}, {"tab\there.pdf", "", true},
        {"plain.pdf", "", false},         {"r\xC3\xA9sum\xC3\xA9.pdf", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::addsControlCharacter(QString::fromUtf8(c.name), QString::fromUtf8(c.source)),
                  c.adds)
            << c.name;
}
