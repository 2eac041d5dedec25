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

// Wraps the fixture's function of the same name, so that a run which reports no save fails here
// with its message. EXPECT, not ASSERT, lets the caller go on to compare the files, which tells
// more about what went wrong.
void imageRun(const char *mode, const QString &folder, const QString &name, const QString &saveIn)
{
    const QString said = outputrunfixture::imageRun(mode, folder, name, saveIn);
    EXPECT_TRUE(said.contains(" has been Saved")) << said.toStdString();
}

// Every regular file under `root` (links not followed) with its checksum.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    // Keys are paths relative to the root, so two snapshots of one root can be compared directly.
    QMap<QString, QByteArray> files;
    // The iterator does not descend into linked folders, so a file in "real" is not listed a
    // second time under "link". Hidden files are included, so a leftover dot file would upset the
    // count after a run.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), testsupport::checksum(path));
    }
    return files;
}

// One way of producing output: how to make its source, how to run it, and the extension the output
// must carry.
struct RunKind {
    const char *label;
    const char *source;    // the listed file's name
    // Upper case counts here: p.JPG must become p_new.JPG, since the expected path is looked up
    // exactly as spelled.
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
        // Both folders are names under the root: "real", "link" or "out". The source itself is
        // made in "real", so listing it in "link" gives the same file another path.
        const char *listedIn;
        const char *saveIn;
        // Empty where the folders alone set up the collision. Otherwise it runs once the source
        // exists and before the first snapshot.
        std::function<void(const QString &root, const QString &source, const QString &extension)> prepare;
        const char *expected; // the output's file name in the save folder, its stem after "p"
    } cases[] = {
        {"save folder through a link", "real", "link", {}, "_new"},
        {"source listed through a link", "link", "real", {}, "_new"},
        {"hard link to the source in the save folder", "real", "out",
         [](const QString &root, const QString &source, const QString &) {
             // Both names now lead to one file, so writing to out/p would alter the source
             // although the two paths differ.
             ASSERT_EQ(::link(QFile::encodeName(source).constData(),
                              QFile::encodeName(root + "/out/" + QFileInfo(source).fileName()).constData()),
                       0);
         },
         "_new"},
        {"a user's _new file", "real", "real",
         [](const QString &root, const QString &, const QString &extension) {
             // Content unlike any output, so overwriting it would show as a changed checksum.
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
             // This file is neither a source nor an output of the same run, so its name may be
             // used again and the output keeps the plain stem "p".
             docmaker::writeBytes(root + "/out/p" + extension, "an earlier run's");
         },
         ""},
    };
    for (const RunKind &kind : kinds) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kind.label) + ": " + c.label);
            // A new root for each pairing, so an output of one case cannot take a name in the
            // next.
            QTemporaryDir root;
            QDir(root.path()).mkpath("real");
            QDir(root.path()).mkpath("out");
            // The link must come after "real" is made and before the run, because two of the cases
            // pass through it.
            ASSERT_TRUE(QFile::link(root.filePath("real"), root.filePath("link")));
            const QString source = root.filePath("real/") + kind.source;
            ASSERT_TRUE(kind.make(source));
            if (c.prepare)
                c.prepare(root.path(), source, kind.extension);
            // An empty suffix means the output goes to the wanted name itself, over the file that
            // prepare put there.
            const bool replacing = QByteArray(c.expected).isEmpty();
            // Taken after prepare, so the user's files count as already there. The file due to be
            // replaced is then dropped, because its change is wanted.
            QMap<QString, QByteArray> before = snapshot(root.path());
            if (replacing)
                before.remove(QStringLiteral("out/p") + kind.extension);

            kind.run(root.filePath(c.listedIn), QString::fromLatin1(kind.source), root.filePath(c.saveIn));

            // Each earlier file is looked up by its path. One that vanished would give an empty
            // value and fail against its recorded checksum, so deletion is caught as well as
            // change.
            const QMap<QString, QByteArray> after = snapshot(root.path());
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            // The snapshots list files by their real folder, so a link has to be resolved first.
            // Saving p.JPG in "link" is therefore looked up as real/p_new.JPG, not link/p_new.JPG.
            const QString saveFolder = QFileInfo(root.filePath(c.saveIn)).canonicalFilePath();
            const QString output =
                QDir(root.path()).relativeFilePath(saveFolder + "/p" + c.expected + kind.extension);
            EXPECT_TRUE(after.contains(output)) << output.toStdString();
            // Exactly one file more, so stray copies fail too. The sum also holds when replacing:
            // before is left with the source alone, and after holds the source and the output.
            EXPECT_EQ(after.size(), before.size() + 1);
            EXPECT_NE(after.value(output), QByteArray("an earlier run's"));
        }
    }
}

// Nothing exists under /none, so file identity cannot help and the names have to be compared as
// text.
TEST(Collisions, NamesThatDoNotExistYetAreComparedAsCleanedPathsWithoutCase)
{
    const struct {
        const char *wanted;
        QStringList sources;
        // Outputs of the same run, reported before the choice; they block a name just as sources
        // do.
        QStringList written;
        // The suffix goes before the last dot of the file name: a.b.pdf gives a.b_new.pdf. A dot
        // in a folder name or at the start of the name does not count, so .hidden gives
        // .hidden_new. The wanted spelling is kept, even with "//sub/..", although the comparison
        // uses the cleaned path.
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
        // With a.pdf written and a_new.pdf a source, both names are taken and the choice moves on
        // to a_new2.pdf.
        const convert::OutputNames::Choice choice = names.choose(QString::fromUtf8(c.wanted));
        EXPECT_EQ(choice.path, QString::fromUtf8(c.expected)) << c.wanted;
        EXPECT_EQ(choice.avoided, choice.path != QString::fromUtf8(c.wanted));
        // A name picked to avoid a collision must not overwrite anything when the file is
        // published, whereas the wanted name may replace an earlier output.
        EXPECT_EQ(choice.publishing.placement,
                  choice.avoided ? platform::Placement::NoReplace : platform::Placement::Replace);
    }
}

// The sources' files are known however their paths reach them: an output
// under another name of one of them (a hard link, a link's target, the file
// a link in another folder leads to) is given a new name, whether the
// sources' folder is asked for at once or a name alone.
TEST(Collisions, AnotherNameOfASourceFileIsTaken)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("in/sub"));
    ASSERT_TRUE(QDir(root.path()).mkpath("out"));
    // True only if the file opened and its single byte was written. The file closes when the
    // lambda returns, before links to it are made.
    const auto make = [&](const QString &name) {
        QFile file(root.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    ASSERT_TRUE(make("in/a.pdf"));
    ASSERT_TRUE(make("in/b.pdf"));
    ASSERT_TRUE(make("out/target.pdf"));
    ASSERT_TRUE(make("in/sub/c.pdf"));
    ASSERT_TRUE(make("out/unlisted.pdf"));
    ASSERT_EQ(::link(QFile::encodeName(root.filePath("in/a.pdf")).constData(),
                     QFile::encodeName(root.filePath("out/hard.pdf")).constData()),
              0);
    // The listed source is a link whose target lies in the save folder, so writing to
    // out/target.pdf would overwrite what the source reads. The next link runs the other way, from
    // the save folder to a source.
    ASSERT_TRUE(QFile::link(root.filePath("out/target.pdf"), root.filePath("in/link.pdf")));
    ASSERT_TRUE(QFile::link(root.filePath("in/sub/c.pdf"), root.filePath("out/to-c.pdf")));
    // Besides plain paths the list holds a link, a file that does not exist, a path with a detour
    // and a duplicate. None of these may upset the lookup of the others.
    const QStringList sources{root.filePath("in/a.pdf"),
                              root.filePath("in/b.pdf"),
                              root.filePath("in/link.pdf"),
                              root.filePath("in/none.pdf"),
                              root.filePath("in/sub/../sub/c.pdf"),
                              root.filePath("in/a.pdf")};
    const struct {
        const char *wanted;
        bool taken;
    } cases[] = {
        {"out/hard.pdf", true},      {"out/target.pdf", true}, {"out/to-c.pdf", true},
        {"out/unlisted.pdf", false}, {"out/new.pdf", false},   {"in/sub/c.pdf", true},
    };
    // One object serves all cases, and no output is reported to it, so a name is taken here on
    // account of the sources alone.
    const convert::OutputNames names(sources);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wanted);
        // out/unlisted.pdf exists but is no source, so it is not avoided: being there is not
        // enough.
        EXPECT_EQ(names.choose(root.filePath(c.wanted)).avoided, c.taken);
    }
}
