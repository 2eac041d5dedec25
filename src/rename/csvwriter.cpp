/*
 * Turns lists of values into lines of comma-separated text and writes them to a device. The
 * constructors settle where the device comes from; only a file created here is owned, while a
 * caller's or a hook's device is merely pointed to. Writing a line fixes the line end, fetches a
 * device from the hook if there is none yet, turns the values into text, quotes them where needed
 * and sends the line in one write. After closing, further lines are refused.
 */
#include "rename/csvwriter.h"

#include "platform/filenames.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

CSVWriter::CSVWriter() : mWasZeroParamConstructed(true)
{
}

// A failure here leaves no device. Read errorMessage() before the first WriteLine, which replaces
// the reason with its own message about the missing stream.
CSVWriter::CSVWriter(const QString &file)
{
    if (file.isEmpty()) {
        m_error = QStringLiteral("Cant write a csv into a nil item");
        return;
    }
    const QFileInfo info(file);
    if (info.isDir()) {
        m_error = QStringLiteral("Cant write a csv into a directory");
        return;
    }
    // exists() follows links and is false for one whose target is missing, so links are asked
    // about separately.
    if (info.exists() || info.isSymLink()) {
        m_error =
            QStringLiteral("Cant write a csv into an existing file using this method. Open the file as a "
                           "text outoput stream and append to it using the other constructor.");
        return;
    }
    auto created = std::make_unique<QFile>(file);
    // NewOnly: a file that appears meanwhile is refused, not truncated.
    if (!created->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        m_error = created->errorString();
        return;
    }
    mOwnStream = std::move(created);
    mOutStream = mOwnStream.get();
}

CSVWriter::CSVWriter(QIODevice *stream) : mOutStream(stream)
{
}

CSVWriter::~CSVWriter() = default;

void CSVWriter::setEOLStyle(qint64 style)
{
    if (!mHasWritten)
        mEOLStyle = EOLStyles(style);
}

void CSVWriter::SetEOL()
{
    if (mHasWritten)
        return;
    switch (mEOLStyle) {
    case Default:
    case LF:
        mEOL = "\n";
        break;
    case CR:
        mEOL = "\r";
        break;
    case CRLF:
        mEOL = "\r\n";
        break;
    }
}

bool CSVWriter::put(const QByteArray &bytes)
{
    // A write that takes fewer bytes than given counts as a failure too.
    if (mOutStream->write(bytes) == bytes.size())
        return true;
    m_error = mOutStream->errorString();
    return false;
}

QString CSVWriter::fieldText(const QVariant &value, bool &quoted) const
{
    // Only a QString asks for quotes here, so an empty text is written as "" and a value without a
    // type as nothing at all. The type picks the hook: ReformatValue gets only types that have no
    // case of their own.
    quoted = false;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return ReformatNil ? ReformatNil() : QString();
    case QMetaType::QString:
        quoted = true;
        return ReformatString ? ReformatString(value.toString()) : value.toString();
    case QMetaType::Int:
        return ReformatInt32 ? ReformatInt32(value.toInt()) : value.toString();
    case QMetaType::LongLong:
        return ReformatInt64 ? ReformatInt64(value.toLongLong()) : value.toString();
    case QMetaType::Float:
        return ReformatSingle ? ReformatSingle(value.toFloat()) : value.toString();
    case QMetaType::Double:
        return ReformatDouble ? ReformatDouble(value.toDouble()) : value.toString();
    case QMetaType::Bool:
        return ReformatBoolean ? ReformatBoolean(value.toBool()) : value.toString();
    case QMetaType::QDate:
        return ReformatDate ? ReformatDate(value.toDate()) : value.toString();
    case QMetaType::QDateTime:
        return ReformatDateTime ? ReformatDateTime(value.toDateTime()) : value.toString();
    case QMetaType::QColor:
        return ReformatColor ? ReformatColor(value) : value.value<QColor>().name();
    default:
        return ReformatValue ? ReformatValue(value) : value.toString();
    }
}

bool CSVWriter::WriteLine(const QVariantList &values)
{
    m_error.clear();
    if (mIsClosed) {
        m_error = QStringLiteral("Writer is closed");
        return false;
    }
    // Must come before mHasWritten is set, as SetEOL does nothing afterwards. From here on the
    // style is fixed, even if this line fails.
    SetEOL();
    mHasWritten = true;
    // A hook that gives no device is asked again at the next line.
    if (mWasZeroParamConstructed && !mOutStream && Setup)
        mOutStream = Setup();
    if (!mOutStream) {
        m_error = QStringLiteral("Unable to write to nil output stream");
        return false;
    }
    QByteArray line;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += ',';
        bool quoted = false;
        QString text = fieldText(values[i], quoted);
        // Inner quotes are doubled before the outer ones are added, which must stay single: the
        // text a"b and the number 5 give "a""b",5 and the line end.
        if (text.contains(QLatin1Char('"'))) {
            text.replace(QLatin1String("\""), QLatin1String("\"\""));
            quoted = true;
        }
        if (text.contains(QLatin1Char('\'')) || text.contains(QLatin1Char('\n')) ||
            text.contains(QLatin1Char('\r')))
            quoted = true;
        // A file name's own bytes, as the file system holds them.
        const QByteArray bytes = platform::nativePath(text);
        line += quoted ? '"' + bytes + '"' : bytes;
    }
    line += mEOL;
    return put(line);
}

void CSVWriter::Close()
{
    mIsClosed = true;
    // QSaveFile does not allow close(); its owner ends it with commit().
    if (mOutStream && !qobject_cast<QSaveFile *>(mOutStream))
        mOutStream->close();
}
