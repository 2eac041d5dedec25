// The "PDF Optimizer" page: its controls, options and save folder.

#include "toolpagecheck.h"

#include "optimizer/gui/optimizerpage.h"
#include "platform/apppaths.h"
#include "platform/gui/dialogs.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>

using namespace toolpagecheck;

// Checks an OptimizerPage against its control table, then its menus, list columns and the choice
// of a save folder. The folder tests install a dialog responder, press the button by click() or
// through its slot, and compare the field with saveFolder(). Valid choices are kept as resolved
// paths, while a cancel or a missing folder leaves the previous one in place. The page reads the
// last-used folder as the dialog's starting point but doesn't report its own choice back.
// Responders capture test locals, so cleanup() removes them after each test.
class OptimizerPageTest : public QObject
{
    Q_OBJECT

    static QList<ControlRow> controls()
    {
        // The headings of Listbox2 end in "|" because its fourth column has an empty one. The
        // caption of retaindates begins with four blanks, which count in the comparison, and lacks
        // " [x]" since the box starts unticked. savein1 is anchored on all four sides, so it grows
        // in height as well as in width with its parent.
        return {
            {"GroupBox15", "QFrame", {12, 29, 1087, 344}, "LTRB", ""},
            {"Listbox2",
             "QTreeWidget",
             {23, 49, 1068, 308},
             "LTRB",
             "Filenames|Original File Size (KB)|New File Size (KB)|"},
            {"Label95", "QLabel", {32, 29, 100, 20}, "LT", "File Listing"},
            {"GroupBox13", "QFrame", {10, 385, 753, 225}, "LRB", ""},
            {"retaindates",
             "QCheckBox",
             {26, 581, 373, 25},
             "LB",
             "    Retain Original Creation and Modification Dates"},
            {"Label7",
             "QLabel",
             {18, 563, 737, 14},
             "LRB",
             "** DO NOT Set this Folder to be the same as the original files as the change CANNOT be "
             "reverted"},
            {"savein1", "QLineEdit", {18, 494, 737, 22}, "LTRB", ""},
            {"Label56", "QLabel", {18, 462, 409, 25}, "LT", "Save Compressed PDF in Folder **"},
            {"selectfolderbtm", "QPushButton", {627, 520, 128, 20}, "TR", "Select Folder"},
            {"ProgressWheel2", "platform::ProgressWheel", {492, 581, 80, 21}, "LB", "", true},
            {"Label67", "QLabel", {18, 412, 200, 20}, "LT", "Compression Level"},
            {"Label68", "QLabel", {18, 438, 151, 20}, "LT", "PDF Version Number"},
            {"compressionlevel1", "QComboBox", {284, 412, 471, 20}, "LTR", "1"},
            {"pdfversionnumber1", "QComboBox", {284, 438, 471, 20}, "LTR", "As Is"},
            {"Label97", "QLabel", {32, 392, 100, 20}, "LT", "Preferences"},
            {"GroupBox12", "QFrame", {768, 385, 337, 225}, "RB", ""},
            {"statustext1", "QPlainTextEdit", {775, 412, 321, 191}, "LTRB", ""},
            {"Label96", "QLabel", {775, 392, 100, 20}, "LT", "Status"},
        };
    }

    // Shared by all tests of the run, hence a different folder name in each; "no-such-folder" is
    // deliberately not created by any of them.
    QTemporaryDir m_tmp;

private slots:
    // Also runs after a failed test, where the rest of the method, and any tidying in it, would
    // have been skipped.
    void cleanup() { platform::dialogs::setResponder({}); }

    void controlsStandAtTheirPlacesWithTheirFirstValues()
    {
        OptimizerPage page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        checkControls(&page, controls());
        QVERIFY(page.savein1->isReadOnly());
        QVERIFY(page.statustext1->isReadOnly());
        QVERIFY(!page.retaindates->isChecked());
        QCOMPARE(page.Listbox2->topLevelItemCount(), 0);
    }

    void popUpMenusHoldTheirRows()
    {
        OptimizerPage page(nullptr);
        // The first row of each menu is the one the control table expects as current.
        QCOMPARE(rowsOf(page.compressionlevel1), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
        QCOMPARE(rowsOf(page.pdfversionnumber1),
                 QStringList({"As Is", "PDF 1.4", "PDF 1.5", "PDF 1.6", "PDF 1.7", "PDF 2.0", "PDF/X-4",
                              "PDF/A 1a", "PDF/A 1b", "PDF/A 2a", "PDF/A 2b", "PDF/A 2u", "PDF/A 3a",
                              "PDF/A 3b", "PDF/A 3u"}));
    }

    void listShowsThreeColumnsAndHidesThePath()
    {
        OptimizerPage page(nullptr);
        // Column widths that depend on the viewport are settled only when the list has been laid
        // out, so the page is shown first.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTreeWidget *list = page.Listbox2;
        // Index 3 is the column with the empty heading; hidden, it takes no width from the other
        // three.
        QVERIFY(list->isColumnHidden(3));
        // The two fixed columns take 400 together. In a viewport 1066 wide, for example, the name
        // column would have to be 666.
        QCOMPARE(list->columnWidth(1), 200);
        QCOMPARE(list->columnWidth(2), 200);
        // Fixed keeps the user from dragging the column to another width.
        QCOMPARE(list->header()->sectionResizeMode(1), QHeaderView::Fixed);
        // The name column takes what the two size columns leave.
        QCOMPARE(list->columnWidth(0) + 400, list->viewport()->width());
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    }

    void controlsFollowTheWindowEdges()
    {
        OptimizerPage page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        checkAnchors(&page, controls());
    }

    void chosenFolderIsShownAndKeptAsItsRealPath()
    {
        QVERIFY(m_tmp.isValid());
        const QString real = folderWithLink(m_tmp, "out");
        platform::dialogs::Request asked;
        platform::dialogs::setResponder([&](const platform::dialogs::Request &r) {
            asked = r;
            return QVariant(m_tmp.filePath("out-link"));
        });
        OptimizerPage page(nullptr);
        // No setDialogFolder() call comes first, which is why the dialog starts in the documents
        // folder.
        page.selectfolderbtm->click();
        QCOMPARE(asked.kind, platform::dialogs::Request::ChooseFolder);
        QCOMPARE(asked.text, QString("Select Where You Want to Save the Resized PDFs In"));
        QCOMPARE(asked.startDir, platform::documentsFolder());
        // The dialog returned the link, so equality with the real path shows that it was resolved.
        QCOMPARE(page.savein1->text(), real + "/");
        QCOMPARE(page.saveFolder(), real);
    }

    void folderDialogStartsInTheLastFolderAndLeavesIt()
    {
        const QString last = folderWithLink(m_tmp, "last");
        const QString chosen = folderWithLink(m_tmp, "chosen");
        QString remembered = last;
        int remembers = 0;
        QString startDir;
        platform::dialogs::setResponder([&](const platform::dialogs::Request &r) {
            startDir = r.startDir;
            return QVariant(chosen);
        });
        OptimizerPage page(nullptr);
        // The second callback counts calls and leaves remembered alone; the expected count is 0,
        // as this page only reads the last folder.
        page.setDialogFolder({[&] { return remembered; }, [&](const QString &) { ++remembers; }});
        page.selectfolderbtm_Pressed();
        QCOMPARE(startDir, last);
        QCOMPARE(remembers, 0);
        QCOMPARE(page.saveFolder(), chosen);
    }

    void cancelledOrVanishedChoiceChangesNothing()
    {
        const QString first = folderWithLink(m_tmp, "first");
        // The responder refers to this variable, so each new value below is the answer to the next
        // dialog.
        QVariant answer(first);
        platform::dialogs::setResponder([&](const platform::dialogs::Request &) { return answer; });
        OptimizerPage page(nullptr);
        page.selectfolderbtm_Pressed();
        // Establishes the folder that both following attempts have to leave untouched.
        QCOMPARE(page.savein1->text(), first + "/");

        answer = QVariant(); // cancelled
        page.selectfolderbtm_Pressed();
        QCOMPARE(page.savein1->text(), first + "/");

        // A valid answer naming a folder that doesn't exist; the outcome must equal that of a
        // cancel.
        answer = QVariant(m_tmp.filePath("no-such-folder"));
        page.selectfolderbtm_Pressed();
        QCOMPARE(page.savein1->text(), first + "/");
    }

    void saveFolderIsEmptyWhenTheFolderIsGone()
    {
        const QString gone = folderWithLink(m_tmp, "gone");
        platform::dialogs::setResponder([&](const platform::dialogs::Request &) { return QVariant(gone); });
        OptimizerPage page(nullptr);
        page.selectfolderbtm_Pressed();
        // Deleted after the choice was accepted, so saveFolder() can return empty only by looking
        // at the disk when it is called, not by repeating the stored path. Callers must therefore
        // expect an empty result even after a successful choice.
        QVERIFY(QDir(gone).removeRecursively());
        QVERIFY(page.saveFolder().isEmpty());
    }
};

// Runs the private slots in the order of their declaration, with a new OptimizerPage in each.
QTEST_MAIN(OptimizerPageTest)
#include "tst_optimizerpage.moc"
