#pragma once
// Where and under which name a page's output goes: the extension by mode (or
// by the page's colour in the custom page format), the name pattern for
// sources of several pages, the kept folder tree and one folder per source.
// Pure: it looks at no disk and makes no folder; the run applies the
// no-clobber rule to the path and makes the folder (inside "Save In" only).

#include <QString>

namespace convert::image
{

namespace modes
{
inline const QString merged = QStringLiteral("Merge All Documents to a Single Multipages TIFF");
inline const QString oneFile = QStringLiteral("Extract One File to One Multipages TIFF");
inline const QString singleTiff = QStringLiteral("Extract to Multiple Single Page TIFF");
inline const QString jpeg = QStringLiteral("Extract to Multiple Single Page JPEG");
inline const QString png = QStringLiteral("Extract to Multiple Single Page PNG");
inline const QString heic = QStringLiteral("Extract to Multiple Single Page HEIC");
inline const QString custom = QStringLiteral("Extract to Multiple Single Page (Custom Page Format)");
inline const QString text = QStringLiteral("Extract to Multiple Text Files");
} // namespace modes

bool sameText(const QString &a, const QString &b); // without regard to case

// Whether a name names a file inside its folder and nothing else: not empty,
// not "." or "..", no "/", and no control character but those of `source`,
// the source's name it is made from: an output keeps its source's name, line
// end and all (every line shows it escaped), but the user's own text (a
// pattern, a merge name) adds none.
bool isPlainFileName(const QString &name, const QString &source = {});

struct NamingInput {
    QString mode;
    QString colourFormat, greyFormat; // "JPEG", "PNG" or "TIFF" (custom page format)
    bool pageIsColour = false;
    QString sourceName;   // with its extension
    QString sourceFolder; // without a trailing "/"
    qint64 sourcePageCount = 0;
    QString importRoot; // "^N..A^" when the file was not loaded with a folder
    qint64 pageNumber = 1;
    qint64 pagePosition = 1;
    QString pattern;
    qint64 zeroPadding = 1;
    QString saveIn;
    bool keepTree = false;
    bool oneFolderPerFile = false;
    QString mergeName;
};

struct OutputName {
    QString extension; // ".JPG", ".PNG", ".HEIC", ".TIF", ".TXT", or empty
    bool multipage = false;
    QString folder; // the output folder, no trailing "/" except for "/" itself
    QString fileName;
    QString error; // not empty: the name is refused (the user's words)
    QString path() const { return folder.endsWith(u'/') ? folder + fileName : folder + u'/' + fileName; }
};

OutputName outputName(const NamingInput &input);

// The number with leading zeros up to `digits`; never cut.
QString padded(qint64 number, qint64 digits);

// The folder of a source under the kept tree: "Save In" followed by the part
// of the source folder below the import root, when the source folder is the
// root or lies under it as a path (letter case counts); else "Save In".
QString keptTreeFolder(const QString &sourceFolder, const QString &importRoot, const QString &saveIn);

} // namespace convert::image
