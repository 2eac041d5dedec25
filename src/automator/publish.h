#pragma once
// Putting a finished file in its place without ever replacing one: a name that
// is taken becomes "<name> (2)", "(3)" ... and the file is moved by the
// publisher with no-replace; across file systems it is copied to a hidden name
// beside its target first, with its mode and dates, and only then is the
// source removed.
//
// Names are bytes, as the file system holds them: a name that is not valid
// UTF-8 is moved and numbered like any other. No call throws; any thread.

#include "platform/filenames.h"
#include "platform/publisher.h"
#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace automator
{

// "a.pdf", 3 -> "a (3).pdf"; "notes", 2 -> "notes (2)"; n <= 1 leaves the name.
using platform::numberedName;

// The TIFF name of a PDF: the name before its last "." followed by ".tif".
QByteArray tiffNameFor(const QByteArray &pdfName);

// The first of `name`, "name (2)", "name (3)" ... that nothing in `dir` holds
// (a dangling link counts as taken), each looked at by the file-call helper;
// none when `dir` does not answer, or the asking was stopped.
QByteArray freeName(const QByteArray &dir, const QByteArray &name);
// The regular files of `dir` (no link followed) under `name` or a numbered
// name of it, whatever numbered names between are free, in the order of
// their numbers, from one listing of the folder (made by the file-call
// helper), so a name past a gap is found however far: a copy made under
// "a (3).pdf" stays there once "a (2).pdf" is taken away. Fails as the
// listing does (Unanswered, Stopped, NotFound …).
struct NumberedFile {
    QByteArray name;
    int number = 1;
    qint64 size = 0;
    quint64 device = 0;
};
platform::Result<QList<NumberedFile>> numberedFiles(const QByteArray &dir, const QByteArray &name);

struct Published {
    bool ok = false;
    QByteArray path;            // where the file is now, when ok
    QString error;              // the user's words, when not ok
    bool sourceRemains = false; // in place (copied or linked), but the source could not be removed
    // Where the source remains: whether the file stands in the folder as a
    // second name of itself (a link, on its own file system) rather than as
    // a copy, and why its source name stays: the errno its removal met
    // (EEXIST: that name may be another file's now), with
    // platform::kNamesNotToldApart added where the share cannot tell whether
    // it still names the file; 0 where the look at it did not answer.
    bool linked = false;
    int sourceKept = 0;
    // Not moved, as a call did not return (a share stopped answering), or the
    // work was stopped meanwhile: nothing is lost and nothing half-made stays.
    bool unanswered = false;
    bool stopped = false;
};

// Moves the file `from` into the folder `dir` as `name` or its first free
// numbered name, keeping its mode and dates.
Published publishInto(const QByteArray &from, const QByteArray &dir, const QByteArray &name);

// A user's file to be moved: its path and the descriptor it was opened by,
// with what the file said of itself then.
struct SourceFile {
    QByteArray path;
    int fd = -1;
    quint32 mode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 changedNs = 0; // its inode's change time, which no one can set back
};
// Moves a user's file into `dir` as publishInto() does, making no call on it
// or on `dir` that may never return in this process: within one file system
// it is renamed by the file-call helper; across file systems its bytes are
// read from its descriptor by the helper into a work file of ours in `dir`,
// which takes its name once whole, with the file's mode and modification
// time, and only then is the file removed, by the helper, if it is still the
// file that was copied. The calling thread's stop (platform/filecalls.h
// StopScope) ends a wait at once.
Published moveUserFile(const SourceFile &source, const QByteArray &dir, const QByteArray &name);

// The last path component, and the folder part, of a path in bytes.
QByteArray baseName(const QByteArray &path);
QByteArray joinPath(const QByteArray &dir, const QByteArray &name);

} // namespace automator
