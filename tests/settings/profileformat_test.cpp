// The settings-profile codec: what it writes, what it accepts and what it refuses.
#include "settings/profileformat.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace settings::profile;

namespace
{

// Python's own XML parser describes a document: the root's name, then one line
// per child node of the root (element name and attribute names, or the node kind).
QString describeWithPython(const QByteArray &document)
{
    // A parser independent of the codec catches a document that write and parse agree on but that
    // is not well-formed XML. The number printed last for an element is its count of child nodes.
    const char *script =
        "import sys, xml.dom.minidom as m\n"
        "d = m.parseString(sys.stdin.buffer.read())\n"
        "r = d.documentElement\n"
        "print(r.tagName)\n"
        "for c in r.childNodes:\n"
        "    if c.nodeType == c.ELEMENT_NODE:\n"
        "        print(c.tagName, *[c.attributes.item(i).name for i in range(c.attributes.length)],\n"
        "              len(c.childNodes))\n"
        "    else:\n"
        "        print('node', c.nodeType)\n";
    // The document goes in through standard input as raw bytes, so Python works out the encoding
    // from the document itself.
    const auto result = testsupport::runTool("python3", {"-c", script}, document);
    // ASSERT_EQ needs a function that returns void, so a failure is only recorded here. The caller
    // then compares whatever was printed.
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    return QString::fromUtf8(result.standardOutput);
}

} // namespace

TEST(ProfileFormat, WritesOneAttributeElementPerEntryAndNothingElse)
{
    const QList<Entry> entries = {
        {"onefileonefolder", "true"}, {"version", "4.8.1"}, {"textcaption", "a < b"}};
    const QByteArray document = write(entries);
    // Each line shows one attribute and no children. White space between the elements would appear
    // as "node 3" lines, so the comparison also proves that the root holds nothing but the
    // entries.
    EXPECT_EQ(describeWithPython(document), "Folvane\n"
                                            "QV onefileonefolder 0\n"
                                            "QV version 0\n"
                                            "QV textcaption 0\n");
    const ParseResult back = parse(document);
    ASSERT_TRUE(back.ok()) << back.error.toStdString();
    // Compares names, values and order in one go; "a < b" also shows that markup characters come
    // back as they were.
    EXPECT_EQ(back.entries, entries);
}

TEST(ProfileFormat, EveryTextSurvivesTheRoundTrip)
{
    // Each text is one that XML tends to alter or forbid. Parsers turn a raw line end or tab in an
    // attribute into a blank, and XML 1.0 has no way to write NUL, most control characters, U+FFFE
    // or U+FFFF, not even as a reference. The texts that begin with the escape prefix must not be
    // mistaken for escaped ones.
    const QString texts[] = {
        "",
        "  leading and trailing  ",
        "line one\nline two",
        "windows\r\nline end and a lone\rcarriage return",
        "tab\there",
        "<&>\"' and ]]>",
        QString("control ") + QChar(0x01) + QChar(0x1F) + " characters",
        QString("nul ") + QChar(0x00) + " inside",
        QString("non-characters ") + QChar(0xFFFE) + QChar(0xFFFF),
        "folvane-base64:looks escaped but is not",
        "folvane-base64:",
        "Grüße ✓ 𝄞 中文",
        "C:\\Users\\someone\\base64",
    };
    QList<Entry> entries;
    // All entries share one key, so this also relies on repeated keys being kept, in order, rather
    // than merged.
    for (const QString &text : texts)
        entries.append({"textcaption", text});
    const QByteArray document = write(entries);
    // Python refuses what XML 1.0 forbids, so the file is readable elsewhere too.
    EXPECT_TRUE(describeWithPython(document).startsWith("Folvane\n"));
    const ParseResult back = parse(document);
    ASSERT_TRUE(back.ok()) << back.error.toStdString();
    // Stops the test if an entry was lost, as the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(back.entries.size(), entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        EXPECT_EQ(back.entries[i].value, entries[i].value) << entries[i].value.toStdString();
}

TEST(ProfileFormat, OnlyValuesThatNeedItAreEscaped)
{
    // A line end alone is no reason to escape, so ordinary text of several lines stays readable in
    // the file.
    EXPECT_EQ(escapeValue("plain text\nwith a line end"), "plain text\nwith a line end");
    EXPECT_TRUE(escapeValue(QString(QChar(0x07))).startsWith(escapePrefix));
    // A plain value with the prefix has to be escaped itself, or a reader could not tell it from
    // an escaped one.
    EXPECT_TRUE(escapeValue("folvane-base64:x").startsWith(escapePrefix));
    // A value that starts like an escaped one but does not decode is taken as it stands.
    EXPECT_EQ(unescapeValue("folvane-base64:***"), "folvane-base64:***");
}

TEST(ProfileFormat, ReaderTakesTheFirstAttributeAndIgnoresNamesCommentsAndWhiteSpace)
{
    // The root and one element have names the writer does not use, one element has a second
    // attribute and one has a child. None of this may cause a refusal.
    const QByteArray document = "<?xml version=\"1.0\"?>\n"
                                "<Other>\n"
                                "  <!-- a comment -->\n"
                                "  <QV ImageFormat=\"3\" keeptree=\"true\"/>\n"
                                "  <Anything batesprefix=\"A\"><child x=\"1\"/></Anything>\n"
                                "  <?pi data?>\n"
                                "  <QV batesprefix=\"B\"/>\n"
                                "</Other>\n";
    const ParseResult result = parse(document);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // From the first element only ImageFormat is taken, not keeptree, and the child's x is
    // ignored. The key keeps its capitals and both batesprefix entries stay, so folding case and
    // settling repeats are left to the caller.
    EXPECT_EQ(result.entries,
              (QList<Entry>{{"ImageFormat", "3"}, {"batesprefix", "A"}, {"batesprefix", "B"}}));
}

TEST(ProfileFormat, RefusesFilesThatAreNotProfilesWhole)
{
    // Well-formed and with a proper setting in front, so only its size can get it refused. The
    // comment alone is filled with maxFileBytes characters, and the markup around it takes the
    // whole over the limit.
    QByteArray huge = "<Folvane><QV textcaption=\"x\"/><!--";
    huge += QByteArray(maxFileBytes, 'x');
    huge += "--></Folvane>";
    const struct {
        const char *name;
        // A byte array rather than a C string, because the binary case contains NUL bytes and
        // gives its length of 16 explicitly; otherwise it would end at the first NUL.
        QByteArray data;
    } cases[] = {
        {"empty", ""},
        {"plain text", "just some words"},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"truncated", "<Folvane><QV imageformat=\"3\"/><QV keeptree=\"tr"},
        {"unclosed root", "<Folvane><QV imageformat=\"3\"/>"},
        {"two roots", "<Folvane/><Folvane/>"},
        {"entity expansion", "<?xml version=\"1.0\"?><!DOCTYPE Folvane [<!ENTITY a \"aaaaaaaaaa\">"
                             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                             "<Folvane><QV textcaption=\"&b;\"/></Folvane>"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE Folvane [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<Folvane><QV textcaption=\"&x;\"/></Folvane>"},
        {"undeclared entity", "<Folvane><QV textcaption=\"&x;\"/></Folvane>"},
        {"forbidden character reference", "<Folvane><QV textcaption=\"&#1;\"/></Folvane>"},
        {"element without attribute",
         "<Folvane><QV imageformat=\"3\"/><QV/><QV keeptree=\"true\"/></Folvane>"},
        {"text between settings",
         "<Folvane><QV imageformat=\"3\"/>stray text<QV keeptree=\"true\"/></Folvane>"},
        {"larger than a profile", huge},
    };
    for (const auto &c : cases) {
        const ParseResult result = parse(c.data);
        EXPECT_FALSE(result.ok()) << c.name;
        // Several cases, such as the truncated one, hold a complete setting before the fault. It
        // must not be handed out, or a caller could apply half a profile.
        EXPECT_TRUE(result.entries.isEmpty()) << c.name;
    }
}

TEST(ProfileFormat, Base64TextIsDecodedStrictly)
{
    // The first group, "cGFz", gives "pas" and the padded "cw==" gives the last "s".
    EXPECT_EQ(decodeBase64Text(u"cGFzcw=="), QStringLiteral("pass"));
    EXPECT_EQ(decodeBase64Text(encodeBase64Text("Grüße ✓")), QStringLiteral("Grüße ✓"));
    // Empty input is a valid encoding of the empty text, not a failure.
    EXPECT_EQ(decodeBase64Text(u""), QString());
    EXPECT_FALSE(decodeBase64Text(u"plain password"));
    // Qt's lenient decoding skips characters outside the alphabet and would read this as "pass";
    // here a single stray character refuses the whole text.
    EXPECT_FALSE(decodeBase64Text(u"cGFz*cw=="));
    EXPECT_FALSE(decodeBase64Text(u"cGFzcw==\u00e9"));
    EXPECT_FALSE(decodeBase64Text(u"/w==")); // one byte 0xFF: not UTF-8
}
