#pragma once
// One entry point for every modal question the application asks: message
// boxes, Yes/No questions, file, folder, colour and text prompts. A test
// installs a responder and answers each request itself, so no test ever waits
// on a modal dialog. Main thread only.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;

namespace platform::dialogs
{

struct Request {
    enum Kind { Message, YesNo, ChooseFolder, OpenFiles, SaveFile, Password, Color };
    Kind kind = Message;
    QString title;
    QString text;     // message, question or prompt
    QString startDir; // file and folder dialogs
    QString suggestedName;
    QString filter; // name filter of file dialogs, e.g. "PDF (*.pdf *.PDF)"
    bool multiple = false;
    QColor initialColor;
    QString acceptLabel; // the confirm button of a file dialog, when it is not the usual one
    QString explanation; // the smaller text under a question; empty: none
};

// The answer of a responder: an invalid QVariant means "cancelled";
// YesNo -> bool, ChooseFolder / SaveFile / Password -> QString,
// OpenFiles -> QStringList, Color -> QColor, Message -> anything.
using Responder = std::function<QVariant(const Request &)>;

// Installs a responder (tests); an empty function restores the real dialogs.
void setResponder(Responder responder);

// For a dialog window of the application's own: hands the request to the
// installed responder first. No value when none is installed (the caller shows
// its window); else the responder's answer, an invalid QVariant for "cancelled".
std::optional<QVariant> scripted(const Request &request);

void message(QWidget *parent, const QString &text, const QString &title = {});
bool askYesNo(QWidget *parent, const QString &text, const QString &title = {}, const QString &explanation = {});
std::optional<QString> chooseFolder(QWidget *parent, const QString &title, const QString &prompt,
                                    const QString &startDir);
QStringList chooseOpenFiles(QWidget *parent, const QString &title, const QString &startDir,
                            const QString &filter, bool multiple, const QString &acceptLabel = {});
// Shows `message` above the file list. A name typed without an extension gets
// the filter's first one before the dialog asks whether to replace a file.
std::optional<QString> chooseSaveFile(QWidget *parent, const QString &title, const QString &message,
                                      const QString &startDir, const QString &suggestedName,
                                      const QString &filter);
std::optional<QString> askPassword(QWidget *parent, const QString &title, const QString &text);
std::optional<QColor> chooseColor(QWidget *parent, const QString &title, const QColor &initial);

} // namespace platform::dialogs
