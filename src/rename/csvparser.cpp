/*
 * Splits a byte stream into lines and fields with a state machine that looks at one byte at a
 * time. Both entry points open a stream and pass it to the same loop, which gathers a field's
 * bytes, adds the finished field to currentRow and, at a line end, hands that row to a handler
 * before emptying it. Line and field numbers count from 1. A line end between quotes is text, so a
 * line number counts rows and not the lines an editor would show.
 */
#include "rename/csvparser.h"

#include "rename/bufferedbinaryinputstream.h"

namespace
{

constexpr quint8 kQuote = 34;
constexpr quint8 kCR = 13;
constexpr quint8 kLF = 10;

quint8 firstByte(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return bytes.isEmpty() ? 0 : quint8(bytes.front());
}

// BadField is entered at a stray quote and lasts until the next byte, which reports the error;
// SkipBad then drops the rest of that field. AfterQuote has seen a quote inside a quoted field and
// lets the next byte decide whether it closed the field.
enum class State { StartOfField, Plain, BadField, SkipBad, Quoted, AfterQuote };

} // namespace

bool CSVParser::parse(const QString &file, QString *error)
{
    auto input =
        BufferedBinaryInputStream::Open(file, false, BufferedBinaryInputStream::kDefaultBufferSize, error);
    if (!input)
        return false;
    run(*input);
    return true;
}

void CSVParser::parseText(const QByteArray &text)
{
    auto input = BufferedBinaryInputStream::Open(text);
    run(*input);
}

void CSVParser::handleLine(qint64 line, const Fields &fields)
{
    // Without a Headers handler a first line taken as headers is dropped; it does not go to
    // NewLine.
    const auto &handler = treatFirstLineAsHeaders && line == 1 ? Headers : NewLine;
    if (handler)
        handler(line, fields);
}

void CSVParser::newField(const QByteArray &text)
{
    if (FieldsEscapedBy.isEmpty()) {
        currentRow.append(text);
        return;
    }
    // A doubled escape stands for one; a single one disappears.
    const QByteArray escape = FieldsEscapedBy.toUtf8();
    // Keeps a doubled escape out of reach while the single ones are removed: with a backslash as
    // escape, a\\b\c becomes a\bc. The length is given because the literal starts with a zero
    // byte. This runs on a field already split off, so an escape does not shield a separator.
    const QByteArray marker("\0\1\0", 3);
    QByteArray field = text;
    field.replace(escape + escape, marker);
    field.replace(escape, QByteArray());
    field.replace(marker, escape);
    currentRow.append(field);
}

void CSVParser::run(BufferedBinaryInputStream &input)
{
    const quint8 separator = firstByte(fieldseparator);
    const quint8 enclosure = firstByte(fieldenclosure);
    currentRow.clear();
    qint64 line = 0;
    qint64 field = 1;
    bool lineOpen = false; // a byte of the current line has been read
    QByteArray text;
    State state = State::StartOfField;

    auto finishField = [&] {
        newField(text);
        text.clear();
    };
    auto endLine = [&](quint8 b) {
        handleLine(line, currentRow);
        currentRow.clear();
        lineOpen = false;
        // CR LF is one line end. A byte other than LF after the CR belongs to the next line, so
        // the position goes back to it; that byte is still in the buffer, even when reading it
        // loaded a new block.
        if (b == kCR && !input.isEOF()) {
            const qint64 before = input.position();
            if (input.ReadUInt8() != kLF)
                input.setPosition(before);
        }
        field = 1;
        text.clear();
        state = State::StartOfField;
    };
    auto badField = [&] {
        if (CSVError)
            CSVError(line, field,
                     QStringLiteral("An error occured reading field %1 of line %2").arg(field).arg(line));
        text.clear();
    };

    while (!input.isEOF()) {
        const quint8 b = input.ReadUInt8();
        switch (state) {
        case State::StartOfField:
            // Field 1 starts only at the first byte of a line, so this counts a line once.
            if (field == 1) {
                ++line;
                lineOpen = true;
            }
            if (b == separator) {
                finishField();
                ++field;
            } else if (b == enclosure) {
                state = State::Quoted;
            } else if (b == kCR || b == kLF) {
                finishField(); // an empty line, or a line ending in a separator
                endLine(b);
            } else {
                text.append(char(b));
                state = State::Plain;
            }
            break;
        case State::Plain:
            if (b == enclosure) {
                state = State::BadField;
            } else if (b == separator) {
                finishField();
                ++field;
                state = State::StartOfField;
            } else if (b == kCR || b == kLF) {
                finishField();
                endLine(b);
            } else {
                text.append(char(b));
            }
            break;
        case State::BadField:
        case State::SkipBad:
            // For a"b,c the byte b reports field 1 and clears its text, the comma starts field 2,
            // and the row delivered is just c.
            if (state == State::BadField) {
                badField();
                state = State::SkipBad;
            }
            if (b == separator) {
                ++field;
                state = State::StartOfField;
            } else if (b == kCR || b == kLF) {
                endLine(b);
            }
            break;
        case State::Quoted:
            if (b == kQuote)
                state = State::AfterQuote;
            else
                text.append(char(b));
            break;
        case State::AfterQuote:
            // A doubled quote is one quote of the text: "a""b" gives a"b. A single one before a
            // separator or a line end closes the field; before another byte it is dropped and the
            // field goes on, so "a"b" gives ab.
            if (b == kQuote) {
                text.append(char(kQuote));
                state = State::Quoted;
            } else if (b == separator) {
                finishField();
                ++field;
                state = State::StartOfField;
            } else if (b == kCR || b == kLF) {
                finishField();
                endLine(b);
            } else {
                text.append(char(b));
                state = State::Quoted;
            }
            break;
        }
    }

    // The input ended without a line end. After "a," the state is StartOfField, and the row still
    // gets its empty second field; a row with an open quote is reported and not delivered.
    if (lineOpen) {
        if (state == State::Quoted) {
            if (CSVError)
                CSVError(line, field,
                         QStringLiteral("Unterminated quote on line %1 field %2").arg(line).arg(field));
        } else {
            // A stray quote as the very last byte leaves its field as it was.
            if (state != State::SkipBad)
                finishField();
            handleLine(line, currentRow);
        }
        currentRow.clear();
    }
    input.Close();
    if (Finished)
        Finished();
}
