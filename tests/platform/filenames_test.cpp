#include "platform/filenames.h"

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ErrorKind;

TEST(FileNames, EveryByteStringComesBackAsItWas)
{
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
        EXPECT_EQ(platform::needsEscape(name), c.bytes != c.shown);
    }
    EXPECT_EQ(platform::shownName(QStringLiteral("été.pdf")), QStringLiteral("été.pdf"));
}

TEST(FileNames, OnlyRegularFilesOpenAndNoneWaits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    const QByteArray latin = platform::nativePath(root) + "r\xE9sum\xE9.pdf";
    const int made = ::open(latin.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(made, 0);
    ASSERT_EQ(::write(made, "%PDF", 4), 4);
    ::close(made);
    ASSERT_EQ(::mkfifo(platform::nativePath(root + QStringLiteral("pipe.pdf")).constData(), 0644), 0);
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("folder.tif")));

    auto opened = platform::openDocumentFile(platform::pathFromNative(latin), QStringLiteral("résumé.pdf"));
    ASSERT_TRUE(opened) << opened.message().toStdString();
    char head[4];
    EXPECT_EQ(::read(opened.value(), head, 4), 4); // blocking reads work again
    EXPECT_EQ(QByteArray(head, 4), QByteArray("%PDF"));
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
        const auto status = platform::checkDocumentFile(root + QLatin1String(c.name), QLatin1String(c.name));
        ASSERT_FALSE(status) << c.name;
        EXPECT_EQ(status.kind(), c.kind) << c.name;
        EXPECT_EQ(status.message(), QLatin1String(c.message));
    }
    const auto device = platform::checkDocumentFile(QStringLiteral("/dev/zero"), QStringLiteral("zero"));
    EXPECT_EQ(device.kind(), ErrorKind::Unsupported);
}
