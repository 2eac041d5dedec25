#pragma once
// A share that refuses some calls, for the file-call helpers started while it
// lives (support/flaglessfs.cpp, preloaded): it cannot rename without
// replacing, and does what its settings say. Every folder is taken for a
// share's, so the helpers make every call, the application's own record's
// too.

#include "platform/filecalls.h"

#include <QByteArray>
#include <QList>
#include <cerrno>
#include <utility>

class RefusingShare
{
public:
    using Settings = QList<std::pair<QByteArray, QByteArray>>;

    // Refuses to remove every name `name` of the files under it (EBUSY); with
    // `numbersNames`, numbers its names rather than its files.
    RefusingShare(const QByteArray &name, bool numbersNames)
        : RefusingShare(removalsRefused(name, numbersNames))
    {
    }
    // With the variables of support/flaglessfs.cpp and their values.
    explicit RefusingShare(const Settings &settings)
    {
        qputenv("LD_PRELOAD", FOLVANE_FLAGLESS_FS);
        for (const auto &[name, value] : settings) {
            qputenv(name.constData(), value);
            m_set.append(name);
        }
        platform::filecalls::dropIdleHelpers();
    }
    ~RefusingShare()
    {
        qunsetenv("LD_PRELOAD");
        for (const QByteArray &name : std::as_const(m_set))
            qunsetenv(name.constData());
        platform::filecalls::dropIdleHelpers();
    }
    RefusingShare(const RefusingShare &) = delete;
    RefusingShare &operator=(const RefusingShare &) = delete;

    static Settings removalsRefused(const QByteArray &name, bool numbersNames = false)
    {
        Settings settings{{"FOLVANE_UNLINK_FAILS", QByteArray::number(EBUSY)},
                          {"FOLVANE_UNLINK_FAILS_FOR", "name:" + name}};
        if (numbersNames)
            settings.append(std::pair<QByteArray, QByteArray>("FOLVANE_NUMBER_PER_NAME", "1"));
        return settings;
    }

private:
    QList<QByteArray> m_set;
    platform::filecalls::TakenForShare m_everyFolder{QStringLiteral("/")};
};
