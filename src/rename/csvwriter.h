#pragma once
// Writes comma-separated lines into a device: a new file that the writer
// creates itself (never an existing one), a device its caller opened (a
// QSaveFile, so the caller commits), or one that the `Setup` hook hands over
// at the first write. Text values are always between double quotes; other
// values are written bare unless their text holds a double quote, an
// apostrophe or a line end. Hooks may give the text of each kind of value.
//
// Operations that fail return false and leave the reason in errorMessage().
// One thread at a time.

#include <QDate>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

class CSVWriter
{
public:
    enum EOLStyles : qint64 { Default = 0, CR = 1, CRLF = 2, LF = 3 };

    // Without a destination: the Setup hook gives one at the first write.
    CSVWriter();
    // Creates the file; refuses no path, a folder and an existing file.
    explicit CSVWriter(const QString &file);
    // Writes into the caller's device, which must be open for writing.
    explicit CSVWriter(QIODevice *stream);
    ~CSVWriter();

    // Why the last operation failed; empty after a success.
    QString errorMessage() const { return m_error; }

    EOLStyles EOLStyle() const { return mEOLStyle; }
    // Taken only before the first line.
    void setEOLStyle(qint64 style);

    bool WriteLine(const QVariantList &values);
    // Ends writing and closes the destination; a QSaveFile is left for its
    // owner to commit.
    void Close();

    // Hooks: the text of a value of each kind (a QString's quotes stay).
    std::function<QString(bool)> ReformatBoolean;
    std::function<QString(const QVariant &)> ReformatColor;
    std::function<QString(const QDate &)> ReformatDate;
    std::function<QString(const QDateTime &)> ReformatDateTime;
    std::function<QString(double)> ReformatDouble;
    std::function<QString(qint32)> ReformatInt32;
    std::function<QString(qint64)> ReformatInt64;
    std::function<QString()> ReformatNil;
    std::function<QString(float)> ReformatSingle;
    std::function<QString(const QString &)> ReformatString;
    std::function<QString(const QVariant &)> ReformatValue;
    std::function<QIODevice *()> Setup;

private:
    void SetEOL();
    bool put(const QByteArray &bytes);
    QString fieldText(const QVariant &value, bool &quoted) const;

    QByteArray mEOL;
    EOLStyles mEOLStyle = Default;
    bool mHasWritten = false;
    bool mIsClosed = false;
    QIODevice *mOutStream = nullptr;
    std::unique_ptr<QIODevice> mOwnStream;
    bool mWasZeroParamConstructed = false;
    QString m_error;
};
