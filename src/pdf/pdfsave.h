#pragma once

// Saving one output PDF of a conversion run: its passwords and permissions by
// the Password option list, its document information, its version by the PDF
// version list, one checked write, and the compression level's recompression
// of its pictures in the bundled qf (the smaller file stands; when qf fails
// the file stands as written, and a line says why).
//
// The rules are pure functions with tables; encryptsavepdf applies them to a
// built document and writes it. 128-bit protection is AES-128, which needs
// PDF 1.6; passwords that PDF's single-byte encoding cannot hold take AES-256,
// which needs PDF 1.7 (extension level 8). A version row below what the
// protection needs would make the writer drop the protection, so the file is
// written at the version the protection needs and the run says so.

#include "convert/runoptions.h"
#include "lists/runtable.h"
#include "pdf/pdfbuilder.h"
#include "platform/result.h"

#include <QString>

class RunState;

namespace pdfoutput
{

// The header version of a row of the PDF version list: "As Is" (row 0) is the
// source's version, or "1.7" when there is none; rows outside the list are
// treated as "As Is".
QString versionforrow(qint64 row, const QString &sourceversion);
// The header version of a version code (0 to 8: 1.0 to 2.0; 15: 1.6; 14 and
// 16: 1.4; 17 to 22: 1.7); codes no row gives are treated as "As Is".
QString versionforcode(qint64 code, const QString &sourceversion);
// The version the options ask for, by row or by code as they hold it.
QString versionfor(const PdfOutputOptions &options, const QString &sourceversion);

struct Passwords {
    QString user;
    QString owner;
};
// The Password option list; an owner password stands in for a missing one
// only in one direction: a user password alone becomes the owner password too.
Passwords passwordsfor(const PdfOutputOptions &options, const lists::ConversionJobRow &row);

struct SavePlan {
    platform::PdfSaveOptions writer;
    QString wantedversion; // what the version row asked for
    bool versionraised = false;
};
SavePlan saveplan(const RunOptions &options, const lists::ConversionJobRow &row, bool merged,
                  const QString &sourceversion);

// Writes the document to `path` by the plan of the row and publishes it as
// `publishing` says; where it now stands. A raised version is reported as a
// status line.
platform::Result<QString> encryptsavepdf(pdf::PdfBuilder &document, const QString &path,
                                         const platform::PublishOptions &publishing,
                                         const RunOptions &options, const lists::ConversionJobRow &row,
                                         bool merged, const QString &sourceversion, RunState &state);

} // namespace pdfoutput
