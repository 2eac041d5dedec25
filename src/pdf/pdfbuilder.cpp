#include "pdf/pdfbuilder.h"

#include "platform/filecalls.h"
#include "platform/mounttable.h"

#include "pdf/qfprocess.h"
#include "pdf/writtenpdf.h"
#include "platform/filenames.h"
#include "platform/pdfpictures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <set>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace pdf
{
namespace
{
using platform::Error;
using platform::ErrorKind;

// Why qf gave no answer of its own, in the user's words; `writing` when it
// was writing an output rather than reading a source.
QString endedReason(QfOutcome outcome, bool writing)
{
    return qfEndedReason(outcome, writing ? QStringLiteral("writes") : QStringLiteral("reads"));
}

ErrorKind endedKind(QfOutcome outcome)
{
    switch (outcome) {
    case QfOutcome::Refused:
    case QfOutcome::TimedOut:
        return ErrorKind::TooLarge;
    case QfOutcome::Stopped:
        return ErrorKind::Stopped;
    case QfOutcome::Missing:
        return ErrorKind::Unsupported;
    case QfOutcome::Unanswered:
        return ErrorKind::Unanswered;
    default:
        return ErrorKind::Damaged;
    }
}

// Why a source read at the run's start is no longer read, as its state
// check tells it (platform::checkState), in its line: nothing when it stands
// as it was. Only a state that really differs is a change.
std::optional<Error> leftOutBy(const platform::StateCheck &check, const QString &shown)
{
    using Standing = platform::StateCheck::Standing;
    switch (check.standing) {
    case Standing::Same:
        break;
    case Standing::Changed:
        return Error{ErrorKind::NotFound, platform::leftOutWords(shown)};
    case Standing::Unanswered:
        return platform::unansweredFile(shown);
    case Standing::Stopped:
        return platform::stoppedFile(shown);
    case Standing::Unreadable:
        return Error{ErrorKind::Unreadable,
                     platform::couldNotBeRead(shown, platform::readErrorWords(check.error))};
    }
    return std::nullopt;
}

int zlibLevel(const QString &level)
{
    bool ok = false;
    const int n = level.trimmed().toInt(&ok);
    return ok && n >= 1 && n <= 9 ? n : -1;
}
} // namespace

platform::Result<std::shared_ptr<PdfSource>> PdfSource::open(const QString &path, const QString &password,
                                                             const std::function<bool()> &stopped)
{
    return openAll({{path, password, {}}}, stopped).front();
}

namespace
{
// The sources' descriptors this process holds, and how many it may: half
// the descriptors it may have open, the rest left to everything else.
std::atomic<qint64> descriptorsHeld{0};

qint64 descriptorsAllowed()
{
    struct rlimit limit {
    };
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 512;
    return qint64(limit.rlim_cur / 2);
}

// A descriptor held for a source: closed with it, or when it is not taken.
struct HeldDescriptor {
    int fd = -1;
    HeldDescriptor() = default;
    explicit HeldDescriptor(int descriptor) : fd(descriptor) { ++descriptorsHeld; }
    HeldDescriptor(HeldDescriptor &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    HeldDescriptor &operator=(HeldDescriptor &&other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~HeldDescriptor() { close(fd); }
    int release() { return std::exchange(fd, -1); }
    static void close(int descriptor)
    {
        if (descriptor >= 0) {
            ::close(descriptor);
            --descriptorsHeld;
        }
    }
};

} // namespace

PdfSource::~PdfSource()
{
    HeldDescriptor::close(m_descriptor);
}

std::vector<platform::Result<std::shared_ptr<PdfSource>>>
PdfSource::openAll(const std::vector<platform::PdfBuildSource> &wanted, const std::function<bool()> &stopped)
{
    using Answer = platform::Result<std::shared_ptr<PdfSource>>;
    std::vector<std::optional<Answer>> answers(wanted.size());
    std::vector<HeldDescriptor> held(wanted.size());
    std::vector<platform::FileState> states(wanted.size());
    std::vector<QString> paths(wanted.size());
    std::vector<size_t> asked;
    const qint64 allowed = descriptorsAllowed();
    for (size_t i = 0; i < wanted.size(); ++i) {
        // Only a regular file goes to qf: a FIFO, a device or a folder under
        // the name is said to be what it is.
        paths[i] = QFileInfo(wanted[i].path).absoluteFilePath();
        const QString name = platform::shownName(QFileInfo(wanted[i].path).fileName());
        platform::Status readable;
        if (descriptorsHeld < allowed) {
            const platform::Result<platform::OpenedDocument> opened = platform::openDocument(paths[i], name);
            if (opened) {
                held[i] = HeldDescriptor(opened->fd);
                states[i] = opened->state;
            } else {
                readable = opened.error();
            }
        } else {
            readable = platform::checkDocumentFile(paths[i], name);
            if (readable)
                states[i] = platform::fileStateOf(paths[i]);
        }
        if (readable)
            asked.push_back(i);
        else if (readable.kind() == ErrorKind::NotFound && !platform::pathExists(wanted[i].path))
            answers[i] = Error{ErrorKind::NotFound, name + QStringLiteral(" could not be found.")};
        else
            answers[i] = readable.error();
    }
    // Each source's answer stands once qf said it whole, whatever became of
    // the job after it. A job whose qf ended on a source without an answer of
    // its own (killed, crashed: qfTriedAgain()) goes on from that source in a
    // fresh qf, once; one refused for memory reads that source again alone
    // with the whole budget, once; then the source has its line (at once
    // when its qf was stuck on it), and the sources after it are read on.
    std::vector<bool> endedOnce(wanted.size(), false);
    std::vector<bool> refusedOnce(wanted.size(), false);
    // A source on a share that stopped answering is not asked for: its
    // reader would sleep there too.
    const auto unanswered = [&](size_t i) {
        return platform::unansweredFile(QFileInfo(wanted[i].path).fileName());
    };
    const auto leaveGoneShares = [&] {
        std::vector<size_t> answering;
        for (const size_t i : asked) {
            if (platform::goneshares::goneMountOf(held[i].fd) >= 0)
                answers[i] = unanswered(i);
            else
                answering.push_back(i);
        }
        asked = answering;
    };
    leaveGoneShares();
    while (!asked.empty()) {
        const bool alone = refusedOnce[asked.front()];
        const std::vector<size_t> now = alone ? std::vector<size_t>{asked.front()} : asked;
        QfJob job;
        job.task = QfJob::Task::Source;
        job.inputbytes = 0;
        job.oneAttempt = true;
        job.wholeBudget = alone;
        for (const size_t i : now) {
            job.plan += qfWords(paths[i]) + ' ' + qfWords(wanted[i].password) + ' ' +
                        QByteArray::number(held[i].fd) + ' ' + platform::fileStateWords(states[i]) + '\n';
            job.inputbytes += std::max<qint64>(0, states[i].size);
            if (held[i].fd >= 0)
                job.descriptors.push_back(held[i].fd);
        }
        const QfResult result = runQf(job, stopped);
        // The answers stand as far as they were said whole.
        std::shared_ptr<PdfSource> reading;
        for (const QByteArray &line : result.said.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            bool ok = false;
            const size_t k = words.size() > 1 ? words[1].toULongLong(&ok) : 0;
            if (words.size() == 6 && words[0] == "page" && reading) {
                platform::PdfPageGeometry g;
                g.mediaBox = QRectF(QPointF(words[1].toDouble(), words[2].toDouble()),
                                    QPointF(words[3].toDouble(), words[4].toDouble()));
                g.rotate = words[5].toInt();
                reading->m_pages.push_back(g);
            } else if (!ok || k >= now.size()) {
                continue;
            } else if (words.size() == 10 && words[0] == "source") {
                const size_t i = now[k];
                reading.reset(new PdfSource);
                reading->m_path = paths[i];
                reading->m_password = wanted[i].password;
                reading->m_version = qfWordsText(words[3]);
                reading->m_state = states[i];
                reading->m_digest = QByteArray::fromHex(words[9]);
            } else if (words.size() == 4 && words[0] == "unopened") {
                reading.reset();
                if (const auto kind = qfSaidKind(words[2]))
                    answers[now[k]] = Error{*kind, qfWordsText(words[3])};
            } else if (words.size() == 2 && words[0] == "done") {
                const size_t i = now[k];
                if (reading && !reading->m_pages.empty()) {
                    reading->m_descriptor = held[i].release();
                    answers[i] = Answer(reading);
                }
                reading.reset();
            }
        }
        // The first source without an answer is the one qf was reading when
        // it ended; those after it are asked again, unless the run stopped.
        std::vector<size_t> left;
        for (const size_t i : asked)
            if (!answers[i])
                left.push_back(i);
        if (left.empty())
            break;
        const size_t first = left.front();
        const QfOutcome outcome = result.outcome;
        const bool stop = outcome == QfOutcome::Stopped || (stopped && stopped());
        if (qfTriedAgain(outcome) && !endedOnce[first] && !stop) {
            endedOnce[first] = true;
            asked = left;
            continue;
        }
        if (outcome == QfOutcome::Refused && !alone && !refusedOnce[first] && !stop && qfMayTakeMore()) {
            refusedOnce[first] = true;
            asked = left;
            continue;
        }
        const QString name = QFileInfo(wanted[first].path).fileName();
        // The qf let go sleeps on that source's share, which is gone while it does.
        if (outcome == QfOutcome::Unanswered)
            platform::goneshares::holdWhileLetGo(platform::mountOfDescriptor(held[first].fd),
                                                 result.letGoPid);
        answers[first] =
            outcome == QfOutcome::Unanswered ? unanswered(first)
            : outcome != QfOutcome::NoGain
                ? Error{endedKind(outcome),
                        name + QStringLiteral(" could not be loaded: ") + endedReason(outcome, false)}
                : Error{ErrorKind::Damaged, QStringLiteral("There is an error loading ") + name +
                                                QStringLiteral(". Please Check that it is not faulty.")};
        left.erase(left.begin());
        if (outcome == QfOutcome::Stopped || outcome == QfOutcome::Missing) {
            for (const size_t i : left)
                answers[i] = Error{endedKind(outcome), QFileInfo(wanted[i].path).fileName() +
                                                           QStringLiteral(" could not be loaded: ") +
                                                           endedReason(outcome, false)};
            left.clear();
        }
        asked = left;
        leaveGoneShares();
    }
    std::vector<Answer> out;
    out.reserve(answers.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        // A file changed since it was opened here is not what qf read, or
        // not what the run will read: it is left out, whatever qf made of it.
        const int descriptor =
            answers[i] && answers[i]->ok() ? answers[i]->value()->m_descriptor : held[i].fd;
        // Nor is a file whose share stopped answering asked again. One whose
        // look does not answer now is said to be so, not to have changed.
        const bool unasked =
            answers[i] && !answers[i]->ok() &&
            (answers[i]->kind() == ErrorKind::Stopped || answers[i]->kind() == ErrorKind::Unanswered);
        if (states[i].known() && !unasked)
            if (std::optional<Error> why =
                    leftOutBy(platform::checkState(descriptor, paths[i], states[i]),
                              platform::shownName(QFileInfo(wanted[i].path).fileName())))
                answers[i] = std::move(*why);
        out.push_back(std::move(*answers[i]));
    }
    return out;
}

std::optional<platform::Error> PdfSource::notAsRead() const
{
    return leftOutBy(platform::checkState(m_descriptor, m_path, m_state),
                     platform::shownName(QFileInfo(m_path).fileName()));
}

platform::PdfPageGeometry PdfSource::pageGeometry(int index) const
{
    if (index < 0 || index >= pageCount())
        return {};
    return m_pages[static_cast<size_t>(index)];
}

PdfBuilder::PdfBuilder(QString compressionlevel) : m_level(std::move(compressionlevel))
{
}

PdfBuilder::~PdfBuilder() = default;

platform::PdfPageGeometry PdfBuilder::pageGeometry(int page) const
{
    if (page < 0 || page >= pageCount())
        return {};
    return m_geometry[static_cast<size_t>(page)];
}

int PdfBuilder::sourceIndex(const std::shared_ptr<PdfSource> &source)
{
    const auto found = std::find(m_sources.begin(), m_sources.end(), source);
    if (found != m_sources.end())
        return static_cast<int>(found - m_sources.begin());
    m_sources.push_back(source);
    return static_cast<int>(m_sources.size()) - 1;
}

platform::Result<int> PdfBuilder::addPage(platform::PdfBuildStep step,
                                          const platform::PdfPageGeometry &geometry)
{
    const int page = pageCount();
    m_steps.push_back(std::move(step));
    m_stepPage.push_back(page);
    m_geometry.push_back(geometry);
    return page;
}

namespace
{
platform::Status validSourcePage(const std::shared_ptr<PdfSource> &source, int index)
{
    if (!source || index < 0 || index >= source->pageCount())
        return Error{ErrorKind::NotFound, QStringLiteral("The page does not exist.")};
    return {};
}

platform::PdfPageGeometry flatPage(const QSizeF &size)
{
    return {QRectF(QPointF(0, 0), size), 0};
}
} // namespace

platform::Result<int> PdfBuilder::addSourcePage(const std::shared_ptr<PdfSource> &source, int index)
{
    if (platform::Status valid = validSourcePage(source, index); !valid)
        return valid.error();
    platform::PdfBuildStep step;
    step.kind = platform::PdfBuildStep::Kind::SourcePage;
    step.source = sourceIndex(source);
    step.index = index;
    return addPage(step, source->pageGeometry(index));
}

platform::Result<int> PdfBuilder::addTransformedSourcePage(const std::shared_ptr<PdfSource> &source,
                                                           int index, const QSizeF &size,
                                                           const QTransform &userToPage)
{
    if (platform::Status valid = validSourcePage(source, index); !valid)
        return valid.error();
    platform::PdfBuildStep step;
    step.kind = platform::PdfBuildStep::Kind::DrawnSourcePage;
    step.source = sourceIndex(source);
    step.index = index;
    step.size = size;
    step.transform = userToPage;
    return addPage(step, flatPage(size));
}

platform::Result<int> PdfBuilder::addJpegFilePage(const QString &path, const platform::JpegFacts &facts,
                                                  qint64 fileBytes, const QSizeF &size)
{
    const platform::Result<platform::JpegPage> checked =
        platform::checkJpegPage(facts, platform::shownName(QFileInfo(path).fileName()), size);
    if (!checked)
        return checked.error();
    platform::PdfBuildStep step;
    step.kind = platform::PdfBuildStep::Kind::JpegFilePage;
    step.path = QFileInfo(path).absoluteFilePath();
    step.width = checked->width;
    step.height = checked->height;
    step.colourspace = checked->colourspace;
    step.size = checked->shown;
    m_fileBytes += std::max<qint64>(0, fileBytes);
    return addPage(step, flatPage(checked->shown));
}

platform::Result<platform::PdfPictureBytes> PdfBuilder::setAside(const QByteArray &bytes)
{
    // Coded pictures and overlays wait in a private work file, not in memory,
    // so a long document holds one picture at a time until it is written.
    const Error failed{ErrorKind::WriteFailed, QStringLiteral("The picture could not be set aside.")};
    if (!m_pictures) {
        m_pictures = std::make_unique<QTemporaryFile>(platform::pictureFilePattern(QDir::tempPath()));
        if (!m_pictures->open()) {
            m_pictures.reset();
            return failed;
        }
    }
    platform::PdfPictureBytes where{m_pictures->size(), bytes.size()};
    if (!m_pictures->seek(where.offset) || m_pictures->write(bytes) != bytes.size() || !m_pictures->flush())
        return failed;
    return where;
}

platform::Result<int> PdfBuilder::addImagePage(const QImage &image, const QSizeF &size, int jpegQuality)
{
    const platform::Result<platform::CodedPicture> coded =
        platform::codePicture(image, jpegQuality, zlibLevel(m_level));
    if (!coded)
        return coded.error();
    const platform::Result<platform::PdfPictureBytes> where = setAside(coded->data);
    if (!where)
        return where.error();
    platform::PdfBuildStep step;
    step.kind = platform::PdfBuildStep::Kind::PicturePage;
    step.bytes = where.value();
    step.width = coded->width;
    step.height = coded->height;
    step.grey = coded->grey;
    step.jpeg = coded->jpeg;
    step.size = size;
    const QSizeF pageSize = size.isEmpty() ? QSizeF(coded->width, coded->height) : size;
    return addPage(step, flatPage(pageSize));
}

platform::Status PdfBuilder::addOverlay(int page, const QByteArray &overlay, const QString &shareKey,
                                        const QTransform &shownToUser, double shownHeight)
{
    if (page < 0 || page >= pageCount())
        return Error{ErrorKind::NotFound, QStringLiteral("The page does not exist.")};
    platform::PdfBuildStep step;
    step.kind = platform::PdfBuildStep::Kind::Overlay;
    step.index = page;
    step.key = shareKey;
    step.transform = shownToUser;
    step.shownHeight = shownHeight;
    const auto stored = std::find_if(m_overlays.begin(), m_overlays.end(),
                                     [&](const auto &kept) { return kept.first == shareKey; });
    if (!shareKey.isEmpty() && stored != m_overlays.end()) {
        step.bytes = stored->second;
    } else {
        const platform::Result<platform::PdfPictureBytes> where = setAside(overlay);
        if (!where)
            return Error{ErrorKind::WriteFailed, QStringLiteral("The stamp could not be laid on the page.")};
        step.bytes = where.value();
        if (!shareKey.isEmpty())
            m_overlays.emplace_back(shareKey, step.bytes);
    }
    m_steps.push_back(step);
    m_stepPage.push_back(page);
    return {};
}

void PdfBuilder::keepInfoOf(const std::shared_ptr<PdfSource> &source)
{
    if (!source)
        return;
    platform::PdfBuildStep step;
    step.kind = platform::PdfBuildStep::Kind::KeepInfo;
    step.source = sourceIndex(source);
    m_steps.push_back(step);
    m_stepPage.push_back(-1);
}

void PdfBuilder::keepViewingOf(const std::shared_ptr<PdfSource> &source)
{
    if (!source)
        return;
    platform::PdfBuildStep step;
    step.kind = platform::PdfBuildStep::Kind::KeepViewing;
    step.source = sourceIndex(source);
    m_steps.push_back(step);
    m_stepPage.push_back(-1);
}

void PdfBuilder::pruneResources()
{
    platform::PdfBuildStep step;
    step.kind = platform::PdfBuildStep::Kind::Prune;
    m_steps.push_back(step);
    m_stepPage.push_back(-1);
}

platform::Status PdfBuilder::writeTo(const QString &file, const QString &name,
                                     const platform::PdfSaveOptions &options)
{
    // A source whose reading ended the build's qf (its memory or its time ran
    // out, it was stuck, it died) is left out with its line, and the output
    // is built again without it: each time one source goes, so this ends. An
    // end while it wrote, or before it read a source, is the output's.
    std::vector<bool> leftOut(m_sources.size(), false);
    // The pages the written file lacks: those of a source left out, and
    // those qf says it could not take.
    std::set<int> lacked;
    QfResult result;
    for (;;) {
        platform::PdfBuildPlan plan;
        plan.level = m_level;
        plan.name = name;
        plan.save = options;
        plan.steps = m_steps;
        qint64 bytes = m_fileBytes;
        std::vector<int> descriptors;
        for (size_t k = 0; k < m_sources.size(); ++k) {
            const PdfSource &source = *m_sources[k];
            plan.sources.push_back({source.m_path, source.m_password, source.m_state, source.m_descriptor,
                                    source.m_digest, leftOut[k]});
            if (leftOut[k])
                continue;
            bytes += std::max<qint64>(0, source.m_state.size);
            if (source.m_descriptor >= 0)
                descriptors.push_back(source.m_descriptor);
        }
        if (m_pictures) {
            plan.pictures = m_pictures->fileName();
            bytes += m_pictures->size();
        }
        QfJob job;
        job.task = QfJob::Task::Build;
        job.output = file;
        job.plan = plan.toBytes();
        job.inputbytes = bytes;
        job.descriptors = descriptors;
        result = m_session ? m_session->run(job) : runQf(job, [this] { return m_stop && *m_stop; });
        const int source = sourceReadAtEnd(result);
        if (source < 0 || leftOut[size_t(source)])
            break;
        // The qf let go sleeps on that source's share, which is gone while it does.
        if (result.outcome == QfOutcome::Unanswered)
            platform::goneshares::holdWhileLetGo(
                platform::mountOfDescriptor(m_sources[size_t(source)]->m_descriptor), result.letGoPid);
        leftOut[size_t(source)] = true;
        const QString shown = platform::shownName(QFileInfo(m_sources[size_t(source)]->m_path).fileName());
        leaveOut(source,
                 result.outcome == QfOutcome::Unanswered
                     ? platform::unansweredFile(shown)
                     : Error{endedKind(result.outcome), shown + QStringLiteral(" could not be loaded: ") +
                                                            endedReason(result.outcome, false)},
                 lacked);
    }
    // The pictures were read, or will not be.
    m_pictures.reset();
    for (const QByteArray &line : result.said.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 3 && words[0] == "left") {
            reportLeftOut(words, lacked);
            continue;
        }
        bool ok = false;
        const int step = words.size() == 4 && words[0] == "failed" ? words[1].toInt(&ok) : -1;
        const auto kind = ok ? qfSaidKind(words[2]) : std::nullopt;
        if (!kind || step < 0 || step >= static_cast<int>(m_steps.size()))
            continue;
        Failure failure;
        failure.page = m_stepPage[static_cast<size_t>(step)];
        failure.overlay = m_steps[static_cast<size_t>(step)].kind == platform::PdfBuildStep::Kind::Overlay;
        failure.error = Error{*kind, qfWordsText(words[3])};
        if (!failure.overlay && failure.page >= 0)
            lacked.insert(failure.page);
        if (m_report)
            m_report(failure);
    }
    if (result.outcome == QfOutcome::Smaller) {
        // qf's word that the file stands is not taken alone: it must open
        // as a PDF with every page that went in.
        const QString &password =
            options.ownerPassword.isEmpty() ? options.userPassword : options.ownerPassword;
        const qint64 pages = qint64(pageCount()) - qint64(lacked.size());
        if (const platform::Status opens = checkWrittenPdf(file, password, pages, m_stop); !opens)
            return Error{opens.kind(), name + QStringLiteral(" could not be written: ") + opens.message()};
        m_writtenPages = pages;
        return {};
    }
    if (result.outcome == QfOutcome::Failed)
        if (std::optional<Error> said = qfSaidError(result.said))
            return *said;
    return Error{result.outcome == QfOutcome::Stopped ? ErrorKind::Stopped : ErrorKind::WriteFailed,
                 name + QStringLiteral(" could not be written: ") + endedReason(result.outcome, true)};
}

int PdfBuilder::sourceReadAtEnd(const QfResult &result) const
{
    switch (result.outcome) {
    case QfOutcome::Refused:
    case QfOutcome::TimedOut:
    case QfOutcome::Ended:
    case QfOutcome::Stuck:
    case QfOutcome::Unanswered:
        break;
    default:
        return -1;
    }
    int source = -1;
    for (const QByteArray &line : result.said.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        bool ok = false;
        if (words.size() == 2 && words[0] == "reading") {
            source = words[1].toInt(&ok);
            if (!ok || source >= static_cast<int>(m_sources.size()))
                source = -1;
        } else if (words.size() == 1 && words[0] == "writing") {
            source = -1;
        }
    }
    return source;
}

void PdfBuilder::leaveOut(int source, const std::optional<platform::Error> &why, std::set<int> &lacked)
{
    Failure failure;
    failure.leftOut = true;
    // None of its pages is in the output; the line goes with the first.
    for (size_t step = 0; step < m_steps.size(); ++step)
        if (m_steps[step].source == source && m_stepPage[step] >= 0 &&
            m_steps[step].kind != platform::PdfBuildStep::Kind::Overlay) {
            lacked.insert(m_stepPage[step]);
            if (failure.page < 0)
                failure.page = m_stepPage[step];
        }
    if (!m_report || !why)
        return;
    failure.error = *why;
    m_report(failure);
}

void PdfBuilder::reportLeftOut(const QList<QByteArray> &words, std::set<int> &lacked)
{
    bool ok = false;
    const int source = words[1].toInt(&ok);
    if (!ok || source < 0 || source >= static_cast<int>(m_sources.size()))
        return;
    const QString name =
        platform::shownName(QFileInfo(m_sources[static_cast<size_t>(source)]->m_path).fileName());
    if (words.size() == 3 && words[2] == "changed") {
        leaveOut(source, Error{ErrorKind::NotFound, platform::leftOutWords(name)}, lacked);
        return;
    }
    const auto kind = words.size() == 4 ? qfSaidKind(words[2]) : std::nullopt;
    leaveOut(source, kind ? std::optional<Error>(Error{*kind, qfWordsText(words[3])}) : std::nullopt, lacked);
}

platform::Result<QString> PdfBuilder::save(const QString &path, const platform::PdfSaveOptions &options,
                                           const platform::PublishOptions &publishing)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    if (const platform::PathFacts there = platform::pathFacts(folder.path()); !there.isFolder) {
        // A folder on a share that stopped answering is there, unseen.
        if (there.unanswered)
            return Error{ErrorKind::Unanswered, platform::shownName(target.fileName()) +
                                                    QStringLiteral(" could not be saved: ") +
                                                    platform::folderStoppedAnswering()};
        if (there.stopped)
            return Error{ErrorKind::Stopped, platform::shownName(target.fileName()) +
                                                 QStringLiteral(" could not be saved: the run was stopped")};
        return Error{ErrorKind::WriteFailed,
                     QStringLiteral("The folder ") + folder.path() + QStringLiteral(" does not exist.")};
    }
    platform::PendingFile file(target.absoluteFilePath());
    if (const platform::Status made = file.create(); !made)
        return made.error();
    if (const platform::Status written = writeTo(file.temporaryPath(), target.fileName(), options); !written)
        return written.error();
    return file.publish(publishing);
}

} // namespace pdf
