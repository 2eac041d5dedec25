#include "platform/gui/dialogs.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace platform::dialogs
{

namespace
{

Responder &responder()
{
    static Responder current;
    return current;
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
    Request request;
    request.kind = Request::Message;
    request.title = title;
    request.text = text;
    if (scripted(request))
        return;
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool askYesNo(QWidget *parent, const QString &text, const QString &title)
{
    Request request;
    request.kind = Request::YesNo;
    request.title = title;
    request.text = text;
    if (auto answer = scripted(request))
        return answer->toBool();
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

std::optional<QString> chooseFolder(QWidget *parent, const QString &title, const QString &prompt,
                                    const QString &startDir)
{
    Request request;
    request.kind = Request::ChooseFolder;
    request.title = title;
    request.text = prompt;
    request.startDir = startDir;
    if (auto answer = scripted(request)) {
        if (!answer->isValid() || answer->toString().isEmpty())
            return std::nullopt;
        return answer->toString();
    }
    QFileDialog dialog(parent, title, startDir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QObject::tr("Choose"));
    if (!prompt.isEmpty())
        dialog.setToolTip(prompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

QStringList chooseOpenFiles(QWidget *parent, const QString &title, const QString &startDir,
                            const QString &filter, bool multiple)
{
    Request request;
    request.kind = Request::OpenFiles;
    request.title = title;
    request.startDir = startDir;
    request.filter = filter;
    request.multiple = multiple;
    if (auto answer = scripted(request))
        return answer->isValid() ? answer->toStringList() : QStringList{};
    if (multiple)
        return QFileDialog::getOpenFileNames(parent, title, startDir, filter);
    const QString one = QFileDialog::getOpenFileName(parent, title, startDir, filter);
    return one.isEmpty() ? QStringList{} : QStringList{one};
}

std::optional<QString> chooseSaveFile(QWidget *parent, const QString &title, const QString &message,
                                      const QString &startDir, const QString &suggestedName,
                                      const QString &filter)
{
    Request request;
    request.kind = Request::SaveFile;
    request.title = title;
    request.text = message;
    request.startDir = startDir;
    request.suggestedName = suggestedName;
    request.filter = filter;
    if (auto answer = scripted(request)) {
        if (!answer->isValid() || answer->toString().isEmpty())
            return std::nullopt;
        return answer->toString();
    }
    const QString start = QDir(startDir.isEmpty() ? QDir::homePath() : startDir).filePath(suggestedName);
    const QString chosen = QFileDialog::getSaveFileName(parent, title, start, filter);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

std::optional<QString> askPassword(QWidget *parent, const QString &title, const QString &text)
{
    Request request;
    request.kind = Request::Password;
    request.title = title;
    request.text = text;
    if (auto answer = scripted(request)) {
        if (!answer->isValid())
            return std::nullopt;
        return answer->toString();
    }
    bool ok = false;
    const QString value = QInputDialog::getText(parent, title, text, QLineEdit::Password, {}, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QColor> chooseColor(QWidget *parent, const QString &title, const QColor &initial)
{
    Request request;
    request.kind = Request::Color;
    request.title = title;
    request.initialColor = initial;
    if (auto answer = scripted(request)) {
        if (!answer->isValid())
            return std::nullopt;
        return answer->value<QColor>();
    }
    const QColor chosen = QColorDialog::getColor(initial, parent, title, QColorDialog::ShowAlphaChannel);
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

} // namespace platform::dialogs
