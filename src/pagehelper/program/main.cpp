// The page helper process. It reads requests from its standard input and
// answers on its standard output, both ends of one packet socket that the
// application made; pictures go back as sealed shared-memory files. Each
// request is bounded in memory and processor time (helperlimits.h), so a
// document that asks for more than a page may take ends in a failed
// allocation or an ended helper here, not in the application; and the helper
// ends with the application.
//
// --memory-mb <n>: the most memory any request may be given beyond the
// program itself (the application's budget for all its helpers).

#include "helperlimits.h"
#include "pagework.h"
#include "picturehandover.h"

#include "pagehelper/pagehelperprotocol.h"
#include "platform/addresslimit.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/handedfiles.h"
#include "platform/imageprobe.h"
#include "platform/memorypolicy.h"
#include "platform/pdfdocument.h"
#include "platform/picturememory.h"

#include <QCoreApplication>
#include <QImageReader>

#include <cerrno>
#include <new>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// A page of the helper's own, a black square and a word in a standard font:
// drawing it takes the renderer and the fonts, as a document's page does, so
// a helper that draws it is one that can draw.
bool drawsItsOwnPage()
{
    const QByteArray content = "0 0 0 rg 0 0 36 36 re f BT /F1 12 Tf 40 40 Td (ok) Tj ET";
    const QByteArray page = "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
                            "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
                            "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R "
                            "/Resources <</Font <</F1 <</Type /Font /Subtype /Type1 /BaseFont /Helvetica>> "
                            ">> >> >> endobj\n4 0 obj <</Length " +
                            QByteArray::number(content.size()) + ">> stream\n" + content +
                            "\nendstream endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n";
    const QImage drawn = platform::PdfDocument::fromData(page).renderPage(0, 72);
    return drawn.width() == 72 && drawn.height() == 72 && qGray(drawn.pixel(4, 68)) < 64 &&
           qGray(drawn.pixel(68, 4)) > 192;
}

} // namespace

int main(int argc, char **argv)
{
    long megabytes = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--memory-mb")
            megabytes = QByteArray(argv[i + 1]).toLong();
    platform::endWithApplication();
    platform::takeFileSizeLimitAsFailedWrite();
    // This process is the one that may be let go on a file: it makes its
    // calls itself.
    platform::filecalls::callDirectly();

    QCoreApplication app(argc, argv);
    // Pages are decoded straight into the memory they are handed over in.
    platform::setPictureMaker(&pagehelper::newSharedPicture);
    // The renderer's large blocks stay in the heap from page to page instead
    // of being mapped and faulted in afresh; a helper let go gives them back,
    // and closes the document it kept open (with its password).
    platform::memory::keepLargeBlocks();
    // Our own size checks and the address-space limit bound what is decoded;
    // the readers' lower default would refuse pictures people really have.
    QImageReader::setAllocationLimit(int(platform::maxDecodedImageBytes / (1024 * 1024)) * 2);
    // What is mapped by now is the program; every request's memory is counted beyond it.
    pagehelper::limits::start(qint64(megabytes) * 1024 * 1024);

    namespace protocol = platform::pagehelper;
    platform::handed::TakenFiles taken;
    for (;;) {
        QByteArray packet;
        std::vector<int> fds; // the document the application keeps open, then the region it lends
        if (!protocol::receivePacket(STDIN_FILENO, packet, fds, 2))
            return 0;
        protocol::Request request;
        pagehelper::Work work;
        const bool understood = protocol::decode(packet, request);
        int region = -1;
        if (understood && request.regionId != 0 && !fds.empty()) {
            region = fds.back();
            fds.pop_back();
        }
        int document = fds.empty() ? -1 : fds.front();
        for (size_t i = 1; i < fds.size(); ++i)
            close(fds[i]);
        // A file on a share comes as its handle: this process takes the file
        // from its keeper (once for the requests of one document) and reads
        // it as it would any document it is given.
        const int handedError = document >= 0 && !taken.take(document) ? errno : 0;
        pagehelper::limits::beginRequest(understood ? request.memoryBytes : 0,
                                         request.op == protocol::Op::Check ? protocol::checkSeconds
                                                                           : protocol::documentSeconds);
        pagehelper::beginRequest(understood ? request : protocol::Request{}, region);
        pagehelper::pastFileSizeLimit(); // forgets what an earlier request met
        if (!understood) {
            work.answer.kind = platform::ErrorKind::Unsupported;
            work.answer.message = QStringLiteral("The request was not understood");
        } else if (request.op == protocol::Op::Release) {
            // The run or queue that held this helper is over: it keeps
            // nothing until the next request.
            pagehelper::forgetOpenDocument();
            pagehelper::forgetRegions();
            taken.forget();
            platform::memory::giveBackFreeMemory();
            work.answer.ok = true;
        } else if (request.op == protocol::Op::Close) {
            // The next document is another's: its file may lie on a share,
            // where closing it waits, so it is closed in a request of its own.
            pagehelper::forgetOpenDocument();
            taken.forget();
            work.answer.ok = true;
        } else if (handedError) {
            work.answer.kind = platform::ErrorKind::Unreadable;
            work.answer.message = platform::readErrorWords(handedError);
        } else if (request.op == protocol::Op::Check) {
            work.answer.ok = drawsItsOwnPage();
            work.answer.message = work.answer.ok ? QString() : QStringLiteral("The page reader cannot draw");
        } else {
            try {
                // A document asked for by path alone is opened here by the
                // path's bytes (a name that is not UTF-8 too), never waited on.
                if (document < 0 && !request.path.isEmpty())
                    if (const auto opened = platform::openDocumentFile(request.path, {}))
                        document = opened.value();
                const QString source =
                    document >= 0 ? QStringLiteral("/proc/self/fd/%1").arg(document) : request.path;
                errno = 0;
                work = pagehelper::perform(request, source);
                // A reader that gives up because an allocation failed says
                // only that it failed; the allocation left its ENOMEM behind.
                if (!work.answer.ok && errno == ENOMEM && work.answer.neededBytes == 0) {
                    work.answer.kind = platform::ErrorKind::TooLarge;
                    work.answer.outOfMemory = true;
                }
            } catch (const std::bad_alloc &) {
                // Whatever was half made goes, the open document too.
                pagehelper::forgetOpenDocument();
                work = {};
                work.answer.kind = platform::ErrorKind::TooLarge;
                work.answer.outOfMemory = true;
                work.answer.message = QStringLiteral("The page needs more memory than a page may have");
            }
        }
        if (document >= 0)
            close(document);
        int fd = -1;
        if (work.answer.ok && !work.image.isNull()) {
            const pagehelper::HandedOver handed = pagehelper::handOver(std::exchange(work.image, QImage()));
            fd = handed.fd;
            work.answer.regionId = handed.regionId;
            if (!handed.ok) {
                work.answer = {};
                work.answer.kind = platform::ErrorKind::TooLarge;
                work.answer.outOfMemory = true;
                work.answer.message = QStringLiteral("The page needs more memory than a page may have");
            }
        }
        if (work.answer.ok && work.answer.textBytes > 0) {
            fd = pagehelper::textToMemory(work.text);
            if (fd < 0) {
                work.answer = {};
                work.answer.kind = platform::ErrorKind::TooLarge;
                work.answer.message = QStringLiteral("The page's text could not be handed over");
            }
        }
        // Its picture's memory would have passed the file-size limit: the
        // page's line says that, not what the reader made of a missing picture.
        if (pagehelper::pastFileSizeLimit() && !work.answer.ok) {
            work.answer = {};
            // Too large for this process, as a page past a limit of ours is.
            work.answer.kind = platform::ErrorKind::TooLarge;
            work.answer.message = QStringLiteral("The page's picture grew past ") + platform::fileSizeLimit();
        }
        work.image = QImage();
        pagehelper::endRequest();
        work.answer.keptBytes = pagehelper::limits::keptBytes();
        const bool sent = protocol::sendPacket(STDOUT_FILENO, protocol::encode(work.answer), fd);
        if (fd >= 0)
            close(fd);
        if (!sent)
            return 0;
    }
}
