#include "optimizer/naming.h"
#include "optimizer/optimizerrun.h"

#include "pdf/compress.h"
#include "platform/filecalls.h"
#include "platform/publisher.h"
#include "platform/workrecord.h"
#include "run/runstate.h"
#include "support/fakeqf.h"
#include "support/pdfbombs.h"
#include "support/pdfmaker.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pdfoptimizer;

namespace
{

using testsupport::checksum;
using testsupport::shownEncryption;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

int pages(const QString &path, const QString &password)
{
    const auto r = testsupport::runTool("pdfinfo", {"-upw", password, path});
    const auto m = QRegularExpression("Pages: +(\\d+)").match(QString::fromUtf8(r.standardOutput));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString headerVersion(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.read(8).mid(5));
}

// Files of a folder that a run must never leave behind.
QStringList workFiles(const QString &folder)
{
    return QDir(folder).entryList({".folvane-*"}, QDir::Files | QDir::Hidden);
}

struct Encryption {
    QString name;
    QString user, owner; // the passwords; no owner password: not encrypted
    int bits = 0;        // of its key
    QStringList options; // as testsupport::encryptWithQpdf takes them
    QString password;    // what a user types to open it
};

const std::vector<Encryption> kEncryptions{
    {"plain", {}, {}, 0, {}, {}},
    {"rc4", "user", "owner", 128, {"--allow-weak-crypto", "--use-aes=n"}, "user"},
    {"aes128", "user", "owner", 128, {"--use-aes=y"}, "user"},
    {"aes256", "user", "owner", 256, {}, "user"},
    {"owneronly", "", "owner", 256, {}, {}},
    {"rc4v4", "user", "owner", 128, testsupport::kCryptFilterRc4 + QStringList{"--print=low"}, "user"},
    {"rc4v4clearopen",
     "",
     "owner",
     128,
     testsupport::kCryptFilterRc4 + QStringList{"--cleartext-metadata"},
     {}},
};

class OptimizerRun : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString sources() const { return dir.filePath("sources"); }
    QString saves() const { return dir.filePath("saves"); }
    void SetUp() override
    {
        QDir(dir.path()).mkpath("sources");
        QDir(dir.path()).mkpath("saves");
    }
    QString scan(const QString &name, int pageCount = 2, bool xmp = false)
    {
        const QString p = QDir(sources()).filePath(name);
        std::vector<pdfmaker::Picture> pictures;
        for (int i = 0; i < pageCount; ++i)
            pictures.push_back({i % 2 ? pdfmaker::Space::Gray : pdfmaker::Space::Rgb,
                                i % 2 ? pdfmaker::Filter::Jpeg90 : pdfmaker::Filter::Flate, 240, 160});
        pdfmaker::write(p, pictures, xmp);
        return p;
    }
    QString encrypted(const QString &plain, const Encryption &e)
    {
        if (e.owner.isEmpty())
            return plain;
        const QString out = QDir(sources()).filePath(e.name + ".pdf");
        EXPECT_TRUE(testsupport::encryptWithQpdf(plain, out, e.user, e.owner, e.bits, e.options));
        return out;
    }
    QString runJobs(const OptimizerOptions &options, const OptimizerJobs &jobs,
                    std::vector<RowResult> *rows = nullptr)
    {
        RunState state;
        OptimizerResults results;
        run(options, jobs, state, results);
        if (rows)
            *rows = results.take();
        return state.texttoadd();
    }
};

} // namespace

TEST(OptimizerSizes, KilobytesOfAThousandBytesWithTwoDecimals)
{
    const std::vector<std::pair<qint64, QString>> cases{{1234567, "1,234.57"},
                                                        {500, ".50"},
                                                        {0, ".00"},
                                                        {4, ".00"},
                                                        {5, ".01"},
                                                        {1000, "1.00"},
                                                        {999994, "999.99"},
                                                        {999995, "1,000.00"},
                                                        {1000000, "1,000.00"},
                                                        {1234567890123, "1,234,567,890.12"},
                                                        {100000000, "100,000.00"}};
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(sizetext(bytes), text) << bytes;

    QTemporaryDir dir;
    const QString file = dir.filePath("f.pdf");
    writeFile(file, QByteArray(1234567, 'x'));
    EXPECT_EQ(getfilesize(file), "1,234.57");
    EXPECT_EQ(getfilesize(dir.filePath("missing.pdf")), "0");
    EXPECT_EQ(getfilesize(dir.path()), "0");
    EXPECT_EQ(getfilesize(""), "0");
}

TEST(OptimizerNaming, NoOutputTakesTheNameOfASource)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    for (const char *folder : {"a", "b", "out", "same"})
        root.mkpath(folder);
    for (const char *file :
         {"a/x.pdf", "b/x.pdf", "a/y.pdf", "same/z.pdf", "same/Compressed_z.pdf", "a/w.pdf", "out/w.pdf"})
        writeFile(root.filePath(file), "%PDF-1.4\n");
    ASSERT_EQ(::symlink(QFile::encodeName(root.filePath("a")).constData(),
                        QFile::encodeName(root.filePath("linked")).constData()),
              0);
    ASSERT_EQ(::link(QFile::encodeName(root.filePath("a/y.pdf")).constData(),
                     QFile::encodeName(root.filePath("out/y.pdf")).constData()),
              0);

    struct Case {
        const char *what;
        QString savefolder;
        QStringList sources;
        QStringList outputs; // "" for a refused row
        QList<bool> withLine;
    };
    const std::vector<Case> cases{
        {"other folder", "out", {"a/x.pdf"}, {"out/x.pdf"}, {false}},
        {"a file that is no source is replaced", "out", {"a/w.pdf"}, {"out/w.pdf"}, {false}},
        {"same folder", "a", {"a/x.pdf"}, {"a/Compressed_x.pdf"}, {false}},
        {"linked folder", "linked", {"a/x.pdf"}, {"linked/Compressed_x.pdf"}, {false}},
        {"hard link of a source", "out", {"a/y.pdf"}, {"out/Compressed_y.pdf"}, {false}},
        {"listed Compressed_ file",
         "same",
         {"same/z.pdf", "same/Compressed_z.pdf"},
         {"", "same/Compressed_Compressed_z.pdf"},
         {true, false}},
        {"one name from two folders",
         "out",
         {"a/x.pdf", "b/x.pdf"},
         {"out/x.pdf", "out/x (2).pdf"},
         {false, true}},
        {"two folders into one of them",
         "a",
         {"a/x.pdf", "b/x.pdf"},
         {"a/Compressed_x.pdf", "a/Compressed_x (2).pdf"},
         {false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OptimizerJobs jobs;
        for (const QString &s : c.sources)
            jobs.push_back({qint64(jobs.size()), root.filePath(s), {}});
        const std::vector<OutputPlan> plans = planoutputs(root.filePath(c.savefolder), jobs);
        ASSERT_EQ(plans.size(), jobs.size());
        for (size_t i = 0; i < plans.size(); ++i) {
            const QString expected =
                c.outputs[qsizetype(i)].isEmpty() ? QString() : root.filePath(c.outputs[qsizetype(i)]);
            EXPECT_EQ(plans[i].output, expected) << i;
            EXPECT_EQ(!plans[i].line.isEmpty(), c.withLine[qsizetype(i)]) << i << plans[i].line;
        }
    }
}

// Each encryption comes out as it went in (method, revision, permissions,
// passwords, metadata in the clear or not), RC4 through crypt filters too,
// rewritten rather than copied: at a version too low for it, raised with a
// line.
TEST_F(OptimizerRun, EveryEncryptionLevelAndVersionKeepsSourcesAndProtection)
{
    const QString plain = scan("plain.pdf", 2, true);
    OptimizerJobs jobs;
    QMap<QString, QByteArray> before;
    for (const Encryption &e : kEncryptions) {
        const QString p = encrypted(plain, e);
        jobs.push_back({qint64(jobs.size()), p, "  " + e.password});
        before[p] = checksum(p);
    }
    struct Version {
        int index;
        QString header; // "" for the source's own
    };
    for (int level : {1, 9}) {
        for (const Version &v : std::vector<Version>{{1, "1.4"}, {2, "1.5"}, {5, "2.0"}, {0, ""}}) {
            SCOPED_TRACE(QString("level %1 version %2").arg(level).arg(v.index).toStdString());
            QDir(saves()).removeRecursively();
            // 1.5 is the floor of crypt-filter RC4 alone: the others have
            // shown at 1.4 what a version below or above theirs does.
            std::vector<size_t> taken;
            OptimizerJobs asked;
            for (size_t i = 0; i < jobs.size(); ++i)
                if (v.header != "1.5" || kEncryptions[i].name.startsWith("rc4v4")) {
                    taken.push_back(i);
                    asked.push_back(jobs[i]);
                }
            OptimizerOptions options{saves(), level, v.index, false};
            std::vector<RowResult> rows;
            const QString status = runJobs(options, asked, &rows);
            EXPECT_EQ(rows.size(), asked.size()) << status;
            EXPECT_FALSE(status.contains("could not be optimised")) << status;
            for (const size_t i : taken) {
                const Encryption &e = kEncryptions[i];
                SCOPED_TRACE(e.name.toStdString());
                const QString out = QDir(saves()).filePath(QFileInfo(jobs[i].path).fileName());
                ASSERT_TRUE(QFileInfo::exists(out)) << status;
                EXPECT_EQ(checksum(jobs[i].path), before[jobs[i].path]) << "source untouched";
                EXPECT_EQ(shownEncryption(out, e.password), shownEncryption(jobs[i].path, e.password));
                EXPECT_EQ(testsupport::ownersEncryption(out, e.owner),
                          testsupport::ownersEncryption(jobs[i].path, e.owner));
                EXPECT_EQ(testsupport::holdsClearXmp(out), testsupport::holdsClearXmp(jobs[i].path));
                EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", "--password=" + e.password, out}).ok());
                EXPECT_EQ(pages(out, e.password), 2);
                EXPECT_LE(QFileInfo(out).size(), QFileInfo(jobs[i].path).size()) << "never larger";
                if (QFileInfo(out).size() == QFileInfo(jobs[i].path).size() && v.index == 0) {
                    EXPECT_EQ(checksum(out), before[jobs[i].path]) << "nothing shrank: a plain copy";
                }
                // Protection wins over a version too low to hold it.
                const QString floor = e.name == "aes128"                                     ? "1.6"
                                      : e.name.startsWith("aes256") || e.name == "owneronly" ? "1.7"
                                      : e.name.startsWith("rc4v4")                           ? "1.5"
                                                                                             : "";
                const bool raised = !v.header.isEmpty() && v.header < floor;
                if (!v.header.isEmpty()) {
                    EXPECT_EQ(headerVersion(out), raised ? floor : v.header);
                }
                EXPECT_EQ(status.contains(e.name + ".pdf keeps its password protection as PDF " + floor),
                          raised)
                    << status;
                if (level == 9) {
                    EXPECT_LT(QFileInfo(out).size(), QFileInfo(jobs[i].path).size() * 3 / 4) << "rewritten";
                }
            }
            EXPECT_TRUE(workFiles(saves()).isEmpty());
        }
    }
}

TEST_F(OptimizerRun, BadRowsGetTheirLineAndTheRunGoesOn)
{
    const QString good = scan("good.pdf");
    const QString gone = scan("gone.pdf");
    const QString junk = QDir(sources()).filePath("junk.pdf");
    writeFile(junk, "%PDF-1.4\nthis is no PDF\n");
    const QString empty = QDir(sources()).filePath("empty.pdf");
    writeFile(empty, "");
    Encryption aes = kEncryptions[3];
    const QString locked = encrypted(scan("lockedplain.pdf"), aes);
    QFile::remove(gone);

    const QString nopassword = QDir(sources()).filePath("nopassword.pdf");
    ASSERT_TRUE(QFile::copy(locked, nopassword));
    // On a share whose reads fail past its first bytes.
    const QString unreadable = scan("unreadable.pdf");
    const testsupport::FailingShare share(unreadable, 100, false);

    const OptimizerJobs jobs{{1, junk, {}},         {2, gone, {}},       {3, empty, {}}, {4, locked, "wrong"},
                             {6, nopassword, "  "}, {7, unreadable, {}}, {5, good, {}}};
    std::vector<RowResult> rows;
    const QString status = runJobs({saves(), 9, 0, false}, jobs, &rows);
    for (const char *line :
         {"junk.pdf could not be opened: it is not a PDF that can be read", "gone.pdf Not Found",
          "empty.pdf could not be opened: it is not a PDF that can be read",
          "aes256.pdf could not be opened: the password does not open it",
          "nopassword.pdf could not be opened: it is locked and no password was given",
          "unreadable.pdf could not be read: input/output error", "Compressing good.pdf"})
        EXPECT_TRUE(status.contains(QLatin1String(line))) << line << "\n" << status;
    EXPECT_EQ(status.count("unreadable.pdf"), 2)
        << "\"Compressing unreadable.pdf\", then its one line: " << status;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rowid, 5);
    EXPECT_EQ(rows[0].newsize, getfilesize(QDir(saves()).filePath("good.pdf")));
    EXPECT_EQ(QDir(saves()).entryList(QDir::Files | QDir::Hidden), QStringList{"good.pdf"});
}

TEST_F(OptimizerRun, SaveFolderIsMadeWhenMissingAndAnUnwritableOneIsReported)
{
    const QString src = scan("a.pdf");
    const QString fresh = dir.filePath("new/deeper");
    EXPECT_FALSE(runJobs({fresh, 3, 0, false}, {{1, src, {}}}).contains("could not"));
    EXPECT_TRUE(QFileInfo::exists(QDir(fresh).filePath("a.pdf")));

    const QString blocker = dir.filePath("afile");
    writeFile(blocker, "x");
    std::vector<RowResult> rows;
    const QString status = runJobs({blocker + "/sub", 3, 0, false}, {{1, src, {}}}, &rows);
    EXPECT_TRUE(status.contains("a.pdf could not be saved")) << status;
    EXPECT_TRUE(rows.empty());
}

TEST_F(OptimizerRun, SameFolderWritesCompressedCopyAndLeavesTheSource)
{
    const QString src = scan("a.pdf");
    const QByteArray before = checksum(src);
    QFile::link(sources(), dir.filePath("linked"));
    runJobs({dir.filePath("linked"), 9, 2, false}, {{1, src, {}}});
    EXPECT_EQ(checksum(src), before);
    EXPECT_TRUE(QFileInfo::exists(QDir(sources()).filePath("Compressed_a.pdf")));
    EXPECT_TRUE(workFiles(sources()).isEmpty());
}

TEST_F(OptimizerRun, RetainDatesSetsTheModificationTime)
{
    const QString src = scan("a.pdf");
    const QDateTime old = QDateTime::fromSecsSinceEpoch(981173045);
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const QString out = QDir(saves()).filePath("a.pdf");
    for (bool retain : {true, false}) {
        runJobs({saves(), 9, 0, retain}, {{1, src, {}}});
        const auto stat = testsupport::runTool("stat", {"-c", "%Y", out});
        const qint64 seconds = QString::fromUtf8(stat.standardOutput).trimmed().toLongLong();
        if (retain) {
            EXPECT_EQ(seconds, 981173045);
        } else {
            EXPECT_GT(seconds, QDateTime::currentSecsSinceEpoch() - 600);
        }
    }
}

TEST_F(OptimizerRun, StopBeforeTheFilesLeavesNothing)
{
    const QString src = scan("a.pdf");
    RunState state;
    state.requestStop();
    OptimizerResults results;
    run({saves(), 9, 0, false}, {{1, src, {}}, {2, src, {}}}, state, results);
    EXPECT_TRUE(results.take().empty());
    EXPECT_TRUE(state.texttoadd().contains("stopped", Qt::CaseInsensitive));
    EXPECT_TRUE(QDir(saves()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(OptimizerRun, WhatIsKeptWhenNothingShrinks)
{
    // A page with a one-pixel picture: no JPEG is smaller than it, and qpdf's
    // linearised rewrite is larger than the source.
    const QString src = QDir(sources()).filePath("tiny.pdf");
    pdfmaker::write(src, {{pdfmaker::Space::Gray, pdfmaker::Filter::Flate, 1, 1}});
    EXPECT_FALSE(qpdfencryptor::compresspdf(src, dir.filePath("filtered.pdf"), "9", {}, {}, true));
    const QByteArray before = checksum(src);
    const QString probe = dir.filePath("probe.pdf");
    ASSERT_TRUE(qpdfencryptor::OptimizePDF(src, "1.4", {}, "1", probe).ok());
    ASSERT_GT(QFileInfo(probe).size(), QFileInfo(src).size()) << "the case this test is about";

    struct Case {
        int level;
        int version;
        QString header;
    };
    const QString out = QDir(saves()).filePath("tiny.pdf");
    for (const Case &c : std::vector<Case>{
             {1, 0, ""}, {5, 0, ""}, {6, 0, ""}, {9, 0, ""}, {1, 1, "1.4"}, {9, 5, "2.0"}, {6, 8, "1.4"}}) {
        SCOPED_TRACE(QString("level %1 version %2").arg(c.level).arg(c.version).toStdString());
        runJobs({saves(), c.level, c.version, false}, {{1, src, {}}});
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        QFile s(src);
        ASSERT_TRUE(s.open(QIODevice::ReadOnly));
        QByteArray source = s.readAll();
        if (c.header.isEmpty()) {
            EXPECT_EQ(bytes, source) << "a plain copy of the source";
        } else {
            EXPECT_EQ(bytes.mid(5, 3), c.header.toLatin1());
            EXPECT_EQ(bytes.mid(8), source.mid(8)) << "only the header differs";
        }
    }
    EXPECT_EQ(checksum(src), before);
}

TEST_F(OptimizerRun, ABrokenCrossReferenceTableIsRepairedAndKept)
{
    const QString src = scan("broken.pdf");
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.lastIndexOf("startxref");
    ASSERT_GT(at, 0);
    bytes.replace(at + 10, bytes.indexOf('\n', at + 10) - (at + 10), "12");
    f.seek(0);
    f.write(bytes);
    f.close();
    const QByteArray before = checksum(src);
    std::vector<RowResult> rows;
    const QString status = runJobs({saves(), 9, 0, false}, {{1, src, {}}}, &rows);
    ASSERT_EQ(rows.size(), 1u) << status;
    EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", rows[0].output}).ok());
    EXPECT_EQ(pages(rows[0].output, {}), 2);
    EXPECT_EQ(checksum(src), before);
}

TEST_F(OptimizerRun, TextFontsAndPictureCountStay)
{
    const QString src = scan("text.pdf", 3);
    auto run_ = [](const QString &tool, const QStringList &args) {
        return QString::fromUtf8(testsupport::runTool(tool, args).standardOutput);
    };
    for (int level : {1, 9}) {
        SCOPED_TRACE(level);
        QDir(saves()).removeRecursively();
        runJobs({saves(), level, 4, false}, {{1, src, {}}});
        const QString out = QDir(saves()).filePath("text.pdf");
        // Fonts by name, type, embedding and subset; object numbers may change.
        auto fonts = [&](const QString &pdf) {
            QStringList rows = run_("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
            for (QString &row : rows)
                row = row.left(row.size() - 10).simplified();
            return rows;
        };
        EXPECT_EQ(fonts(out), fonts(src));
        EXPECT_FALSE(fonts(src).isEmpty());
        EXPECT_EQ(run_("pdftotext", {out, "-"}), run_("pdftotext", {src, "-"}));
        EXPECT_EQ(run_("pdfimages", {"-list", out}).count('\n'),
                  run_("pdfimages", {"-list", src}).count('\n'));
    }
}

// Scanners' PDFs written by tiff2pdf put /DecodeParms << /ColorTransform 1 >>
// on every JPEG, which libqpdf will not decode: they are decoded with libjpeg,
// shrink at the highest level and still look like their source.
TEST_F(OptimizerRun, ScannersJpegsWithAColorTransformShrinkAndKeepTheirLook)
{
    const struct {
        const char *name;
        pdfmaker::Space space;
        QStringList layout; // raw2tiff's arguments for the samples
    } scans[] = {
        {"grey", pdfmaker::Space::Gray, {"-b", "1", "-p", "minisblack"}},
        {"rgb", pdfmaker::Space::Rgb, {"-b", "3", "-i", "pixel", "-p", "rgb"}},
    };
    for (const auto &kind : scans) {
        SCOPED_TRACE(kind.name);
        const pdfmaker::Picture picture{kind.space, pdfmaker::Filter::Flate, 1200, 1500, 7};
        const QString raw = QDir(sources()).filePath("scan.raw");
        const QString tiff = QDir(sources()).filePath("scan.tif");
        const QString source = QDir(sources()).filePath(QString(kind.name) + ".pdf");
        writeFile(raw, QByteArray::fromStdString(pdfmaker::samples(picture)));
        QStringList args{"-w", "1200", "-l", "1500", "-d", "byte"};
        ASSERT_TRUE(testsupport::runTool("raw2tiff", args + kind.layout + QStringList{raw, tiff}).ok());
        ASSERT_TRUE(testsupport::runTool("tiff2pdf", {"-j", "-q", "95", "-o", source, tiff}).ok());
        const QString shape =
            QString::fromUtf8(testsupport::runTool("qpdf", {"--json", source}).standardOutput);
        ASSERT_TRUE(shape.contains("\"/ColorTransform\": 1")) << "the scanners' shape";

        QDir(saves()).removeRecursively();
        const QString status = runJobs({saves(), 9, 0, false}, {{1, source, {}}});
        const QString out = QDir(saves()).filePath(QFileInfo(source).fileName());
        ASSERT_TRUE(QFileInfo::exists(out)) << status;
        EXPECT_LT(QFileInfo(out).size(), QFileInfo(source).size() / 2) << status;
        EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", out}).ok());

        // Rendered small, the pages differ by JPEG's loss only, not in colour.
        auto render = [&](const QString &pdf) {
            const QString prefix = QDir(saves()).filePath("look");
            testsupport::runTool("pdftoppm", {"-r", "10", "-singlefile", pdf, prefix});
            return QImage(prefix + ".ppm").convertToFormat(QImage::Format_RGB888);
        };
        const QImage was = render(source), is = render(out);
        ASSERT_FALSE(was.isNull());
        ASSERT_EQ(was.size(), is.size());
        double difference = 0;
        for (int y = 0; y < was.height(); ++y)
            for (int x = 0; x < was.width(); ++x) {
                const QRgb a = was.pixel(x, y), b = is.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b));
            }
        EXPECT_LT(difference / (3.0 * was.width() * was.height()), 6.0);
    }
}

// Files are compressed at once, but a large first file must not let the
// small ones after it report first: every file's lines stand together, in
// list order, and the results and the count of finished files follow it.
TEST_F(OptimizerRun, EachFilesLinesStandTogetherInListOrder)
{
    OptimizerJobs jobs;
    QStringList names;
    for (int i = 0; i < 8; ++i) {
        const QString name = QString("f%1.pdf").arg(i);
        // The first file is the slowest by far; one file has gone.
        const QString p = scan(name, i == 0 ? 24 : 1);
        if (i == 5)
            QFile::remove(p);
        // An AES file written as 1.4 gets a second line of its own.
        jobs.push_back({qint64(i), i == 3 ? encrypted(p, kEncryptions[2]) : p, i == 3 ? "user" : ""});
        names << QFileInfo(jobs.back().path).fileName();
    }
    RunState state;
    OptimizerResults results;
    QStringList lines;
    state.setLineWatcher([&](const QString &line) { lines << line.trimmed(); });
    run({saves(), 9, 1, false}, jobs, state, results);

    // Which file each line speaks of, in the order the lines came.
    std::vector<int> owners;
    for (const QString &line : std::as_const(lines)) {
        int owner = -1;
        for (int i = 0; i < names.size(); ++i)
            if (line.contains(names[i]))
                owner = i;
        ASSERT_GE(owner, 0) << line;
        owners.push_back(owner);
    }
    EXPECT_TRUE(std::is_sorted(owners.begin(), owners.end())) << lines.join('\n');
    EXPECT_EQ(std::set<int>(owners.begin(), owners.end()).size(), size_t(names.size())) << lines.join('\n');
    EXPECT_TRUE(lines.contains("f5.pdf Not Found")) << lines.join('\n');
    EXPECT_TRUE(lines.contains(kEncryptions[2].name + ".pdf keeps its password protection as PDF 1.6"))
        << lines.join('\n');
    EXPECT_EQ(state.nowvalue(), 8);

    std::vector<qint64> rowids;
    for (const RowResult &row : results.take())
        rowids.push_back(row.rowid);
    EXPECT_EQ(rowids, (std::vector<qint64>{0, 1, 2, 3, 4, 6, 7}));
}

// Files whose header says less than their encryption needs, as some
// producers leave them: "As Is" writes them at the version the encryption
// needs, with a line, instead of losing the file or its protection.
TEST_F(OptimizerRun, AHeaderBelowTheEncryptionIsRaisedWithALine)
{
    const QString plain = scan("plain.pdf", 1);
    const struct {
        const char *name;
        int bits;
        QStringList options; // as testsupport::encryptWithQpdf takes them
        QByteArray header;
        QString written;
    } mixes[] = {
        {"rc4-40", 40, {"--allow-weak-crypto"}, "1.2", "1.3"},
        {"rc4-128", 128, {"--allow-weak-crypto", "--use-aes=n"}, "1.3", "1.4"},
        {"rc4-128-v4", 128, testsupport::kCryptFilterRc4, "1.4", "1.5"},
        {"aes-128", 128, {"--use-aes=y"}, "1.4", "1.6"},
        {"aes-256", 256, {}, "1.5", "1.7"},
    };
    for (const auto &mix : mixes) {
        SCOPED_TRACE(mix.name);
        const QString source = QDir(sources()).filePath(QString(mix.name) + ".pdf");
        ASSERT_TRUE(testsupport::encryptWithQpdf(plain, source, "user", "owner", mix.bits, mix.options));
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(5));
            ASSERT_EQ(file.write(mix.header), 3);
        }
        QDir(saves()).removeRecursively();
        const QString status = runJobs({saves(), 5, 0, false}, {{1, source, "user"}});
        const QString out = QDir(saves()).filePath(QFileInfo(source).fileName());
        ASSERT_TRUE(QFileInfo::exists(out)) << status;
        EXPECT_EQ(shownEncryption(out, "user"), shownEncryption(source, "user"));
        EXPECT_EQ(headerVersion(out), mix.written);
        EXPECT_FALSE(status.contains("could not be optimised")) << status;
        EXPECT_TRUE(status.contains(QFileInfo(source).fileName() + " keeps its password protection as PDF " +
                                    mix.written))
            << status;
    }
}

// A file copied as it came is at its own version, and no line says another:
// a 1.4 file protected by RC4 through crypt filters (which needs 1.5) whose
// rewrite gains nothing is copied byte for byte without one; one whose
// rewrite stands is written at 1.5 and says so. Both between good files.
TEST_F(OptimizerRun, TheLineOfAKeptProtectionSpeaksOfWhatWasWritten)
{
    // Text already packed as tightly as a rewrite packs it: the rewrite only
    // adds what linearizing adds.
    pdfmaker::writeText(QDir(sources()).filePath("text.pdf"), 1);
    const QString packed = QDir(sources()).filePath("packed.pdf");
    ASSERT_TRUE(
        testsupport::runTool("qpdf", {QDir(sources()).filePath("text.pdf"), "--object-streams=generate",
                                      "--compression-level=9", "--recompress-flate", packed})
            .ok());
    const struct {
        const char *name;
        QString plain;
        bool stands; // the rewrite is what is written
    } cases[] = {{"copied14.pdf", packed, false}, {"rewritten14.pdf", scan("scan.pdf", 2), true}};
    OptimizerJobs jobs{{0, scan("first.pdf"), {}}};
    QMap<QString, QByteArray> before;
    for (const auto &c : cases) {
        const QString source = QDir(sources()).filePath(c.name);
        ASSERT_TRUE(testsupport::encryptWithQpdf(c.plain, source, "user", "owner", 128,
                                                 testsupport::kCryptFilterRc4));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(5));
        ASSERT_EQ(file.write("1.4"), 3);
        file.close();
        jobs.push_back({qint64(jobs.size()), source, "user"});
    }
    jobs.push_back({qint64(jobs.size()), scan("last.pdf"), {}});
    for (const OptimizerJob &job : jobs)
        before[job.path] = checksum(job.path);

    std::vector<RowResult> rows;
    const QString status = runJobs({saves(), 9, 0, false}, jobs, &rows);
    EXPECT_EQ(rows.size(), jobs.size()) << status;
    EXPECT_FALSE(status.contains("could not")) << status;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = QDir(sources()).filePath(c.name);
        const QString out = QDir(saves()).filePath(c.name);
        ASSERT_TRUE(QFileInfo::exists(out)) << status;
        EXPECT_EQ(shownEncryption(out, "user"), shownEncryption(source, "user"));
        EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", "--password=user", out}).ok());
        const QString kept = QString(c.name) + " keeps its password protection as PDF";
        if (c.stands) {
            EXPECT_LT(QFileInfo(out).size(), QFileInfo(source).size()) << "rewritten";
            EXPECT_EQ(headerVersion(out), "1.5");
            EXPECT_EQ(status.count(kept), 1) << status;
            EXPECT_TRUE(status.contains(kept + " 1.5")) << status;
        } else {
            EXPECT_EQ(checksum(out), before[source]) << "the source as it came";
            EXPECT_EQ(headerVersion(out), "1.4");
            EXPECT_FALSE(status.contains(kept)) << status;
        }
    }
    for (const OptimizerJob &job : jobs) {
        EXPECT_EQ(checksum(job.path), before[job.path]) << "source untouched";
        EXPECT_TRUE(QFileInfo::exists(QDir(saves()).filePath(QFileInfo(job.path).fileName())));
    }
    EXPECT_EQ(QDir(saves()).entryList(QDir::Files | QDir::Hidden).size(), qsizetype(jobs.size()));
}

namespace
{

// This process's peak resident memory in kilobytes, after `reset` started a
// new peak; -1 when the system does not tell.
qint64 peakKilobytes(bool reset = false)
{
    if (reset) {
        QFile clear("/proc/self/clear_refs");
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            return -1;
    }
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto m = QRegularExpression("VmHWM:\\s+(\\d+) kB").match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A run over a, b and c in which b alone failed with `line`: b is copied
// unchanged, a and c are compressed copies of their two pages that check
// clean, and nothing else is left in `saves`.
void expectOnlyMiddleCopied(const QString &saves, const QString &status, size_t rows, const QString &line,
                            const QString &a, const QString &b, const QString &c)
{
    EXPECT_EQ(status.count("could not"), 1) << status.toStdString();
    EXPECT_TRUE(status.contains(line)) << status.toStdString();
    ASSERT_EQ(rows, 3u) << status.toStdString();
    EXPECT_EQ(contents(QDir(saves).filePath("b.pdf")), contents(b));
    for (const QString &source : {a, c}) {
        const QString out = QDir(saves).filePath(QFileInfo(source).fileName());
        EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", out}).ok()) << out.toStdString();
        EXPECT_EQ(pages(out, {}), 2) << out.toStdString();
        EXPECT_LT(QFileInfo(out).size(), QFileInfo(source).size()) << out.toStdString();
    }
    EXPECT_EQ(QDir(saves).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.pdf", "b.pdf", "c.pdf"}));
}

} // namespace

// Files whose data unpacks to gigabytes, one in a content stream (measured
// and refused before any rewrite), one in the object stream that holds the
// page tree (unpacked by libqpdf as soon as the file is opened): each ends
// with its line, is copied unchanged, and the files around it
// are compressed; the application's own memory never holds their data.
TEST_F(OptimizerRun, BombsAreRefusedInTheirOwnProcessAndCopiedUnchanged)
{
    const qint64 baseline = peakKilobytes(true);
    if (baseline < 0)
        GTEST_SKIP() << "the system does not tell a process's peak memory";
    const QString before = scan("before.pdf");
    const QString after = scan("after.pdf");
    struct Case {
        const char *name;
        bool (*write)(const QString &, qint64);
    };
    for (const Case &c :
         {Case{"content.pdf", &pdfbombs::contentBomb}, Case{"objects.pdf", &pdfbombs::objectStreamBomb}}) {
        const QString bomb = QDir(sources()).filePath(c.name);
        ASSERT_TRUE(c.write(bomb, qint64(3) << 29)); // 1.5 GB from 1.5 MB
        ASSERT_LT(QFileInfo(bomb).size(), 2 << 20);
        for (int level : {1, 5, 9}) {
            SCOPED_TRACE(QString("%1 at level %2").arg(c.name).arg(level).toStdString());
            QDir(saves()).removeRecursively();
            peakKilobytes(true);
            std::vector<RowResult> rows;
            const QString status =
                runJobs({saves(), level, 0, false}, {{1, before, {}}, {2, bomb, {}}, {3, after, {}}}, &rows);
            EXPECT_LT(peakKilobytes(), baseline + 200 * 1024) << "the application held the file's data";
            EXPECT_TRUE(status.contains(QString(c.name) +
                                        " could not be optimised and was copied unchanged: its "
                                        "compressed data unpacks to more than can be rewritten "
                                        "safely"))
                << status;
            ASSERT_EQ(rows.size(), 3u) << status;
            EXPECT_EQ(contents(QDir(saves()).filePath(c.name)), contents(bomb));
            for (const QString &good : {before, after}) {
                const QString out = QDir(saves()).filePath(QFileInfo(good).fileName());
                EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", out}).ok()) << out;
                EXPECT_NE(contents(out), contents(good)) << "rewritten";
            }
            EXPECT_TRUE(workFiles(saves()).isEmpty());
        }
    }
}

// A file within every budget whose rewrite still takes libqpdf several
// hundred megabytes (a 60 MB content stream) is rewritten, in qf: the
// application's own peak stays where it was.
TEST_F(OptimizerRun, AHeavyRewriteTakesNoneOfTheApplicationsMemory)
{
    const QString heavy = QDir(sources()).filePath("heavy.pdf");
    ASSERT_TRUE(pdfbombs::contentBomb(heavy, qint64(60) << 20));
    const qint64 baseline = peakKilobytes(true);
    if (baseline < 0)
        GTEST_SKIP() << "the system does not tell a process's peak memory";
    std::vector<RowResult> rows;
    const QString status = runJobs({saves(), 5, 0, false}, {{1, heavy, {}}}, &rows);
    EXPECT_LT(peakKilobytes(), baseline + 100 * 1024);
    ASSERT_EQ(rows.size(), 1u) << status;
    EXPECT_FALSE(status.contains("could not")) << status;
    EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", rows[0].output}).ok());
}

// The password reaches qf on its standard input: neither its command line
// nor its environment holds it, and the locked file is rewritten with it.
TEST_F(OptimizerRun, ThePasswordGoesToQfOnItsStandardInputOnly)
{
    const QString password = QString::fromUtf8("s\xc3\xa9same 100%\nouvre");
    const QString plain = scan("plain.pdf");
    const QString locked = QDir(sources()).filePath("locked.pdf");
    ASSERT_TRUE(
        testsupport::runTool("qpdf", {plain, "--encrypt", password, "owner", "256", "--", locked}).ok());
    testsupport::FakeQf qf("cat /proc/$$/cmdline >> \"$(dirname \"$0\")/cmdline\"\n"
                           "cat /proc/$$/environ >> \"$(dirname \"$0\")/environ\"");
    std::vector<RowResult> rows;
    const QString status = runJobs({saves(), 9, 0, false}, {{1, locked, password}}, &rows);
    ASSERT_EQ(rows.size(), 1u) << status;
    EXPECT_FALSE(status.contains("could not")) << status;
    EXPECT_EQ(pages(rows[0].output, password.trimmed()), 2);
    const QByteArray cmdline = contents(qf.file("cmdline"));
    const QByteArray environ = contents(qf.file("environ"));
    ASSERT_TRUE(cmdline.contains(QFile::encodeName(locked))) << "the script saw qf's command line";
    EXPECT_TRUE(cmdline.contains("--memory-mb"));
    for (const QByteArray &secret :
         {password.toUtf8(), password.trimmed().toUtf8().left(6), QByteArray("ouvre")}) {
        EXPECT_FALSE(cmdline.contains(secret));
        EXPECT_FALSE(environ.contains(secret));
    }
}

// A qf that dies mid-file (killed from outside, as the system does when
// memory runs out) says nothing of the file: the rewrite is tried once more
// in a fresh qf, and when that dies too the file gets a line and its
// unchanged copy (three qf started for it); the next file is compressed as
// usual.
TEST_F(OptimizerRun, AKilledQfGivesALineAndTheNextFileIsDone)
{
    const QString doomed = scan("doomed.pdf");
    const QString next = scan("next.pdf");
    testsupport::FakeQf qf("case \"$*\" in *doomed.pdf*)\n" + testsupport::FakeQf::noted() +
                           testsupport::FakeQf::forTask("optimize", "kill -KILL $$") + "\n;; esac");
    std::vector<RowResult> rows;
    const QString status = runJobs({saves(), 9, 0, false}, {{1, doomed, {}}, {2, next, {}}}, &rows);
    EXPECT_EQ(qf.timesNoted(), 3) << status;
    EXPECT_TRUE(
        status.contains("doomed.pdf could not be optimised and was copied unchanged: its rewrite ended "
                        "before it was done"))
        << status;
    ASSERT_EQ(rows.size(), 2u) << status;
    EXPECT_EQ(contents(QDir(saves()).filePath("doomed.pdf")), contents(doomed));
    const QString out = QDir(saves()).filePath("next.pdf");
    EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", out}).ok());
    EXPECT_LT(QFileInfo(out).size(), QFileInfo(next).size());
    EXPECT_TRUE(workFiles(saves()).isEmpty());
}

// A qf that trickles a byte a second, or sleeps without a word, on the
// middle of three files is ended after the stuck stretch: that file costs
// that one stretch and gets its line; it is neither tried again nor copied
// unchanged (the qf of either would sleep on the same file another stretch),
// so one qf was ever started for it. The files before and after it are
// compressed as usual, and no work file is left.
TEST_F(OptimizerRun, AQfThatHangsCostsItsFileOneStretchAndTheFilesAroundItAreDone)
{
    const QString a = scan("a.pdf");
    const QString b = scan("b.pdf");
    const QString c = scan("c.pdf");
    for (const char *hang : {testsupport::kTricklesForEver, testsupport::kSilentForEver}) {
        SCOPED_TRACE(hang);
        testsupport::removeAll(saves());
        // Every qf started for b.pdf is noted; the rewrite hangs, a copy would not.
        testsupport::FakeQf qf("case \"$*\" in */b.pdf*)\n" + testsupport::FakeQf::noted() +
                               testsupport::FakeQf::forTask("optimize", hang) + "\n;; esac");
        qputenv("FOLVANE_STUCK_MS", testsupport::kTestStuckMs);
        const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
        std::vector<RowResult> rows;
        const QString status = runJobs({saves(), 9, 0, false}, {{1, a, {}}, {2, b, {}}, {3, c, {}}}, &rows);
        EXPECT_EQ(qf.timesNoted(), 1) << status.toStdString();
        EXPECT_EQ(status.count("could not"), 1) << status.toStdString();
        EXPECT_TRUE(status.contains(
            "b.pdf could not be optimised: the program that rewrites it stopped working and was ended"))
            << status.toStdString();
        EXPECT_EQ(rows.size(), 2u) << status.toStdString();
        for (const QString &source : {a, c}) {
            const QString out = QDir(saves()).filePath(QFileInfo(source).fileName());
            EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", out}).ok()) << out.toStdString();
            EXPECT_LT(QFileInfo(out).size(), QFileInfo(source).size()) << out.toStdString();
        }
        EXPECT_EQ(QDir(saves()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.pdf", "c.pdf"}));
    }
}

// A qf that answers that it rewrote the middle file but left its rewrite
// empty, cut short or a page short: the rewrite is not published, the file
// is copied unchanged with its line, and the files around it are compressed
// as before.
TEST_F(OptimizerRun, ARewriteQfSaysItWroteStandsOnlyWhenItOpensWithItsPages)
{
    const QString a = scan("a.pdf");
    const QString b = scan("b.pdf");
    const QString c = scan("c.pdf");
    for (const testsupport::QfLie &lie : testsupport::kQfLies) {
        SCOPED_TRACE(lie.what);
        testsupport::removeAll(saves());
        testsupport::FakeQf qf(testsupport::FakeQf::lyingAbout(
            saves(), lie.body, "[ \"$2\" = optimize ] && case \"$*\" in */b.pdf*) ;; *) false ;; esac"));
        std::vector<RowResult> rows;
        const QString status = runJobs({saves(), 3, 0, false}, {{1, a, {}}, {2, b, {}}, {3, c, {}}}, &rows);
        expectOnlyMiddleCopied(saves(), status, rows.size(),
                               "b.pdf could not be optimised and was copied unchanged: its rewrite did not "
                               "read back as it should",
                               a, b, c);
    }
}

// Stop kills the qf at work at once: the file in work is not written, its
// line says so, and it counts among those the run did not compress. The
// window's Quit, which ends every call on a file as well, is said the same
// way: the save folder a quit call could not make is no fault of its own.
TEST_F(OptimizerRun, StopKillsTheQfAtWork)
{
    const QString a = scan("a.pdf");
    testsupport::FakeQf qf("exec sleep 30");
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "Quit" : "Stop");
        RunState state;
        state.setLineWatcher([&state, quit](const QString &line) {
            if (!line.startsWith("Compressing"))
                return;
            if (quit) {
                platform::filecalls::quitAll();
                state.requestAbandon();
            } else {
                state.requestStop();
            }
        });
        OptimizerResults results;
        QElapsedTimer clock;
        clock.start();
        run({saves(), 9, 0, false}, {{1, a, {}}}, state, results);
        // The fake qf sleeps 30 s: a run that waited for it would take that long.
        EXPECT_LT(clock.elapsed(), 25000);
        EXPECT_TRUE(results.take().empty());
        EXPECT_EQ(state.texttoadd(), "The run was stopped: 1 PDF was not compressed\n"
                                     "a.pdf could not be saved: the run was stopped\n"
                                     "Compressing a.pdf\n");
        EXPECT_TRUE(QDir(saves()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A run's work folder in the temporary folder carries this process's writer
// token, and the temporary folder is recorded as one it writes in: were the
// run killed, the next start of the application would prove the folder ours
// and clear it (optimizer/workfolder_test.cpp). The folder goes with the run.
TEST_F(OptimizerRun, TheWorkFolderIsRecordedAsOursAndGoesWithTheRun)
{
    const QString temp = QDir::tempPath();
    const QString ours = "folvane-optimizer-" + QString::fromLatin1(platform::workrecord::ownToken()) + "-*";
    const auto writer = [&temp] {
        const int fd = ::open(QFile::encodeName(temp).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const auto state = platform::workrecord::FolderWriters(fd).writerOf(platform::workrecord::ownToken());
        ::close(fd);
        return state;
    };
    ASSERT_EQ(writer(), platform::workrecord::Writer::Unknown);
    testsupport::FakeQf qf("ls -a \"${TMPDIR:-/tmp}\" >> \"$(dirname \"$0\")/seen\"");
    const QString status = runJobs({saves(), 9, 0, false}, {{1, scan("a.pdf"), {}}});
    EXPECT_TRUE(QFile::exists(QDir(saves()).filePath("a.pdf"))) << status;
    QFile seen(qf.file("seen"));
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    QStringList atWork =
        QString::fromLocal8Bit(seen.readAll())
            .split('\n')
            .filter(QRegularExpression(QRegularExpression::wildcardToRegularExpression(ours)));
    atWork.removeDuplicates();
    EXPECT_EQ(atWork.size(), 1) << atWork.join(' ').toStdString();
    EXPECT_EQ(writer(), platform::workrecord::Writer::Running);
    EXPECT_TRUE(QDir(temp).entryList({ours}, QDir::AllEntries | QDir::System).isEmpty());
}

// A pipe, a device or a folder swapped in under a listed file's name gets
// its line and the next file is compressed: nothing ever
// waits for a pipe's writer, neither the run nor its qf nor a copy.
TEST_F(OptimizerRun, AnythingButARegularFileGetsItsLineAndTheNextFileIsDone)
{
    struct Case {
        const char *name;
        bool (*make)(const QString &);
        const char *line;
    };
    const std::vector<Case> cases{
        {"pipe.pdf", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         "pipe.pdf is not a document file (a pipe or a device)"},
        {"device.pdf", [](const QString &p) { return QFile::link("/dev/zero", p); },
         "device.pdf is not a document file (a pipe or a device)"},
        {"folder.pdf", [](const QString &p) { return QDir().mkdir(p); },
         "folder.pdf is a folder, not a document"},
    };
    const QString next = scan("next.pdf");
    for (const Case &c : cases) {
        for (int level : {1, 9}) {
            SCOPED_TRACE(QString("%1 at level %2").arg(c.name).arg(level).toStdString());
            QDir(saves()).removeRecursively();
            const QString listed = scan(c.name);
            ASSERT_TRUE(QFile::remove(listed));
            ASSERT_TRUE(c.make(listed));
            std::vector<RowResult> rows;
            const QString status =
                runJobs({saves(), level, 1, false}, {{1, listed, {}}, {2, next, {}}}, &rows);
            EXPECT_TRUE(status.contains(QLatin1String(c.line))) << status;
            EXPECT_EQ(status.count(QLatin1String(c.name)), 1) << "named once: " << status;
            ASSERT_EQ(rows.size(), 1u) << status;
            EXPECT_EQ(rows[0].rowid, 2);
            EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", rows[0].output}).ok());
            EXPECT_EQ(QDir(saves()).entryList(QDir::Files | QDir::Hidden), QStringList{"next.pdf"});
            if (QFileInfo(listed).isDir())
                QDir(listed).removeRecursively();
            else
                QFile::remove(listed);
        }
    }
}

// A temporary folder that cannot take the output, where qf writes it before
// it is placed (a file size limit stands in for the full disk, for the run
// and its qf alike): one line names the file once and says why, naming that
// folder, no copy is claimed, and nothing is left behind.
TEST_F(OptimizerRun, AFullDiskGivesOneLineWithItsReason)
{
    const QString a = scan("a.pdf");
    for (int level : {1, 9}) {
        SCOPED_TRACE(level);
        QDir(saves()).removeRecursively();
        QDir().mkpath(saves());
        std::vector<RowResult> rows;
        QString status;
        {
            testsupport::FullDisk full(4096);
            status = runJobs({saves(), level, 0, false}, {{1, a, {}}}, &rows);
        }
        EXPECT_TRUE(rows.empty());
        EXPECT_TRUE(status.contains("a.pdf could not be saved: a file in the temporary folder " + QDir::tempPath() +
                                    " grew past the file-size limit that Folvane was started with (4.0 kB)"))
            << status;
        EXPECT_EQ(status.count("a.pdf"), 2) << "\"Compressing a.pdf\", then the one failure: " << status;
        EXPECT_FALSE(status.contains("copied")) << status;
        EXPECT_TRUE(QDir(saves()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// At every level the output is never larger than what the qpdf program
// writes with the options the optimizer gives it, on text, on pictures drawn
// inline or by several pages, and on scans.
TEST_F(OptimizerRun, NeverLargerThanQpdfWithTheSameOptions)
{
    const pdfmaker::Picture picture{pdfmaker::Space::Rgb, pdfmaker::Filter::Flate, 240, 160};
    const QString text = QDir(sources()).filePath("text.pdf");
    pdfmaker::writeText(text, 12);
    const QString inlined = QDir(sources()).filePath("inline.pdf");
    pdfmaker::writeInline(inlined, picture);
    const QString shared = QDir(sources()).filePath("shared.pdf");
    pdfmaker::writeShared(shared, picture, 3);
    const QStringList files{text, inlined, shared, scan("scan.pdf", 3)};
    for (int level : {1, 5, 9}) {
        QDir(saves()).removeRecursively();
        OptimizerJobs jobs;
        for (const QString &file : files)
            jobs.push_back({qint64(jobs.size()), file, {}});
        std::vector<RowResult> rows;
        const QString status = runJobs({saves(), level, 0, false}, jobs, &rows);
        ASSERT_EQ(rows.size(), files.size()) << status;
        for (const QString &file : files) {
            SCOPED_TRACE(QString("%1 at level %2").arg(QFileInfo(file).fileName()).arg(level).toStdString());
            const QString peer = dir.filePath("qpdf.pdf");
            const auto made = testsupport::runTool(
                "qpdf",
                {file, "--force-version=" + headerVersion(file), "--recompress-flate", "--compress-streams=y",
                 "--compression-level=" + QString::number(level), "--object-streams=generate",
                 "--optimize-images", "--linearize", "--newline-before-endstream", peer});
            ASSERT_TRUE(QFileInfo::exists(peer)) << made.standardError.toStdString();
            const QString ours = QDir(saves()).filePath(QFileInfo(file).fileName());
            EXPECT_TRUE(testsupport::runTool("qpdf", {"--check", ours}).ok());
            EXPECT_LE(QFileInfo(ours).size(), QFileInfo(peer).size());
            EXPECT_LE(QFileInfo(ours).size(), QFileInfo(file).size());
        }
    }
}

// What qf could not do costs its file one line with qf's reason: a rewrite
// that does not read back as the source, or a failure qf explains, leaves
// the source copied unchanged; a save folder that refused qf's output (a full
// disk) leaves nothing, since a copy would meet the same wall.
TEST_F(OptimizerRun, WhatQfCouldNotDoGetsOneLineWithItsReason)
{
    const QString a = scan("a.pdf");
    struct Case {
        const char *what;
        QByteArray said; // after the facts line
        int exit;
        QString line;
        bool copied;
        QByteArray facts = "facts 2 0 1.3 -";
    };
    const QByteArray rc4v4 = "facts 2 1 1.5 1.5 4 4 -4 rc4 rc4 rc4";
    const std::vector<Case> cases{
        {"a rewrite with a page missing", "output 1 0 1.3 -\nresult smaller", 0,
         "a.pdf could not be optimised and was copied unchanged: its rewrite did not read back as it should",
         true},
        {"a rewrite protected by another method", "output 2 1 1.6 1.6 4 4 -4 aes aes aes\nresult smaller", 0,
         "a.pdf could not be optimised and was copied unchanged: its rewrite did not read back as it should",
         true, rc4v4},
        {"a rewrite with other permissions", "output 2 1 1.5 1.5 4 4 -3904 rc4 rc4 rc4\nresult smaller", 0,
         "a.pdf could not be optimised and was copied unchanged: its rewrite did not read back as it should",
         true, rc4v4},
        {"a failure qf explains", "error 3 =some%20of%20its%20data%20is%20damaged\nresult failed", 6,
         "a.pdf could not be optimised and was copied unchanged: some of its data is damaged", true},
        {"a full disk", "error 6 =the%20disk%20is%20full\nresult failed", 6,
         "a.pdf could not be saved: the disk is full", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(saves()).removeRecursively();
        testsupport::FakeQf qf(testsupport::FakeQf::forTask(
            "optimize", "out=''\nwhile [ $# -gt 0 ]; do [ \"$1\" = --output ] && out=$2; shift; done\n"
                        "cat >/dev/null\necho junk > \"$out\"\ncat <<'SAID'\n" +
                            c.facts + "\n" + c.said + "\nSAID\nexit " + QByteArray::number(c.exit)));
        std::vector<RowResult> rows;
        const QString status = runJobs({saves(), 5, 0, false}, {{1, a, {}}}, &rows);
        EXPECT_TRUE(status.contains(c.line)) << status;
        EXPECT_EQ(status.count("a.pdf"), 2) << "\"Compressing a.pdf\", then the one line: " << status;
        EXPECT_EQ(rows.size(), c.copied ? 1u : 0u);
        if (c.copied) {
            EXPECT_EQ(contents(QDir(saves()).filePath("a.pdf")), contents(a));
        } else {
            EXPECT_TRUE(QDir(saves()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        }
    }
}
