// The page helper process. It reads requests from its standard input and
// answers on its standard output, both ends of one packet socket that the
// application made; pictures go back as sealed shared-memory files. It lives
// under an address-space limit, so a document that asks for more memory than
// a page may take ends in a failed allocation here, not in the application.

#include "pagework.h"
#include "picturehandover.h"

#include "pagehelper/pagehelperprotocol.h"
#include "platform/addresslimit.h"
#include "platform/filenames.h"
#include "platform/imageprobe.h"
#include "platform/memorypolicy.h"
#include "platform/picturememory.h"

#include <QCoreApplication>
#include <QImageReader>

#include <new>
#include <unistd.h>
#include <utility>
#include <vector>

int main(int argc, char **argv)
{
    long megabytes = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--memory-mb")
            megabytes = QByteArray(argv[i + 1]).toLong();
    platform::limitAddressSpace(megabytes);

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

    namespace protocol = platform::pagehelper;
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
        pagehelper::beginRequest(understood ? request : protocol::Request{}, region);
        if (!understood) {
            work.answer.kind = platform::ErrorKind::Unsupported;
            work.answer.message = QStringLiteral("The request was not understood");
        } else if (request.op == protocol::Op::Release) {
            // The run or queue that held this helper is over: it keeps
            // nothing until the next request.
            pagehelper::forgetOpenDocument();
            pagehelper::forgetRegions();
            platform::memory::giveBackFreeMemory();
            work.answer.ok = true;
        } else {
            try {
                // A document asked for by path alone is opened here by the
                // path's bytes (a name that is not UTF-8 too), never waited on.
                if (document < 0 && !request.path.isEmpty())
                    if (const auto opened = platform::openDocumentFile(request.path, {}))
                        document = opened.value();
                const QString source =
                    document >= 0 ? QStringLiteral("/proc/self/fd/%1").arg(document) : request.path;
                work = pagehelper::perform(request, source);
            } catch (const std::bad_alloc &) {
                // Whatever was half made goes, the open document too.
                pagehelper::forgetOpenDocument();
                work = {};
                work.answer.kind = platform::ErrorKind::TooLarge;
                work.answer.message =
                    QStringLiteral("The page needs more memory than the page reader may take");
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
                work.answer.message =
                    QStringLiteral("The page needs more memory than the page reader may take");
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
        work.image = QImage();
        pagehelper::endRequest();
        const bool sent = protocol::sendPacket(STDOUT_FILENO, protocol::encode(work.answer), fd);
        if (fd >= 0)
            close(fd);
        if (!sent)
            return 0;
    }
}
