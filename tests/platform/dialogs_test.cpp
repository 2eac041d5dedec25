// The real message boxes behind platform::dialogs, answered from a timer.
#include "platform/gui/dialogs.h"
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
    const auto chosen = platform::dialogs::chooseSaveFile(nullptr, "Save Settings Profile File (QLB)",
                                                          "You can use this to save the settings", dir.path(),
                                                          "settingsprofile.qlb", "QLB (*.qlb)");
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
    const QStringList chosen =
        platform::dialogs::chooseOpenFiles(nullptr, "Select Settings Profile File (QLB)", QDir::tempPath(),
                                           "QLB (*.qlb)", false, "Select Settings Profile File (QLB)");
    EXPECT_TRUE(chosen.isEmpty());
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
    EXPECT_FALSE(platform::dialogs::chooseFolder(nullptr, "Folders", "Pick one ...", QDir::tempPath()));
    EXPECT_TRUE(prompted);

    QString caption;
    whenAFileDialogShows([&](QFileDialog *dialog) {
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->isVisible() && button->text() == "Add These")
                caption = button->text();
        dialog->reject();
    });
    EXPECT_TRUE(
        platform::dialogs::chooseOpenFiles(nullptr, "Files", QDir::tempPath(), "All (*)", true, "Add These")
            .isEmpty());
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
