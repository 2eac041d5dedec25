#pragma once
// An event-driven CSV reader: `parse` reads its input byte by byte through a
// BufferedBinaryInputStream and calls the handlers from inside the call, on
// the calling thread: `NewLine` (or `Headers` for line 1 when asked) for
// every finished line, `CSVError` for a quote inside an unquoted field and for
// a quote left open at the end, `Finished` once the input is consumed.
//
// Fields are the input's bytes, unconverted: no decoding, no byte-order-mark
// handling. A field with a stray quote is dropped (the later fields move one
// place to the left; field numbers still count it). A last line without a
// line end is delivered with the fields it has. One parse at a time.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class BufferedBinaryInputStream;

class CSVParser
{
public:
    using Fields = QList<QByteArray>;

    QString fieldseparator = QStringLiteral(",");
    QString fieldenclosure = QStringLiteral("\"");
    QString FieldsEscapedBy;
    bool treatFirstLineAsHeaders = false;
    Fields currentRow;

    // Handlers; one left empty is skipped. The fields passed are currentRow,
    // emptied as soon as the handler returns.
    std::function<void(qint64 line, qint64 field, const QString &message)> CSVError;
    std::function<void()> Finished;
    std::function<void(qint64 line, const Fields &fields)> Headers;
    std::function<void(qint64 line, const Fields &fields)> NewLine;

    // False, before any event, when the file cannot be opened; `error` then
    // says why.
    bool parse(const QString &file, QString *error = nullptr);
    // Parses the bytes as they are.
    void parseText(const QByteArray &text);

    void handleLine(qint64 line, const Fields &fields);
    void newField(const QByteArray &text);

private:
    void run(BufferedBinaryInputStream &input);
};
