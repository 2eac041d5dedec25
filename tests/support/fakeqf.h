#pragma once
// A bundle whose qf is a shell script standing in front of the real one, for
// as long as the object lives: FOLVANE_BUNDLE_DIR names it, and is set back
// afterwards. The script's body runs first, with the real program's path in
// $REAL and qf's arguments in "$@"; a body that does not end the script hands
// over to the real qf with the same arguments and standard input.

#include "pagehelper/pagehelperpool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace testsupport
{

class FakeQf
{
public:
    explicit FakeQf(const QByteArray &body) : m_previous(qgetenv("FOLVANE_BUNDLE_DIR"))
    {
        // The runs' page readers take their program from the bundle at first
        // use; they start from the real one before the bundle is swapped.
        platform::PageHelperPool::forRuns();
        const QString real = QDir(QString::fromLocal8Bit(m_previous)).filePath("Contents/Resources/qf");
        QDir(m_bundle.path()).mkpath("Contents/Resources");
        QFile script(QDir(m_bundle.path()).filePath("Contents/Resources/qf"));
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\nREAL='" + QFile::encodeName(real) + "'\n" + body +
                         "\nexec \"$REAL\" \"$@\"\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("FOLVANE_BUNDLE_DIR", QFile::encodeName(m_bundle.path()));
    }
    ~FakeQf() { qputenv("FOLVANE_BUNDLE_DIR", m_previous); }
    FakeQf(const FakeQf &) = delete;
    FakeQf &operator=(const FakeQf &) = delete;

    // Shell lines that run `body` the first time they are reached only, which
    // a file beside the script remembers.
    static QByteArray onFirst(const QByteArray &body)
    {
        return "if [ ! -e \"$(dirname \"$0\")/first\" ]; then\n  : > \"$(dirname \"$0\")/first\"\n  " + body +
               "\nfi";
    }

    // A file beside the script (in "$(dirname \"$0\")") for it to write into.
    QString file(const QString &name) const
    {
        return QDir(m_bundle.path()).filePath("Contents/Resources/" + name);
    }

private:
    QByteArray m_previous;
    QTemporaryDir m_bundle;
};

} // namespace testsupport
