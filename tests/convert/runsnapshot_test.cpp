/*
 * Checks how convert::applyRunControls turns the texts, list rows and ticks of a RunControls into
 * the RunOptions of a run. Most cases change a few controls, pass them through snapshot() under
 * the current policy and look at the members that result. The last tests start from options that
 * already hold values, to show which members are left alone, and compare the current policy with
 * the earlier one. The table of pdfVersionCode closes the file, since the earlier policy stores
 * such a code where the current one stores the row.
 */
#include "convert/runsnapshot.h"

#include <functional>
#include <gtest/gtest.h>

using convert::RunControls;

namespace
{

// One row of the table test: set edits fresh controls, and check holds its own expectations about
// the options made from them. The name goes into the trace, because a failure inside check would
// not otherwise tell which row it belongs to.
struct SnapshotCase {
    const char *name;
    std::function<void(RunControls &)> set;
    std::function<void(const RunOptions &)> check;
};

// Starts from default controls and default options each time, so a case sees its own changes and
// nothing from the case before it.
RunOptions snapshot(const std::function<void(RunControls &)> &set)
{
    RunControls controls;
    set(controls);
    RunOptions options;
    convert::applyRunControls(controls, options, convert::SnapshotPolicy::current());
    return options;
}

} // namespace

TEST(RunSnapshot, ControlValuesBecomeTheRunsOptions)
{
    // The first rows cover the name pattern. A pattern of blanks gives the default; one without a
    // page or running number gets " {PageNo}" added at its end, and the token is recognised in any
    // case. The pattern is not trimmed first, so " out " ends up with two spaces before the token.
    const SnapshotCase cases[] = {
        {"blank pattern", [](RunControls &c) { c.singlenameformat = "   "; },
         [](const RunOptions &o) { EXPECT_EQ(o.msinglenameformat, "{filename} {pageno}"); }},
        {"filename token alone gets a page number", [](RunControls &c) { c.singlenameformat = "{Filename}"; },
         [](const RunOptions &o) { EXPECT_EQ(o.msinglenameformat, "{Filename} {PageNo}"); }},
        {"running number in any case stays", [](RunControls &c) { c.singlenameformat = "scan {RUNNINGno}"; },
         [](const RunOptions &o) { EXPECT_EQ(o.msinglenameformat, "scan {RUNNINGno}"); }},
        {"spaces kept around other text", [](RunControls &c) { c.singlenameformat = " out "; },
         [](const RunOptions &o) { EXPECT_EQ(o.msinglenameformat, " out  {PageNo}"); }},
        {"numbers are the leading number cut toward zero",
         [](RunControls &c) {
             // Reading stops at the first character that does not belong to the number: "800px"
             // gives 800 and "12.9" gives 12. A text with no leading number, empty or "abc", gives
             // 0, and a minus sign is kept.
             c.picwidth = "800px";
             c.picheight = "12.9";
             c.textxalignment = "";
             c.textyalignment = "abc";
             c.watermarkxalignment = "-7";
         },
         [](const RunOptions &o) {
             EXPECT_EQ(o.mpicwidth, 800);
             EXPECT_EQ(o.mpicheight, 12);
             EXPECT_EQ(o.mtextxpad, 0);
             EXPECT_EQ(o.mtextypad, 0);
             EXPECT_EQ(o.mwaterxpad, -7);
         }},
        {"caption transparency gives percent and opacity", [](RunControls &c) { c.texttransparency = "25"; },
         [](const RunOptions &o) {
             // The opacity is what the transparency leaves over: 1 - 25 / 100 = 0.75.
             EXPECT_EQ(o.mtexttransparencyp, 25);
             EXPECT_DOUBLE_EQ(o.mtexttransparency, 0.75);
         }},
        {"fractional transparency keeps its fraction in the opacity",
         [](RunControls &c) { c.texttransparency = "12.5"; },
         [](const RunOptions &o) {
             // The percent member is cut to 12, but the opacity comes from the uncut 12.5: 1 -
             // 0.125 = 0.875. Working from the cut value would give 0.88.
             EXPECT_EQ(o.mtexttransparencyp, 12);
             EXPECT_DOUBLE_EQ(o.mtexttransparency, 0.875);
         }},
        {"As Is resolution", [](RunControls &c) { c.dotperinch = "as is"; },
         [](const RunOptions &o) { EXPECT_EQ(o.mdotperinch, 0); }},
        {"300 resolution", [](RunControls &c) { c.dotperinch = "300"; },
         [](const RunOptions &o) { EXPECT_EQ(o.mdotperinch, 300); }},
        {"passwords and metadata are trimmed, other texts are not",
         [](RunControls &c) {
             // Only the ends are trimmed; the space inside the password stays.
             c.pdfuserpassword = "  open sesame ";
             c.pdfmasterpassword = " m ";
             c.pdftitle = " T ";
             c.pdfcreatortag = " C ";
             c.textcaption = " caption ";
             c.copyrighttag = " (c) ";
             c.savein = " /out/ ";
             c.combinefilename = " Combine.pdf ";
         },
         [](const RunOptions &o) {
             EXPECT_EQ(o.mpdfuserpassword, "open sesame");
             EXPECT_EQ(o.mpdfmasterpassword, "m");
             EXPECT_EQ(o.mpdftitle, "T");
             EXPECT_EQ(o.mpdfcreator, "C");
             EXPECT_EQ(o.mtextcaption, " caption ");
             EXPECT_EQ(o.mcopyrighttag, " (c) ");
             EXPECT_EQ(o.msavein, " /out/ ");
             EXPECT_EQ(o.mcombinefilename, " Combine.pdf ");
             // One control fills both names, so they have to agree down to the outer spaces.
             EXPECT_EQ(o.mmultitiffilename, o.mcombinefilename);
         }},
        {"sliders, rows and ticks",
         [](RunControls &c) {
             c.percentageslider = 40;
             c.qualityslider = 85;
             // The row and the text of this control travel separately, into mwatermarksize and
             // mwatermarksizep.
             c.watermarkresizetoRow = 3;
             c.watermarkresizeto = "50%";
             // Under the current policy the row itself is stored, so 7 stays 7 and is not turned
             // into a version code.
             c.pdfversionnumberRow = 7;
             c.textsize = "14";
             c.zoomfactor = "3";
             c.zeropadding = "4";
             c.colordepth48 = true;
             c.allowannotation = true;
         },
         [](const RunOptions &o) {
             EXPECT_EQ(o.mpercentage, 40);
             EXPECT_EQ(o.mquality, 85);
             EXPECT_EQ(o.mwatermarksize, 3);
             EXPECT_EQ(o.mwatermarksizep, "50%");
             EXPECT_EQ(o.mpdfversionnumber, 7);
             EXPECT_EQ(o.mtextsize, 14);
             EXPECT_EQ(o.mzoomfactor, 3);
             EXPECT_EQ(o.mzeropadding, 4);
             EXPECT_TRUE(o.mcolordepth48);
             EXPECT_TRUE(o.mallowannotation);
         }},
    };
    for (const SnapshotCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(snapshot(c.set));
    }
}

// Every row of the compression list, set on the control, reaches the run as
// its code; the codes are written out here, not read from the table.
TEST(RunSnapshot, EveryCompressionRowBecomesItsCode)
{
    // The whole text has to match a row, though its case does not matter. Anything else, the empty
    // text included, gives 1, the code of "None": "LZW Grey" does not fall back to the 5 of "LZW".
    // The separate 55 keeps "LZW Grayscale" apart from plain LZW.
    const std::pair<const char *, qint64> rows[] = {
        {"None", 1},           {"CCITT G4", 4}, {"CCITT G3", 3},  {"LZW", 5},     {"LZW Grayscale", 55},
        {"Packbits", 32773},   {"JPEG", 7},     {"CCITT RLE", 2}, {"Deflate", 8}, {"PACKBITS", 32773},
        {"lzw grayscale", 55}, {"ccitt g4", 4}, {"", 1},          {"Zip", 1},     {"LZW Grey", 1},
    };
    for (const auto &[text, code] : rows) {
        // The capture makes its own copy of text, because a structured binding cannot be captured
        // by its plain name before C++20.
        const RunOptions options = snapshot([text = text](RunControls &c) { c.tiffcompression = text; });
        EXPECT_EQ(options.mtiffcompression, code) << text;
    }
}

TEST(RunSnapshot, TheCaptionColourAndTheCustomModeTextAreLeftAlone)
{
    // Both members are filled beforehand, so default controls written over them would show.
    RunOptions options;
    options.mtextred = 10;
    options.extractcolorbwtext = "mode";
    convert::applyRunControls(RunControls{}, options, convert::SnapshotPolicy::current());
    EXPECT_EQ(options.mtextred, 10);
    EXPECT_EQ(options.extractcolorbwtext, "mode");
}

// The two switches of the earlier snapshot, on the same controls: the version
// as its code (marked so) and five members left as they were; every other
// member is the same under both policies.
TEST(RunSnapshot, TheEarlierPolicyDiffersOnlyInVersionCodeAndFiveKeptMembers)
{
    // Row and text are set together because the policies use different ones: the current policy
    // stores row 2, the earlier one stores 5, the code of "PDF 1.5".
    RunControls c;
    c.pdfversionnumberRow = 2;
    c.pdfversionnumber = "PDF 1.5";
    c.pdfcreatortag = "Scanner";
    c.watermarkresizeto = "Same Size As Page";
    c.watermarkresizetoRow = 10;
    c.keeptree = true;
    c.jpegcolorspace = "Grayscale";
    c.allowannotation = true;
    c.textcaption = "caption";
    // These values differ from what the controls above would give, so a member that was written
    // can be told from one that was kept.
    RunOptions sentinels;
    sentinels.mpdfcreator = "kept creator";
    sentinels.mwatermarksizep = "kept size";
    sentinels.mkeeptree = false;
    sentinels.mjpegcolorspace = "kept space";
    sentinels.mallowannotation = false;

    RunOptions current = sentinels, earlier = sentinels;
    convert::applyRunControls(c, current, convert::SnapshotPolicy::current());
    convert::applyRunControls(c, earlier, convert::SnapshotPolicy::earlier());
    EXPECT_EQ(current.mpdfversionnumber, 2);
    EXPECT_FALSE(current.mpdfversioniscode);
    EXPECT_EQ(earlier.mpdfversionnumber, 5);
    EXPECT_TRUE(earlier.mpdfversioniscode);
    EXPECT_EQ(current.mpdfcreator, "Scanner");
    EXPECT_EQ(current.mwatermarksizep, "Same Size As Page");
    EXPECT_TRUE(current.mkeeptree);
    EXPECT_EQ(current.mjpegcolorspace, "Grayscale");
    EXPECT_TRUE(current.mallowannotation);
    EXPECT_EQ(earlier.mpdfcreator, "kept creator");
    EXPECT_EQ(earlier.mwatermarksizep, "kept size");
    EXPECT_FALSE(earlier.mkeeptree);
    EXPECT_EQ(earlier.mjpegcolorspace, "kept space");
    EXPECT_FALSE(earlier.mallowannotation);

    // Nothing else differs.
    earlier.mpdfversionnumber = current.mpdfversionnumber;
    earlier.mpdfversioniscode = current.mpdfversioniscode;
    earlier.mpdfcreator = current.mpdfcreator;
    earlier.mwatermarksizep = current.mwatermarksizep;
    earlier.mkeeptree = current.mkeeptree;
    earlier.mjpegcolorspace = current.mjpegcolorspace;
    earlier.mallowannotation = current.mallowannotation;
    EXPECT_EQ(earlier.mtextcaption, "caption");
    // The earlier policy still writes the watermark row, although it leaves the watermark text as
    // it was.
    EXPECT_EQ(earlier.mwatermarksize, 10);
    // The seven known differences, two for the version and five kept members, have just been
    // levelled. Whatever else the comparison covers must therefore already agree, and a new member
    // that depends on the policy has to be added to the list above.
    EXPECT_TRUE(earlier == current);
}

TEST(RunSnapshot, VersionCodesOfTheVersionRows)
{
    // Case does not matter here either. "As Is" and the empty text share code 4 with "PDF 1.4", so
    // the code alone does not tell which of them was chosen.
    const std::pair<const char *, qint64> codes[] = {
        {"As Is", 4},     {"PDF 1.4", 4},   {"pdf 1.5", 5},   {"PDF 2.0", 8},   {"PDF/X-4", 15},
        {"PDF/A 1a", 16}, {"PDF/A 1b", 14}, {"PDF/A 2a", 17}, {"PDF/A 3u", 22}, {"", 4},
    };
    for (const auto &[text, code] : codes)
        EXPECT_EQ(convert::pdfVersionCode(text), code) << text;
}
