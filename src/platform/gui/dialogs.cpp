/*
 * Puts each modal question either to an installed responder or to a real dialog. A function first
 * packs its question into a Request and passes it to scripted(); if an answer comes back, it is
 * turned into the function's result and no window is made. Otherwise message boxes, password and
 * colour prompts run as Qt's own modal dialogs, while file and folder choices go through
 * askFileDialog(). The installed responder is the one state the functions share. Cancelling gives
 * false, an empty list or no value, depending on the return type.
 */
#include "platform/gui/dialogs.h"

#include "platform/apppaths.h"
#include "platform/filenames.h"
#include "platform/gui/filedialogs.h"

#include <QColorDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace platform::dialogs
{

namespace
{

Responder &responder()
{
    // Made on first use and empty until setResponder() fills it; scripted() takes the empty
    // function to mean that real dialogs are wanted.
    static Responder current;
    return current;
}

// Messages name files and folders, which may hold "<" and "&": the text is
// shown as written, never taken for markup.
QMessageBox::StandardButton showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                    const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

Request request(Request::Kind kind, const QString &title, const QString &text = {})
{
    Request asked;
    asked.kind = kind;
    asked.title = title;
    asked.text = text;
    return asked;
}

// Where a file dialog opens: the folder asked for, else the user's
// Documents (else the home). Whether each is a folder is the dialog's
// process's to find out, never the window's: a folder remembered from an
// earlier choice, or the Documents folder itself, may lie on a share that
// stopped answering.
QStringList startDirsFrom(const QString &startDir)
{
    // An empty startDir may stay in the list: startFolderOf() counts an empty path as no folder
    // and goes on to the next, adding the home and "/" after these two.
    return {startDir, documentsFolder()};
}

// A responder's answer to a folder or save dialog: a path, or nothing for "cancelled".
std::optional<QString> chosenPath(const QVariant &answer)
{
    if (!answer.isValid() || answer.toString().isEmpty())
        return std::nullopt;
    return answer.toString();
}

} // namespace

void setResponder(Responder r)
{
    responder() = std::move(r);
}

std::optional<QVariant> scripted(const Request &request)
{
    if (!responder())
        return std::nullopt;
    return responder()(request);
}

void message(QWidget *parent, const QString &text, const QString &title)
{
    if (scripted(request(Request::Message, title, text)))
        return;
    showBox(parent, QMessageBox::NoIcon, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool askYesNo(QWidget *parent, const QString &text, const QString &title, const QString &explanation)
{
    Request asked = request(Request::YesNo, title, text);
    asked.explanation = explanation;
    // Also true for a cancelled answer, since the optional then holds an invalid QVariant; its
    // toBool() is false, so cancelling counts as No.
    if (auto answer = scripted(asked))
        return answer->toBool();
    if (explanation.isEmpty())
        return showBox(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Yes) == QMessageBox::Yes;
    // Built here because showBox() has no parameter for the smaller text; buttons, default and
    // text format have to match what the branch above passes or sets.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(explanation);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> chooseFolder(QWidget *parent, const QString &title, const QString &prompt,
                                    const QString &startDir)
{
    Request asked = request(Request::ChooseFolder, title, prompt);
    asked.startDir = startDir;
    if (auto answer = scripted(asked)) {
        // As the dialog's program answers: the folder as it stands, its links
        // resolved, or nothing when it is no folder (any more).
        const std::optional<QString> chosen = chosenPath(*answer);
        if (!chosen || !isFolder(*chosen))
            return std::nullopt;
        const QString canonical = canonicalPath(*chosen);
        // An empty canonical path counts as cancelled, so a scripted answer never reaches the
        // caller as an empty folder.
        return canonical.isEmpty() ? std::nullopt : std::optional<QString>(canonical);
    }
    FileDialogRequest shown;
    shown.kind = FileDialogRequest::Folder;
    shown.title = title;
    shown.text = prompt;
    shown.startDirs = startDirsFrom(startDir);
    const std::optional<QStringList> chosen = askFileDialog(shown, parent);
    // No value stands for a cancelled dialog and for one that ended without a usable answer alike;
    // the caller can't tell them apart.
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    // Passed on as it is: askWith() has already checked the folder and resolved its links, and
    // another look from here could block the window on a share that stopped answering.
    return chosen->first();
}

QStringList chooseOpenFiles(QWidget *parent, const QString &title, const QString &startDir,
                            const QString &filter, bool multiple, const QString &acceptLabel)
{
    Request asked = request(Request::OpenFiles, title);
    asked.startDir = startDir;
    asked.filter = filter;
    asked.multiple = multiple;
    asked.acceptLabel = acceptLabel;
    // Scripted paths are not checked against the disk, unlike a scripted folder. Cancelled and
    // nothing chosen both become an empty list.
    if (auto answer = scripted(asked))
        return answer->isValid() ? answer->toStringList() : QStringList{};
    FileDialogRequest shown;
    shown.kind = FileDialogRequest::OpenFiles;
    shown.title = title;
    shown.startDirs = startDirsFrom(startDir);
    shown.filter = filter;
    shown.multiple = multiple;
    shown.acceptLabel = acceptLabel;
    return askFileDialog(shown, parent).value_or(QStringList());
}

std::optional<QString> chooseSaveFile(QWidget *parent, const QString &title, const QString &message,
                                      const QString &startDir, const QString &suggestedName,
                                      const QString &filter)
{
    Request asked = request(Request::SaveFile, title, message);
    asked.startDir = startDir;
    asked.suggestedName = suggestedName;
    asked.filter = filter;
    // A scripted name is taken as given, because only the real dialog adds the default extension:
    // with the filter "PDF (*.pdf *.PDF)", a typed "report" becomes "report.pdf" there but stays
    // "report" here.
    if (auto answer = scripted(asked))
        return chosenPath(*answer);
    FileDialogRequest shown;
    shown.kind = FileDialogRequest::SaveFile;
    shown.title = title;
    shown.text = message;
    shown.startDirs = startDirsFrom(startDir);
    shown.suggestedName = suggestedName;
    shown.filter = filter;
    const std::optional<QStringList> chosen = askFileDialog(shown, parent);
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    return chosen->first();
}

std::optional<QString> askPassword(QWidget *parent, const QString &title, const QString &text)
{
    if (auto answer = scripted(request(Request::Password, title, text))) {
        // Not chosenPath(), which would turn an empty string into "cancelled": an empty password
        // is an answer of its own.
        if (!answer->isValid())
            return std::nullopt;
        return answer->toString();
    }
    // getText() returns an empty string on cancel too, so only this flag tells a cancelled prompt
    // from an empty password.
    bool ok = false;
    const QString value = QInputDialog::getText(parent, title, text, QLineEdit::Password, {}, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QColor> chooseColor(QWidget *parent, const QString &title, const QColor &initial)
{
    Request asked = request(Request::Color, title);
    asked.initialColor = initial;
    if (auto answer = scripted(asked)) {
        if (!answer->isValid())
            return std::nullopt;
        return answer->value<QColor>();
    }
    // With the alpha channel shown, the chosen colour may be translucent; a cancelled dialog
    // returns an invalid colour, which becomes no value below.
    const QColor chosen = QColorDialog::getColor(initial, parent, title, QColorDialog::ShowAlphaChannel);
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

} // namespace platform::dialogs
