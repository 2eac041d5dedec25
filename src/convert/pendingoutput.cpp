/*
 * Reserves a uniquely named file beside the target, lets the caller write to it by path, and
 * renames it over the target. create() has to succeed before commit(), and a failed commit()
 * leaves the temporary file for the destructor to remove.
 */
#include "convert/pendingoutput.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace convert
{

PendingOutput::PendingOutput(const QString &targetPath) : m_target(targetPath)
{
}

PendingOutput::~PendingOutput()
{
    if (!m_committed && !m_temporary.isEmpty())
        QFile::remove(m_temporary);
}

bool PendingOutput::create()
{
    if (!m_temporary.isEmpty())
        return true;
    const QFileInfo target(m_target);
    // Staying in the target's folder keeps the rename within one directory; scan.tar.gz gives
    // .scan.tar-XXXXXX.gz, with the X's filled in by Qt.
    QString pattern = target.absolutePath() + "/." + target.completeBaseName() + "-XXXXXX";
    if (!target.suffix().isEmpty())
        pattern += u'.' + target.suffix();
    QTemporaryFile file(pattern);
    // The QTemporaryFile object dies with this function and would otherwise delete the file it has
    // just made.
    file.setAutoRemove(false);
    if (!file.open()) {
        m_error = file.errorString();
        return false;
    }
    m_temporary = file.fileName();
    return true;
}

bool PendingOutput::commit()
{
    if (m_committed)
        return true;
    if (m_temporary.isEmpty()) {
        m_error = QStringLiteral("Nothing was written");
        return false;
    }
    if (std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) !=
        0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_committed = true;
    return true;
}

} // namespace convert
