/*
 * Gives each test its own temporary directory, with an "in" and an "out" folder made in SetUp
 * before the test body runs. A test writes its sources to the first, takes a run from baseRun,
 * fills its jobs with row and changes the options it is about; the run already saves to the
 * second. What was written is then read back through command line tools or from the file's first
 * bytes.
 */
#pragma once
// The fixture of the PDF output runs' end-to-end tests: a folder of inputs and
// one of outputs, job rows, a run value with every option at its plain value,
// and the poppler and qpdf tools that check what a run wrote.

#include "lists/docmaker.h"
#include "pdf/pdfrun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pdfruntest
{
inline constexpr const char *kMerge = "Merge All Documents to a Single PDF File";
inline constexpr const char *kOneFile = "Extract One File to One PDF File";
inline constexpr const char *kSingle = "Extract to Multiple Single Page PDF Files";

class PdfRunTest : public ::testing::Test
{
public:
    QTemporaryDir dir;
    QString in() const { return dir.filePath("in"); }
    QString out() const { return dir.filePath("out"); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(in());
        QDir().mkpath(out());
    }

    lists::ConversionJobRow row(const QString &name, const QString &range, const QString &folder = {})
    {
        lists::ConversionJobRow r;
        r.name = name;
        r.folder = folder.isEmpty() ? in() : folder;
        r.pagerange = range;
        // Only the name's ending decides, in either case, so a "broken.pdf" counts as a PDF
        // whatever its bytes are.
        r.ispdf = name.endsWith(".pdf", Qt::CaseInsensitive);
        return r;
    }

    ConversionRun baseRun(const char *mode)
    {
        ConversionRun run;
        run.options.mimageformat = mode;
        run.options.msavein = out();
        run.options.mcombinefilename = "All.pdf";
        run.options.mresizingmethod = "As Is";
        run.options.mtextalignment = "None";
        run.options.mwatermarkalignment = "None";
        run.options.mpdfpasswordoptions = "None";
        run.options.mpdfversionnumber = 4;
        run.options.mpdfcompressionlevel = "1";
        run.options.mquality = 80;
        // With three digits of padding, page 2 of dated.pdf is written as dated_002.pdf.
        run.options.msinglenameformat = "{Filename}_{PageNo}";
        run.options.mzeropadding = 3;
        return run;
    }

    static QString tool(const QString &name, const QStringList &args)
    {
        // The exit code is not looked at: a tool that fails gives its error text, after any
        // output.
        const auto r = testsupport::runTool(name, args);
        EXPECT_TRUE(r.started) << name.toStdString();
        return QString::fromUtf8(r.standardOutput + r.standardError);
    }
    static bool checks(const QString &pdf, const QString &password = {})
    {
        QStringList args{"--check"};
        if (!password.isEmpty())
            args << "--password=" + password;
        const auto r = testsupport::runTool("qpdf", args << pdf);
        // qpdf exits with 3 for mere warnings, so a file with warnings fails here too.
        return r.started && r.exitCode == 0;
    }
    static QString info(const QString &pdf, const QString &key)
    {
        for (const QString &line : tool("pdfinfo", {pdf}).split('\n'))
            if (line.startsWith(key + ":"))
                return line.mid(key.size() + 1).trimmed();
        return {};
    }
    static QString pageText(const QString &pdf, int page)
    {
        // Pages count from 1; trimming also drops the form feed that pdftotext puts after a page.
        return tool("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"})
            .trimmed();
    }
    static QByteArray header(const QString &pdf)
    {
        QFile f(pdf);
        return f.open(QIODevice::ReadOnly) ? f.read(8) : QByteArray();
    }
    static QByteArray md5(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
    }
};

} // namespace pdfruntest
