// The number text, its font metrics and where the number lands on a page.

#include "bates/fontmetrics.h"
#include "bates/numbertext.h"
#include "bates/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace bates;

namespace
{

// The digit count is a minimum width: 1234567 with 4 digits keeps all seven. A minus sign is not
// counted, so -5 with 3 digits becomes -005.
TEST(BatesNumberText, PadsToTheDigitCountAndNeverCuts)
{
    // The last row is the smallest qint64, whose magnitude does not fit in a qint64, so padding
    // must not depend on simply negating the number.
    const struct {
        qint64 number, digits;
        const char *expected;
    } cases[] = {
        {1, 6, "000001"},
        {1234567, 4, "1234567"},
        {0, 4, "0000"},
        {999999, 6, "999999"},
        {999999999999999, 12, "999999999999999"},
        {7, 0, "7"},
        {-5, 3, "-005"},
        {std::numeric_limits<qint64>::min(), 4, "-9223372036854775808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(paddedNumber(c.number, c.digits), QString::fromLatin1(c.expected))
            << c.number << " with " << c.digits << " digits";
}

TEST(BatesNumberText, PrefixAndSuffixAreKeptAsTyped)
{
    EXPECT_EQ(numberText("ABC", 1, 6, ""), "ABC000001");
    // Spaces at either end belong to the text and must not be trimmed; only the number between
    // them is padded, 42 to 0042.
    EXPECT_EQ(numberText(" Doc-", 42, 4, " / x "), " Doc-0042 / x ");
}

TEST(BatesNumberText, WinAnsiCodesAndWhatCannotBeShown)
{
    EXPECT_EQ(toWinAnsi("A\u20ac\u00e9"), QByteArray("A\x80\xe9"));
    EXPECT_EQ(toWinAnsi("\u2013\u201c"), QByteArray("\x96\x93"));
    // One character without a code makes the whole conversion come back empty, so no text with
    // gaps is drawn. A tab counts as such a character.
    EXPECT_FALSE(toWinAnsi("Nr.\u6f22"));
    EXPECT_FALSE(toWinAnsi("a\tb"));
    // Each unshowable character is reported once, in order of first appearance. U+1F600 takes two
    // QChars in a QString and has to come out as one whole character.
    EXPECT_EQ(unshowableCharacters("a\u6f22b\U0001F600\u6f22\u00e9"), QString("\u6f22\U0001F600"));
    EXPECT_EQ(unshowableCharacters("Case \u00c9-"), QString());
}

TEST(BatesFonts, EveryPopupRowNamesItsStandardFace)
{
    const struct {
        const char *row, *face;
    } rows[] = {
        {"Courier", "Courier"},
        {"Courier Bold", "Courier-Bold"},
        {"Courier Bold Oblique", "Courier-BoldOblique"},
        {"Helvetica", "Helvetica"},
        {"Helvetica Bold", "Helvetica-Bold"},
        {"Helvetica Oblique", "Helvetica-Oblique"},
        {"Helvetica Bold Oblique", "Helvetica-BoldOblique"},
        {"Times Roman", "Times-Roman"},
        {"Times Bold", "Times-Bold"},
        {"Times Italic", "Times-Italic"},
        {"Times Bold Italic", "Times-BoldItalic"},
    };
    for (const auto &r : rows) {
        // The row is looked up in capitals to show that case does not matter. The null check must
        // stop the test, as the face is dereferenced next.
        const StandardFace *face = faceNamed(QString::fromLatin1(r.row).toUpper());
        ASSERT_NE(face, nullptr) << r.row;
        EXPECT_STREQ(face->baseFont, r.face);
        // Ascent and descent are in thousandths of the font size, and descent is negative because
        // it lies below the baseline.
        EXPECT_GT(face->ascent, 600) << r.row;
        EXPECT_LT(face->descent, -150) << r.row;
    }
    // An unknown name gives a null pointer, not a substitute face, so a caller has to check before
    // using it.
    EXPECT_EQ(faceNamed("Arial"), nullptr);
}

TEST(BatesFonts, WidthsFollowTheStandardMetrics)
{
    // Widths every reader uses for these faces (thousandths of the size).
    const StandardFace &courier = *faceNamed("Courier");
    const StandardFace &helvetica = *faceNamed("Helvetica");
    const StandardFace &timesBold = *faceNamed("Times Bold");
    // Every Courier glyph is 600 wide: 9 characters x 600 / 1000 x size 10 = 54.
    EXPECT_DOUBLE_EQ(textWidth(courier, "ABC000001", 10), 54.0);
    EXPECT_DOUBLE_EQ(textWidth(helvetica, "0", 1000), 556.0);
    EXPECT_DOUBLE_EQ(textWidth(helvetica, "W", 1000), 944.0);
    // Widths are looked up by WinAnsi byte, the form toWinAnsi returns, so the euro is the single
    // byte 0x80.
    EXPECT_DOUBLE_EQ(textWidth(helvetica, "\x80", 1000), 556.0); // the euro sign
    EXPECT_DOUBLE_EQ(textWidth(timesBold, "M", 1000), 944.0);
    // The line runs from descent to ascent: (770 + 218) / 1000 x 20 = 19.76, with the baseline
    // 4.36 above its bottom.
    EXPECT_NEAR(lineHeight(helvetica, 20), 20 * (770 + 218) / 1000.0, 1e-9);
    EXPECT_NEAR(baselineOffset(helvetica, 20), 20 * 0.218, 1e-9);
}

const PageFrame letter{{0, 0, 612, 792}, std::nullopt, 0};
// The first three values are the text's width, its line height and the baseline's height above the
// line's bottom. The expected positions below are worked out from them.
const NumberMetrics number{60, 20.5, 4.5, 18};

// A right corner keeps 4 units between number and page edge, so x is 612 - 60 - 4 = 548; a left
// corner starts right at the edge.
TEST(BatesPlacement, CornersOfAnUprightPageWithoutPadding)
{
    const struct {
        Corner corner;
        double x, y; // lower-left of the number's line
    } cases[] = {
        {Corner::BottomLeft, 0, 0},
        {Corner::BottomRight, 612 - 60 - 4, 0},
        {Corner::TopLeft, 0, 792 - 20.5},
        {Corner::TopRight, 612 - 60 - 4, 792 - 20.5},
    };
    for (const auto &c : cases) {
        const auto p = placeNumber(letter, c.corner, Handling::None, number);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->drawsNumber);
        EXPECT_FALSE(p->boxesChanged);
        EXPECT_FALSE(p->content);
        EXPECT_FALSE(p->clip);
        // The table gives the bottom of the line, but text is drawn from its baseline, hence the
        // added 4.5: a top corner has 771.5 + 4.5 = 776.
        const Affine expected = Affine::translate(c.x, c.y + 4.5);
        EXPECT_DOUBLE_EQ(p->text.e, expected.e);
        EXPECT_DOUBLE_EQ(p->text.f, expected.f);
        // Taking the translation out must leave the identity; comparing e and f alone would miss a
        // turn or a scale.
        EXPECT_TRUE(Affine::translate(-p->text.e, -p->text.f).then(p->text).isIdentity())
            << "upright, unscaled";
    }
}

TEST(BatesPlacement, PaddingTheCornerGrowsBothBoxesOnTheNumbersSide)
{
    const auto top = placeNumber(letter, Corner::TopLeft, Handling::PadCorner, number);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->pad, 20);
    EXPECT_EQ(top->crop, (Box{0, 0, 612, 812}));
    EXPECT_EQ(top->media, (Box{0, 0, 612, 812}));
    // The clip stays at the old visible box, so content that lay beyond the page edge does not
    // show up in the added band.
    EXPECT_EQ(top->clip, (Box{0, 0, 612, 792}));
    EXPECT_FALSE(top->content); // the content stays where it was
    EXPECT_DOUBLE_EQ(top->text.f, 812 - 20.5 + 4.5);

    const auto bottom = placeNumber(letter, Corner::BottomRight, Handling::PadCorner, number);
    ASSERT_TRUE(bottom);
    // A bottom corner extends the box below zero instead of moving the content; the baseline is
    // then at -20 + 4.5 = -15.5.
    EXPECT_EQ(bottom->crop, (Box{0, -20, 612, 792}));
    EXPECT_DOUBLE_EQ(bottom->text.f, -20 + 4.5);
    EXPECT_DOUBLE_EQ(bottom->text.e, 612 - 64);
}

TEST(BatesPlacement, KeepingTheSizeScalesContentAndNumber)
{
    // Both axes shrink by the same factor, 762 / 792 or about 0.962, which frees a band 30 units
    // high on a page of unchanged size.
    const double s = (792 - 30) / 792.0;
    const auto bottom = placeNumber(letter, Corner::BottomLeft, Handling::PadKeepSize, number);
    ASSERT_TRUE(bottom);
    EXPECT_FALSE(bottom->boxesChanged);
    ASSERT_TRUE(bottom->content);
    EXPECT_NEAR(bottom->content->a, s, 1e-12);
    EXPECT_NEAR(bottom->content->d, s, 1e-12);
    // The content is lifted by the scaled pad, about 19.24, to clear the number below it.
    EXPECT_NEAR(bottom->content->f, s * 20, 1e-9);
    EXPECT_NEAR(bottom->text.a, s, 1e-12);
    EXPECT_NEAR(bottom->text.f, s * 4.5, 1e-9);

    // A Top corner: the content keeps the bottom, the number takes the freed
    // top band instead of covering the content.
    const auto top = placeNumber(letter, Corner::TopRight, Handling::PadKeepSize, number);
    ASSERT_TRUE(top);
    EXPECT_NEAR(top->content->f, 0, 1e-9);
    const double contentTop = s * 792;
    const double numberBottom = top->text.f - s * 4.5;
    // The scaled content ends at 762 and the number's line starts at about 772.3, so the two
    // cannot overlap.
    EXPECT_GE(numberBottom, contentTop);
    EXPECT_NEAR(numberBottom + s * 20.5, 792, 1e-9);
    // The number is placed against the scaled content's right edge, so its 4 unit margin shrinks
    // too.
    EXPECT_NEAR(top->text.e, s * (612 - 64), 1e-9);
}

TEST(BatesPlacement, TurnedPagesAreStampedUprightAsShown)
{
    // Lower-left corner of the shown page in user space, and the text's
    // direction there, for each rotation of a 612 x 792 page.
    const struct {
        int rotate;
        Affine text;
    } cases[] = {
        {0, {1, 0, 0, 1, 0, 4.5}},
        {90, {0, 1, -1, 0, 612 - 4.5, 0}},
        {180, {-1, 0, 0, -1, 612, 792 - 4.5}},
        {270, {0, -1, 1, 0, 4.5, 792}},
        {-90, {0, -1, 1, 0, 4.5, 792}},
        {450, {0, 1, -1, 0, 612 - 4.5, 0}},
        {45, {1, 0, 0, 1, 0, 4.5}},
    };
    // Rotations are taken modulo 360, so -90 acts as 270 and 450 as 90; 45 is no quarter turn and
    // counts as 0. At 90 the shown lower-left corner is (612, 0) in user space and text runs up
    // the y axis, so the baseline offset comes off x: 612 - 4.5 = 607.5.
    for (const auto &c : cases) {
        const auto p = placeNumber({{0, 0, 612, 792}, std::nullopt, c.rotate}, Corner::BottomLeft,
                                   Handling::None, number);
        ASSERT_TRUE(p);
        for (const auto &[got, want] : {std::pair{p->text.a, c.text.a},
                                        {p->text.b, c.text.b},
                                        {p->text.c, c.text.c},
                                        {p->text.d, c.text.d},
                                        {p->text.e, c.text.e},
                                        {p->text.f, c.text.f}})
            EXPECT_NEAR(got, want, 1e-9) << "rotation " << c.rotate;
    }
}

TEST(BatesPlacement, TheVisibleBoxIsTheCropBoxWithinTheMediaBox)
{
    const struct {
        Box media;
        std::optional<Box> crop;
        Box visible;
    } cases[] = {
        {{0, 0, 612, 792}, Box{50, 60, 562, 742}, {50, 60, 562, 742}},
        {{612, 792, 0, 0}, std::nullopt, {0, 0, 612, 792}},             // inverted
        {{0, 0, 612, 792}, Box{562, 742, 50, 60}, {50, 60, 562, 742}},  // inverted crop
        {{0, 0, 612, 792}, Box{-10, -10, 700, 900}, {0, 0, 612, 792}},  // larger crop
        {{0, 0, 612, 792}, Box{700, 800, 900, 1000}, {0, 0, 612, 792}}, // crop outside
    };
    // Corners may come in either order and are sorted first. The crop box is then cut to the media
    // box, and one that misses it entirely is ignored in favour of the media box.
    for (const auto &c : cases)
        EXPECT_EQ(visibleBox({c.media, c.crop, 0}), c.visible);

    // Corners are those of the visible box, not the media box: the number starts at x 50 with its
    // baseline at 60 + 4.5.
    const auto p =
        placeNumber({{0, 0, 612, 792}, Box{50, 60, 562, 742}, 0}, Corner::BottomLeft, Handling::None, number);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->text.e, 50);
    EXPECT_DOUBLE_EQ(p->text.f, 60 + 4.5);
}

TEST(BatesPlacement, PagesWithoutRoomAreRefusedAndUnknownCornersDrawNothing)
{
    EXPECT_FALSE(placeNumber({{0, 0, 612, 0}, std::nullopt, 0}, Corner::TopLeft, Handling::None, number));
    EXPECT_FALSE(placeNumber({{5, 5, 5, 9}, std::nullopt, 0}, Corner::TopLeft, Handling::None, number));
    // Keeping the size takes 30 units from the height, which leaves nothing of a page 30 high.
    // Padding the corner enlarges the page instead, so the same page is accepted below.
    EXPECT_FALSE(
        placeNumber({{0, 0, 612, 30}, std::nullopt, 0}, Corner::TopLeft, Handling::PadKeepSize, number));
    EXPECT_TRUE(
        placeNumber({{0, 0, 612, 30}, std::nullopt, 0}, Corner::TopLeft, Handling::PadCorner, number));

    // An unknown corner is still a successful placement, unlike a page without room: nothing is
    // drawn, and the boxes stay as they are even though padding was asked for.
    const auto none = placeNumber(letter, cornerNamed(""), Handling::PadCorner, number);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->drawsNumber);
    EXPECT_FALSE(none->boxesChanged);
    EXPECT_EQ(cornerNamed("bottom RIGHT"), Corner::BottomRight);
    // Corner names ignore case but not stray spaces.
    EXPECT_EQ(cornerNamed("Bottom Right "), Corner::None);
    EXPECT_EQ(handlingOfRow(7), Handling::None);
}

} // namespace
