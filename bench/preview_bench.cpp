// Times a preview of page 1 of a long PDF: through the page helper as the
// window asks for it, and rendered in this process, so run_preview_bench.sh
// can set both beside pdftoppm on the same file.
//   preview_bench --generate <file> <pages>   a PDF of filled squares, each page its own
//   preview_bench --cold <file> <out.ppm>     one preview, helper started for it, written
//                                             as a PPM file (what pdftoppm writes by default)
//   preview_bench --warm <file> <count>       previews after the first, the pool held
//                                             as a preview queue holds it: ms each,
//                                             through the helper and in-process

#include "lists/docmaker.h"
#include "pagehelper/pagehelperpool.h"
#include "platform/pdfdocument.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace
{

// The box a preview asks for here: the whole page at 72 dpi, as pdftoppm -r 72.
constexpr int kBox = 10000;

bool previewOnce(platform::PageHelperPool &pool, const QString &file, const QString &written = {})
{
    const auto page = pool.render(file, {}, 0, kBox, kBox, 72);
    if (!page)
        std::fprintf(stderr, "preview failed: %s\n", qPrintable(page.message()));
    if (page && !written.isEmpty() && !page->image.save(written, "PPM")) {
        std::fprintf(stderr, "%s could not be written\n", qPrintable(written));
        return false;
    }
    return page.ok();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "--generate")
        return docmaker::makePdf(args[2], args[3].toInt()) ? 0 : 1;
    platform::PageHelperPool &pool = platform::PageHelperPool::shared();
    if (args.size() == 4 && args[1] == "--cold")
        return previewOnce(pool, args[2], args[3]) ? 0 : 1;
    if (args.size() == 4 && args[1] == "--warm") {
        // As a preview queue holds the pool while the user looks at a file.
        const platform::PageHelperPool::Hold queue = pool.hold();
        const QString file = args[2];
        const int count = std::max(1, args[3].toInt());
        if (!previewOnce(pool, file))
            return 1;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i)
            if (!previewOnce(pool, file))
                return 1;
        const double helper = double(clock.nsecsElapsed()) / 1e6 / count;
        const platform::PdfDocument document = platform::PdfDocument::open(file);
        if (document.renderPage(0, 72).isNull())
            return 1;
        clock.restart();
        for (int i = 0; i < count; ++i)
            if (document.renderPage(0, 72).isNull())
                return 1;
        const double inProcess = double(clock.nsecsElapsed()) / 1e6 / count;
        std::printf("helper %.2f ms\nin-process %.2f ms\n", helper, inProcess);
        return 0;
    }
    std::fputs(
        "usage: preview_bench --generate <file> <pages> | --cold <file> <out.ppm> | --warm <file> <count>\n",
        stderr);
    return 2;
}
