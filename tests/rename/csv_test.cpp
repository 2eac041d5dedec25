// The CSV reader's byte machine and read-ahead stream, and the writer.
#include "rename/bufferedbinaryinputstream.h"
#include "rename/csvparser.h"
#include "rename/csvwriter.h"

#include "support/qstringprint.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// Every event of one parse as text: "L1:a|b" for a line, "H1:..." for
// headers, "E1.2:message" for an error, "F" for the end.
QStringList events(const QByteArray &input, bool headers = false, const QString &escape = {})
{
    // The handlers below hold references to this list, which works because parseText() calls them
    // all before it returns and the parser ends with this function.
    QStringList seen;
    CSVParser parser;
    parser.treatFirstLineAsHeaders = headers;
    parser.FieldsEscapedBy = escape;
    // Makes the handler for lines and for headers alike; the inner lambda copies the kind, since
    // the parameter is gone by the time the parser calls it.
    auto line = [&seen](const char *kind) {
        return [&seen, kind](qint64 number, const CSVParser::Fields &fields) {
            QStringList texts;
            // Latin-1 turns each byte into one character, so bytes that are no valid UTF-8 still
            // show up one by one in the text compared.
            for (const QByteArray &field : fields)
                texts << QString::fromLatin1(field);
            // The field text is filled in last, so a "%1" inside a field could not be taken for a
            // place marker.
            seen << QStringLiteral("%1%2:%3").arg(QLatin1String(kind)).arg(number).arg(texts.join('|'));
        };
    };
    parser.NewLine = line("L");
    parser.Headers = line("H");
    parser.CSVError = [&seen](qint64 number, qint64 field, const QString &message) {
        seen << QStringLiteral("E%1.%2:%3").arg(number).arg(field).arg(message);
    };
    parser.Finished = [&seen] { seen << "F"; };
    parser.parseText(input);
    return seen;
}

// The expected events stand in the order the parser must report them, with "F" at the end even
// after an error.
struct ParseCase {
    const char *what;
    QByteArray input;
    QStringList expected;
};

const QString kBadField = QStringLiteral("An error occured reading field %1 of line %2");

TEST(CsvParser, ByteMachine)
{
    const ParseCase cases[] = {
        {"empty input", "", {"F"}},
        {"LF", "a,b\n", {"L1:a|b", "F"}},
        {"CR", "a,b\r", {"L1:a|b", "F"}},
        {"CRLF", "a,b\r\nc\r\n", {"L1:a|b", "L2:c", "F"}},
        {"no line end", "a,b", {"L1:a|b", "F"}},
        {"empty middle field", "a,,b\n", {"L1:a||b", "F"}},
        {"trailing separator", "a,b,\n", {"L1:a|b|", "F"}},
        {"trailing separator at the end", "a,b,", {"L1:a|b|", "F"}},
        {"empty line counts", "a\n\nb\n", {"L1:a", "L2:", "L3:b", "F"}},
        {"LF CR is two line ends", "a\n\rb", {"L1:a", "L2:", "L3:b", "F"}},
        {"quoted separator", "\"a,b\",c\n", {"L1:a,b|c", "F"}},
        {"doubled quote", "\"a\"\"b\"\n", {"L1:a\"b", "F"}},
        {"quoted CRLF keeps both bytes", "\"a\r\nb\",c\nd\n", {"L1:a\r\nb|c", "L2:d", "F"}},
        {"text after the closing quote re-enters", "\"ab\"cd,e\nf\"\n", {"L1:abcd,e\nf", "F"}},
        {"stray quote drops the field",
         "ab\"c,d\n",
         {QStringLiteral("E1.1:") + kBadField.arg(1).arg(1), "L1:d", "F"}},
        {"stray quote in field 2",
         "x,ab\"c\ny",
         {QStringLiteral("E1.2:") + kBadField.arg(2).arg(1), "L1:x", "L2:y", "F"}},
        {"stray quote as the last byte", "ab\"", {"L1:ab", "F"}},
        {"unterminated quote", "\"abc", {"E1.1:Unterminated quote on line 1 field 1", "F"}},
        {"unterminated quote in field 2", "x,\"abc", {"E1.2:Unterminated quote on line 1 field 2", "F"}},
        {"lone CR at the end", "a,b\r", {"L1:a|b", "F"}},
        {"CR then a byte", "a\rb", {"L1:a", "L2:b", "F"}},
        {"bytes kept, BOM included", "\xef\xbb\xbfx,y\n", {"L1:\xef\xbb\xbfx|y", "F"}},
    };
    for (const ParseCase &c : cases) {
        // The literals were decoded as UTF-8, so the three BOM bytes became one character. Going
        // back to UTF-8 and reading that as Latin-1 gives three characters again, as events()
        // does.
        QStringList expected = c.expected;
        // Fields are bytes: compare them as Latin-1 like events() does.
        for (QString &e : expected)
            e = QString::fromLatin1(e.toUtf8());
        EXPECT_EQ(events(c.input), expected) << c.what;
    }
}

TEST(CsvParser, NulIsAByte)
{
    // The length is spelled out because a QByteArray made from a plain literal would stop at the
    // NUL and hold only "a".
    const QStringList seen = events(QByteArray("a\0b,c\n", 6));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], QStringLiteral("L1:a") + QChar(0) + "b|c");
}

TEST(CsvParser, HeadersAndEscapes)
{
    EXPECT_EQ(events("h1,h2\na,b\n", true), (QStringList{"H1:h1|h2", "L2:a|b", "F"}));
    // The parser sees a\\b\c: the doubled escape leaves one backslash, and the escape before c
    // just vanishes, giving a\bc.
    EXPECT_EQ(events("a\\\\b\\c\n", false, "\\"), (QStringList{"L1:a\\bc", "F"}));
}

TEST(CsvParser, ReadsAcrossBlocksAndFromAFile)
{
    QTemporaryDir dir;
    // Rows are 18 to 22 bytes long, about 429,000 bytes in all, so the borders between blocks fall
    // at varying places within a row. Each row also holds a quoted CRLF, which must neither split
    // it nor count as a line: the last number is 20000, not 40000.
    QByteArray big;
    for (int i = 0; i < 20000; ++i)
        big += "\"name " + QByteArray::number(i) + "\",\"new\r\n\"\r\n";
    QFile file(dir.filePath("big.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(big);
    // Closing flushes the data, as the parser opens the file anew by its name.
    file.close();

    CSVParser parser;
    qint64 lines = 0;
    QByteArray last;
    parser.NewLine = [&](qint64 number, const CSVParser::Fields &fields) {
        lines = number;
        last = fields.value(0);
        EXPECT_EQ(fields.value(1), "new\r\n");
    };
    EXPECT_TRUE(parser.parse(file.fileName()));
    EXPECT_EQ(lines, 20000);
    EXPECT_EQ(last, "name 19999");

    QString error;
    EXPECT_FALSE(parser.parse(dir.filePath("missing.csv"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(BufferedStream, MovesBackIntoTheBlockBefore)
{
    // With blocks of 4 bytes, the fifth read is already in "efgh", so going back to position 1
    // needs "abcd" again.
    auto stream = BufferedBinaryInputStream::Open(QByteArray("abcdefgh"), false, 4);
    QByteArray read;
    for (int i = 0; i < 5; ++i)
        read += char(stream->ReadUInt8());
    EXPECT_EQ(read, "abcde");
    stream->setPosition(1);
    EXPECT_EQ(stream->ReadUInt8(), 'b');
    // The b just checked was not added to the text; these six reads go on from position 2 to the
    // end, adding cdefgh.
    for (int i = 0; i < 6; ++i)
        read += char(stream->ReadUInt8());
    EXPECT_EQ(read, "abcdecdefgh");
    EXPECT_TRUE(stream->isEOF());
    // Reading past the end gives 0 and leaves the position at 8. As 0 can also be a real byte,
    // only isEOF() tells the two apart.
    EXPECT_EQ(stream->ReadUInt8(), 0);
    EXPECT_EQ(stream->ReadUInt8(), 0);
    EXPECT_EQ(stream->position(), 8);
    EXPECT_EQ(stream->Length(), 8);
}

// Runs the given calls on a writer over memory and returns the bytes. They are taken while the
// writer still lives and without Close(), so a line has to reach the device by the time
// WriteLine() returns.
QByteArray written(const std::function<void(CSVWriter &)> &write)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CSVWriter writer(&buffer);
    write(writer);
    return buffer.data();
}

TEST(CsvWriter, QuotesTextAndWhatNeedsIt)
{
    // Text is quoted even when it holds nothing special; numbers are not.
    EXPECT_EQ(written([](CSVWriter &w) {
                  w.WriteLine({"Report.pdf", "Report 2024.pdf"});
              }),
              "\"Report.pdf\",\"Report 2024.pdf\"\n");
    EXPECT_EQ(written([](CSVWriter &w) {
                  // Quotes inside a text are doubled, and an empty text is still written as a pair
                  // of quotes, unlike the null value further down, which leaves its field bare.
                  w.WriteLine({"say \"hi\"", "", "it's"});
              }),
              "\"say \"\"hi\"\"\",\"\",\"it's\"\n");
    EXPECT_EQ(written([](CSVWriter &w) { w.WriteLine({42, "a"}); }), "42,\"a\"\n");
    EXPECT_EQ(written([](CSVWriter &w) { w.WriteLine({}); }), "\n");
    EXPECT_EQ(written([](CSVWriter &w) {
                  w.ReformatDouble = [](double) { return QStringLiteral("1,5"); };
                  w.WriteLine({1.5, QVariant()});
              }),
              "1,5,\n");
}

TEST(CsvWriter, LineEndIsFixedByTheFirstLine)
{
    // The change to CR comes after the first line is out and has no effect, so one file cannot mix
    // line ends.
    EXPECT_EQ(written([](CSVWriter &w) {
                  w.setEOLStyle(CSVWriter::CRLF);
                  w.WriteLine({"a"});
                  w.setEOLStyle(CSVWriter::CR);
                  w.WriteLine({"b"});
              }),
              "\"a\"\r\n\"b\"\r\n");
    // A number that is no known style writes no line end at all.
    EXPECT_EQ(written([](CSVWriter &w) {
                  w.setEOLStyle(9);
                  w.WriteLine({"a"});
                  w.WriteLine({"b"});
              }),
              "\"a\"\"b\"");
}

TEST(CsvWriter, RefusesWhatItMustNotWrite)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("old.csv");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();

    // A constructor that refuses its target reports it through errorMessage(), so each can be
    // checked without writing a line.
    EXPECT_EQ(CSVWriter(QString()).errorMessage(), "Cant write a csv into a nil item");
    EXPECT_EQ(CSVWriter(dir.path()).errorMessage(), "Cant write a csv into a directory");
    EXPECT_TRUE(CSVWriter(existing).errorMessage().startsWith("Cant write a csv into an existing file"));
    // Proves that the refusal came before the file was opened for writing, which would have
    // emptied it.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep");

    CSVWriter unset;
    EXPECT_FALSE(unset.WriteLine({"a"}));
    EXPECT_EQ(unset.errorMessage(), "Unable to write to nil output stream");
    // A style set after the refused line does not take.
    unset.setEOLStyle(CSVWriter::CRLF);
    EXPECT_EQ(unset.EOLStyle(), CSVWriter::Default);

    CSVWriter made(dir.filePath("new.csv"));
    EXPECT_TRUE(made.WriteLine({"x"}));
    // The file is read back only after Close(); the line refused afterwards must leave no trace in
    // it.
    made.Close();
    EXPECT_FALSE(made.WriteLine({"y"}));
    EXPECT_EQ(made.errorMessage(), "Writer is closed");
    QFile result(dir.filePath("new.csv"));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), "\"x\"\n");
}

TEST(CsvWriter, SetupHookGivesTheDestination)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CSVWriter writer;
    // The hook is set after construction, so the writer has to ask for its device later, when a
    // line is written. Without the hook the same call fails, as with the unset writer above.
    writer.Setup = [&buffer] { return &buffer; };
    EXPECT_TRUE(writer.WriteLine({"a"}));
    EXPECT_EQ(buffer.data(), "\"a\"\n");
}

TEST(CsvRoundTrip, AwkwardNamesComeBackUnchanged)
{
    // Names that begin with =, +, - or @ must come back without any added character, since they
    // name real files.
    const QStringList names = {"plain.pdf",    "say \"hi\".pdf", "a,b.pdf", "it's.pdf",  "two\r\nlines.pdf",
                               "=SUM(A1).pdf", "+1.pdf",         "-x.pdf",  "@home.pdf", "",
                               " spaced .pdf"};
    const QByteArray bytes = written([&names](CSVWriter &w) {
        // Each name is written twice, so it is tried both before a separator and before a line
        // end.
        for (const QString &name : names)
            w.WriteLine({name, name});
    });
    QStringList read;
    CSVParser parser;
    parser.NewLine = [&read](qint64, const CSVParser::Fields &fields) {
        // A failed ASSERT leaves only this handler, not the test; the name is then missing from
        // the list and the last comparison fails as well.
        ASSERT_EQ(fields.size(), 2);
        EXPECT_EQ(fields[0], fields[1]);
        read << QString::fromUtf8(fields[0]);
    };
    parser.parseText(bytes);
    EXPECT_EQ(read, names);
}

} // namespace
