// The real message boxes and file dialogs behind platform::dialogs, answered
// from a timer; and the file dialogs as the application shows them, in a
// process of their own.
#include "platform/child.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/filedialogs.h"
#include "support/testsupport.h"
#include "support/messagebox.h"
#include "support/qstringprint.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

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

TEST(RealDialogs, OpenDialogNamesItsConfirmButton)
{
    QString accept;
    whenAFileDialogShows([&](QFileDialog *dialog) {
        accept = dialog->labelText(QFileDialog::Accept);
        dialog->reject();
    });
    platform::dialogs::FileDialogRequest request;
    request.kind = platform::dialogs::FileDialogRequest::OpenFiles;
    request.title = "Select Settings Profile File (QLB)";
    request.startDirs = {QDir::tempPath()};
    request.filter = "QLB (*.qlb)";
    request.acceptLabel = "Select Settings Profile File (QLB)";
    EXPECT_FALSE(platform::dialogs::showFileDialog(request));
    EXPECT_EQ(accept, "Select Settings Profile File (QLB)");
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
int dialogProcesses()
{
    int found = 0;
    const QString parent = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        const qsizetype close = line.lastIndexOf(')');
        const QStringList after = line.mid(close + 2).split(' ');
        if (line.contains("(filedialog)") && after.size() > 1 && after[1] == parent && after[0] != "Z")
            ++found;
    }
    return found;
}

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
    EXPECT_TRUE(testsupport::eventually([] { return dialogProcesses() == 0; }));
}

// A dialog whose window waits on a folder that stopped answering is let go
// after the stuck stretch, with a line that says so; and a quit ends a
// dialog that waits for the user at once.
TEST(FileDialogProcess, ADialogThatStopsAnsweringIsLetGoAndAQuitEndsOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("stalled-folder"));
    qputenv("FOLVANE_STUCK_MS", "1500");
    qputenv("FOLVANE_LET_GO_MS", "300");
    QString said;
    {
        testsupport::FailingShare share("stalled-folder", 0, true, testsupport::FailingCalls::All);
        testsupport::whenABoxShows([&](QMessageBox *box) {
            said = box->text();
            box->accept();
        });
        EXPECT_FALSE(platform::dialogs::chooseFolder(nullptr, "Folders", QString(), dir.filePath("stalled-folder")));
        EXPECT_TRUE(share.stalled());
    }
    EXPECT_EQ(said, "The dialog stopped answering: a folder it shows lies on a disk or share that stopped "
                    "answering.");
    qunsetenv("FOLVANE_STUCK_MS");
    qunsetenv("FOLVANE_LET_GO_MS");

    QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
    EXPECT_FALSE(platform::dialogs::chooseFolder(nullptr, "Folders", QString(), dir.path()));
    EXPECT_TRUE(testsupport::eventually([] { return dialogProcesses() == 0; }));
}
