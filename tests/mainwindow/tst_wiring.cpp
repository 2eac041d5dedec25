// The real window with its real pages, list and settings: the toolbar and the
// tab bar reach the conversion list, every dialog shares one last-used folder,
// Start and closing store the options that the next window restores, and the
// slider follower serves both pages with sliders.

#include "automator/gui/automatorpage.h"
#include "automator/gui/automatorscreen.h"
#include "bates/gui/batespage.h"
#include "bates/gui/batesscreen.h"
#include "convert/gui/controlcenterpage.h"
#include "convert/gui/conversionscreen.h"
#include "lists/gui/conversionlistcontroller.h"
#include "lists/gui/droptarget.h"
#include "optimizer/gui/optimizerpage.h"
#include "optimizer/gui/optimizerscreen.h"
#include "platform/gui/dialogs.h"
#include "rename/gui/renamepage.h"
#include "rename/gui/renamescreen.h"
#include "settings/gui/controlaccess.h"
#include "settings/gui/preferencespage.h"
#include "settings/gui/preferencesscreen.h"
#include "settings/keytable.h"
#include "support/pdfmaker.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/toolbar.h"
#include "ui/tabbar/xuitabbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using platform::dialogs::Request;

namespace
{

// Answers every dialog from the test's values and records each request.
struct Dialogs {
    // An empty value for openFiles, folder or saveFile stands for a cancelled dialog: the
    // responder then answers with an invalid QVariant.
    QStringList openFiles;
    QString folder;
    QString saveFile;
    bool yes = false;
    // Requests in the order they were made. They accumulate for the life of the object, so
    // messages() covers every window the test has opened so far.
    QList<Request> asked;

    // The responder captures this and writes into asked, so the object must stay in place and
    // outlive every window that may ask. The tests declare it before their window, which makes the
    // window go first at the end of the scope.
    Dialogs()
    {
        platform::dialogs::setResponder([this](const Request &request) -> QVariant {
            asked << request;
            switch (request.kind) {
            case Request::OpenFiles:
                return openFiles.isEmpty() ? QVariant() : QVariant(openFiles);
            case Request::ChooseFolder:
                return folder.isEmpty() ? QVariant() : QVariant(folder);
            case Request::SaveFile:
                return saveFile.isEmpty() ? QVariant() : QVariant(saveFile);
            case Request::YesNo:
                return yes;
            default:
                // Any other kind, a plain message among them, counts as confirmed, so no dialog
                // waits for a user during the run.
                return true;
            }
        });
    }
    // Installs an empty responder, because the old one would point into a destroyed object.
    ~Dialogs() { platform::dialogs::setResponder({}); }

    // The texts of message requests, oldest first. Yes/no questions are left out, so a test can
    // compare the whole list with the messages it expects.
    QStringList messages() const
    {
        QStringList texts;
        for (const Request &request : asked) {
            if (request.kind == Request::Message)
                texts << request.text;
        }
        return texts;
    }
    // Where the last file or folder dialog started.
    QString lastStart() const
    {
        // Searches from the newest request back and skips messages and questions, which may follow
        // a dialog. For example, a folder dialog followed by a message still yields the folder
        // dialog's start. With no such dialog the result is empty.
        for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
            if (it->kind != Request::Message && it->kind != Request::YesNo)
                return it->startDir;
        }
        return QString();
    }
};

// Writes a small solid picture, always as PNG whatever the path's extension, and returns false if
// it could not be saved.
bool writePicture(const QString &path)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    return picture.save(path, "PNG");
}

// The lines of the conversion page's status box from the top down. An empty box still gives one
// empty string, so first() always has an element.
QStringList statusLines(const mainWindow &window)
{
    return window.conversionScreen->controlCenter->statustext->toPlainText().split('\n');
}

// Runs a toolbar item as a click would, by its item name. An unknown name records a failure and
// leaves this helper before the null action is used; QVERIFY2 returns from here, not from the
// calling test.
void trigger(mainWindow &window, const char *item)
{
    QAction *action = window.maintoolbar->item(QString::fromLatin1(item));
    QVERIFY2(action, item);
    action->trigger();
}

} // namespace

// Each test builds its own window and, except in the stored-options lookup, calls Event_Opening()
// before using it. Work that the window puts off to timers or loading is awaited with the QTRY
// macros, which keep the event loop running; checks made with plain QCOMPARE or QVERIFY expect the
// result to be there already.
class tst_wiring : public QObject
{
    Q_OBJECT
private slots:
    void loadFilesFillsTheConversionList();
    void dropsAreAddedOnce();
    void aDropOntoEachListAddsItsFiles_data();
    void aDropOntoEachListAddsItsFiles();
    void countFollowsThePageInFront();
    void everyDialogSharesTheLastFolder();
    void everyStoredOptionHasItsControl();
    void startAndClosingStoreWhatTheNextWindowRestores();
    void sliderFollowerServesBothPages();
};

void tst_wiring::loadFilesFillsTheConversionList()
{
    QTemporaryDir folder;
    QVERIFY(writePicture(folder.filePath("b.png")) && writePicture(folder.filePath("a.png")));
    Dialogs dialogs;
    // The dialog hands over b.png before a.png, while row 0 is expected to be a.png: the list must
    // not simply keep the order of the dialog.
    dialogs.openFiles = {folder.filePath("b.png"), folder.filePath("a.png")};
    mainWindow window;
    window.Event_Opening();

    trigger(window, "loadfiles");
    // Loading may continue after the action returns, so the counts are read once it has ended.
    QTRY_VERIFY(!window.conversionScreen->conversionList->isLoading());

    const QTreeWidget *list = window.conversionScreen->controlCenter->Listbox1;
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QString("a.png"));
    QCOMPARE(window.totalCount->text(), QString("Total Files On List : 2"));
    QCOMPARE(statusLines(window).first(), QString("2 Documents and Images added to the list"));
    // Choosing files also moves the shared folder to the one they came from.
    QCOMPARE(window.thefolder, folder.path());

    // Selecting a row previews its file beside the list.
    window.conversionScreen->controlCenter->Listbox1->setCurrentItem(list->topLevelItem(0));
    QTRY_VERIFY(!window.conversionScreen->controlCenter->previewpic->pixmap().isNull());
    QCOMPARE(window.conversionScreen->controlCenter->selectedFilename->text(),
             QString("The Current Selected File Name is a.png"));
    // A picture counts as a single page in the page chooser.
    QCOMPARE(window.conversionScreen->controlCenter->viewpageno->count(), 1);

    // Clear List empties it again, with its count and the preview.
    trigger(window, "clearlist");
    // Checked without waiting: the clearing must be complete when the action returns.
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(window.totalCount->text(), QString("Total Files On List : 0"));
    QVERIFY(window.conversionScreen->controlCenter->previewpic->pixmap().isNull());
    QVERIFY(window.conversionScreen->controlCenter->selectedFilename->text().isEmpty());
}

void tst_wiring::dropsAreAddedOnce()
{
    QTemporaryDir folder;
    QVERIFY(writePicture(folder.filePath("scan.png")));
    QFile notes(folder.filePath("notes.txt"));
    // A text file is dropped along with the picture. This list must leave it out, which is why one
    // row and a count of 1 are expected from two files.
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("x") == 1);
    notes.close();
    Dialogs dialogs;
    mainWindow window;
    window.Event_Opening();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(folder.filePath("scan.png")), QUrl::fromLocalFile(notes.fileName())});
    // An item view receives its drag and drop events on its viewport, so the events are sent there
    // rather than to the list itself.
    QWidget *viewport = window.conversionScreen->controlCenter->Listbox1->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    // The drag must be accepted although one of its two files is of no use to this list.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);

    // The list's drop timer runs its drop action once.
    QTRY_VERIFY(!window.conversionScreen->conversionList->drops()->gotdropped &&
                !window.conversionScreen->conversionList->isLoading());
    // Leaves time for a second run of the drop action. Without this pause a repeated addition
    // could arrive after the checks and go unseen.
    QTest::qWait(20);
    QCOMPARE(window.conversionScreen->controlCenter->Listbox1->topLevelItemCount(), 1);
    // Counts whole lines equal to this text, so a second run of the action would give 2 here even
    // if the list itself dropped the duplicate.
    QCOMPARE(statusLines(window).count("1 Documents and Images added to the list"), 1);
    QCOMPARE(window.totalCount->text(), QString("Total Files On List : 1"));
    QVERIFY(!window.conversionScreen->conversionList->dragtimer->isActive());
}

void tst_wiring::aDropOntoEachListAddsItsFiles_data()
{
    // Every row drops the same doc.pdf and notes.txt; the columns hold what differs between the
    // lists. The names are object names, looked up in the window.
    QTest::addColumn<QString>("listName");
    QTest::addColumn<QString>("statusName");
    QTest::addColumn<QString>("timerName");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("line");
    QTest::newRow("conversion") << "Listbox1"
                                << "statustext"
                                << "dragtimer" << QStringList{"doc.pdf"}
                                << "1 Documents and Images added to the list";
    // The optimizer's file column is expected with two leading spaces, and the comparison is
    // exact.
    QTest::newRow("optimizer") << "Listbox2"
                               << "statustext1"
                               << "dragtimer1" << QStringList{"  doc.pdf"} << "1 PDF added to the list";
    // This list takes any of the two files, hence two rows. Its empty timer name makes the test
    // skip the check of a named timer.
    QTest::newRow("rename") << "Listbox3"
                            << "statustext2" << QString() << QStringList{"doc.pdf", "notes.txt"}
                            << "2 Files added to the list";
    QTest::newRow("bates") << "bateslist"
                           << "batesstatus"
                           << "batesdragtimer" << QStringList{"doc.pdf"} << "1 PDF added to the list";
}

// Each list takes a drag of files from outside, arms its own drop timer, and
// adds what it takes once the drop event has returned.
void tst_wiring::aDropOntoEachListAddsItsFiles()
{
    QFETCH(QString, listName);
    QFETCH(QString, statusName);
    QFETCH(QString, timerName);
    QFETCH(QStringList, rows);
    QFETCH(QString, line);
    QTemporaryDir folder;
    // One PDF with one picture, made by the helper, since the lists that take PDFs get a real
    // document this way.
    pdfmaker::write(folder.filePath("doc.pdf"), {pdfmaker::Picture{}});
    QFile notes(folder.filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("x") == 1);
    notes.close();
    Dialogs dialogs;
    mainWindow window;
    window.Event_Opening();
    auto *list = window.findChild<QTreeWidget *>(listName);
    auto *status = window.findChild<QPlainTextEdit *>(statusName);
    QVERIFY(list && status);
    auto *target = window.findChild<lists::gui::DropTarget *>();
    QVERIFY(target);
    const QList<lists::gui::DropTarget *> targets = window.findChildren<lists::gui::DropTarget *>();
    // One drop target for each of the four lists in the data rows. A list that gains or loses drop
    // handling changes this number.
    QCOMPARE(targets.size(), 4);

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(folder.filePath("doc.pdf")), QUrl::fromLocalFile(notes.fileName())});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(list->topLevelItemCount(), 0); // nothing is added inside the drop event
    if (!timerName.isEmpty()) {
        auto *timer = window.findChild<QTimer *>(timerName);
        QVERIFY(timer);
        // Has to be checked before the event loop runs again, because the waits below let the
        // timer fire and the drop be handled.
        QVERIFY(timer->isActive());
    }
    QTRY_COMPARE(list->topLevelItemCount(), int(rows.size()));
    // The newest entry is at the top of the box. The added line break makes the whole line match,
    // so a longer line with the same beginning does not pass.
    QTRY_VERIFY(status->toPlainText().startsWith(line + "\n"));
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    QCOMPARE(names, rows);
}

void tst_wiring::countFollowsThePageInFront()
{
    mainWindow window;
    window.Event_Opening();
    // The rows go straight into the widgets, past any loading. The sizes 3, 2 and 1 differ, so a
    // label that counted the wrong list would show it. Listbox1 stays empty.
    const std::pair<const char *, int> lists[] = {{"Listbox2", 3}, {"Listbox3", 2}, {"bateslist", 1}};
    for (const auto &[name, rows] : lists) {
        auto *list = window.findChild<QTreeWidget *>(name);
        for (int row = 0; row < rows; ++row)
            list->addTopLevelItem(new QTreeWidgetItem(QStringList{"file"}));
    }
    // Pairs of tab index and expected label, visited in this order. Tab 2 has the three rows of
    // Listbox2 and so reads 3; tab 5 and tab 0 must both fall back to 0 after the lists with rows,
    // and the wording switches between PDFs and Files.
    const std::pair<int, const char *> expected[] = {{2, "Total PDFs on List : 3"},
                                                     {3, "Total Files On List : 2"},
                                                     {4, "Total PDFs on List : 1"},
                                                     {5, "Total Files On List : 0"},
                                                     {0, "Total Files On List : 0"}};
    for (const auto &[tab, count] : expected) {
        window.tabbar->SelectTabAtIndex(tab);
        QCOMPARE(window.pageInFront(), tab);
        QCOMPARE(window.totalCount->text(), QString::fromLatin1(count));
    }
}

// The steps build on each other: each dialog must start where the previous one left the shared
// folder, from first to second to third. Moving a step changes the start that the later ones
// expect.
void tst_wiring::everyDialogSharesTheLastFolder()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QTemporaryDir third;
    Dialogs dialogs;
    mainWindow window;
    window.Event_Opening();
    window.thefolder = first.path();

    // "Select Folder" of "Control Center" starts in the shared folder and sets it.
    dialogs.folder = second.path();
    window.conversionScreen->controlCenter->saveinbtn->click();
    QCOMPARE(dialogs.lastStart(), first.path());
    QCOMPARE(window.thefolder, second.path());

    // The optimizer's folder dialog starts there.
    window.optimizerScreen->optimizer->selectfolderbtm->click();
    // The answer is still the second folder, so the start alone is compared here; the shared
    // folder would read the same either way.
    QCOMPARE(dialogs.lastStart(), second.path());

    // The Bates folder dialog starts there and sets it.
    dialogs.folder = third.path();
    window.batesScreen->bates->Button2->click();
    QCOMPARE(dialogs.lastStart(), second.path());
    // The Bates page is expected to leave the path with symbolic links resolved. Where the
    // temporary folder is reached through a link, the plain path would not compare equal.
    QCOMPARE(window.thefolder, QDir(third.path()).canonicalPath());

    // The conversion list and the settings profiles follow.
    dialogs.openFiles.clear();
    // With no files to offer, the dialog is answered as cancelled, so the shared folder stays as
    // it was and can serve as the expected start.
    trigger(window, "loadfiles");
    QTRY_VERIFY(!window.conversionScreen->conversionList->isLoading());
    QCOMPARE(dialogs.lastStart(), window.thefolder);
    // saveFile was never set, so this dialog is cancelled too and just its start matters.
    trigger(window, "savesettings");
    QCOMPARE(dialogs.lastStart(), window.thefolder);
}

void tst_wiring::everyStoredOptionHasItsControl()
{
    using settings::Kind;
    mainWindow window;
    const settings::ControlAccess controls(&window);
    // Collects every key without a control before failing, so one run names them all.
    QStringList missing;
    for (const settings::KeyRow &key : settings::storeKeys()) {
        bool found = false;
        // For rows, checks, texts and swatches, has_value() asks whether the control exists, not
        // what it holds: row 0 or a clear check box still counts as found. A kind without a case
        // here leaves found false and is reported as missing.
        switch (key.kind) {
        case Kind::Popup:
            found = controls.row(key.control).has_value();
            break;
        case Kind::CheckBox:
            found = controls.checked(key.control).has_value();
            break;
        case Kind::Text:
            found = controls.text(key.control).has_value();
            break;
        case Kind::SliderPair:
            // A pair needs both its text field and its slider; one of them alone is reported as
            // missing.
            found = controls.text(key.control) && controls.sliderValue(key.slider);
            break;
        case Kind::ColourComponent:
            found = controls.swatch(key.control).has_value();
            break;
        }
        if (!found)
            missing << QString(key.key);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
}

// Three windows follow one another, and the inner scopes destroy each before the next one opens,
// so a value can reach the next window only through the stored settings. Dialogs stands outside
// the scopes to serve all three.
void tst_wiring::startAndClosingStoreWhatTheNextWindowRestores()
{
    Dialogs dialogs;
    {
        mainWindow window;
        window.Event_Opening();
        window.conversionScreen->controlCenter->singlenameformat->setText("Scan {Filename}");
        // Typed just before Start: the slider has not followed yet.
        window.perquatimer->stop();
        window.preferencesScreen->preferences->quality->setText("42");
        // Free on a fresh form, though the names are not kept as they are.
        window.renameScreen->renamer->justcheckthefilecase->setChecked(true);
        // The list is empty, so Start ends with a message and no conversion. The options must be
        // stored all the same, as the second window shows.
        trigger(window, "start");
        QCOMPARE(dialogs.messages(), QStringList{"There is Nothing to Process"});
        // The follower timer is stopped, so Start itself must have carried the typed 42 over to
        // the slider.
        QCOMPARE(window.preferencesScreen->preferences->qualityslider->value(), 42);
    }
    {
        mainWindow window;
        window.Event_Opening();
        QCOMPARE(window.conversionScreen->controlCenter->singlenameformat->text(),
                 QString("Scan {Filename}"));
        QCOMPARE(window.preferencesScreen->preferences->quality->text(), QString("42"));
        QCOMPARE(window.preferencesScreen->preferences->qualityslider->value(), 42);
        // Restored as stored, and held by the clear "Keep the New Filenames As They Are".
        QVERIFY(window.renameScreen->renamer->justcheckthefilecase->isChecked());
        QVERIFY(!window.renameScreen->renamer->justcheckthefilecase->isEnabled());

        // Restoring again adds no caption font a second time.
        const int fonts = window.preferencesScreen->preferences->textfonttype->count();
        window.loadsettings();
        // Compared with the count taken before the extra call, so the test does not depend on
        // which fonts are installed.
        QCOMPARE(window.preferencesScreen->preferences->textfonttype->count(), fonts);

        // Closing stores first, whatever the answer.
        window.conversionScreen->controlCenter->singlenameformat->setText("Closed {Filename}");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        dialogs.yes = false;
        // close() returns false because the question is answered with no and the window refuses to
        // close. The new text must nevertheless be in the settings for the third window.
        QVERIFY(!window.close());
    }
    mainWindow window;
    window.Event_Opening();
    QCOMPARE(window.conversionScreen->controlCenter->singlenameformat->text(), QString("Closed {Filename}"));
}

void tst_wiring::sliderFollowerServesBothPages()
{
    mainWindow window;
    window.Event_Opening();
    // The follower must already be running once Event_Opening() has returned; nothing in this test
    // starts it.
    QVERIFY(window.perquatimer->isActive());
    // Both fields are typed before the event loop runs again, with different values, so a follower
    // that serves one page alone or mixes the two up fails one of the waits below.
    window.preferencesScreen->preferences->percentage->setText("33");
    window.automatorScreen->automator->cquality->setText("44");
    QTRY_COMPARE(window.preferencesScreen->preferences->percentageslider->value(), 33);
    QTRY_COMPARE(window.automatorScreen->automator->ctiffjpgquality->value(), 44);
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_wiring)
#include "tst_wiring.moc"
