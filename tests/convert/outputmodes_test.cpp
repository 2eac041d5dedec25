// Every kind of file the application writes gets the mode a new file gets
// under the user's umask: not private, not wider than the umask allows.

#include "bates/stamper.h"
#include "convert/errorlist.h"
#include "convert/outputrunfixture.h"
#include "lists/docmaker.h"
#include "optimizer/optimizerrun.h"
#include "platform/publisher.h"
#include "rename/renamelist.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

// 07777 drops the file type, so the result compares directly with an octal mode. A failed stat
// gives 0, which matches neither mode expected below.
mode_t modeOf(const QString &path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

using outputrunfixture::imageRun;

} // namespace

// Each kind runs once under each mask: set the mask, write into an empty folder, find the named
// file, compare its mode. The inputs are made before the mask changes and are shared by the runs.
TEST(OutputModes, EveryOutputKindHasTheUmasksMode)
{
    QTemporaryDir in;
    ASSERT_TRUE(docmaker::makeImage(in.filePath("photo.jpg"), 80, 60, Qt::blue, "JPEG"));
    ASSERT_TRUE(docmaker::makePdf(in.filePath("doc.pdf"), 2));
    ASSERT_TRUE(imagerunfixture::makeTextPdf(in.filePath("notes.pdf"), {"some words"}));

    const struct {
        const char *kind;
        // The exact name the writer must leave, including the case of its extension: the image and
        // text runs here give .JPG, .TIF and .TXT, the PDF writers .pdf.
        const char *file; // in the save folder
        std::function<void(const QString &out)> write;
    } kinds[] = {
        {"single-page JPEG", "photo.JPG",
         [&](const QString &out) {
             imageRun("Extract to Multiple Single Page JPEG", in.path(), "photo.jpg", out);
         }},
        {"multipage TIFF", "photo.TIF",
         [&](const QString &out) {
             imageRun("Extract One File to One Multipages TIFF", in.path(), "photo.jpg", out);
         }},
        {"text", "notes.TXT",
         [&](const QString &out) {
             imageRun("Extract to Multiple Text Files", in.path(), "notes.pdf", out);
         }},
        {"PDF", "doc.pdf",
         [&](const QString &out) { outputrunfixture::pdfRun(in.path(), "doc.pdf", out, "1", "1-2"); }},
        {"recompressed PDF", "doc.pdf",
         [&](const QString &out) { outputrunfixture::pdfRun(in.path(), "doc.pdf", out, "5", "1-2"); }},
        {"optimized PDF", "doc.pdf",
         [&](const QString &out) {
             OptimizerOptions options;
             options.msavein = out;
             options.mquality = 5;
             pdfoptimizer::OptimizerResults results;
             RunState state;
             pdfoptimizer::run(options, {{1, in.filePath("doc.pdf"), {}}}, state, results);
         }},
        {"Bates copy", "doc.pdf",
         [&](const QString &out) {
             BatesOptions options;
             options.mbalignment = QStringLiteral("Bottom Right");
             options.mbfonttype = QStringLiteral("Helvetica");
             options.mbfontsize = 10;
             options.mbsavein = out + '/';
             bates::stampDocument(in.filePath("doc.pdf"), {}, out + "/doc.pdf", options, 1);
         }},
        {"CSV", "names.csv",
         [&](const QString &out) {
             QString error;
             renamer::exportCsv(out + "/names.csv", {{"a.pdf", "b.pdf"}}, &error);
         }},
        {"error list", "FOLV Error List 2026-01-02 030405.txt",
         [&](const QString &out) {
             // The time is passed in, not read from the clock, so the expected name can be written
             // out above.
             convert::writeErrorList(out, "/in/a.pdf", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
         }},
    };
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        // The mask belongs to the whole process and child processes inherit it, so it must be set
        // before a writer creates its file.
        const mode_t old = ::umask(mask);
        for (const auto &kind : kinds) {
            SCOPED_TRACE(std::string(kind.kind) + (mask == 022 ? " under 022" : " under 077"));
            // Four kinds write doc.pdf, so in a shared folder one kind's file could satisfy the
            // next one's existence check.
            QTemporaryDir out;
            kind.write(out.path());
            const QString written = out.filePath(QString::fromLatin1(kind.file));
            ASSERT_TRUE(QFileInfo::exists(written)) << QDir(out.path()).entryList().join(", ").toStdString();
            // Mask 022 leaves 0644 and 077 leaves 0600. A writer with a fixed mode fails under one
            // of them: a private 0600 file passes under 077 but not under 022.
            EXPECT_EQ(modeOf(written), 0666 & ~mask);
            // Hidden entries count too, so a dot-named temporary file left beside the output fails
            // here.
            EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        }
        ::umask(old);
    }
}
