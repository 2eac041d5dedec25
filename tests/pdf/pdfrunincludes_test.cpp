// The PDF run parses no PDF in the application's process: neither its own
// code nor any header it reaches includes libqpdf or the libqpdf writer that
// only qf runs. Read from the sources, following quoted includes.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace
{
// Every file reached from `start` by quoted includes that name a file under
// `src`, with the include lines that name something forbidden.
QStringList forbiddenIncludes(const QDir &src, const QStringList &start)
{
    static const QRegularExpression include(R"(^\s*#\s*include\s*([<"])([^">]+)[">])",
                                            QRegularExpression::MultilineOption);
    static const QStringList forbidden{"qpdf/", "platform/pdfwriter.h"};
    QStringList found;
    QSet<QString> seen;
    QStringList todo = start;
    while (!todo.isEmpty()) {
        const QString name = todo.takeLast();
        if (seen.contains(name))
            continue;
        seen.insert(name);
        QFile file(src.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            found << name + ": cannot be read";
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = include.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const QString target = m.captured(2);
            for (const QString &bad : forbidden)
                if (target.startsWith(bad))
                    found << name + " includes " + target;
            if (m.captured(1) == "\"" && QFile::exists(src.filePath(target)))
                todo << target;
        }
    }
    return found;
}

TEST(PdfRunIncludes, NoLibqpdfOnThePdfRunsPath)
{
    const QDir src(qEnvironmentVariable("FOLVANE_SOURCE_DIR") + "/src");
    ASSERT_TRUE(src.exists("pdf/pdfrun.cpp"));
    const QStringList run{"pdf/pdfrun.cpp",     "pdf/pdfpages.cpp",         "pdf/pdfsave.cpp",
                          "pdf/pdfbuilder.cpp", "platform/pdfpictures.cpp", "platform/pdfbuildplan.cpp"};
    EXPECT_EQ(forbiddenIncludes(src, run).join('\n').toStdString(), "");
    // The check finds what it looks for: qf's side does include them.
    EXPECT_FALSE(forbiddenIncludes(src, {"platform/pdfwriter.cpp"}).isEmpty());
}
} // namespace
