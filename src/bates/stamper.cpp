#include "bates/stamper.h"

#include "bates/fontmetrics.h"
#include "bates/stamprequest.h"
#include "pdf/writtenpdf.h"
#include "platform/filenames.h"
#include "platform/publisher.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace bates
{

namespace
{
// The reasons read "<name> could not be stamped: it is a folder, not a
// document".
const QString kItself = QStringLiteral("it");

QString writeFailure(const platform::Error &error)
{
    return QStringLiteral("the copy cannot be written: ") + platform::failureReason(error);
}

// The request of one file of a run: its options, numbered from `firstNumber`.
StampRequest requestOf(const BatesOptions &options, qint64 firstNumber)
{
    StampRequest r;
    r.firstNumber = firstNumber;
    r.digits = options.mbnoofdigits;
    r.prefix = options.mbprefix;
    r.suffix = options.mbsuffix;
    r.face = faceNamed(options.mbfonttype) ? options.mbfonttype
                                           : QString::fromLatin1(standardFaces().front().rowText);
    r.size = options.mbfontsize > 0 ? double(options.mbfontsize) : 12.0;
    const QColor c = options.mbfontcolor.toRgb();
    r.red = c.redF();
    r.green = c.greenF();
    r.blue = c.blueF();
    r.corner = options.mbalignment;
    r.handling = options.mbpagemanipulation;
    return r;
}
} // namespace

StampResult stampDocument(const QString &source, const QString &password, const QString &output,
                          const BatesOptions &options, qint64 firstNumber, const std::atomic<bool> *stop,
                          const pdf::QfLimits &limits)
{
    const platform::Result<platform::OpenedDocument> opened = platform::openDocument(source, kItself);
    if (!opened) {
        if (opened.kind() == platform::ErrorKind::Unanswered)
            return StampFailure{platform::unansweredWords(), opened.kind()};
        if (opened.kind() == platform::ErrorKind::Unreadable)
            return StampFailure{platform::readErrorWords(EIO), opened.kind()};
        return StampFailure{opened.message(), opened.kind()};
    }
    const int input = opened->fd;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{input};

    platform::PendingFile file(output);
    if (const platform::Status made = file.create(); !made)
        return StampFailure{writeFailure(made.error())};

    pdf::QfJob job;
    job.task = pdf::QfJob::Task::Stamp;
    job.inputfd = input;
    job.inputbytes = opened->state.size;
    job.output = file.temporaryPath();
    job.ownerpassword = password;
    job.plan = requestOf(options, firstNumber).toBytes();
    const pdf::QfResult result = pdf::runQf(
        job, [stop] { return stop && *stop; }, limits);

    std::optional<StampAnswer> answer;
    for (const QByteArray &line : result.said.split('\n'))
        if (!answer)
            answer = StampAnswer::fromLine(line);
    if (result.outcome != pdf::QfOutcome::Smaller || !answer) {
        if (result.outcome == pdf::QfOutcome::Unanswered)
            return StampFailure{platform::unansweredWords(), platform::ErrorKind::Unanswered};
        if (const std::optional<platform::Error> said = pdf::qfSaidError(result.said))
            return StampFailure{said->message, said->kind};
        return StampFailure{pdf::qfEndedReason(result.outcome, QStringLiteral("stamps"))};
    }
    // qf's word that the copy stands is not taken alone: it must open, with
    // the source's password, as a PDF of the pages it numbered (or, read as
    // readers read the source, of the source's pages).
    if (const platform::Status opens =
            pdf::checkWrittenCopy(file.temporaryPath(), password, answer->pages, source, input, stop);
        !opens)
        return opens.kind() == platform::ErrorKind::Stopped
                   ? StampFailure{opens.message(), opens.kind()}
                   : StampFailure{QStringLiteral("the copy cannot be written: ") + opens.message()};
    // Readers find a damaged tree's pages in its order and lose those they
    // cannot find from its end: where the tree counts more pages than were
    // stamped, the pages after them are counted as the list counts them
    // (qf's count stands in when the page helper cannot tell).
    qint64 shown = answer->pages;
    if (answer->counted > answer->pages) {
        const platform::Result<std::optional<qint64>> listed = pdf::pagesAsListed(source, password, input, stop);
        shown = std::max(shown, listed && listed.value() ? *listed.value() : answer->counted);
    }
    // The name the options give: an earlier copy of that name is replaced.
    if (const auto published = file.publish(); !published)
        return StampFailure{writeFailure(published.error())};
    return Stamped{answer->pages, shown, answer->raisedTo};
}

} // namespace bates
