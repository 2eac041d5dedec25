#pragma once
// The real window driven as a user drives it, for the tests that take every
// run kind through it: its controls by name, the dialogs answered as a user
// would, and the programs the tests check with.

#include "platform/gui/dialogs.h"
#include "support/testsupport.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/shared/pagegeometry.h"

#include <QDebug>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

namespace windowdriver
{

using platform::dialogs::Request;

// The real window; only the settings store stays out of it, so that no
// earlier row's options come back.
class RunWindow : public mainWindow
{
public:
    void savesettings() override {}
    void loadsettings() override {}

    template <class T = QWidget> T *control(const QString &name) const
    {
        T *found = findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    void click(const QString &name) const { control<QPushButton>(name)->click(); }
    QString status(const QString &name) const { return control<QPlainTextEdit>(name)->toPlainText(); }
};

// Answers the dialogs as a user would: the files and folders the row
// chose, in turn; every message is kept, as a row expects none.
struct Answers {
    QStringList openFiles;
    QStringList folders;
    bool subFolders = true;
    QStringList messages;

    void install()
    {
        platform::dialogs::setResponder([this](const Request &request) -> QVariant {
            switch (request.kind) {
            case Request::OpenFiles:
                return openFiles.isEmpty() ? QVariant() : QVariant(openFiles);
            case Request::ChooseFolder:
                return folders.isEmpty() ? QVariant() : QVariant(folders.takeFirst());
            case Request::YesNo:
                return subFolders;
            case Request::Password:
                return QVariant();
            default:
                messages << request.text;
                return true;
            }
        });
    }
};

// A program of the test's own; false, with its words, when it failed.
inline bool tool(const QString &name, const QStringList &arguments, QByteArray *output = nullptr)
{
    const platform::ProcessResult result = testsupport::runTool(name, arguments);
    if (output)
        *output = result.standardOutput;
    if (!result.ok())
        qWarning().noquote() << name << arguments.join(' ') << "failed:" << result.standardError;
    return result.ok();
}

// The files below a folder, by their paths inside it, as `find` lists them.
inline QStringList filesBelow(const QString &folder)
{
    QByteArray listed;
    if (!tool("find", {folder, "-type", "f", "-printf", "%P\\n"}, &listed))
        return {"(not listed)"};
    QStringList files = QString::fromUtf8(listed).split('\n', Qt::SkipEmptyParts);
    files.sort();
    return files;
}

// The pages of a file of `kind`: a PDF's as pdfinfo counts them, a TIFF's
// directories as tiffinfo lists them, one for a picture or a text.
inline int pagesOf(const QString &path, const QString &kind)
{
    QByteArray info;
    if (kind == "PDF") {
        tool("pdfinfo", {path}, &info);
        const QRegularExpressionMatch count =
            QRegularExpression("^Pages:\\s+(\\d+)$", QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(info));
        return count.hasMatch() ? count.captured(1).toInt() : -1;
    }
    if (kind == "TIFF") {
        tool("tiffinfo", {path}, &info);
        return int(info.count("TIFF Directory at offset"));
    }
    return 1;
}

// What a folder holds that it did not before: each new file as
// "name: kind pages", its kind as exiftool names it ("TIFF 2", "JPEG 1").
// One exiftool for them all: it is slow to start on a busy machine.
inline QStringList outputsIn(const QString &folder, const QStringList &before = {})
{
    QStringList files;
    for (const QString &file : filesBelow(folder))
        if (!before.contains(file))
            files << file;
    if (files.isEmpty())
        return {};
    QStringList arguments{"-q", "-T", "-FileType"};
    for (const QString &file : files)
        arguments << folder + '/' + file;
    QByteArray said;
    tool("exiftool", arguments, &said);
    const QStringList kinds = QString::fromUtf8(said).split('\n', Qt::SkipEmptyParts);
    QStringList outputs;
    for (qsizetype at = 0; at < files.size(); ++at) {
        const QString kind = kinds.value(at, "unreadable").trimmed();
        outputs << files[at] + ": " + kind + ' ' + QString::number(pagesOf(folder + '/' + files[at], kind));
    }
    return outputs;
}

inline QStringList listColumn(const QTreeWidget *list, int cell)
{
    QStringList values;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        values << list->topLevelItem(row)->text(cell).trimmed();
    return values;
}

// The pages' places in the tab bar.
constexpr int kControlCenterPage = 0;
constexpr int kAutomatorPage = 5;
using pagegeometry::kBatesPage;
using pagegeometry::kOptimizerPage;
using pagegeometry::kRenamingPage;

// The conversion modes, as the page lists them.
enum Mode {
    MergedTiff,
    TiffPerFile,
    TiffPerPage,
    MergedPdf,
    PdfPerFile,
    PdfPerPage,
    JpegPerPage,
    PngPerPage,
    CustomPerPage,
    TextPerPage,
    HeicPerPage,
};

} // namespace windowdriver
