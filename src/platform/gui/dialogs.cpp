#include "platform/gui/dialogs.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>

namespace platform::dialogs
{

namespace
{

Responder &responder()
{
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
    if (auto answer = scripted(asked))
        return answer->toBool();
    if (explanation.isEmpty())
        return showBox(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Yes) == QMessageBox::Yes;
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
    if (auto answer = scripted(asked))
        return chosenPath(*answer);
    QFileDialog dialog(parent, title, startDir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Our own dialog, so that the prompt stands on it as a line of text.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QObject::tr("Choose"));
    if (!prompt.isEmpty()) {
        dialog.setLabelText(QFileDialog::LookIn, prompt);
        dialog.setToolTip(prompt);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

QStringList chooseOpenFiles(QWidget *parent, const QString &title, const QString &startDir,
                            const QString &filter, bool multiple, const QString &acceptLabel)
{
    Request asked = request(Request::OpenFiles, title);
    asked.startDir = startDir;
    asked.filter = filter;
    asked.multiple = multiple;
    asked.acceptLabel = acceptLabel;
    if (auto answer = scripted(asked))
        return answer->isValid() ? answer->toStringList() : QStringList{};
    QFileDialog dialog(parent, title, startDir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

std::optional<QString> chooseSaveFile(QWidget *parent, const QString &title, const QString &message,
                                      const QString &startDir, const QString &suggestedName,
                                      const QString &filter)
{
    Request asked = request(Request::SaveFile, title, message);
    asked.startDir = startDir;
    asked.suggestedName = suggestedName;
    asked.filter = filter;
    if (auto answer = scripted(asked))
        return chosenPath(*answer);
    QFileDialog dialog(parent, title, startDir.isEmpty() ? QDir::homePath() : startDir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Our own dialog, so that the message can stand in it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    static const QRegularExpression firstExtension(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    if (const auto match = firstExtension.match(filter); match.hasMatch())
        dialog.setDefaultSuffix(match.captured(1));
    dialog.selectFile(suggestedName);
    if (!message.isEmpty()) {
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
            auto *shown = new QLabel(message, &dialog);
            shown->setObjectName(QStringLiteral("dialogmessage"));
            shown->setTextFormat(Qt::PlainText);
            shown->setWordWrap(true);
            grid->addWidget(shown, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QString> askPassword(QWidget *parent, const QString &title, const QString &text)
{
    if (auto answer = scripted(request(Request::Password, title, text))) {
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
    Request asked = request(Request::Color, title);
    asked.initialColor = initial;
    if (auto answer = scripted(asked)) {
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
