/*
 * Asks for the password of one encrypted file in a modal prompt and hands back what was typed, or
 * no value when the user gives up. ask() first offers the question to
 * platform::dialogs::scripted(), and an answer from there takes the place of the window. Otherwise
 * it builds the prompt, names the file and blocks in exec() until confirm() or cancel() ends it.
 * An empty password still counts as an answer, so callers must tell it apart from no value.
 */
#include "lists/gui/askpassword.h"

#include "platform/filenames.h"
#include "platform/gui/anchor.h"
#include "platform/gui/dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{

const QString kTitle = QStringLiteral("Please Enter Unlock Password");
const QString kMessageEnd =
    QStringLiteral(" is encrypted. Please Enter It's Unlock Password to include this file to the list");

} // namespace

askpassword::askpassword(QWidget *parent) : QDialog(parent)
{
    setObjectName("askpassword");
    setWindowTitle(kTitle);
    // No close button: the prompt ends only through its two buttons or Return.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(542, 164);

    thetext = new QLabel(this);
    thetext->setObjectName("thetext");
    thetext->setWordWrap(true);
    thetext->setTextFormat(Qt::RichText);
    thetext->setTextInteractionFlags(Qt::NoTextInteraction);
    platform::place(thetext, 9, 20, 513, 52);

    Label1 = new QLabel("Password", this);
    Label1->setObjectName("Label1");
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    platform::place(Label1, 9, 84, 100, 20);

    thepassword = new QLineEdit(this);
    thepassword->setObjectName("thepassword");
    thepassword->setEchoMode(QLineEdit::Password);
    platform::place(thepassword, 97, 80, 425, 24);

    PushButton1 = new QPushButton("Cancel", this);
    PushButton1->setObjectName("PushButton1");
    PushButton1->setFont(bold);
    // Return in the password field also travels on to the dialog, which would click an
    // auto-default button; with both buttons opted out, only confirm() runs.
    PushButton1->setAutoDefault(false);
    platform::place(PushButton1, 97, 124, 80, 20);

    PushButton2 = new QPushButton("OK", this);
    PushButton2->setObjectName("PushButton2");
    PushButton2->setAutoDefault(false);
    platform::place(PushButton2, 442, 124, 80, 20);

    setTabOrder(thepassword, PushButton2);
    setTabOrder(PushButton2, PushButton1);

    connect(thepassword, &QLineEdit::returnPressed, this, &askpassword::confirm);
    connect(PushButton2, &QPushButton::clicked, this, &askpassword::confirm);
    connect(PushButton1, &QPushButton::clicked, this, &askpassword::cancel);
}

QString askpassword::messageFor(const QString &fileName)
{
    // The label renders rich text, so the name is escaped: "a<b>.pdf" would otherwise lose "<b>"
    // as markup.
    return "<span style=\"color:#ff0000; font-weight:bold; font-size:14pt;\">" +
           platform::shownName(fileName).toHtmlEscaped() + "</span>" + kMessageEnd;
}

QString askpassword::promptFor(const QString &fileName)
{
    return platform::shownName(fileName) + kMessageEnd;
}

void askpassword::setFileName(const QString &fileName)
{
    thetext->setText(messageFor(fileName));
}

void askpassword::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    thepassword->setFocus();
}

void askpassword::confirm()
{
    m_password = thepassword->text();
    accept();
}

void askpassword::cancel()
{
    // Calls the base class directly, because this class's own reject() does nothing and would
    // leave exec() running.
    m_password.clear();
    QDialog::reject();
}

// QDialog sends Escape and close requests here; the empty body keeps the prompt open.
void askpassword::reject()
{
}

std::optional<QString> askpassword::ask(QWidget *parent, const QString &fileName)
{
    platform::dialogs::Request request;
    request.kind = platform::dialogs::Request::Password;
    request.title = kTitle;
    request.text = promptFor(fileName);
    if (const std::optional<QVariant> answer = platform::dialogs::scripted(request)) {
        // An invalid variant means the question was given up, while a valid one is taken even when
        // its text is empty.
        if (!answer->isValid())
            return std::nullopt;
        return answer->toString();
    }
    askpassword prompt(parent);
    prompt.setFileName(fileName);
    if (prompt.exec() != QDialog::Accepted)
        return std::nullopt;
    return prompt.filepassword();
}
