/*
 * Fetches the server's version text, compares it with the running version and delivers the outcome
 * by signal. UpdateCheckRun runs check() on its own thread; check() requests the file and
 * evaluate() classifies the answer, relying on versionnumbers() to reject anything that is not a
 * version.
 */
#include "app/updatecheck.h"

#include "app/mashelper.h"

#include <QRegularExpression>
#include <QThread>

namespace updatecheck
{

QString cutversion(const QString &bundleVersion)
{
    int dots = 0;
    QString cut;
    for (const QChar c : bundleVersion) {
        if (c == u'.')
            ++dots;
        // Tested before appending, so the third dot is dropped too. "Not Found" has no dots and
        // passes through whole.
        if (dots >= 3)
            break;
        cut += c;
    }
    return cut;
}

std::optional<QList<quint32>> versionnumbers(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    const QString trimmed = text.trimmed();
    if (!shape.match(trimmed).hasMatch())
        return std::nullopt;
    QList<quint32> numbers;
    for (const QString &part : trimmed.split(u'.')) {
        bool ok = false;
        // The pattern guarantees digits, so this fails only on overflow, such as 4294967296.
        const quint32 n = part.toUInt(&ok);
        if (!ok)
            return std::nullopt; // too large to be a version part
        numbers.append(n);
    }
    return numbers;
}

bool isnewer(const QString &serverVersion, const QString &localVersion)
{
    const auto server = versionnumbers(serverVersion);
    const auto local = versionnumbers(localVersion);
    if (!server || !local)
        return false;
    const qsizetype parts = std::max(server->size(), local->size());
    for (qsizetype i = 0; i < parts; ++i) {
        // value() supplies 0 past the end of the shorter list. For "4.10" against "4.8.1" the
        // first parts tie and 10 > 8 decides.
        const quint32 s = server->value(i, 0);
        const quint32 l = local->value(i, 0);
        if (s != l)
            return s > l;
    }
    return false;
}

QString serverurl(const QString &server, const QString &path)
{
    QString base = server.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + path;
}

Config configfrombundle()
{
    Config config;
    config.server = MASHelper::getplistinfo(serverkey);
    config.localVersion = cutversion(MASHelper::getplistinfo(MASHelper::pappversion));
    return config;
}

Result evaluate(const platform::http::Response &response, const QString &localVersion)
{
    // Starts as Unreachable, which the early returns below hand back unchanged.
    Result result;
    if (!response.ok())
        return result;
    const QString serverVersion = QString::fromUtf8(response.body).trimmed();
    if (!versionnumbers(serverVersion))
        return result;
    result.serverVersion = serverVersion;
    result.outcome = isnewer(serverVersion, localVersion) ? Outcome::Newer : Outcome::UpToDate;
    return result;
}

Result check(const Config &config, const std::atomic<bool> *cancel)
{
    const auto response = platform::http::get(serverurl(config.server, versionpath), config.limits, cancel);
    return evaluate(response, config.localVersion);
}

UpdateCheckRun::UpdateCheckRun(Config config, QObject *parent) : QObject(parent), m_config(std::move(config))
{
}

UpdateCheckRun::~UpdateCheckRun()
{
    // The worker uses this object's config and cancel flag, so it must end before they are
    // destroyed.
    if (m_thread) {
        m_cancel = true;
        m_thread->wait();
    }
}

void UpdateCheckRun::start()
{
    // The pointer is never reset, so each object runs one check; another needs a new object.
    if (m_thread)
        return;
    m_thread = QThread::create([this] {
        const Result result = check(m_config, &m_cancel);
        if (m_cancel)
            return;
        // Queued to this object's thread; dropped if the object is gone by then.
        QMetaObject::invokeMethod(
            this, [this, result] { emit finished(result); }, Qt::QueuedConnection);
    });
    m_thread->setParent(this);
    m_thread->start();
}

} // namespace updatecheck
