// "Control Center": the output-mode rules, the save-folder choice and the
// splitter between the two columns.

#include "app/appdata.h"
#include "convert/gui/controlcenterpage.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/windowsplitter.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using platform::dialogs::Request;

namespace
{

// Where a folder dialog starts when no folder is remembered: the Documents
// folder, as the desktop names it, whether or not it is there (the dialog
// looks, never the window).
QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

class ControlCenterPageTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { platform::dialogs::setResponder({}); }

    void outputModeRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<bool>("customFormats");

        QTest::newRow("merge TIFF") << "Combine.pdf" << 0 << "Combine.tif" << false;
        QTest::newRow("one file one TIFF") << "Combine.pdf" << 1 << "Combine.tif" << false;
        QTest::newRow("single page TIFF") << "Combine.pdf" << 2 << "Combine.tif" << false;
        QTest::newRow("merge PDF") << "Combine.tif" << 3 << "Combine.pdf" << false;
        QTest::newRow("one file one PDF") << "Combine.tif" << 4 << "Combine.pdf" << false;
        QTest::newRow("single page PDF") << "Combine.tif" << 5 << "Combine.pdf" << false;
        QTest::newRow("JPEG leaves the name") << "Combine.tif" << 6 << "Combine.tif" << false;
        QTest::newRow("PNG leaves the name") << "Combine.tif" << 7 << "Combine.tif" << false;
        QTest::newRow("custom enables the formats") << "Combine.tif" << 8 << "Combine.tif" << true;
        QTest::newRow("text leaves the name") << "Combine.tif" << 9 << "Combine.tif" << false;
        QTest::newRow("HEIC leaves the name") << "Combine.tif" << 10 << "Combine.tif" << false;
        QTest::newRow("blank, TIFF mode") << "" << 1 << "Combine.tif" << false;
        QTest::newRow("blank, PDF mode") << "" << 3 << "Combine.pdf" << false;
        QTest::newRow("spaces only, PDF mode") << "   " << 5 << "   .pdf" << false;
        QTest::newRow("blank stays blank for JPEG") << "" << 6 << "" << false;
        QTest::newRow("extension in capitals") << "Report.PDF" << 2 << "Report.tif" << false;
        QTest::newRow("dots inside the name") << "scan.2024.tif" << 3 << "scan.2024.pdf" << false;
        QTest::newRow("no extension") << "Bundle" << 4 << "Bundle.pdf" << false;
        QTest::newRow("leading dot kept") << ".pdf" << 0 << ".pdf.tif" << false;
        QTest::newRow("cut at the first extension") << "a.pdf.pdf" << 0 << "a.tif" << false;
    }

    void outputModeRules()
    {
        QFETCH(QString, name);
        QFETCH(int, row);
        QFETCH(QString, expectedName);
        QFETCH(bool, customFormats);
        ControlCenterPage page(nullptr);
        // Start from a mode that changes nothing, so that choosing `row` is a change.
        page.imageformat->setCurrentIndex(row == 9 ? 10 : 9);
        page.combinefilename->setText(name);
        page.imageformat->setCurrentIndex(row);
        QCOMPARE(page.combinefilename->text(), expectedName);
        QCOMPARE(page.colorformat->isEnabled(), customFormats);
        QCOMPARE(page.bwformat->isEnabled(), customFormats);
    }

    void switchingBackAndForthKeepsTheStem()
    {
        ControlCenterPage page(nullptr);
        page.combinefilename->setText("Invoices March.tif");
        page.imageformat->setCurrentIndex(5);
        QCOMPARE(page.combinefilename->text(), QString("Invoices March.pdf"));
        page.imageformat->setCurrentIndex(0);
        QCOMPARE(page.combinefilename->text(), QString("Invoices March.tif"));
    }

    void saveFolderIsChosenRememberedAndRecorded()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString chosen = root.filePath("Sortie für Akten");
        QVERIFY(QDir().mkpath(chosen));
        QDir(appdata::folder()).removeRecursively();

        QList<Request> requests;
        QVariant answer = chosen;
        platform::dialogs::setResponder([&](const Request &r) {
            requests << r;
            return answer;
        });

        ControlCenterPage page(nullptr);
        QString shared;
        page.useLastFolder(&shared);
        page.saveinbtn->click();

        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].kind, Request::ChooseFolder);
        QCOMPARE(requests[0].title, QString("Save Files in ..."));
        QCOMPARE(requests[0].text, QString("Select the Folder which you want to save the Files In ..."));
        QCOMPARE(requests[0].startDir, documents());
        QCOMPARE(page.savein->text(), chosen + "/");
        QCOMPARE(shared, chosen);
        QFile record(QDir(appdata::folder()).filePath("scopedfolder.sf"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(record.readAll()), chosen);
        record.close();

        // The next choice starts where the last one ended; a cancel changes nothing.
        answer = QVariant();
        page.saveinbtn->click();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].startDir, chosen);
        QCOMPARE(page.savein->text(), chosen + "/");
        QCOMPARE(shared, chosen);
    }

    // The folder is kept as its real place: a link is resolved before it is
    // shown, remembered and recorded; a folder gone since is neither chosen
    // nor a start.
    void saveFolderIsKeptByItsRealPath()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString real = QFileInfo(root.path()).canonicalFilePath() + "/real";
        QVERIFY(QDir().mkpath(real));
        const QString link = root.filePath("link");
        QVERIFY(QFile::link(real, link));

        QList<Request> requests;
        QVariant answer = link;
        platform::dialogs::setResponder([&](const Request &r) {
            requests << r;
            return answer;
        });
        ControlCenterPage page(nullptr);
        QString shared = root.filePath("gone");
        page.useLastFolder(&shared);
        page.saveinbtn->click();

        QCOMPARE(requests.size(), 1);
        // The folder remembered is not looked at here (it may lie on a share
        // that stopped answering): the dialog opens elsewhere when it is gone.
        QCOMPARE(requests[0].startDir, root.filePath("gone"));
        QCOMPARE(page.savein->text(), real + "/");
        QCOMPARE(shared, real);
        QFile record(QDir(appdata::folder()).filePath("scopedfolder.sf"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(record.readAll()), real);
        record.close();

        answer = root.filePath("gone");
        page.saveinbtn->click();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(page.savein->text(), real + "/");
        QCOMPARE(shared, real);
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(record.readAll()), real);
    }

    void splitterHoldsTheColumnsApart()
    {
        ControlCenterPage page(nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        platform::WindowSplitter *ws = page.ws;
        QCOMPARE(ws->MinBeforeArea(), 790);
        QCOMPARE(ws->MinAfterArea(), 270);

        // Right: stops where preview and status would become narrower than 270.
        ws->moveBy(200);
        QCOMPARE(page.width() - (ws->x() + ws->width()), 270);
        QCOMPARE(page.GroupBox4->geometry().right() + 1 + 5, ws->x());
        QCOMPARE(page.GroupBox1->width(), page.GroupBox4->width());
        QCOMPARE(page.GroupBox3->x(), 819 + 23);
        QCOMPARE(page.GroupBox2->x(), 819 + 23);

        // Left: the list's side keeps 790 points.
        ws->moveBy(-200);
        QCOMPARE(ws->x(), 790);

        // A wider window keeps the bar 5 points right of the list's group.
        page.resize(1410, 700);
        QCOMPARE(ws->x(), page.GroupBox4->x() + page.GroupBox4->width() + 5);
        QCOMPARE(page.GroupBox3->geometry().right(), 1100 + 300);
    }
};

QTEST_MAIN(ControlCenterPageTest)
#include "tst_controlcenterpage.moc"
