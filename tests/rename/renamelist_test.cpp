// The rename list's rows from folders and CSV files, and the CSV export.
#include "rename/renamelist.h"

#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace renamer;

namespace
{

void touch(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    // A failed ASSERT leaves only this helper; the calling test runs on without the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// Keeps the order of the rows, so a comparison with the result checks their order too unless the
// test sorts it first.
QStringList names(const std::vector<RenameListRow> &rows)
{
    QStringList list;
    for (const RenameListRow &row : rows)
        list << row.current + " -> " + row.newName;
    return list;
}

// Does the parsing step between csvImportBytes and csvImportRows. The callback must be set before
// parseText, which reports each line through it while pairs is still in scope.
std::vector<CsvPair> parsed(const QByteArray &bytes)
{
    std::vector<CsvPair> pairs;
    CSVParser parser;
    parser.NewLine = [&pairs](qint64, const CSVParser::Fields &fields) { pairs.push_back(csvPair(fields)); };
    parser.parseText(bytes);
    return pairs;
}

TEST(FolderRows, TakesFilesAndLinksButNoFoldersOrHiddenNames)
{
    QTemporaryDir dir;
    touch(dir.filePath("b.txt"));
    touch(dir.filePath("a.txt"));
    touch(dir.filePath(".hidden"));
    QDir(dir.path()).mkdir("sub");
    // A link counts as an entry of its own, so one that leads to a folder is listed although the
    // folder is not.
    QFile::link(dir.filePath("sub"), dir.filePath("to-sub"));
    // The target is never made: a link that leads nowhere must still get its row.
    QFile::link(dir.filePath("missing"), dir.filePath("dangling"));
    QStringList found = names(folderRows(dir.path()));
    // Sorted because only the set of names matters here; the next test checks the order.
    found.sort();
    EXPECT_EQ(found,
              (QStringList{"a.txt -> a.txt", "b.txt -> b.txt", "dangling -> dangling", "to-sub -> to-sub"}));
}

// A folder's files come in the order of their names, as the conversion list
// sorts them by name (numbers as numbers, letters without regard to case),
// whatever order the file system keeps them in; asked of a share's folder a
// few hundred names at a time, with no call for a file alone.
TEST(FolderRows, InNameOrderNumbersAsNumbers)
{
    QTemporaryDir dir;
    for (const char *name : {"scan 10.pdf", "Scan 2.pdf", "scan 1.pdf", "notes.txt", "scan 9.pdf", "12 a.pdf",
                             "scan 11.pdf", "3 b.pdf", "scan 20.pdf"})
        touch(dir.filePath(name));
    // Would sort between "Scan 2.pdf" and "scan 9.pdf" if folders were let in.
    QDir(dir.path()).mkdir("scan 5");
    // Made from z299 down to z0, so the order of creation cannot pass for the order of names.
    for (int i = 0; i < 300; ++i)
        touch(dir.filePath(QStringLiteral("z%1.txt").arg(299 - i)));
    QStringList expected{"notes.txt",   "scan 1.pdf",  "Scan 2.pdf", "scan 9.pdf",
                         "scan 10.pdf", "scan 11.pdf", "scan 20.pdf"};
    for (int i = 0; i < 300; ++i)
        expected << QStringLiteral("z%1.txt").arg(i);
    // Names that begin with a digit come after those that begin with a letter, and 3 comes before
    // 12 as numbers compare by value.
    expected << "3 b.pdf"
             << "12 a.pdf";

    namespace fc = platform::filecall;
    for (const bool onShare : {false, true}) {
        SCOPED_TRACE(onShare ? "on a share" : "on a local disk");
        // Empty in the local pass; in the second it holds the folder as a share until that pass of
        // the loop ends.
        std::optional<platform::filecalls::TakenForShare> share;
        if (onShare)
            share.emplace(dir.path());
        // Adds up the requests that concern a single file. The counters run on across calls, so
        // the test compares values from before and after instead of expecting zero.
        const auto alone = [] {
            return platform::filecalls::sentToHelpers(fc::Op::Facts) +
                   platform::filecalls::sentToHelpers(fc::Op::Open);
        };
        const std::uint64_t before = alone();
        const std::uint64_t batchesBefore = platform::filecalls::sentToHelpers(fc::Op::LookEach);
        QStringList found;
        for (const RenameListRow &row : folderRows(dir.path()))
            found << row.current;
        EXPECT_EQ(found, expected);
        EXPECT_EQ(alone(), before);
        if (onShare) {
            // The folder has 310 entries (309 files and one folder), so two calls at most means
            // that names are asked for in large batches.
            EXPECT_LE(platform::filecalls::sentToHelpers(fc::Op::LookEach) - batchesBefore, 2u);
        }
    }
}

TEST(CsvImport, FindsFilesOnlyInItsOwnFolder)
{
    QTemporaryDir root;
    QDir(root.path()).mkdir("list");
    const QString folder = root.filePath("list");
    touch(folder + "/a.jpg");
    touch(folder + "/notes");
    touch(folder + "/ spaced.txt");
    // This file does exist, so its missing row shows that the path out of the folder was turned
    // down, not that nothing was found.
    touch(root.filePath("outside.txt"));

    const QString csv = folder + "/list.csv";
    // The byte order mark must not stick to the first name, a third field is ignored, and a line
    // with one field keeps the current name. The empty line, the path out of the folder, the name
    // with a leading space and the one with an invalid byte give no row. Naming a.jpg twice gives
    // two rows.
    touch(csv, "\xEF\xBB\xBF\"a.jpg\",\"b.png\"\n"
               "notes,memo.txt,ignored\n"
               "\n"
               "\"../outside.txt\",\"x.txt\"\n"
               "\" spaced.txt\",\"s.txt\"\n"
               "\"a.jp\xff\",\"c.jpg\"\n"
               "\"a.jpg\"\n");
    QString error;
    const std::vector<CsvPair> pairs = parsed(csvImportBytes(csv, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(names(csvImportRows(pairs, folder)),
              (QStringList{"a.jpg -> b.jpg", "notes -> memo", "a.jpg -> a.jpg"}));
}

TEST(CsvImport, NamesWithNulMatchNoFile)
{
    QTemporaryDir dir;
    touch(dir.filePath("a"));
    const QString csv = dir.filePath("list.csv");
    // The length of 17 is given because the text would otherwise end at the NUL inside it. If the
    // name were cut there, it would read "a", match the file and add a row "a -> b".
    touch(csv, QByteArray("\"a\0\",\"b\"\n\"a\",\"c\"\n", 17));
    QString error;
    EXPECT_EQ(names(csvImportRows(parsed(csvImportBytes(csv, &error)), dir.path())), QStringList{"a -> c"});
}

// The file-call helper reads a few megabytes at a time: a line past the
// first piece counts as any other; a file that cannot be read says why.
TEST(CsvImport, ReadsPastTheFirstPieceAndSaysWhyAFileCannotBeRead)
{
    QTemporaryDir dir;
    touch(dir.filePath("a.jpg"));
    touch(dir.filePath("notes"));
    const QString csv = dir.filePath("long.csv");
    // The middle line alone takes over 5 MiB and names no file, so the row for notes appears only
    // if reading and parsing go on correctly beyond it.
    touch(csv, "\"a.jpg\",\"b.jpg\"\n\"" + QByteArray(5 * 1024 * 1024, 'x') + "\",\"y\"\nnotes,memo\n");
    QString error;
    EXPECT_EQ(names(csvImportRows(parsed(csvImportBytes(csv, &error)), dir.path())),
              (QStringList{"a.jpg -> b.jpg", "notes -> memo"}));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    EXPECT_TRUE(csvImportBytes(dir.filePath("none.csv"), &error).isEmpty());
    EXPECT_EQ(error, "The CSV file none.csv could not be found");
}

TEST(CsvImport, RefusesAFileOverTheLimit)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("big.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sets the size to one byte over the limit without writing that much data.
    ASSERT_TRUE(file.resize(kCsvImportLimit + 1));
    file.close();
    QString error;
    EXPECT_TRUE(csvImportBytes(file.fileName(), &error).isEmpty());
    EXPECT_EQ(error, "The CSV file big.csv is too large to import");
}

// These names hold quotes, commas, tabs and line ends, or begin with a character that a
// spreadsheet takes for a formula. Whatever the export does to protect them must be gone after the
// import.
TEST(CsvExport, AwkwardNamesImportBackUnchanged)
{
    QTemporaryDir dir;
    const QStringList awkward = {"say \"hi\".pdf", "a,b.pdf",      "it's.pdf",  "=cmd.pdf",
                                 "+1.pdf",         "-x.pdf",       "@home.pdf", "two\r\nlines.pdf",
                                 "two\nlines.pdf", "tab\there.pdf"};
    std::vector<CsvPair> pairs;
    for (const QString &name : awkward) {
        // The import gives rows only for files it finds in the folder, so each name needs a real
        // file.
        touch(dir.filePath(name));
        pairs.push_back({name, "new " + name});
    }
    QString error;
    const QString csv = dir.filePath("Folvane.csv");
    ASSERT_TRUE(exportCsv(csv, pairs, &error)) << error.toStdString();

    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<RenameListRow> rows = csvImportRows(parsed(file.readAll()), dir.path());
    // Line ends inside a name are the file's: quoted, they come back whole.
    ASSERT_EQ(rows.size(), size_t(awkward.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].current, awkward[qsizetype(i)]);
        EXPECT_EQ(rows[i].newName, "new " + awkward[qsizetype(i)]);
        // The new names end in .pdf like the current ones, so the extension rule leaves them as
        // they were exported.
        EXPECT_EQ(rows[i].kept, rows[i].newName);
    }
}

// A name that is not UTF-8 goes into the file as the file system's bytes and
// names the same file when the list comes back.
TEST(CsvExport, NamesThatAreNotUtf8ComeBackAsTheSameFiles)
{
    QTemporaryDir dir;
    // Declared after dir, so it runs first and removes the file with the undecodable name before
    // QTemporaryDir cleans up its folder.
    const auto removed = qScopeGuard([&] { testsupport::removeAll(dir.path()); });
    const QByteArray latin = "r\xE9sum\xE9\n.pdf";
    const QString name = platform::pathFromNative(latin);
    // Opened by its raw bytes, so that the name on disk is exactly latin whatever encoding Qt
    // would use for file names.
    const int fd =
        ::open((platform::nativePath(dir.path()) + '/' + latin).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    QString error;
    const QString csv = dir.filePath("Folvane.csv");
    ASSERT_TRUE(exportCsv(csv, {{name, platform::pathFromNative("d\xE9j\xE0.pdf")}}, &error))
        << error.toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The single byte E9 must be in the file as it is; written as UTF-8 the letter would be C3 A9
    // and name another file.
    EXPECT_TRUE(bytes.contains("r\xE9sum\xE9\n.pdf")) << bytes.toHex().toStdString();
    EXPECT_TRUE(bytes.contains("d\xE9j\xE0.pdf")) << bytes.toHex().toStdString();
    const std::vector<RenameListRow> rows = csvImportRows(parsed(bytes), dir.path());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].current, name);
    EXPECT_EQ(platform::nativePath(rows[0].newName), "d\xE9j\xE0.pdf");
    EXPECT_TRUE(platform::pathExists(rows[0].path));
}

TEST(CsvExport, OldFileStaysWholeWhenTheFolderRefuses)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath("Folvane.csv");
    touch(csv, "old contents");
    // Without write permission on the folder no file can be made or replaced in it, yet the old
    // CSV itself stays writable. An export that wrote straight into it would succeed and destroy
    // its contents.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    // Root may write in spite of the mode; then the refusal cannot be brought about and the test
    // is skipped.
    const bool lockHolds = !QFile(dir.filePath("probe")).open(QIODevice::WriteOnly);
    QString error;
    const bool saved = exportCsv(csv, {{"a", "b"}}, &error);
    // Given back before any check can end the test, as the temporary folder could not be emptied
    // otherwise.
    chmod(QFile::encodeName(dir.path()).constData(), 0755);
    if (!lockHolds)
        GTEST_SKIP() << "this user writes into read-only folders";
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.isEmpty());
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old contents");
}

TEST(CsvExport, ReplacesAnOldFile)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath("Folvane.csv");
    touch(csv, "old contents");
    QString error;
    ASSERT_TRUE(exportCsv(csv, {{"a.pdf", ""}}, &error));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An empty new name is written as a quoted empty field. The new text has 11 bytes and the old
    // one 12, so a leftover of the old contents would show at the end.
    EXPECT_EQ(file.readAll(), "\"a.pdf\",\"\"\n");
}

} // namespace
