#pragma once
// Adding PDFs to the lists that take nothing else (the optimizer's and the
// Bates list): which names and drops count as PDFs, the adder that probes the
// files and asks for the passwords of locked ones, and the count line a load
// leaves in the status text. The pages keep their own rows; this code hands
// each accepted file to the page to append.

#include "lists/fileprobe.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

class QMimeData;

namespace lists
{

// A PDF by its name: ends in ".pdf", in any case.
bool isPdfName(const QString &name);

// Whether a drag carries at least one local file.
bool carriesLocalFiles(const QMimeData *data);

// The local files among dropped items whose names pass `accepts`, in drop
// order. A dropped folder adds nothing, not even its contents.
std::vector<DropBufferRow> droppedFiles(const QList<QUrl> &urls, const std::function<bool(const QString &)> &accepts);
// The PDFs among dropped items.
std::vector<DropBufferRow> droppedPdfs(const QList<QUrl> &urls);

// "<n> PDF added to the list" for none or one, "<n> PDFs added to the list" else.
QString pdfsAddedLine(int added);

// What becomes of a file that is gone by the time it is added.
enum class MissingFile {
    Skip, // it is not listed
    List  // it is listed without a password; the run reports it missing
};

struct PdfAdder {
    PasswordAsker askPassword;
    MissingFile missing = MissingFile::Skip;
    // Appends one row and answers whether it did (a page without its list
    // takes none); called in the files' order, on the calling thread.
    std::function<bool(const DropBufferRow &file, const QString &password)> append;
    // Called after the row of every hundredth file, so a long load shows its count.
    std::function<void()> progress;

    // Appends the PDFs among the files (hidden names and names not ending in
    // ".pdf" are passed over) and answers how many rows were appended. A file
    // that cannot be read as a PDF, or opens without a page, is skipped; a
    // locked one is asked for until its password opens it or the user gives up.
    // Files are probed a batch at a time on the thread pool; passwords are
    // asked on the calling thread, in order.
    int add(const std::vector<DropBufferRow> &files) const;
};

} // namespace lists
