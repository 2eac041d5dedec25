/*
 * Pins how typed page ranges are tidied and expanded, and which pages a page rule selects. Typed
 * text goes through checkrange, which fits it to a page count passed as text; getpages expands the
 * tidied cell and coversAllPages judges the result. threadgetpages is the run's own expansion and
 * differs from getpages on unreadable parts.
 */
#include "convert/pageranges.h"

#include <gtest/gtest.h>

using pageranges::checkrange;
using pageranges::getpages;
using pageranges::threadgetpages;
using Pages = std::vector<qint64>;

namespace
{
Pages upTo(qint64 last)
{
    Pages pages;
    for (qint64 p = 1; p <= last; ++p)
        pages.push_back(p);
    return pages;
}
} // namespace

TEST(PageRanges, RunExpansionFollowsTheTable)
{
    // A missing end reads as 0, so "-3" counts up from 0 and "3-" counts down to it. Order and
    // repeats survive, and "1-3-5" lists the shared 3 once.
    const struct {
        const char *text;
        Pages expected;
    } cases[] = {
        {"1-5", {1, 2, 3, 4, 5}},
        {"5-1", {5, 4, 3, 2, 1}},
        {"1,3,5-7", {1, 3, 5, 6, 7}},
        {"5-5", {5}},
        {"2 - 4", {2, 3, 4}},
        {"1-3-5", {1, 2, 3, 4, 5}},
        {"10-8,9", {10, 9, 8, 9}},
        {"1,1", {1, 1}},
        {"0", {0}},
        {"-3", {0, 1, 2, 3}},
        {"3-", {3, 2, 1, 0}},
        {"4,x", {4, 4}},
        {"x", {0}},
        {"a-b", {0}},
        {"1-500", upTo(500)},
        {"", {0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(threadgetpages(c.text), c.expected) << c.text;
}

TEST(PageRanges, TidyingAgainstTenPages)
{
    // Numbers are held within 1 to 10, and equal neighbours in a dash chain merge: "12-20" becomes
    // 10-10, then "10". A missing first end becomes 1, a missing last end 10. Repeats between
    // commas stay.
    const struct {
        const char *typed;
        const char *tidied;
    } cases[] = {
        {"3-7", "3-7"},   {"7-3", "7-3"},   {"5-5", "5"},       {"0", "1"},
        {"15", "10"},     {"12-20", "10"},  {"-3", "1-3"},      {"3-", "3-10"},
        {"a-b", "1-10"},  {"x", "1"},       {" 2 , 4 ", "2,4"}, {"1-3-5", "1-3-5"},
        {"3-1-3", "3-1"}, {"1-1-5", "1-5"}, {"", "1"},          {"1,,3", "1,1,3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(checkrange(c.typed, "10"), c.tidied) << c.typed;
}

TEST(PageRanges, TidyingWithoutAPageCountTurnsNumbersIntoZero)
{
    // With a count of 0, both ends of "1-5" drop to 0 and merge. The 1 that replaces unreadable
    // text is not lowered, hence "1" and "1-0".
    EXPECT_EQ(checkrange("1-5", "0"), "0");
    EXPECT_EQ(checkrange("x", "0"), "1");
    EXPECT_EQ(checkrange("a-b", "0"), "1-0");
    EXPECT_EQ(checkrange("1-5", "pages"), "0");
}

// The list's edit of a five-page row: the tidied cell and the all-pages flag.
TEST(PageRanges, ListEditOfAFivePageRow)
{
    const struct {
        const char *typed;
        const char *cell;
        bool allPages;
    } cases[] = {
        {"1-5", "1-5", true},    {"0-99", "1-5", true}, {"7", "5", false},
        {"2-2", "2", false},     {"5-2", "5-2", false}, {" 2 - 4 , 5 ", "2-4,5", false},
        {"1,5", "1,5", true},    {"abc", "1", false},   {"3-", "3-5", false},
        {"-3", "1-3", false},    {"2.7", "2", false},   {"1-3-5", "1-3-5", true},
        {"4-4-2", "4-2", false},
    };
    for (const auto &c : cases) {
        // "0-99" is first held to "1-5", which then expands to all five pages and sets the flag.
        const QString cell = checkrange(c.typed, "5");
        EXPECT_EQ(cell, c.cell) << c.typed;
        EXPECT_EQ(pageranges::coversAllPages(getpages(cell), 5), c.allPages) << c.typed;
    }
}

TEST(PageRanges, ListExpansionTakesTheLeadingNumberOfAnyPart)
{
    // An unreadable part gives 0 here, whereas threadgetpages repeats the number before it: "4,x"
    // gives 4, 4.
    EXPECT_EQ(getpages("3,abc"), (Pages{3, 0}));
    EXPECT_EQ(getpages("2-4,5"), (Pages{2, 3, 4, 5}));
    EXPECT_EQ(getpages("4-2"), (Pages{4, 3, 2}));
}

TEST(PageRanges, AHugeRangeStopsAtTheExpansionLimit)
{
    EXPECT_EQ(threadgetpages("1-999999999999").size(), pageranges::maxExpandedPages);
    // The limit is on the whole list, not on each part: the leading 5 counts towards it.
    EXPECT_EQ(getpages("5,1-999999999999").size(), pageranges::maxExpandedPages);
}

TEST(PageRules, EachRuleOnFirstOddEvenAndLastPages)
{
    // Rule names match regardless of case, and "Last Page" follows islast, not the page number. An
    // unknown or empty rule shows nothing.
    const struct {
        const char *rule;
        qint64 page;
        bool islast;
        bool shown;
    } cases[] = {
        {"Every Page", 4, false, true},
        {"first page", 1, false, true},
        {"First Page", 2, false, false},
        {"Last Page", 1, true, true},
        {"Last Page", 9, false, false},
        {"Even Pages", 2, false, true},
        {"Even Pages", 3, false, false},
        {"Odd Pages", 3, false, true},
        {"Odd Except First Page", 1, false, false},
        {"Odd Except First Page", 3, false, true},
        {"Every Page Except First Page", 1, false, false},
        {"Every Page Except First Page", 2, false, true},
        {"Top Left", 1, true, false},
        {"", 1, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pageranges::shouldshowon(c.rule, c.page, c.islast), c.shown)
            << c.rule << " page " << c.page;
}
