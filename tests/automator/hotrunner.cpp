// A stand-in for the application with its automator started, for the tests
// that kill it (SIGKILL) at a moment of their choosing (support/killat.cpp,
// preloaded) and start it again: one start of the hot-folder loop over
// <hot>, saving in <save>, with Delete Original, its TIFFs written by the
// tests' stand-in writer at 9 dpi. It looks at the hot folder a few times,
// says each line of the loop on its standard output, then "done".
//
// hotrunner <hot> <save>

#include "automator/hotfolderloop.h"
#include "automator/wakeup.h"
#include "stubwriter.h"

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "hotrunner <hot> <save>\n");
        return 2;
    }
    // Whichever of its processes the preloaded file system kills by, it
    // kills this one, as a kill of the application would.
    qputenv("FOLVANE_KILL_PID", QByteArray::number(::getpid()));
    AutomatorOptions options;
    options.adpi = QStringLiteral("9");
    options.atiffcompression = QStringLiteral("LZW");
    options.aquality = 70;
    options.ahotfolder = QString::fromLocal8Bit(argv[1]);
    options.asavein = QString::fromLocal8Bit(argv[2]);
    StubWriter stub;
    std::atomic<bool> stop{false};
    automator::Wakeup wakeup;
    std::atomic<qint64> clockMs{0};
    automator::LoopTiming timing{200, 20, 500, 1, [&clockMs] { return qint64(clockMs); }};
    automator::HotFolderLoop loop(
        options, stub.writer(),
        [](const QString &line) {
            std::printf("%s\n", line.toUtf8().constData());
            std::fflush(stdout);
        },
        stop, wakeup, timing);
    for (int look = 0; look < 4; ++look) {
        loop.pass();
        clockMs += 100;
    }
    std::printf("done\n");
    return 0;
}
