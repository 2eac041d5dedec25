#pragma once

// Names and folders of the PDF outputs of a conversion run. Pure functions.

#include <QString>

namespace pdfoutput
{

// A single-page output's name (no extension) from the name pattern: every
// "{Filename}" becomes the source's name without its extension, then every
// "{PageNo}" the page number and every "{RunningNo}" the page's place in the
// row's page list, both padded with zeros to `padding` digits; tokens are
// found without regard to case, each on the result of the one before.
QString singlepagename(const QString &pattern, const QString &stem, qint64 page, qint64 running,
                       qint64 padding);

// The folder of a row's outputs. With the folder tree kept, a source that lies
// in its import folder or below it goes into the same place under the save
// folder; any other source (no folder load, or a folder outside the import
// folder) goes into the save folder itself. Paths compared without regard to
// case, as whole folder names.
QString outputfolder(const QString &savein, bool keeptree, const QString &sourcefolder,
                     const QString &importroot);

// Whether a merge name names a file in the save folder and nothing else: not
// blank, no "/", not "." or "..", and no control character but those of
// `source`, the source's name it is made from.
bool isplainfilename(const QString &name, const QString &source = {});

} // namespace pdfoutput
