/*
 * Holds the tables that drive how options are saved, restored and repaired, and the small
 * conversions for their stored text. SettingsStore walks storeKeys to save; to load, it runs the
 * first repairs, goes through restoreOrder looking up each name with findKey, and then runs the
 * second repairs. A table row ties a key to its control, its kind and a rule, so the store needs
 * no code of its own for single options. The tables are built at compile time and do not change,
 * which is why spans and pointers into them stay valid for the whole run.
 */
#include "settings/keytable.h"

#include <QMetaType>

#include <array>

namespace settings
{

namespace
{

using L = QLatin1StringView;

// Used directly where key and control have different names, as "fcprefix" and "prefix". The
// slider, component and source are fillers, since the kinds built here do not read them. The
// missing text is used when a stored value is absent or unusable; left empty, it means the control
// keeps what it shows. The store applies it to popups and slider pairs only, so giving it to
// another kind has no effect.
constexpr KeyRow row(const char *key, const char *control, Kind kind, StoreRule rule = StoreRule::Plain,
                     const char *missing = "")
{
    return KeyRow{L(key), L(control), L(), kind, 0, Source::Slider, rule, L(missing)};
}
// The key doubles as the control's name here and in the two helpers below, so renaming such a
// control also means giving up the short form, or its stored value is no longer found.
constexpr KeyRow popup(const char *key, StoreRule rule = StoreRule::Plain, const char *missing = "")
{
    return row(key, key, Kind::Popup, rule, missing);
}
constexpr KeyRow check(const char *key)
{
    return row(key, key, Kind::CheckBox);
}
constexpr KeyRow text(const char *key, StoreRule rule = StoreRule::Plain)
{
    return row(key, key, Kind::Text, rule);
}
// The key is also the name of the text field beside the slider. The source decides only what is
// saved, the slider's number or the field's text; restoring sets both. For "cquality" the missing
// text "70" puts 70 in the field and on its slider.
constexpr KeyRow pair(const char *key, const char *slider, Source source, StoreRule rule = StoreRule::Plain,
                      const char *missing = "")
{
    return KeyRow{L(key), L(key), L(slider), Kind::SliderPair, 0, source, rule, L(missing)};
}
// Three rows share one swatch, with component 0 for red, 1 for green and 2 for blue. FillsSwatch
// belongs on the row restored last, because the swatch is set right after that key. The store
// reuses one array for both colours: after a caption of (10, 20, 30), a Bates colour with only red
// stored as 200 becomes (200, 20, 30).
constexpr KeyRow colour(const char *key, const char *swatch, int component, StoreRule rule = StoreRule::Plain)
{
    return KeyRow{L(key), L(swatch), L(), Kind::ColourComponent, component, Source::Slider, rule, L()};
}

// This is the order of saving, which does not matter for the colours: Bates blue stands before
// green here, yet it is restored after it. Secret rows stay in the table so that saving removes
// their keys from the file. A stored percentage of "0" is read back as 75 through its rule. A
// popup with a missing text falls back to that row, so an absent "autodpi" selects row 6.
constexpr auto kStoreKeys = std::to_array<KeyRow>({
    popup("imageformat"),
    popup("colorformat"),
    popup("bwformat"),
    popup("jpegcolorspace", StoreRule::NoRowToZeroAfter),
    check("onefileonefolder"),
    text("combinefilename"),
    text("savein", StoreRule::NotRestored),
    check("keepsubfolderstructure"),
    check("colordepth48"),
    check("useforallmeta"),
    popup("resizingmethod"),
    popup("papersize"),
    text("picwidth"),
    text("picheight"),
    check("keepaspectratio"),
    pair("percentage", "percentageslider", Source::Slider, StoreRule::StoredZeroIs75),
    pair("quality", "qualityslider", Source::Slider),
    popup("dotperinch"),
    popup("tiffcompression"),
    text("copyrighttag"),
    popup("textfonttype", StoreRule::FontByName),
    popup("pdfversionnumber"),
    text("pdfcreatortag"),
    text("textcaption"),
    colour("textred", "textcaptioncolor", 0),
    colour("textgreen", "textcaptioncolor", 1),
    colour("textblue", "textcaptioncolor", 2, StoreRule::FillsSwatch),
    popup("textsize"),
    popup("textalignment"),
    popup("textappearon"),
    pair("texttransparency", "texttransparencyslider", Source::Slider),
    pair("watermarktransparency", "watermarktransparencyslider", Source::Slider),
    popup("watermarkalignment"),
    popup("watermarkappearon"),
    popup("watermarkresizeto"),
    text("watermarkxalignment"),
    text("watermarkyalignment"),
    text("textxalignment"),
    text("textyalignment"),
    popup("pdfcompressionlevel"),
    popup("pdfpasswordoptions"),
    text("pdfuserpassword", StoreRule::Secret),
    text("pdfmasterpassword", StoreRule::Secret),
    check("showuserpassword"),
    check("showmasterpassword"),
    text("pdfauthorname"),
    text("pdfsubject"),
    text("pdftitle"),
    text("pdfkeywords"),
    check("includeexif"),
    check("allowcopy"),
    check("allowprint"),
    check("allowannotation"),
    popup("zoomfactor"),
    text("singlenameformat"),
    popup("zeropadding"),
    check("keeptree"),
    text("savein1", StoreRule::NotRestored),
    popup("pdfversionnumber1"),
    popup("compressionlevel1"),
    text("batesstartnumber"),
    popup("batesnoofdigits"),
    text("batesprefix"),
    text("batessuffix"),
    popup("batesalignment"),
    popup("batesfonttype"),
    popup("batesfontsize"),
    colour("batesred", "batescolor", 0),
    colour("batesblue", "batescolor", 2, StoreRule::FillsSwatch),
    colour("batesgreen", "batescolor", 1),
    text("batessavein", StoreRule::NotRestored),
    popup("batespagemanipulation"),
    check("retaindates"),
    text("dateformat"),
    text("dateformat2"),
    check("dontmesswiththelist"),
    check("justcheckthefilecase"),
    check("restartnumber"),
    popup("filecase"),
    row("fcnoofdigits", "noofdigits", Kind::Popup),
    text("filenameformat"),
    popup("datetouse1"),
    popup("datetouse2"),
    row("fcprefix", "prefix", Kind::Text),
    row("fcsuffix", "suffix", Kind::Text),
    row("fcstartno", "startno", Kind::Text),
    row("autodpi", "autoDPI", Kind::Popup, StoreRule::Plain, "6"),
    row("autotiffcompression", "AutoTIFFCompression", Kind::Popup, StoreRule::Plain, "2"),
    check("Auto48BitColor"),
    pair("cquality", "ctiffjpgquality", Source::Field, StoreRule::Plain, "70"),
    row("autoafterprocessing", "AutoAfterProcessing", Kind::Popup),
    text("AutoHotFolder", StoreRule::NotRestored),
    text("autoMovetoFolder", StoreRule::NotRestored),
    text("autosavein", StoreRule::NotRestored),
});
// Changes with each row added or removed. A new key must also go into the restore order below,
// unless its rule is NotRestored.
static_assert(kStoreKeys.size() == 94);

// The caption colour is read before the Bates colour, and the Bates keys in the
// order red, green, blue, so that the Bates swatch is filled after its blue.
constexpr auto kRestoreOrder = std::to_array<L>({
    L("resizingmethod"),
    L("imageformat"),
    L("jpegcolorspace"),
    L("colorformat"),
    L("bwformat"),
    L("combinefilename"),
    L("keepsubfolderstructure"),
    L("colordepth48"),
    L("onefileonefolder"),
    L("papersize"),
    L("picwidth"),
    L("picheight"),
    L("keepaspectratio"),
    L("percentage"),
    L("quality"),
    L("dotperinch"),
    L("tiffcompression"),
    L("pdfpasswordoptions"),
    L("copyrighttag"),
    L("textcaption"),
    L("textred"),
    L("textgreen"),
    L("textblue"),
    L("batesstartnumber"),
    L("batesnoofdigits"),
    L("batesprefix"),
    L("batessuffix"),
    L("batesalignment"),
    L("batesfonttype"),
    L("batesfontsize"),
    L("batespagemanipulation"),
    L("batesred"),
    L("batesgreen"),
    L("batesblue"),
    L("textfonttype"),
    L("textsize"),
    L("textalignment"),
    L("pdfcompressionlevel"),
    L("pdfuserpassword"),
    L("pdfcreatortag"),
    L("pdfmasterpassword"),
    L("showuserpassword"),
    L("keeptree"),
    L("useforallmeta"),
    L("showmasterpassword"),
    L("pdfauthorname"),
    L("pdfsubject"),
    L("pdftitle"),
    L("pdfkeywords"),
    L("includeexif"),
    L("allowcopy"),
    L("allowprint"),
    L("allowannotation"),
    L("zoomfactor"),
    L("singlenameformat"),
    L("zeropadding"),
    L("textappearon"),
    L("watermarkxalignment"),
    L("watermarkyalignment"),
    L("textxalignment"),
    L("textyalignment"),
    L("texttransparency"),
    L("watermarkalignment"),
    L("watermarkappearon"),
    L("watermarkresizeto"),
    L("watermarktransparency"),
    L("pdfversionnumber"),
    L("pdfversionnumber1"),
    L("compressionlevel1"),
    L("retaindates"),
    L("dateformat"),
    L("dateformat2"),
    L("dontmesswiththelist"),
    L("justcheckthefilecase"),
    L("restartnumber"),
    L("filecase"),
    L("filenameformat"),
    L("fcnoofdigits"),
    L("datetouse1"),
    L("datetouse2"),
    L("fcprefix"),
    L("fcsuffix"),
    L("fcstartno"),
    L("autodpi"),
    L("autotiffcompression"),
    L("Auto48BitColor"),
    L("cquality"),
    L("autoafterprocessing"),
});
// The 94 keys less the 6 marked NotRestored. The two password keys are counted, although loading
// skips them. Only the number is checked: a misspelt name still compiles, is not found by findKey,
// and its option is then passed over in silence.
static_assert(kRestoreOrder.size() == 88);

// Applied after the caption fonts are added to their popup and before any key is read, so a font
// key that is missing finds a row already chosen. The caption font has no step in the later list;
// the Bates font is in both.
constexpr auto kStoreBefore = std::to_array<RepairStep>({
    rowWhenNone("textfonttype", "0"),
    rowWhenNone("batesfonttype", "0"),
});

// Shared by both date fields, so their fallbacks cannot drift apart.
constexpr const char *kDatePattern = "{YYYY}{MM}{DD}{HH}{NN}{SS}";

// The steps name controls, not keys: "startno" and "noofdigits" are stored under "fcstartno" and
// "fcnoofdigits". The steps that apply a rule stand after the rows they build on, with
// PdfVersionRule behind "pdfversionnumber", and ChangeFileName and CheckColorFormat behind
// "imageformat" and "colorformat". Keep that order when adding a step, or a rule may work from a
// popup without a row.
constexpr auto kStoreAfter = std::to_array<RepairStep>({
    repairStep(RepairStep::AppDataFolder),
    {RepairStep::TextWhenBlank, L("startno"), L("1"), L()},
    {RepairStep::TextWhenBlank, L("filenameformat"), L("{Filename}"), L()},
    {RepairStep::TextWhenBlank, L("dateformat"), L(kDatePattern), L()},
    {RepairStep::TextWhenBlank, L("dateformat2"), L(kDatePattern), L()},
    rowWhenNone("filecase", "0"),
    rowWhenNone("noofdigits", "3"),
    rowWhenNone("datetouse1", "0"),
    rowWhenNone("datetouse2", "0"),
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
    rowWhenNone("pdfversionnumber", "7"),
    {RepairStep::TextWhenZero, L("quality"), L("75"), L("qualityslider")},
    repairStep(RepairStep::PdfVersionRule),
    rowWhenNone("batesalignment", "0"),
    rowWhenNone("batesnoofdigits", "3"),
    rowWhenNone("batespagemanipulation", "0"),
    rowWhenNone("batesfontsize", "0"),
    rowWhenNone("batesfonttype", "0"),
    rowWhenNone("compressionlevel1", "0"),
    rowWhenNone("pdfversionnumber1", "0"),
    {RepairStep::TextWhenZero, L("percentage"), L("100"), L("percentageslider")},
    repairStep(RepairStep::ChangeFileName),
    repairStep(RepairStep::PasswordMasks),
    repairStep(RepairStep::CheckColorFormat),
});

} // namespace

std::span<const KeyRow> storeKeys()
{
    return kStoreKeys;
}

std::span<const QLatin1StringView> restoreOrder()
{
    return kRestoreOrder;
}

// Compares case-sensitively, so "autoDPI" does not find "autodpi". The result points into the
// table, hence the loop by reference, and is null for an unknown key, which callers must check.
const KeyRow *findKey(QAnyStringView key)
{
    for (const KeyRow &r : kStoreKeys) {
        if (QAnyStringView::equal(r.key, key))
            return &r;
    }
    return nullptr;
}

std::span<const RepairStep> storeRepairsBefore()
{
    return kStoreBefore;
}

std::span<const RepairStep> storeRepairsAfter()
{
    return kStoreAfter;
}

// Independent of the user's locale, with no group separators: 1000 gives "1000" everywhere, so a
// file written under one language reads back under another.
QString decimal(int value)
{
    return QString::number(value);
}

// True for empty text and for text of white space alone, such as a tab and a space.
bool isBlank(QStringView text)
{
    return text.trimmed().isEmpty();
}

// Gives the text only when the value really is a string; toString alone would also turn numbers
// and other kinds into text. An absent key arrives as an invalid value and gives nullopt. In the
// INI format an unquoted comma makes a list, so such a hand-edited line is refused as well. An
// empty string is a valid result and differs from nullopt: it clears a text field, where nullopt
// leaves it alone.
std::optional<QString> storedText(const QVariant &value)
{
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> storedBool(const QVariant &value)
{
    // The INI file carries no types, so a box saved as a bool is read from disk as the text "true"
    // or "false". A value that is still a bool is taken directly.
    if (value.isValid() && value.typeId() == QMetaType::Bool)
        return value.toBool();
    const auto text = storedText(value);
    if (!text)
        return std::nullopt;
    if (text->compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text->compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    // Other text, such as "1" or "yes", is not guessed at; the box then keeps the state it has.
    return std::nullopt;
}

} // namespace settings
