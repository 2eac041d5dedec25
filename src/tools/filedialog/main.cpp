// The file and folder dialogs of the application, in a process of their
// own: it reads what to ask on its standard input and writes, on its
// standard output, a sign of life while its window answers and then what
// was chosen (platform/gui/filedialogs.h).

#include "platform/addresslimit.h"
#include "platform/gui/filedialogs.h"
#include "platform/writeall.h"

#include <QApplication>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{

bool readAll(int fd, char *into, size_t size)
{
    size_t at = 0;
    while (at < size) {
        const ssize_t got = ::read(fd, into + at, size - at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += size_t(got);
    }
    return true;
}

void say(const QByteArray &bytes)
{
    platform::writeAll(STDOUT_FILENO, bytes.constData(), bytes.size());
}

} // namespace

int main(int argc, char *argv[])
{
    platform::endWithApplication();
    quint32 size = 0;
    if (!readAll(STDIN_FILENO, reinterpret_cast<char *>(&size), sizeof size) || size > 1024 * 1024)
        return 2;
    QByteArray bytes(qsizetype(size), '\0');
    if (!readAll(STDIN_FILENO, bytes.data(), size))
        return 2;
    QApplication application(argc, argv);
    const auto request = platform::dialogs::FileDialogRequest::decode(bytes);
    if (!request)
        return 2;
    QTimer alive;
    QObject::connect(&alive, &QTimer::timeout, [] { say(QByteArray(1, platform::dialogs::lifeSign)); });
    alive.start(platform::dialogs::lifeSignMs);
    const QByteArray answer = platform::dialogs::encodeAnswer(platform::dialogs::showFileDialog(*request));
    alive.stop();
    const quint32 length = quint32(answer.size());
    say(QByteArray(1, platform::dialogs::answerFollows) +
             QByteArray(reinterpret_cast<const char *>(&length), sizeof length) + answer);
    return 0;
}
