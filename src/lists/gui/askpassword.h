#pragma once
// The prompt for the unlock password of an encrypted PDF that is being added to
// a list. It opens nothing and tests nothing: it hands back the typed text (or
// that the user gave up), and the caller tries the password.
//
// Every question goes through ask(), which builds a fresh window, shows it
// modally and destroys it, so nothing typed survives a showing. Tests answer
// through the dialogs' responder, without a window. Main thread only.

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class askpassword : public QDialog
{
    Q_OBJECT
public:
    explicit askpassword(QWidget *parent = nullptr);

    // The message naming the file, its name in red bold 14-point type. The name
    // is shown as text, never read as markup.
    void setFileName(const QString &fileName);
    static QString messageFor(const QString &fileName);
    // The same message as plain text: what a test's dialog responder is asked.
    static QString promptFor(const QString &fileName);

    // The typed text once the user has confirmed.
    QString filepassword() const { return m_password; }

    // Asks for the password of the named file: the text exactly as typed, or
    // no value when the user cancels. A responder installed with
    // platform::dialogs::setResponder answers instead of the window: a
    // Request::Password with this window's title and promptFor(fileName) as
    // its text; a text answers, an invalid QVariant cancels.
    static std::optional<QString> ask(QWidget *parent, const QString &fileName);

    QLabel *thetext = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *thepassword = nullptr;
    QPushButton *PushButton1 = nullptr; // "Cancel"
    QPushButton *PushButton2 = nullptr; // "OK"

public slots:
    void reject() override; // Escape does nothing: only the two buttons and Return end the prompt

protected:
    void showEvent(QShowEvent *event) override;

private:
    void confirm();
    void cancel();

    QString m_password;
};
