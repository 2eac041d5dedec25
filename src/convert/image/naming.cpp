/*
 * Works out where one output goes from a NamingInput, by string work alone. outputName settles the
 * extension from the mode, then the name, then the folder, and tests the finished file name last,
 * since a pattern or merge name can bring in anything. A refused name comes back as text in
 * `error` while other fields may already be filled, so `error` has to be read before path() is
 * used.
 */
#include "convert/image/naming.h"

#include "platform/filenames.h"

#include <QDir>
#include <algorithm>

namespace convert::image
{

namespace
{

const QString noImportRoot = QStringLiteral("^N..A^");

QString withoutTrailingSlash(QString path)
{
    // Stops at one character, so "/" stays the root instead of becoming empty.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString customExtension(const QString &format)
{
    if (sameText(format, QStringLiteral("JPEG")))
        return QStringLiteral(".JPG");
    if (sameText(format, QStringLiteral("PNG")))
        return QStringLiteral(".PNG");
    if (sameText(format, QStringLiteral("TIFF")))
        return QStringLiteral(".TIF");
    return {};
}

QString baseName(const QString &sourceName)
{
    // Cuts at the last dot only: "scan.v2.pdf" gives "scan.v2", and ".pdf" gives an empty base.
    const qsizetype dot = sourceName.lastIndexOf(u'.');
    return dot < 0 ? sourceName : sourceName.left(dot);
}

bool refusedName(const QString &name, const QString &source)
{
    return !isPlainFileName(name, source);
}

} // namespace

bool isPlainFileName(const QString &name, const QString &source)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    return !name.contains(u'/') && !platform::addsControlCharacter(name, source);
}

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString padded(qint64 number, qint64 digits)
{
    // The clamp comes before the narrowing to int, and a negative width counts as 0. With 3
    // digits, 7 gives "007" and 1234 stays "1234".
    return QString::number(number).rightJustified(int(std::clamp<qint64>(digits, 0, 64)), u'0');
}

QString keptTreeFolder(const QString &sourceFolder, const QString &importRoot, const QString &saveIn)
{
    const QString root = withoutTrailingSlash(QDir::cleanPath(importRoot.trimmed()));
    const QString folder = withoutTrailingSlash(QDir::cleanPath(sourceFolder));
    const QString base = withoutTrailingSlash(saveIn);
    if (root.isEmpty() || sameText(importRoot.trimmed(), noImportRoot))
        return base;
    if (folder == root)
        return base;
    // The closing slash makes the match end at a folder boundary: root "/in/scan" must not take in
    // "/in/scans". With root "/in" and "Save In" "/out", "/in/a/b" becomes "/out/a/b".
    const QString prefix = root == u"/" ? root : root + u'/';
    if (!folder.startsWith(prefix))
        return base;
    return withoutTrailingSlash(QDir::cleanPath(base + u'/' + folder.mid(prefix.size())));
}

OutputName outputName(const NamingInput &in)
{
    OutputName out;
    const QString &mode = in.mode;
    if (sameText(mode, modes::jpeg))
        out.extension = QStringLiteral(".JPG");
    else if (sameText(mode, modes::png))
        out.extension = QStringLiteral(".PNG");
    else if (sameText(mode, modes::heic))
        out.extension = QStringLiteral(".HEIC");
    else if (sameText(mode, modes::singleTiff))
        out.extension = QStringLiteral(".TIF");
    else if (sameText(mode, modes::custom))
        out.extension = customExtension(in.pageIsColour ? in.colourFormat : in.greyFormat);
    else if (sameText(mode, modes::text))
        out.extension = QStringLiteral(".TXT");
    else {
        // Merged, one file per source and any unknown mode end here.
        out.extension = QStringLiteral(".TIF");
        out.multipage = true;
    }

    const QString base = baseName(in.sourceName);
    QString name = base;
    // "{Filename}_{PageNo}" for page 3 of "scan.pdf" with padding 4 gives "scan_0003". Single-page
    // sources skip the pattern and keep their base name.
    if (!sameText(mode, modes::text) && in.sourcePageCount > 1 && !sameText(mode, modes::oneFile)) {
        name = in.pattern;
        name.replace(QStringLiteral("{Filename}"), base, Qt::CaseInsensitive);
        name.replace(QStringLiteral("{PageNo}"), padded(in.pageNumber, in.zeroPadding), Qt::CaseInsensitive);
        name.replace(QStringLiteral("{RunningNo}"), padded(in.pagePosition, in.zeroPadding),
                     Qt::CaseInsensitive);
    }

    out.folder = in.keepTree ? keptTreeFolder(in.sourceFolder, in.importRoot, in.saveIn)
                             : withoutTrailingSlash(in.saveIn);
    // The two multipage modes do not contain "Extract To", so they get no folder per source.
    if (in.oneFolderPerFile && mode.contains(QStringLiteral("Extract To"), Qt::CaseInsensitive)) {
        // A source named "...pdf" has the base "..", which as a folder would lead out of "Save
        // In".
        if (refusedName(base, base)) {
            out.error =
                QStringLiteral("The folder name \"%1\" of %2 cannot be used").arg(base, in.sourceName);
            return out;
        }
        out.folder = out.folder == u"/" ? out.folder + base : out.folder + u'/' + base;
    }

    const bool merged = sameText(mode, modes::merged);
    // The merge name is taken as typed; no extension is added to it.
    out.fileName = merged ? in.mergeName : name + out.extension;
    if (refusedName(out.fileName, merged ? QString() : base))
        out.error = QStringLiteral("The output name \"%1\" cannot be used").arg(out.fileName);
    return out;
}

} // namespace convert::image
