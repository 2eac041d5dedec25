// The "PDF to TIFF Automator" page: its controls, the quality pair and the folders.

#include "toolpagecheck.h"

#include "automator/gui/automatorpage.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/progresswheel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace toolpagecheck;
using platform::dialogs::Request;

namespace
{

// Builds an AutomatorPage for every test and compares it with the table below, from which
// checkControls takes place, kind and content and checkAnchors the stretching. The quality tests
// cover two directions: the slider writes its value to the field at once, while a typed number
// reaches the slider only through followSliders(). The folder tests answer the page's dialogs
// through a responder that returns a chosen path or an invalid QVariant for a cancel. That
// responder is global state, so cleanup() has to empty it between tests.
QList<ControlRow> controls()
{
    // Frames include kPanelOrigin, because windowFrame() adds it to the position mapped into the
    // page. The edges decide what growth does: "TR" on ahotbtn means that a parent 150 wider moves
    // it 150 to the right at its old width of 181, while "LTR" on AutoHotFolder widens it from 696
    // to 846.
    return {
        {"GroupBox23", "QFrame", {20, 397, 1070, 203}, "LTRB", ""},
        {"autostatus", "QPlainTextEdit", {32, 427, 1058, 166}, "LTRB", ""},
        {"Label89", "QLabel", {32, 401, 100, 20}, "LT", "Status"},
        {"GroupBox21", "QFrame", {20, 33, 1078, 136}, "LTR", ""},
        {"Label80", "QLabel", {32, 60, 100, 20}, "LT", "Dot Per Inch"},
        {"autoDPI", "QComboBox", {174, 60, 117, 20}, "LT", "300"},
        {"Label81", "QLabel", {32, 92, 117, 20}, "LT", "TIFF Compression"},
        {"AutoTIFFCompression", "QComboBox", {174, 93, 210, 20}, "LT", "LZW"},
        {"Auto48BitColor", "QCheckBox", {425, 92, 169, 20}, "LT", "48 Bit Color"},
        {"Label85", "QLabel", {32, 124, 130, 20}, "LT", "TIFF JPEG Quality"},
        {"ctiffjpgquality", "QSlider", {174, 124, 342, 23}, "LT", "70"},
        {"cquality", "QLineEdit", {528, 124, 80, 22}, "LT", "70"},
        {"Label87", "QLabel", {32, 33, 100, 20}, "LT", "TIFF Settings"},
        {"GroupBox22", "QFrame", {20, 181, 1078, 172}, "LTR", ""},
        {"Label82", "QLabel", {32, 217, 100, 20}, "LT", "Hot Folder"},
        {"AutoHotFolder", "QLineEdit", {175, 217, 696, 22}, "LTR", ""},
        {"ahotbtn", "QPushButton", {897, 217, 181, 20}, "TR", "Select Folder"},
        {"Label83", "QLabel", {32, 278, 109, 20}, "LT", "After Processing"},
        {"AutoAfterProcessing", "QComboBox", {175, 282, 210, 20}, "LT", "Delete Original"},
        {"Label84", "QLabel", {32, 313, 100, 20}, "LT", "Move to Folder"},
        {"autoMovetoFolder", "QLineEdit", {175, 310, 696, 22}, "LTR", ""},
        {"amovebtn", "QPushButton", {897, 310, 181, 20}, "TR", "Select Folder"},
        {"Label86", "QLabel", {32, 249, 100, 20}, "LT", "Save In Folder"},
        {"autosavein", "QLineEdit", {175, 249, 696, 22}, "LTR", ""},
        {"asavebtn", "QPushButton", {897, 249, 181, 20}, "TR", "Select Folder"},
        {"Label88", "QLabel", {32, 185, 186, 20}, "LT", "Automator Settings"},
        {"autoStartbtn", "QPushButton", {465, 365, 181, 20}, "LT", "Start Process"},
        {"autostartwheel", "platform::ProgressWheel", {680, 357, 64, 52}, "LT", "", true},
    };
}

} // namespace

// QTest runs all test methods on one object, so they share m_tmp; the folder names "hot" and
// "shared" differ to keep one test's links out of the other's way.
class AutomatorPageTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:
    // QTest calls this after every test method and data row, failed ones included. The responders
    // capture locals of the test by reference, so none may outlive it.
    void cleanup() { platform::dialogs::setResponder({}); }

    void controlsStandAtTheirPlacesWithTheirFirstValues()
    {
        AutomatorPage page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Every control is enabled, only the busy wheel is hidden until a run starts.
        checkControls(&page, controls());
        // Read-only bars typing but not setText(), so a path can still arrive through the folder
        // buttons.
        for (QLineEdit *folder : {page.AutoHotFolder, page.autosavein, page.autoMovetoFolder})
            QVERIFY(folder->isReadOnly());
        // Has to accept typing, since followSliders() takes its number from here.
        QVERIFY(!page.cquality->isReadOnly());
        QVERIFY(!page.autostatus->isReadOnly());
        // The table expects an empty text for this field; shows() reads text(), which leaves the
        // placeholder out.
        QCOMPARE(page.autosavein->placeholderText(),
                 QString("You can Leave the Save In Folder Empty if it is the same as the Hot Folder"));
        // A QSlider bounds what is set on it to its range, which is the limit the typed 150 meets
        // in the follower test.
        QCOMPARE(page.ctiffjpgquality->minimum(), 0);
        QCOMPARE(page.ctiffjpgquality->maximum(), 100);
        QCOMPARE(page.ctiffjpgquality->pageStep(), 5);
        QCOMPARE(page.ctiffjpgquality->tickInterval(), 5); // 20 tick marks
    }

    void controlsFollowTheWindowEdges()
    {
        AutomatorPage page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        checkAnchors(&page, controls());
    }

    void popUpMenusHoldTheirRows()
    {
        AutomatorPage page(nullptr);
        const QStringList dpi = rowsOf(page.autoDPI);
        // The first seven rows and the last are compared by text, the 41 between them by count
        // alone. Index 6, "300", is the row the control table expects as current.
        QCOMPARE(dpi.size(), 49);
        QCOMPARE(dpi.mid(0, 7), QStringList({"72", "96", "100", "150", "200", "250", "300"}));
        QCOMPARE(dpi.last(), QString("2400"));
        QCOMPARE(rowsOf(page.AutoTIFFCompression),
                 QStringList({"None", "Packbits", "LZW", "CCITT G3", "CCITT G4", "JPEG", "Deflate",
                              "CCITT RLE", "LZW Grayscale"}));
        QCOMPARE(rowsOf(page.AutoAfterProcessing), QStringList({"Delete Original", "Move Original"}));
    }

    void sliderShowsItsValueInTheFieldAtOnce()
    {
        AutomatorPage page(nullptr);
        // No followSliders() call and no event loop run comes before the comparison, so the text
        // must change within setValue() itself.
        page.ctiffjpgquality->setValue(40);
        QCOMPARE(page.cquality->text(), QString("40"));
    }

    void followerMovesTheSliderToTheTypedNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("quality"); // read at once, before the follower
        QTest::addColumn<int>("slider");
        QTest::addColumn<QString>("fieldAfter");
        QTest::newRow("whole number") << "85" << 85 << 85 << "85";
        // Cut, not rounded: 85.7 gives 85. The slider moves from 70 to 85 and the field is
        // rewritten without its fraction.
        QTest::newRow("fraction is cut") << "85.7" << 85 << 85 << "85";
        QTest::newRow("empty field") << "" << 0 << 0 << "0";
        QTest::newRow("not a number") << "abc" << 0 << 0 << "0";
        // The leading blank is skipped and reading stops at the "x", leaving 42.
        QTest::newRow("number then text") << " 42x" << 42 << 42 << "42";
        // Reading stops at the "e", so the result is 1 and not 100.
        QTest::newRow("no exponent") << "1e2" << 1 << 1 << "1";
        // 70.5 is cut to 70, where the slider already stands. With no move there is nothing to
        // write back, and the field keeps its fraction.
        QTest::newRow("same as the slider") << "70.5" << 70 << 70 << "70.5";
        // jpegQuality() reports the typed 150 unbounded; once the follower has run, slider and
        // field both stand at 100.
        QTest::newRow("above the range") << "150" << 150 << 100 << "100";
    }

    void followerMovesTheSliderToTheTypedNumber()
    {
        QFETCH(QString, typed);
        QFETCH(int, quality);
        QFETCH(int, slider);
        QFETCH(QString, fieldAfter);
        AutomatorPage page(nullptr);
        page.cquality->setText(typed);
        QCOMPARE(page.jpegQuality(), quality);
        QCOMPARE(page.ctiffjpgquality->value(), 70); // the slider waits for the follower
        // Called directly, so the result doesn't depend on timing or a running event loop.
        page.followSliders();
        QCOMPARE(page.ctiffjpgquality->value(), slider);
        QCOMPARE(page.cquality->text(), fieldAfter);
    }

    void folderButtonsFillTheirFieldsWithRealPaths()
    {
        QVERIFY(m_tmp.isValid());
        // The expected path is the canonical one, because the temporary folder may itself be
        // reached through a link.
        const QString canonical = folderWithLink(m_tmp, "hot");

        // Member pointers let one loop drive each button with its own field and getter on a new
        // page.
        struct Case {
            QPushButton *AutomatorPage::*button;
            QLineEdit *AutomatorPage::*field;
            QString (AutomatorPage::*folder)() const;
            const char *title;
            const char *prompt;
        };
        const Case cases[] = {
            {&AutomatorPage::ahotbtn, &AutomatorPage::AutoHotFolder, &AutomatorPage::hotFolder,
             "Check PDF Files in ...", "Select the Folder which you want to check for PDFs to Process ..."},
            {&AutomatorPage::asavebtn, &AutomatorPage::autosavein, &AutomatorPage::saveInFolder,
             "Save TIFF Files in ...",
             "Select the Folder which you want to save the converted TIFF files ..."},
            {&AutomatorPage::amovebtn, &AutomatorPage::autoMovetoFolder, &AutomatorPage::moveFolder,
             "Save Original To ...", "Select the Folder which you Save The Original Files to ..."},
        };
        for (const Case &c : cases) {
            AutomatorPage page(nullptr);
            // Starts non-empty, so that the empty startDir below shows the page didn't pass it on.
            QString remembered = m_tmp.path();
            page.setDialogFolder({[&] { return remembered; }, [&](const QString &f) { remembered = f; }});
            Request asked;
            QVariant answer(m_tmp.filePath("hot-link"));
            // Captures answer by reference: assigning to it later changes the reply without
            // installing another responder.
            platform::dialogs::setResponder([&](const Request &r) {
                asked = r;
                return answer;
            });
            (page.*c.button)->click();
            QCOMPARE(asked.title, QString(c.title));
            QCOMPARE(asked.text, QString(c.prompt));
            QVERIFY(asked.startDir.isEmpty()); // not pointed at the last-used folder
            // The answer was the link, yet the real path comes back. The field shows it with a
            // closing slash; the getter and the remembered folder go without.
            QCOMPARE((page.*c.field)->text(), canonical + "/");
            QCOMPARE((page.*c.folder)(), canonical);
            QCOMPARE(remembered, canonical);

            answer = QVariant(); // cancelled
            // Emptied so that a cancelled dialog which still stored a folder would be noticed.
            remembered.clear();
            (page.*c.button)->click();
            QCOMPARE((page.*c.field)->text(), canonical + "/");
            QVERIFY(remembered.isEmpty());
        }
    }

    void sameFolderByTwoNamesIsOneFolder()
    {
        const QString real = folderWithLink(m_tmp, "shared");
        AutomatorPage page(nullptr);
        QVariant answer(real);
        platform::dialogs::setResponder([&](const Request &) { return answer; });
        page.ahotbtn_Pressed();
        answer = QVariant(m_tmp.filePath("shared-link"));
        page.amovebtn_Pressed();
        // One folder was chosen by its real path and the other by its link; they compare equal
        // only because both are resolved.
        QCOMPARE(page.hotFolder(), page.moveFolder());
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include follows since the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(AutomatorPageTest)
#include "tst_automatorpage.moc"
