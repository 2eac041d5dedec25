// The one reading of numbers in text, as every option field, list cell and
// stored value uses it.
#include "platform/textnumber.h"

#include <QString>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace
{

struct NumberCase {
    const char *text; // UTF-8
    double value;
    qint64 integer;
    int small;
};

constexpr qint64 kInt64Limit = 9000000000000000000LL;

const NumberCase kCases[] = {
    // Plain numbers and what may stand before and after them.
    {"", 0, 0, 0},
    {"abc", 0, 0, 0},
    {"7", 7, 7, 7},
    {"40", 40, 40, 40},
    {"-1", -1, -1, -1},
    {"+5", 5, 5, 5},
    {"00", 0, 0, 0},
    {"12abc", 12, 12, 12},
    {"75%", 75, 75, 75},
    {"  12 pages", 12, 12, 12},
    {"  8", 8, 8, 8},
    {"\t8", 8, 8, 8},
    {"\n5", 5, 5, 5},
    {"\u00a05", 5, 5, 5},
    // Fractions are cut toward zero.
    {"2.7", 2.7, 2, 2},
    {"2.9", 2.9, 2, 2},
    {"12.9", 12.9, 12, 12},
    {"-2.7", -2.7, -2, -2},
    {"-3.7", -3.7, -3, -3},
    {".5", 0.5, 0, 0},
    {"-.5", -0.5, 0, 0},
    {"5.", 5, 5, 5},
    {"1.2.3", 1.2, 1, 1},
    // The value is a double first: a fraction beyond its precision rounds.
    {"5.99999999999999999999", 6, 6, 6},
    // Nothing but signed decimals.
    {"-", 0, 0, 0},
    {"+.", 0, 0, 0},
    {"- 3", 0, 0, 0},
    {"--5", 0, 0, 0},
    {"0x10", 0, 0, 0},
    {"1e3", 1, 1, 1},
    {"1E-2", 1, 1, 1},
    {"1e999", 1, 1, 1},
    {"1,5", 1, 1, 1},
    {"\u0663", 0, 0, 0}, // ARABIC-INDIC DIGIT THREE
    {"\uff15", 0, 0, 0}, // FULLWIDTH DIGIT FIVE
    {"inf", 0, 0, 0},
    // The whole-number forms stop at their limits.
    {"99999999999", 99999999999.0, 99999999999LL, INT_MAX},
    {"-99999999999", -99999999999.0, -99999999999LL, INT_MIN},
    {"99999999999999", 99999999999999.0, 99999999999999LL, INT_MAX},
    {"2147483648", 2147483648.0, 2147483648LL, INT_MAX},
    {"-2147483649", -2147483649.0, -2147483649LL, INT_MIN},
    {"99999999999999999999999", 1e23, kInt64Limit, INT_MAX},
};

} // namespace

TEST(TextNumber, LeadingNumberOfATextInAllItsForms)
{
    for (const NumberCase &c : kCases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_DOUBLE_EQ(platform::leadingValue(text), c.value) << c.text;
        EXPECT_EQ(platform::leadingInteger(text), c.integer) << c.text;
        EXPECT_EQ(platform::leadingInt(text), c.small) << c.text;
    }
}

// A number longer than a double holds reads as infinity and stops at the
// limits of the whole-number forms, rather than reading as 0.
TEST(TextNumber, NumbersBeyondADoubleSaturate)
{
    const QString huge = QString(400, u'9');
    EXPECT_TRUE(std::isinf(platform::leadingValue(huge)));
    EXPECT_GT(platform::leadingValue(huge), 0);
    EXPECT_EQ(platform::leadingInteger(huge), kInt64Limit);
    EXPECT_EQ(platform::leadingInt(huge), INT_MAX);
    EXPECT_EQ(platform::leadingInteger(QString("-" + huge + ".5")), -kInt64Limit);
    EXPECT_EQ(platform::leadingInt(QString(" -" + huge)), INT_MIN);
    // Too small for a double is 0.
    EXPECT_EQ(platform::leadingValue(QString("0." + QString(400, u'0') + "1")), 0);
}

TEST(TextNumber, NumericTestTakesTheWholeText)
{
    const std::pair<const char16_t *, bool> cases[] = {
        {u"12", true},  {u"2.7", true}, {u"-3", true}, {u".5", true}, {u"", false},      {u" 2", false},
        {u"2 ", false}, {u"2a", false}, {u".", false}, {u"-", false}, {u"1.2.3", false}, {u"1e3", false},
    };
    for (const auto &[text, numeric] : cases)
        EXPECT_EQ(platform::isNumeric(text), numeric) << QString::fromUtf16(text).toStdString();
}
