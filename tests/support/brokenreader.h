#pragma once
// A page reader that is broken itself, whatever it is asked, for as long as
// the object lives: every page helper started from then on is the fake one
// (FOLVANE_FAKE_HELPER, which the test target defines), failing as `fault`
// says: "ends" ends at once when started, "mute" never answers (it is
// found stuck after a short stretch here, FOLVANE_STUCK_MS). A pool of
// the test's own reads through it, and so do the runs' pool, through a
// bundle that holds the fake helper and the real bundle's other programs
// (the runs' pool takes its program at first use: make the object first).
// It counts the helpers started, which bound what a run spends on a reader
// that fails. The environment is set back afterwards.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace testsupport
{

class BrokenReader
{
public:
    static constexpr const char *faults[] = {"ends", "mute"};

    explicit BrokenReader(const char *fault) : m_previous(qgetenv("FOLVANE_BUNDLE_DIR"))
    {
        qputenv("FOLVANE_FAKE_HELPER_FAULT", fault);
        qputenv("FOLVANE_STUCK_MS", "300");
        qputenv("FOLVANE_FAKE_HELPER_STARTS", QFile::encodeName(m_bundle.filePath("starts")));
        const QDir real(QDir(QString::fromLocal8Bit(m_previous)).filePath("Contents"));
        const QDir contents(m_bundle.filePath("Contents"));
        m_ready = m_bundle.isValid() && contents.mkpath("MacOS") &&
                  QFile::link(FOLVANE_FAKE_HELPER, contents.filePath("MacOS/pagehelper"));
        for (const QString &entry : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry != QLatin1String("MacOS"))
                m_ready = QFile::link(real.filePath(entry), contents.filePath(entry)) && m_ready;
        qputenv("FOLVANE_BUNDLE_DIR", QFile::encodeName(m_bundle.path()));
    }
    ~BrokenReader()
    {
        qunsetenv("FOLVANE_FAKE_HELPER_FAULT");
        qunsetenv("FOLVANE_STUCK_MS");
        qunsetenv("FOLVANE_FAKE_HELPER_STARTS");
        qputenv("FOLVANE_BUNDLE_DIR", m_previous);
    }
    BrokenReader(const BrokenReader &) = delete;
    BrokenReader &operator=(const BrokenReader &) = delete;

    // The bundle is in place.
    bool ready() const { return m_ready; }

    // The helpers started since the last call.
    int takeStarts() const
    {
        QFile log(m_bundle.filePath("starts"));
        const int count = log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
        log.remove();
        return count;
    }

private:
    QByteArray m_previous;
    QTemporaryDir m_bundle;
    bool m_ready = false;
};

} // namespace testsupport
