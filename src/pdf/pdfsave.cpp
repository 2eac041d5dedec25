#include "pdf/pdfsave.h"

#include "app/runstate.h"

#include <QFileInfo>

namespace pdfoutput
{
namespace
{
constexpr const char *kVersions[] = {"0",   "1.4", "1.5", "1.6", "1.7", "2.0", "1.6", "1.4",
                                     "1.4", "1.7", "1.7", "1.7", "1.7", "1.7", "1.7"};

bool same(const QString &a, const char *b)
{
    return a.trimmed().compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Versions are "d.d"; compared as numbers so "1.10" would not sort below "1.6".
double versionNumber(const QString &version)
{
    bool ok = false;
    const double v = version.toDouble(&ok);
    return ok ? v : 0.0;
}
} // namespace

QString versionforrow(qint64 row, const QString &sourceversion)
{
    const qint64 count = static_cast<qint64>(std::size(kVersions));
    const QString entry = row > 0 && row < count ? QLatin1String(kVersions[row]) : QStringLiteral("0");
    if (entry != QLatin1String("0"))
        return entry;
    const QString source = sourceversion.trimmed();
    return source.isEmpty() ? QStringLiteral("1.7") : source;
}

Passwords passwordsfor(const PdfOutputOptions &o, const lists::ConversionJobRow &row)
{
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
    const bool fromOptions = merged || o.museforallmeta;
    w.author = (fromOptions ? o.mpdfauthorname : row.author).trimmed();
    w.title = (fromOptions ? o.mpdftitle : row.title).trimmed();
    w.subject = (fromOptions ? o.mpdfsubject : row.subject).trimmed();
    w.creator = (fromOptions ? o.mpdfcreator : row.creator).trimmed();
    if (w.creator.isEmpty())
        w.creator = o.mpdfcreator.trimmed();
    w.keywords = fromOptions ? o.mpdfkeywords : row.keywords; // split at "," as they stand
    w.producer = QStringLiteral("Folvane");

    const Passwords p = passwordsfor(o, row);
    w.userPassword = p.user;
    w.ownerPassword = p.owner;
    w.allowCopy = o.mallowcopy;
    w.allowPrint = o.mallowprint;
    w.aes256 = !platform::pdfDocEncodable(p.user) || !platform::pdfDocEncodable(p.owner);

    plan.wantedversion = versionforrow(o.mpdfversionnumber, sourceversion);
    w.version = plan.wantedversion;
    const bool encrypted = !p.user.isEmpty() || !p.owner.isEmpty();
    if (encrypted) {
        const QString floor = w.aes256 ? QStringLiteral("1.7") : QStringLiteral("1.6");
        if (versionNumber(w.version) < versionNumber(floor)) {
            w.version = floor;
            plan.versionraised = true;
        }
    }
    return plan;
}

platform::Status encryptsavepdf(platform::PdfBuilder &document, const QString &path,
                                const RunOptions &options, const lists::ConversionJobRow &row, bool merged,
                                const QString &sourceversion, RunState &state)
{
    const SavePlan plan = saveplan(options, row, merged, sourceversion);
    // The compression level's recompression joins here once the compression
    // route stands; until then every level writes the document as built.
    platform::Status saved = document.save(path, plan.writer);
    if (saved && plan.versionraised)
        state.prependtexttoadd(QFileInfo(path).fileName() + QStringLiteral(" is written as PDF ") +
                               plan.writer.version + QStringLiteral(" instead of ") + plan.wantedversion +
                               QStringLiteral(": its passwords need that version"));
    return saved;
}

} // namespace pdfoutput
