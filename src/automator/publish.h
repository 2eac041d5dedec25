#pragma once
// Putting a finished file in its place without ever replacing one: a name that
// is taken becomes "<name> (2)", "(3)" ... and the file is moved by the
// publisher with no-replace; across file systems it is copied to a hidden name
// beside its target first, with its mode and dates, and only then is the
// source removed.
//
// Names are bytes, as the file system holds them: a name that is not valid
// UTF-8 is moved and numbered like any other. No call throws; any thread.

#include "platform/publisher.h"

#include <QByteArray>
#include <QString>

namespace automator
{

// "a.pdf", 3 -> "a (3).pdf"; "notes", 2 -> "notes (2)"; n <= 1 leaves the name.
using platform::numberedName;

// The TIFF name of a PDF: the name before its last "." followed by ".tif".
QByteArray tiffNameFor(const QByteArray &pdfName);

// The first of `name`, "name (2)", "name (3)" ... that nothing in `dir` holds
// (a dangling link counts as taken).
QByteArray freeName(const QByteArray &dir, const QByteArray &name);

struct Published {
    bool ok = false;
    QByteArray path;            // where the file is now, when ok
    QString error;              // the user's words, when not ok
    bool sourceRemains = false; // copied into place, but the source could not be removed
};

// Moves the file `from` into the folder `dir` as `name` or its first free
// numbered name, keeping its mode and dates.
Published publishInto(const QByteArray &from, const QByteArray &dir, const QByteArray &name);

// The last path component, and the folder part, of a path in bytes.
QByteArray baseName(const QByteArray &path);
QByteArray joinPath(const QByteArray &dir, const QByteArray &name);

} // namespace automator
