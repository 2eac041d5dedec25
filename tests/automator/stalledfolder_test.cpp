// The hot folder, or its save or move folder, on a share that stopped
// answering: every call of the loop on them is made by the file-call helper,
// so a call that never returns holds no thread of the test (support/
// failingreads.cpp holds the helper as the kernel would). The share costs
// one stuck stretch and one helper let go, however many of its PDFs are
// taken; each file or folder is named once, in the user's words; no input
// changes and nothing half-written is left; once the share answers, the
// helper is reaped and its PDFs are converted on a later look. A stop ends a
// look that waits at once, while a hot folder on another mount is converted
// meanwhile.
//
// The stuck stretch is shortened (FOLVANE_STUCK_MS), or set far above the
// test where only a stop may end a wait; nothing is timed.

#include "automator/hotfolderloop.h"
#include "automator/tiffoutput.h"
#include "automator/wakeup.h"
#include "lists/docmaker.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace automator;
using testsupport::FailingCalls;

namespace
{

// Reads never fail: only the calls a case names do.
constexpr qint64 kNoReadFails = qint64(1) << 50;

int tiffPages(const QString &path)
{
    const auto info = testsupport::runTool("tiffinfo", {path});
    return QString::fromUtf8(info.standardOutput).count("TIFF Directory at offset");
}

// A hot folder with its save and move folders and its loop, which looks when
// the test says so, on a clock the test moves.
class LoopBench
{
public:
    LoopBench(const QString &hot, const QString &save, const QString &move, int filesAtOnce)
        : m_hot(hot), m_save(save), m_move(move)
    {
        for (const QString &folder : {hot, save, move})
            m_ready = QDir().mkpath(folder) && m_ready;
        AutomatorOptions options;
        options.adpi = QStringLiteral("9");
        options.atiffcompression = QStringLiteral("LZW");
        options.ahotfolder = hot + '/';
        options.asavein = save + '/';
        options.amovefolder = move + '/';
        options.aafterprocessing = 1;
        m_loop = std::make_unique<HotFolderLoop>(
            options, applicationTiffWriter(),
            [this](const QString &line) {
                QMutexLocker lock(&m_mutex);
                m_lines << line;
            },
            stop, m_wakeup, LoopTiming{100, 10, 0, filesAtOnce, [this] { return qint64(m_clockMs); }});
    }

    bool ready() const { return m_ready; }
    bool pdf(const QString &name) const
    {
        return docmaker::makePdf(m_hot + '/' + name, 1, {name, "", "", "", ""});
    }
    void passes(int n)
    {
        for (int i = 0; i < n; ++i) {
            m_loop->pass();
            m_clockMs += 100;
        }
    }
    // Past every pause of a file tried again later.
    void waitLong() { m_clockMs += 600000; }
    void run() { m_loop->run(); }

    QStringList lines()
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    QStringList sortedLines()
    {
        QStringList all = lines();
        all.sort();
        return all;
    }
    // The PDFs left in the hot folder, and the names in the save and move folders.
    QStringList inHot() const
    {
        return QDir(m_hot).entryList({"*.pdf"}, QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList inSave() const { return QDir(m_save).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QStringList inMove() const { return QDir(m_move).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // Every file of `names` has its TIFF and lies in the move folder; with
    // `pages`, each TIFF holds its one page, as tiffinfo reads it (a program
    // started while a share is held stalls on it as ours do).
    bool converted(const QStringList &names, bool pages = true) const
    {
        for (const QString &name : names) {
            const QString tiff = m_save + '/' + QFileInfo(name).completeBaseName() + ".tif";
            if (!QFile::exists(tiff) || (pages && tiffPages(tiff) != 1) ||
                !QFile::exists(m_move + '/' + name))
                return false;
        }
        return true;
    }

    std::atomic<bool> stop{false};

private:
    QString m_hot, m_save, m_move;
    bool m_ready = true;
    Wakeup m_wakeup;
    std::atomic<qint64> m_clockMs{0};
    QMutex m_mutex;
    QStringList m_lines;
    std::unique_ptr<HotFolderLoop> m_loop;
};

enum class Where { Home, Share };
enum class Stalls { Files, Hot, Save, Move }; // what the calls that do not return are on

struct Case {
    const char *name;
    FailingCalls calls;
    Stalls stalls;
    Where hot, save, move;
    QStringList goods;   // in the hot folder, oldest
    QStringList stalled; // in the hot folder, newest: "stalled…"
    int filesAtOnce;
    // What the loop says while the share is held gone (%hot, %save, %move:
    // the folders), and the good files converted meanwhile.
    QStringList held;
    bool goodsConvertedWhileHeld;
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

const QString kFileLine =
    "%1 cannot be converted now: its file or folder stopped answering. It stays in the Hot "
    "Folder and is tried again later.";
const QString kHotLine = "The Hot Folder %hot stopped answering. Its PDFs are taken once it answers again";

QStringList goodLines(const QStringList &goods)
{
    QStringList lines;
    for (const QString &good : goods)
        lines << QStringLiteral("Converting %1 to %2.tif").arg(good, QFileInfo(good).completeBaseName())
              << QStringLiteral("Moving %1 to %move/").arg(good);
    return lines;
}

QStringList fileLines(const QStringList &files)
{
    QStringList lines;
    for (const QString &file : files)
        lines << kFileLine.arg(file);
    return lines;
}

class StalledHotFolder : public ::testing::TestWithParam<Case>
{
protected:
    QTemporaryDir home;
    testsupport::ShareFolder share;
    const testsupport::ShortStretches stretches;

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        if (!share.valid())
            GTEST_SKIP() << "no mount apart from the home to stand for a share";
    }
    QString at(Where where, const QString &name) const
    {
        return (where == Where::Share ? share.path() : home.path()) + '/' + name;
    }
};

} // namespace

TEST_P(StalledHotFolder, CostsOneStretchNamesItOnceAndConvertsItOnceItAnswers)
{
    const Case &c = GetParam();
    const QString hot = at(c.hot, "hot"), save = at(c.save, "save"), move = at(c.move, "move");
    LoopBench bench(hot, save, move, c.filesAtOnce);
    ASSERT_TRUE(bench.ready());
    for (const QString &file : c.goods + c.stalled)
        ASSERT_TRUE(bench.pdf(file)) << file.toStdString();
    const QStringList roots{home.path(), share.path()};
    const auto before = testsupport::contentDigests(roots, {"*.pdf"});
    const QString stallsOn = c.stalls == Stalls::Files  ? QStringLiteral("/stalled")
                             : c.stalls == Stalls::Hot  ? hot
                             : c.stalls == Stalls::Save ? save
                                                        : move;
    QStringList held = c.held;
    held.replaceInStrings("%hot", hot).replaceInStrings("%save", save).replaceInStrings("%move", move);
    held.sort();
    {
        testsupport::FailingShare failing(stallsOn, kNoReadFails, true, c.calls);
        // The first two take what was there; the later ones find the share gone.
        bench.passes(4);
        const std::string said = bench.lines().join(" | ").toStdString();
        EXPECT_TRUE(failing.stalled()) << said;
        EXPECT_EQ(bench.sortedLines(), held) << said;
        // One helper asleep on the share, whatever asked it.
        EXPECT_EQ(platform::childrenLetGo().size(), 1u) << said;
        if (!c.goods.isEmpty()) {
            EXPECT_EQ(bench.converted(c.goods, false), c.goodsConvertedWhileHeld) << said;
        }
        for (const QString &file : c.stalled)
            EXPECT_TRUE(bench.inHot().contains(file)) << file.toStdString();
        EXPECT_EQ(testsupport::contentDigests(roots, {"*.pdf"}), before) << "no input changed";
        EXPECT_EQ(testsupport::workNamesBelow(roots), QStringList()) << "nothing half-written";

        // The share answers again: the helper ends and is reaped.
        failing.release();
        EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
    }
    EXPECT_TRUE(platform::goneshares::mounts().empty());

    // A later look finds it answering and takes every PDF, the stalled ones
    // among them, and says nothing more of the share.
    const int saidBefore = int(bench.lines().size());
    bench.waitLong();
    bench.passes(3);
    const QStringList after = bench.lines().mid(saidBefore);
    const std::string said = after.join(" | ").toStdString();
    EXPECT_EQ(bench.inHot(), QStringList()) << said;
    EXPECT_TRUE(bench.converted(c.goods + c.stalled)) << said;
    QStringList expected = goodLines((c.goodsConvertedWhileHeld ? QStringList() : c.goods) + c.stalled);
    expected.replaceInStrings("%move", move);
    expected.sort();
    QStringList sorted = after;
    sorted.sort();
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(testsupport::contentDigests(roots, {"*.pdf"}), before) << "moved as they were";
    EXPECT_EQ(testsupport::workNamesBelow(roots), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    StalledCalls, StalledHotFolder,
    ::testing::Values(
        // A PDF whose open() does not return, after two good ones on the
        // same share: they are converted first, it is named, and then its
        // share is held gone, the hot folder with it.
        Case{"OpenOfAPdf",
             FailingCalls::Open,
             Stalls::Files,
             Where::Share,
             Where::Home,
             Where::Home,
             {"good-1.pdf", "good-2.pdf"},
             {"stalled.pdf"},
             1,
             goodLines({"good-1.pdf", "good-2.pdf"}) + fileLines({"stalled.pdf"}) + QStringList{kHotLine},
             true},
        // Several of them taken at once: one of them costs the stretch, the
        // others are answered at once, each named once.
        Case{"OpenOfSeveralPdfsAtOnce",
             FailingCalls::Open,
             Stalls::Files,
             Where::Share,
             Where::Home,
             Where::Home,
             {},
             {"stalled-1.pdf", "stalled-2.pdf", "stalled-3.pdf", "stalled-4.pdf"},
             4,
             fileLines({"stalled-1.pdf", "stalled-2.pdf", "stalled-3.pdf", "stalled-4.pdf"}) +
                 QStringList{kHotLine},
             false},
        // Every call on a PDF: the look at the folder that holds it does not
        // return either.
        Case{"EveryCallOnAPdf",
             FailingCalls::All,
             Stalls::Files,
             Where::Share,
             Where::Home,
             Where::Home,
             {"good-1.pdf"},
             {"stalled.pdf"},
             1,
             {kHotLine},
             false},
        Case{"EveryCallOnTheHotFolder",
             FailingCalls::All,
             Stalls::Hot,
             Where::Share,
             Where::Home,
             Where::Home,
             {"good-1.pdf", "good-2.pdf"},
             {},
             0,
             {kHotLine},
             false},
        // The hot folder answers; where its PDFs go does not: they stay.
        Case{"EveryCallOnTheMoveFolder",
             FailingCalls::All,
             Stalls::Move,
             Where::Home,
             Where::Home,
             Where::Share,
             {"good-1.pdf", "good-2.pdf"},
             {},
             0,
             {"The Move In Folder %move cannot be used: it stopped answering. The PDFs stay in the Hot "
              "Folder."},
             false},
        Case{"EveryCallOnTheSaveFolder",
             FailingCalls::All,
             Stalls::Save,
             Where::Home,
             Where::Share,
             Where::Home,
             {"good-1.pdf", "good-2.pdf"},
             {},
             0,
             {"The Save In Folder %save cannot be used: it stopped answering. The PDFs stay in the Hot "
              "Folder."},
             false}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A look that waits on a hot folder whose share stopped answering is ended
// by the stop alone (the stuck stretch is far longer than the test), and
// meanwhile a hot folder on another mount is converted as ever: nothing of
// the waiting loop holds it. The helper is let go, and reaped once the share
// answers; nothing is written for the waiting folder.
TEST(StalledHotFolderLoop, AStopEndsAWaitAtOnceWhileAnotherMountIsConverted)
{
    QTemporaryDir home;
    testsupport::ShareFolder share;
    ASSERT_TRUE(home.isValid());
    if (!share.valid())
        GTEST_SKIP() << "no mount apart from the home to stand for a share";
    const testsupport::ShortStretches stretches("3600000");
    LoopBench waiting(share.path() + "/hot", home.filePath("save-1"), home.filePath("move-1"), 0);
    LoopBench other(home.filePath("hot"), home.filePath("save-2"), home.filePath("move-2"), 0);
    ASSERT_TRUE(waiting.ready() && other.ready());
    ASSERT_TRUE(waiting.pdf("stalled.pdf"));
    ASSERT_TRUE(other.pdf("good-1.pdf") && other.pdf("good-2.pdf"));
    {
        testsupport::FailingShare failing(share.path() + "/hot", kNoReadFails, true, FailingCalls::All);
        std::thread loop([&] { waiting.run(); });
        ASSERT_TRUE(testsupport::eventually([&] { return failing.stalled(); }));
        other.passes(2);
        EXPECT_TRUE(other.converted({"good-1.pdf", "good-2.pdf"})) << other.lines().join(" | ").toStdString();
        waiting.stop = true;
        loop.join();
        EXPECT_EQ(waiting.lines(), QStringList());
        EXPECT_EQ(waiting.inHot(), QStringList{"stalled.pdf"});
        EXPECT_EQ(waiting.inSave(), QStringList());
        EXPECT_EQ(testsupport::workNamesBelow({home.path(), share.path()}), QStringList());
        EXPECT_EQ(platform::childrenLetGo().size(), 1u);
        // Nothing was learnt of the share: it was not found stuck.
        EXPECT_TRUE(platform::goneshares::mounts().empty());
        failing.release();
        EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
    }
}
