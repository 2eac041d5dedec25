// The filter runner: every rewrite of a user's PDF that a run makes happens
// here, in a process of its own under an address-space limit, so a file whose
// data unpacks without end takes this process down, never the application.
//
// qf <PDF to filter> <filter file> <filter output>
//   Reads the compression level from the filter file (a property list whose
//   "Name" runs from "9" for level 1 down to "1" for level 9) and writes the
//   PDF with its pictures compressed at that level. Exit status 0 when the
//   output was written and is smaller than the input, 1 when nothing smaller
//   came of it (no output then), 2 on a wrong command line.
//
// qf --job <compress|optimize|facts|source|build|stamp> [options]
//    [--input <PDF> | --input-fd <descriptor>] [--output <PDF>]
//   The application's own form (see pdf/qfprocess.h for the options and
//   what is said on standard output). The passwords come on standard input,
//   one percent-encoded line each, never on the command line; a build's plan
//   follows them there.

#include "pdf/compress.h"
#include "pdf/qfprocess.h"
#include "platform/addresslimit.h"
#include "platform/allocator.h"
#include "platform/cpulimit.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/handedfiles.h"
#include "platform/pdfwriter.h"
#include "platform/publisher.h"
#include "platform/writeall.h"
#include "tools/qf/answers.h"
#include "tools/qf/stampjob.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <optional>
#include <unistd.h>
#include <vector>

namespace
{

// The level named by the filter file; "2" when it names none.
QString levelfromfilter(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("2");
    QXmlStreamReader xml(&file);
    int depth = 0;
    bool nextisname = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == QLatin1String("key")) {
                // "Name" is a key of the root dictionary (plist, dict, key).
                const QString key = xml.readElementText();
                nextisname = depth == 3 && key == QLatin1String("Name");
                --depth;
            } else if (nextisname && xml.name() == QLatin1String("string")) {
                bool ok = false;
                const int name = xml.readElementText().trimmed().toInt(&ok);
                return ok && name >= 1 && name <= 9 ? QString::number(10 - name) : QStringLiteral("2");
            } else {
                nextisname = false;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return QStringLiteral("2");
}

using qf::errorline;
using qf::finish;
using qf::say;

// An allocation past the address-space limit: the file needs more memory than
// a rewrite may take. Said and ended at once, since the stack that failed may
// be deep inside the library.
void refuseonmemory()
{
    static const char line[] = "result refused\n";
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, line, sizeof line - 1);
    ::_exit(pdf::qfExitCode(pdf::QfOutcome::Refused));
}

pdf::QfOutcome outcomeof(qpdfencryptor::CompressOutcome why)
{
    switch (why) {
    case qpdfencryptor::CompressOutcome::Smaller:
        return pdf::QfOutcome::Smaller;
    case qpdfencryptor::CompressOutcome::Refused:
        return pdf::QfOutcome::Refused;
    case qpdfencryptor::CompressOutcome::Damaged:
        return pdf::QfOutcome::Damaged;
    case qpdfencryptor::CompressOutcome::WrongPassword:
        return pdf::QfOutcome::WrongPassword;
    case qpdfencryptor::CompressOutcome::NoGain:
        break;
    }
    return pdf::QfOutcome::NoGain;
}

pdf::QfFacts saidfacts(const qpdfencryptor::PdfFacts &facts)
{
    pdf::QfFacts said;
    said.known = true;
    said.pages = facts.pages;
    said.encrypted = facts.encrypted;
    said.version = facts.version;
    said.versionfloor = facts.versionfloor;
    said.protection = facts.protection;
    return said;
}

// The line "error <kind> <words>" of a file whose bytes could not be read.
QByteArray unreadableline(int readerror)
{
    return errorline({platform::ErrorKind::Unreadable, platform::readErrorWords(readerror)});
}

// Reads the facts of `input` and says them; Damaged or WrongPassword when it
// does not open, Failed with its error line when its bytes could not be
// read, else Smaller.
pdf::QfOutcome sayfacts(const QByteArray &label, const QString &input, const QString &password,
                        qpdfencryptor::PdfFacts &facts)
{
    facts = qpdfencryptor::readpdffacts(input, password);
    if (facts.readerror) {
        say(unreadableline(facts.readerror));
        return pdf::QfOutcome::Failed;
    }
    if (!facts.opened)
        return facts.wrongpassword       ? pdf::QfOutcome::WrongPassword
               : !facts.objectstreamsfit ? pdf::QfOutcome::Refused
                                         : pdf::QfOutcome::Damaged;
    say(pdf::qfFactsLine(label, saidfacts(facts)));
    return pdf::QfOutcome::Smaller;
}

QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 17);
}

// The memory a source may take in this process: its limit less its program
// (0: no limit).
qint64 sourceroom = 0;

// What a build needs of each source before it records pages from it, read
// by the same opening the build's replay makes, so both see the same file:
// through the descriptor the application opened it with (else by its path),
// as the file stood then, compared before and after its pages are read.
// Each source's answer is said whole, ending with "done <n>", before the
// next is read: when a source ends this process, the ones before it stand.
// A source that says it holds more than this process may take ends the job
// as a failed allocation would, before it takes it: the application tries it
// again with more, or gives it its line.
int saysources(const pdf::QfJob &job)
{
    int n = 0;
    for (const QByteArray &request : job.plan.split('\n')) {
        if (request.isEmpty())
            continue;
        const QList<QByteArray> words = request.split(' ');
        platform::PdfBuildSource wanted;
        if (words.size() != 2 && words.size() != 8)
            return finish(pdf::QfOutcome::Failed);
        wanted.path = pdf::qfWordsText(words[0]);
        wanted.password = pdf::qfWordsText(words[1]);
        if (words.size() == 8) {
            const std::optional<platform::FileState> state = platform::fileStateFromWords(words.mid(3));
            bool ok = false;
            wanted.descriptor = words[2].toInt(&ok);
            if (!state || !ok)
                return finish(pdf::QfOutcome::Failed);
            wanted.state = *state;
        }
        const QByteArray k = QByteArray::number(n++);
        platform::stopAtStep("read", wanted.path);
        const auto opened = platform::PdfSource::open(wanted, sourceroom);
        if (!opened && opened.kind() == platform::ErrorKind::OutOfMemory)
            return finish(pdf::QfOutcome::Refused);
        QByteArray lines;
        if (!opened) {
            lines = "unopened " + k + ' ' + QByteArray::number(int(opened.kind())) + ' ' +
                    pdf::qfWords(opened.message());
        } else {
            const platform::PdfSource &source = *opened.value();
            lines = "source " + k + ' ' + QByteArray::number(source.pageCount()) + ' ' +
                    pdf::qfWords(source.version()) + ' ' + platform::fileStateWords(source.state()) + ' ' +
                    source.digest().toHex();
            for (int i = 0; i < source.pageCount(); ++i) {
                const platform::PdfPageGeometry g = source.pageGeometry(i);
                lines += "\npage " + number(g.mediaBox.left()) + ' ' + number(g.mediaBox.top()) + ' ' +
                         number(g.mediaBox.right()) + ' ' + number(g.mediaBox.bottom()) + ' ' +
                         QByteArray::number(g.rotate);
            }
        }
        say(lines + "\ndone " + k);
    }
    return finish(pdf::QfOutcome::NoGain);
}

// The sources a session's builds read lately, kept opened: the single-page
// outputs of one source are built one after another from the same source, as
// they were before the builds moved here. A source is read only as the file
// the run read at its start (or, when the run says nothing of it, as the file
// stands now): one that changed is refused, never read again as another.
class SourceCache
{
public:
    platform::Result<std::shared_ptr<platform::PdfSource>> open(const platform::PdfBuildSource &wanted)
    {
        platform::PdfBuildSource key = wanted;
        // The file a handle stands for is what is looked at (a failure is
        // the opening's to say).
        if (key.descriptor >= 0)
            platform::handed::take(key.descriptor);
        if (!key.state.known())
            key.state = platform::fileStateOf(key.descriptor, key.path);
        for (auto kept = m_kept.begin(); kept != m_kept.end(); ++kept)
            if (kept->first == key) {
                if (kept->second->unchanged())
                    return kept->second;
                m_kept.erase(kept);
                break;
            }
        auto opened = platform::PdfSource::open(key);
        if (opened) {
            if (m_kept.size() >= kSourcesKept)
                m_kept.erase(m_kept.begin());
            m_kept.emplace_back(key, opened.value());
        }
        return opened;
    }

private:
    static constexpr size_t kSourcesKept = 4;
    std::vector<std::pair<platform::PdfBuildSource, std::shared_ptr<platform::PdfSource>>> m_kept;
};
SourceCache *sessionsources = nullptr;

int replaybuild(const pdf::QfJob &job)
{
    const std::optional<platform::PdfBuildPlan> plan = platform::PdfBuildPlan::fromBytes(job.plan);
    if (!plan) {
        say(errorline(
            {platform::ErrorKind::Unsupported, QStringLiteral("The build plan could not be read.")}));
        return finish(pdf::QfOutcome::Failed);
    }
    qpdfencryptor::setcompressionlevel(plan->level);
    platform::PdfSourceOpener opener;
    if (sessionsources)
        opener = [](const platform::PdfBuildSource &wanted) { return sessionsources->open(wanted); };
    // Which source it reads (or that it writes) is said as it goes: when that
    // ends this process, the application leaves that source out and builds
    // again without it. The document the replay holds goes once the answer
    // is said.
    const platform::PdfReplay replay = platform::replayPdfBuild(*plan, job.output, opener, [](int source) {
        say(source >= 0 ? "reading " + QByteArray::number(source) : QByteArray("writing"));
    });
    for (const auto &[step, why] : replay.failedSteps)
        say("failed " + QByteArray::number(step) + ' ' + QByteArray::number(int(why.kind)) + ' ' +
            pdf::qfWords(why.message));
    for (const platform::PdfReplay::LeftOut &left : replay.leftOut)
        say("left " + QByteArray::number(left.source) + ' ' +
            (left.changed
                 ? QByteArray("changed")
                 : QByteArray::number(int(left.error.kind)) + ' ' + pdf::qfWords(left.error.message)));
    if (!replay.written) {
        say(errorline(replay.written.error()));
        return finish(pdf::QfOutcome::Failed);
    }
    return finish(pdf::QfOutcome::Smaller);
}

// The input's bytes into the output, which the application made: read in
// pieces, as every document's bytes are, and written as they come.
int copyjob(const pdf::QfJob &job)
{
    const auto failed = [](platform::ErrorKind kind, const QString &words) {
        say(errorline({kind, words}));
        return finish(pdf::QfOutcome::Failed);
    };
    const platform::Result<int> opened = job.inputfd >= 0 ? platform::Result<int>(::dup(job.inputfd))
                                                          : platform::openDocumentFile(job.input, {});
    if (!opened || opened.value() < 0)
        return failed(opened ? platform::ErrorKind::NotFound : opened.kind(),
                      opened ? QStringLiteral("It could not be found") : opened.message());
    const int in = opened.value();
    const int out = ::open(platform::nativePath(job.output).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return failed(platform::ErrorKind::WriteFailed, platform::writeReasonFor(job.output, error));
    }
    std::vector<char> piece(size_t(platform::documentReadPiece));
    qint64 at = 0;
    int readError = 0, writeError = 0;
    for (;;) {
        const qint64 got = platform::readDocumentPieces(in, piece.data(), qint64(piece.size()), at);
        if (got < 0)
            readError = errno;
        if (got <= 0)
            break;
        if (!platform::writeAll(out, piece.data(), got, &writeError))
            break;
        at += got;
    }
    ::close(in);
    if (::close(out) != 0 && writeError == 0)
        writeError = errno;
    if (readError != 0)
        return failed(platform::ErrorKind::Unreadable, platform::readErrorWords(readError));
    if (writeError != 0)
        return failed(platform::ErrorKind::WriteFailed, platform::writeReasonFor(job.output, writeError));
    return finish(pdf::QfOutcome::Smaller);
}

int runjob(const pdf::QfJob &job);

// Jobs one after another from standard input (pdf::QfSession), until it ends.
int serve(QFile &in)
{
    SourceCache sources;
    sessionsources = &sources;
    for (;;) {
        const QByteArray header = in.readLine();
        if (header.isEmpty())
            return 0;
        const QList<QByteArray> words = header.trimmed().split(' ');
        if (words.size() != 4)
            return 2;
        const char *argv[] = {"qf", "--job", words[0].constData(), "--output", "-"};
        std::optional<pdf::QfJob> job = pdf::parseQfArguments(5, argv);
        bool ok = false;
        const qint64 length = words[1].toLongLong(&ok);
        if (!job || !ok || length < 0 || job->task == pdf::QfJob::Task::Serve)
            return 2;
        QByteArray payload;
        while (payload.size() < length) {
            const QByteArray part = in.read(length - payload.size());
            if (part.isEmpty() && !in.waitForReadyRead(-1) && in.atEnd())
                return 2;
            payload += part;
        }
        job->output = pdf::qfWordsText(words[2]);
        job->cpuSeconds = words[3].toDouble();
        pdf::readQfPasswords(*job, payload);
        runjob(*job);
    }
}

int runjob(const pdf::QfJob &job)
{
    using qpdfencryptor::PdfFacts;
    // Each job has its own processor time; the pages it finds add to it.
    if (job.cpuSeconds > 0)
        platform::cpulimit::allowFromNow(job.cpuSeconds);
    // An input on a share comes as its handle (platform/handedfiles.h): the
    // file is taken from its keeper before anything reads it.
    if (job.inputfd >= 0 && !platform::handed::take(job.inputfd)) {
        say(errorline({platform::ErrorKind::Unreadable, platform::readErrorWords(errno)}));
        return finish(pdf::QfOutcome::Failed);
    }
    switch (job.task) {
    case pdf::QfJob::Task::Facts: {
        PdfFacts facts;
        const pdf::QfOutcome opened = sayfacts("facts", job.input, job.ownerpassword, facts);
        return finish(opened == pdf::QfOutcome::Smaller ? pdf::QfOutcome::NoGain : opened);
    }
    case pdf::QfJob::Task::Compress: {
        qpdfencryptor::CompressOutcome why = qpdfencryptor::CompressOutcome::NoGain;
        qpdfencryptor::compresspdf(job.input, job.output, job.level, job.ownerpassword, job.userpassword,
                                   true, {}, &why);
        return finish(outcomeof(why));
    }
    case pdf::QfJob::Task::Source:
        return saysources(job);
    case pdf::QfJob::Task::Build:
        return replaybuild(job);
    case pdf::QfJob::Task::Serve:
        return 2;
    case pdf::QfJob::Task::Stamp:
        return qf::runStampJob(job);
    case pdf::QfJob::Task::Copy:
        return copyjob(job);
    case pdf::QfJob::Task::Optimize:
        break;
    }
    // The optimizer's rewrite of one file: the facts first, said at once, so
    // the application knows the file even if the rewrite later ends it.
    const QString password = job.ownerpassword.trimmed();
    PdfFacts facts;
    const pdf::QfOutcome opened = sayfacts("facts", job.input, password, facts);
    if (opened != pdf::QfOutcome::Smaller)
        return finish(opened);
    QString input = job.input;
    if (!job.work.isEmpty() &&
        qpdfencryptor::compresspdf(job.input, job.work, job.level, password, password, true)) {
        input = job.work;
        say("work");
    }
    const QString wanted = qpdfencryptor::pdfversionforindex(job.versionindex, facts.version);
    const qpdfencryptor::OptimizeResult optimized =
        qpdfencryptor::OptimizePDF(input, wanted, password, job.level, job.output);
    if (optimized.refused)
        return finish(pdf::QfOutcome::Refused);
    if (optimized.readerror) {
        say(unreadableline(optimized.readerror));
        return finish(pdf::QfOutcome::Failed);
    }
    if (!optimized.ok()) {
        // Why, for the file's line: a save folder that cannot be written
        // (full, read-only) is said as such.
        say(errorline(
            {optimized.writefailed ? platform::ErrorKind::WriteFailed : platform::ErrorKind::Damaged,
             optimized.message}));
        return finish(pdf::QfOutcome::Failed);
    }
    // What went in stays when the rewrite made it no smaller.
    if (platform::fileSize(input) < platform::fileSize(job.output))
        return finish(pdf::QfOutcome::NoGain);
    // As read back from its file, for the application to check against the
    // source.
    say(pdf::qfFactsLine("output", saidfacts(optimized.written)));
    return finish(pdf::QfOutcome::Smaller);
}

} // namespace

int main(int argc, char **argv)
{
    platform::takeFileSizeLimitAsFailedWrite();
    // Before anything is loaded or read: the limit holds for the whole run.
    const std::optional<pdf::QfJob> job = pdf::parseQfArguments(argc, argv);
    // This process is the one that may be let go on a file: it makes its
    // calls itself.
    platform::filecalls::callDirectly();
    if (job) {
        platform::limitAddressSpace(job->memoryMb);
        platform::endWithApplication();
        static const QByteArray spent = "result " + pdf::qfOutcomeWord(pdf::QfOutcome::TimedOut) + '\n';
        platform::cpulimit::endWhenSpent(pdf::qfExitCode(pdf::QfOutcome::TimedOut), spent.constData());
    }
    QCoreApplication app(argc, argv);
    if (job && job->memoryMb > 0)
        sourceroom = std::max<qint64>(1, qint64(job->memoryMb) * 1024 * 1024 - platform::mappedBytes());
    // The same heap policy as the application's runs: zlib's freed state would
    // otherwise be trimmed from the heap after every stream.
    platform::keepLargeBuffersInHeap();
    if (job) {
        std::set_new_handler(&refuseonmemory);
        pdf::QfJob withpasswords = *job;
        QFile in;
        const bool opened = in.open(stdin, QIODevice::ReadOnly);
        if (job->task == pdf::QfJob::Task::Serve)
            return opened ? serve(in) : 2;
        if (opened)
            pdf::readQfPasswords(withpasswords, in.readAll());
        return runjob(withpasswords);
    }
    const QStringList args = app.arguments();
    if (args.size() != 4 || args[1].startsWith(QLatin1String("--"))) {
        std::fputs("usage: qf <PDF to filter> <filter file> <filter output>\n"
                   "       qf --job <compress|optimize|facts|source|build|stamp> ... (passwords on standard "
                   "input)\n",
                   stderr);
        return 2;
    }
    const bool smaller = qpdfencryptor::compresspdf(args[1], args[3], levelfromfilter(args[2]), {}, {}, true);
    return smaller ? 0 : 1;
}
