#include "platform/writeridentity.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace platform
{

namespace
{

enum class Seen { Started, Gone, Unknown };

// When process `pid` started, from the 22nd field of its stat line (the name
// in the second field may hold blanks and brackets, so fields are counted
// from its closing bracket).
Seen startOf(qint64 pid, qint64 *start)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Seen::Gone : Seen::Unknown;
    char text[1024];
    const ssize_t read = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (read <= 0)
        return Seen::Gone; // it ended while it was read
    const QByteArray line(text, qsizetype(read));
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return Seen::Unknown;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    constexpr int startField = 22 - 3; // the fields after the name start with the third
    bool ok = false;
    if (fields.size() <= startField)
        return Seen::Unknown;
    *start = fields[startField].toLongLong(&ok);
    return ok ? Seen::Started : Seen::Unknown;
}

} // namespace

QString writerTag()
{
    static const QString tag = [] {
        const qint64 pid = ::getpid();
        qint64 start = 0;
        startOf(pid, &start);
        return QStringLiteral("%1-%2").arg(pid).arg(start);
    }();
    return tag;
}

bool writerGone(const QString &tag)
{
    static const QRegularExpression shape(QStringLiteral("^([1-9][0-9]{0,9})-([0-9]{1,20})$"));
    const QRegularExpressionMatch match = shape.match(tag);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    const qint64 pid = match.captured(1).toLongLong(&ok);
    const qint64 started = match.captured(2).toLongLong(&ok);
    if (!ok || pid >= (1LL << 31))
        return false;
    qint64 start = 0;
    switch (startOf(pid, &start)) {
    case Seen::Gone:
        return true;
    case Seen::Started:
        return start != started;
    case Seen::Unknown:
        break;
    }
    return false;
}

} // namespace platform
