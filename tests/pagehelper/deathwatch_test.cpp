// Helpers and qf end with the application, however it ends: killed with
// SIGKILL, it leaves nothing at work, whichever of its threads started them
// and whatever they were doing.

#include "lists/docmaker.h"
#include "support/pdfbombs.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

TEST(DeathWatch, HelpersAndQfEndWithinMomentsOfTheApplicationsKill)
{
    QTemporaryDir dir;
    ASSERT_TRUE(pdfbombs::slowPage(dir.filePath("slow.pdf")));
    ASSERT_TRUE(docmaker::makePdf(dir.filePath("plain.pdf"), 1));
    // qpdf reads a table of thirty million objects for many seconds.
    ASSERT_TRUE(pdfbombs::xrefSizeBomb(dir.filePath("heavy.pdf"), 30000000));

    QProcess probe;
    probe.start(FOLVANE_DEATH_PROBE,
                {dir.filePath("slow.pdf"), dir.filePath("plain.pdf"), dir.filePath("heavy.pdf")});
    ASSERT_TRUE(probe.waitForStarted());
    QByteArray said;
    while (!said.contains('\n') && probe.waitForReadyRead(30000))
        said += probe.readAllStandardOutput();
    const QList<QByteArray> words = said.trimmed().split(' ');
    ASSERT_EQ(words.size(), 4) << said.toStdString() << " exit " << probe.exitCode();
    ASSERT_EQ(words[0], "ready");
    const int children[] = {words[1].toInt(), words[2].toInt(), words[3].toInt()};
    const char *what[] = {"the helper at work", "the idle helper", "qf at work"};
    for (const int pid : children)
        ASSERT_NE(testsupport::processState(pid), '?') << pid;

    // What each had spent as the application was killed. One that went on
    // with its work would spend seconds more (the slow page, qf's table);
    // one that ends with the application spends no more than its end. Its
    // work, not the clock, which a busy machine stretches.
    double spentAtKill[3], spent[3];
    for (int i = 0; i < 3; ++i)
        spentAtKill[i] = spent[i] = testsupport::processCpuSeconds(children[i]);
    ::kill(int(probe.processId()), SIGKILL);
    probe.waitForFinished(5000);
    const auto ended = [&](int i) {
        const char state = testsupport::processState(children[i]);
        return state == '?' || state == 'Z';
    };
    const auto allEnded = [&] { return ended(0) && ended(1) && ended(2); };
    // Long enough for those at work to end by themselves, had they gone on.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!allEnded() && std::chrono::steady_clock::now() < giveUp) {
        for (int i = 0; i < 3; ++i)
            spent[i] = std::max(spent[i], testsupport::processCpuSeconds(children[i]));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(what[i]);
        EXPECT_TRUE(ended(i));
        EXPECT_LT(spent[i] - spentAtKill[i], 1.0);
        // Whatever outlived the probe goes now.
        if (!ended(i))
            ::kill(children[i], SIGKILL);
    }
}
