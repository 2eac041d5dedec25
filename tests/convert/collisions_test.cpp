// Where an output would land on a file that is already there: a source reached
// by another path, a user's own "_new" file. Every run kind, every case: no
// file that was there before changes, and the output takes a free name.

#include "convert/noclobber.h"
#include "convert/outputrunfixture.h"
#include "lists/docmaker.h"
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

using outputrunfixture::pdfRun;

void imageRun(const char *mode, const QString &folder, const QString &name, const QString &saveIn)
{
    const QString said = outputrunfixture::imageRun(mode, folder, name, saveIn);
    EXPECT_TRUE(said.contains(" has been Saved")) << said.toStdString();
}

// Every regular file under `root` (links not followed) with its checksum.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), testsupport::checksum(path));
    }
    return files;
}

struct RunKind {
    const char *label;
    const char *source;    // the listed file's name
    const char *extension; // of the output
    std::function<bool(const QString &path)> make;
    std::function<void(const QString &folder, const QString &name, const QString &saveIn)> run;
};

} // namespace

TEST(Collisions, NoPreExistingFileChangesAndTheOutputTakesAFreeName)
{
    const RunKind kinds[] = {
        {"single-page JPEG", "p.JPG", ".JPG",
         [](const QString &path) { return docmaker::makeImage(path, 60, 40, Qt::darkGreen, "JPEG"); },
         [](const QString &f, const QString &n, const QString &s) {
             imageRun("Extract to Multiple Single Page JPEG", f, n, s);
         }},
        {"one-file TIFF", "p.TIF", ".TIF",
         [](const QString &path) {
             return docmaker::makeTiff(path, {{64, 48}});
         },
         [](const QString &f, const QString &n, const QString &s) {
             imageRun("Extract One File to One Multipages TIFF", f, n, s);
         }},
        {"one-file PDF", "p.pdf", ".pdf", [](const QString &path) { return docmaker::makePdf(path, 2); },
         [](const QString &f, const QString &n, const QString &s) { pdfRun(f, n, s); }},
    };
    // Folders: "real" holds the source; "link" leads to it; "out" is a plain folder.
    const struct {
        const char *label;
        const char *listedIn;
        const char *saveIn;
        std::function<void(const QString &root, const QString &source, const QString &extension)> prepare;
        const char *expected; // the output's file name in the save folder, its stem after "p"
    } cases[] = {
        {"save folder through a link", "real", "link", {}, "_new"},
        {"source listed through a link", "link", "real", {}, "_new"},
        {"hard link to the source in the save folder", "real", "out",
         [](const QString &root, const QString &source, const QString &) {
             ASSERT_EQ(::link(QFile::encodeName(source).constData(),
                              QFile::encodeName(root + "/out/" + QFileInfo(source).fileName()).constData()),
                       0);
         },
         "_new"},
        {"a user's _new file", "real", "real",
         [](const QString &root, const QString &, const QString &extension) {
             docmaker::writeBytes(root + "/real/p_new" + extension, "the user's own");
         },
         "_new2"},
        {"a user's _new and _new2 files", "real", "real",
         [](const QString &root, const QString &, const QString &extension) {
             docmaker::writeBytes(root + "/real/p_new" + extension, "the user's own");
             docmaker::writeBytes(root + "/real/p_new2" + extension, "and another");
         },
         "_new3"},
        {"an earlier output under the options' name is replaced", "real", "out",
         [](const QString &root, const QString &, const QString &extension) {
             docmaker::writeBytes(root + "/out/p" + extension, "an earlier run's");
         },
         ""},
    };
    for (const RunKind &kind : kinds) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kind.label) + ": " + c.label);
            QTemporaryDir root;
            QDir(root.path()).mkpath("real");
            QDir(root.path()).mkpath("out");
            ASSERT_TRUE(QFile::link(root.filePath("real"), root.filePath("link")));
            const QString source = root.filePath("real/") + kind.source;
            ASSERT_TRUE(kind.make(source));
            if (c.prepare)
                c.prepare(root.path(), source, kind.extension);
            const bool replacing = QByteArray(c.expected).isEmpty();
            QMap<QString, QByteArray> before = snapshot(root.path());
            if (replacing)
                before.remove(QStringLiteral("out/p") + kind.extension);

            kind.run(root.filePath(c.listedIn), QString::fromLatin1(kind.source), root.filePath(c.saveIn));

            const QMap<QString, QByteArray> after = snapshot(root.path());
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            const QString saveFolder = QFileInfo(root.filePath(c.saveIn)).canonicalFilePath();
            const QString output =
                QDir(root.path()).relativeFilePath(saveFolder + "/p" + c.expected + kind.extension);
            EXPECT_TRUE(after.contains(output)) << output.toStdString();
            EXPECT_EQ(after.size(), before.size() + 1);
            EXPECT_NE(after.value(output), QByteArray("an earlier run's"));
        }
    }
}

TEST(Collisions, NamesThatDoNotExistYetAreComparedAsCleanedPathsWithoutCase)
{
    const struct {
        const char *wanted;
        QStringList sources;
        QStringList written;
        const char *expected;
    } cases[] = {
        {"/none/out/a.pdf", {"/none/in/a.pdf"}, {}, "/none/out/a.pdf"},
        {"/none/in/a.pdf", {"/none/in/a.pdf"}, {}, "/none/in/a_new.pdf"},
        {"/none/in/A.PDF", {"/none/in/a.pdf"}, {}, "/none/in/A_new.PDF"},
        {"/none/in//sub/../a.pdf", {"/none/in/a.pdf"}, {}, "/none/in//sub/../a_new.pdf"},
        {"/none/out/a.pdf", {}, {"/none/out/a.pdf"}, "/none/out/a_new.pdf"},
        {"/none/out/a.pdf", {"/none/out/a_new.pdf"}, {"/none/out/a.pdf"}, "/none/out/a_new2.pdf"},
        {"/none/out/a.pdf",
         {"/none/out/a.pdf"},
         {"/none/out/a_new.pdf", "/none/out/a_new2.pdf"},
         "/none/out/a_new3.pdf"},
        {"/none/out/a.b.pdf", {"/none/out/a.b.pdf"}, {}, "/none/out/a.b_new.pdf"},
        {"/none/out/name", {"/none/out/name"}, {}, "/none/out/name_new"},
        {"/none/out.d/name", {"/none/out.d/name"}, {}, "/none/out.d/name_new"},
        {"/none/out/.hidden", {"/none/out/.hidden"}, {}, "/none/out/.hidden_new"},
        {"/none/out/a.pdf", {"/none/out/a.pdf.pdf"}, {"/none/out/b.pdf"}, "/none/out/a.pdf"},
    };
    for (const auto &c : cases) {
        convert::OutputNames names(c.sources);
        for (const QString &path : c.written)
            names.written(path);
        const convert::OutputNames::Choice choice = names.choose(QString::fromUtf8(c.wanted));
        EXPECT_EQ(choice.path, QString::fromUtf8(c.expected)) << c.wanted;
        EXPECT_EQ(choice.avoided, choice.path != QString::fromUtf8(c.wanted));
        EXPECT_EQ(choice.publishing.placement,
                  choice.avoided ? platform::Placement::NoReplace : platform::Placement::Replace);
    }
}
