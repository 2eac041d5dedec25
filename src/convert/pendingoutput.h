#pragma once
// An output file on its way: it is written under a temporary name in the
// target's own folder, with the target's extension (so tools that look at the
// extension treat it rightly), and moved onto the target name only when it is
// complete. An output dropped before commit() leaves nothing behind.
// One object belongs to one thread; nothing throws.

#include <QString>

namespace convert
{

class PendingOutput
{
public:
    explicit PendingOutput(const QString &targetPath);
    ~PendingOutput(); // removes the temporary file unless committed
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;

    // Makes the empty temporary file; false (with error()) when the folder
    // does not take it.
    bool create();
    QString targetPath() const { return m_target; }
    QString temporaryPath() const { return m_temporary; }

    // Moves the temporary file onto the target name, replacing a file there.
    bool commit();
    bool committed() const { return m_committed; }
    QString error() const { return m_error; }

private:
    QString m_target;
    QString m_temporary;
    bool m_committed = false;
    QString m_error;
};

} // namespace convert
