// Exporting the options to a settings profile and importing one.
#include "formroot.h"
#include "platform/apppaths.h"
#include "platform/gui/dialogs.h"
#include "settings/gui/profilecommands.h"
#include "settings/profiletable.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace settings;
using platform::dialogs::Request;

namespace
{

// Answers the dialogs as a user would and records what was asked.
struct User {
    QString saveAs; // the answer to a save dialog; empty: cancel
    QString open;   // the answer to an open dialog; empty: cancel
    // Messages are recorded here as well as file dialogs, so an empty list means nothing at all
    // was shown, and the last entry after a completed save or load may be its message.
    QList<Request> requests;
    QStringList messages;

    User()
    {
        // The responder is global and captures this, so a User has to stay at its address while
        // commands run. The answers are read at call time, which lets a test change saveAs or open
        // between two commands.
        platform::dialogs::setResponder([this](const Request &request) -> QVariant {
            requests << request;
            switch (request.kind) {
            case Request::Message:
                messages << request.text;
                return true;
            case Request::SaveFile:
                // An invalid QVariant stands for a cancelled dialog, so an empty path can't be
                // given as a real answer.
                return saveAs.isEmpty() ? QVariant() : QVariant(saveAs);
            case Request::OpenFiles:
                // The open dialog's answer is a list even for a single file.
                return open.isEmpty() ? QVariant() : QVariant(QStringList{open});
            default:
                return QVariant();
            }
        });
    }
    // Removes the lambda before the object it points to is gone; otherwise a later dialog would
    // call into a dead User.
    ~User() { platform::dialogs::setResponder({}); }
};

// The elements go in unescaped, so callers write XML escapes such as &#10; themselves and can also
// build deliberately malformed documents.
QByteArray profileDocument(const QByteArray &elements)
{
    return "<?xml version=\"1.0\"?><Folvane>" + elements + "</Folvane>";
}

// Missing folders are not created, so callers make them first. QVERIFY returns from this helper
// alone: a failed open marks the test as failed, but the caller still goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The children of the root as Python's XML parser sees them: "key=value" per
// element with exactly one attribute, anything else marked.
QStringList childrenWithPython(const QString &path)
{
    // The root's tag name comes out first, so index 0 of the result is the root and the children
    // start at 1. unicode_escape turns a line break inside a value into the two characters \n,
    // which keeps one output line per child. Whitespace text between elements would also be
    // reported as an unexpected node.
    const char *script =
        "import sys, xml.dom.minidom as m\n"
        "r = m.parse(sys.argv[1]).documentElement\n"
        "print(r.tagName)\n"
        "for c in r.childNodes:\n"
        "    if c.nodeType != c.ELEMENT_NODE or c.tagName != 'QV' or c.attributes.length != 1:\n"
        "        print('unexpected node')\n"
        "    else:\n"
        "        a = c.attributes.item(0)\n"
        "        print(a.name + '=' + a.value.encode('unicode_escape').decode())\n";
    const auto result = testsupport::runTool("python3", {"-c", script, path});
    // The failure becomes an entry of the list, so the caller's comparison fails and shows
    // Python's error text.
    if (!result.ok())
        return {"python failed: " + QString::fromUtf8(result.standardError)};
    return QString::fromUtf8(result.standardOutput).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// The slots share one temporary folder for the whole run, so a new test needs file names that
// don't collide with those of the others, or must overwrite what it finds.
class ProfileCommandsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        // Set once before the tests, because the saved profile carries this version and
        // theFileIsAProfileWithoutPasswords expects it as "version=4.8.1".
        QCoreApplication::setApplicationVersion("4.8.1");
        QVERIFY(m_dir.isValid());
    }

    // Saves a changed form, loads the profile into a second form and compares the two through the
    // key table, so a new row in that table is covered without touching this test.
    void everyKeySurvivesAProfile()
    {
        User user;
        auto saved = formroot::make();
        QWidget *a = saved->widget.get();
        formroot::setDistinct(a);
        // Has to follow setDistinct and name an existing folder: loading refuses a savein folder
        // that does not exist, and then the single "Settings Loaded" message expected below would
        // be joined by a second one.
        saved->find<QLineEdit>("savein")->setText(m_dir.path());
        user.saveAs = path("settingsprofile.qlb");
        QString folder;
        ProfileCommands::savetoxml(a, folder, false);
        QCOMPARE(user.messages, QStringList{"Settings File settingsprofile.qlb Saved"});
        QCOMPARE(folder, m_dir.path());

        auto restored = formroot::make();
        // Stays untouched and supplies the expected state for keys that a profile does not carry
        // over.
        auto form = formroot::make();
        QWidget *b = restored->widget.get();
        // Drops the message from saving, so that the next comparison sees what loading reports and
        // nothing else.
        user.messages.clear();
        user.open = user.saveAs;
        QString folder2;
        ProfileCommands::loadfromxml(b, folder2, false, restored->helpers());
        QCOMPARE(user.messages, QStringList{"Settings Loaded"});
        QCOMPARE(folder2, m_dir.path());
        // The comparison is of whole lists, so the order of the helper calls matters as well as
        // their number.
        QCOMPARE(restored->helperCalls, (QStringList{"checkcolorformat", "applyPdfVersionRule",
                                                     "changefilenamebasedonimageformat"}));

        for (const ProfileRow &row : profileKeys()) {
            const KeyRow *key = profileBinding(row);
            // Rows without a bound control have no state on the form to compare.
            if (!key)
                continue;
            const QString control(key->control);
            const QByteArray what = QString(row.key).toUtf8();
            // Position 0 marks a key that is not written to the file. Ignored and password rows
            // may be in it, but the saved form's value must not reach the restored form.
            const bool notCarried =
                row.position == 0 || row.rule == ProfileRule::Ignored || row.rule == ProfileRule::Password;
            // A key that is not carried must look as on a fresh form; the others must match the
            // saved one.
            QWidget *expected = notCarried ? form->widget.get() : a;
            // The slider's value is the one that travels. Both halves of the restored pair are
            // checked against it: for a value of 40 the slider must read "slider 40" and the field
            // "text '40'", whatever the saved form's field said.
            if (key->kind == Kind::SliderPair) {
                const QString slider(key->slider);
                const int value = expected->findChild<QSlider *>(slider)->value();
                QVERIFY2(formroot::stateOf(b, slider) == QStringLiteral("slider %1").arg(value), what);
                QVERIFY2(formroot::stateOf(b, control) == QStringLiteral("text '%1'").arg(value), what);
            } else if (row.rule == ProfileRule::Password) {
                // Passwords are compared by their plain text, which must be empty, and not with
                // the saved form.
                QVERIFY2(ControlAccess(b).text(key->control) == QString(), what);
            } else {
                QVERIFY2(formroot::stateOf(b, control) == formroot::stateOf(expected, control),
                         what + ": " + formroot::stateOf(b, control).toUtf8());
            }
        }
    }

    void theFileIsAProfileWithoutPasswords()
    {
        User user;
        auto root = formroot::make();
        // Both passwords contain the word "secret", so one search of the raw file at the end
        // covers the two of them.
        root->find<QLineEdit>("pdfuserpassword")->setText("user secret");
        root->find<QLineEdit>("pdfmasterpassword")->setText("master secret");
        // With no row selected, the index -1 has to be written as it is and not replaced by a row.
        root->find<QComboBox>("textalignment")->setCurrentIndex(-1);
        user.saveAs = path("written.qlb");
        QString folder;
        ProfileCommands::savetoxml(root->widget.get(), folder, false);

        const QStringList children = childrenWithPython(user.saveAs);
        QCOMPARE(children.value(0), QStringLiteral("Folvane"));
        QStringList keys;
        // The value may itself contain an equals sign, so the key is taken up to the first one,
        // and the root's name at index 0 is left out.
        for (const QString &child : children.mid(1))
            keys << child.section('=', 0, 0);
        QStringList expectedKeys;
        // The list comparison fixes the order too: elements must follow the table's order, with
        // the rows at position 0 left out.
        for (const ProfileRow &row : profileKeys()) {
            if (row.position > 0)
                expectedKeys << QString(row.key);
        }
        QCOMPARE(keys, expectedKeys);
        QVERIFY(children.contains("version=4.8.1"));
        // The password elements are still written, but with empty values, so the set of keys in a
        // profile stays complete.
        QVERIFY(children.contains("pdfuserpassword="));
        QVERIFY(children.contains("pdfmasterpassword="));
        QVERIFY(children.contains("textalignment=-1"));
        QVERIFY(children.contains("keeptree=false"));
        QVERIFY(children.contains("allowcopy=true"));
        QVERIFY(children.contains("quality=85")); // the slider, not the field's "0"
        QVERIFY(children.contains("cquality=70"));
        QVERIFY(children.contains("batesred=212"));
        QFile file(user.saveAs);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("secret"));
    }

    // The same folder string goes by reference through each call, so the steps build on one
    // another: cancelling leaves it alone, while choosing a file sets it for the next dialog.
    void dialogsStartInAndSetTheSharedFolder()
    {
        User user;
        auto root = formroot::make();
        QString folder;
        // A new User has empty answers, so the dialogs are cancelled until saveAs or open is set.
        ProfileCommands::savetoxml(root->widget.get(), folder, false); // cancelled
        QCOMPARE(folder, QString());
        QCOMPARE(user.requests.size(), 1);
        const Request save = user.requests[0];
        QCOMPARE(save.kind, Request::SaveFile);
        QCOMPARE(save.title, QStringLiteral("Save Settings Profile File (QLB)"));
        QCOMPARE(save.text,
                 QStringLiteral("You can use this to save the settings for later usage or to share "
                                "with someone else"));
        // With the shared folder still empty, the dialog falls back to the documents folder.
        QCOMPARE(save.startDir, platform::documentsFolder());
        QCOMPARE(save.suggestedName, QStringLiteral("settingsprofile.qlb"));
        QVERIFY(save.filter.contains("*.qlb"));

        ProfileCommands::loadfromxml(root->widget.get(), folder, false); // cancelled
        QCOMPARE(folder, QString());
        QCOMPARE(user.requests.size(), 2);
        QCOMPARE(user.requests[1].kind, Request::OpenFiles);
        QCOMPARE(user.requests[1].title, QStringLiteral("Select Settings Profile File (QLB)"));
        QCOMPARE(user.requests[1].acceptLabel, QStringLiteral("Select Settings Profile File (QLB)"));
        QVERIFY(!user.requests[1].multiple);
        // Cancelling is silent: neither command reports it.
        QVERIFY(user.messages.isEmpty());

        // A name typed without the extension gets it; the next dialog starts in its folder.
        QVERIFY(QDir(m_dir.path()).mkpath("sub"));
        // The command adds the extension, so "sub/named" ends up as "sub/named.qlb", and the
        // message shows the completed name.
        user.saveAs = path("sub/named");
        ProfileCommands::savetoxml(root->widget.get(), folder, false);
        QVERIFY(QFile::exists(path("sub/named.qlb")));
        QCOMPARE(folder, path("sub"));
        QCOMPARE(user.messages.last(), QStringLiteral("Settings File named.qlb Saved"));
        // Cancelling this dialog means no message follows, so the last request is the save dialog
        // whose start folder is being checked.
        user.saveAs.clear();
        ProfileCommands::savetoxml(root->widget.get(), folder, false);
        QCOMPARE(user.requests.last().startDir, path("sub"));

        // A file that fails to load still sets the folder.
        QVERIFY(QDir(m_dir.path()).mkpath("other"));
        writeFile(path("other/broken.qlb"), "not a profile");
        user.open = path("other/broken.qlb");
        ProfileCommands::loadfromxml(root->widget.get(), folder, false);
        QCOMPARE(folder, path("other"));
    }

    // The last argument tells the commands that a run is in progress. The dialogs would be
    // answered and the file holds a valid setting, so a command that went ahead would show: the
    // folder would leave "/start" and imageformat would go from row 0 to 3.
    void nothingHappensWhileARunIsMarkedRunning()
    {
        User user;
        user.saveAs = path("running.qlb");
        user.open = path("running.qlb");
        writeFile(user.open, profileDocument("<QV imageformat=\"3\"/>"));
        auto root = formroot::make();
        QString folder = "/start";
        ProfileCommands::savetoxml(root->widget.get(), folder, true);
        ProfileCommands::loadfromxml(root->widget.get(), folder, true);
        QVERIFY(user.requests.isEmpty());
        QCOMPARE(folder, QStringLiteral("/start"));
        QCOMPARE(root->find<QComboBox>("imageformat")->currentIndex(), 0);
    }

    void loadingFollowsTheRules_data()
    {
        QTest::addColumn<QByteArray>("elements");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("refused"); // the keys the summary message names, if any
        // Each row loads its elements into a fresh form and checks one control's state. Without a
        // refused key, the test expects no message beyond "Settings Loaded".
        const auto row = [](const char *name, const QByteArray &elements, const char *control,
                            const QString &state, const char *refused = "") {
            QTest::newRow(name) << elements << QString(control) << state << QString(refused);
        };
        const auto text = [](const QString &t) { return QStringLiteral("text '%1'").arg(t); };
        const auto masked = [](const QString &t) { return QStringLiteral("masked text '%1'").arg(t); };
        // Keys, order, first attribute.
        row("key in capitals", "<QV ImageFormat=\"3\"/>", "imageformat", "row 3");
        // The second attribute is ignored, so imageformat stays at row 0 instead of going to 5.
        row("first attribute only", "<QV keeptree=\"true\" imageformat=\"5\"/>", "imageformat", "row 0");
        row("unknown key skipped", "<QV later=\"1\"/><QV imageformat=\"2\"/>", "imageformat", "row 2");
        row("later element wins", "<QV imageformat=\"2\"/><QV imageformat=\"4\"/>", "imageformat", "row 4");
        row("element names not examined", "<Other imageformat=\"6\"/>", "imageformat", "row 6");
        row("key only read: colorformat", "<QV colorformat=\"2\"/>", "colorformat", "row 2");
        row("written only: compressionlevel1", "<QV compressionlevel1=\"5\"/>", "compressionlevel1", "row 0");
        row("written only: batessavein", "<QV batessavein=\"/tmp\"/>", "batessavein", text(""));
        // Kinds.
        row("check box TRUE", "<QV keeptree=\"TRUE\"/>", "keeptree", "checked");
        // Case does not matter for "true", but another word such as "yes" unchecks the box.
        row("check box yes clears", "<QV allowannotation=\"yes\"/>", "allowannotation", "unchecked");
        // The fraction is cut off, not rounded: 2.7 gives row 2.
        row("popup fraction", "<QV textsize=\"2.7\"/>", "textsize", "row 2");
        // The first element moves the popup to row 5, so that the fall to row 0 caused by the
        // letters can be seen. Other rows here use a leading element in the same way.
        row("popup letters", "<QV textsize=\"5\"/><QV textsize=\"abc\"/>", "textsize", "row 0");
        // These popups accept -1 as "no row", unlike zeropadding, pdfversionnumber and imageformat
        // further down, where -1 is replaced by rows 3, 4 and 0.
        row("no row kept: jpegcolorspace", "<QV jpegcolorspace=\"-1\"/>", "jpegcolorspace", "row -1");
        row("no row kept: caption font", "<QV textfonttype=\"-1\"/>", "textfonttype", "row -1");
        row("no row kept: watermarkappearon", "<QV watermarkappearon=\"-1\"/>", "watermarkappearon",
            "row -1");
        row("text unchanged", "<QV textcaption=\"  two  blanks  \"/>", "textcaption",
            text("  two  blanks  "));
        // Written as character references because an XML parser turns a literal line break or tab
        // inside an attribute into a blank.
        row("line ends and tabs", "<QV pdftitle=\"a&#10;b&#9;c&#13;\"/>", "pdftitle", text("a\nb\tc\r"));
        row("typing filter does not apply", "<QV textxalignment=\"abc\"/>", "textxalignment", text("abc"));
        // Blank values.
        row("Bates blank keeps the row", "<QV batesnoofdigits=\" \"/>", "batesnoofdigits", "row 2");
        row("Bates blank keeps the number", "<QV batesstartnumber=\"  \"/>", "batesstartnumber", text("1"));
        row("Bates prefix may be emptied", "<QV batesprefix=\"X\"/><QV batesprefix=\"\"/>", "batesprefix",
            text(""));
        // Blank automator values don't keep what was there, as the Bates number does, but go to a
        // fixed value: row 3 becomes row 6 here, and the quality further down goes from 40 to 70.
        row("automator blank resolution", "<QV autodpi=\"3\"/><QV autodpi=\" \"/>", "autoDPI", "row 6");
        row("automator blank compression", "<QV autotiffcompression=\"\"/>", "AutoTIFFCompression", "row 2");
        row("automator blank after", "<QV autoafterprocessing=\"1\"/><QV autoafterprocessing=\"\"/>",
            "AutoAfterProcessing", "row 0");
        row("automator blank quality", "<QV cquality=\"40\"/><QV cquality=\"\"/>", "ctiffjpgquality",
            "slider 70");
        row("automator quality", "<QV cquality=\"40\"/>", "ctiffjpgquality", "slider 40");
        // Sliders and repairs.
        row("quality 0", "<QV quality=\"0\"/>", "quality", text("75"));
        row("quality 0 slider", "<QV quality=\"0\"/>", "qualityslider", "slider 75");
        row("percentage 0", "<QV percentage=\"0\"/>", "percentageslider", "slider 80");
        // The field keeps the text 50.5 although a slider holds whole numbers. For
        // texttransparency the order is the other way round, so 33.9 ends as the slider's 33.
        row("percentage slider first", "<QV percentage=\"50.5\"/>", "percentage", text("50.5"));
        row("transparency field first", "<QV texttransparency=\"33.9\"/>", "texttransparency", text("33"));
        row("no row: zeropadding", "<QV zeropadding=\"-1\"/>", "zeropadding", "row 3");
        row("no row: PDF version", "<QV pdfversionnumber=\"-1\"/>", "pdfversionnumber", "row 4");
        row("no row: output mode", "<QV imageformat=\"-1\"/>", "imageformat", "row 0");
        row("empty width", "<QV picwidth=\"\"/>", "picwidth", text("0"));
        // PDF version row 9 overrides the element after it: allowcopy stays checked despite
        // "false", and the password option returns to row 0.
        row("PDF/A allows copying", "<QV pdfversionnumber=\"9\"/><QV allowcopy=\"false\"/>", "allowcopy",
            "checked");
        row("PDF/A needs no passwords", "<QV pdfversionnumber=\"9\"/><QV pdfpasswordoptions=\"2\"/>",
            "pdfpasswordoptions", "row 0");
        // Colours.
        row("colours missing give black", "", "textcaptioncolor", "#000000");
        row("caption colour", "<QV textred=\"1\"/><QV textgreen=\"2\"/><QV textblue=\"3\"/>",
            "textcaptioncolor", "#010203");
        // Each colour is built from its own three keys. Missing parts count as 0, so batesred 9
        // gives #090000 and textgreen has no influence.
        row("Bates colour on its own", "<QV textgreen=\"2\"/><QV batesred=\"9\"/>", "batescolor", "#090000");
        // Passwords (the fields hold "typed user" and "typed master" before loading).
        row("Base64 with a version", "<QV version=\"4.8.1\"/><QV pdfuserpassword=\"cGFzcw==\"/>",
            "pdfuserpassword", masked("pass"));
        // The version decides how passwords are read wherever it stands in the file: "cGFzcw==" is
        // decoded to "pass" even when the version comes later. Without a version, or with a blank
        // one, the value is taken literally.
        row("version after the passwords", "<QV pdfmasterpassword=\"cGFzcw==\"/><QV version=\"x\"/>",
            "pdfmasterpassword", masked("pass"));
        row("plain without a version", "<QV pdfuserpassword=\"cGFzcw==\"/>", "pdfuserpassword",
            masked("cGFzcw=="));
        row("plain with a blank version", "<QV version=\" \"/><QV pdfuserpassword=\"plain\"/>",
            "pdfuserpassword", masked("plain"));
        row("version without passwords keeps them", "<QV version=\"4.8.1\"/>", "pdfuserpassword",
            masked("typed user"));
        row("empty password keeps the typed one", "<QV version=\"4.8.1\"/><QV pdfuserpassword=\"\"/>",
            "pdfuserpassword", masked("typed user"));
        // A refused password is named in the summary and leaves the typed one in place.
        row("invalid Base64 refused", "<QV version=\"1\"/><QV pdfuserpassword=\"not base64!\"/>",
            "pdfuserpassword", masked("typed user"), "pdfuserpassword");
        row("Show box unmasks", "<QV showuserpassword=\"true\"/>", "pdfuserpassword", text("typed user"));
        // Values that do not fit.
        row("row beyond the popup", "<QV imageformat=\"11\"/>", "imageformat", "row 0", "imageformat");
        // -1 is the lowest row accepted, so -2 is refused and the popup keeps row 4 from the
        // element before.
        row("row below -1", "<QV textsize=\"4\"/><QV textsize=\"-2\"/>", "textsize", "row 4", "textsize");
        // Out-of-range numbers are moved to the nearest limit and still reported: 150 becomes 100,
        // -5 becomes 0, and a colour part of 300 becomes 255, that is ff.
        row("slider above its range", "<QV quality=\"150\"/>", "quality", text("100"), "quality");
        row("slider below its range", "<QV texttransparency=\"-5\"/>", "texttransparencyslider", "slider 0",
            "texttransparency");
        row("colour above 255", "<QV textred=\"300\"/>", "textcaptioncolor", "#ff0000", "textred");
        row("folder that does not exist", "<QV savein=\"/nonexistent/folder\"/>", "savein", text(""),
            "savein");
        row("relative folder", "<QV savein=\"relative/folder\"/>", "savein", text(""), "savein");
        // An empty folder is accepted without a message, in contrast to a relative or nonexistent
        // one.
        row("no folder", "<QV savein=\"\"/>", "savein", text(""));
        row("usable folder", "<QV savein=\"%TMP%\"/>", "savein", text("%TMP%"));
        // A name containing a path is refused whole rather than shortened to its last part, so the
        // form's own default stays.
        row("name with a path", "<QV combinefilename=\"../escape.pdf\"/>", "combinefilename",
            text("Combine.pdf"), "combinefilename");
        row("pattern with a path", "<QV singlenameformat=\"{Filename}/x\"/>", "singlenameformat",
            text("{Filename} Page {PageNo}"), "singlenameformat");
        row("plain name", "<QV combinefilename=\"New Name.tif\"/>", "combinefilename", text("New Name.tif"));
    }

    void loadingFollowsTheRules()
    {
        QFETCH(QByteArray, elements);
        QFETCH(QString, control);
        QFETCH(QString, expected);
        QFETCH(QString, refused);
        // %TMP% stands for the temporary folder in both the input and the expected state, and has
        // to be replaced before the file is written.
        elements.replace("%TMP%", m_dir.path().toUtf8());
        expected.replace("%TMP%", m_dir.path());
        User user;
        user.open = path("rules.qlb");
        writeFile(user.open, profileDocument(elements));
        auto root = formroot::make();
        // Typed before loading, so the rows can tell a kept password from a replaced one.
        root->find<QLineEdit>("pdfuserpassword")->setText("typed user");
        root->find<QLineEdit>("pdfmasterpassword")->setText("typed master");
        QString folder;
        ProfileCommands::loadfromxml(root->widget.get(), folder, false, root->helpers());
        QCOMPARE(formroot::stateOf(root->widget.get(), control), expected);
        // Refused values don't stop the load: the success message comes first, and a second one
        // names the refused keys.
        QCOMPARE(user.messages.value(0), QStringLiteral("Settings Loaded"));
        if (refused.isEmpty()) {
            QCOMPARE(user.messages.size(), 1);
        } else {
            QCOMPARE(user.messages.size(), 2);
            QVERIFY2(user.messages[1].contains(refused), qPrintable(user.messages[1]));
        }
    }

    // Many of these files contain a usable imageformat of 3, so a loader that applied settings
    // while still reading would change the form and be noticed.
    void hostileFilesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("kind"); // "file", "folder" or "none"
        // Well-formed XML with a valid setting; the comment of 1,100,000 bytes makes its size the
        // reason for refusal.
        QByteArray huge = profileDocument("<QV imageformat=\"3\"/><!--" + QByteArray(1100000, 'x') + "-->");
        const auto file = [](const char *name, const QByteArray &content) {
            QTest::newRow(name) << content << QStringLiteral("file");
        };
        file("empty", "");
        file("not XML", "imageformat=3\nkeeptree=true\n");
        // The length is given because the data starts with a zero byte, at which a plain string
        // literal would end and leave the content empty.
        file("binary", QByteArray("\x00\x01\x02\xff\xfe<QV", 8));
        file("truncated", "<Folvane><QV imageformat=\"3\"/><QV keeptree=\"tr");
        // The entities multiply by ten at each level, so &c; stands for 10 × 10 × 10 = 1000
        // characters. That is small, so it is the use of entities and not the size that is tested.
        file("entity expansion",
             "<?xml version=\"1.0\"?><!DOCTYPE Folvane [<!ENTITY a \"aaaaaaaaaa\">"
             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
             "<Folvane><QV imageformat=\"3\"/><QV textcaption=\"&c;\"/></Folvane>");
        file("external entity",
             "<?xml version=\"1.0\"?><!DOCTYPE Folvane [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
             "<Folvane><QV imageformat=\"3\"/><QV textcaption=\"&x;\"/></Folvane>");
        // One element without an attribute voids the whole file, including the two good settings
        // before it.
        file("element without attribute after good ones",
             profileDocument("<QV imageformat=\"3\"/><QV keeptree=\"true\"/><QV/><QV textsize=\"4\"/>"));
        file("text between settings", profileDocument("<QV imageformat=\"3\"/>stray<QV keeptree=\"true\"/>"));
        file("larger than a profile", huge);
        QTest::newRow("a folder") << QByteArray() << QStringLiteral("folder");
        QTest::newRow("no such file") << QByteArray() << QStringLiteral("none");
    }

    void hostileFilesChangeNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        User user;
        // The row's name makes each path unique, so the folder made for one row can't get in
        // another's way and the "no such file" path really is missing.
        user.open = path(QStringLiteral("hostile %1.qlb").arg(QTest::currentDataTag()));
        if (kind == "file")
            writeFile(user.open, content);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(user.open));
        auto root = formroot::make();
        // Taken before loading, so the comparison covers the state of the whole form and not a
        // single control.
        const QStringList before = formroot::snapshot(root->widget.get());
        QString folder;
        ProfileCommands::loadfromxml(root->widget.get(), folder, false, root->helpers());
        QCOMPARE(formroot::snapshot(root->widget.get()), before);
        // The helpers belong to a successful load and must not run after a refused one.
        QVERIFY(root->helperCalls.isEmpty());
        QCOMPARE(user.messages.size(), 1);
        QVERIFY2(user.messages[0].contains("could not be loaded") && user.messages[0].contains("No settings"),
                 qPrintable(user.messages[0]));
    }

    void aFailedSaveLeavesNoFile()
    {
        User user;
        auto root = formroot::make();
        // A plain file stands where the path needs a folder, so the save cannot succeed. The
        // shared folder is set from the chosen path all the same.
        writeFile(path("plainfile"), "x");
        user.saveAs = path("plainfile/settingsprofile.qlb");
        QString folder;
        ProfileCommands::savetoxml(root->widget.get(), folder, false);
        QCOMPARE(folder, path("plainfile"));
        QCOMPARE(user.messages.size(), 1);
        QVERIFY(user.messages[0].contains("could not be saved"));

        // A folder in the way is not replaced.
        QVERIFY(QDir(m_dir.path()).mkpath("taken.qlb"));
        user.saveAs = path("taken.qlb");
        ProfileCommands::savetoxml(root->widget.get(), folder, false);
        QVERIFY(QFileInfo(path("taken.qlb")).isDir());
        QVERIFY(user.messages.last().contains("could not be saved"));
    }

    void savingReplacesAnExistingProfileWhole()
    {
        User user;
        QVERIFY(QDir(m_dir.path()).mkpath("replace"));
        user.saveAs = path("replace/settingsprofile.qlb");
        // Recognisable old content: a run of three o's in the result would mean that part of the
        // earlier file survived.
        writeFile(user.saveAs, QByteArray(4096, 'o'));
        auto root = formroot::make();
        QString folder;
        ProfileCommands::savetoxml(root->widget.get(), folder, false);
        // Hidden files are listed too, so a temporary file left behind by the save would show up.
        QCOMPARE(QDir(path("replace")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"settingsprofile.qlb"});
        QFile file(user.saveAs);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY(written.startsWith("<?xml"));
        QVERIFY(!written.contains("ooo"));
        QVERIFY(profile::parse(written).ok());
    }

    void awkwardTextsSurviveTheRoundTrip()
    {
        const QHash<QString, QString> texts = {
            {"textcaption", "line one\nline two\tafter a tab\r\nend"},
            {"pdftitle", QString("bell ") + QChar(0x07) + " and escape " + QChar(0x1B)},
            {"pdfsubject", QString("non-characters ") + QChar(0xFFFE) + QChar(0xFFFF)},
            {"pdfkeywords", "<&>\"' ]]>"},
            {"copyrighttag", "folvane-base64:not really"},
            {"pdfauthorname", "Grüße ✓ 𝄞"},
            {"batesprefix", "  "},
        };
        User user;
        auto saved = formroot::make();
        for (auto it = texts.begin(); it != texts.end(); ++it)
            saved->find<QLineEdit>(it.key())->setText(it.value());
        user.saveAs = path("awkward.qlb");
        QString folder;
        // The count checked next is the root's name plus 76 children, one line each, because the
        // script escapes line breaks inside values.
        ProfileCommands::savetoxml(saved->widget.get(), folder, false);
        // Readable by another XML parser as well.
        QCOMPARE(childrenWithPython(user.saveAs).size(), 77);

        auto restored = formroot::make();
        user.open = user.saveAs;
        ProfileCommands::loadfromxml(restored->widget.get(), folder, false, restored->helpers());
        for (auto it = texts.begin(); it != texts.end(); ++it)
            QCOMPARE(restored->find<QLineEdit>(it.key())->text(), it.value());
    }
};

// Supplies main() with the application object that the widgets need. The class is declared with
// Q_OBJECT in a .cpp file, so its generated .moc has to be included after it.
QTEST_MAIN(ProfileCommandsTest)
#include "tst_profilecommands.moc"
