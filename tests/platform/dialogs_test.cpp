// The real message boxes behind platform::dialogs, answered from a timer.
#include "platform/gui/dialogs.h"
#include "support/messagebox.h"
#include "support/qstringprint.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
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

// Hands the next file dialog that shows to `look`, then closes it.
void whenAFileDialogShows(const std::function<void(QFileDialog *)> &look)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, look] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            if (dialog && dialog->isVisible()) {
                poll->stop();
                poll->deleteLater();
                look(dialog);
                dialog->reject();
                return;
            }
        }
    });
    poll->start(10);
}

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
    whenAFileDialogShows([&](QFileDialog *dialog) { prompted = showsLabel(dialog, "Pick one ..."); });
    EXPECT_FALSE(platform::dialogs::chooseFolder(nullptr, "Folders", "Pick one ...", QDir::tempPath()));
    EXPECT_TRUE(prompted);

    QString caption;
    whenAFileDialogShows([&](QFileDialog *dialog) {
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->isVisible() && button->text() == "Add These")
                caption = button->text();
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
