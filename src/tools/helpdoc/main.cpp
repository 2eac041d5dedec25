// Typesets the user guide (Markdown) into a PDF: helpdoc <guide.md> <out.pdf>.
// Runs at build time without a display, so it asks for the offscreen platform.
// The PDF is written under a temporary name and renamed into place complete.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextStream>
#include <cstdio>

namespace
{

int fail(const QString &message)
{
    std::fprintf(stderr, "helpdoc: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail("usage: helpdoc <guide.md> <output.pdf>");

    QFile source(args[1]);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail("cannot read " + args[1]);
    const QString markdown = QString::fromUtf8(source.readAll());

    const QString output = args[2];
    if (!QDir().mkpath(QFileInfo(output).absolutePath()))
        return fail("cannot create the folder of " + output);
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly))
        return fail("cannot write " + output);

    {
        QPdfWriter writer(&file);
        writer.setTitle("Folvane Help");
        writer.setCreator("Folvane");
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));

        QTextDocument document;
        QFont font("DejaVu Sans");
        font.setPointSizeF(10.5);
        document.setDefaultFont(font);
        document.setMarkdown(markdown);
        document.print(&writer);
    }

    if (!file.commit())
        return fail("cannot finish " + output);
    return 0;
}
