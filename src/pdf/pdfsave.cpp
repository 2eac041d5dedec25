/*
 * Settles an output's passwords, version, permissions and document information from the run's
 * options and a job row, then writes the built document by that plan. saveplan needs the passwords
 * before the version, because they decide the cipher and the cipher decides the lowest version the
 * file may carry. encryptsavepdf either saves directly or writes a temporary file, has qf
 * recompress it into a second one and publishes one of the two. The planning functions touch no
 * shared state; the save reads the stop request and adds status lines to the run state.
 */
#include "pdf/pdfsave.h"

#include "pdf/compress.h"
#include "pdf/qfprocess.h"
#include "pdf/writtenpdf.h"
#include "platform/filenames.h"
#include "run/runstate.h"

#include <QDir>
#include <QFileInfo>

namespace pdfoutput
{
namespace
{
bool same(const QString &a, const char *b)
{
    return a.trimmed().compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

QString versionforrow(qint64 row, const QString &sourceversion)
{
    // A source version of blanks counts as missing, and an empty answer for the row falls back to
    // the same value, so the result is never empty.
    const QString source =
        sourceversion.trimmed().isEmpty() ? QStringLiteral("1.7") : sourceversion.trimmed();
    const QString version = qpdfencryptor::pdfversionforindex(static_cast<int>(row), source);
    return version.isEmpty() ? source : version;
}

QString versionforcode(qint64 code, const QString &sourceversion)
{
    static const char *const plain[] = {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "2.0"};
    // The code is the index into the table here: 4 gives "1.4" and 8 gives "2.0".
    if (code >= 0 && code <= 8)
        return QString::fromLatin1(plain[code]);
    if (code == 15)
        return QStringLiteral("1.6");
    if (code == 14 || code == 16)
        return QStringLiteral("1.4");
    if (code >= 17 && code <= 22)
        return QStringLiteral("1.7");
    // Codes 9 to 13, negative ones and those above 22 end here, as row 0.
    return versionforrow(0, sourceversion);
}

QString versionfor(const PdfOutputOptions &o, const QString &sourceversion)
{
    return o.mpdfversioniscode ? versionforcode(o.mpdfversionnumber, sourceversion)
                               : versionforrow(o.mpdfversionnumber, sourceversion);
}

Passwords passwordsfor(const PdfOutputOptions &o, const lists::ConversionJobRow &row)
{
    // An option text that matches none of the three leaves both passwords empty, and saveplan then
    // applies no version floor.
    Passwords p;
    const QString option = o.mpdfpasswordoptions;
    if (same(option, "Use Original Passwords")) {
        p.user = row.unlockpassword.trimmed();
        p.owner = row.unlockpassword.trimmed();
    } else if (same(option, "Use Default Passwords")) {
        p.user = o.mpdfuserpassword.trimmed();
        p.owner = o.mpdfmasterpassword.trimmed();
    } else if (same(option, "Use Per File Entry Passwords")) {
        p.user = row.userpassword.trimmed();
        p.owner = row.masterpassword.trimmed();
    }
    if (!p.user.isEmpty() && p.owner.isEmpty())
        p.owner = p.user;
    return p;
}

SavePlan saveplan(const RunOptions &o, const lists::ConversionJobRow &row, bool merged,
                  const QString &sourceversion)
{
    SavePlan plan;
    platform::PdfSaveOptions &w = plan.writer;
    // A merged file has no single row to describe it, so its information comes from the options
    // even when museforallmeta is off.
    const bool fromOptions = merged || o.museforallmeta;
    w.author = (fromOptions ? o.mpdfauthorname : row.author).trimmed();
    w.title = (fromOptions ? o.mpdftitle : row.title).trimmed();
    w.subject = (fromOptions ? o.mpdfsubject : row.subject).trimmed();
    w.creator = (fromOptions ? o.mpdfcreator : row.creator).trimmed();
    // The creator alone falls back to the options when the row leaves it blank; an empty author,
    // title or subject stays empty.
    if (w.creator.isEmpty())
        w.creator = o.mpdfcreator.trimmed();
    w.keywords = fromOptions ? o.mpdfkeywords : row.keywords; // split at "," as they stand
    w.producer = QStringLiteral("Folvane");

    const Passwords p = passwordsfor(o, row);
    w.userPassword = p.user;
    w.ownerPassword = p.owner;
    w.allowCopy = o.mallowcopy;
    w.allowPrint = o.mallowprint;
    // One password outside the single-byte encoding is enough to switch the file to AES-256.
    w.aes256 = !platform::pdfDocEncodable(p.user) || !platform::pdfDocEncodable(p.owner);

    plan.wantedversion = versionfor(o, sourceversion);
    w.version = plan.wantedversion;
    const bool encrypted = !p.user.isEmpty() || !p.owner.isEmpty();
    if (encrypted) {
        const QString floor = w.aes256 ? QStringLiteral("1.7") : QStringLiteral("1.6");
        // The floor applies only when it is the higher of the two: with encodable passwords a
        // wanted 1.4 becomes 1.6 and is marked raised, while 1.7 stays.
        if (qpdfencryptor::higherversion(w.version, floor) != w.version) {
            w.version = floor;
            plan.versionraised = true;
        }
    }
    return plan;
}

platform::Result<QString> encryptsavepdf(pdf::PdfBuilder &document, const QString &path,
                                         const platform::PublishOptions &publishing,
                                         const RunOptions &options, const lists::ConversionJobRow &row,
                                         bool merged, const QString &sourceversion, RunState &state)
{
    const SavePlan plan = saveplan(options, row, merged, sourceversion);
    platform::Result<QString> saved = platform::Error{};
    // At quality 0 no recompression is wanted, so the document goes to its output without qf.
    if (qpdfencryptor::jpegqualityforlevel(options.mpdfcompressionlevel) == 0) {
        saved = document.save(path, plan.writer, publishing);
    } else {
        // Written whole beside the output, then recompressed into the output's
        // own temporary file: the smaller of the two is published, with the
        // protection the document was written with.
        const QString name = QFileInfo(path).fileName();
        platform::PendingFile written(path);
        platform::PendingFile output(path);
        // Each step runs only if the one before it succeeded, so step holds the first failure.
        platform::Status step = written.create();
        if (step)
            step = output.create();
        if (step)
            step = document.writeTo(written.temporaryPath(), name, plan.writer);
        if (!step)
            return step.error();
        // The recompression reads the document's pictures back with libqpdf,
        // which qf does under its own memory limit and deadline.
        pdf::QfJob compress;
        compress.input = written.temporaryPath();
        compress.output = output.temporaryPath();
        compress.level = options.mpdfcompressionlevel;
        compress.ownerpassword = plan.writer.ownerPassword;
        compress.userpassword = plan.writer.userPassword;
        const pdf::QfResult compressed = pdf::runQf(compress, [&state] { return state.stopRequested(); });
        // A stop returns before publish, so nothing is put under the output's name.
        if (compressed.outcome == pdf::QfOutcome::Stopped)
            return platform::Error{platform::ErrorKind::Stopped, name + QStringLiteral(" was not saved: ") +
                                                                     pdf::qfReason(compressed.outcome)};
        // The recompressed file stands only as a PDF with the pages written.
        const QString &password =
            plan.writer.ownerPassword.isEmpty() ? plan.writer.userPassword : plan.writer.ownerPassword;
        // The read-back runs only when qf reported a smaller file; a rewrite that fails it gives
        // way to the file first written.
        const bool smaller =
            compressed.outcome == pdf::QfOutcome::Smaller &&
            pdf::checkWrittenPdf(output.temporaryPath(), password, document.writtenPages(), &state.stopFlag())
                .ok();
        platform::PendingFile &kept = smaller ? output : written;
        // Checked before publishing, so an empty file cannot take the output's place.
        if (platform::fileSize(kept.temporaryPath()) <= 0)
            return platform::Error{platform::ErrorKind::WriteFailed,
                                   name + QStringLiteral(" could not be written: the written file is empty")};
        // NoGain is an ordinary end and stays silent; any other fallback gets a line with its
        // reason.
        if (!smaller && compressed.outcome != pdf::QfOutcome::NoGain)
            state.prependtexttoadd(name + QStringLiteral(" is saved with its pictures as they were: ") +
                                   (compressed.outcome == pdf::QfOutcome::Smaller
                                        ? QStringLiteral("its rewrite did not read back as it should")
                                        : pdf::qfReason(compressed.outcome)));
        qpdfencryptor::perlpdfversionoptimize(kept.temporaryPath(), 0, plan.writer.version,
                                              plan.writer.version);
        saved = kept.publish(publishing);
    }
    // The name comes from the result, not from path, since publishing may settle on another one.
    if (saved && plan.versionraised)
        state.prependtexttoadd(QFileInfo(saved.value()).fileName() + QStringLiteral(" is written as PDF ") +
                               plan.writer.version + QStringLiteral(" instead of ") + plan.wantedversion +
                               QStringLiteral(": its passwords need that version"));
    return saved;
}

} // namespace pdfoutput
