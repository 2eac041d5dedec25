// The real message boxes behind platform::dialogs, answered from a timer.
#include "platform/gui/dialogs.h"
#include "support/qstringprint.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace
{

// Hands the next message box that shows to `answer`, whenever it appears.
void whenABoxShows(const std::function<void(QMessageBox *)> &answer)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                poll->stop();
                poll->deleteLater();
                answer(box);
                return;
            }
        }
    });
    poll->start(10);
}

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
    whenABoxShows([&shown](QMessageBox *box) {
        shown = shownText(box);
        QTest::keyClick(box, Qt::Key_Return);
    });
    platform::dialogs::message(nullptr, text);
    EXPECT_EQ(shown, text);

    QString asked;
    whenABoxShows([&asked](QMessageBox *box) {
        asked = shownText(box);
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_TRUE(platform::dialogs::askYesNo(nullptr, "Remove <i>draft</i>.pdf ?")) << "Yes is the default";
    EXPECT_EQ(asked, "Remove <i>draft</i>.pdf ?");
}
