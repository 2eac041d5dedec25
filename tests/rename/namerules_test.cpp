// The edit guard, the CSV extension rule and the new-name check.
#include "rename/namerules.h"

#include "platform/filenames.h"
#include "support/qstringprint.h"

#include <gtest/gtest.h>

using namespace renamer;

namespace
{

// An ending other than the wanted extension is replaced ("b.txt" with "pdf" gives "b.pdf") and a
// missing one is added, while one that differs only in letter case stays as typed. A final dot
// counts as no extension, so "name." becomes "name..pdf"; an empty name stays empty instead of
// turning into ".pdf".
TEST(EditGuard, KeepsTheFilesExtension)
{
    const struct {
        const char *typed;
        const char *extension;
        const char *expected;
    } cases[] = {
        {"b.txt", "pdf", "b.pdf"},         {"b", "pdf", "b.pdf"},  {"b.PDF", "pdf", "b.PDF"},
        {"b.tar.pdf", "pdf", "b.tar.pdf"}, {"b.txt", "", "b.txt"}, {"", "pdf", ""},
        {"name.", "pdf", "name..pdf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(guardExtension(c.typed, c.extension), c.expected) << c.typed << " / " << c.extension;
}

// The new name gives up its own ending for the current one, so "notes" with "memo.txt" becomes a
// bare "memo". Where the two differ only in case, the new name's spelling stays; an empty new name
// means no change.
TEST(CsvRule, NewNameKeepsTheCurrentExtension)
{
    const struct {
        const char *current;
        const char *newName;
        const char *expected;
    } cases[] = {
        {"a.jpg", "b.png", "b.jpg"},   {"a.JPG", "b.jpg", "b.jpg"}, {"a.jpg", "b", "b.jpg"},
        {"notes", "memo.txt", "memo"}, {"a.jpg", "", "a.jpg"},      {"README", "", "README"},
        {"notes", "memo", "memo"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(csvNewName(c.current, c.newName), c.expected) << c.current << " -> " << c.newName;
}

TEST(NameCheck, RefusesWhatIsNoPlainName)
{
    // One byte over the 255 that a name may take on common Linux file systems; its first 127
    // letters make 254 bytes and pass.
    const QString tooLong = QString(128, QChar(0xe9)); // 256 bytes in UTF-8
    const struct {
        QString current;
        QString newName;
        bool refused;
    } cases[] = {
        {"a.pdf", "b.pdf", false},
        {"a.pdf", "", true},
        {"a.pdf", ".", true},
        {"a.pdf", "..", true},
        {"a.pdf", "../b.pdf", true},
        {"a.pdf", "sub/b.pdf", true},
        {"a.pdf", "b\n.pdf", true},
        {"a.pdf", QStringLiteral("b") + QChar(0) + ".pdf", true},
        {"a.pdf", "b\x7f.pdf", true},
        {"a.pdf", ".pdf", true},
        {".bashrc", ".profile", false},
        {"a.pdf", "b:c.pdf", false},
        {"a.pdf", tooLong, true},
        {"a.pdf", tooLong.left(127), false},
        {"a.pdf", "=cmd|'/c calc'!A1", true},
        {"a.pdf", "=sum(1,2).pdf", false},
        // A new name may keep what the old name holds, never add a control character.
        {"a\nb.pdf", "a\nb new.pdf", false},
        {"a\nb.pdf", "a\nb\t.pdf", true},
        // Its length is counted in the file system's bytes: 250 Latin-1 letters are 250.
        {"a.pdf", platform::pathFromNative(QByteArray(250, '\xE9')) + ".pdf", false},
        {"a.pdf", platform::pathFromNative(QByteArray(252, '\xE9')) + ".pdf", true},
    };
    // An empty text from newNameProblem means the name is accepted; the wording of a refusal is
    // not checked here.
    for (const auto &c : cases)
        EXPECT_EQ(!newNameProblem(c.current, c.newName).isEmpty(), c.refused) << c.newName.toStdString();
}

// Looser than newNameProblem: line ends and a lone space are accepted here.
TEST(NameCheck, AnEntryOfAFolderMayHoldAnyCharacterButASlash)
{
    for (const QString &name :
         {QString("a.pdf"), QString("two\nlines.pdf"), QString("cr\r.pdf"), QString(" ")})
        EXPECT_TRUE(namesOneEntry(name)) << name.toStdString();
    // Having no slash is not enough: "." and ".." are folder references, and an empty name names
    // nothing.
    for (const QString &name : {QString(), QString("."), QString(".."), QString("../a"), QString("sub/a")})
        EXPECT_FALSE(namesOneEntry(name)) << name.toStdString();
}

} // namespace
