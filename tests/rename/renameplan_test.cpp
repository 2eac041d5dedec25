// Renaming a batch: the plan from folder facts, then real runs in scratch
// folders that check no file is ever replaced, lost or left half-way.
#include "rename/renameplan.h"

#include "platform/apppaths.h"
#include "platform/child.h"
#include "platform/filecalls.h"
#include "platform/workrecord.h"
#include "support/qstringprint.h"
#include "support/testsupport.h"
#include "support/workwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace renamer;

namespace
{

// ---- Plans -----------------------------------------------------------------

struct PlanCase {
    const char *what;
    std::vector<std::pair<const char *, const char *>> rows; // source -> target
    QList<QByteArray> listing;
    // Per row: "" moves, "=" unchanged, "N" not found, "D" listed again,
    // "S" same name as another row, "T" name taken, "B" bad name.
    QStringList outcomes;
    // The groups in order: "c" a chain, "y" a cycle, then the rows as they move.
    QString groups;
};

QString code(const QString &refusal, bool unchanged)
{
    if (unchanged)
        return "=";
    if (refusal.isEmpty())
        return "";
    if (refusal == "Not Found")
        return "N";
    if (refusal.contains("more than once"))
        return "D";
    if (refusal.contains("same name"))
        return "S";
    if (refusal.contains("exists already"))
        return "T";
    return "B";
}

const PlanCase kPlans[] = {
    {"swap", {{"a", "b"}, {"b", "a"}}, {"a", "b"}, {"", ""}, "y0,1"},
    {"three-cycle", {{"a", "b"}, {"b", "c"}, {"c", "a"}}, {"a", "b", "c"}, {"", "", ""}, "y0,2,1"},
    {"chain from its free end", {{"1", "2"}, {"2", "3"}}, {"1", "2"}, {"", ""}, "c1,0"},
    {"independent rows", {{"a", "x"}, {"b", "y"}}, {"a", "b"}, {"", ""}, "c0 c1"},
    {"two rows want one name", {{"a", "x"}, {"b", "x"}, {"c", "d"}}, {"a", "b", "c"}, {"S", "S", ""}, "c2"},
    {"name of an unlisted file", {{"a", "x"}}, {"a", "x"}, {"T"}, ""},
    {"a refusal blocks its chain", {{"a", "b"}, {"b", "x"}}, {"a", "b", "x"}, {"T", "T"}, ""},
    {"unchanged name stays taken", {{"a", "a"}, {"b", "a"}}, {"a", "b"}, {"=", "T"}, ""},
    {"listed again", {{"a", "b"}, {"a", "c"}}, {"a"}, {"", "D"}, "c0"},
    {"gone", {{"a", "b"}, {"c", "a"}}, {"c"}, {"N", ""}, "c1"},
    {"name of a gone row's file is free", {{"a", "b"}}, {"a"}, {""}, "c0"},
    {"cycle beside a chain",
     {{"a", "b"}, {"b", "a"}, {"c", "d"}, {"d", "e"}},
     {"a", "b", "c", "d"},
     {"", "", "", ""},
     "c3,2 y0,1"},
    {"a clash inside a cycle blocks the rest of it",
     {{"a", "b"}, {"b", "a"}, {"c", "a"}},
     {"a", "b", "c"},
     {"T", "S", "S"},
     ""},
};

TEST(RenamePlan, FromFolderFacts)
{
    for (const PlanCase &c : kPlans) {
        std::vector<PlanRow> rows;
        for (const auto &[source, target] : c.rows)
            rows.push_back({source, target, QString()});
        const QSet<QByteArray> listing(c.listing.begin(), c.listing.end());
        const FolderPlan plan = planFolder(rows, listing);

        QStringList outcomes;
        for (size_t i = 0; i < rows.size(); ++i)
            outcomes << code(plan.refusals[i], plan.unchanged[i]);
        QStringList groups;
        for (const MoveGroup &group : plan.groups) {
            QStringList members;
            for (int row : group.rows)
                members << QString::number(row);
            groups << (group.cycle ? "y" : "c") + members.join(',');
        }
        EXPECT_EQ(outcomes, c.outcomes) << c.what;
        EXPECT_EQ(groups.join(' '), c.groups) << c.what;
    }
}

TEST(RenamePlan, NameProblemIsTheReason)
{
    const FolderPlan plan = planFolder({{"a", "", "The new name is empty"}}, {"a"});
    EXPECT_EQ(plan.refusals[0], "The new name is empty");
    EXPECT_TRUE(plan.groups.empty());
}

// ---- Real runs ---------------------------------------------------------------

// A scratch folder whose files hold their first name as content, so that
// where every file went can be told afterwards.
class Scratch
{
public:
    // Under `under` when it is given (a share), else in the temporary folder.
    Scratch(const QStringList &names, const QString &under = {})
        : m_dir(under.isEmpty() ? QDir::tempPath() + "/scratch-XXXXXX" : under + "/scratch-XXXXXX")
    {
        for (const QString &name : names) {
            QFile file(path(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString folder() const { return m_dir.path(); }

    // name -> content, for every file of the folder.
    QMap<QString, QString> contents() const
    {
        QMap<QString, QString> map;
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            QFile file(path(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            map.insert(name, QString::fromUtf8(file.readAll()));
        }
        return map;
    }

    // content -> "inode birth modification" as stat(1) reports it.
    QMap<QString, QString> identities() const
    {
        const QMap<QString, QString> now = contents();
        QStringList arguments{"-c", "%i %W %Y"};
        for (const QString &name : now.keys())
            arguments << path(name);
        const platform::ProcessResult stat = testsupport::runTool("stat", arguments);
        EXPECT_TRUE(stat.ok());
        const QStringList lines = QString::fromUtf8(stat.standardOutput).trimmed().split('\n');
        QMap<QString, QString> ids;
        qsizetype line = 0;
        for (const QString &content : now.values())
            ids.insert(content, lines.value(line++));
        return ids;
    }

    std::vector<RenameWorkRow> rows(const std::vector<std::pair<QString, QString>> &moves) const
    {
        std::vector<RenameWorkRow> work;
        for (const auto &[from, to] : moves)
            work.push_back({from, to, path(from)});
        return work;
    }

private:
    QTemporaryDir m_dir;
};

bool anyTemporary(const QMap<QString, QString> &contents)
{
    for (const QString &name : contents.keys()) {
        if (name.contains(".renaming-"))
            return true;
    }
    return false;
}

struct RunCase {
    const char *what;
    QStringList files;
    std::vector<std::pair<QString, QString>> moves;
    QMap<QString, QString> expected; // name -> content afterwards
    int done;
};

RunCase rotation(int count)
{
    RunCase c{"rotation", {}, {}, {}, count};
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        c.files << name;
        c.moves.push_back({name, QStringLiteral("f%1.txt").arg((i + 1) % count)});
        c.expected.insert(QStringLiteral("f%1.txt").arg((i + 1) % count), name);
    }
    return c;
}

TEST(RenameRun, KeepsEveryFileAndItsIdentity)
{
    const RunCase cases[] = {
        {"swap",
         {"a.txt", "b.txt"},
         {{"a.txt", "b.txt"}, {"b.txt", "a.txt"}},
         {{"a.txt", "b.txt"}, {"b.txt", "a.txt"}},
         2},
        {"chain",
         {"1.txt", "2.txt"},
         {{"1.txt", "2.txt"}, {"2.txt", "3.txt"}},
         {{"2.txt", "1.txt"}, {"3.txt", "2.txt"}},
         2},
        {"twins and a kept name",
         {"a.jpg", "b.jpg", "c.jpg", "keep.jpg"},
         {{"a.jpg", "2024.jpg"}, {"b.jpg", "2024.jpg"}, {"c.jpg", "keep.jpg"}},
         {{"a.jpg", "a.jpg"}, {"b.jpg", "b.jpg"}, {"c.jpg", "c.jpg"}, {"keep.jpg", "keep.jpg"}},
         0},
        {"unchanged counts as done", {"a.txt"}, {{"a.txt", "a.txt"}}, {{"a.txt", "a.txt"}}, 1},
        {"case change", {"Report.PDF"}, {{"Report.PDF", "report.pdf"}}, {{"report.pdf", "Report.PDF"}}, 1},
        {"hidden names and slashes refused",
         {"a.txt", "b.txt"},
         {{"a.txt", ".txt"}, {"b.txt", "../b.txt"}},
         {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}},
         0},
        rotation(50),
    };
    for (const RunCase &c : cases) {
        Scratch scratch(c.files);
        const QMap<QString, QString> before = scratch.identities();
        int handled = 0;
        const std::atomic<bool> stop{false};
        const std::vector<RowOutcome> outcomes =
            carryOut(scratch.rows(c.moves), stop, {[&handled] { ++handled; }, {}, {}});
        const QMap<QString, QString> after = scratch.contents();
        EXPECT_EQ(after, c.expected) << c.what;
        EXPECT_EQ(scratch.identities(), before) << c.what;
        EXPECT_EQ(handled, int(c.moves.size())) << c.what;
        EXPECT_EQ(std::count_if(outcomes.begin(), outcomes.end(), [](const RowOutcome &o) { return o.done; }),
                  c.done)
            << c.what;
        for (const RowOutcome &o : outcomes)
            EXPECT_EQ(o.done, o.reason.isEmpty()) << c.what;
    }
}

TEST(RenameRun, FailureMidCycleUndoesTheCycle)
{
    Scratch scratch({"a", "b", "c", "x"});
    const auto moves = scratch.rows({{"a", "b"}, {"b", "c"}, {"c", "a"}, {"x", "y"}});
    int steps = 0;
    RunHooks hooks;
    // The cycle's second step fails as a full disk would.
    hooks.step = [&steps](const QString &folder, const QByteArray &from, const QByteArray &to) -> StepChange {
        if (++steps == 3)
            return platform::NameChange{ENOSPC};
        return renameNoReplace(folder, from, to);
    };
    const std::atomic<bool> stop{false};
    const std::vector<RowOutcome> outcomes = carryOut(moves, stop, hooks);

    const QMap<QString, QString> expected{{"a", "a"}, {"b", "b"}, {"c", "c"}, {"y", "x"}};
    EXPECT_EQ(scratch.contents(), expected);
    EXPECT_FALSE(outcomes[0].done);
    EXPECT_FALSE(outcomes[1].done);
    EXPECT_FALSE(outcomes[2].done);
    EXPECT_TRUE(outcomes[3].done);
    EXPECT_TRUE(outcomes[1].reason.contains("could not be renamed")) << outcomes[1].reason.toStdString();
}

TEST(RenameRun, FailedUndoNamesBothNames)
{
    Scratch scratch({"a", "b"});
    int steps = 0;
    RunHooks hooks;
    // Aside, then the swap's second step fails, then so does the way back.
    hooks.step = [&steps](const QString &folder, const QByteArray &from, const QByteArray &to) -> StepChange {
        ++steps;
        if (steps == 2 || steps == 3)
            return platform::NameChange{EIO};
        return renameNoReplace(folder, from, to);
    };
    const std::atomic<bool> stop{false};
    const std::vector<RowOutcome> outcomes = carryOut(scratch.rows({{"a", "b"}, {"b", "a"}}), stop, hooks);
    const QMap<QString, QString> after = scratch.contents();
    ASSERT_EQ(after.size(), 2);
    EXPECT_TRUE(anyTemporary(after));
    EXPECT_TRUE(outcomes[0].reason.contains("\"a\"")) << outcomes[0].reason.toStdString();
    EXPECT_TRUE(outcomes[0].reason.contains(".renaming-")) << outcomes[0].reason.toStdString();
}

TEST(RenameRun, TwoNamesOfOneFileGoThroughATemporaryNameAndLoseNothing)
{
    // Where a file system ignores letter case, the new name already names the
    // file itself. Two hard links to one file stand in for that here: the way
    // through a temporary name is taken, finds the name still taken, and puts
    // the file back.
    Scratch scratch({"Report.pdf"});
    ASSERT_EQ(link(QFile::encodeName(scratch.path("Report.pdf")).constData(),
                   QFile::encodeName(scratch.path("report.pdf")).constData()),
              0);
    const QString folder = QFileInfo(scratch.path("x")).absolutePath();
    EXPECT_EQ(renameNoReplace(folder, "Report.pdf", "report.pdf").error, EEXIST);
    EXPECT_EQ(scratch.contents(),
              (QMap<QString, QString>{{"Report.pdf", "Report.pdf"}, {"report.pdf", "Report.pdf"}}));
}

// Where a file system knows no RENAME_NOREPLACE, a step is a second name
// and the old one removed; where the old one cannot go safely (it cannot be
// removed, or it may be another file by now), the file has both names. Its
// row says so and is not done, the rows that wait on the old name are not
// renamed, and the next renaming of the same rows removes the old name where
// it can tell that both name one file, and goes on; a name that is another
// file's stays.
TEST(RenameRun, AStepThatLeavesItsOldNameSaysSoAndTheNextRenamingMendsIt)
{
    const QString busy = ": it could not be removed (the file is in use)";
    const QString other = "it may be another file now, so it was not removed";
    const struct {
        const char *what;
        QStringList files;
        std::vector<std::pair<QString, QString>> moves;
        int keptAt;       // the step (from 1) that leaves its old name
        bool replaced;    // another program puts its file under the old name
        QStringList said; // per row: "" done, else a piece of its line
        QMap<QString, QString> between;
        std::vector<std::pair<QString, QString>> again; // the next renaming's rows; none: the same
        QMap<QString, QString> after;
        QStringList saidAfter;
    } cases[] = {
        {"a lone step whose old name cannot go",
         {"a"},
         {{"a", "b"}},
         1,
         false,
         {"Given the name \"b\", but its old name \"a\" stays too" + busy},
         {{"a", "a"}, {"b", "a"}},
         {},
         {{"b", "a"}},
         {""}},
        {"a lone step whose old name another program took",
         {"a"},
         {{"a", "b"}},
         1,
         true,
         {"Given the name \"b\", but its old name \"a\" stays too: " + other},
         {{"a", "theirs"}, {"b", "a"}},
         {},
         {{"a", "theirs"}, {"b", "a"}},
         {"A file of that name exists already"}},
        {"a chain's first step whose old name cannot go",
         {"a", "b"},
         {{"a", "b"}, {"b", "c"}},
         1,
         false,
         {"Not renamed, as \"b\" still has its old name too", "its old name \"b\" stays too" + busy},
         {{"a", "a"}, {"b", "b"}, {"c", "b"}},
         {},
         {{"b", "a"}, {"c", "b"}},
         {"", ""}},
        {"a rotation's chain step whose old name cannot go",
         {"a", "b", "c", "z"},
         {{"a", "b"}, {"b", "c"}, {"c", "a"}},
         3,
         false,
         {"Not renamed, as \"b\" still has its old name too; it is left named \"a.renaming-",
          "its old name \"b\" stays too" + busy, ""},
         {{"a", "c"}, {"b", "b"}, {"c", "b"}, {"aside", "a"}, {"z", "z"}},
         {{"z", "z2"}},
         {{"a", "c"}, {"b", "a"}, {"c", "b"}, {"z2", "z"}},
         {""}},
        {"a swap's last step whose old name, the name it was set aside as, cannot go",
         {"a", "b", "z"},
         {{"a", "b"}, {"b", "a"}},
         3,
         false,
         {"but its old name \"a.renaming-", ""},
         {{"a", "b"}, {"b", "a"}, {"aside", "a"}, {"z", "z"}},
         {{"z", "z2"}},
         {{"a", "b"}, {"b", "a"}, {"z2", "z"}},
         {""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch(c.files);
        int steps = 0;
        RunHooks hooks;
        // The file gets its new name as a link, and its old name stays.
        hooks.step = [&](const QString &folder, const QByteArray &from, const QByteArray &to) -> StepChange {
            if (++steps != c.keptAt)
                return renameNoReplace(folder, from, to);
            const QByteArray old = QFile::encodeName(folder + '/' + QString::fromUtf8(from));
            if (::link(old.constData(), QFile::encodeName(folder + '/' + QString::fromUtf8(to)).constData()) != 0)
                return platform::NameChange{errno};
            platform::NameChange kept{EBUSY};
            kept.oldNameKept = c.replaced ? EEXIST : EBUSY;
            if (c.replaced) {
                QFile::remove(QFile::decodeName(old));
                QFile theirs(QFile::decodeName(old));
                if (!theirs.open(QIODevice::NewOnly) || theirs.write("theirs") != 6)
                    return platform::NameChange{EIO};
            }
            return kept;
        };
        const std::atomic<bool> stop{false};
        const std::vector<RowOutcome> outcomes = carryOut(scratch.rows(c.moves), stop, hooks);
        ASSERT_EQ(outcomes.size(), size_t(c.said.size()));
        for (size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i].done, c.said[qsizetype(i)].isEmpty()) << i;
            EXPECT_TRUE(outcomes[i].reason.contains(c.said[qsizetype(i)])) << outcomes[i].reason.toStdString();
        }
        QMap<QString, QString> between = scratch.contents();
        for (auto name = between.begin(); name != between.end();) {
            if (name.key().contains(".renaming-")) {
                between.insert("aside", name.value());
                name = between.erase(name);
            } else {
                ++name;
            }
        }
        EXPECT_EQ(between, c.between);

        const std::vector<RowOutcome> again = carryOut(scratch.rows(c.again.empty() ? c.moves : c.again), stop);
        ASSERT_EQ(again.size(), size_t(c.saidAfter.size()));
        for (size_t i = 0; i < again.size(); ++i) {
            EXPECT_EQ(again[i].done, c.saidAfter[qsizetype(i)].isEmpty()) << i;
            EXPECT_TRUE(again[i].reason.contains(c.saidAfter[qsizetype(i)])) << again[i].reason.toStdString();
        }
        EXPECT_EQ(scratch.contents(), c.after);
    }
}

TEST(RenameRun, StopIsTakenBeforeAnyGroup)
{
    Scratch scratch({"a", "b"});
    const std::atomic<bool> stop{true};
    const std::vector<RowOutcome> outcomes = carryOut(scratch.rows({{"a", "b"}, {"b", "a"}}), stop);
    EXPECT_EQ(scratch.contents(), (QMap<QString, QString>{{"a", "a"}, {"b", "b"}}));
    EXPECT_TRUE(outcomes[0].reason.contains("stopped"));
}

TEST(RenameRun, LinkIsRenamedAsItself)
{
    Scratch outside({"target.txt"});
    Scratch scratch({});
    ASSERT_TRUE(QFile::link(outside.path("target.txt"), scratch.path("link.txt")));
    const std::atomic<bool> stop{false};
    const auto outcomes = carryOut(scratch.rows({{"link.txt", "renamed.txt"}}), stop);
    EXPECT_TRUE(outcomes[0].done);
    EXPECT_EQ(QFileInfo(scratch.path("renamed.txt")).symLinkTarget(), outside.path("target.txt"));
    EXPECT_EQ(outside.contents(), (QMap<QString, QString>{{"target.txt", "target.txt"}}));
}

TEST(RenameRun, FilesGoneOrFoldersLockedAreReportedPerRow)
{
    Scratch scratch({"here.txt"});
    Scratch locked({"l.txt"});
    const std::atomic<bool> stop{false};
    std::vector<RenameWorkRow> rows = scratch.rows({{"gone.txt", "x.txt"}, {"here.txt", "y.txt"}});
    rows.push_back({"l.txt", "m.txt", locked.path("l.txt")});
    rows.push_back({"z.txt", "w.txt", scratch.path("no-folder/z.txt")});
    ASSERT_EQ(chmod(QFile::encodeName(QFileInfo(locked.path("l.txt")).absolutePath()).constData(), 0555), 0);
    // A user that may write anyway (root) sees the rename succeed.
    const bool lockHolds = !QFile(locked.path("probe")).open(QIODevice::WriteOnly);

    const auto outcomes = carryOut(rows, stop);
    chmod(QFile::encodeName(QFileInfo(locked.path("l.txt")).absolutePath()).constData(), 0755);
    EXPECT_EQ(outcomes[0].reason, "Not Found");
    EXPECT_TRUE(outcomes[1].done);
    if (lockHolds) {
        EXPECT_TRUE(outcomes[2].reason.contains("permission")) << outcomes[2].reason.toStdString();
    }
    EXPECT_EQ(outcomes[3].reason, "Not Found");
}

} // namespace

namespace
{

// The lines of the run after a kill: a file that has its new name, or one
// left under its set-aside name, and why.
QString renamedLine(const QString &folder, const QString &name, const QString &was)
{
    return name + " in " + QDir::toNativeSeparators(folder) +
           " has its new name: an interrupted renaming had left it as " + was;
}

QString keptLine(const QString &folder, const QString &aside, const QString &why)
{
    return aside + " in " + QDir::toNativeSeparators(folder) + " was left by an interrupted renaming " + why +
           ": it keeps this name";
}

const QString kChangedSince =
    "that cannot be finished, as files of its names were renamed or taken away since";
// Every name of the cycle holds a file, none shown to be a second name of
// another: what put them there cannot be told, and the line claims nothing.
const QString kAllTaken =
    "that cannot be finished, as each of its names holds a file and none can be shown to be a second name "
    "of another: a file may have been put under one of them since, or, on a share that cannot tell whether "
    "two names are one file, one may be a second name the renaming left";

using Settings = std::vector<std::pair<const char *, QByteArray>>;

// `rows` renamed by this process, its calls on `folder` made by file-call
// helpers started with `settings` in their environment, as a share that
// knows no RENAME_NOREPLACE behaves (support/flaglessfs.cpp); "say" lines
// into `said` where it is given.
std::vector<RowOutcome> carryOutOnTheShare(const QString &folder, const Settings &settings,
                                           const std::vector<RenameWorkRow> &rows, RunHooks hooks = {},
                                           QStringList *said = nullptr)
{
    qputenv("LD_PRELOAD", FOLVANE_FLAGLESS_FS);
    for (const auto &[name, value] : settings)
        qputenv(name, value);
    if (said)
        hooks.say = [said](const QString &line) { *said << line; };
    std::vector<RowOutcome> outcomes;
    {
        const platform::filecalls::TakenForShare onTheShare(folder);
        platform::filecalls::dropIdleHelpers();
        const std::atomic<bool> stop{false};
        outcomes = carryOut(rows, stop, hooks);
    }
    qunsetenv("LD_PRELOAD");
    for (const auto &[name, value] : settings)
        qunsetenv(name);
    platform::filecalls::dropIdleHelpers();
    return outcomes;
}

QString contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// A file that a killed renaming left set aside has its cycle finished, or a
// line when that cannot be done; one that a running renaming holds aside, or
// a name that only looks like ours, stays as it is.
TEST(RenameLeftovers, AFileLeftInsideACycleHasItFinishedOrALine)
{
    QTemporaryDir dir;
    const auto put = [&](const char *name, const QByteArray &bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "f.pdf"})
        put(name, name);
    put("g.pdf.renaming-1f2e3d", "g");    // an earlier version's form
    put("c.pdf.renaming-notahex", "c");   // not one of ours
    put("report.renaming-plan.txt", "r"); // not one of ours
    // Each holds the first of its two files aside; the later ones start while
    // the earlier still run, so none puts another's file back.
    testsupport::WorkWriter first({"rename", dir.path(), "1", "a.pdf", "b.pdf"});
    testsupport::WorkWriter second({"rename", dir.path(), "1", "c.pdf", "d.pdf"});
    testsupport::WorkWriter running({"rename", dir.path(), "1", "e.pdf", "f.pdf"});
    ASSERT_TRUE(first.kill());
    ASSERT_TRUE(second.kill());
    ASSERT_TRUE(running.ready());
    put("c.pdf", "someone else's c");
    const QStringList aside = QDir(dir.path()).entryList({"?.pdf.renaming-*-*"}, QDir::Files, QDir::Name);
    ASSERT_EQ(aside.size(), 3);

    const QStringList lines = restoreLeftovers(dir.path());
    EXPECT_EQ(lines, (QStringList{renamedLine(dir.path(), "a.pdf", "b.pdf"),
                                  renamedLine(dir.path(), "b.pdf", aside[0]),
                                  keptLine(dir.path(), aside[1], kAllTaken)}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"a.pdf", "b.pdf", "c.pdf", aside[1], "c.pdf.renaming-notahex", "d.pdf", aside[2],
                           "f.pdf", "g.pdf.renaming-1f2e3d", "report.renaming-plan.txt"}));
    EXPECT_EQ(contentsOf(dir.filePath("a.pdf")), "b.pdf");
    EXPECT_EQ(contentsOf(dir.filePath("b.pdf")), "a.pdf");
    EXPECT_EQ(contentsOf(dir.filePath("c.pdf")), "someone else's c");
    EXPECT_EQ(contentsOf(dir.filePath(aside[1])), "c.pdf");

    // Once the running one has ended, what it held aside is a leftover too.
    ASSERT_TRUE(running.kill());
    EXPECT_EQ(restoreLeftovers(dir.path()).size(), 3);
    EXPECT_EQ(contentsOf(dir.filePath("e.pdf")), "f.pdf");
    EXPECT_EQ(contentsOf(dir.filePath("f.pdf")), "e.pdf");
}

namespace
{

// Takes away the notes of the writer of `aside`, as a full disk kept them
// from being written: its record lists the folder, and nothing of the files
// set aside there.
bool withoutNotes(const QString &aside)
{
    const QString token = aside.section(".renaming-", -1).left(16);
    QDir records(platform::appDataFolder(QStringLiteral(FOLVANE_APP_ID)) + "/worknames");
    const QStringList notes = records.entryList({token + "-*"}, QDir::Files);
    bool removed = !notes.isEmpty() && QFile::exists(records.filePath(token));
    for (const QString &note : notes)
        removed = QFile::remove(records.filePath(note)) && removed;
    return removed;
}

} // namespace

// A renaming killed (SIGKILL) at each step of its cycle leaves one file set
// aside, or none before its first step; the next renaming in the folder,
// made by another process as after a restart, finishes the cycle from the
// note the killed one left, so that every file has the name it was to get.
// Where files of its names were taken away or made since, it goes as far
// as the names tell, or leaves the file aside with a line; so it does where
// no note names the file, never giving it a name guessed from its set-aside
// name.
TEST(RenameLeftovers, AKillAtEachStepOfACycleIsFinishedByTheNextRenaming)
{
    const QString longName = QString(240, QLatin1Char('l')) + ".pdf";
    // In `said` and `afterwards`, "aside" stands for the set-aside name.
    const struct {
        const char *what;
        QStringList cycle; // each name to the next, the last to the first
        int steps;         // made when it was killed
        bool noNotes;
        QString takenAway;                 // a file that someone took away after the kill
        QString madeSince;                 // a file that someone made after the kill
        QStringList said;                  // "name<was" for a file renamed; a kept line's reason
        QMap<QString, QString> afterwards; // name -> whose file it is
        // Killed as soon as its last step was made, before the run could
        // note that its chain went through; else as it was to make the next.
        bool beforeMark = false;
    } cases[] = {
        {"a rotation of three killed before its first step",
         {"a.pdf", "b.pdf", "c.pdf"},
         0,
         false,
         {},
         {},
         {},
         {{"a.pdf", "a.pdf"}, {"b.pdf", "b.pdf"}, {"c.pdf", "c.pdf"}}},
        {"a rotation of three killed once its first file was set aside",
         {"a.pdf", "b.pdf", "c.pdf"},
         1,
         false,
         {},
         {},
         {"a.pdf<c.pdf", "c.pdf<b.pdf", "b.pdf<aside"},
         {{"a.pdf", "c.pdf"}, {"b.pdf", "a.pdf"}, {"c.pdf", "b.pdf"}}},
        {"a rotation of three killed inside its chain",
         {"a.pdf", "b.pdf", "c.pdf"},
         2,
         false,
         {},
         {},
         {"c.pdf<b.pdf", "b.pdf<aside"},
         {{"a.pdf", "c.pdf"}, {"b.pdf", "a.pdf"}, {"c.pdf", "b.pdf"}}},
        {"a rotation of three killed before its last step",
         {"a.pdf", "b.pdf", "c.pdf"},
         3,
         false,
         {},
         {},
         {"b.pdf<aside"},
         {{"a.pdf", "c.pdf"}, {"b.pdf", "a.pdf"}, {"c.pdf", "b.pdf"}}},
        {"a rotation of three killed after its chain's last step, before its mark",
         {"a.pdf", "b.pdf", "c.pdf"},
         3,
         false,
         {},
         {},
         {"b.pdf<aside"},
         {{"a.pdf", "c.pdf"}, {"b.pdf", "a.pdf"}, {"c.pdf", "b.pdf"}},
         true},
        {"a rotation of three killed before its mark, its first name's file taken away",
         {"a.pdf", "b.pdf", "c.pdf"},
         3,
         false,
         "a.pdf",
         {},
         {kChangedSince},
         {{"c.pdf", "b.pdf"}, {"aside", "a.pdf"}},
         true},
        {"a swap killed once its first file was set aside",
         {"a.pdf", "b.pdf"},
         1,
         false,
         {},
         {},
         {"a.pdf<b.pdf", "b.pdf<aside"},
         {{"a.pdf", "b.pdf"}, {"b.pdf", "a.pdf"}}},
        {"a swap killed before its last step",
         {"a.pdf", "b.pdf"},
         2,
         false,
         {},
         {},
         {"b.pdf<aside"},
         {{"a.pdf", "b.pdf"}, {"b.pdf", "a.pdf"}}},
        {"a swap killed after its other step, before its mark",
         {"a.pdf", "b.pdf"},
         2,
         false,
         {},
         {},
         {"b.pdf<aside"},
         {{"a.pdf", "b.pdf"}, {"b.pdf", "a.pdf"}},
         true},
        {"the other file of a swap taken away after the other step",
         {"a.pdf", "b.pdf"},
         2,
         false,
         "a.pdf",
         {},
         {"b.pdf<aside"},
         {{"b.pdf", "a.pdf"}}},
        {"the other file of a swap taken away before the other step",
         {"a.pdf", "b.pdf"},
         1,
         false,
         "b.pdf",
         {},
         {"b.pdf<aside"},
         {{"b.pdf", "a.pdf"}}},
        {"a file of a rotation killed inside its chain taken away",
         {"a.pdf", "b.pdf", "c.pdf"},
         2,
         false,
         "a.pdf",
         {},
         {kChangedSince},
         {{"b.pdf", "b.pdf"}, {"aside", "a.pdf"}}},
        {"the new name made since",
         {"a.pdf", "b.pdf"},
         2,
         false,
         {},
         "b.pdf",
         {"that cannot be finished, as the name b.pdf is taken"},
         {{"a.pdf", "b.pdf"}, {"b.pdf", "someone's"}, {"aside", "a.pdf"}}},
        {"a file set aside whose note could not be written",
         {"a.pdf", "b.pdf"},
         1,
         true,
         {},
         {},
         {"that left no note of it"},
         {{"b.pdf", "b.pdf"}, {"aside", "a.pdf"}}},
        {"a long name set aside whose note could not be written",
         {longName, "b.pdf"},
         1,
         true,
         {},
         {},
         {"that left no note of it"},
         {{"b.pdf", "b.pdf"}, {"aside", longName}}},
        {"a name longer than its set-aside name keeps of it",
         {longName, "b.pdf"},
         1,
         false,
         {},
         {},
         {longName + "<b.pdf", "b.pdf<aside"},
         {{longName, "b.pdf"}, {"b.pdf", longName}}},
        {"names with spaces and percent signs",
         {"x y.pdf", "50% off.pdf"},
         2,
         false,
         {},
         {},
         {"50% off.pdf<aside"},
         {{"x y.pdf", "50% off.pdf"}, {"50% off.pdf", "x y.pdf"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch(c.cycle + QStringList{"z.pdf"});
        ASSERT_TRUE(testsupport::killWorkWriter(
            QStringList{"rename", scratch.folder(), QString::number(c.steps) + (c.beforeMark ? "+" : "")} +
            c.cycle));
        const QStringList left = QDir(scratch.folder()).entryList({"*.renaming-*"}, QDir::Files);
        ASSERT_EQ(left.size(), c.steps > 0 ? 1 : 0);
        const QString aside = left.value(0);
        if (c.noNotes) {
            ASSERT_TRUE(withoutNotes(aside));
        }
        if (!c.takenAway.isEmpty()) {
            ASSERT_TRUE(QFile::remove(scratch.path(c.takenAway)));
        }
        if (!c.madeSince.isEmpty()) {
            QFile made(scratch.path(c.madeSince));
            ASSERT_TRUE(made.open(QIODevice::NewOnly));
            made.write("someone's");
        }

        QStringList said;
        RunHooks hooks;
        hooks.say = [&said](const QString &line) { said << line; };
        const std::atomic<bool> stop{false};
        const std::vector<RowOutcome> outcomes = carryOut(scratch.rows({{"z.pdf", "z2.pdf"}}), stop, hooks);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_TRUE(outcomes[0].done);

        QStringList expectedLines;
        for (const QString &line : c.said) {
            const QString was = line.section('<', 1);
            expectedLines << (line.contains('<') ? renamedLine(scratch.folder(), line.section('<', 0, 0),
                                                               was == "aside" ? aside : was)
                                                 : keptLine(scratch.folder(), aside, line));
        }
        expectedLines.sort();
        EXPECT_EQ(said, expectedLines);
        QMap<QString, QString> expected{{"z2.pdf", "z.pdf"}};
        for (auto file = c.afterwards.cbegin(); file != c.afterwards.cend(); ++file)
            expected.insert(file.key() == "aside" ? aside : file.key(), file.value());
        EXPECT_EQ(scratch.contents(), expected);
    }
}

// On a share that knows no RENAME_NOREPLACE and shows each name of a file a
// number of its own, a swap whose share stopped answering between the link
// and the unlink of a step (its process then ended) leaves a file under two
// names that cannot be told to be one. The next renaming cannot finish the
// swap: the file set aside keeps its name with a line, and that renaming's
// rows of the same files rename nothing, each saying why, so that none is
// counted.
TEST(RenameLeftovers, ASwapCutBetweenALinkAndItsUnlinkIsNotCountedAsRenamed)
{
    const struct {
        const char *what;
        const char *stopAfterLinkTo;
        QMap<QString, QString> left; // name -> whose file it is; "aside" the set-aside name
        QString why;                 // the reason of the set-aside file's line
    } cases[] = {
        {"its first step",
         "a.pdf.renaming-*",
         {{"a.pdf", "a.pdf"}, {"b.pdf", "b.pdf"}, {"aside", "a.pdf"}},
         kAllTaken},
        {"its other step",
         "a.pdf",
         {{"a.pdf", "b.pdf"}, {"b.pdf", "b.pdf"}, {"aside", "a.pdf"}},
         kAllTaken},
        {"its last step",
         "b.pdf",
         {{"a.pdf", "b.pdf"}, {"b.pdf", "a.pdf"}, {"aside", "a.pdf"}},
         "that cannot be finished, as the name b.pdf is taken"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch({"a.pdf", "b.pdf"});
        qputenv("LD_PRELOAD", FOLVANE_FLAGLESS_FS);
        qputenv("FOLVANE_NUMBER_PER_NAME", "1");
        qputenv("FOLVANE_STOP_AFTER_LINK_TO", c.stopAfterLinkTo);
        const bool cut = testsupport::killWorkWriter({"rename", scratch.folder(), "9", "a.pdf", "b.pdf"});
        qunsetenv("FOLVANE_STOP_AFTER_LINK_TO");
        const QStringList asides = QDir(scratch.folder()).entryList({"*.renaming-*"}, QDir::Files);
        QMap<QString, QString> left;
        if (cut && asides.size() == 1)
            for (auto file = c.left.cbegin(); file != c.left.cend(); ++file)
                left.insert(file.key() == "aside" ? asides[0] : file.key(), file.value());

        const bool asCut = !left.isEmpty() && scratch.contents() == left;
        QStringList said;
        std::vector<RowOutcome> outcomes;
        if (asCut) {
            const platform::filecalls::TakenForShare onTheShare(scratch.folder());
            platform::filecalls::dropIdleHelpers();
            RunHooks hooks;
            hooks.say = [&said](const QString &line) { said << line; };
            const std::atomic<bool> stop{false};
            outcomes = carryOut(scratch.rows({{"a.pdf", "b.pdf"}, {"b.pdf", "a.pdf"}}), stop, hooks);
        }
        qunsetenv("LD_PRELOAD");
        qunsetenv("FOLVANE_NUMBER_PER_NAME");
        platform::filecalls::dropIdleHelpers();
        ASSERT_TRUE(cut);
        ASSERT_EQ(asides.size(), 1);
        ASSERT_TRUE(asCut) << QStringList(scratch.contents().keys()).join(' ').toStdString();

        EXPECT_EQ(said, QStringList{keptLine(scratch.folder(), asides[0], c.why)});
        ASSERT_EQ(outcomes.size(), 2u);
        EXPECT_FALSE(outcomes[0].done);
        EXPECT_EQ(outcomes[0].reason, "Not renamed: its file was left named \"" + asides[0] +
                                          "\" by an interrupted renaming that cannot be finished");
        EXPECT_FALSE(outcomes[1].done);
        EXPECT_EQ(outcomes[1].reason, QString("A file of that name exists already"));
        EXPECT_EQ(scratch.contents(), left);
    }
}

// On a share that knows no RENAME_NOREPLACE, another program puts its file
// under a step's old name right after the link, or a moment after the
// share refused that name's removal. Once the link made the new name, it
// stays, whether the share numbers its names rather than its files (where
// nothing tells whether the old name still holds the file) or tells its
// files apart: no byte of the file is lost, and its row says that both
// names stay and why, in a lone step as in a swap's first (the file set
// aside).
TEST(RenameRun, AStepWhoseOldNameCannotGoLosesNoFile)
{
    const QString why = "it could not be removed (the file is in use), and this share cannot tell whether "
                        "that name still holds this file";
    const QString busy = "it could not be removed (the file is in use)";
    const std::vector<std::pair<const char *, QByteArray>> numbersItsNames = {
        {"FOLVANE_NUMBER_PER_NAME", "2"}, {"FOLVANE_OLD_NAME_REPLACED", "1"}};
    const std::vector<std::pair<const char *, QByteArray>> toldApart = {
        {"FOLVANE_REFUSED_NAME_REPLACED", "2"}};
    const struct {
        const char *what;
        std::vector<std::pair<const char *, QByteArray>> share;
        QStringList files;
        std::vector<std::pair<QString, QString>> moves;
        QStringList said;             // per row; "<aside>" stands for the set-aside name
        QMap<QString, QString> after; // "aside": the set-aside name
    } cases[] = {
        {"a share that numbers its names: a lone step",
         numbersItsNames,
         {"a.pdf"},
         {{"a.pdf", "x.pdf"}},
         {"Given the name \"x.pdf\", but its old name \"a.pdf\" stays too: " + why},
         {{"a.pdf", "theirs"}, {"x.pdf", "a.pdf"}}},
        {"a share that numbers its names: a swap",
         numbersItsNames,
         {"c.pdf", "d.pdf"},
         {{"c.pdf", "d.pdf"}, {"d.pdf", "c.pdf"}},
         {"Given the name \"<aside>\", but its old name \"c.pdf\" stays too: " + why,
          "Not renamed, as \"c.pdf\" still has its old name too"},
         {{"c.pdf", "theirs"}, {"d.pdf", "d.pdf"}, {"aside", "c.pdf"}}},
        {"a share that tells its files apart: a lone step",
         toldApart,
         {"a.pdf"},
         {{"a.pdf", "x.pdf"}},
         {"Given the name \"x.pdf\", but its old name \"a.pdf\" stays too: " + busy},
         {{"a.pdf", "theirs"}, {"x.pdf", "a.pdf"}}},
        {"a share that tells its files apart: a swap",
         toldApart,
         {"c.pdf", "d.pdf"},
         {{"c.pdf", "d.pdf"}, {"d.pdf", "c.pdf"}},
         {"Given the name \"<aside>\", but its old name \"c.pdf\" stays too: " + busy,
          "Not renamed, as \"c.pdf\" still has its old name too"},
         {{"c.pdf", "theirs"}, {"d.pdf", "d.pdf"}, {"aside", "c.pdf"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch(c.files);
        Settings settings = {{"FOLVANE_UNLINK_FAILS", QByteArray::number(EBUSY)}};
        settings.insert(settings.end(), c.share.begin(), c.share.end());
        const std::vector<RowOutcome> outcomes =
            carryOutOnTheShare(scratch.folder(), settings, scratch.rows(c.moves));
        const QStringList asides = QDir(scratch.folder()).entryList({"*.renaming-*"}, QDir::Files);
        QMap<QString, QString> after = scratch.contents();
        if (asides.size() == 1)
            after.insert("aside", after.take(asides[0]));
        EXPECT_EQ(after, c.after);
        ASSERT_EQ(outcomes.size(), size_t(c.said.size()));
        for (size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_FALSE(outcomes[i].done) << i;
            EXPECT_EQ(outcomes[i].reason, QString(c.said[qsizetype(i)]).replace("<aside>", asides.value(0)));
        }
    }
}

// On a share that knows no RENAME_NOREPLACE, tells its files apart and
// refuses every removal of one file's names, a swap of that file with
// another keeps both of its names where a step was to remove one. Once the
// share no longer refuses, the same rows run again by another process (as
// after a new start) finish the swap from what the first one noted, and are
// not made once more: each file ends under the name its row asked for, and
// each line says so truly. Where the share still refuses, nothing is
// renamed, nothing is lost, and the lines say why; where it refuses to
// remove the set-aside name alone, the file has its new name beside it, and
// the next run removes that name.
//
// On a share that numbers its names rather than its files, nothing tells
// whether the two names a refused removal left are one file: every run
// after leaves both, and its lines say so, with the set-aside name and the
// name to remove once the user has seen that they hold one file, rather
// than that files were renamed or taken away since (nothing was). Once the
// user has removed it, the same rows swap the files once.
TEST(RenameLeftovers, ASwapWhoseRemovalsWereRefusedIsSwappedOnceByTheSameRowsAgain)
{
    struct Again {
        // What the share refuses to remove now: nothing, "c" the names of
        // c.pdf's file, or "name:<name>" (support/flaglessfs.cpp).
        const char *refusing;
        // "name|was" for a file renamed ("aside": the set-aside name); else
        // the whole line, "<folder>" and "<aside>" standing for those.
        QStringList said;
        QMap<QString, QString> after; // "aside": the set-aside name
        QStringList rows;             // per row: "" done, else its line
        // A name that the user removes before this run ("aside": the
        // set-aside name).
        const char *removed = nullptr;
    };
    const QMap<QString, QString> asFirstLeft{{"c.pdf", "c.pdf"}, {"d.pdf", "d.pdf"}, {"aside", "c.pdf"}};
    const QMap<QString, QString> swapped{{"c.pdf", "d.pdf"}, {"d.pdf", "c.pdf"}};
    const Again finished{nullptr, {"c.pdf|d.pdf", "d.pdf|aside"}, swapped, {"", ""}};
    // A share that numbers its names: the lines of every run after the
    // first, where its step gave a file the name `to` beside `from`, and the
    // user is to remove `removed` ("aside": the set-aside name) once they
    // have seen that the two hold one file; the rows' lines begin with
    // `heads`. Then, with nothing refused, the same; then, with that name
    // removed, `last`.
    const auto cannotTell = [](const QString &from, const QString &to, const QString &removable,
                               bool quoted) {
        const auto named = [quoted](const QString &name) { return quoted ? '"' + name + '"' : name; };
        return "as " + named(to) + " was made a name of the file of " + named(from) +
               ", which could not be removed then, and this share cannot tell whether the two are still one "
               "file, so both stay" +
               (quoted ? "; " : ": ") + "once you have checked that they hold the same file, remove " +
               named(removable) + ", else give " + named("<aside>") + " a name by hand";
    };
    const auto untold = [&](const char *refusing, const QString &from, const QString &to, const char *removed,
                            const QStringList &heads, const QMap<QString, QString> &left, const Again &last) {
        const QString removable = QByteArray(removed) == "aside" ? QString("<aside>") : QString(removed);
        QStringList rows;
        for (const QString &head : heads)
            rows << head + ", " + cannotTell(from, to, removable, true);
        const QStringList said{
            "<aside> in <folder> was left by an interrupted renaming that cannot be finished, " +
            cannotTell(from, to, removable, false)};
        Again afterwards = last;
        afterwards.removed = removed;
        return std::vector<Again>{{refusing, said, left, rows}, {nullptr, said, left, rows}, afterwards};
    };
    const QString setAside =
        "Not renamed: its file was left named \"<aside>\" by an interrupted renaming that "
        "cannot be finished";
    const QString leftByIt =
        "Not renamed: the name \"c.pdf\" was left by an interrupted renaming that cannot "
        "be finished";
    const Again swappedAfresh{nullptr, {}, swapped, {"", ""}};
    const struct {
        const char *what;
        QStringList cycle; // the rows: each name to the next, the last to the first
        int refused;       // the errno of every refused removal
        QMap<QString, QString> between;
        std::vector<Again> again;
        bool numbersItsNames = false;
        // What the share refuses to remove in the first run, as
        // Again::refusing; and a name it refuses to link from then.
        const char *refusingFirst = "c";
        const char *linkRefused = nullptr;
    } cases[] = {
        {"the file set aside keeps its name (no permission)",
         {"c.pdf", "d.pdf"},
         EACCES,
         asFirstLeft,
         {finished}},
        {"the file set aside keeps its name (not permitted)",
         {"c.pdf", "d.pdf"},
         EPERM,
         asFirstLeft,
         {finished}},
        {"the file set aside keeps its name (in use)", {"c.pdf", "d.pdf"}, EBUSY, asFirstLeft, {finished}},
        {"the file of the other step keeps its name",
         {"d.pdf", "c.pdf"},
         EACCES,
         {{"c.pdf", "c.pdf"}, {"d.pdf", "c.pdf"}, {"aside", "d.pdf"}},
         {{nullptr,
           {"d.pdf in <folder> has its new name: an interrupted renaming had left it under its old name "
            "c.pdf "
            "too, which is removed now",
            "c.pdf|aside"},
           swapped,
           {"", ""}}}},
        {"the share refuses still, then no more",
         {"c.pdf", "d.pdf"},
         EBUSY,
         asFirstLeft,
         {{"c",
           {"<aside> in <folder> was left by an interrupted renaming that cannot be finished, as c.pdf, "
            "which "
            "names the file of <aside> too, cannot be removed (The file is in use): it keeps this name"},
           asFirstLeft,
           {"Not renamed: its file was left named \"<aside>\" by an interrupted renaming that cannot be "
            "finished",
            "A file of that name exists already"}},
          finished}},
        {"the share refuses to remove the set-aside name, then no more",
         {"c.pdf", "d.pdf"},
         EBUSY,
         asFirstLeft,
         {{"name:c.pdf.renaming-*",
           {"c.pdf|d.pdf",
            "d.pdf in <folder> has its new name: an interrupted renaming had left it as <aside>, a name that "
            "stays too, as it could not be removed (the file is in use)"},
           {{"c.pdf", "d.pdf"}, {"d.pdf", "c.pdf"}, {"aside", "c.pdf"}},
           {"", ""}},
          // d.pdf's file took its name in the run before, which said so.
          {nullptr, {"d.pdf|aside"}, swapped, {"", "A file of that name exists already"}}}},
        {"a share that numbers its names: the file set aside keeps its name (no permission)",
         {"c.pdf", "d.pdf"},
         EACCES,
         asFirstLeft,
         untold("c", "c.pdf", "<aside>", "aside", {setAside, leftByIt}, asFirstLeft, swappedAfresh),
         true},
        {"a share that numbers its names: the file set aside keeps its name (not permitted)",
         {"c.pdf", "d.pdf"},
         EPERM,
         asFirstLeft,
         untold("c", "c.pdf", "<aside>", "aside", {setAside, leftByIt}, asFirstLeft, swappedAfresh),
         true},
        // The other step cannot be made, and the file set aside, given its
        // name back, keeps the set-aside name too.
        {"a share that numbers its names: the set-aside name stays as the swap is undone (in use)",
         {"c.pdf", "d.pdf"},
         EBUSY,
         asFirstLeft,
         untold("name:c.pdf.renaming-*", "<aside>", "c.pdf", "aside", {setAside, leftByIt}, asFirstLeft,
                swappedAfresh),
         true,
         "name:c.pdf.renaming-*",
         "d.pdf"},
        // c.pdf's file may have its new name already: its row says so.
        {"a share that numbers its names: the file of the other step keeps its name",
         {"d.pdf", "c.pdf"},
         EACCES,
         {{"c.pdf", "c.pdf"}, {"d.pdf", "c.pdf"}, {"aside", "d.pdf"}},
         untold("c", "c.pdf", "d.pdf", "c.pdf",
                {setAside, "Not renamed: the name \"d.pdf\" is taken by what may be its own file's second "
                           "name, left by an interrupted renaming that cannot be finished"},
                {{"c.pdf", "c.pdf"}, {"d.pdf", "c.pdf"}, {"aside", "d.pdf"}},
                {nullptr, {"c.pdf|aside"}, swapped, {"", "A file of that name exists already"}}),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch({"c.pdf", "d.pdf"});
        struct stat c_pdf {
        };
        ASSERT_EQ(::stat(QFile::encodeName(scratch.path("c.pdf")).constData(), &c_pdf), 0);
        const auto refusing = [&](const char *what) {
            Settings settings;
            if (c.numbersItsNames)
                settings.push_back({"FOLVANE_NUMBER_PER_NAME", "1"});
            if (what)
                settings.insert(settings.end(),
                                {{"FOLVANE_UNLINK_FAILS", QByteArray::number(c.refused)},
                                 {"FOLVANE_UNLINK_FAILS_FOR", QByteArray(what) == "c"
                                                                  ? QByteArray::number(quint64(c_pdf.st_ino))
                                                                  : QByteArray(what)}});
            return settings;
        };
        // No file is lost: the bytes of each are under some name.
        const auto eachFileKept = [&scratch] {
            const QList<QString> held = scratch.contents().values();
            return held.contains("c.pdf") && held.contains("d.pdf");
        };
        // The first run, by a process of its own on the share.
        QProcess first;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", FOLVANE_FLAGLESS_FS);
        for (const auto &[name, value] : refusing(c.refusingFirst))
            env.insert(name, QString::fromLatin1(value));
        if (c.linkRefused) {
            env.insert("FOLVANE_LINK_FAILS", QString::number(c.refused));
            env.insert("FOLVANE_LINK_FAILS_FOR", QStringLiteral("name:") + c.linkRefused);
        }
        first.setProcessEnvironment(env);
        first.start(testsupport::workWriterProgram(), QStringList{"rename", scratch.folder(), "9"} + c.cycle);
        ASSERT_TRUE(first.waitForFinished(120000));
        const QStringList asides = QDir(scratch.folder()).entryList({"*.renaming-*"}, QDir::Files);
        ASSERT_EQ(asides.size(), 1) << QStringList(scratch.contents().keys()).join(' ').toStdString();
        const auto named = [&](QMap<QString, QString> files) {
            if (files.contains("aside"))
                files.insert(asides[0], files.take("aside"));
            return files;
        };
        ASSERT_EQ(scratch.contents(), named(c.between));
        EXPECT_TRUE(eachFileKept());

        // The same rows again, by this process.
        std::vector<std::pair<QString, QString>> rows;
        for (qsizetype i = 0; i < c.cycle.size(); ++i)
            rows.push_back({c.cycle[i], c.cycle[(i + 1) % c.cycle.size()]});
        int run = 1;
        for (const Again &again : c.again) {
            SCOPED_TRACE(++run);
            if (again.removed) {
                ASSERT_TRUE(QFile::remove(
                    scratch.path(QByteArray(again.removed) == "aside" ? asides[0] : QString(again.removed))));
            }
            QStringList said;
            const std::vector<RowOutcome> outcomes =
                carryOutOnTheShare(scratch.folder(), refusing(again.refusing), scratch.rows(rows), {}, &said);

            QStringList expectedLines;
            for (QString line : again.said) {
                const QString was = line.section('|', 1);
                expectedLines << (line.contains('|')
                                      ? renamedLine(scratch.folder(), line.section('|', 0, 0),
                                                    was == "aside" ? asides[0] : was)
                                      : line.replace("<aside>", asides[0])
                                            .replace("<folder>", QDir::toNativeSeparators(scratch.folder())));
            }
            expectedLines.sort();
            EXPECT_EQ(said, expectedLines);
            EXPECT_EQ(scratch.contents(), named(again.after));
            EXPECT_TRUE(eachFileKept());
            ASSERT_EQ(outcomes.size(), size_t(again.rows.size()));
            for (size_t i = 0; i < outcomes.size(); ++i) {
                EXPECT_EQ(outcomes[i].done, again.rows[qsizetype(i)].isEmpty()) << i;
                EXPECT_EQ(outcomes[i].reason, QString(again.rows[qsizetype(i)]).replace("<aside>", asides[0]))
                    << i;
            }
        }
    }
}

// On a share that numbers its names, a swap whose other step did not answer
// leaves a file set aside; the next run finishes the swap, but the share
// refuses to remove the set-aside name once the file has its new name. The
// runs after it say that the share cannot tell whether the two are one
// file, as that run's own step left them, rather than that files were
// renamed or taken away since; nothing is lost.
TEST(RenameLeftovers, ASetAsideNameTheFinishingCouldNotRemoveIsToldOfTrulyAfter)
{
    Scratch scratch({"c.pdf", "d.pdf", "z.pdf"});
    const std::vector<std::pair<QString, QString>> swap{{"c.pdf", "d.pdf"}, {"d.pdf", "c.pdf"}};
    // The share refuses to remove the names `refused` (ending in '*': that
    // begin so); none where it is null.
    const auto onTheShare = [&](const char *refused, const std::vector<std::pair<QString, QString>> &rows,
                                const RunHooks &hooks, QStringList *said) {
        Settings settings = {{"FOLVANE_NUMBER_PER_NAME", "1"}};
        if (refused)
            settings.insert(settings.end(), {{"FOLVANE_UNLINK_FAILS", QByteArray::number(EBUSY)},
                                             {"FOLVANE_UNLINK_FAILS_FOR", QByteArray("name:") + refused}});
        return carryOutOnTheShare(scratch.folder(), settings, scratch.rows(rows), hooks, said);
    };
    // The first run: its other step gets no answer.
    RunHooks cut;
    cut.step = [made = 0](const QString &folder, const QByteArray &from, const QByteArray &to) mutable {
        if (++made == 2) {
            StepChange unanswered;
            unanswered.unanswered = true;
            return unanswered;
        }
        return renameNoReplace(folder, from, to);
    };
    onTheShare(nullptr, swap, cut, nullptr);
    const QStringList asides = QDir(scratch.folder()).entryList({"*.renaming-*"}, QDir::Files);
    ASSERT_EQ(asides.size(), 1);
    ASSERT_EQ(scratch.contents(),
              (QMap<QString, QString>{{"d.pdf", "d.pdf"}, {asides[0], "c.pdf"}, {"z.pdf", "z.pdf"}}));

    // The next: the swap is finished, the set-aside name stays.
    const QString folder = QDir::toNativeSeparators(scratch.folder());
    QStringList said;
    const std::vector<RowOutcome> outcomes = onTheShare("c.pdf.renaming-*", {{"z.pdf", "z.pdf"}}, {}, &said);
    ASSERT_EQ(outcomes.size(), 1u);
    QStringList expected{
        renamedLine(scratch.folder(), "c.pdf", "d.pdf"),
        renamedLine(scratch.folder(), "d.pdf", asides[0]) +
            ", a name that stays too, as it could not be removed (the file is in use), and this "
            "share cannot tell whether that name still holds this file"};
    expected.sort();
    EXPECT_EQ(said, expected);
    const QMap<QString, QString> left{
        {"c.pdf", "d.pdf"}, {"d.pdf", "c.pdf"}, {asides[0], "c.pdf"}, {"z.pdf", "z.pdf"}};
    EXPECT_EQ(scratch.contents(), left);

    // The runs after it, the share refusing or not.
    for (const char *refused : {"c.pdf.renaming-*", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(refused ? refused : "nothing refused");
        said.clear();
        const std::vector<RowOutcome> again = onTheShare(refused, {{"z.pdf", "z.pdf"}}, {}, &said);
        EXPECT_EQ(said,
                  QStringList{asides[0] + " in " + folder +
                              " was left by an interrupted renaming that cannot be finished, as d.pdf was "
                              "made a name of the file of " +
                              asides[0] +
                              ", which could not be removed then, and this share cannot tell whether the "
                              "two are still one file, so both stay: once you have checked that they hold "
                              "the same file, remove " +
                              asides[0] + ", else give " + asides[0] + " a name by hand"});
        ASSERT_EQ(again.size(), 1u);
        EXPECT_TRUE(again[0].done);
        EXPECT_EQ(scratch.contents(), left);
    }
}

// ---- The notes of cycles -----------------------------------------------------
//
// A cycle's first step sets a file aside only once the note that lets a later
// process finish it is on disk: with no room for it in the application-data
// folder the cycle is not begun, and its rows say why, while steps that set
// nothing aside go on. Room again, it goes through. The room runs out as a
// memory disk of its own filled up (where the tests may mount one), or as a
// limit on the size of every file this process writes.

namespace
{

enum class NoRoom { FullFolder, SizeLimit };

std::ostream &operator<<(std::ostream &out, NoRoom room)
{
    return out << (room == NoRoom::FullFolder ? "FullFolder" : "SizeLimit");
}

class CycleNotes : public ::testing::TestWithParam<NoRoom>
{
protected:
    QTemporaryDir root;
    QString data;
    bool mounted = false;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        if (GetParam() == NoRoom::FullFolder) {
            data = root.filePath("data");
            ASSERT_TRUE(QDir().mkpath(data));
            mounted = ::geteuid() == 0 &&
                      ::mount("tmpfs", QFile::encodeName(data).constData(), "tmpfs", 0, "size=256k") == 0;
            if (!mounted)
                GTEST_SKIP() << "no memory disk can be mounted here";
            // Before anything is recorded: the record lies on the small disk.
            qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        }
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(QFile::encodeName(data).constData(), MNT_DETACH);
    }

    // Fills the memory disk to its last byte.
    bool fill()
    {
        QFile filler(data + "/filler");
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return true;
    }
};

} // namespace

TEST_P(CycleNotes, NoStepIsTakenWhoseNoteIsNotOnDisk)
{
    Scratch scratch({"a", "b", "x"});
    const std::atomic<bool> stop{false};
    const auto done = [](const std::vector<RowOutcome> &outcomes) {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const RowOutcome &o) { return o.done; });
    };
    ASSERT_TRUE(done(carryOut(scratch.rows({{"a", "b"}, {"b", "a"}}), stop)));

    std::vector<RowOutcome> outcomes;
    {
        std::optional<testsupport::FullDisk> limited;
        if (GetParam() == NoRoom::FullFolder) {
            ASSERT_TRUE(fill());
        } else {
            limited.emplace(16);
        }
        outcomes = carryOut(scratch.rows({{"a", "b"}, {"b", "a"}, {"x", "y"}}), stop);
    }
    const QString folder = platform::appDataFolder(QStringLiteral(FOLVANE_APP_ID));
    const QString why = GetParam() == NoRoom::FullFolder
                            ? "the application-data folder " + folder + " is full"
                            : "a file in the application-data folder " + folder +
                                  " grew past the file-size limit that Folvane was started with (16 bytes)";
    ASSERT_EQ(outcomes.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(outcomes[i].done);
        EXPECT_EQ(outcomes[i].reason, "Not renamed: names that go round are noted first, so that a renaming "
                                      "cut short can be finished, and " +
                                          why);
    }
    EXPECT_TRUE(outcomes[2].done);
    EXPECT_EQ(scratch.contents(), (QMap<QString, QString>{{"a", "b"}, {"b", "a"}, {"y", "x"}}));

    if (GetParam() == NoRoom::FullFolder) {
        ASSERT_TRUE(QFile::remove(data + "/filler"));
    }
    EXPECT_TRUE(done(carryOut(scratch.rows({{"a", "b"}, {"b", "a"}}), stop)));
    EXPECT_EQ(scratch.contents(), (QMap<QString, QString>{{"a", "a"}, {"b", "b"}, {"y", "x"}}));
}

INSTANTIATE_TEST_SUITE_P(Room, CycleNotes, ::testing::Values(NoRoom::FullFolder, NoRoom::SizeLimit));

// A rotation of so many long names that their note would pass the size a
// note may have is not begun, and its rows say that size was reached, not
// that a disk that has room is full; the rest of the batch goes on.
TEST(CycleNotes, ANoteLargerThanANoteMayBeSaysSo)
{
    // Each '%' takes three bytes in the note: 23,000 such names pass 16 MiB.
    constexpr int kFiles = 23000;
    const auto nameOf = [](int i) {
        return QString(245, QLatin1Char('%')) + QString::number(i).rightJustified(5, QLatin1Char('0')) + ".pdf";
    };
    Scratch scratch({"x"});
    std::vector<std::pair<QString, QString>> moves;
    for (int i = 0; i < kFiles; ++i) {
        QFile file(scratch.path(nameOf(i)));
        ASSERT_TRUE(file.open(QIODevice::NewOnly));
        moves.push_back({nameOf(i), nameOf((i + 1) % kFiles)});
    }
    moves.push_back({"x", "y"});
    const std::atomic<bool> stop{false};
    const std::vector<RowOutcome> outcomes = carryOut(scratch.rows(moves), stop);
    ASSERT_EQ(outcomes.size(), size_t(kFiles + 1));
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_FALSE(outcomes[size_t(i)].done);
        ASSERT_EQ(outcomes[size_t(i)].reason,
                  "Not renamed: names that go round are noted first, so that a renaming cut short can be "
                  "finished, and the note of these names would be larger than the 16 MiB a note may take (they "
                  "are too many or too long to go round at once)");
    }
    EXPECT_TRUE(outcomes[size_t(kFiles)].done);
    EXPECT_TRUE(QFile::exists(scratch.path("y")));
    EXPECT_TRUE(QFile::exists(scratch.path(nameOf(0))));
    EXPECT_EQ(QDir(scratch.folder()).entryList({"*.renaming-*"}, QDir::Files | QDir::Hidden), QStringList());
}

// However many cycles a process goes through, its record keeps only those
// under way: the notes of the ended ones go, and the record does not grow.
TEST(CycleNotes, TheRecordHoldsOnlyTheCyclesUnderWay)
{
    Scratch scratch({"a", "b", "c"});
    const std::atomic<bool> stop{false};
    const QDir records(platform::appDataFolder(QStringLiteral(FOLVANE_APP_ID)) + "/worknames");
    const QString token = QString::fromLatin1(platform::workrecord::ownToken());
    const auto noted = [&] {
        qint64 bytes = 0;
        for (const QFileInfo &note : records.entryInfoList({token + "-*"}, QDir::Files))
            bytes += note.size();
        return bytes;
    };
    ASSERT_TRUE(carryOut(scratch.rows({{"a", "b"}, {"b", "c"}, {"c", "a"}}), stop)[0].done);
    const qint64 recorded = QFileInfo(records.filePath(token)).size();
    ASSERT_GT(recorded, 0);
    for (int turn = 0; turn < 200; ++turn)
        ASSERT_TRUE(carryOut(scratch.rows({{"a", "b"}, {"b", "a"}}), stop)[0].done);
    EXPECT_EQ(QFileInfo(records.filePath(token)).size(), recorded);
    EXPECT_EQ(noted(), 0);
    EXPECT_EQ(scratch.contents(), (QMap<QString, QString>{{"a", "c"}, {"b", "a"}, {"c", "b"}}));
}

// ---- A share that stops answering -------------------------------------------
//
// Files on a share whose every call stalls (testsupport::FailingShare on a
// folder of a mount of its own), between good local files: the run asks the
// share through the file-call helper, so it ends after one stuck stretch with
// a line per file of the share, renames the local files and loses nothing; a
// stop ends it at once; a share that stops answering inside a cycle leaves
// its set-aside file to the next run, which gives it its name.

namespace
{

const QString kUnanswered = "Could not be renamed: its file or folder stopped answering";

class StalledShare : public ::testing::Test
{
protected:
    testsupport::ShareFolder share;
    void SetUp() override
    {
        if (!share.valid())
            GTEST_SKIP() << "no mount apart from the home to stand for a share";
    }
    void TearDown() override
    {
        // Once the share answers, its helper ends and the share is asked again.
        EXPECT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));
        EXPECT_TRUE(platform::goneshares::mounts().empty());
    }
};

std::vector<RenameWorkRow> joined(std::initializer_list<std::vector<RenameWorkRow>> parts)
{
    std::vector<RenameWorkRow> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

// A chain and a swap on the share, a chain and a swap on the home before and
// after them: one helper sleeps on the share, each of its files gets one
// line, the local files are renamed, and the share's files are as they were.
TEST_F(StalledShare, ItsFilesCostOneStretchAndGetALineEach)
{
    const testsupport::ShortStretches stretches;
    Scratch before({"x.txt", "p.txt"});
    Scratch gone({"a.txt", "b.txt", "c.txt", "d.txt"}, share.path());
    Scratch after({"m.txt", "n.txt"});
    const QMap<QString, QString> onShare = gone.contents();
    const std::vector<RenameWorkRow> rows =
        joined({before.rows({{"x.txt", "y.txt"}, {"p.txt", "q.txt"}}),
                gone.rows({{"a.txt", "a2.txt"}, {"b.txt", "c.txt"}, {"c.txt", "b.txt"}, {"d.txt", "e.txt"}}),
                after.rows({{"m.txt", "n.txt"}, {"n.txt", "m.txt"}})});
    std::optional<testsupport::FailingShare> failing;
    failing.emplace(gone.folder(), 0, true, testsupport::FailingCalls::All);
    const std::atomic<bool> stop{false};
    int handled = 0;
    RunHooks hooks;
    hooks.rowHandled = [&handled] { ++handled; };
    const std::vector<RowOutcome> outcomes = carryOut(rows, stop, hooks);

    EXPECT_TRUE(failing->stalled());
    EXPECT_EQ(platform::childrenLetGo().size(), 1u);
    EXPECT_EQ(handled, int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool onTheShare = i >= 2 && i < 6;
        SCOPED_TRACE(rows[i].path.toStdString());
        EXPECT_EQ(outcomes[i].done, !onTheShare);
        EXPECT_EQ(outcomes[i].reason, onTheShare ? kUnanswered : QString());
    }
    EXPECT_EQ(before.contents(), (QMap<QString, QString>{{"y.txt", "x.txt"}, {"q.txt", "p.txt"}}));
    EXPECT_EQ(after.contents(), (QMap<QString, QString>{{"n.txt", "m.txt"}, {"m.txt", "n.txt"}}));
    failing.reset();
    EXPECT_EQ(gone.contents(), onShare);
}

// Steps that wait for no other go to the share in one call: where one of them
// does not return, the steps made before it are done, it may still take
// effect, and those after it were not tried.
TEST_F(StalledShare, StepsMadeInOneCallSayWhichWereMadeWhenOneDoesNotReturn)
{
    const testsupport::ShortStretches stretches;
    Scratch gone({"a.txt", "b.txt", "c.txt", "d.txt"}, share.path());
    std::optional<testsupport::FailingShare> failing;
    failing.emplace("c.txt", 0, true, testsupport::FailingCalls::Output);
    const std::atomic<bool> stop{false};
    const std::vector<RowOutcome> outcomes = carryOut(
        gone.rows({{"a.txt", "a2.txt"}, {"b.txt", "b2.txt"}, {"c.txt", "c2.txt"}, {"d.txt", "d2.txt"}}), stop);
    EXPECT_TRUE(failing->stalled());
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_TRUE(outcomes[0].done);
    EXPECT_TRUE(outcomes[1].done);
    EXPECT_FALSE(outcomes[2].done);
    EXPECT_EQ(outcomes[2].reason, kUnanswered + "; the renaming may still take effect");
    EXPECT_FALSE(outcomes[3].done);
    EXPECT_EQ(outcomes[3].reason, kUnanswered);
    failing.reset();
    const QStringList left = gone.contents().keys();
    EXPECT_TRUE(left == (QStringList{"a2.txt", "b2.txt", "c.txt", "d.txt"}) ||
                left == (QStringList{"a2.txt", "b2.txt", "c2.txt", "d.txt"}))
        << left.join(' ').toStdString();
}

// Only the stop can end the wait here (the stuck stretch is far longer than
// the test): it ends at once, and nothing on the share is renamed.
TEST_F(StalledShare, AStopEndsTheWaitAtOnce)
{
    const testsupport::ShortStretches stretches("600000");
    Scratch gone({"a.txt", "b.txt"}, share.path());
    const QMap<QString, QString> onShare = gone.contents();
    std::optional<testsupport::FailingShare> failing;
    failing.emplace(gone.folder(), 0, true, testsupport::FailingCalls::All);
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::vector<RowOutcome> outcomes;
    std::thread run([&] {
        outcomes = carryOut(gone.rows({{"a.txt", "b.txt"}, {"b.txt", "a.txt"}}), stop);
        ended = true;
    });
    ASSERT_TRUE(testsupport::eventually([&] { return failing->stalled(); }));
    EXPECT_FALSE(ended);
    stop = true;
    const bool stopped = testsupport::eventually([&] { return ended.load(); });
    if (!stopped)
        failing.reset();
    run.join();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(outcomes.size(), 2u);
    for (const RowOutcome &outcome : outcomes) {
        EXPECT_FALSE(outcome.done);
        EXPECT_EQ(outcome.reason, "Not renamed: the run was stopped");
    }
    // The helper was let go at once; nothing tells that the share is gone.
    EXPECT_TRUE(platform::goneshares::mounts().empty());
    failing.reset();
    EXPECT_EQ(gone.contents(), onShare);
}

// The share stops answering at a step inside a three-file cycle (the step
// after the first file was set aside, or its last step): the run gives up the
// cycle with lines that say so, no file is lost, and once the share answers
// the next run in the folder finishes the cycle: a line for each file it
// renames.
TEST_F(StalledShare, ACycleCutShortIsFinishedByTheNextRun)
{
    const testsupport::ShortStretches stretches;
    const struct {
        int stalledStep;
        int renamedNext;
    } cases[] = {{2, 3}, {4, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stalledStep);
        Scratch scratch({"a", "b", "c", "z"}, share.path());
        std::optional<testsupport::FailingShare> failing;
        int steps = 0;
        RunHooks hooks;
        hooks.step = [&](const QString &folder, const QByteArray &from, const QByteArray &to) {
            if (++steps == c.stalledStep)
                failing.emplace(scratch.folder(), 0, true, testsupport::FailingCalls::All);
            return renameNoReplace(folder, from, to);
        };
        const std::atomic<bool> stop{false};
        const std::vector<RowOutcome> outcomes =
            carryOut(scratch.rows({{"a", "b"}, {"b", "c"}, {"c", "a"}}), stop, hooks);
        ASSERT_TRUE(failing.has_value());
        EXPECT_TRUE(failing->stalled());
        EXPECT_EQ(steps, c.stalledStep);
        ASSERT_EQ(outcomes.size(), 3u);
        // The file set aside first says under which name it may be left.
        EXPECT_FALSE(outcomes[0].done);
        EXPECT_TRUE(outcomes[0].reason.startsWith(kUnanswered + "; it may be left named \"a.renaming-"))
            << outcomes[0].reason.toStdString();
        for (const RowOutcome &outcome : outcomes)
            EXPECT_TRUE(outcome.done || outcome.reason.startsWith(kUnanswered))
                << outcome.reason.toStdString();
        failing.reset();
        ASSERT_TRUE(testsupport::eventually([] { return platform::childrenLetGo().empty(); }));

        // Four files, one of them aside: none lost, none replaced.
        const QMap<QString, QString> left = scratch.contents();
        EXPECT_EQ(left.size(), 4);
        EXPECT_TRUE(anyTemporary(left));
        QStringList contents = left.values();
        contents.sort();
        EXPECT_EQ(contents, (QStringList{"a", "b", "c", "z"}));

        // The next run in the folder, in this process, puts it right.
        QStringList said;
        RunHooks next;
        next.say = [&said](const QString &line) { said << line; };
        const std::vector<RowOutcome> again = carryOut(scratch.rows({{"z", "z"}}), stop, next);
        EXPECT_TRUE(again[0].done);
        EXPECT_EQ(said.size(), c.renamedNext) << said.join(" | ").toStdString();
        EXPECT_EQ(scratch.contents(),
                  (QMap<QString, QString>{{"a", "c"}, {"b", "a"}, {"c", "b"}, {"z", "z"}}));
    }
}
