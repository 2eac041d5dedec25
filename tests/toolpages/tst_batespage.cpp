// The "Bates Numbering" page: its controls, colour and save folder.

#include "toolpagecheck.h"

#include "app/appdata.h"
#include "bates/gui/bateslistcontroller.h"
#include "bates/gui/batespage.h"
#include "platform/gui/colorswatch.h"
#include "platform/gui/dialogs.h"
#include "ui/shared/pagefolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace toolpagecheck;
using platform::dialogs::Request;

namespace
{

// Checks a BatesPage against the control table below, then its menus, number field, list settings,
// colour choice, folder choice and timers. Dialogs are answered by a responder that records each
// Request, so a test sees both what the page asked and what it did with the answer. A chosen
// folder has to reach four places: the field, saveFolder(), the remember callback and a record
// file in appdata::folder(). That data folder is on disk and shared by the tests, so those that
// read the record first put it into a known state.
QList<ControlRow> controls()
{
    // "Filenames|" stands for two columns, the second with an empty heading. GroupBox19 is
    // anchored "LRB" without "T": when its parent grows by 80 in height it moves down 80 and stays
    // 225 high, while its width follows both side edges.
    return {
        {"GroupBox18", "QFrame", {12, 29, 1091, 348}, "LTRB", ""},
        {"bateslist", "QTreeWidget", {24, 49, 1068, 321}, "LTRB", "Filenames|"},
        {"Label90", "QLabel", {32, 29, 100, 20}, "LT", "File Listing"},
        {"GroupBox19", "QFrame", {12, 386, 758, 225}, "LRB", ""},
        {"Label70", "QLabel", {25, 411, 172, 20}, "LT", "Starting Running Number"},
        {"batesstartnumber", "QLineEdit", {192, 411, 208, 22}, "LT", "1"},
        {"label71", "QLabel", {25, 439, 100, 20}, "LT", "Prefix"},
        {"batesprefix", "QLineEdit", {192, 439, 208, 22}, "LT", ""},
        {"Label72", "QLabel", {417, 439, 100, 20}, "TR", "Suffix"},
        {"batessuffix", "QLineEdit", {557, 439, 208, 22}, "TR", ""},
        {"Label73", "QLabel", {25, 469, 100, 20}, "LT", "Aligment"},
        {"batesalignment", "QComboBox", {192, 469, 208, 20}, "LT", "Top Left"},
        {"Label74", "QLabel", {417, 411, 100, 20}, "TR", "No of Digits"},
        {"batesnoofdigits", "QComboBox", {557, 411, 208, 20}, "TR", "6"},
        {"Label75", "QLabel", {25, 497, 100, 20}, "LT", "Font Type"},
        {"batesfonttype", "QComboBox", {192, 497, 208, 20}, "LT", "Courier"},
        {"Label76", "QLabel", {417, 497, 100, 20}, "TR", "Font Size"},
        {"batesfontsize", "QComboBox", {557, 497, 208, 20}, "TR", "12"},
        {"Label77", "QLabel", {25, 527, 100, 20}, "LT", "Font Color"},
        {"batescolor", "platform::ColorSwatch", {192, 527, 208, 20}, "LTR", ""},
        {"Button1", "QPushButton", {417, 527, 110, 23}, "TR", "Select Color"},
        {"Label78", "QLabel", {25, 555, 100, 20}, "LT", "Save In"},
        {"batessavein", "QLineEdit", {192, 555, 565, 22}, "LTR", ""},
        {"Button2", "QPushButton", {653, 580, 104, 20}, "TR", "Select Folder"},
        {"Label79", "QLabel", {417, 471, 119, 20}, "TR", "Page Manipulation"},
        {"batespagemanipulation", "QComboBox", {557, 471, 208, 20}, "TR", "None"},
        {"Label92", "QLabel", {25, 388, 294, 20}, "LT", "Bates Numbering Preferences"},
        {"GroupBox20", "QFrame", {782, 386, 321, 225}, "RB", ""},
        {"batesstatus", "QPlainTextEdit", {782, 409, 313, 195}, "LTRB", ""},
        {"Label91", "QLabel", {788, 388, 100, 20}, "LT", "Status"},
    };
}

} // namespace

// The temporary folder lasts for the whole run, so every folder made in it has its own name:
// "stamped", "last" and "kept".
class BatesPageTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:
    // Runs after each test, so a responder holding references to a finished test's locals can't be
    // called by the next one.
    void cleanup() { platform::dialogs::setResponder({}); }

    void controlsStandAtTheirPlacesWithTheirFirstValues()
    {
        BatesPage page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        checkControls(&page, controls());
        // The table only compares the swatch with an empty text, so its starting colour is checked
        // here.
        QCOMPARE(page.batescolor->fillColor(), QColor(0xD4, 0xFB, 0x41));
        QVERIFY(page.batessavein->isReadOnly());
        QVERIFY(!page.batesstatus->isReadOnly());
        // The column is hidden, yet its empty heading still counts in the table, as shows() goes
        // through hidden columns too.
        QVERIFY(page.bateslist->isColumnHidden(1));
    }

    void controlsFollowTheWindowEdges()
    {
        BatesPage page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        checkAnchors(&page, controls());
    }

    void popUpMenusHoldTheirRows()
    {
        BatesPage page(nullptr);
        QCOMPARE(rowsOf(page.batesalignment),
                 QStringList({"Top Left", "Top Right", "Bottom Left", "Bottom Right"}));
        QCOMPARE(rowsOf(page.batesnoofdigits), QStringList({"4", "5", "6", "7", "8", "9", "10", "11", "12"}));
        QCOMPARE(rowsOf(page.batesfonttype),
                 QStringList({"Courier", "Courier Bold", "Courier Bold Oblique", "Helvetica",
                              "Helvetica Bold", "Helvetica Oblique", "Helvetica Bold Oblique", "Times Roman",
                              "Times Bold", "Times Italic", "Times Bold Italic"}));
        // Builds the 19 sizes from 12 to 30; the first is the "12" the table expects as current.
        QStringList sizes;
        for (int s = 12; s <= 30; ++s)
            sizes << QString::number(s);
        QCOMPARE(rowsOf(page.batesfontsize), sizes);
        QCOMPARE(rowsOf(page.batespagemanipulation),
                 QStringList({"None", "Pad Bates Number Corner", "Pad Corner & Keep Page Size"}));
    }

    void startNumberTakesAtMostFifteenDigits()
    {
        BatesPage page(nullptr);
        page.batesstartnumber->clear();
        // Sent as key presses to pass through the field's own input handling. The "a", the "-" and
        // the blank are dropped, leaving 1234.
        QTest::keyClicks(page.batesstartnumber, "12a3-4 ");
        QCOMPARE(page.batesstartnumber->text(), QString("1234"));
        // Without this the next digits would be added behind 1234.
        page.batesstartnumber->clear();
        // Seventeen digits are typed; the field stops after fifteen, so the last two are lost.
        QTest::keyClicks(page.batesstartnumber, "12345678901234567");
        QCOMPARE(page.batesstartnumber->text(), QString("123456789012345"));
    }

    void rowsCanBeDraggedIntoAnotherOrder()
    {
        BatesPage page(nullptr);
        // InternalMove accepts drags from the list itself and moves rows instead of copying them;
        // with single selection, one row moves at a time.
        QCOMPARE(page.bateslist->dragDropMode(), QAbstractItemView::InternalMove);
        QVERIFY(page.bateslist->showDropIndicator());
        QCOMPARE(page.bateslist->selectionMode(), QAbstractItemView::SingleSelection);
    }

    void colourIsPickedFromTheSwatchAndTheButton()
    {
        BatesPage page(nullptr);
        QList<Request> asked;
        QVariant answer = QColor(Qt::red);
        // Keeps a copy of each request, since the starting colours of both dialogs are compared
        // afterwards.
        platform::dialogs::setResponder([&](const Request &r) {
            asked << r;
            return answer;
        });
        page.Button1->click();
        QCOMPARE(page.batescolor->fillColor(), QColor(Qt::red));
        answer = QColor(Qt::blue);
        QTest::mouseClick(page.batescolor, Qt::LeftButton);
        QCOMPARE(page.batescolor->fillColor(), QColor(Qt::blue));
        // Must come before asked[0] and asked[1] are read: a failing QCOMPARE leaves the test, so
        // a missing request can't lead to an index out of range.
        QCOMPARE(asked.size(), 2);
        for (const Request &r : asked) {
            QCOMPARE(r.kind, Request::Color);
            QCOMPARE(r.title, QString("Please Pick the Text Color"));
        }
        // Each dialog opens with the colour then on the page: the first with the default, the
        // second with the red just picked. Swapping the two clicks' answers would change these
        // values.
        QCOMPARE(asked[0].initialColor, QColor(0xD4, 0xFB, 0x41));
        QCOMPARE(asked[1].initialColor, QColor(Qt::red));

        answer = QVariant(); // cancelled
        page.Button1->click();
        QCOMPARE(page.batescolor->fillColor(), QColor(Qt::blue));
    }

    void chosenFolderIsShownRememberedAndRecorded()
    {
        QVERIFY(m_tmp.isValid());
        const QString real = folderWithLink(m_tmp, "stamped");
        const QString last = folderWithLink(m_tmp, "last");
        // The two callbacks below read and write this variable, so it acts as the program's
        // last-used folder.
        QString remembered = last;
        Request asked;
        platform::dialogs::setResponder([&](const Request &r) {
            asked = r;
            return QVariant(m_tmp.filePath("stamped-link"));
        });
        BatesPage page(nullptr);
        page.setDialogFolder({[&] { return remembered; }, [&](const QString &f) { remembered = f; }});
        const QString dataFolder = appdata::folder();
        // Starting without the folder means that the record and the file listing below stem from
        // this one choice, and that the page has to create the folder itself.
        QDir(dataFolder).removeRecursively();

        page.Button2->click();
        QCOMPARE(asked.kind, Request::ChooseFolder);
        QCOMPARE(asked.title, QString("Save Files in ..."));
        QCOMPARE(asked.text, QString("Select the Folder which you want to save the Files In ..."));
        QCOMPARE(asked.startDir, last);
        // The responder gave the link; field, getter and callback all receive the resolved path,
        // and the field alone adds a slash.
        QCOMPARE(page.batessavein->text(), real + "/");
        QCOMPARE(page.saveFolder(), real);
        QCOMPARE(remembered, real);

        // The record holds the folder's path and nothing else; no work file is left beside it.
        QFile record(QDir(dataFolder).filePath("scopedbatesfolder.sf"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        // Compares the whole content, so a closing slash or line break in the record would fail.
        QCOMPARE(QString::fromUtf8(record.readAll()), real);
        QCOMPARE(QDir(dataFolder).entryList(QDir::Files), QStringList({"scopedbatesfolder.sf"}));

        // The next choice starts where this one ended.
        page.Button2_Pressed();
        // The first choice stored the real path in remembered, which the page reads again when it
        // opens the second dialog.
        QCOMPARE(asked.startDir, real);
    }

    void cancelledChoiceChangesNothing()
    {
        const QString first = folderWithLink(m_tmp, "kept");
        QVariant answer(first);
        int remembers = 0;
        platform::dialogs::setResponder([&](const Request &) { return answer; });
        BatesPage page(nullptr);
        // No function is given for the starting folder, so the page must cope with an empty one;
        // the other only counts its calls.
        page.setDialogFolder({nullptr, [&](const QString &) { ++remembers; }});
        // A successful choice comes first, giving the field, the counter and the record a state
        // that the cancel could disturb.
        page.Button2_Pressed();
        QFile record(QDir(appdata::folder()).filePath("scopedbatesfolder.sf"));
        QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Replaces the recorded path with a text the page wouldn't write, so that any rewrite by
        // the cancelled choice shows.
        record.write("marker");
        // Closing writes the buffered bytes out and lets the same QFile be opened again for
        // reading.
        record.close();
        answer = QVariant();
        page.Button2_Pressed();
        QCOMPARE(page.batessavein->text(), first + "/");
        QCOMPARE(remembers, 1);
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(record.readAll(), QByteArray("marker"));
    }

    void timersWaitToBeArmed()
    {
        // Declared before the controller that receives its address, so it is destroyed after it.
        BatesPage page(nullptr);
        // The drop timer is the list's drop target's.
        bates::gui::BatesListController list(&page, &page);
        // An interval of 0 fires on the next pass of the event loop once started, 50 after that
        // many milliseconds.
        const std::pair<const char *, int> timers[] = {{"batesdragtimer", 0}, {"batesendtimer", 50}};
        for (const auto &[name, interval] : timers) {
            // findChild() searches all descendants of the page; a timer not found there is looked
            // for in the controller.
            auto *timer = page.findChild<QTimer *>(name);
            if (!timer)
                timer = list.findChild<QTimer *>(name);
            QVERIFY2(timer, name);
            QVERIFY(timer->isSingleShot());
            QCOMPARE(timer->interval(), interval);
            QVERIFY(!timer->isActive());
        }
    }
};

QTEST_MAIN(BatesPageTest)
#include "tst_batespage.moc"
