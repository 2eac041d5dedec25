// A page helper that answers what its tests tell it to, through the real
// protocol and picture memory: a picture of the kind asked for ("ok"), one a
// column wider or a row taller than the box ("wide", "tall"), or one in
// another format than the request allows ("format"). The answers are taken in
// turn from FOLVANE_FAKE_ANSWERS, a comma-separated list, the last repeated.
// A document's page count, box and facts are one Letter page titled with the
// file's base name; a file whose name has "crash" in it ends the helper, as a
// hostile document ends the reader that parses it, and one whose name has
// "stall" in it is read for a minute, as a document that holds its reader.
// A page of a file named "keeps<N>" is drawn, and the helper says it keeps N
// megabytes from then on; one of a file named "needs<N>" asks for what it
// keeps and N megabytes more before it is drawn, as the real helper asks for
// a large page.
// It draws its own page when it starts (the Check request), as the real one.
// A file whose name has "sticks" in it is held open as a file of a share:
// once the helper has read it, the request that makes it let go of it (a
// Release, or a request of another file) reads it again first, as the real
// helper's close waits on its share, so that a test's failing share
// (support/failingreads.cpp) holds the helper there.
//
// FOLVANE_FAKE_HELPER_FAULT makes a helper that is broken itself, whatever
// it is asked: "ends" ends at once when started, "mute" never answers.
// FOLVANE_FAKE_HELPER_STARTS names a file that gets a line at every start.
// FOLVANE_FAKE_HELPER_BREAKS names a file that breaks the reader for good
// once it is there: a helper started then ends at once, and one asked then
// ends without an answer. A helper makes it once it has answered a request
// for a page of a file whose name has "breaks" in it; a request of any other file waits
// for it first, so that the reader breaks after that file and before all
// others, however many helpers work at once.
// Like the real helper, it ends when the application's end of its socket goes.

#include "pagehelper/pagehelperprotocol.h"
#include "picturehandover.h"
#include "platform/addresslimit.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QScopeGuard>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace protocol = platform::pagehelper;

int main()
{
    // Its deaths leave no core file behind, as the real helper's do not.
    const rlimit core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
    if (const char *starts = std::getenv("FOLVANE_FAKE_HELPER_STARTS")) {
        QFile log(QString::fromLocal8Bit(starts));
        if (log.open(QIODevice::Append))
            log.write("start\n");
    }
    const QString breaks = QString::fromLocal8Bit(std::getenv("FOLVANE_FAKE_HELPER_BREAKS"));
    const auto broken = [&breaks] { return !breaks.isEmpty() && QFile::exists(breaks); };
    if (broken())
        return 1;
    const QByteArray fault = std::getenv("FOLVANE_FAKE_HELPER_FAULT");
    if (fault == "ends")
        return 1;
    platform::endWithApplication();
    if (fault == "mute")
        for (;;)
            ::pause();
    const QList<QByteArray> answers = QByteArray(std::getenv("FOLVANE_FAKE_ANSWERS")).split(',');
    qint64 kept = 0;
    QString sticking; // the "sticks" file read last, held open
    // The megabytes a name gives after `word`, as bytes; -1 when it has no such word.
    const auto megabytesAfter = [](const QString &name, QLatin1String word) -> qint64 {
        const qsizetype at = name.indexOf(word);
        if (at < 0)
            return -1;
        return QStringView(name).mid(at + word.size()).toString().section(u'.', 0, 0).toLongLong() << 20;
    };
    for (qsizetype turn = 0;; ++turn) {
        QByteArray packet;
        std::vector<int> fds;
        if (!protocol::receivePacket(STDIN_FILENO, packet, fds, 2))
            return 0;
        protocol::Request request;
        if (!protocol::decode(packet, request))
            return 1;
        if (!sticking.isEmpty() && request.op != protocol::Op::Check &&
            (request.op == protocol::Op::Release || request.op == protocol::Op::Close ||
             request.path != sticking)) {
            QFile file(std::exchange(sticking, QString()));
            if (file.open(QIODevice::ReadOnly))
                file.read(1);
        }
        if (request.path.contains(QLatin1String("sticks")))
            sticking = request.path;
        if (request.op == protocol::Op::Release || request.op == protocol::Op::Close ||
            request.op == protocol::Op::Check) {
            --turn;
            protocol::Answer letGo;
            letGo.ok = true;
            if (!protocol::sendPacket(STDOUT_FILENO, protocol::encode(letGo)))
                return 0;
            continue;
        }
        int region = -1;
        if (request.regionId != 0 && !fds.empty()) {
            region = fds.back();
            fds.pop_back();
        }
        // A file's end, or its digest, is read as the real helper reads it:
        // no document is opened for it, so nothing the name asks of a
        // document happens.
        if (request.op == protocol::Op::Tail || request.op == protocol::Op::Digest) {
            --turn;
            QFile file;
            const bool opened = fds.empty() ? (file.setFileName(request.path), file.open(QIODevice::ReadOnly))
                                            : file.open(fds.front(), QIODevice::ReadOnly);
            protocol::Answer tail;
            QByteArray bytes;
            if (request.op == protocol::Op::Digest && opened && file.seek(0))
                bytes = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
            else if (opened && file.seek(std::max<qint64>(0, file.size() - request.maxWidth)))
                bytes = file.readAll();
            tail.ok = opened;
            tail.textBytes = bytes.size();
            const int text = bytes.isEmpty() ? -1 : pagehelper::textToMemory(bytes);
            file.close();
            for (const int fd : fds)
                ::close(fd);
            const bool sent = protocol::sendPacket(STDOUT_FILENO, protocol::encode(tail), text);
            if (text >= 0)
                ::close(text);
            if (!sent)
                return 0;
            continue;
        }
        for (const int fd : fds)
            ::close(fd);
        const QString name = QFileInfo(request.path).fileName();
        const bool breaking = !breaks.isEmpty() && name.contains(QLatin1String("breaks"));
        if (!breaks.isEmpty() && !breaking) {
            for (int wait = 0; wait < 20000 && !broken(); ++wait)
                ::usleep(1000);
            return 1;
        }
        // Once its answer is on its way, the reader is broken.
        const auto breakNow = qScopeGuard([&] {
            if (breaking && (request.op == protocol::Op::Page || request.op == protocol::Op::Render)) {
                QFile mark(breaks);
                mark.open(QIODevice::WriteOnly);
            }
        });
        if (name.contains(QLatin1String("crash")))
            std::raise(SIGSEGV);
        if (name.contains(QLatin1String("stall")))
            ::sleep(60);
        if (request.op == protocol::Op::Pages || request.op == protocol::Op::Box ||
            request.op == protocol::Op::Info) {
            --turn;
            if (region >= 0)
                ::close(region);
            protocol::Answer facts;
            facts.ok = true;
            facts.pageCount = 1;
            facts.pointWidth = 612;
            facts.pointHeight = 792;
            int text = -1;
            if (request.op == protocol::Op::Info) {
                const QByteArray info =
                    protocol::encodeInfo({QFileInfo(name).completeBaseName(), {}, {}, {}, {}});
                text = pagehelper::textToMemory(info);
                facts.textBytes = info.size();
            }
            const bool sent = protocol::sendPacket(STDOUT_FILENO, protocol::encode(facts), text);
            if (text >= 0)
                ::close(text);
            if (!sent)
                return 0;
            continue;
        }
        if (const qint64 needs = megabytesAfter(name, QLatin1String("needs"));
            needs >= 0 && request.memoryBytes < kept + needs) {
            --turn;
            if (region >= 0)
                ::close(region);
            protocol::Answer tooLarge;
            tooLarge.kind = platform::ErrorKind::TooLarge;
            tooLarge.message = QStringLiteral("The page needs more memory");
            tooLarge.neededBytes = kept + needs;
            tooLarge.keptBytes = kept;
            if (!protocol::sendPacket(STDOUT_FILENO, protocol::encode(tooLarge)))
                return 0;
            continue;
        }
        kept = std::max(kept, megabytesAfter(name, QLatin1String("keeps")));
        pagehelper::beginRequest(request, region);
        const QByteArray kind = answers[std::min(turn, answers.size() - 1)];
        QSize size(std::min(request.maxWidth, 40), std::min(request.maxHeight, 30));
        QImage::Format format =
            request.op == protocol::Op::Render ? QImage::Format_RGB32 : QImage::Format_Grayscale8;
        if (kind == "wide")
            size = QSize(request.maxWidth + 1, 1);
        else if (kind == "tall")
            size = QSize(1, request.maxHeight + 1);
        else if (kind == "format")
            format = format == QImage::Format_RGB32 ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
        QImage image = pagehelper::newSharedPicture(size, format);
        image.fill(0x80);
        protocol::Answer answer;
        answer.ok = true;
        answer.pageCount = 1;
        answer.width = image.width();
        answer.height = image.height();
        answer.bytesPerLine = int(image.bytesPerLine());
        answer.format = image.format();
        answer.sourceWidth = image.width();
        answer.sourceHeight = image.height();
        const pagehelper::HandedOver handed = pagehelper::handOver(std::move(image));
        answer.regionId = handed.regionId;
        answer.keptBytes = kept;
        pagehelper::endRequest();
        const bool sent = protocol::sendPacket(STDOUT_FILENO, protocol::encode(answer), handed.fd);
        if (handed.fd >= 0)
            ::close(handed.fd);
        if (!sent)
            return 0;
    }
}
