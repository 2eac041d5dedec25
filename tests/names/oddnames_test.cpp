// File names as the file system holds them, through every run: a name that
// is not UTF-8 ("résumé" written by a Latin-1 program) and a name with a line
// end are listed, converted and written under their own bytes, and every line
// that names them shows them escaped, one line each.

#include "automator/hotfolderloop.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "bates/batesrun.h"
#include "convert/image/imagerun.h"
#include "convert/image/naming.h"
#include "convert/imagerunfixture.h"
#include "lists/docmaker.h"
#include "lists/droppedfiles.h"
#include "lists/endings.h"
#include "lists/fileprobe.h"
#include "lists/folderwalk.h"
#include "lists/gui/listcelldelegate.h"
#include "optimizer/optimizerrun.h"
#include "pagehelper/pagehelperpool.h"
#include "pdf/pdfrun.h"
#include "platform/filenames.h"
#include "rename/renamerun.h"
#include "run/runstate.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The names the runs meet: Latin-1 bytes, and a line end.
const QByteArray kStems[] = {"r\xE9sum\xE9", "a\nb"};

// A temporary folder removed whole at its end, names Qt cannot spell included
// (QTemporaryDir's own removal lists the folder through Qt and misses them).
struct Scratch : QTemporaryDir {
    ~Scratch()
    {
        if (isValid())
            testsupport::removeAll(path());
    }
};

QString inFolder(const QString &folder, const QByteArray &name)
{
    return platform::pathFromNative(platform::nativePath(folder) + '/' + name);
}

// A file made under a plain name, moved to its real name beside it.
bool rename(const QString &plain, const QString &path)
{
    return ::rename(platform::nativePath(plain).constData(), platform::nativePath(path).constData()) == 0;
}

bool copy(const QString &from, const QString &to)
{
    return platform::copyFile(from, to);
}

// The sources of one name: a PDF of two pages, a JPEG and a PDF with a text
// layer, each in a folder of its own under the same name.
struct Sources {
    Scratch dir;
    QByteArray stem;
    QString pdf, jpg, text;

    explicit Sources(const QByteArray &name) : stem(name)
    {
        for (const char *kind : {"pdf", "jpg", "text"})
            QDir(dir.path()).mkdir(QString::fromLatin1(kind));
        const QString plain = dir.filePath(QStringLiteral("plain"));
        pdf = inFolder(dir.filePath("pdf"), stem + ".pdf");
        jpg = inFolder(dir.filePath("jpg"), stem + ".jpg");
        text = inFolder(dir.filePath("text"), stem + ".pdf");
        made = docmaker::makePdf(plain, 2) && rename(plain, pdf) &&
               docmaker::makeImage(plain, 90, 60, Qt::darkGreen, "JPEG") && rename(plain, jpg) &&
               imagerunfixture::makeTextPdf(plain, {QStringLiteral("Quarterly figures")}) &&
               rename(plain, text);
    }
    bool made = false;
};

QString folderOf(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The run's status lines, oldest first, each without its line end.
QStringList statusLines(const RunState &state)
{
    QStringList lines;
    for (QString line : state.linesSince(0).lines) {
        EXPECT_TRUE(line.endsWith(QLatin1Char('\n')));
        line.chop(1);
        lines << line;
    }
    return lines;
}

int pdfPages(const QString &path)
{
    const auto info = testsupport::runTool("pdfinfo", {path});
    const auto match =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.standardOutput));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

int tiffPages(const QString &path)
{
    const auto info = testsupport::runTool("tiffinfo", {path});
    return info.ok() ? int(QString::fromUtf8(info.standardOutput).count("TIFF Directory at offset")) : -1;
}

QString fileType(const QString &path)
{
    return QString::fromUtf8(testsupport::runTool("exiftool", {"-s3", "-FileType", path}).standardOutput)
        .trimmed();
}

using RunOf = std::function<QStringList(const Sources &, const QString &out)>;

RunOf imageRun(const QString &mode, QString Sources::*source, qint64 pages, const char *range)
{
    return [=](const Sources &s, const QString &out) {
        ConversionRun run = imagerunfixture::conversion(mode, out);
        run.jobs = {
            imagerunfixture::job(folderOf(s.*source), nameOf(s.*source), pages, QString::fromLatin1(range))};
        RunState state;
        convert::image::processall(run, state, convert::ImageRunPolicy::current());
        return statusLines(state);
    };
}

RunOf pdfRun(const char *mode, QString Sources::*source, const char *range)
{
    return [=](const Sources &s, const QString &out) {
        ConversionRun run = imagerunfixture::conversion(QString::fromLatin1(mode), out);
        run.options.mpdfpasswordoptions = QStringLiteral("None");
        run.options.mpdfversionnumber = 4;
        run.options.mpdfcompressionlevel = QStringLiteral("1");
        run.options.mcombinefilename = QStringLiteral("All.pdf");
        lists::ConversionJobRow row =
            imagerunfixture::job(folderOf(s.*source), nameOf(s.*source), 2, QString::fromLatin1(range));
        row.ispdf = (s.*source).endsWith(QLatin1String(".pdf"));
        run.jobs = {row};
        RunState state;
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
        return statusLines(state);
    };
}

QStringList optimizerRun(const Sources &s, const QString &out)
{
    OptimizerOptions options;
    options.msavein = out;
    options.mquality = 5;
    pdfoptimizer::OptimizerResults results;
    RunState state;
    pdfoptimizer::run(options, {{1, s.pdf, {}}}, state, results);
    return statusLines(state);
}

QStringList batesRun(const Sources &s, const QString &out)
{
    BatesOptions options;
    options.mbalignment = QStringLiteral("Bottom Right");
    options.mbfonttype = QStringLiteral("Helvetica");
    options.mbfontsize = 10;
    options.mbsavein = out + QLatin1Char('/');
    RunState state;
    bates::batesprocessall(options, {{s.pdf, nameOf(s.pdf), {}}}, state, {});
    return statusLines(state);
}

// The PDF arrives in a hot folder of its own; its TIFF goes to `out`.
QStringList hotFolderRun(const Sources &s, const QString &out)
{
    Scratch hot;
    if (!copy(s.pdf, inFolder(hot.path(), s.stem + ".pdf")))
        return {QStringLiteral("the PDF could not be put in the hot folder")};
    AutomatorOptions options;
    options.adpi = QStringLiteral("9");
    options.atiffcompression = QStringLiteral("LZW");
    options.aquality = 70;
    options.ahotfolder = hot.path() + QLatin1Char('/');
    options.asavein = out + QLatin1Char('/');
    std::atomic<bool> stop{false};
    automator::Wakeup wakeup;
    std::atomic<qint64> clock{0};
    QMutex mutex;
    QStringList lines;
    automator::HotFolderLoop loop(options, automator::applicationTiffWriter(),
                                  [&](const QString &line) {
                                      QMutexLocker lock(&mutex);
                                      lines << line;
                                  },
                                  stop, wakeup, {200, 20, 500, 1, [&] { return qint64(clock); }});
    for (int look = 0; look < 4; ++look) {
        loop.pass();
        clock += 100;
    }
    return lines;
}

// Renamed in place: a copy in `out` gets " new" before its extension.
QStringList renamerRun(const Sources &s, const QString &out)
{
    const QString copied = inFolder(out, s.stem + ".pdf");
    if (!copy(s.pdf, copied))
        return {QStringLiteral("the PDF could not be copied")};
    RunState state;
    renamer::run({{nameOf(copied), platform::pathFromNative(s.stem + " new.pdf"), copied}}, state);
    QStringList lines = statusLines(state);
    if (platform::pathExists(copied))
        lines << QStringLiteral("the old name is still there");
    return lines;
}

enum class Check { Pdf, Tiff, Jpeg, Png, Text };

// One run over one source, and what it must leave in its save folder.
struct Row {
    const char *run;
    RunOf go;
    const char *output; // "%s": the source's name without its extension
    int files;          // in the save folder, the output among them
    Check check;
    int pages;
    bool lineNamesSource; // some status line names the source
};

void expectRunsKeepTheName(const QByteArray &stem, const std::vector<Row> &rows)
{
    const Sources sources(stem);
    ASSERT_TRUE(sources.made);
    const QString shownStem = platform::shownName(platform::pathFromNative(stem));
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.run) + " of " + shownStem.toStdString());
        Scratch out;
        const QStringList lines = row.go(sources, out.path());
        const QString said = lines.join(QStringLiteral(" | "));
        // One line each, every name in it escaped: no line is broken in two.
        for (const QString &line : lines)
            EXPECT_FALSE(platform::needsEscape(line)) << said.toStdString();
        if (row.lineNamesSource) {
            EXPECT_TRUE(said.contains(shownStem)) << said.toStdString();
        }

        const QString output = inFolder(out.path(), QByteArray(row.output).replace("%s", stem));
        ASSERT_TRUE(platform::isRegularFile(output))
            << said.toStdString() << " / in the folder: "
            << platform::folderEntries(out.path()).value_or(QStringList()).join(", ").toStdString();
        switch (row.check) {
        case Check::Pdf:
            EXPECT_EQ(pdfPages(output), row.pages);
            break;
        case Check::Tiff:
            EXPECT_EQ(tiffPages(output), row.pages);
            break;
        case Check::Jpeg:
            EXPECT_EQ(fileType(output), QStringLiteral("JPEG"));
            break;
        case Check::Png:
            EXPECT_EQ(fileType(output), QStringLiteral("PNG"));
            break;
        case Check::Text: {
            QFile text;
            ASSERT_TRUE(platform::openDocumentFile(text, output));
            EXPECT_TRUE(text.readAll().contains("Quarterly"));
            break;
        }
        }
        // Nothing else is left in the folder: no work file, no stray name.
        EXPECT_EQ(platform::folderEntries(out.path()).value_or(QStringList()).size(), row.files);
    }
}

// The parameter is the place of the name in kStems.
class OddNames : public ::testing::TestWithParam<int>
{
protected:
    static QByteArray stem() { return kStems[GetParam()]; }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Names, OddNames, ::testing::Values(0, 1),
                         [](const auto &place) { return place.param == 0 ? "Latin1" : "LineEnd"; });

TEST_P(OddNames, ConversionRunsTakeTheNameAndWriteUnderItsBytes)
{
    namespace modes = convert::image::modes;
    expectRunsKeepTheName(
        stem(),
        {
            {"single-page JPEG", imageRun(modes::jpeg, &Sources::pdf, 2, "1-2"), "%s Page 2.JPG", 2,
             Check::Jpeg, 1, true},
            {"PNG of a JPEG", imageRun(modes::png, &Sources::jpg, 1, "1"), "%s.PNG", 1, Check::Png, 1, true},
            {"TIFF per file", imageRun(modes::oneFile, &Sources::pdf, 2, "1-2"), "%s.TIF", 1, Check::Tiff, 2,
             true},
            {"merged TIFF", imageRun(modes::merged, &Sources::pdf, 2, "1-2"), "All.tif", 1, Check::Tiff, 2,
             true},
            {"text", imageRun(modes::text, &Sources::text, 1, "1"), "%s.TXT", 1, Check::Text, 1, true},
        });
}

TEST_P(OddNames, PdfRunsTakeTheNameAndWriteUnderItsBytes)
{
    expectRunsKeepTheName(
        stem(),
        {
            {"PDF per file", pdfRun("Extract One File to One PDF File", &Sources::pdf, "1-2"), "%s.pdf", 1,
             Check::Pdf, 2, true},
            {"single-page PDFs", pdfRun("Extract to Multiple Single Page PDF Files", &Sources::pdf, "1-2"),
             "%s Page 2.pdf", 2, Check::Pdf, 1, true},
            {"merged PDF", pdfRun("Merge All Documents to a Single PDF File", &Sources::pdf, "1-2"),
             "All.pdf", 1, Check::Pdf, 2, true},
            {"PDF of a JPEG", pdfRun("Extract One File to One PDF File", &Sources::jpg, "1"), "%s.pdf", 1,
             Check::Pdf, 1, true},
        });
}

TEST_P(OddNames, ToolRunsTakeTheNameAndWriteUnderItsBytes)
{
    expectRunsKeepTheName(stem(), {
                                      {"optimizer", optimizerRun, "%s.pdf", 1, Check::Pdf, 2, true},
                                      {"Bates", batesRun, "%s.pdf", 1, Check::Pdf, 2, true},
                                      {"hot folder", hotFolderRun, "%s.tif", 1, Check::Tiff, 2, true},
                                      {"renamer", renamerRun, "%s new.pdf", 1, Check::Pdf, 2, false},
                                  });
}

// A file the run cannot load is named in its line and in the error list on
// one line each, its bytes shown escaped; the list file holds that line.
TEST_P(OddNames, TheErrorListNamesAFileOnOneLine)
{
    const QByteArray stem = OddNames::stem();
    {
        const Sources sources(stem);
        ASSERT_TRUE(sources.made);
        const QString broken = inFolder(sources.dir.path(), stem + " broken.pdf");
        ASSERT_TRUE(docmaker::writeBytes(sources.dir.filePath("plain"), "%PDF-1.4\nno more\n"));
        ASSERT_TRUE(rename(sources.dir.filePath("plain"), broken));
        Scratch out;
        ConversionRun run = imagerunfixture::conversion(convert::image::modes::oneFile, out.path());
        run.jobs = {imagerunfixture::job(sources.dir.path(), nameOf(broken), 1, "1"),
                    imagerunfixture::job(folderOf(sources.pdf), nameOf(sources.pdf), 2, "1-2")};
        RunState state;
        convert::image::processall(run, state, convert::ImageRunPolicy::current());
        EXPECT_EQ(state.errorlist(), platform::shownName(broken) + QLatin1Char('\n'));
        for (const QString &line : statusLines(state))
            EXPECT_FALSE(platform::needsEscape(line)) << line.toStdString();
        EXPECT_TRUE(state.texttoadd().contains(
            QStringLiteral("There is an error loading %1.").arg(platform::shownName(nameOf(broken)))));
        EXPECT_TRUE(platform::isRegularFile(inFolder(out.path(), stem + ".TIF")));
    }
}

// Folder loads and drops list such names with their bytes, and the probe reads
// them; a pipe under a document's name is left out with one line, unopened.
TEST_P(OddNames, ListsTakeTheNamesAndLeaveOutWhatIsNoDocument)
{
    const QByteArray stem = OddNames::stem();
    {
        const Sources sources(stem);
        ASSERT_TRUE(sources.made);
        const QString folder = sources.dir.filePath("pdf");
        const QString tiff = inFolder(folder, stem + ".tif");
        ASSERT_TRUE(docmaker::makeTiff(folder + "/plain.tif", {{}, {}, {}}));
        ASSERT_TRUE(rename(folder + "/plain.tif", tiff));
        const QString pipe = inFolder(folder, stem + " pipe.pdf");
        ASSERT_EQ(::mkfifo(platform::nativePath(pipe).constData(), 0644), 0);

        const lists::FolderWalk walk = lists::loadrecursive(folder, false, lists::filterEndings(""));
        QStringList found;
        for (const lists::DropBufferRow &row : walk.files) {
            EXPECT_EQ(row.path, inFolder(platform::canonicalPath(folder), platform::nativePath(row.name)));
            found << row.path;
        }
        const QString canonical = platform::canonicalPath(folder);
        found.sort();
        QStringList wanted{inFolder(canonical, stem + " pipe.pdf"), inFolder(canonical, stem + ".pdf"),
                           inFolder(canonical, stem + ".tif")};
        wanted.sort();
        EXPECT_EQ(found, wanted);

        // A drop carries the bytes percent-encoded.
        const auto url = [](const QString &path) {
            return QUrl::fromEncoded("file://" + platform::nativePath(path).toPercentEncoding("/"));
        };
        const std::vector<lists::DropBufferRow> dropped = lists::droppedFiles(
            {url(sources.pdf), url(tiff), url(pipe), url(sources.jpg)}, lists::isAcceptedByDrop);
        ASSERT_EQ(dropped.size(), 4u);

        struct Want {
            int pages;
            const char *refusal; // empty: listed
        };
        const Want wants[] = {
            {2, ""}, {3, ""}, {0, " pipe.pdf is not a document file (a pipe or a device)"}, {1, ""}};
        for (size_t i = 0; i < dropped.size(); ++i) {
            SCOPED_TRACE(platform::shownName(dropped[i].path).toStdString());
            EXPECT_EQ(dropped[i].name, nameOf(dropped[i].path));
            const lists::FileFacts facts = lists::probeFile(dropped[i], lists::AddSource::FileDialogOrDrop);
            if (*wants[i].refusal) {
                EXPECT_FALSE(facts.accepted);
                EXPECT_EQ(facts.refusal, platform::shownName(platform::pathFromNative(stem)) +
                                             QString::fromLatin1(wants[i].refusal));
                continue;
            }
            ASSERT_TRUE(facts.accepted) << facts.refusal.toStdString();
            EXPECT_EQ(facts.pageCount, wants[i].pages);
            const auto row = lists::finishRow(facts, lists::AddSource::FileDialogOrDrop, {}, {});
            ASSERT_TRUE(row);
            EXPECT_EQ(row->cells[lists::NameCell], dropped[i].name);
        }
    }
}

// A list cell shows a name as a line does; the cell keeps the name itself.
TEST_P(OddNames, ListCellsShowTheNameEscaped)
{
    lists::gui::ShownNamesDelegate delegate;
    const QString name = platform::pathFromNative(stem() + ".pdf");
    EXPECT_EQ(delegate.displayText(name, QLocale::c()), platform::shownName(name));
    EXPECT_FALSE(platform::needsEscape(delegate.displayText(name, QLocale::c())));
    EXPECT_EQ(delegate.displayText(QStringLiteral("été.pdf"), QLocale::c()), QStringLiteral("été.pdf"));
}

// A folder load's tree kept under Save In keeps the folders' bytes too.
TEST_P(OddNames, AKeptFolderTreeKeepsItsBytes)
{
    const Sources sources(stem());
    ASSERT_TRUE(sources.made);
    Scratch root;
    const QString folder = inFolder(root.path(), stem());
    ASSERT_TRUE(platform::makeFolders(folder));
    ASSERT_TRUE(copy(sources.pdf, inFolder(folder, stem() + ".pdf")));
    const lists::FolderWalk walk = lists::loadrecursive(root.path(), true, lists::filterEndings(""));
    ASSERT_EQ(walk.files.size(), 1u);
    lists::ConversionJobRow row =
        imagerunfixture::job(folderOf(walk.files[0].path), walk.files[0].name, 2, "1-2");
    row.importroot = platform::canonicalPath(root.path());
    row.ispdf = true;

    Scratch out;
    ConversionRun image = imagerunfixture::conversion(convert::image::modes::oneFile, out.path());
    image.options.mkeeptree = true;
    image.jobs = {row};
    RunState imageState;
    convert::image::processall(image, imageState, convert::ImageRunPolicy::current());
    EXPECT_EQ(tiffPages(inFolder(out.path(), stem() + '/' + stem() + ".TIF")), 2)
        << imageState.texttoadd().toStdString();

    ConversionRun pdf =
        imagerunfixture::conversion(QStringLiteral("Extract One File to One PDF File"), out.path());
    pdf.options.mkeeptree = true;
    pdf.options.mpdfpasswordoptions = QStringLiteral("None");
    pdf.options.mpdfcompressionlevel = QStringLiteral("1");
    pdf.jobs = {row};
    RunState pdfState;
    pdfoutput::processallpdf(pdf, pdfState, pdf::PdfRunPolicy::current());
    EXPECT_EQ(pdfPages(inFolder(out.path(), stem() + '/' + stem() + ".pdf")), 2)
        << pdfState.texttoadd().toStdString();
}

// A document asked of the page reader by its path alone (a run's page-size
// estimate) is read by the path's bytes.
TEST_P(OddNames, ThePageReaderOpensAPathByItsBytes)
{
    const Sources sources(stem());
    ASSERT_TRUE(sources.made);
    platform::PageHelperPool &reader = platform::PageHelperPool::forRuns();
    const auto count = reader.pageCount(sources.pdf, {});
    ASSERT_TRUE(count) << count.message().toStdString();
    EXPECT_EQ(count.value(), 2);
    const auto box = reader.pageBox(sources.pdf, {}, 1);
    ASSERT_TRUE(box) << box.message().toStdString();
    EXPECT_EQ(box->points, QSizeF(612, 792));
}
