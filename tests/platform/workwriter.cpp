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
//   workwriter rename <folder> <steps> <name>...
//                                        a renaming of the names in a cycle
//                                        (each to the next, the last to the
//                                        first), held inside it once it has
//                                        made its first <steps> steps: as it
//                                        is about to make the next one, or
//                                        with "<steps>+", as soon as the last
//                                        of them is made (before the run
//                                        notes that its chain went through)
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
#include <cstdlib>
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
    } else if (argc >= 6 && std::strcmp(argv[1], "rename") == 0) {
        const QDir folder(QFile::decodeName(argv[2]));
        const int steps = std::atoi(argv[3]);
        const bool atOnce = argv[3][0] != '\0' && argv[3][std::strlen(argv[3]) - 1] == '+';
        std::vector<renamer::RenameWorkRow> rows;
        for (int i = 4; i < argc; ++i) {
            const QString name = QFile::decodeName(argv[i]);
            rows.push_back({name, QFile::decodeName(argv[i + 1 < argc ? i + 1 : 4]), folder.filePath(name)});
        }
        renamer::RunHooks hooks;
        // The first step of the cycle sets one file aside; the run waits as
        // it is about to make the step after its last one.
        hooks.step = [steps, atOnce, made = 0](const QString &in, const QByteArray &from,
                                               const QByteArray &to) mutable {
            if (made == steps)
                readyAndWait();
            const renamer::StepChange change = renamer::renameNoReplace(in, from, to);
            made += change.made() ? 1 : 0;
            if (atOnce && made == steps)
                readyAndWait();
            return change;
        };
        const std::atomic<bool> stop = false;
        renamer::carryOut(rows, stop, hooks);
    }
    return 1;
}
