// Saving the options at Start and close and restoring them at launch.
//
// Without FOLVANE_TEST_KEYRING the program cuts itself off from any session bus,
// so no Secret Service answers; the keyring test of extra.cmake runs it again
// inside its own session bus with a gnome-keyring daemon and that variable set.
#include "app/appdata.h"
#include "formroot.h"
#include "platform/secrets.h"
#include "settings/domain.h"
#include "settings/gui/passwordkeeper.h"
#include "settings/gui/settingsstore.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>

#include <unistd.h>

using namespace settings;

namespace
{

// Runs the saving and restoring of options against form trees built by formroot and a preferences
// file on disk. Most cases set controls or write raw INI text, call savesettings or loadsettings,
// and compare the controls or the file with what is expected. The cases share the preferences
// path, which init() clears before each of them, and the process environment. Passwords take
// another path: they go to the Secret Service and are answered later, so cases that depend on them
// go through launch() and waitForPending() before they compare.
bool withKeyring()
{
    return qEnvironmentVariableIsSet("FOLVANE_TEST_KEYRING");
}

// Takes raw bytes, so that a case can write content QSettings itself would not produce. The folder
// is made first because opening a file for writing does not create missing folders. The file is
// closed when the function returns, so a following load sees the whole content. A failed QVERIFY
// here marks the test failed but returns from this function alone.
void writePreferences(const QByteArray &content)
{
    QDir().mkpath(QFileInfo(preferencesPath()).absolutePath());
    QFile file(preferencesPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Reads past QSettings, so that text is found whatever key or section it stands under. A file that
// cannot be opened gives the same empty array as an empty file.
QByteArray preferencesBytes()
{
    QFile file(preferencesPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the form in which formroot::stateOf reports a plain text control: 75 gives "text '75'".
// Masked password fields carry another prefix and are written out where they are expected.
QString expectedText(const QString &text)
{
    return QStringLiteral("text '%1'").arg(text);
}

// Restores as the window's opening does, and waits until the Secret Service
// has answered (or failed) for the passwords.
void launch(formroot::Root &root)
{
    // This returns while the passwords may still be on their way, hence the wait on the keeper
    // that belongs to the same widget.
    SettingsStore::loadsettings(root.widget.get(), root.helpers());
    // The macro keeps the event loop running between its checks, which an asynchronous answer
    // needs in order to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!PasswordKeeper::of(root.widget.get())->reading(), 10000);
}

// What the Secret Service holds now; nullopt when it does not answer.
std::optional<QHash<QString, QString>> keptPasswords()
{
    // Empty until the callback has run, which keeps "no answer yet" apart from an answer that says
    // the service is unavailable.
    std::optional<platform::secrets::ReadResult> read;
    platform::secrets::readAll(secretService(), {"pdfuserpassword", "pdfmasterpassword"}, 3000, nullptr,
                               [&](const platform::secrets::ReadResult &result) { read = result; });
    // The order of the two conditions matters: read is dereferenced after the wait has confirmed
    // that it holds a value. An available service without either password therefore gives an empty
    // hash, not nullopt.
    if (!QTest::qWaitFor([&] { return read.has_value(); }, 10000) || !read->available)
        return std::nullopt;
    return read->values;
}

} // namespace

// Qt Test runs the private slots as cases, in the order they are declared. A slot ending in _data
// supplies the rows for the slot of the same name, and init() runs before each row, not just
// before each function.
class SettingsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to happen before the first case connects to the bus. The socket named here does not
        // exist, so a connection attempt fails instead of reaching the keyring of whoever runs the
        // tests.
        if (!withKeyring())
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/folvane-test-bus");
        // The caption font popup is filled from the installed families. Without fonts the font
        // cases would fail later for a reason that is hard to recognise.
        QVERIFY(!QFontDatabase::families().isEmpty());
    }

    void init()
    {
        // Both removals are needed because one row of the damaged-file test puts a folder at this
        // path, which QFile::remove does not take away. The Secret Service is not cleared here, so
        // passwords kept by one case can still be there in the next.
        QFile::remove(preferencesPath());
        QDir(preferencesPath()).removeRecursively();
    }

    void everyKeySurvivesARestart()
    {
        auto saved = formroot::make();
        // The form is launched before its controls are changed, so that the popups filled by
        // loading, such as the caption fonts, already have their rows when setDistinct gets the
        // form.
        launch(*saved);
        formroot::setDistinct(saved->widget.get());
        SettingsStore::savesettings(saved->widget.get());
        // The passwords may still be being written when savesettings returns. Without this wait
        // the second form could ask for them too early.
        QVERIFY(platform::secrets::waitForPending(10000));

        auto restored = formroot::make();
        launch(*restored);

        QWidget *a = saved->widget.get();
        QWidget *b = restored->widget.get();
        // Walks the store's own key table, so a key added there is compared here without a change
        // to this test, as long as its kind has a branch below.
        for (const KeyRow &key : storeKeys()) {
            const QString control(key.control);
            const QByteArray what = QString(key.key).toUtf8();
            switch (key.kind) {
            case Kind::Popup:
                if (key.rule == StoreRule::FontByName) {
                    // Compared by text and not by row, since this popup is stored by font name and
                    // the row is free to differ between two lists.
                    QCOMPARE(b->findChild<QComboBox *>(control)->currentText(),
                             a->findChild<QComboBox *>(control)->currentText());
                } else {
                    QVERIFY2(formroot::stateOf(b, control) == formroot::stateOf(a, control), what);
                }
                break;
            case Kind::CheckBox:
            case Kind::ColourComponent:
                // A colour component has no control of its own state: red, green and blue name the
                // same colour control, so its whole colour is compared once for each of the three
                // keys.
                QVERIFY2(formroot::stateOf(b, control) == formroot::stateOf(a, control), what);
                break;
            case Kind::Text: {
                const QString text = ControlAccess(b).text(key.control).value();
                QString expected = ControlAccess(a).text(key.control).value();
                // Two sorts of text are expected to come back empty: those the table marks as not
                // restored, such as the folders, and passwords when no Secret Service runs to keep
                // them.
                if (key.rule == StoreRule::NotRestored || (key.rule == StoreRule::Secret && !withKeyring()))
                    expected.clear();
                QVERIFY2(text == expected, what + ": " + text.toUtf8());
                break;
            }
            case Kind::SliderPair: {
                const QString slider(key.slider);
                // A slider and its field share one stored number, and key.source says which of the
                // two supplies it on saving. After the restore both have to show that number, even
                // if they differed when saved.
                const int value = key.source == Source::Slider
                                      ? a->findChild<QSlider *>(slider)->value()
                                      : a->findChild<QLineEdit *>(control)->text().toInt();
                QCOMPARE(formroot::stateOf(b, slider), QStringLiteral("slider %1").arg(value));
                QCOMPARE(formroot::stateOf(b, control), expectedText(QString::number(value)));
                break;
            }
            }
        }
    }

    // Looks at the file itself. A round trip through save and load would still pass if both sides
    // changed the stored form together, while files already on users' disks would no longer be
    // understood.
    void theFileHoldsTheStoredForms()
    {
        auto root = formroot::make();
        QWidget *w = root->widget.get();
        // Clears the popup's selection; no row is stored as the text -1, not left out.
        root->find<QComboBox>("imageformat")->setCurrentIndex(-1);
        root->find<QLineEdit>("combinefilename")->setText(QString());
        // Blanks at the ends and a comma are what an INI file loses unless the value is quoted:
        // the reader trims unquoted blanks and splits at an unquoted comma.
        root->find<QLineEdit>("textcaption")->setText("  blanks kept, and a comma  ");
        root->find<QPlainTextEdit>("filenameformat")->setPlainText("{Filename}\n{Counter}");
        root->find<QSlider>("qualityslider")->setValue(20);
        // Slider and field now disagree, 20 against 55, so the 20 expected in the file below shows
        // that the slider is the source for this pair.
        root->find<QLineEdit>("quality")->setText("55"); // typed, not yet taken by the slider
        root->find<QCheckBox>("keeptree")->setChecked(true);
        root->find<QLineEdit>("pdfuserpassword")->setText("user secret");
        root->find<QLineEdit>("pdfmasterpassword")->setText("master secret");
        SettingsStore::savesettings(w);

        const QSettings prefs(preferencesPath(), QSettings::IniFormat);
        QStringList expectedKeys;
        for (const KeyRow &key : storeKeys()) {
            // Password keys are left out of the expected list, so the comparison of the two lists
            // also fails if one of them reaches the file.
            if (key.rule != StoreRule::Secret)
                expectedKeys << QString(key.key);
        }
        QStringList keys = prefs.allKeys();
        // Both lists are sorted because the order of keys is not part of what is checked.
        keys.sort();
        expectedKeys.sort();
        QCOMPARE(keys, expectedKeys);
        // Values read from an INI file come back as strings, so numbers and Booleans are compared
        // as text too.
        QCOMPARE(prefs.value("imageformat"), QVariant("-1"));
        QCOMPARE(prefs.value("combinefilename"), QVariant(""));
        QCOMPARE(prefs.value("textcaption"), QVariant("  blanks kept, and a comma  "));
        QCOMPARE(prefs.value("filenameformat"), QVariant("{Filename}\n{Counter}"));
        QCOMPARE(prefs.value("quality"), QVariant("20"));
        QCOMPARE(prefs.value("keeptree"), QVariant("true"));
        // This form was not launched and its colours were not touched, so the component values
        // come from the form as it was built.
        QCOMPARE(prefs.value("textred"), QVariant("255"));
        QCOMPARE(prefs.value("batesgreen"), QVariant("251"));
        QCOMPARE(prefs.value("savein"), QVariant(""));
        QCOMPARE(prefs.value("textfonttype"), QVariant("Courier"));
        const QByteArray raw = preferencesBytes();
        // Both passwords set above contain this word, so one search of the raw bytes covers them
        // under whatever key they might appear.
        QVERIFY(!raw.contains("secret"));
        QVERIFY(!QSettings(preferencesPath(), QSettings::IniFormat).contains("pdfuserpassword"));
        QVERIFY(!raw.contains("\npdfuserpassword=") && !raw.contains("\npdfmasterpassword="));
    }

    // Loads one form with nothing stored and compares it with an untouched one. The table lists
    // the controls that loading is expected to set; a difference in another control fails the
    // test, so a new repair has to be entered there.
    void anEmptyDomainGivesTheFormWithItsRepairs()
    {
        auto form = formroot::make();
        auto root = formroot::make();
        // Removes the whole application folder, not just the file, so that the last check shows
        // that loading makes the folder again.
        QDir(appdata::folder()).removeRecursively();
        SettingsStore::loadsettings(root->widget.get(), root->helpers());

        // Maps a control's name to its state after loading. The slider pairs appear twice, once
        // for the field and once for the slider, because both have to end on the same number.
        const QHash<QString, QString> changed = {
            {"textcaptioncolor", "#000000"},
            {"batescolor", "#000000"},
            {"cquality", expectedText("70")},
            {"ctiffjpgquality", "slider 70"},
            {"quality", expectedText("75")},
            {"qualityslider", "slider 75"},
            {"percentage", expectedText("100")},
            {"percentageslider", "slider 100"},
            {"pdfuserpassword", "masked text ''"},
            {"pdfmasterpassword", "masked text ''"},
            {"dateformat", expectedText("{YYYY}{MM}{DD}{HH}{NN}{SS}")},
            {"dateformat2", expectedText("{YYYY}{MM}{DD}{HH}{NN}{SS}")},
        };
        const QStringList before = formroot::snapshot(form->widget.get());
        const QStringList after = formroot::snapshot(root->widget.get());
        // Compared first because the loop below uses the positions of one list to index the other.
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            // A snapshot line reads "name: state", so the part before the first separator is the
            // control's name: "quality: text '75'" gives "quality".
            const QString name = before[i].section(": ", 0, 0);
            const QString expected = changed.contains(name) ? name + ": " + changed[name] : before[i];
            QCOMPARE(after[i], expected);
        }
        QVERIFY(QFileInfo(appdata::folder()).isDir());
    }

    // Each row holds lines for the General section, the control to look at and the state expected
    // after loading. A line break inside the text adds a second key, which is how rules that join
    // two options are reached. An empty text stands for a missing key.
    void storedValuesAreRepaired_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char *name, const QByteArray &stored, const char *control,
                            const QString &state) {
            QTest::newRow(name) << stored << QString(control) << state;
        };
        const QString date = expectedText("{YYYY}{MM}{DD}{HH}{NN}{SS}");
        // Popups: no row, fractions, texts that are no number, rows the popup lacks.
        row("no row gets the table's row", "imageformat=-1", "imageformat", "row 0");
        // Here -1 is a legitimate choice and has to survive; the same value in the row above is
        // replaced by row 0. The rows that follow fix for which popups no row is repaired, and to
        // which row.
        row("no row kept: watermarkappearon", "watermarkappearon=-1", "watermarkappearon", "row -1");
        row("no row kept: pdfpasswordoptions", "pdfpasswordoptions=-1", "pdfpasswordoptions", "row -1");
        row("no row kept: autodpi", "autodpi=-1", "autoDPI", "row -1");
        row("no row kept: autoafterprocessing", "autoafterprocessing=-1", "AutoAfterProcessing", "row -1");
        row("no row kept: caption font", "textfonttype=-1", "textfonttype", "row -1");
        row("no row repaired: Bates font", "batesfonttype=-1", "batesfonttype", "row 0");
        row("no row repaired at once: jpegcolorspace", "jpegcolorspace=-1", "jpegcolorspace", "row 0");
        row("no row: zeropadding", "zeropadding=-1", "zeropadding", "row 3");
        row("no row: renaming digits", "fcnoofdigits=-1", "noofdigits", "row 3");
        row("no row: Bates digits", "batesnoofdigits=-1", "batesnoofdigits", "row 3");
        row("no row: PDF version", "pdfversionnumber=-1", "pdfversionnumber", "row 7");
        // Fractions are cut, not rounded: 2.7 gives row 2, where rounding would give 3. Text that
        // is no number gives row 0.
        row("fraction", "textsize=2.7", "textsize", "row 2");
        row("no number", "textsize=abc", "textsize", "row 0");
        // A row the popup lacks is not treated like -1: 9 and -5 lead to row 2, whereas -1 leads
        // to row 3 for this same popup.
        row("row beyond the popup is missing", "batesnoofdigits=9", "batesnoofdigits", "row 2");
        row("row below -1 is missing", "batesnoofdigits=-5", "batesnoofdigits", "row 2");
        // Too large for a 32-bit int, so a plain conversion that wrapped round could land on an
        // unrelated row.
        row("huge row is missing", "batesnoofdigits=99999999999999", "batesnoofdigits", "row 2");
        row("missing automator resolution", "", "autoDPI", "row 6");
        row("automator resolution beyond the popup", "autodpi=49", "autoDPI", "row 6");
        row("missing automator compression", "", "AutoTIFFCompression", "row 2");
        row("caption font by name", "textfonttype=Times", "textfonttype", "row 2");
        // A number in place of a name is read as a row. The list starts with Courier, Helvetica
        // and Times, so 1 selects Helvetica, just as the name Times selects row 2 above.
        row("caption font by an earlier row index", "textfonttype=1", "textfonttype", "row 1");
        row("caption font not installed", "textfonttype=No Such Font", "textfonttype", "row 0");
        // The PDF-version rule.
        row("PDF/A allows copying", "pdfversionnumber=9\nallowcopy=false", "allowcopy", "checked");
        row("PDF/A allows printing", "pdfversionnumber=9\nallowprint=false", "allowprint", "checked");
        row("PDF/A needs no passwords", "pdfversionnumber=9\npdfpasswordoptions=2", "pdfpasswordoptions",
            "row 0");
        row("PDF 1.7 keeps the permissions", "pdfversionnumber=4\nallowcopy=false", "allowcopy", "unchecked");
        // Depends on the order of two steps: -1 is first repaired to row 7, and the PDF-version
        // rule then sees that row and allows printing. With the rule run first, the stored false
        // would remain.
        row("no PDF version repaired to PDF/A", "pdfversionnumber=-1\nallowprint=false", "allowprint",
            "checked");
        // Check boxes: only Booleans.
        row("check box true", "keeptree=true", "keeptree", "checked");
        row("check box in capitals", "keeptree=TRUE", "keeptree", "checked");
        // Neither yes nor 0 counts as a Boolean, so the box keeps its checked state. Reading 0 as
        // false would clear it.
        row("check box yes is missing", "allowannotation=yes", "allowannotation", "checked");
        row("check box number is missing", "allowannotation=0", "allowannotation", "checked");
        row("keys are case-sensitive", "auto48bitcolor=true", "Auto48BitColor", "unchecked");
        row("automator colour key", "Auto48BitColor=true", "Auto48BitColor", "checked");
        // Texts.
        row("text of another type is missing", "combinefilename=@Rect(1 2 3 4)", "combinefilename",
            expectedText("Combine.pdf"));
        // The reader makes a list of two strings from an unquoted comma. The quoted form in the
        // next row stays a single string and is restored.
        row("unquoted list is missing", "textcaption=a, b", "textcaption", expectedText(""));
        row("quoted comma text", "textcaption=\"a, b\"", "textcaption", expectedText("a, b"));
        // The quotes keep the blanks, which the reader would trim otherwise, so the value really
        // arrives as blanks and not as an empty text.
        row("blank first number", "fcstartno=\"   \"", "startno", expectedText("1"));
        row("blank pattern", "filenameformat=", "filenameformat", expectedText("{Filename}"));
        row("blank date pattern", "dateformat=\" \"", "dateformat", date);
        row("blank second date pattern", "dateformat2=", "dateformat2", date);
        // Empty and blank differ for the sizes: an empty one becomes 0, while a single blank is
        // left as stored.
        row("empty width", "picwidth=", "picwidth", expectedText("0"));
        row("a blank width stays", "picheight=\" \"", "picheight", expectedText(" "));
        row("folders are not restored", "savein=/tmp\nAutoHotFolder=/tmp", "savein", expectedText(""));
        row("automator folders are not restored", "AutoHotFolder=/tmp", "AutoHotFolder", expectedText(""));
        row("password in clear from an earlier version", "pdfuserpassword=old", "pdfuserpassword",
            "masked text ''");
        row("Show box unmasks", "showmasterpassword=true", "pdfmasterpassword", "text ''");
        // Sliders and their fields.
        row("quality 0", "quality=0", "quality", expectedText("75"));
        row("quality 0 moves the slider", "quality=0", "qualityslider", "slider 75");
        // A stored 0 gives 75 here, but a missing percentage gives 100, so the two situations must
        // not be folded into one.
        row("percentage stored 0", "percentage=0", "percentage", expectedText("75"));
        row("percentage missing", "", "percentageslider", "slider 100");
        row("percentage beyond the slider", "percentage=150", "percentage", expectedText("100"));
        row("transparency", "texttransparency=33.9", "texttransparencyslider", "slider 33");
        row("automator quality", "cquality=55", "ctiffjpgquality", "slider 55");
        row("automator quality missing", "", "cquality", expectedText("70"));
        // Colours.
        row("components out of range", "textred=300\ntextgreen=-4\ntextblue=abc", "textcaptioncolor",
            "#ff0000");
        row("Bates colour", "batesred=1\nbatesgreen=2\nbatesblue=3", "batescolor", "#010203");
        // Red and blue are missing for Bates and come from the caption: 10 is 0a, the stored green
        // 200 is c8 and 30 is 1e, hence #0ac81e.
        row("Bates takes the caption's missing components",
            "textred=10\ntextgreen=20\ntextblue=30\nbatesgreen=200", "batescolor", "#0ac81e");
        row("no colour keys give black", "", "batescolor", "#000000");
    }

    void storedValuesAreRepaired()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, control);
        QFETCH(QString, expected);
        // Keys in the General section are the ones QSettings gives without a section prefix, the
        // form in which the store asks for them.
        writePreferences("[General]\n" + stored + "\n");
        auto root = formroot::make();
        SettingsStore::loadsettings(root->widget.get(), root->helpers());
        // Compared without turning the event loop first, so the repairs have to be complete when
        // loadsettings returns.
        QCOMPARE(formroot::stateOf(root->widget.get(), control), expected);
    }

    // The file-case box must show its stored check mark while its enabled state follows the
    // restored keep box. The rows vary the keep box before loading because a check box signals a
    // change when its state really differs.
    void fileCaseLeftAsStoredButDisabled_data()
    {
        QTest::addColumn<bool>("keepBefore"); // "Keep the New Filenames As They Are" before the restore
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("caseChecked");
        QTest::addColumn<bool>("caseEnabled");
        // The form's own state: the keep box reports no change when restored.
        QTest::newRow("clear on the form, stored clear")
            << false << QByteArray("dontmesswiththelist=false\njustcheckthefilecase=true") << true << false;
        // Going from checked to clear does emit the signal, so code connected to it runs during
        // the restore and must not clear the stored check mark of the other box.
        QTest::newRow("checked before, stored clear")
            << true << QByteArray("dontmesswiththelist=false\njustcheckthefilecase=true") << true << false;
        QTest::newRow("stored checked") << false << QByteArray("dontmesswiththelist=true\njustcheckthefilecase=true")
                                        << true << true;
        QTest::newRow("stored clear, case clear")
            << false << QByteArray("dontmesswiththelist=false\njustcheckthefilecase=false") << false << false;
    }

    void fileCaseLeftAsStoredButDisabled()
    {
        QFETCH(bool, keepBefore);
        QFETCH(QByteArray, stored);
        QFETCH(bool, caseChecked);
        QFETCH(bool, caseEnabled);
        writePreferences("[General]\n" + stored + "\n");
        auto root = formroot::make();
        // Has to come before loading, since it decides whether restoring the keep box is a change.
        root->find<QCheckBox>("dontmesswiththelist")->setChecked(keepBefore);
        SettingsStore::loadsettings(root->widget.get(), root->helpers());
        QCOMPARE(root->find<QCheckBox>("justcheckthefilecase")->isChecked(), caseChecked);
        QCOMPARE(root->find<QCheckBox>("justcheckthefilecase")->isEnabled(), caseEnabled);
    }

    void damagedFilesNeverStopTheLaunch_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("asFolder");
        // The row expected after loading. The value for "not checked" is -2 because -1 already
        // means a popup without a selection.
        QTest::addColumn<int>("imageformatRow");
        QByteArray garbage;
        // Gives the same bytes on every run. The factor is odd, so 256 steps pass through all byte
        // values, and 4096 bytes hold each of them 16 times; the first three are 0, 239 and 222.
        for (int i = 0; i < 4096; ++i)
            garbage += char((i * 7919) % 256);
        QTest::newRow("empty") << QByteArray() << false << 0;
        QTest::newRow("binary") << garbage << false << 0;
        QTest::newRow("binary, then a good section") << garbage + "\n[General]\nimageformat=3\n"
                                                     << false << 3;
        QTest::newRow("not UTF-8") << QByteArray("[General]\ntextcaption=\xff\xfe\x80\nimageformat=3\n")
                                   << false << 3;
        // What an unterminated quote swallows is the file reader's business (-2: not checked).
        QTest::newRow("unterminated quote")
            << QByteArray("[General]\ntextcaption=\"abc\nimageformat=3\n") << false << -2;
        QTest::newRow("line without =") << QByteArray("[General]\njust words\nimageformat=3\n") << false << 3;
        // QSettings exposes this key as Other/imageformat, so the plain name is missing and row 0
        // results.
        QTest::newRow("other section only") << QByteArray("[Other]\nimageformat=3\n") << false << 0;
        // The value is 2 shifted left by 20, which makes 2,097,152 bytes; it gives the limit on
        // processor time something to measure.
        QTest::newRow("huge value") << "[General]\ntextcaption=" + QByteArray(2 << 20, 'x') +
                                           "\nimageformat=3\n"
                                    << false << 3;
        QTest::newRow("a folder in its place") << QByteArray() << true << 0;
    }

    void damagedFilesNeverStopTheLaunch()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, asFolder);
        QFETCH(int, imageformatRow);
        // The path is made as a folder, which can be neither read nor written as a file. init()
        // removes it again before the next row.
        if (asFolder)
            QVERIFY(QDir().mkpath(preferencesPath()));
        else
            writePreferences(content);
        auto root = formroot::make();
        // What loading and saving cost in processor time, which a busy machine
        // does not stretch as it does the clock.
        const double cpuBefore = testsupport::processCpuSeconds(int(::getpid()));
        SettingsStore::loadsettings(root->widget.get(), root->helpers());
        if (imageformatRow != -2)
            QCOMPARE(root->find<QComboBox>("imageformat")->currentIndex(), imageformatRow);
        // The repairs still ran.
        QCOMPARE(root->find<QLineEdit>("percentage")->text(), QStringLiteral("100"));
        // Saving over it does not fail either.
        SettingsStore::savesettings(root->widget.get());
        const double spent = testsupport::processCpuSeconds(int(::getpid())) - cpuBefore;
        // A negative first reading would make the difference meaningless, so it is checked
        // together with the limit. The five seconds cover one load and one save.
        QVERIFY2(cpuBefore >= 0 && spent < 5, QByteArray::number(spent));
    }

    void fontsAreListedOnceAndTheCaptionFontFoundByName()
    {
        auto root = formroot::make();
        SettingsStore::loadsettings(root->widget.get(), root->helpers());
        // The second load is deliberate: filling the popup again must not append the fonts a
        // second time.
        SettingsStore::loadsettings(root->widget.get(), root->helpers());
        auto *fonts = root->find<QComboBox>("textfonttype");
        QStringList listed;
        for (int i = 0; i < fonts->count(); ++i)
            listed << fonts->itemText(i);
        QCOMPARE(listed.mid(0, 3), (QStringList{"Courier", "Helvetica", "Times"}));
        // removeDuplicates returns how many entries it took out, so 0 means that the names were
        // already distinct.
        QCOMPARE(listed.removeDuplicates(), 0);
        QStringList expected = {"Courier", "Helvetica", "Times"};
        for (const QString &family : QFontDatabase::families()) {
            // Rebuilds the expected list independently: families with "al " anywhere in the name
            // are left out, in capitals or not, and so are repeats. A family named Formal Sans
            // would be dropped, one named Formal kept.
            if (!family.contains("al ", Qt::CaseInsensitive) && !expected.contains(family))
                expected << family;
        }
        QCOMPARE(listed, expected);
        // Requires at least one installed family after the three fixed names; otherwise the last
        // row chosen below would be one of those three.
        QVERIFY(listed.size() > 3);

        // The font is stored by name, so a list in another order still finds it.
        fonts->setCurrentIndex(fonts->count() - 1);
        const QString chosen = fonts->currentText();
        SettingsStore::savesettings(root->widget.get());
        auto next = formroot::make();
        // Put in before loading, so the fonts filled in afterwards stand one row lower than in the
        // saved form. A restore by row would select the wrong font.
        next->find<QComboBox>("textfonttype")->insertItem(0, "A Font Listed First");
        SettingsStore::loadsettings(next->widget.get(), next->helpers());
        QCOMPARE(next->find<QComboBox>("textfonttype")->currentText(), chosen);
        QCOMPARE(next->find<QComboBox>("textfonttype")->findText("A Font Listed First"), 0);
    }

    // The form's helpers leave their names in helperCalls, so one comparison of lists checks that
    // each ran, that none ran twice, and the order among them.
    void helpersRunOnceAfterTheKeys()
    {
        writePreferences("[General]\nimageformat=8\ncombinefilename=Merged.pdf\n");
        auto root = formroot::make();
        SettingsStore::loadsettings(root->widget.get(), root->helpers());
        QCOMPARE(root->helperCalls, (QStringList{"applyPdfVersionRule", "changefilenamebasedonimageformat",
                                                 "checkcolorformat"}));
        QVERIFY(root->find<QComboBox>("colorformat")->isEnabled());
    }

    void missingControlsAreSkipped()
    {
        // Builds a form with four controls. Saving them gives six keys, because the one colour
        // control supplies red, green and blue.
        auto few = formroot::make({"imageformat", "keeptree", "textcaption", "textcaptioncolor"});
        few->find<QComboBox>("imageformat")->setCurrentIndex(5);
        SettingsStore::savesettings(few->widget.get());
        QStringList keys = QSettings(preferencesPath(), QSettings::IniFormat).allKeys();
        keys.sort();
        QCOMPARE(keys,
                 (QStringList{"imageformat", "keeptree", "textblue", "textcaption", "textgreen", "textred"}));

        // This form lacks two controls whose keys are in the file, which covers the opposite
        // direction: a stored key without a control is passed over.
        auto again = formroot::make({"imageformat", "textcaptioncolor"});
        SettingsStore::loadsettings(again->widget.get(), again->helpers());
        QCOMPARE(again->find<QComboBox>("imageformat")->currentIndex(), 5);
        QCOMPARE(formroot::stateOf(again->widget.get(), "textcaptioncolor"), QStringLiteral("#ffffff"));
    }

    void passwordsAreNotKeptWithoutSecretService()
    {
        if (withKeyring())
            QSKIP("runs without a Secret Service");
        // A password left in the file in clear. The save below has to remove it as well as keep
        // the new ones out.
        writePreferences("[General]\npdfuserpassword=old secret\n");
        auto root = formroot::make();
        launch(*root);
        auto *status = new QPlainTextEdit(root->widget.get());
        status->setObjectName("statustext");
        status->setPlainText("earlier line");
        root->find<QLineEdit>("pdfuserpassword")->setText("user secret");
        root->find<QLineEdit>("pdfmasterpassword")->setText("master secret");
        root->find<QComboBox>("imageformat")->setCurrentIndex(4);
        // Deadlines far past every wait below: what ends within those waits
        // was refused at once, not given up at its deadline.
        const int readTimeoutMs = PasswordKeeper::readTimeoutMs,
                  writeTimeoutMs = PasswordKeeper::writeTimeoutMs;
        // The timeouts are static and outlast this case. The guard puts them back even when a
        // failed check returns early, and it captures the old values by copy.
        const auto restore = qScopeGuard([=] {
            PasswordKeeper::readTimeoutMs = readTimeoutMs;
            PasswordKeeper::writeTimeoutMs = writeTimeoutMs;
        });
        // One hour in milliseconds, far above the 10-second waits used here.
        PasswordKeeper::readTimeoutMs = PasswordKeeper::writeTimeoutMs = 3600 * 1000;
        SettingsStore::savesettings(root->widget.get());
        QVERIFY(!preferencesBytes().contains("secret"));
        // The refusal is said once, however often the options are saved.
        QTRY_COMPARE(status->toPlainText(), PasswordKeeper::notKeptLine() + "\nearlier line");
        SettingsStore::savesettings(root->widget.get());
        // Lets the second save finish before the comparison; a repeated message would otherwise
        // appear after the check had passed.
        QVERIFY(platform::secrets::waitForPending(10000));
        QCOMPARE(status->toPlainText(), PasswordKeeper::notKeptLine() + "\nearlier line");

        auto next = formroot::make();
        launch(*next);
        QCOMPARE(next->find<QLineEdit>("pdfuserpassword")->text(), QString());
        QCOMPARE(next->find<QLineEdit>("pdfmasterpassword")->text(), QString());
        // A refused password must not keep the other options from being saved.
        QCOMPARE(next->find<QComboBox>("imageformat")->currentIndex(), 4);
    }

    void passwordsAreKeptInTheSecretService()
    {
        if (!withKeyring())
            QSKIP("needs the keyring test's Secret Service");
        auto root = formroot::make();
        launch(*root);
        root->find<QLineEdit>("pdfuserpassword")->setText("user secret");
        // The blanks at both ends must survive the way into the service and back, because they are
        // part of the password.
        root->find<QLineEdit>("pdfmasterpassword")->setText(" master secret ");
        SettingsStore::savesettings(root->widget.get());
        QVERIFY(platform::secrets::waitForPending(10000));
        QVERIFY(!preferencesBytes().contains("secret"));
        // Asks the service directly, so a wrong write is told apart from a wrong restore in the
        // form below.
        const auto kept = keptPasswords();
        QVERIFY(kept);
        QCOMPARE(kept->value("pdfmasterpassword"), QStringLiteral(" master secret "));

        auto next = formroot::make();
        launch(*next);
        QCOMPARE(formroot::stateOf(next->widget.get(), "pdfuserpassword"), "masked text 'user secret'");
        QCOMPARE(next->find<QLineEdit>("pdfmasterpassword")->text(), QStringLiteral(" master secret "));

        // An emptied password is removed from the service.
        next->find<QLineEdit>("pdfuserpassword")->clear();
        SettingsStore::savesettings(next->widget.get());
        QVERIFY(platform::secrets::waitForPending(10000));
        const auto after = keptPasswords();
        QVERIFY(after);
        QVERIFY(!after->contains("pdfuserpassword"));
        // A third form confirms that removing one password leaves the other in place.
        auto third = formroot::make();
        launch(*third);
        QCOMPARE(third->find<QLineEdit>("pdfuserpassword")->text(), QString());
        QCOMPARE(third->find<QLineEdit>("pdfmasterpassword")->text(), QStringLiteral(" master secret "));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(SettingsStoreTest)
#include "tst_settingsstore.moc"
