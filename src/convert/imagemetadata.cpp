#include "convert/imagemetadata.h"

#include "lists/runtable.h"
#include "platform/filenames.h"

#include <QFile>
#include <QRegularExpression>
#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <memory>
#include <mutex>

namespace convert
{

using platform::ErrorKind;
using platform::Status;

namespace
{

QString orSpace(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral(" ") : text;
}

bool toolkitReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = xmp_init(); });
    return ready;
}

struct FileCloser {
    void operator()(XmpFilePtr file) const { xmp_files_free(file); }
};
struct MetaFree {
    void operator()(XmpPtr xmp) const { xmp_free(xmp); }
};

// The toolkit reads a date of the file's own tags into the packet without
// its seconds when they are 0 ("2024-05-01T10:30"), and writes such a date
// back into the tags with blanks for the seconds ("10:30:  "): each date it
// carries between the two gets its whole seconds first.
void wholeSecondsInDates(XmpPtr xmp)
{
    static const std::pair<const char *, const char *> dates[] = {
        {NS_XAP, "ModifyDate"},        {NS_XAP, "CreateDate"},         {NS_XAP, "MetadataDate"},
        {NS_EXIF, "DateTimeOriginal"}, {NS_EXIF, "DateTimeDigitized"}, {NS_PHOTOSHOP, "DateCreated"},
        {NS_TIFF, "DateTime"},
    };
    static const QRegularExpression minutesOnly(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d)($|[Z+-])"));
    std::unique_ptr<_XmpString, decltype(&xmp_string_free)> value(xmp_string_new(), xmp_string_free);
    for (const auto &[schema, name] : dates) {
        if (!xmp_get_property(xmp, schema, name, value.get(), nullptr))
            continue;
        QString date = QString::fromUtf8(xmp_string_cstr(value.get()));
        const QRegularExpressionMatch match = minutesOnly.match(date);
        if (!match.hasMatch())
            continue;
        date.insert(match.capturedEnd(1), QStringLiteral(":00"));
        xmp_set_property(xmp, schema, name, date.toUtf8().constData(), 0);
    }
}

// One XMP update: the properties given, in order, into the file's packet or a
// new one.
Status updateXmp(const QString &path,
                 const std::vector<std::tuple<const char *, const char *, QString>> &properties)
{
    if (!toolkitReady())
        return Status::failure(ErrorKind::Unsupported, QStringLiteral("the XMP toolkit cannot start"));
    std::unique_ptr<_XmpFile, FileCloser> file(
        xmp_files_open_new(platform::nativePath(path).constData(), XMP_OPEN_FORUPDATE));
    if (!file)
        return Status::failure(ErrorKind::Unsupported, QStringLiteral("the file cannot be opened for XMP"));
    std::unique_ptr<_Xmp, MetaFree> xmp(xmp_files_get_new_xmp(file.get()));
    if (!xmp) // a fresh PNG or TIFF holds no packet yet
        xmp.reset(xmp_new_empty());
    wholeSecondsInDates(xmp.get());
    for (const auto &[schema, name, value] : properties) {
        if (!xmp_set_property(xmp.get(), schema, name, value.toUtf8().constData(), 0))
            return Status::failure(ErrorKind::WriteFailed, QStringLiteral("a property cannot be set"));
    }
    if (!xmp_files_can_put_xmp(file.get(), xmp.get()) || !xmp_files_put_xmp(file.get(), xmp.get()))
        return Status::failure(ErrorKind::Unsupported, QStringLiteral("the file cannot take XMP"));
    if (!xmp_files_close(file.get(), XMP_CLOSE_SAFEUPDATE))
        return Status::failure(ErrorKind::WriteFailed, QStringLiteral("the file cannot be written"));
    return {};
}

// Why neither route wrote; the caller names the file, which may still be
// under its temporary name here.
Status bothFailed(const Status &first, const Status &second)
{
    return Status::failure(second.kind(), first.message() + "; " + second.message());
}

} // namespace

QString santitext(const QString &text)
{
    QString clean = text;
    for (const QChar c : {QChar(0x201C), QChar(0x201D), QChar(0x201E)})
        clean.replace(c, QChar('"'));
    for (const QChar c : {QChar(0x2018), QChar(0x2019), QChar(0x201A), QChar('`')})
        clean.replace(c, QChar('\''));
    return clean;
}

MetadataValues chooseMetadata(const RunOptions &o, const lists::ConversionJobRow *row,
                              const QString &ocopyright, qint64 dpi, const QString &version)
{
    MetadataValues v;
    if (!row || o.museforallmeta) {
        v.title = o.mpdftitle;
        v.author = o.mpdfauthorname;
        v.subject = o.mpdfsubject;
        v.keywords = o.mpdfkeywords;
    } else {
        v.title = row->title.trimmed();
        v.author = row->author.trimmed();
        v.subject = row->subject.trimmed();
        v.keywords = row->keywords.trimmed();
    }
    v.title = santitext(orSpace(v.title));
    v.author = santitext(orSpace(v.author));
    v.subject = santitext(orSpace(v.subject));
    v.keywords = santitext(orSpace(v.keywords));
    v.copyright = santitext(o.mcopyrighttag.trimmed().isEmpty() ? ocopyright : o.mcopyrighttag);
    v.resolution = QString::number(std::max<qint64>(dpi, 72));
    v.software = QStringLiteral("Folvane v") + version;
    return v;
}

Status writeXmp(const QString &path, const MetadataValues &v)
{
    return updateXmp(path, {{NS_TIFF, "XResolution", v.resolution},
                            {NS_TIFF, "YResolution", v.resolution},
                            {NS_TIFF, "Artist", v.author},
                            {NS_TIFF, "Keywords", v.keywords},
                            {NS_TIFF, "Copyright", v.copyright},
                            {NS_TIFF, "Description", v.subject},
                            {NS_XAP, "Description", v.subject},
                            {NS_TIFF, "Software", v.software}});
}

Status writeWithExifTool(const QString &path, const MetadataValues &v, platform::ExifTool &exiftool)
{
    const auto r = exiftool.write(
        {QStringLiteral("-overwrite_original"), "-artist=" + v.author, "-copyright=" + v.copyright,
         "-xmp:title=" + v.title, "-keywords=" + v.keywords, "-xmp:description=" + v.subject,
         "-XResolution=" + v.resolution, "-YResolution=" + v.resolution, "-software=" + v.software},
        {path});
    if (!r)
        return r.error();
    return {};
}

Status updatenotesnew(const QString &path, const QString &format, const MetadataValues &values,
                      platform::ExifTool &exiftool)
{
    // exempi cannot put a packet into HEIC files: exiftool writes those.
    Status first = format.compare(QLatin1String("heic"), Qt::CaseInsensitive) == 0
                       ? Status::failure(ErrorKind::Unsupported, QStringLiteral("HEIC goes to exiftool"))
                       : writeXmp(path, values);
    if (first)
        return first;
    const Status second = writeWithExifTool(path, values, exiftool);
    return second ? second : bothFailed(first, second);
}

Status updatedpi(const QString &path, qint64 dpi, const QString &version, platform::ExifTool &exiftool)
{
    const QString resolution = QString::number(dpi);
    const QString software = QStringLiteral("Folvane v") + version;
    const Status first = updateXmp(path, {{NS_TIFF, "XResolution", resolution},
                                          {NS_TIFF, "YResolution", resolution},
                                          {NS_TIFF, "Software", software}});
    if (first)
        return first;
    const auto r = exiftool.write({QStringLiteral("-overwrite_original"), "-XResolution=" + resolution,
                                   "-YResolution=" + resolution, "-software=" + software},
                                  {path});
    return r ? Status() : bothFailed(first, r.error());
}

Status copyexif(const QString &source, const QString &output, const QString &resolution,
                platform::ExifTool &exiftool)
{
    // The source path follows its option directly; it goes among the paths,
    // which are never folded onto one line. The EXIF block states the
    // output's resolution, not the source's (nor the 72 dpi exiftool gives a
    // block it makes).
    QStringList files;
    if (!source.isEmpty())
        files << source << QStringLiteral("-exif:all");
    files << "-XResolution=" + resolution << "-YResolution=" + resolution
          << QStringLiteral("-ResolutionUnit=inches") << QStringLiteral("-overwrite_original_in_place")
          << output;
    const auto r = exiftool.write(
        source.isEmpty() ? QStringList() : QStringList{QStringLiteral("-TagsFromFile")}, files);
    return r ? Status() : r.error();
}

} // namespace convert
