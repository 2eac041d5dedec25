/*
 * Holds two constant tables, the keys of a profile and the repairs that follow loading, and hands
 * them out as views and row pointers. A key read from a file goes through findProfileKey() to its
 * row, and profileBinding() leads from that row to the control and kind in the preferences table.
 * The tables never change, so what is returned stays valid for the whole run and nobody frees it.
 */
#include "settings/profiletable.h"

#include <array>

namespace settings
{

namespace
{

using L = QLatin1StringView;

// The row keeps views of key and blank, not copies, so both have to be string literals or text
// that lives as long as the table.
constexpr ProfileRow p(int position, const char *key, ProfileRule rule = ProfileRule::Plain,
                       const char *blank = "")
{
    return ProfileRow{position, L(key), rule, L(blank)};
}

// The number is not the index in this array: the two rows with 0 shift what follows them, so
// quality has position 16 but index 17. A row added in the middle means renumbering those after
// it. The last argument goes with BlankGives: a blank cquality, for instance, gives 70.
constexpr auto kProfileKeys = std::to_array<ProfileRow>({
    p(1, "onefileonefolder"),
    p(2, "keeptree"),
    p(3, "version", ProfileRule::Version),
    p(4, "imageformat"),
    p(0, "colorformat"),
    p(0, "bwformat"),
    p(5, "combinefilename", ProfileRule::NamePattern),
    p(6, "savein", ProfileRule::Folder),
    p(7, "keepsubfolderstructure"),
    p(8, "useforallmeta"),
    p(9, "resizingmethod"),
    p(10, "papersize"),
    p(11, "picwidth"),
    p(12, "picheight"),
    p(13, "pdfversionnumber"),
    p(14, "keepaspectratio"),
    p(15, "percentage", ProfileRule::SliderFirst),
    p(16, "quality"),
    p(17, "dotperinch"),
    p(18, "textappearon"),
    p(19, "tiffcompression"),
    p(20, "textfonttype"),
    p(21, "copyrighttag"),
    p(22, "textcaption"),
    p(23, "textred"),
    p(24, "textgreen"),
    p(25, "textblue"),
    p(26, "textsize"),
    p(27, "textalignment"),
    p(28, "texttransparency"),
    p(29, "watermarktransparency"),
    p(30, "watermarkappearon"),
    p(31, "watermarkresizeto"),
    p(32, "watermarkalignment"),
    p(33, "watermarkxalignment"),
    p(34, "watermarkyalignment"),
    p(35, "textxalignment"),
    p(36, "textyalignment"),
    p(37, "pdfcompressionlevel"),
    p(38, "pdfpasswordoptions"),
    p(39, "pdfuserpassword", ProfileRule::Password),
    p(40, "pdfmasterpassword", ProfileRule::Password),
    p(41, "showuserpassword"),
    p(42, "colordepth48"),
    p(43, "showmasterpassword"),
    p(44, "pdfauthorname"),
    p(45, "pdfsubject"),
    p(46, "pdftitle"),
    p(47, "pdfkeywords"),
    p(48, "pdfcreatortag"),
    p(49, "includeexif"),
    p(50, "allowcopy"),
    p(51, "allowprint"),
    p(52, "allowannotation"),
    p(53, "zoomfactor"),
    p(54, "singlenameformat", ProfileRule::NamePattern),
    p(55, "zeropadding"),
    p(56, "retaindates"),
    p(57, "compressionlevel1", ProfileRule::Ignored),
    p(58, "pdfversionnumber1", ProfileRule::Ignored),
    p(59, "jpegcolorspace"),
    p(60, "batesstartnumber", ProfileRule::BlankKeeps),
    p(61, "batesnoofdigits", ProfileRule::BlankKeeps),
    p(62, "batesprefix"),
    p(63, "batessuffix"),
    p(64, "batesalignment", ProfileRule::BlankKeeps),
    p(65, "batesfonttype", ProfileRule::BlankKeeps),
    p(66, "batesfontsize", ProfileRule::BlankKeeps),
    p(67, "batespagemanipulation", ProfileRule::BlankKeeps),
    p(68, "batessavein", ProfileRule::Ignored),
    p(69, "batesred"),
    p(70, "batesgreen"),
    p(71, "batesblue"),
    p(72, "autodpi", ProfileRule::BlankGives, "6"),
    p(73, "autotiffcompression", ProfileRule::BlankGives, "2"),
    p(74, "autoafterprocessing", ProfileRule::BlankGives, "0"),
    p(75, "Auto48BitColor"),
    p(76, "cquality", ProfileRule::BlankGives, "70"),
});

// The order matters near the end: pdfversionnumber gets its row 4 before PdfVersionRule works from
// the row shown. compressionlevel1 and pdfversionnumber1 are repaired although loading ignores
// their values. A quality text of 0 becomes 75 and moves qualityslider to 75, while an empty text
// is left alone by that step.
constexpr auto kProfileAfter = std::to_array<RepairStep>({
    rowWhenNone("watermarkalignment", "0"),
    rowWhenNone("textalignment", "0"),
    rowWhenNone("watermarkresizeto", "0"),
    rowWhenNone("imageformat", "0"),
    rowWhenNone("colorformat", "0"),
    rowWhenNone("bwformat", "0"),
    rowWhenNone("resizingmethod", "0"),
    rowWhenNone("papersize", "0"),
    rowWhenNone("dotperinch", "0"),
    rowWhenNone("textappearon", "0"),
    rowWhenNone("tiffcompression", "0"),
    rowWhenNone("pdfcompressionlevel", "0"),
    rowWhenNone("textsize", "0"),
    rowWhenNone("zoomfactor", "0"),
    rowWhenNone("zeropadding", "3"),
    {RepairStep::TextWhenEmpty, L("picwidth"), L("0"), L()},
    {RepairStep::TextWhenEmpty, L("picheight"), L("0"), L()},
    rowWhenNone("pdfversionnumber1", "0"),
    rowWhenNone("compressionlevel1", "0"),
    rowWhenNone("pdfversionnumber", "4"),
    {RepairStep::TextWhenZero, L("quality"), L("75"), L("qualityslider")},
    {RepairStep::TextWhenZero, L("percentage"), L("80"), L("percentageslider")},
    repairStep(RepairStep::PdfVersionRule),
    repairStep(RepairStep::ChangeFileName),
    repairStep(RepairStep::PasswordMasks),
});

} // namespace

std::span<const ProfileRow> profileKeys()
{
    return kProfileKeys;
}

const ProfileRow *findProfileKey(QStringView key)
{
    for (const ProfileRow &r : kProfileKeys) {
        // AUTO48BITCOLOR finds the row spelled Auto48BitColor. The first match wins, so no two
        // rows may differ in case alone.
        if (r.key.compare(key, Qt::CaseInsensitive) == 0)
            return &r;
    }
    return nullptr;
}

const KeyRow *profileBinding(const ProfileRow &row)
{
    if (row.rule == ProfileRule::Version)
        return nullptr;
    // findKey() wants the exact spelling, so the lookup uses the row's own key and not the text
    // from a file. A key that the preferences table lacks gives nullptr as well.
    return findKey(row.key);
}

std::span<const RepairStep> profileRepairsAfter()
{
    return kProfileAfter;
}

} // namespace settings
