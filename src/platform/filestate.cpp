/*
 * Reads how a file stands now, as a FileState value, and tells whether it still matches a state
 * taken earlier. A question about a descriptor is answered first from the OpenedState objects
 * living in the calling thread, then by the file-call helper, and by a direct system call only
 * where the helper made none. fileStateOf() folds every failure into an unknown state, while
 * checkState() keeps the reasons apart.
 */
#include "platform/filestate.h"

#include "platform/filecalls.h"
#include "platform/filenames.h"

#include <QDir>

#include <cerrno>
#include <sys/stat.h>

namespace platform
{
FileState fileStateFrom(const struct stat &info)
{
    FileState state;
    state.device = quint64(info.st_dev);
    state.inode = quint64(info.st_ino);
    state.size = qint64(info.st_size);
    // Seconds are widened to 64 bits before they are multiplied; 2 s and 5 ns give 2000000005.
    state.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    state.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return state;
}

FileState fileStateFrom(const filecall::Stat &stat)
{
    FileState state;
    state.device = stat.device;
    state.inode = stat.inode;
    state.size = stat.size;
    state.modifiedNs = stat.modifiedNs;
    state.changedNs = stat.changedNs;
    return state;
}

namespace
{
// The state as the file-call helper tells it; none when it made no call.
std::optional<FileState> askedState(filecall::Request request, int descriptor = -1)
{
    const filecalls::Reply reply = filecalls::ask(std::move(request), descriptor);
    // Only this empty answer sends fileStateOf() on to a system call of its own. A call that
    // failed, was stopped or went unanswered gives an unknown state instead, so it is not repeated
    // on this thread, where it might wait.
    if (reply.end == filecalls::End::NotMade)
        return std::nullopt;
    if (reply.end != filecalls::End::Answered || reply.done.error || reply.done.targetError)
        return FileState{};
    return fileStateFrom(reply.done.stat);
}
} // namespace

namespace
{
// The innermost living OpenedState of this thread; the others hang from it by m_outer.
thread_local const OpenedState *t_opened = nullptr;
} // namespace

OpenedState::OpenedState(int descriptor, const FileState &state)
    : m_descriptor(descriptor), m_state(state), m_outer(t_opened)
{
    t_opened = this;
}

OpenedState::~OpenedState()
{
    // Right only when the objects end in the reverse order of their making and on the thread that
    // made them, as locals of nested scopes do.
    t_opened = m_outer;
}

FileState fileStateOf(int descriptor)
{
    // The innermost object naming the descriptor wins, and one holding an unknown state is passed
    // over.
    for (const OpenedState *opened = t_opened; opened; opened = opened->m_outer)
        if (opened->m_descriptor == descriptor && opened->m_state.known())
            return opened->m_state;
    filecall::Request request;
    request.op = filecall::Op::FactsOf;
    if (const std::optional<FileState> asked = askedState(std::move(request), descriptor))
        return *asked;
    struct stat info {
    };
    return ::fstat(descriptor, &info) == 0 ? fileStateFrom(info) : FileState{};
}

FileState fileStateOf(const QString &path)
{
    filecall::Request request;
    request.op = filecall::Op::Facts;
    // A relative path is fixed to this process's current folder before it is sent; the direct
    // stat() below resolves it against the same folder itself.
    request.path =
        nativePath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path)).toStdString();
    if (const std::optional<FileState> asked = askedState(std::move(request)))
        return *asked;
    struct stat info {
    };
    return ::stat(nativePath(path).constData(), &info) == 0 ? fileStateFrom(info) : FileState{};
}

FileState fileStateOf(int descriptor, const QString &path)
{
    return descriptor >= 0 ? fileStateOf(descriptor) : fileStateOf(path);
}

StateCheck checkState(int descriptor, const QString &path, const FileState &first)
{
    using Standing = StateCheck::Standing;
    StateCheck check;
    // A name that leads nowhere now is a file gone from it: changed.
    const auto failed = [&check](int error) {
        check.standing = error == ENOENT || error == ENOTDIR ? Standing::Changed : Standing::Unreadable;
        // Kept for Changed as well, so a non-zero error alone does not mean Unreadable.
        check.error = error;
        return check;
    };
    const auto compared = [&check, &first](const FileState &now) {
        // All five fields count, so a new change time alone, as after a chmod, gives Changed. An
        // unknown `first` (size -1) differs from every state of known size.
        check.standing = now == first ? Standing::Same : Standing::Changed;
        return check;
    };
    // No call is made here: `first` is compared with the state the descriptor had when it was
    // opened.
    if (descriptor >= 0) {
        for (const OpenedState *opened = t_opened; opened; opened = opened->m_outer)
            if (opened->m_descriptor == descriptor && opened->m_state.known())
                return compared(opened->m_state);
    }
    filecall::Request request;
    request.op = descriptor >= 0 ? filecall::Op::FactsOf : filecall::Op::Facts;
    if (descriptor < 0)
        request.path = nativePath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path))
                           .toStdString();
    const filecalls::Reply reply = filecalls::ask(std::move(request), descriptor);
    switch (reply.end) {
    case filecalls::End::Unanswered:
        check.standing = Standing::Unanswered;
        return check;
    case filecalls::End::Stopped:
        check.standing = Standing::Stopped;
        return check;
    case filecalls::End::Answered:
        if (reply.done.error)
            return failed(reply.done.error);
        if (reply.done.targetError)
            return failed(reply.done.targetError);
        return compared(fileStateFrom(reply.done.stat));
    // Only a call the helper did not make goes on to the one below; an unanswered one has returned
    // already.
    case filecalls::End::NotMade:
        break;
    }
    struct stat info {
    };
    const int made =
        descriptor >= 0 ? ::fstat(descriptor, &info) : ::stat(nativePath(path).constData(), &info);
    return made == 0 ? compared(fileStateFrom(info)) : failed(errno);
}

} // namespace platform
