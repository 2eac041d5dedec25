// A writer of ours that a test kills with SIGKILL while it holds a work name,
// as a crash or a kill -9 would leave it:
//   workwriter publish <target>          a temporary of <target>, half written,
//                                        in <target>'s folder as its
//                                        temporary folder (where the
//                                        file-call helper's copy of it
//                                        would lie across file systems)
//   workwriter finish <target>           <target> written whole; then it ends
//   workwriter picture <folder>          a PDF writer's picture file in <folder>
//   workwriter workfolder <folder>       the optimizer's work folder in <folder>,
//                                        with a work file in it
//   workwriter rename <folder> <a> <b>   a renaming of a and b into each
//                                        other's names, held inside its cycle
// It says "ready" on standard output once the name is on disk, then waits.
#include "optimizer/workfolder.h"
#include "platform/publisher.h"
#include "rename/renameplan.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryFile>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{

[[noreturn]] void readyAndWait()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "publish") == 0) {
        qputenv("TMPDIR", QFile::encodeName(QFileInfo(QFile::decodeName(argv[2])).absolutePath()));
        platform::PendingFile file(QFile::decodeName(argv[2]));
        if (file.write("half a page"))
            readyAndWait();
    } else if (argc == 3 && std::strcmp(argv[1], "finish") == 0) {
        return platform::writeFile(QFile::decodeName(argv[2]), "a page").ok() ? 0 : 1;
    } else if (argc == 3 && std::strcmp(argv[1], "picture") == 0) {
        QTemporaryFile pictures(platform::pictureFilePattern(QFile::decodeName(argv[2])));
        // As a PDF writer does, it names the file once it hands it on.
        if (pictures.open() && pictures.write("pictures") > 0 && pictures.flush() &&
            !pictures.fileName().isEmpty())
            readyAndWait();
    } else if (argc == 3 && std::strcmp(argv[1], "workfolder") == 0) {
        const pdfoptimizer::WorkFolder work(QFile::decodeName(argv[2]));
        // As a qf does, the work file is written straight under its name.
        QFile file(QDir(work.path()).filePath(QStringLiteral("work-0.pdf")));
        if (work.isValid() && file.open(QIODevice::WriteOnly) && file.write("half a page") > 0 &&
            file.flush())
            readyAndWait();
    } else if (argc == 5 && std::strcmp(argv[1], "rename") == 0) {
        const QDir folder(QFile::decodeName(argv[2]));
        const QString a = QFile::decodeName(argv[3]);
        const QString b = QFile::decodeName(argv[4]);
        renamer::RunHooks hooks;
        // The first step of the cycle sets one file aside; the run ends there.
        hooks.step = [](const QString &in, const QByteArray &from, const QByteArray &to) {
            if (renamer::renameNoReplace(in, from, to).made())
                readyAndWait();
            return platform::NameChange{EIO};
        };
        const std::atomic<bool> stop = false;
        renamer::carryOut({{a, b, folder.filePath(a)}, {b, a, folder.filePath(b)}}, stop, hooks);
    }
    return 1;
}
