#pragma once
// What may stand under the name of the hot folder's record (automator/
// keptrecord.h) in its place, for the tests of a record that cannot be read.

#include "lists/docmaker.h"
#include "refusingshare.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

enum class RecordFault {
    NoPermission,           // mode 000: unreadable only to a user who is not root
    NoPermissionOfTheShare, // the share refuses to open it (EACCES), whoever asks
    Link,                   // a symbolic link to a record elsewhere
    Folder,
    Pipe,
};

// Each fault, and why the record says it cannot be read.
struct RecordFaultRow {
    const char *what;
    RecordFault fault;
    const char *why;
};
inline constexpr RecordFaultRow kRecordFaults[] = {
    {"no permission to read it", RecordFault::NoPermission, "there is no permission to read it"},
    {"no permission to read it, said by its share", RecordFault::NoPermissionOfTheShare,
     "there is no permission to read it"},
    {"a symbolic link", RecordFault::Link, "it is a symbolic link"},
    {"a folder", RecordFault::Folder, "it is a folder, not a document"},
    {"a pipe", RecordFault::Pipe, "it is not a document file (a pipe or a device)"},
};

// Whether this process can put the fault in place: root reads any file,
// whatever its mode (the share's refusal stands for it then).
inline bool canPut(RecordFault fault)
{
    return fault != RecordFault::NoPermission || ::geteuid() != 0;
}

// What a share adds to refuse to open the record (NoPermissionOfTheShare).
inline RefusingShare::Settings recordRefused()
{
    return {{"FOLVANE_OPEN_FAILS", QByteArray::number(EACCES)},
            {"FOLVANE_OPEN_FAILS_FOR", "name:hotfolder-kept"}};
}

// Puts `fault` in the place of the record `file`, which holds what it held
// (under the link's target for a link); false where it could not.
inline bool putInPlaceOfRecord(const QString &file, RecordFault fault)
{
    switch (fault) {
    case RecordFault::NoPermission:
        return QFile::setPermissions(file, {});
    case RecordFault::NoPermissionOfTheShare:
        return true;
    case RecordFault::Link:
        return QFile::rename(file, file + ".elsewhere") && QFile::link(file + ".elsewhere", file);
    case RecordFault::Folder:
        return QFile::remove(file) && QDir().mkpath(file) && docmaker::writeBytes(file + "/inside", "inside");
    case RecordFault::Pipe:
        return QFile::remove(file) && ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0;
    }
    return false;
}

// Takes away whatever stands under the record's name.
inline void clearRecord(const QString &file)
{
    // A folder must be searched to be emptied, also by a user who is not root.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::remove(file);
    QDir(file).removeRecursively();
    QFile::remove(file + ".elsewhere");
}

// What stands under `path`, as far as a test tells it apart: its kind and
// mode, its number, where a link leads, and the bytes of a file (a link's
// target's). Written over, it is another file.
inline QStringList whatStands(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat own {
    }, target{};
    if (::lstat(native.constData(), &own) != 0)
        return {"nothing"};
    QByteArray bytes;
    if (::stat(native.constData(), &target) == 0 && S_ISREG(target.st_mode)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    return {QString::number(own.st_mode, 8), QString::number(quint64(own.st_ino)), QFile::symLinkTarget(path),
            QString::fromUtf8(bytes)};
}
