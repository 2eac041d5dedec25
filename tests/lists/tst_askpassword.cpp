// The unlock-password prompt, shown without a modal wait and driven by keys.
#include "lists/gui/askpassword.h"
#include "platform/gui/dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using platform::dialogs::Request;

class TestAskPassword : public QObject
{
    Q_OBJECT

private slots:
    void layoutAndMaskedField()
    {
        askpassword prompt;
        QCOMPARE(prompt.windowTitle(), QString("Please Enter Unlock Password"));
        QCOMPARE(prompt.size(), QSize(542, 164));
        QCOMPARE(prompt.thepassword->echoMode(), QLineEdit::Password);
        QCOMPARE(prompt.PushButton1->text(), QString("Cancel"));
        QCOMPARE(prompt.PushButton2->text(), QString("OK"));
        QCOMPARE(prompt.Label1->text(), QString("Password"));
        // The title bar offers no close button, in line with Escape not ending the prompt either.
        QVERIFY(!(prompt.windowFlags() & Qt::WindowCloseButtonHint));
    }

    // The file name is shown as text: markup in a name is not interpreted.
    void messageNamesTheFileSafely()
    {
        const QString message = askpassword::messageFor("<b>a&b</b>.pdf");
        // The message is rich text, so the ampersand has to be escaped as well as the angle
        // brackets for the name to read as it is.
        QVERIFY(message.contains("&lt;b&gt;a&amp;b&lt;/b&gt;.pdf"));
        QVERIFY(message.contains("color:#ff0000"));
        QVERIFY(message.contains("font-weight:bold"));
        QVERIFY(message.contains("14pt"));
        QVERIFY(message.endsWith(
            " is encrypted. Please Enter It's Unlock Password to include this file to the list"));
    }

    // Return in the field works as OK. The outer spaces have to survive, since they can be part of
    // a password.
    void returnConfirmsTheTextAsTyped()
    {
        askpassword prompt;
        prompt.setFileName("x.pdf");
        // open() returns at once, unlike exec(), so the test can go on to send the keys itself.
        prompt.open();
        QTest::keyClicks(prompt.thepassword, " two words ");
        QTest::keyClick(prompt.thepassword, Qt::Key_Return);
        QCOMPARE(prompt.result(), int(QDialog::Accepted));
        QCOMPARE(prompt.filepassword(), QString(" two words "));
    }

    // An empty text is confirmed, not taken as a cancel. filepassword() is empty in both cases, so
    // only the result tells them apart.
    void emptyConfirmIsAnEmptyPassword()
    {
        askpassword prompt;
        prompt.open();
        prompt.PushButton2->click();
        QCOMPARE(prompt.result(), int(QDialog::Accepted));
        QCOMPARE(prompt.filepassword(), QString());
    }

    // The typed text is dropped on Cancel, so a caller that reads filepassword() without checking
    // the result gets nothing.
    void cancelForgetsWhatWasTyped()
    {
        askpassword prompt;
        prompt.open();
        QTest::keyClicks(prompt.thepassword, "typed");
        prompt.PushButton1->click();
        QCOMPARE(prompt.result(), int(QDialog::Rejected));
        QCOMPARE(prompt.filepassword(), QString());
    }

    void escapeAndTabDoNotEndThePrompt()
    {
        askpassword prompt;
        prompt.open();
        // A plain QDialog rejects itself on Escape, so this holds only while the prompt handles
        // the key itself.
        QTest::keyClick(&prompt, Qt::Key_Escape);
        QVERIFY(prompt.isVisible());
        QTest::keyClick(prompt.thepassword, Qt::Key_Tab);
        QVERIFY(prompt.isVisible());
        QVERIFY(!prompt.thepassword->text().contains('\t'));
        prompt.PushButton1->click();
        QVERIFY(!prompt.isVisible());
    }

    // The dialogs' responder answers without a window: a text is the password
    // (an empty one too), an invalid answer cancels.
    void responderAnswersWithoutAWindow()
    {
        QList<Request> asked;
        // QVariant() is invalid and cancels, while QString() makes a valid variant with an empty
        // text, which is a password.
        const QList<QVariant> answers{QString("pw"), QVariant(), QString()};
        platform::dialogs::setResponder([&](const Request &request) {
            asked << request;
            // The request is already in the list here, so the first one reads answer 0. A fourth
            // would run past the end.
            return answers.at(asked.size() - 1);
        });
        QCOMPARE(askpassword::ask(nullptr, "a.pdf"), std::optional<QString>("pw"));
        QCOMPARE(askpassword::ask(nullptr, "<b>.pdf"), std::nullopt);
        QCOMPARE(askpassword::ask(nullptr, "c.pdf"), std::optional<QString>(""));
        // The responder refers to local variables, so it is taken out before they go.
        platform::dialogs::setResponder({});
        QCOMPARE(asked.size(), 3);
        for (const Request &request : asked) {
            QCOMPARE(request.kind, Request::Password);
            QCOMPARE(request.title, QString("Please Enter Unlock Password"));
        }
        QCOMPARE(
            asked[0].text,
            QString(
                "a.pdf is encrypted. Please Enter It's Unlock Password to include this file to the list"));
        // The request carries plain text: the name keeps its angle brackets here, while messageFor
        // escapes them.
        QCOMPARE(asked[1].text, askpassword::promptFor("<b>.pdf"));
        QVERIFY(asked[1].text.startsWith("<b>.pdf is encrypted."));
    }
};

QTEST_MAIN(TestAskPassword)
#include "tst_askpassword.moc"
