#include "platform/gui/filedialogs.h"

#include "platform/apppaths.h"
#include "platform/child.h"
#include "platform/childwork.h"
#include "platform/filenames.h"
#include "platform/gui/dialogs.h"
#include "platform/writeall.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <unistd.h>

namespace platform::dialogs
{

namespace
{

constexpr quint32 kFormat = 1;
// The most an answer may hold: a few thousand paths.
constexpr qsizetype kMostAnswerBytes = 16 * 1024 * 1024;

QString firstFolder(const QStringList &candidates)
{
    for (const QString &candidate : candidates)
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
            return candidate;
    return QDir::homePath();
}

// Keeps the application's windows from taking input while a dialog of
// another process stands above them, as a modal dialog of its own would:
// only a request to close gets through. Windows made meanwhile (the
// question a close asks) take input as ever.
class InputGuard : public QObject
{
public:
    InputGuard()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            m_widgets.insert(window);
            if (window->windowHandle())
                m_windows.insert(window->windowHandle());
        }
        qApp->installEventFilter(this);
    }
    ~InputGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
        if (auto *widget = qobject_cast<QWidget *>(watched))
            return m_widgets.count(widget->window()) > 0;
        if (auto *window = qobject_cast<QWindow *>(watched))
            return m_windows.count(window) > 0;
        // A menu's or a window's action.
        return event->type() == QEvent::Shortcut;
    }

private:
    std::set<QWidget *> m_widgets;
    std::set<QWindow *> m_windows;
};

} // namespace

QByteArray FileDialogRequest::encode() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << kFormat << qint32(kind) << title << text << startDirs << suggestedName << filter << multiple
        << acceptLabel << parentWindow;
    return bytes;
}

std::optional<FileDialogRequest> FileDialogRequest::decode(const QByteArray &bytes)
{
    QDataStream in(bytes);
    quint32 format = 0;
    qint32 kind = 0;
    FileDialogRequest request;
    in >> format >> kind >> request.title >> request.text >> request.startDirs >> request.suggestedName >>
        request.filter >> request.multiple >> request.acceptLabel >> request.parentWindow;
    if (in.status() != QDataStream::Ok || format != kFormat || kind < Folder || kind > SaveFile)
        return std::nullopt;
    request.kind = Kind(kind);
    return request;
}

QByteArray encodeAnswer(const std::optional<QStringList> &chosen)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << kFormat << chosen.has_value() << chosen.value_or(QStringList());
    return bytes;
}

std::optional<std::optional<QStringList>> decodeAnswer(const QByteArray &bytes)
{
    QDataStream in(bytes);
    quint32 format = 0;
    bool chosen = false;
    QStringList paths;
    in >> format >> chosen >> paths;
    if (in.status() != QDataStream::Ok || format != kFormat)
        return std::nullopt;
    return chosen ? std::optional<QStringList>(paths) : std::optional<QStringList>();
}

std::optional<QStringList> showFileDialog(const FileDialogRequest &request, QWidget *parent)
{
    QFileDialog dialog(parent, request.title, firstFolder(request.startDirs), request.filter);
    if (!parent && request.parentWindow) {
        dialog.winId();
        if (QWindow *above = QWindow::fromWinId(WId(request.parentWindow)))
            dialog.windowHandle()->setTransientParent(above);
    }
    switch (request.kind) {
    case FileDialogRequest::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // Our own dialog, so that the prompt stands on it as a line of text.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setLabelText(QFileDialog::Accept, QObject::tr("Choose"));
        if (!request.text.isEmpty()) {
            dialog.setLabelText(QFileDialog::LookIn, request.text);
            dialog.setToolTip(request.text);
        }
        break;
    case FileDialogRequest::OpenFiles:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!request.acceptLabel.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
        break;
    case FileDialogRequest::SaveFile: {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Our own dialog, so that the message can stand in it.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        static const QRegularExpression firstExtension(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
        if (const auto match = firstExtension.match(request.filter); match.hasMatch())
            dialog.setDefaultSuffix(match.captured(1));
        dialog.selectFile(request.suggestedName);
        if (!request.text.isEmpty()) {
            if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
                auto *shown = new QLabel(request.text, &dialog);
                shown->setObjectName(QStringLiteral("dialogmessage"));
                shown->setTextFormat(Qt::PlainText);
                shown->setWordWrap(true);
                grid->addWidget(shown, grid->rowCount(), 0, 1, grid->columnCount());
            }
        }
        break;
    }
    }
    // Tests of the dialog program take the name given as chosen, at once.
    const QString accepting = qEnvironmentVariable("FOLVANE_DIALOG_ACCEPT");
    if (!accepting.isEmpty())
        QTimer::singleShot(0, &dialog, [&dialog, accepting] {
            dialog.selectFile(accepting);
            static_cast<QDialog &>(dialog).accept();
        });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    if (request.kind != FileDialogRequest::Folder)
        return dialog.selectedFiles();
    // The folder as it stands, its links resolved.
    const QFileInfo chosen(dialog.selectedFiles().first());
    const QString canonical = chosen.canonicalFilePath();
    if (canonical.isEmpty() || !chosen.isDir())
        return std::nullopt;
    return QStringList{canonical};
}

std::optional<QStringList> askFileDialog(const FileDialogRequest &request, QWidget *parent)
{
    const QString program = contentsDir() + QStringLiteral("/MacOS/filedialog");
    if (::access(QFile::encodeName(program).constData(), X_OK) != 0)
        return showFileDialog(request, parent);
    FileDialogRequest asked = request;
    if (parent)
        asked.parentWindow = quint64(parent->window()->winId());
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        return showFileDialog(request, parent);
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return showFileDialog(request, parent);
    }
    ChildSetup setup;
    setup.standardInput = toChild[0];
    setup.standardOutput = fromChild[1];
    const pid_t pid = spawnChild(program, {}, setup);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    const QByteArray sent = asked.encode();
    const quint32 size = quint32(sent.size());
    const QByteArray framed = QByteArray(reinterpret_cast<const char *>(&size), 4) + sent;
    const bool told = pid > 0 && writeAll(toChild[1], framed.constData(), framed.size());
    ::close(toChild[1]);
    if (!told) {
        ::close(fromChild[0]);
        if (pid > 0)
            endChild(pid, false, {}, false);
        return showFileDialog(request, parent);
    }

    QEventLoop loop;
    QByteArray received;
    qsizetype answerSize = -1;
    bool stuck = false;
    QElapsedTimer sinceSign;
    sinceSign.start();
    QSocketNotifier readable(fromChild[0], QSocketNotifier::Read);
    // Reads what the program wrote; false once nothing more is to be read.
    const auto readPiece = [&] {
        char piece[4096];
        const ssize_t got = ::read(fromChild[0], piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            return true;
        if (got <= 0) {
            loop.quit();
            return false;
        }
        received.append(piece, got);
        while (answerSize < 0 && !received.isEmpty() && received.front() == lifeSign) {
            received.remove(0, 1);
            sinceSign.restart();
        }
        if (answerSize < 0 && received.size() >= 5 && received.front() == answerFollows) {
            quint32 length = 0;
            std::memcpy(&length, received.constData() + 1, 4);
            answerSize = length;
            received.remove(0, 5);
        }
        if ((answerSize >= 0 && received.size() >= answerSize) || received.size() > kMostAnswerBytes ||
            (answerSize < 0 && !received.isEmpty() && received.front() != answerFollows)) {
            loop.quit();
            return false;
        }
        return true;
    };
    QObject::connect(&readable, &QSocketNotifier::activated, &loop, readPiece);
    // Asleep without work for the stuck stretch, with no sign of life from
    // its window meanwhile: it waits on a folder that stopped answering (a
    // share's calls may sleep in the file system itself).
    ChildWork work(pid, ChildWork::Waits::FileSystemsToo);
    QTimer watch;
    watch.setInterval(ChildWork::lookMs);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        const ChildWork::State state = work.look();
        if (state == ChildWork::State::Gone) {
            // What it wrote before it ended is read first: its answer.
            pollfd ready{fromChild[0], POLLIN, 0};
            while (::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLIN | POLLHUP)) && readPiece()) {
            }
            loop.quit();
        } else if (state == ChildWork::State::Stuck && sinceSign.elapsed() >= ChildWork::stuckMs()) {
            stuck = true;
            loop.quit();
        }
    });
    watch.start();
    {
        const InputGuard guard;
        loop.exec();
    }
    readable.setEnabled(false);
    ::close(fromChild[0]);
    const bool answered = answerSize >= 0 && received.size() >= answerSize;
    // One that answered ends by itself; any other is let go at once.
    endChild(pid, answered, {}, false);
    if (stuck)
        message(parent, QStringLiteral("The dialog stopped answering: a folder it shows lies on a disk or "
                                       "share that stopped answering."));
    if (!answered)
        return std::nullopt;
    const auto answer = decodeAnswer(received.left(answerSize));
    return answer ? *answer : std::nullopt;
}

} // namespace platform::dialogs
