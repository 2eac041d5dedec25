// The name-pattern language: expansion passes, dates, numbering, case, and the
// case-only change with its kept name.
#include "rename/nameexpansion.h"

#include "support/qstringprint.h"

#include <gtest/gtest.h>

using namespace renamer;

namespace
{

// The two dates differ in every field, so a mixed-up date or field shows in the result. In the
// file facts below, this one is the creation date and the next the modification date.
const QDateTime kMarch5 = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
const QDateTime kJune30 = QDateTime(QDate(2023, 6, 30), QTime(1, 2, 3));

// Holds only plain pointers and numbers, so the table is ready before the tests are registered
// from it at start-up. The start number is text, since a pattern's options may hold anything
// there, such as "abc".
struct ExpansionCase {
    const char *what;
    const char *pattern;
    const char *prefix;
    const char *suffix;
    const char *startno;
    int digits;
    const char *filecase;
    const char *file;
    qint64 row;
    const char *expected;
};

// Tokens are filled in one after the other, and text put in by one is searched for those that come
// later. A base of x{RunningNo} becomes x5 because the number follows the file name, while {Date1}
// in a base stays because dates come before it. The number is the start plus the row, padded to
// the digits: start 7, row 2 and 3 digits give 009; "3.9" counts as 3 and gives 03.
const ExpansionCase kExpansions[] = {
    {"plain filename", "{Filename}", "", "", "1", 1, "As Is", "Report.pdf", 0, "Report.pdf"},
    {"no extension gets no dot", "{Filename}", "", "", "1", 1, "As Is", "README", 0, "README"},
    {"last dot splits", "{Filename}-x", "", "", "1", 1, "As Is", "archive.tar.gz", 0, "archive.tar-x.gz"},
    {"hidden file has no extension", "{Filename}", "", "", "1", 1, "As Is", ".bashrc", 0, ".bashrc"},
    {"all tokens", "{Prefix}{RunningNo}_{Filename}{Suffix}", "A-", "", "7", 3, "As Is", "x.txt", 2,
     "A-009_x.txt"},
    {"number never cut", "{RunningNo}", "", "", "12", 1, "As Is", "a.txt", 1, "13.txt"},
    {"no leading number counts as 0", "{RunningNo}", "", "", "abc", 1, "As Is", "a.txt", 2, "2.txt"},
    {"fraction cut", "{RunningNo}", "", "", "3.9", 2, "As Is", "a.txt", 0, "03.txt"},
    {"tokens in any case, twice", "{filename}{FILENAME}", "", "", "1", 1, "As Is", "a.b", 0, "aa.b"},
    {"unknown token stays", "{Foo}{Filename}", "", "", "1", 1, "As Is", "a.b", 0, "{Foo}a.b"},
    {"pattern trimmed, prefix not", " \n{Prefix}{Filename} \t", " p ", "", "1", 1, "As Is", "a.b", 0,
     " p a.b"},
    {"base with a later token gets it", "{Filename}", "", "", "5", 1, "As Is", "x{RunningNo}.b", 0, "x5.b"},
    {"base with an earlier token keeps it", "{Filename}", "", "", "1", 1, "As Is", "{Date1}.b", 0,
     "{Date1}.b"},
    {"prefix brings a later token", "{Prefix}", "{Suffix}", "S", "1", 1, "As Is", "a.b", 0, "S.b"},
    {"upper case takes the extension", "{Filename}", "", "", "1", 1, "All Uppercase", "Report.pdf", 0,
     "REPORT.PDF"},
    {"lower case", "{Filename}", "", "", "1", 1, "all lowercase", "ReP.PDF", 0, "rep.pdf"},
    {"title case by blanks", "{Filename}", "", "", "1", 1, "All Title Casing", "my OLD-report x.PDF", 0,
     "My Old-report X.pdf"},
    {"empty pattern keeps only the extension", "  ", "", "", "1", 1, "As Is", "a.pdf", 0, ".pdf"},
    {"date tokens", "{Date1}_{Date2}", "", "", "1", 1, "As Is", "a.jpg", 0, "2024-03-05_30.06.23 01-02.jpg"},
};

// Needs no state of its own; it only ties the table's row type to the test below.
class Expansion : public ::testing::TestWithParam<ExpansionCase>
{
};

TEST_P(Expansion, GivesTheName)
{
    const ExpansionCase &c = GetParam();
    RenameOptions options;
    options.filenameformat = QString::fromUtf8(c.pattern);
    options.prefix = QString::fromUtf8(c.prefix);
    options.suffix = QString::fromUtf8(c.suffix);
    options.startno = QString::fromUtf8(c.startno);
    options.noofdigits = c.digits;
    options.filecase = QString::fromUtf8(c.filecase);
    options.dateformat = "{YYYY}-{MM}-{DD}";
    // The blanks at both ends are there to be trimmed: the date comes out as "30.06.23 01-02",
    // with the blank in the middle kept.
    options.dateformat2 = " {DD}.{mm}.{yy} {hh}-{nn} ";
    // The first date is left at its default, creation, so a row with both tokens shows one date of
    // each kind.
    options.date2IsModification = true;
    const FileFacts file{QString::fromUtf8(c.file), kMarch5, kJune30};
    EXPECT_EQ(expandName(options, file, c.row), QString::fromUtf8(c.expected)) << c.what;
}

// Without this the parameterized test would have no rows to run on.
INSTANTIATE_TEST_SUITE_P(Patterns, Expansion, ::testing::ValuesIn(kExpansions));

TEST(DatePattern, FillsEveryFieldAndKeepsLiterals)
{
    // Minutes are {NN}, as {MM} is the month in either case: {mm} gives 03 here, not 07.
    EXPECT_EQ(expandDate("{YYYY}{MM}{DD}{HH}{NN}{SS}", kMarch5), "20240305140709");
    EXPECT_EQ(expandDate("{yy}/{mm} at {ss}", kMarch5), "24/03 at 09");
    EXPECT_EQ(expandDate("", kMarch5), "");
    // A file that gives no date leaves its fields empty.
    EXPECT_EQ(expandDate("x{YYYY}-{DD}", QDateTime()), "x-");
}

TEST(DatePattern, FollowsTheChosenDate)
{
    RenameOptions options;
    options.filenameformat = "{Date1}";
    options.dateformat = "{YYYY}";
    const FileFacts file{"a.txt", kMarch5, kJune30};
    // By default the first date is the creation date, 2024; the switch below turns the same token
    // to the modification date, 2023.
    EXPECT_EQ(expandName(options, file, 0), "2024.txt");
    options.date1IsModification = true;
    EXPECT_EQ(expandName(options, file, 0), "2023.txt");
}

TEST(RunningNumber, PadsButNeverCuts)
{
    // The width is a minimum: 7 gets fourteen zeros to fill 15 places, while 998 + 3 keeps all
    // four digits of 1001 at width 2. Leading blanks and text after the number are passed over, so
    // "  4 files" in row 1 gives 5.
    EXPECT_EQ(runningNumber("7", 0, 15), "000000000000007");
    EXPECT_EQ(runningNumber("998", 3, 2), "1001");
    EXPECT_EQ(runningNumber("  4 files", 1, 0), "5");
}

// zeropad() fills the whole text to ten characters, whatever it holds. padthis() does the same
// only if the text as a whole is a number, as -3 or 4.5; otherwise it fills each run of digits by
// itself, so 1.2.3 becomes three runs of ten. A blank in front is enough to make " 12" such other
// text. Neither shortens what is already longer than ten.
TEST(ZeroPadding, PadsToTenAndPadsEveryDigitRunOfOtherText)
{
    const struct {
        const char *text, *zeropadded, *padded;
    } cases[] = {
        {"", "0000000000", ""},
        {"7", "0000000007", "0000000007"},
        {"123456789", "0123456789", "0123456789"},
        {"12345678901", "12345678901", "12345678901"},
        {"-3", "00000000-3", "00000000-3"},
        {"4.5", "00000004.5", "00000004.5"},
        {"scan7b12", "00scan7b12", "scan0000000007b0000000012"},
        {"IMG_0042.jpg", "IMG_0042.jpg", "IMG_0000000042.jpg"},
        {"no digits", "0no digits", "no digits"},
        {"1.2.3", "000001.2.3", "0000000001.0000000002.0000000003"},
        {" 12", "0000000 12", " 0000000012"},
        {"page 12345678901", "page 12345678901", "page 12345678901"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zeropad(QString::fromUtf8(c.text)), QString::fromUtf8(c.zeropadded));
        EXPECT_EQ(padthis(QString::fromUtf8(c.text)), QString::fromUtf8(c.padded));
    }
}

TEST(CaseOnly, KeepsTheEditedNameForAsIs)
{
    QString name = "Edited Name.pdf";
    QString kept;
    // With true, the name as it stands is stored as the kept one before its case changes. Upper
    // case cannot be undone from the result, so "As Is" has to take the name back from there.
    changeCaseOnly(name, kept, true, "All Uppercase");
    EXPECT_EQ(name, "EDITED NAME.PDF");
    EXPECT_EQ(kept, "Edited Name.pdf");
    changeCaseOnly(name, kept, false, "As Is");
    EXPECT_EQ(name, "Edited Name.pdf");

    QString untouched = "Other.PDF";
    // A kept name of blanks counts as none; otherwise "As Is" would replace the file's name with
    // blanks.
    QString blank = "  ";
    changeCaseOnly(untouched, blank, false, "As Is");
    EXPECT_EQ(untouched, "Other.PDF");
}

TEST(SplitName, ExtensionNeedsSomethingOnBothSides)
{
    EXPECT_EQ(splitName("a.pdf").extension, "pdf");
    EXPECT_EQ(splitName("name.").extension, "");
    // The final dot stays in the base, and joining with an empty extension adds no dot, so
    // splitting and joining "name." gives the same name again.
    EXPECT_EQ(splitName("name.").base, "name.");
    EXPECT_EQ(splitName(".hidden").extension, "");
    EXPECT_EQ(joinName("a", ""), "a");
}

} // namespace
