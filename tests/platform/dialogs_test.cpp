// The real message boxes and file dialogs behind platform::dialogs, answered
// from a timer; and the file dialogs as the application shows them, in a
// process of their own.
#include "platform/apppaths.h"
#include "platform/child.h"
#include "platform/childwork.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/filedialogs.h"
#include "support/messagebox.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "support/xclient.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <tuple>
#include <vector>

namespace
{

// What the box's text label shows to the eye.
QString shownText(QMessageBox *box)
{
    auto *label = box->findChild<QLabel *>("qt_msgbox_label");
    if (!label)
        return QString();
    QTextDocument rendered;
    if (label->textFormat() == Qt::PlainText)
        rendered.setPlainText(label->text());
    else
        rendered.setHtml(label->text());
    return rendered.toPlainText();
}

} // namespace

TEST(RealDialogs, FileNamesWithMarkupAreShownAsWritten)
{
    // A settings profile may be called so; its name must not turn into bold
    // text or lose its brackets.
    const QString text = "Settings File <b>team</b> &amp; co.qlb Saved";
    QString shown;
    testsupport::whenABoxShows([&shown](QMessageBox *box) {
        shown = shownText(box);
        QTest::keyClick(box, Qt::Key_Return);
    });
    platform::dialogs::message(nullptr, text);
    EXPECT_EQ(shown, text);

    QString asked;
    testsupport::whenABoxShows([&asked](QMessageBox *box) {
        asked = shownText(box);
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_TRUE(platform::dialogs::askYesNo(nullptr, "Remove <i>draft</i>.pdf ?")) << "Yes is the default";
    EXPECT_EQ(asked, "Remove <i>draft</i>.pdf ?");
}

namespace
{

// Hands the next visible file dialog to `act`, from a timer, as for the boxes.
void whenAFileDialogShows(const std::function<void(QFileDialog *)> &act)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            if (dialog && dialog->isVisible()) {
                poll->stop();
                poll->deleteLater();
                act(dialog);
                return;
            }
        }
    });
    poll->start(10);
}

} // namespace

TEST(RealDialogs, SaveDialogShowsItsMessageAndAsksBeforeReplacingTheNameWithItsExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath("name.qlb");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    QString message;
    QString question;
    whenAFileDialogShows([&](QFileDialog *dialog) {
        if (auto *label = dialog->findChild<QLabel *>("dialogmessage"); label && label->isVisible())
            message = label->text();
        testsupport::whenABoxShows([&](QMessageBox *box) {
            question = box->text();
            box->button(QMessageBox::No) ? box->button(QMessageBox::No)->click() : box->reject();
            QTimer::singleShot(0, dialog, &QDialog::reject);
        });
        dialog->findChild<QLineEdit *>("fileNameEdit")->setText("name");
        QMetaObject::invokeMethod(dialog, "accept");
    });
    platform::dialogs::FileDialogRequest request;
    request.kind = platform::dialogs::FileDialogRequest::SaveFile;
    request.title = "Save Settings Profile File (QLB)";
    request.text = "You can use this to save the settings";
    request.startDirs = {dir.path()};
    request.suggestedName = "settingsprofile.qlb";
    request.filter = "QLB (*.qlb)";
    const auto chosen = platform::dialogs::showFileDialog(request);
    EXPECT_FALSE(chosen.has_value());
    EXPECT_EQ(message, "You can use this to save the settings");
    EXPECT_TRUE(question.contains("name.qlb")) << question.toStdString();
}

namespace
{

// A button's text as it shows: "&&" is one "&", a lone "&" marks the
// shortcut key and is not shown.
QString shownOnButton(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

} // namespace

// The confirm button reads as written, a "&" in it too.
TEST(RealDialogs, OpenDialogNamesItsConfirmButtonAsWritten)
{
    for (const QString label : {"Select Settings Profile File (QLB)", "Add PDFs, TIFFs, JPG & PNG to List"}) {
        QString accept;
        whenAFileDialogShows([&](QFileDialog *dialog) {
            accept = dialog->labelText(QFileDialog::Accept);
            dialog->reject();
        });
        platform::dialogs::FileDialogRequest request;
        request.kind = platform::dialogs::FileDialogRequest::OpenFiles;
        request.title = label;
        request.startDirs = {QDir::tempPath()};
        request.filter = "QLB (*.qlb)";
        request.acceptLabel = label;
        EXPECT_FALSE(platform::dialogs::showFileDialog(request));
        EXPECT_EQ(shownOnButton(accept), label);
        EXPECT_TRUE(QKeySequence::mnemonic(accept).isEmpty()) << accept.toStdString();
    }
}

namespace
{

bool showsLabel(QWidget *dialog, const QString &text)
{
    for (QLabel *label : dialog->findChildren<QLabel *>())
        if (label->isVisible() && label->text() == text)
            return true;
    return false;
}

} // namespace

// The prompt of the folder dialog, the confirm caption of the file dialog and
// the explanation of a question are shown on the dialog, each where it belongs.
TEST(RealDialogs, PromptsCaptionsAndExplanationsAreShown)
{
    bool prompted = false;
    whenAFileDialogShows([&](QFileDialog *dialog) {
        prompted = showsLabel(dialog, "Pick one ...");
        dialog->reject();
    });
    platform::dialogs::FileDialogRequest folder;
    folder.title = "Folders";
    folder.text = "Pick one ...";
    folder.startDirs = {QDir::tempPath()};
    EXPECT_FALSE(platform::dialogs::showFileDialog(folder));
    EXPECT_TRUE(prompted);

    QString caption;
    whenAFileDialogShows([&](QFileDialog *dialog) {
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->isVisible() && button->text() == "Add These")
                caption = button->text();
        dialog->reject();
    });
    platform::dialogs::FileDialogRequest files;
    files.kind = platform::dialogs::FileDialogRequest::OpenFiles;
    files.title = "Files";
    files.startDirs = {QDir::tempPath()};
    files.filter = "All (*)";
    files.multiple = true;
    files.acceptLabel = "Add These";
    EXPECT_FALSE(platform::dialogs::showFileDialog(files));
    EXPECT_EQ(caption, "Add These");

    QString question, explanation;
    testsupport::whenABoxShows([&](QMessageBox *box) {
        question = shownText(box);
        explanation = box->informativeText();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_TRUE(platform::dialogs::askYesNo(nullptr, "Load all?", "Title", "Sub-folders too."));
    EXPECT_EQ(question, "Load all?");
    EXPECT_EQ(explanation, "Sub-folders too.");
}

namespace
{

// The dialog programs this process started that have not ended.
std::vector<int> dialogProcesses()
{
    std::vector<int> found;
    const QString parent = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        const qsizetype close = line.lastIndexOf(')');
        const QStringList after = line.mid(close + 2).split(' ');
        if (line.contains("(filedialog)") && after.size() > 1 && after[1] == parent && after[0] != "Z")
            found.push_back(pid.toInt());
    }
    return found;
}

// Where the dialog processes keep what the dialogs remember.
QString keptFolder()
{
    return QFileInfo(platform::preferencesFile(QStringLiteral(FOLVANE_APP_ID))).absolutePath() +
           "/" FOLVANE_APP_ID ".dialogs";
}

// Every file of that folder (hidden ones, a lock, too) with its bytes.
std::map<QString, QByteArray> keptFiles()
{
    std::map<QString, QByteArray> files;
    const QDir folder(keptFolder());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(folder.filePath(name));
        files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    return files;
}

// The dialog processes of this process seen from before `ask` until the
// dialog it asks for has drawn its window.
std::set<int> processesUntilDrawn(const std::function<void()> &ask)
{
    const std::vector<int> before = dialogProcesses();
    std::set<int> seen(before.begin(), before.end());
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&seen] {
        for (const int pid : dialogProcesses())
            seen.insert(pid);
    });
    look.start(5);
    platform::dialogs::setShownListener([&look](qint64) { look.stop(); });
    ask();
    platform::dialogs::setShownListener({});
    look.stop();
    return seen;
}

// A dialog beside a folder that stops answering once a FailingShare on
// "stalled-folder" lives (`stalled`, in a folder standing for a share; the
// case is skipped where none can be had), and what a message box said
// meanwhile. Every dialog process has ended by the case's end.
class StalledShareDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!share.valid() || !QDir().mkpath(stalled))
            GTEST_SKIP() << "no mount apart from the home to stand for a share";
        testsupport::whenABoxShows([said = said](QMessageBox *box) {
            *said = box->text();
            box->accept();
        });
    }
    void TearDown() override
    {
        qunsetenv("FOLVANE_DIALOG_ACCEPT");
        EXPECT_TRUE(testsupport::eventually([] { return dialogProcesses().empty(); }));
    }

    testsupport::ShareFolder share;
    const QString stalled = share.valid() ? share.filePath("stalled-folder") : QString();
    std::shared_ptr<QString> said = std::make_shared<QString>();
};

} // namespace

// The dialog of another process answers with what was chosen: a folder with
// its links resolved, files as chosen.
TEST(FileDialogProcess, AnswersWhatWasChosen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("link")));
    {
        QFile file(dir.filePath("a.pdf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    qputenv("FOLVANE_DIALOG_ACCEPT", QFile::encodeName(dir.filePath("link")));
    EXPECT_EQ(platform::dialogs::chooseFolder(nullptr, "Folders", "Pick one ...", dir.path()),
              QDir(dir.filePath("real")).canonicalPath());
    qputenv("FOLVANE_DIALOG_ACCEPT", QFile::encodeName(dir.filePath("a.pdf")));
    EXPECT_EQ(platform::dialogs::chooseOpenFiles(nullptr, "Files", dir.path(), "PDF (*.pdf)", true),
              QStringList{dir.filePath("a.pdf")});
    qunsetenv("FOLVANE_DIALOG_ACCEPT");
    EXPECT_TRUE(testsupport::eventually([] { return dialogProcesses().empty(); }));
}

// A folder to start in that does not answer is passed over within about a
// second: the dialog opens at the home folder and says why in a line of its
// own; the dialog's process too, which is not found stuck.
TEST_F(StalledShareDialog, AStartFolderThatDoesNotAnswerIsPassedOverWithALine)
{
    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    const testsupport::ShortStretches stretches;
    QString note;
    QString opened;
    {
        testsupport::FailingShare failing("stalled-folder", 0, true, testsupport::FailingCalls::All);
        whenAFileDialogShows([&](QFileDialog *dialog) {
            if (auto *line = dialog->findChild<QLabel *>("dialognote"))
                note = line->text();
            opened = dialog->directory().path();
            dialog->reject();
        });
        platform::dialogs::FileDialogRequest request;
        request.startDirs = {stalled};
        EXPECT_FALSE(platform::dialogs::showFileDialog(request));

        // The window is busy while the dialog's process looks, before it
        // has drawn its dialog.
        failing.forgetStalled();
        bool busyWhileItLooks = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!failing.stalled())
                return;
            look.stop();
            busyWhileItLooks =
                QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        });
        look.start(10);
        qputenv("FOLVANE_DIALOG_ACCEPT", QFile::encodeName(chosen.path()));
        EXPECT_EQ(platform::dialogs::chooseFolder(nullptr, "Folders", QString(), stalled),
                  QDir(chosen.path()).canonicalPath());
        EXPECT_TRUE(busyWhileItLooks);
        EXPECT_FALSE(QApplication::overrideCursor());
    }
    // The home, or the root where a busy machine kept the home's look from
    // answering in time.
    EXPECT_TRUE(opened == QDir::homePath() || opened == "/") << opened;
    EXPECT_EQ(note,
              "The folder " + stalled + " did not answer, so the dialog opened at " + opened + " instead.");
    EXPECT_EQ(*said, QString());
}

// A dialog whose window waits on a folder that stopped answering is let go
// after the stuck stretch, with a line that says so.
TEST_F(StalledShareDialog, ADialogThatStopsAnsweringIsLetGo)
{
    const testsupport::ShortStretches stretches("1500");
    {
        testsupport::FailingShare failing("stalled-folder", 0, true, testsupport::FailingCalls::All);
        // The dialog's own thread looks at the folder chosen.
        qputenv("FOLVANE_DIALOG_ACCEPT", QFile::encodeName(stalled + "/inner"));
        EXPECT_FALSE(platform::dialogs::chooseFolder(nullptr, "Folders", QString(), share.path()));
        EXPECT_TRUE(failing.stalled());
    }
    EXPECT_EQ(*said, "The dialog stopped answering: a folder it shows lies on a disk or share that stopped "
                     "answering.");
}

// Quit while a dialog hangs on a folder that stopped answering ends the wait
// at once, without a word of the dialog: its process is let go.
TEST_F(StalledShareDialog, QuitWhileADialogHangsEndsTheWait)
{
    // Far longer than the case takes where the Quit gets through.
    const testsupport::ShortStretches stretches("6000");
    QMainWindow window;
    QAction *quit = window.menuBar()->addMenu("&File")->addAction("&Quit");
    quit->setShortcut(QKeySequence("Ctrl+Q"));
    quit->setMenuRole(QAction::QuitRole);
    bool quitting = false;
    // As the window's own close ends the application.
    QObject::connect(quit, &QAction::triggered, [&quitting] {
        quitting = true;
        QCoreApplication::exit(0);
    });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // What an earlier case let go may wait to be reaped still.
    const std::vector<pid_t> letGoBefore = platform::childrenLetGo();
    std::vector<pid_t> letGo;
    {
        testsupport::FailingShare failing("stalled-folder", 0, true, testsupport::FailingCalls::All);
        qputenv("FOLVANE_DIALOG_ACCEPT", QFile::encodeName(stalled + "/inner"));
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (!failing.stalled())
                return;
            press.stop();
            QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        });
        press.start(20);
        EXPECT_FALSE(platform::dialogs::chooseFolder(&window, "Folders", QString(), share.path()));
        letGo = platform::childrenLetGo();
        std::erase_if(letGo, [&letGoBefore](pid_t pid) {
            return std::find(letGoBefore.begin(), letGoBefore.end(), pid) != letGoBefore.end();
        });
    }
    EXPECT_TRUE(quitting);
    EXPECT_EQ(*said, QString());
    EXPECT_EQ(letGo.size(), size_t(1));
}

// A click hands the dialog to the oldest of the processes that waited for
// it, and another starts, so that two wait for the next.
TEST(FileDialogProcess, ADialogIsShownByTheProcessThatWaited)
{
    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    qputenv("FOLVANE_DIALOG_ACCEPT", QFile::encodeName(chosen.path()));
    platform::dialogs::keepOneReady(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return platform::dialogs::readyProcess() > 0; }, 60000));
    const pid_t waiting = platform::dialogs::readyProcess();
    const std::vector<int> waited = dialogProcesses();
    EXPECT_EQ(waited.size(), size_t(2));
    // Until it has drawn its window, no other dialog process starts.
    EXPECT_EQ(processesUntilDrawn([&] {
                  EXPECT_EQ(platform::dialogs::chooseFolder(nullptr, "Folders", QString(), QDir::tempPath()),
                            QDir(chosen.path()).canonicalPath());
              }),
              std::set<int>(waited.begin(), waited.end()));
    EXPECT_TRUE(QTest::qWaitFor(
        [waiting] {
            const std::vector<int> now = dialogProcesses();
            const pid_t next = platform::dialogs::readyProcess();
            return next > 0 && next != waiting && now.size() == 2 &&
                   std::find(now.begin(), now.end(), waiting) == now.end();
        },
        60000));
    platform::dialogs::keepNoneReady();
    qunsetenv("FOLVANE_DIALOG_ACCEPT");
    EXPECT_EQ(platform::dialogs::readyProcess(), -1);
    EXPECT_TRUE(testsupport::eventually([] { return dialogProcesses().empty(); }));
}

namespace
{

// Whether child `pid` of this process has ended with all its threads:
// reaped, or waiting to be.
bool ended(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// Waits for `pid` to be gone from the process table: ended and reaped.
bool reaped(pid_t pid)
{
    return QTest::qWaitFor([pid] { return !QFile::exists("/proc/" + QString::number(pid)); }, 60000);
}

// Waits for two dialog processes to wait, one of them named ready.
bool twoWaitReady()
{
    return QTest::qWaitFor(
        [] { return platform::dialogs::readyProcess() > 0 && dialogProcesses().size() == 2; }, 60000);
}

// Has two dialog processes wait (keepOneReady()): `older`, which the next
// dialog goes to, and `other`.
void twoWaiting(pid_t &older, pid_t &other)
{
    platform::dialogs::keepOneReady(nullptr);
    ASSERT_TRUE(twoWaitReady());
    older = platform::dialogs::readyProcess();
    const std::vector<int> waited = dialogProcesses();
    other = waited[0] == older ? waited[1] : waited[0];
}

// Makes `bundle` an application folder like the built one, but for its
// dialog program, which is `script`.
void standInDialogProgram(const QString &bundle, const QString &script)
{
    const QString real = platform::contentsDir();
    const QString macOS = bundle + "/Contents/MacOS";
    ASSERT_TRUE(QDir().mkpath(macOS));
    for (const QString &name : QDir(real).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (name == "MacOS")
            continue;
        ASSERT_TRUE(QFile::link(real + "/" + name, bundle + "/Contents/" + name));
    }
    for (const QString &name : QDir(real + "/MacOS").entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (name == "filedialog")
            continue;
        ASSERT_TRUE(QFile::link(real + "/MacOS/" + name, macOS + "/" + name));
    }
    QFile program(macOS + "/filedialog");
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write(script.toUtf8());
    program.close();
    ASSERT_TRUE(program.setPermissions(program.permissions() | QFileDevice::ExeOwner));
}

} // namespace

// A waiting dialog process that ends (killed, or crashed) is dropped from
// those that wait: the next dialog goes to the one that lives, no process
// is started for it, and none that ended is named ready. Noticed while they
// wait, the ended one is reaped and another started; ended right before the
// click, the click still finds the one that lives.
TEST(FileDialogProcess, AWaitingProcessThatEndedIsPassedOver)
{
    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    qputenv("FOLVANE_DIALOG_ACCEPT", QFile::encodeName(chosen.path()));
    const auto cleanUp = qScopeGuard([] {
        platform::dialogs::keepNoneReady();
        qunsetenv("FOLVANE_DIALOG_ACCEPT");
    });
    for (const bool noticedWhileWaiting : {true, false}) {
        SCOPED_TRACE(noticedWhileWaiting ? "noticed while it waits" : "ended right before the click");
        pid_t killed = -1;
        pid_t lives = -1;
        ASSERT_NO_FATAL_FAILURE(twoWaiting(killed, lives));
        ASSERT_EQ(::kill(killed, SIGKILL), 0);
        if (noticedWhileWaiting) {
            EXPECT_TRUE(reaped(killed)) << "the ended process is reaped";
            EXPECT_EQ(platform::dialogs::readyProcess(), lives);
            EXPECT_TRUE(QTest::qWaitFor([] { return dialogProcesses().size() == 2; }, 60000))
                << "another is started beside the one that lives";
        } else {
            // No event is served meanwhile: nothing but the click notices.
            ASSERT_TRUE(testsupport::eventually([killed] { return ended(killed); }));
            EXPECT_EQ(platform::dialogs::readyProcess(), lives);
        }
        const std::vector<int> beforeClick = dialogProcesses();
        // No process started until the dialog was drawn; the one that lived
        // showed it, and has ended since, as one that answered does.
        EXPECT_EQ(processesUntilDrawn([&] {
                      EXPECT_EQ(
                          platform::dialogs::chooseFolder(nullptr, "Folders", QString(), QDir::tempPath()),
                          QDir(chosen.path()).canonicalPath());
                  }),
                  std::set<int>(beforeClick.begin(), beforeClick.end()));
        EXPECT_TRUE(QTest::qWaitFor([lives] { return ended(lives); }, 60000));
        EXPECT_TRUE(twoWaitReady());
        platform::dialogs::keepNoneReady();
        EXPECT_TRUE(testsupport::eventually([] { return dialogProcesses().empty(); }));
    }
}

// A waiting dialog process that is stopped (SIGSTOP) draws nothing: the
// next dialog is shown by the other that waits, or by one started for it
// where both are stopped, and the window does not wait for the stopped one,
// which is ended and reaped. Where nothing passes it over, the case lets it
// go on after two minutes, far beyond what showing the dialog takes even
// on a busy machine, so that it ends rather than hangs.
TEST(FileDialogProcess, AStoppedWaitingProcessIsPassedOver)
{
    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    qputenv("FOLVANE_DIALOG_ACCEPT", QFile::encodeName(chosen.path()));
    const auto cleanUp = qScopeGuard([] {
        platform::dialogs::keepNoneReady();
        qunsetenv("FOLVANE_DIALOG_ACCEPT");
    });
    for (const bool bothStopped : {false, true}) {
        SCOPED_TRACE(bothStopped ? "both that wait are stopped" : "the older that waits is stopped");
        pid_t older = -1;
        pid_t other = -1;
        ASSERT_NO_FATAL_FAILURE(twoWaiting(older, other));
        std::vector<pid_t> stopped{older};
        if (bothStopped)
            stopped.push_back(other);
        for (const pid_t pid : stopped)
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        ASSERT_TRUE(testsupport::eventually([&stopped] {
            return std::all_of(stopped.begin(), stopped.end(),
                               [](pid_t pid) { return platform::processState(pid) == 'T'; });
        }));
        bool letGoOn = false;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&] {
            letGoOn = true;
            for (const pid_t pid : stopped)
                ::kill(pid, SIGCONT);
        });
        bound.start(120000);
        const std::set<int> seen = processesUntilDrawn([&] {
            EXPECT_EQ(platform::dialogs::chooseFolder(nullptr, "Folders", QString(), QDir::tempPath()),
                      QDir(chosen.path()).canonicalPath());
        });
        bound.stop();
        EXPECT_FALSE(letGoOn) << "the dialog waited for a stopped process";
        // One was started for the dialog only where no waiting one lived on.
        EXPECT_EQ(seen.size(), bothStopped ? size_t(3) : size_t(2));
        for (const pid_t pid : stopped)
            EXPECT_TRUE(reaped(pid)) << "the stopped process " << pid << " is ended and reaped";
        if (!bothStopped) {
            EXPECT_TRUE(QTest::qWaitFor([other] { return ended(other); }, 60000))
                << "the other that waited showed the dialog, and ended as one that answered does";
        }
        EXPECT_TRUE(twoWaitReady());
        platform::dialogs::keepNoneReady();
        EXPECT_TRUE(testsupport::eventually([] { return dialogProcesses().empty(); }));
    }
}

// A waiting dialog process that sleeps without reading its request is
// passed over, as is the next that does the same: the dialog comes from one
// started for it, and both that slept are ended and reaped: within a moment
// of its sleep where it said that it waits ready, else (still starting, as
// far as can be told) once it is stuck (a stretch shortened here). The
// dialog program here is one that sleeps so until the case has two of them
// waiting, then the real one.
TEST(FileDialogProcess, AWaitingProcessAsleepOnItsRequestIsPassedOver)
{
    QTemporaryDir chosen;
    QTemporaryDir bundle;
    ASSERT_TRUE(chosen.isValid() && bundle.isValid());
    const QString real = platform::contentsDir();
    const QString wakes = bundle.filePath("wakes");
    const QString saysReady = bundle.filePath("says-ready");
    // Each that sleeps names itself here.
    const QString asleep = bundle.filePath("asleep");
    ASSERT_NO_FATAL_FAILURE(standInDialogProgram(
        bundle.path(), QStringLiteral("#!/usr/bin/python3\n"
                                      "import os, sys, time\n"
                                      "if os.path.exists('%1'):\n"
                                      "    os.execv('%2/MacOS/filedialog', ['filedialog'] + sys.argv[1:])\n"
                                      "open('%3/' + str(os.getpid()), 'w').close()\n"
                                      "if os.path.exists('%4'):\n"
                                      "    os.write(1, b'%5')\n"
                                      "time.sleep(100000)\n")
                           .arg(wakes, real, asleep, saysReady, QChar(platform::dialogs::readySign))));
    const QByteArray bundleBefore = qgetenv("FOLVANE_BUNDLE_DIR");
    qputenv("FOLVANE_BUNDLE_DIR", QFile::encodeName(bundle.path()));
    qputenv("FOLVANE_DIALOG_ACCEPT", QFile::encodeName(chosen.path()));
    const auto cleanUp = qScopeGuard([&bundleBefore] {
        platform::dialogs::keepNoneReady();
        qunsetenv("FOLVANE_DIALOG_ACCEPT");
        qputenv("FOLVANE_BUNDLE_DIR", bundleBefore);
    });
    const testsupport::ShortStretches stretches;
    // Where nothing passes them over, the first is found stuck: its box is
    // answered, and the case fails.
    testsupport::whenABoxShows([](QMessageBox *box) { box->accept(); });
    const auto touch = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    };
    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "it said it waits ready" : "it said nothing");
        QFile::remove(wakes);
        QFile::remove(saysReady);
        QDir(asleep).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(asleep));
        ASSERT_TRUE(!ready || touch(saysReady));
        pid_t older = -1;
        pid_t other = -1;
        ASSERT_NO_FATAL_FAILURE(twoWaiting(older, other));
        ASSERT_TRUE(testsupport::eventually([&] {
            return QFile::exists(asleep + "/" + QString::number(older)) &&
                   QFile::exists(asleep + "/" + QString::number(other));
        }));
        ASSERT_TRUE(touch(wakes));
        const std::set<int> seen = processesUntilDrawn([&] {
            EXPECT_EQ(platform::dialogs::chooseFolder(nullptr, "Folders", QString(), QDir::tempPath()),
                      QDir(chosen.path()).canonicalPath());
        });
        EXPECT_EQ(seen.size(), size_t(3)) << "one was started for the dialog";
        for (const pid_t pid : {older, other})
            EXPECT_TRUE(reaped(pid)) << "the sleeping process " << pid << " is ended and reaped";
        platform::dialogs::keepNoneReady();
        EXPECT_TRUE(testsupport::eventually([] { return dialogProcesses().empty(); }));
    }
}

// A dialog program that ends as it starts (a display it cannot reach, a
// broken install) is not started again and again while nobody asks for a
// dialog; a request tries it a few times, then says that no dialog could be
// shown.
TEST(FileDialogProcess, AProgramThatEndsAsItStartsIsNotStartedForGood)
{
    QTemporaryDir bundle;
    ASSERT_TRUE(bundle.isValid());
    // Each start names itself here.
    const QString started = bundle.filePath("started");
    ASSERT_TRUE(QDir().mkpath(started));
    ASSERT_NO_FATAL_FAILURE(standInDialogProgram(
        bundle.path(), QStringLiteral("#!/bin/sh\n: > '%1/'$$\nsleep 0.2\nexit 1\n").arg(started)));
    const QByteArray bundleBefore = qgetenv("FOLVANE_BUNDLE_DIR");
    qputenv("FOLVANE_BUNDLE_DIR", QFile::encodeName(bundle.path()));
    const auto cleanUp = qScopeGuard([&bundleBefore] {
        platform::dialogs::keepNoneReady();
        qputenv("FOLVANE_BUNDLE_DIR", bundleBefore);
    });
    const auto starts = [&started] { return QDir(started).entryList(QDir::Files).size(); };
    platform::dialogs::keepOneReady(nullptr);
    // The two kept waiting, then a few that replace those that ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts() > 2; }, 60000));
    QTest::qWait(3000);
    const qsizetype before = starts();
    EXPECT_LE(before, 8) << "the program is started again and again";
    QString said;
    testsupport::whenABoxShows([&said](QMessageBox *box) {
        said = box->text();
        box->accept();
    });
    EXPECT_FALSE(
        platform::dialogs::chooseFolder(nullptr, "Folders", QString(), QDir::tempPath()).has_value());
    EXPECT_EQ(said, "The dialog could not be shown: its program ended or stopped each time before it "
                    "showed it.");
    EXPECT_LE(starts(), before + 4) << "four at most are asked for one dialog";
}

// A dialog's first open has nothing to go back to: not the empty folder its
// process built a dialog in ahead of the request, gone by then; and its side
// bar shows the toolkit's places.
TEST(FileDialogProcess, AFirstOpenHasNothingToGoBackTo)
{
    // What a dialog of an earlier case kept, shown in this process, is
    // nothing this case's dialogs have kept.
    QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove("FileDialog");
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    for (const auto kind :
         {platform::dialogs::FileDialogRequest::Folder, platform::dialogs::FileDialogRequest::OpenFiles,
          platform::dialogs::FileDialogRequest::SaveFile}) {
        auto ahead = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(ahead->isValid());
        platform::dialogs::FileDialogWindow window(ahead->path());
        window.dialog().grab();
        ahead.reset();
        bool backEnabled = true;
        QString opened;
        qsizetype places = 0;
        whenAFileDialogShows([&](QFileDialog *dialog) {
            if (auto *back = dialog->findChild<QAbstractButton *>("backButton"))
                backEnabled = back->isEnabled();
            opened = dialog->directory().path();
            places = dialog->sidebarUrls().size();
            dialog->reject();
        });
        platform::dialogs::FileDialogRequest request;
        request.kind = kind;
        request.startDirs = {start.path()};
        EXPECT_FALSE(window.ask(request, platform::dialogs::startFolderOf(request.startDirs, true)));
        EXPECT_EQ(opened, start.path()) << kind;
        EXPECT_FALSE(backEnabled) << kind;
        // Nothing kept yet: the side bar shows the toolkit's own places.
        EXPECT_GT(places, 0) << kind;
    }
}

// A dialog built ahead of a use that changed what dialogs remember shows
// what that use left: its view, its columns, its side bar, its size, and a
// Back that leads to the folder it showed last.
TEST(FileDialogProcess, ADialogBuiltAheadShowsWhatTheUseBeforeItLeft)
{
    QTemporaryDir start, lastShown, ahead;
    ASSERT_TRUE(start.isValid() && lastShown.isValid() && ahead.isValid());
    platform::dialogs::FileDialogWindow waiting(ahead.path());
    waiting.dialog().grab();
    {
        platform::dialogs::FileDialogWindow used(ahead.path());
        used.dialog().resize(701, 502);
        used.dialog().grab();
        used.dialog().setViewMode(QFileDialog::List);
        used.dialog().findChild<QTreeView *>("treeView")->header()->resizeSection(0, 333);
        used.dialog().findChild<QSplitter *>("splitter")->setSizes({77, 600});
        used.dialog().setDirectory(lastShown.path());
        used.keepState();
    }
    QFileDialog::ViewMode view = QFileDialog::Detail;
    int nameWidth = 0;
    int sidebarWidth = 0;
    QSize size;
    bool backEnabled = false;
    QString wentBackTo;
    whenAFileDialogShows([&](QFileDialog *dialog) {
        view = dialog->viewMode();
        nameWidth = dialog->findChild<QTreeView *>("treeView")->header()->sectionSize(0);
        sidebarWidth = dialog->findChild<QSplitter *>("splitter")->sizes().value(0);
        size = dialog->size();
        auto *back = dialog->findChild<QAbstractButton *>("backButton");
        backEnabled = back->isEnabled();
        back->click();
        wentBackTo = dialog->directory().path();
        dialog->reject();
    });
    platform::dialogs::FileDialogRequest request;
    request.startDirs = {start.path()};
    EXPECT_FALSE(waiting.ask(request, platform::dialogs::startFolderOf(request.startDirs, true)));
    EXPECT_EQ(view, QFileDialog::List);
    EXPECT_EQ(nameWidth, 333);
    EXPECT_EQ(sidebarWidth, 77);
    EXPECT_EQ(size, QSize(701, 502));
    EXPECT_TRUE(backEnabled);
    EXPECT_EQ(wentBackTo, lastShown.path());
}

// Of two uses, one after the other, the earlier may keep what its dialog
// remembers late (its process stopped, or asleep on the folder where the
// dialogs keep it): kept after the later one, it keeps nothing, and kept
// before it, what it changed stays where the later one did not change it.
// Here the earlier use chooses the List view, and the later one shows
// another folder.
TEST(FileDialogProcess, AUseThatKeepsLateNeverKeepsOverALaterOne)
{
    QTemporaryDir ahead, shownEarlier, shownLater;
    ASSERT_TRUE(ahead.isValid() && shownEarlier.isValid() && shownLater.isValid());
    for (const bool laterKeepsFirst : {true, false}) {
        SCOPED_TRACE(laterKeepsFirst ? "the later use keeps first" : "the earlier use keeps first");
        {
            QSettings kept(QSettings::UserScope, QStringLiteral("QtProject"));
            kept.remove("FileDialog");
            kept.setValue("FileDialog/viewMode", "Detail");
        }
        platform::dialogs::FileDialogWindow earlier(ahead.path());
        platform::dialogs::FileDialogWindow later(ahead.path());
        const auto use = [](platform::dialogs::FileDialogWindow &window, const QString &folder, bool list) {
            whenAFileDialogShows([list](QFileDialog *dialog) {
                if (list)
                    dialog->setViewMode(QFileDialog::List);
                dialog->reject();
            });
            platform::dialogs::FileDialogRequest request;
            request.startDirs = {folder};
            EXPECT_FALSE(window.ask(request, platform::dialogs::startFolderOf(request.startDirs, true)));
        };
        use(earlier, shownEarlier.path(), true);
        use(later, shownLater.path(), false);
        if (laterKeepsFirst) {
            later.keepState();
            earlier.keepState();
        } else {
            earlier.keepState();
            later.keepState();
        }
        const QSettings kept(QSettings::UserScope, QStringLiteral("QtProject"));
        EXPECT_EQ(kept.value("FileDialog/viewMode").toString(), QString(laterKeepsFirst ? "Detail" : "List"));
        const QStringList history = kept.value("FileDialog/history").toStringList();
        EXPECT_TRUE(history.contains(QUrl::fromLocalFile(shownLater.path()).toString())) << history.join(' ');
        EXPECT_FALSE(history.contains(QUrl::fromLocalFile(shownEarlier.path()).toString()))
            << history.join(' ');
    }
}

namespace
{

// An X display of the case's own (Xvfb), on which the dialog programs this
// process starts show their windows; this process stays off screen.
class OwnDisplay
{
public:
    OwnDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            return;
        m_server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
        if (!m_server.waitForReadyRead(60000))
            return;
        m_name = ":" + QString::fromLatin1(m_server.readLine().trimmed());
        qputenv("DISPLAY", m_name.toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    ~OwnDisplay()
    {
        qunsetenv("DISPLAY");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_server.kill();
        m_server.waitForFinished();
    }
    OwnDisplay(const OwnDisplay &) = delete;
    OwnDisplay &operator=(const OwnDisplay &) = delete;

    // Empty where no Xvfb could be started.
    const QString &name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

} // namespace

namespace
{

// Dialogs used by keys: a display of the case's own, on which the dialog
// processes this process starts show their windows, and a client of it that
// types into them; dialog processes that wait from the case's start to its
// end; and a folder to show.
class DialogsByKeys
{
public:
    DialogsByKeys() : m_client(m_display.name().toLatin1())
    {
        if (shown())
            platform::dialogs::keepOneReady(nullptr);
    }
    ~DialogsByKeys() { platform::dialogs::keepNoneReady(); }
    DialogsByKeys(const DialogsByKeys &) = delete;
    DialogsByKeys &operator=(const DialogsByKeys &) = delete;

    // Whether the display could be started: the case is skipped otherwise.
    bool shown() const { return !m_display.name().isEmpty(); }
    bool valid() const { return m_client.valid() && folder.isValid(); }
    testsupport::XClient &client() { return m_client; }

    // Has the dialog process that waits show `request`, and `act` use it by
    // keys once its window has the keyboard, given its process: false where
    // it could not. A dialog whose use went wrong is closed, and one that has
    // not answered two minutes after its use (far beyond what it takes on a
    // busy machine), so that the case ends.
    std::optional<QStringList> ask(const platform::dialogs::FileDialogRequest &request,
                                   const std::function<bool(pid_t)> &act)
    {
        EXPECT_TRUE(QTest::qWaitFor([] { return platform::dialogs::readyProcess() > 0; }, 60000));
        const pid_t dialog = platform::dialogs::readyProcess();
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&] { m_client.closeWindowsOf(dialog); });
        platform::dialogs::setShownListener([&](qint64) {
            QTimer::singleShot(0, [&] {
                const bool used =
                    QTest::qWaitFor([&] { return m_client.focusIsWith(dialog); }, 60000) && act(dialog);
                EXPECT_TRUE(used) << "the dialog could not be used as meant";
                if (used)
                    bound.start(120000);
                else
                    m_client.closeWindowsOf(dialog);
            });
        });
        const auto chosen = platform::dialogs::askFileDialog(request, nullptr);
        platform::dialogs::setShownListener({});
        bound.stop();
        return chosen;
    }

    const QTemporaryDir folder;

private:
    const OwnDisplay m_display;
    testsupport::XClient m_client;
};

// A value of what the dialogs remember, as the last use kept it.
QString keptValue(const QString &key)
{
    return QSettings(keptFolder() + "/QtProject.conf", QSettings::IniFormat).value(key).toString();
}

// Chooses the List view by keys, from the name field: back past the file
// view and the side bar to the List View button, and on to the name field
// again. The button, which stays down while its view is shown, takes an
// Escape for itself.
void chooseListView(testsupport::XClient &client)
{
    for (int i = 0; i < 4; ++i)
        client.press(testsupport::XClient::kTab, testsupport::XClient::kShift);
    client.press(' ');
    for (int i = 0; i < 4; ++i)
        client.press(testsupport::XClient::kTab);
}

// What the dialogs remember set to the Detail view, and its file locked as
// a dialog process locks it to keep what it remembers there: a use that
// closes meanwhile waits to keep it until the lock is let go.
std::unique_ptr<QLockFile> detailViewLocked()
{
    QSettings(keptFolder() + "/QtProject.conf", QSettings::IniFormat)
        .setValue("FileDialog/viewMode", "Detail");
    auto held = std::make_unique<QLockFile>(keptFolder() + "/QtProject.conf.lock");
    held->setStaleLockTime(0);
    EXPECT_TRUE(held->tryLock());
    return held;
}

// A use of a folder dialog that chooses the List view and is closed by
// Escape; its process.
pid_t useChoosingListView(DialogsByKeys &dialogs, const platform::dialogs::FileDialogRequest &request)
{
    pid_t used = -1;
    EXPECT_EQ(dialogs.ask(request,
                          [&](pid_t dialog) {
                              used = dialog;
                              chooseListView(dialogs.client());
                              dialogs.client().press(testsupport::XClient::kEscape);
                              return true;
                          }),
              std::nullopt);
    return used;
}

} // namespace

// What a use of a dialog changes (here its view, chosen from the keyboard)
// is found by the next use, however the first was closed, once its process
// has ended (it keeps that right after it answers); nothing is left locked.
TEST(FileDialogProcess, WhatAUseChangesIsKeptHoweverItCloses)
{
    DialogsByKeys dialogs;
    if (!dialogs.shown())
        GTEST_SKIP() << "Xvfb is needed to show the dialogs";
    ASSERT_TRUE(dialogs.valid());
    testsupport::XClient &client = dialogs.client();
    const QTemporaryDir &folder = dialogs.folder;
    platform::dialogs::FileDialogRequest request;
    request.kind = platform::dialogs::FileDialogRequest::Folder;
    request.title = "Folders";
    request.startDirs = {folder.path()};
    // One use: `close` is given the dialog's process once its window has the
    // keyboard, and closes it; what it chose once its process has ended.
    const auto use = [&](const std::function<void(pid_t)> &close) {
        pid_t used = -1;
        const auto chosen = dialogs.ask(request, [&](pid_t dialog) {
            used = dialog;
            close(dialog);
            return true;
        });
        EXPECT_TRUE(used > 0 && QTest::qWaitFor([used] { return ended(used); }, 60000));
        return chosen;
    };
    const bool typesAPath = true;
    const std::vector<std::tuple<QString, bool, std::function<void(pid_t)>>> ways = {
        {"Escape", !typesAPath, [&](pid_t) { client.press(testsupport::XClient::kEscape); }},
        {"Cancel", !typesAPath,
         [&](pid_t) {
             // On past the file types and the Choose button.
             for (int i = 0; i < 3; ++i)
                 client.press(testsupport::XClient::kTab);
             client.press(' ');
         }},
        {"a typed path", typesAPath, [&](pid_t) { client.press(testsupport::XClient::kReturn); }},
        {"the window manager's close", !typesAPath, [&](pid_t dialog) { client.closeWindowsOf(dialog); }},
    };
    for (const auto &[way, typed, close] : ways) {
        QSettings(keptFolder() + "/QtProject.conf", QSettings::IniFormat)
            .setValue("FileDialog/viewMode", "Detail");
        const auto chosen = use([&](pid_t dialog) {
            chooseListView(client);
            if (typed) {
                client.press('a', testsupport::XClient::kCtrl);
                client.type(folder.path());
            }
            close(dialog);
        });
        EXPECT_EQ(chosen,
                  typed ? std::optional(QStringList{QDir(folder.path()).canonicalPath()}) : std::nullopt)
            << way;
        EXPECT_EQ(keptValue("FileDialog/viewMode"), "List") << way;
        // The next use shows that view, and keeps it as it closes.
        use([&](pid_t) { client.press(testsupport::XClient::kEscape); });
        EXPECT_EQ(keptValue("FileDialog/viewMode"), "List") << way;
        EXPECT_EQ(QDir(keptFolder()).entryList({"*lock*"}, QDir::Files | QDir::Hidden), QStringList()) << way;
    }
}

// What a use changes is what the next use finds, though the use's process
// is slow to keep it: here the file it keeps it in stays locked, by the case,
// as the use closes, and the next dialog is asked for meanwhile. The lock is
// let go once the next dialog shows, or five seconds after it was asked for.
// The next may show before the use has kept it (it does not wait for a
// process asleep that long); the view the use chose is kept all the same,
// and the next, which changed nothing of it, leaves it as it closes.
TEST(FileDialogProcess, TheNextUseFindsWhatAUseWasSlowToKeep)
{
    DialogsByKeys dialogs;
    if (!dialogs.shown())
        GTEST_SKIP() << "Xvfb is needed to show the dialogs";
    ASSERT_TRUE(dialogs.valid());
    testsupport::XClient &client = dialogs.client();
    const std::unique_ptr<QLockFile> held = detailViewLocked();
    platform::dialogs::FileDialogRequest request;
    request.kind = platform::dialogs::FileDialogRequest::Folder;
    request.startDirs = {dialogs.folder.path()};
    const pid_t first = useChoosingListView(dialogs, request);
    QTimer letGo;
    letGo.setSingleShot(true);
    QObject::connect(&letGo, &QTimer::timeout, [&held] { held->unlock(); });
    letGo.start(5000);
    pid_t next = -1;
    EXPECT_EQ(dialogs.ask(request,
                          [&](pid_t dialog) {
                              next = dialog;
                              held->unlock();
                              // Closed once the use before has kept what it remembers.
                              if (!QTest::qWaitFor([first] { return ended(first); }, 60000))
                                  return false;
                              client.press(testsupport::XClient::kEscape);
                              return true;
                          }),
              std::nullopt);
    letGo.stop();
    ASSERT_TRUE(next > 0 && QTest::qWaitFor([next] { return ended(next); }, 60000));
    EXPECT_EQ(keptValue("FileDialog/viewMode"), "List");
    EXPECT_EQ(QDir(keptFolder()).entryList({"*lock*"}, QDir::Files | QDir::Hidden), QStringList());
}

// The next dialog shows within a few seconds, though the process of the use
// before it does not end after its answer, as it keeps what its dialog
// remembers: stopped (SIGSTOP), stopped by a debugger that traces it (here a
// program that holds it so), or asleep for good there (the file it keeps it
// in stays locked, by the case). The stopped one is ended, and what it had
// not kept yet is never kept; what the asleep one keeps once the file is let
// go is kept before the next use's keep, which leaves it as the next use
// changed nothing of it. Where the next dialog has not shown thirty seconds
// after it was asked for (far beyond what it takes on a busy machine), the
// case lets the process go on so that it ends, and fails.
TEST(FileDialogProcess, TheNextDialogDoesNotWaitForAProcessThatDoesNotEndAfterItsAnswer)
{
    DialogsByKeys dialogs;
    if (!dialogs.shown())
        GTEST_SKIP() << "Xvfb is needed to show the dialogs";
    ASSERT_TRUE(dialogs.valid());
    platform::dialogs::FileDialogRequest request;
    request.kind = platform::dialogs::FileDialogRequest::Folder;
    request.startDirs = {dialogs.folder.path()};
    enum Way { Stopped, Traced, Asleep };
    for (const Way way : {Stopped, Traced, Asleep}) {
        SCOPED_TRACE(way == Stopped ? "stopped" : way == Traced ? "traced" : "asleep");
        QDir(keptFolder()).removeRecursively();
        const std::unique_ptr<QLockFile> held = detailViewLocked();
        const pid_t first = useChoosingListView(dialogs, request);
        ASSERT_GT(first, 0);
        ASSERT_FALSE(ended(first)) << "it kept what it remembers though its file was locked";
        QProcess tracer;
        if (way == Stopped) {
            ASSERT_EQ(::kill(first, SIGSTOP), 0);
        } else if (way == Traced) {
            tracer.start("python3", {"-c",
                                     "import ctypes, os, sys, time\n"
                                     "if ctypes.CDLL(None).ptrace(16, int(sys.argv[1]), 0, 0) != 0:\n"
                                     "    sys.exit(1)\n"
                                     "os.waitpid(int(sys.argv[1]), 0x40000000)\n"
                                     "time.sleep(100000)\n",
                                     QString::number(first)});
            ASSERT_TRUE(tracer.waitForStarted());
        }
        if (way != Asleep) {
            const char stop = way == Stopped ? 'T' : 't';
            ASSERT_TRUE(testsupport::eventually([&] {
                return platform::processState(first) == stop ||
                       (way == Traced && tracer.state() == QProcess::NotRunning);
            }));
            ASSERT_EQ(platform::processState(first), stop) << "the process could not be traced";
            held->unlock();
        }
        bool letGoOn = false;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&] {
            letGoOn = true;
            tracer.kill();
            ::kill(first, SIGCONT);
            held->unlock();
        });
        bound.start(30000);
        pid_t next = -1;
        EXPECT_EQ(dialogs.ask(request,
                              [&](pid_t dialog) {
                                  bound.stop();
                                  next = dialog;
                                  dialogs.client().press(testsupport::XClient::kEscape);
                                  return true;
                              }),
                  std::nullopt);
        bound.stop();
        EXPECT_FALSE(letGoOn) << "the next dialog waited for the process of the use before it";
        held->unlock();
        // A traced process that ended is told to its parent once its tracer
        // lets it go.
        tracer.kill();
        tracer.waitForFinished();
        if (way != Asleep) {
            EXPECT_TRUE(reaped(first)) << "the stopped process is ended and reaped";
        }
        EXPECT_TRUE(QTest::qWaitFor([first] { return ended(first); }, 60000));
        ASSERT_TRUE(next > 0 && QTest::qWaitFor([next] { return ended(next); }, 60000));
        EXPECT_EQ(keptValue("FileDialog/viewMode"), QString(way == Asleep ? "List" : "Detail"));
        EXPECT_NE(keptValue("FileDialog/lastVisited"), "") << "the next use kept what it remembers";
        EXPECT_EQ(QDir(keptFolder()).entryList({"*lock*"}, QDir::Files | QDir::Hidden), QStringList());
    }
}

// The next dialog shows within a few seconds, though the process of the use
// before it spins after its answer rather than end. The dialog program here
// answers at once and spins, where it is the first started; the real one
// after it. Where the next dialog has not shown thirty seconds after it was
// asked for, the case ends the spinning one, and fails.
TEST(FileDialogProcess, TheNextDialogDoesNotWaitForAProcessThatSpinsAfterItsAnswer)
{
    QTemporaryDir chosen;
    QTemporaryDir bundle;
    ASSERT_TRUE(chosen.isValid() && bundle.isValid());
    // The first names itself here.
    const QString spins = bundle.filePath("spins");
    ASSERT_NO_FATAL_FAILURE(standInDialogProgram(
        bundle.path(), QStringLiteral("#!/usr/bin/python3\n"
                                      "import os, struct, sys, time\n"
                                      "try:\n"
                                      "    mark = os.open('%1', os.O_WRONLY | os.O_CREAT | os.O_EXCL)\n"
                                      "except FileExistsError:\n"
                                      "    os.execv('%2/MacOS/filedialog', ['filedialog'] + sys.argv[1:])\n"
                                      "os.write(mark, str(os.getpid()).encode())\n"
                                      "os.write(1, b'%3')\n"
                                      "def read(size):\n"
                                      "    got = b''\n"
                                      "    while len(got) < size:\n"
                                      "        got += os.read(0, size - len(got))\n"
                                      "    return got\n"
                                      "read(struct.unpack('=I', read(4))[0])\n"
                                      "answer = bytes.fromhex('%4')\n"
                                      "os.write(1, b'%5' + b'%6' + struct.pack('=q', time.monotonic_ns()) +\n"
                                      "         b'%7' + struct.pack('=I', len(answer)) + answer)\n"
                                      "while True:\n"
                                      "    pass\n")
                           .arg(spins, platform::contentsDir(), QChar(platform::dialogs::readySign),
                                QString::fromLatin1(platform::dialogs::encodeAnswer(std::nullopt).toHex()),
                                QChar(platform::dialogs::openingSign), QChar(platform::dialogs::shownSign),
                                QChar(platform::dialogs::answerFollows))));
    const QByteArray bundleBefore = qgetenv("FOLVANE_BUNDLE_DIR");
    qputenv("FOLVANE_BUNDLE_DIR", QFile::encodeName(bundle.path()));
    qputenv("FOLVANE_DIALOG_ACCEPT", QFile::encodeName(chosen.path()));
    pid_t spinning = -1;
    const auto cleanUp = qScopeGuard([&] {
        if (spinning > 0)
            ::kill(spinning, SIGKILL);
        qunsetenv("FOLVANE_DIALOG_ACCEPT");
        qputenv("FOLVANE_BUNDLE_DIR", bundleBefore);
    });
    EXPECT_EQ(platform::dialogs::chooseFolder(nullptr, "Folders", QString(), QDir::tempPath()), std::nullopt);
    QFile named(spins);
    ASSERT_TRUE(named.open(QIODevice::ReadOnly));
    spinning = pid_t(named.readAll().toInt());
    ASSERT_GT(spinning, 0);
    ASSERT_FALSE(ended(spinning));
    bool letGoOn = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        letGoOn = true;
        ::kill(spinning, SIGKILL);
    });
    bound.start(30000);
    EXPECT_EQ(platform::dialogs::chooseFolder(nullptr, "Folders", QString(), QDir::tempPath()),
              QDir(chosen.path()).canonicalPath());
    bound.stop();
    EXPECT_FALSE(letGoOn) << "the next dialog waited for the process of the use before it";
    ::kill(spinning, SIGKILL);
    EXPECT_TRUE(reaped(spinning));
    EXPECT_TRUE(testsupport::eventually([] { return dialogProcesses().empty(); }));
}

// A path typed into the file dialog is its answer, though the display's word
// that the path completer's list took the keyboard comes only after the list
// was hidden again, with keys typed after it: so it comes where keys are typed
// while the dialog's process waits for a processor, each key showing or
// hiding the list. Here that word is told the list once it is hidden, while
// the process is stopped and the rest of the path and Return are typed. The
// dialog keeps the keyboard: it does not take the folder the path passed
// through for chosen, nor open it on Return.
TEST(FileDialogProcess, ATypedPathIsTheAnswerThoughWordOfTheListsGrabComesLate)
{
    DialogsByKeys dialogs;
    if (!dialogs.shown())
        GTEST_SKIP() << "Xvfb is needed to show the dialogs";
    ASSERT_TRUE(dialogs.valid());
    testsupport::XClient &client = dialogs.client();
    const QTemporaryDir &folder = dialogs.folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir("in"));
    {
        QFile file(folder.filePath("in/a.pdf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Its list shows or hides as the dialog takes what was typed.
    const auto type = [&](pid_t dialog) {
        const auto listShown = [&](bool shown) {
            return QTest::qWaitFor([&] { return client.windowsShownBy(dialog) == (shown ? 2 : 1); }, 60000);
        };
        const std::vector<xcb_window_t> alone = client.shownWindowsOf(dialog);
        client.type(folder.path() + "/i");
        if (!listShown(true))
            return false;
        std::vector<xcb_window_t> list = client.shownWindowsOf(dialog);
        std::erase_if(list, [&](xcb_window_t window) {
            return std::find(alone.begin(), alone.end(), window) != alone.end();
        });
        client.type("x");
        if (list.empty() || !listShown(false))
            return false;
        if (::kill(dialog, SIGSTOP) != 0)
            return false;
        for (const xcb_window_t window : list)
            client.tellOfAGrab(window);
        client.press(testsupport::XClient::kBackSpace);
        client.type("n/a.pdf");
        client.press(testsupport::XClient::kReturn);
        return ::kill(dialog, SIGCONT) == 0;
    };
    platform::dialogs::FileDialogRequest request;
    request.kind = platform::dialogs::FileDialogRequest::OpenFiles;
    request.title = "Load Files";
    request.startDirs = {folder.path()};
    request.filter = "PDF (*.pdf)";
    request.multiple = true;
    EXPECT_EQ(dialogs.ask(request, type), std::optional(QStringList{folder.filePath("in/a.pdf")}));
}

// A drop-down list of the dialog takes its own Escape and Return, as a list
// that holds the keyboard does: Escape closes the list, and the dialog stays
// with what was typed in its name field; Return chooses the list's row, and
// the dialog does not answer. Each list is opened from the keyboard (Alt+Down
// on its box), and its keys pressed once it shows, the dialog used on once it
// has hidden again; or all typed ahead while the dialog's process is stopped,
// as on a busy machine that keeps it waiting for a processor.
TEST(FileDialogProcess, ItsListsTakeTheirOwnEscapeAndReturn)
{
    DialogsByKeys dialogs;
    if (!dialogs.shown())
        GTEST_SKIP() << "Xvfb is needed to show the dialogs";
    ASSERT_TRUE(dialogs.valid());
    testsupport::XClient &client = dialogs.client();
    const QTemporaryDir &folder = dialogs.folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir("inner"));
    using Kind = platform::dialogs::FileDialogRequest::Kind;
    using testsupport::XClient;
    // The name field has the keyboard as the dialog shows; on from it come the
    // file types, the dialog's two buttons, then Look in. Look in lists the
    // folder shown first, then the folders it lies in, the nearest first.
    const int toFileTypes = 1;
    const int toLookIn = 4;
    const struct {
        const char *name;
        Kind kind;
        QString startIn;
        QString typed;
        int tabs;                    // from the name field to the list's box
        std::vector<quint32> inList; // once it shows
        quint32 then;                // once it has hidden again
        bool ahead;                  // all typed while the process is stopped
        std::optional<QStringList> answer;
    } cases[] = {
        {"the file types' list of a save dialog, closed by Escape",
         Kind::SaveFile,
         folder.path(),
         "ab",
         toFileTypes,
         {XClient::kEscape},
         XClient::kReturn,
         false,
         QStringList{folder.filePath("ab.pdf")}},
        {"the Look in list of a save dialog, closed by Escape",
         Kind::SaveFile,
         folder.path(),
         "ab",
         toLookIn,
         {XClient::kEscape},
         XClient::kReturn,
         false,
         QStringList{folder.filePath("ab.pdf")}},
        {"the Look in list of a folder dialog, the folder it lies in chosen by Return",
         Kind::Folder,
         folder.filePath("inner"),
         "",
         toLookIn,
         {XClient::kDown, XClient::kReturn},
         XClient::kEscape,
         false,
         std::nullopt},
        {"the file types' list of a save dialog, closed by an Escape typed ahead of it",
         Kind::SaveFile,
         folder.path(),
         "ab",
         toFileTypes,
         {XClient::kEscape},
         XClient::kReturn,
         true,
         QStringList{folder.filePath("ab.pdf")}},
    };
    for (const auto &listCase : cases) {
        SCOPED_TRACE(listCase.name);
        const bool ahead = listCase.ahead;
        pid_t shownBy = -1;
        const auto use = [&](pid_t dialog) {
            shownBy = dialog;
            client.type(listCase.typed);
            for (int i = 0; i < listCase.tabs; ++i)
                client.press(XClient::kTab);
            if (ahead && ::kill(dialog, SIGSTOP) != 0)
                return false;
            client.press(XClient::kDown, XClient::kAlt);
            if (!ahead && !QTest::qWaitFor([&] { return client.windowsShownBy(dialog) == 2; }, 60000))
                return false;
            for (const quint32 key : listCase.inList)
                client.press(key);
            // The list hidden: the dialog shows alone, or nothing where
            // the key closed it too.
            if (!ahead && !QTest::qWaitFor([&] { return client.windowsShownBy(dialog) < 2; }, 60000))
                return false;
            client.press(listCase.then);
            return !ahead || ::kill(dialog, SIGCONT) == 0;
        };
        platform::dialogs::FileDialogRequest request;
        request.kind = listCase.kind;
        request.startDirs = {listCase.startIn};
        request.filter = "PDF (*.pdf)";
        EXPECT_EQ(dialogs.ask(request, use), listCase.answer);
        // What it kept once it ended: the folder it showed last, which
        // its Look in list chose where it did.
        ASSERT_TRUE(shownBy > 0 && QTest::qWaitFor([&] { return ended(shownBy); }, 60000));
        EXPECT_EQ(keptValue("FileDialog/lastVisited"), QUrl::fromLocalFile(folder.path()).toString());
    }
}

// A dialog process that is never asked writes nothing of what the dialogs
// remember, however it ends: here its request never comes, its standard
// input ending while the application still reads it, once it has built its
// dialog. Neither where nothing was kept yet, nor beside what a use kept
// with a place in its side bar that does not answer now; no lock is left.
TEST_F(StalledShareDialog, AProcessNeverAskedWritesNothing)
{
    const OwnDisplay display;
    if (display.name().isEmpty())
        GTEST_SKIP() << "Xvfb is needed to see when the dialog is built";
    testsupport::XClient client(display.name().toLatin1());
    ASSERT_TRUE(client.valid());
    const QString program = platform::contentsDir() + "/MacOS/filedialog";
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program;
    QTemporaryDir lastShown;
    ASSERT_TRUE(lastShown.isValid());
    for (const bool keptBefore : {false, true}) {
        SCOPED_TRACE(keptBefore ? "beside what a use kept" : "nothing kept yet");
        QDir(keptFolder()).removeRecursively();
        if (keptBefore) {
            QSettings state(keptFolder() + "/QtProject.conf", QSettings::IniFormat);
            state.setValue("FileDialog/shortcuts",
                           QStringList{QUrl::fromLocalFile(QDir::homePath()).toString(),
                                       QUrl::fromLocalFile(stalled).toString()});
            state.setValue("FileDialog/lastVisited", QUrl::fromLocalFile(lastShown.path()).toString());
            state.setValue("FileDialog/history",
                           QStringList{QUrl::fromLocalFile(lastShown.path()).toString()});
            state.setValue("FileDialog/viewMode", "List");
            state.sync();
            ASSERT_EQ(state.status(), QSettings::NoError);
        }
        const std::map<QString, QByteArray> before = keptFiles();
        ASSERT_EQ(before.size(), keptBefore ? size_t(1) : size_t(0));
        std::optional<testsupport::FailingShare> failing;
        if (keptBefore) {
            failing.emplace("stalled-folder", 0, true, testsupport::FailingCalls::All);
            // A look there sleeps, and ends with its process.
            qputenv("FOLVANE_FAIL_READS_MODE", "asleep");
        }
        QProcess dialog;
        dialog.start(program, {});
        ASSERT_TRUE(dialog.waitForStarted());
        const pid_t pid = pid_t(dialog.processId());
        // Its last step makes its dialog's window.
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.windowsMadeBy(pid) > 0; }, 60000));
        dialog.closeWriteChannel();
        EXPECT_TRUE(dialog.waitForFinished(60000));
        const std::map<QString, QByteArray> after = keptFiles();
        EXPECT_TRUE(after == before) << "the folder holds: " << [&after] {
            QByteArray held;
            for (const auto &[name, bytes] : after)
                held += name.toUtf8() + " (" + QByteArray::number(bytes.size()) + " bytes) ";
            return held.toStdString();
        }();
        failing.reset();
    }
}

// Whatever ends the application right after a dialog answered, what that use
// left is what the dialogs remember: the folder it showed last, never one a
// waiting process was built in, and no lock. Repeated: the processes that
// wait are ended as the application ends, and none may write as it goes.
TEST(FileDialogProcess, TheLastUseIsKeptWhenTheApplicationEndsRightAfter)
{
    QTemporaryDir folders;
    ASSERT_TRUE(folders.isValid());
    // Each use takes the file of that name in the folder it opens at.
    qputenv("FOLVANE_DIALOG_ACCEPT", "a.pdf");
    const auto cleanUp = qScopeGuard([] {
        platform::dialogs::keepNoneReady();
        qunsetenv("FOLVANE_DIALOG_ACCEPT");
    });
    for (int use = 0; use < 6; ++use) {
        SCOPED_TRACE(use);
        const QString shown = folders.filePath(QString::number(use));
        ASSERT_TRUE(QDir().mkpath(shown));
        {
            QFile file(shown + "/a.pdf");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        platform::dialogs::keepOneReady(nullptr);
        ASSERT_TRUE(twoWaitReady());
        EXPECT_EQ(platform::dialogs::chooseOpenFiles(nullptr, "Files", shown, "PDF (*.pdf)", true),
                  QStringList{shown + "/a.pdf"});
        // As the application's end does.
        platform::dialogs::keepNoneReady();
        ASSERT_TRUE(testsupport::eventually([] { return dialogProcesses().empty(); }));
        const QSettings state(keptFolder() + "/QtProject.conf", QSettings::IniFormat);
        EXPECT_EQ(state.value("FileDialog/lastVisited").toString(), QUrl::fromLocalFile(shown).toString());
        const QStringList history = state.value("FileDialog/history").toStringList();
        EXPECT_FALSE(history.join(' ').contains("folvane-dialog")) << history.join(' ').toStdString();
        EXPECT_EQ(QDir(keptFolder()).entryList({"*lock*"}, QDir::Files | QDir::Hidden), QStringList());
    }
}

// The dialog's window is known to the desktop as the application's: by the
// same window class, with the application's icon.
TEST(FileDialogProcess, ItsWindowIsKnownAsTheApplications)
{
    const QString xprop = QStandardPaths::findExecutable("xprop");
    if (xprop.isEmpty())
        GTEST_SKIP() << "xprop is needed to see a window's properties";
    const OwnDisplay ownDisplay;
    if (ownDisplay.name().isEmpty())
        GTEST_SKIP() << "Xvfb is needed to show the dialog";
    const QString &display = ownDisplay.name();
    const QString title = "A dialog of the application";
    QString properties;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QProcess asked;
        asked.start(xprop, {"-display", display, "-len", "64", "-name", title, "WM_CLASS", "_NET_WM_ICON"});
        if (!asked.waitForFinished(30000) || asked.exitCode() != 0)
            return;
        properties = QString::fromLatin1(asked.readAllStandardOutput());
        look.stop();
        for (const int pid : dialogProcesses())
            ::kill(pid, SIGKILL);
    });
    look.start(100);
    EXPECT_FALSE(platform::dialogs::chooseFolder(nullptr, title, QString(), QDir::tempPath()));
    const QString started = QFileInfo(QCoreApplication::arguments().value(0)).fileName();
    EXPECT_TRUE(properties.contains("WM_CLASS(STRING) = \"" + started + "\", \"Folvane\"")) << properties;
    EXPECT_TRUE(properties.contains("_NET_WM_ICON(CARDINAL) = ")) << properties;
}
