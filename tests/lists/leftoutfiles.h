#pragma once
// Files a list does not take, each with the one line it leaves for the file
// in the user's words, as the file dialog (or a drop) adds it and as a folder
// load does: what is not there, what is empty, damaged, without pages, too
// large for a limit of ours, locked with no password given, no document at
// all; beside them what one source lists and the other leaves out (a PDF of
// no pages, a dot name). Made at test time in the files' order, each one
// without a password question but the locked one, whose question is cancelled.

#include "docmaker.h"
#include "support/pdfbombs.h"

#include <QDir>
#include <QString>
#include <functional>
#include <vector>

namespace leftout
{

// What becomes of a file: listed, passed over without a line (the list's own
// rule), or left out with its line.
struct Outcome {
    enum { Listed, PassedOver, Line } kind = Listed;
    QString line;
};

inline Outcome listed()
{
    return {};
}
inline Outcome passedOver()
{
    return {Outcome::PassedOver, {}};
}
inline Outcome line(const char *reason, const char *name)
{
    return {Outcome::Line, QString::fromUtf8(reason).arg(QString::fromUtf8(name))};
}

struct LeftOutFile {
    const char *name;
    std::function<bool(const QString &path)> make; // none: the file is not there
    Outcome fromDialog;
    Outcome fromFolder;
};

inline const char *kDamaged = "%1 could not be added to the list: it is damaged";
inline const char *kEmpty = "%1 could not be added to the list: it is empty";
inline const char *kNoPages = "%1 could not be added to the list: it has no pages";
inline const char *kTooLargeForMemory =
    "%1 could not be added to the list: it is too large to be read (it needs more memory than a "
    "document may have)";

// One page tree of `kids` and `count`, with page 3 drawable.
inline QByteArray pageTree(const QByteArray &kids, const QByteArray &count)
{
    pdfbombs::Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + count + " >>");
    w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    return w.withTable();
}

inline std::vector<LeftOutFile> files()
{
    const auto bytes = [](QByteArray content) {
        return [content](const QString &path) { return docmaker::writeBytes(path, content); };
    };
    const auto both = [](const char *reason, const char *name) {
        return std::pair{line(reason, name), line(reason, name)};
    };
    std::vector<LeftOutFile> out;
    const auto add = [&](const char *name, std::function<bool(const QString &)> make,
                         std::pair<Outcome, Outcome> outcomes) {
        out.push_back({name, std::move(make), outcomes.first, outcomes.second});
    };
    add("a-missing.pdf", {}, both("%1 could not be found", "a-missing.pdf"));
    add("b-missing.tif", {}, both("%1 could not be found", "b-missing.tif"));
    add("c-empty.pdf", bytes({}), both(kEmpty, "c-empty.pdf"));
    add("d-empty.tif", bytes({}), both(kEmpty, "d-empty.tif"));
    add("e-words.pdf", bytes("not a document at all\n"), both(kDamaged, "e-words.pdf"));
    add(
        "f-truncated.pdf",
        [](const QString &path) {
            return docmaker::makePdf(path, 3) &&
                   docmaker::writeBytes(path, QByteArray("%PDF-1.7\n1 0 obj\n<< /Ty"));
        },
        both(kDamaged, "f-truncated.pdf"));
    add("g-corrupt.tif", bytes(QByteArray("II*\0\x08\0\0\0garbage", 15)), both(kDamaged, "g-corrupt.tif"));
    add("h-noimages.tif", bytes(QByteArray("II*\0\0\0\0\0", 8)), both(kNoPages, "h-noimages.tif"));
    // The folder load lists a PDF that opens with no pages, with one page.
    add("i-nopages.pdf", bytes(pageTree("", "0")), {line(kNoPages, "i-nopages.pdf"), listed()});
    // One whose tree counts pages it does not hold is listed with them, as
    // readers count them, whichever way it is added.
    add("i-nopages-counted.pdf", bytes(pageTree("", "3")), {listed(), listed()});
    add(
        "j-unpacks.pdf", [](const QString &path) { return pdfbombs::objectStreamBomb(path, 512LL << 20); },
        both(kTooLargeForMemory, "j-unpacks.pdf"));
    // A tree that leads back into itself and holds no page, though it says
    // it holds one: listed with that page, which a run names as not found.
    add("k-loop.pdf", bytes(pageTree("2 0 R", "1")), {listed(), listed()});
    // The pointer to its cross-reference table and everything after it cut off.
    add(
        "l-tailless.pdf",
        [](const QString &path) {
            if (!docmaker::makePdf(path, 2))
                return false;
            QFile file(path);
            return file.open(QIODevice::ReadWrite) && file.resize(file.size() * 2 / 3);
        },
        both(kDamaged, "l-tailless.pdf"));
    add(
        "m-locked.pdf",
        [](const QString &path) {
            return docmaker::makePdf(path + ".plain", 1) &&
                   docmaker::encryptPdf(path + ".plain", path, "user", "owner", 256) &&
                   QFile::remove(path + ".plain");
        },
        both("%1 was not added to the list: no password was given", "m-locked.pdf"));
    add(
        "n-folder.pdf", [](const QString &path) { return QDir().mkdir(path); },
        both("%1 is a folder, not a document", "n-folder.pdf"));
    // Dot names are passed over by a file dialog add, taken by a folder load.
    add("._o-hidden.pdf", [](const QString &path) { return docmaker::makePdf(path, 1); },
        {passedOver(), listed()});
    return out;
}

} // namespace leftout
