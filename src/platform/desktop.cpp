#include "platform/desktop.h"

#include "platform/process.h"

#include <QProcess>
#include <QTimer>
#include <memory>

namespace platform
{

namespace
{

// xdg-mime reads a few small files; an answer that takes longer than this is
// taken as no answer, so a hung tool cannot leave the command pending.
constexpr int kQueryTimeoutMs = 10000;

bool startOpener(const QString &path)
{
    const QString opener = findProgram(QStringLiteral("xdg-open"));
    return !opener.isEmpty() && startDetached(opener, {path});
}

} // namespace

void openDocument(const QString &path, const QString &mimeType, QObject *context,
                  std::function<void(OpenFailure)> failed)
{
    const QString query = findProgram(QStringLiteral("xdg-mime"));
    if (query.isEmpty() || findProgram(QStringLiteral("xdg-open")).isEmpty()) {
        failed(OpenFailure::NoTools);
        return;
    }
    auto *process = new QProcess(context);
    process->setStandardErrorFile(QProcess::nullDevice());
    // The answer is one line: what a program says past a page of text ends it.
    auto output = std::make_shared<BoundedOutput>(*process, OutputLimits{4096, 4096});
    auto answered = std::make_shared<bool>(false);
    // The answer: a program for the kind, none, or no answer from the tools.
    enum class Answer { Associated, NotAssociated, NoAnswer };
    auto finish = [process, path, failed, answered, output](Answer answer) {
        if (*answered)
            return;
        *answered = true;
        process->disconnect();
        if (process->state() != QProcess::NotRunning)
            process->kill();
        process->deleteLater();
        if (answer == Answer::NotAssociated)
            failed(OpenFailure::NoProgram);
        else if (answer == Answer::NoAnswer || !startOpener(path))
            failed(OpenFailure::ToolsFailed);
    };
    QObject::connect(process, &QProcess::finished, context,
                     [output, finish](int code, QProcess::ExitStatus status) {
                         finish(status == QProcess::NormalExit && code == 0 && !output->overflowed() &&
                                        !output->takeStandardOutput().trimmed().isEmpty()
                                    ? Answer::Associated
                                    : Answer::NotAssociated);
                     });
    QObject::connect(process, &QProcess::errorOccurred, context, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(Answer::NoAnswer);
    });
    QTimer::singleShot(kQueryTimeoutMs, process, [finish] { finish(Answer::NoAnswer); });
    process->start(query, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
}

} // namespace platform
