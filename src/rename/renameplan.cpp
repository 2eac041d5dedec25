#include "rename/renameplan.h"

#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/noreplace.h"
#include "platform/workrecord.h"

#include "rename/namerules.h"

#include <QDir>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

namespace renamer
{

namespace
{

const QString kListedAgain = QStringLiteral("The file is listed more than once");
const QString kNotFound = QStringLiteral("Not Found");
const QString kSameName = QStringLiteral("Another listed file is to get the same name");
const QString kNameTaken = QStringLiteral("A file of that name exists already");
const QString kStopped = QStringLiteral("Not renamed: the run was stopped");

// A row whose call did not return, or whose folder's did not: one line each,
// in the words every run uses for such a file.
QString unanswered()
{
    return QStringLiteral("Could not be renamed: ") + platform::unansweredWords();
}

constexpr int kTemporaryNameTries = 16;

} // namespace

// ---- Planning --------------------------------------------------------------

FolderPlan planFolder(const std::vector<PlanRow> &rows, const QSet<QByteArray> &listing)
{
    const int n = int(rows.size());
    FolderPlan plan;
    plan.refusals.assign(size_t(n), QString());
    plan.unchanged.assign(size_t(n), false);
    auto live = [&plan](int i) { return plan.refusals[size_t(i)].isEmpty(); };

    QSet<QByteArray> seen;
    std::vector<int> movers;
    for (int i = 0; i < n; ++i) {
        const PlanRow &row = rows[size_t(i)];
        if (seen.contains(row.source))
            plan.refusals[size_t(i)] = kListedAgain;
        else if (seen.insert(row.source); !listing.contains(row.source))
            plan.refusals[size_t(i)] = kNotFound;
        else if (!row.nameProblem.isEmpty())
            plan.refusals[size_t(i)] = row.nameProblem;
        else if (row.target == row.source)
            plan.unchanged[size_t(i)] = true;
        else
            movers.push_back(i);
    }

    QHash<QByteArray, int> wanted;
    for (int i : movers)
        ++wanted[rows[size_t(i)].target];
    QHash<QByteArray, int> bySource;
    QHash<QByteArray, int> byTarget;
    std::vector<int> pending;
    for (int i : movers) {
        if (wanted.value(rows[size_t(i)].target) > 1) {
            plan.refusals[size_t(i)] = kSameName;
            continue;
        }
        bySource.insert(rows[size_t(i)].source, i);
        byTarget.insert(rows[size_t(i)].target, i);
        pending.push_back(i);
    }

    // A name is free when no file has it or its file moves away in this
    // batch. A refused row keeps its name, which may block the row that
    // wanted it, and so on down the chain.
    std::vector<int> work(pending.rbegin(), pending.rend());
    while (!work.empty()) {
        const int i = work.back();
        work.pop_back();
        const QByteArray &target = rows[size_t(i)].target;
        if (!live(i) || !listing.contains(target))
            continue;
        const auto mover = bySource.constFind(target);
        if (mover != bySource.constEnd() && live(*mover))
            continue;
        plan.refusals[size_t(i)] = kNameTaken;
        const auto waiting = byTarget.constFind(rows[size_t(i)].source);
        if (waiting != byTarget.constEnd() && live(*waiting))
            work.push_back(*waiting);
    }

    std::vector<int> next(size_t(n), -1);
    std::vector<int> previous(size_t(n), -1);
    for (int i : pending) {
        if (!live(i))
            continue;
        const auto mover = bySource.constFind(rows[size_t(i)].target);
        if (mover != bySource.constEnd() && live(*mover)) {
            next[size_t(i)] = *mover;
            previous[size_t(*mover)] = i;
        }
    }
    std::vector<bool> placed(size_t(n), false);
    // Chains go from their free end backwards: each step frees the name the
    // step after it lands on.
    for (int i : pending) {
        if (!live(i) || next[size_t(i)] != -1)
            continue;
        MoveGroup chain;
        for (int j = i; j != -1; j = previous[size_t(j)]) {
            chain.rows.push_back(j);
            placed[size_t(j)] = true;
        }
        plan.groups.push_back(std::move(chain));
    }
    // What is left lies on cycles. The first member steps aside; the others
    // then form a chain that ends on its name; it comes back last.
    for (int i : pending) {
        if (!live(i) || placed[size_t(i)])
            continue;
        std::vector<int> members;
        for (int j = i; !placed[size_t(j)]; j = next[size_t(j)]) {
            members.push_back(j);
            placed[size_t(j)] = true;
        }
        MoveGroup cycle;
        cycle.cycle = true;
        cycle.rows.push_back(members.front());
        for (size_t k = members.size() - 1; k >= 1; --k)
            cycle.rows.push_back(members[k]);
        plan.groups.push_back(std::move(cycle));
    }
    return plan;
}

// ---- Steps -----------------------------------------------------------------

namespace
{

using platform::NameChange;

// The calls that finish a chain or cycle begun go on past a stop: only the
// run's quit (or the stuck stretch) ends them. The run's stop test reads
// this (carryOut).
thread_local int t_finishing = 0;

struct Finishing {
    Finishing() { ++t_finishing; }
    ~Finishing() { --t_finishing; }
    Finishing(const Finishing &) = delete;
    Finishing &operator=(const Finishing &) = delete;
};

QString inFolder(const QString &folder, const QByteArray &name)
{
    const QString own = platform::pathFromNative(name);
    return folder.endsWith(QLatin1Char('/')) ? folder + own : folder + QLatin1Char('/') + own;
}

NameChange notKnown(const platform::PathFacts &facts)
{
    NameChange change;
    change.unanswered = facts.unanswered;
    change.stopped = facts.stopped;
    return change;
}

// One move that never replaces, whatever the file system offers.
NameChange moveOnce(const QString &folder, const QByteArray &from, const QByteArray &to)
{
    return platform::renameNoReplace(inFolder(folder, from), inFolder(folder, to));
}

// Whether `a` and `b`, two names the folder lists apart, name one regular
// file, as a rename whose old name could not be removed leaves them. Where
// the file system shows the two names of one file with different numbers,
// that cannot be told.
bool oneFile(const QString &folder, const QByteArray &a, const QByteArray &b)
{
    const platform::PathFacts first =
        platform::pathFacts(inFolder(folder, a), platform::LastLink::NotFollowed);
    if (!first.isFile || first.link)
        return false;
    const platform::PathFacts second =
        platform::pathFacts(inFolder(folder, b), platform::LastLink::NotFollowed);
    return second.isFile && !second.link && first.device == second.device && first.inode == second.inode;
}

// Where `from` and `to` name one file (oneFile), `from` goes; where that
// cannot be told, both stay. Another program could put a file under `from`
// between the look and the removal; no call closes that gap.
bool dropSecondName(const QString &folder, const QByteArray &from, const QByteArray &to)
{
    return oneFile(folder, from, to) && platform::removeName(inFolder(folder, from)).made();
}

const QByteArray kAsideTag = ".renaming-";

// "<name>.renaming-<writer token>-<random hex>": the token makes the name one
// that a later run can prove ours (platform/workrecord.h).
QByteArray temporaryName(const QByteArray &name)
{
    const QByteArray tag = kAsideTag + platform::workrecord::ownToken() + '-' +
                           QByteArray::number(QRandomGenerator::global()->generate(), 16);
    return name.left(255 - tag.size()) + tag;
}

// The token of the writer of a set-aside name; empty when `name` is not of
// that form. What comes before the tag is only what was left of its old
// name: a long one was cut.
QByteArray asideToken(const QByteArray &name)
{
    const qsizetype at = name.lastIndexOf(kAsideTag);
    const QByteArray rest = at > 0 ? name.mid(at + kAsideTag.size()) : QByteArray();
    const QByteArray token = rest.left(16);
    const QByteArray tail = rest.mid(17);
    bool isHex = false;
    if (rest.size() < 18 || rest[16] != '-' || !platform::workrecord::isToken(token) || tail.size() > 8 ||
        (tail.toULong(&isHex, 16), !isHex))
        return {};
    return token;
}

// The names a run of this process holds aside now: not a leftover, whatever
// their token says. By the set-aside path's bytes.
class OwnAsides
{
public:
    static OwnAsides &instance()
    {
        static OwnAsides *asides = new OwnAsides;
        return *asides;
    }
    void hold(const QByteArray &path)
    {
        std::lock_guard lock(m_mutex);
        m_held.insert(path);
    }
    void release(const QByteArray &path)
    {
        std::lock_guard lock(m_mutex);
        m_held.remove(path);
    }
    bool held(const QByteArray &path)
    {
        std::lock_guard lock(m_mutex);
        return m_held.contains(path);
    }

private:
    std::mutex m_mutex;
    QSet<QByteArray> m_held;
};

// A name set aside in one folder while a step sequence runs, noted with the
// names of its cycle before it is made, so that whichever process meets the
// file later can finish the cycle (restoreIn). Once settled (the file moved
// on from it, or it was never made) its note goes; else the note stays.
class Aside
{
public:
    // `cycle`: the names that go round, the first one's file set aside (see
    // workrecord::SetAside). `through`: the file has no other step to wait
    // for (a change of letter case alone).
    Aside(const QString &folder, const platform::workrecord::RecordedFolder &recorded,
          QList<QByteArray> cycle, bool through)
        : m_folder(folder), m_recorded(recorded), m_cycle(std::move(cycle)), m_through(through)
    {
    }
    ~Aside() { leave(); }
    Aside(const Aside &) = delete;
    Aside &operator=(const Aside &) = delete;

    const QByteArray &name() const { return m_name; }
    // A fresh name for the first name's file, held and noted on disk before
    // the step that makes it (the one before it was not made): 0, or why it
    // could not be noted (an errno), and then no name is held.
    int fresh()
    {
        if (!m_path.isEmpty()) {
            settled();
            leave();
        }
        m_name = temporaryName(m_cycle.front());
        m_path = platform::nativePath(inFolder(m_folder, m_name));
        OwnAsides::instance().hold(m_path);
        const int error = platform::workrecord::noteSetAside(m_recorded, m_name, {m_cycle, m_through, {}});
        if (error != 0) {
            OwnAsides::instance().release(m_path);
            m_path.clear();
            m_name.clear();
        }
        return error;
    }
    // The other steps of its renaming have all been made.
    void through() { platform::workrecord::noteThrough(m_recorded, m_name); }
    // A step left its file under both `from` and `to`, and the share cannot
    // tell whether the two still name one file: noted, so that a later run
    // can say so, which it could not tell from files changed since.
    void bothKept(const QByteArray &from, const QByteArray &to)
    {
        if (!m_path.isEmpty())
            platform::workrecord::noteBothKept(m_recorded, m_name, from, to);
    }
    // The file may lie under the name for good: the record of this process
    // stays, so that a later start may put it right.
    void mayStay() { m_stays = true; }
    void settled()
    {
        m_stays = false;
        m_gone = true;
    }

private:
    void leave()
    {
        if (m_path.isEmpty())
            return;
        if (m_stays)
            platform::workrecord::keepRecord();
        if (m_gone)
            platform::workrecord::dropSetAside(m_recorded, m_name);
        OwnAsides::instance().release(m_path);
        m_path.clear();
        m_stays = false;
        m_gone = false;
    }

    QString m_folder;
    platform::workrecord::RecordedFolder m_recorded;
    QList<QByteArray> m_cycle;
    bool m_through;
    QByteArray m_name;
    QByteArray m_path;
    bool m_stays = false;
    bool m_gone = false;
};

// Moves `from` (the first name of the aside's cycle) to a fresh temporary
// name in the same folder, once that is noted.
StepChange moveAside(const StepFunction &step, const QString &folder, const QByteArray &from, Aside &aside)
{
    StepChange result;
    result.error = EEXIST;
    for (int attempt = 0; attempt < kTemporaryNameTries && result.error == EEXIST; ++attempt) {
        if (const int unnoted = aside.fresh()) {
            result = {};
            result.unnoted = unnoted;
            return result;
        }
        result = step(folder, from, aside.name());
    }
    // A set-aside name made beside the old one stays, with its note.
    if (result.unanswered || result.stopped || result.oldNameKept)
        aside.mayStay();
    else if (!result.made())
        aside.settled();
    return result;
}

// The line of a row whose step was not taken, as it could not be noted first.
QString notNoted(int error)
{
    return QStringLiteral("Not renamed: names that go round are noted first, so that a renaming cut short "
                          "can be finished, and ") +
           platform::workrecord::whyNotNoted(error);
}

QString stepError(int error)
{
    switch (error) {
    case EEXIST:
    case ENOTEMPTY:
        return kNameTaken;
    case ENOENT:
        return kNotFound;
    case EACCES:
    case EPERM:
        return QStringLiteral("There is no permission to rename files in this folder");
    case EROFS:
        return QStringLiteral("The disk is read-only");
    case EINVAL:
    case EILSEQ:
        return QStringLiteral("The file system does not accept this name");
    case ENAMETOOLONG:
        return QStringLiteral("The new name is too long for this file system");
    case EBUSY:
        return QStringLiteral("The file is in use");
    default:
        return QString::fromLocal8Bit(strerror(error));
    }
}

// Why a name a step left beside the new one stays, in the user's words.
QString whyKept(int why)
{
    if (why == EEXIST)
        return QStringLiteral("it may be another file now, so it was not removed");
    QString error = stepError(why & ~platform::kNamesNotToldApart);
    error[0] = error[0].toLower();
    if (why & platform::kNamesNotToldApart)
        return QStringLiteral("it could not be removed (%1), and this share cannot tell whether that name "
                              "still holds this file")
            .arg(error);
    return QStringLiteral("it could not be removed (%1)").arg(error);
}

// Why a step was not made, in the user's words.
QString changeError(const StepChange &change)
{
    if (change.unanswered)
        return platform::unansweredWords();
    if (change.stopped)
        return QStringLiteral("the run was stopped");
    return stepError(change.error);
}

// The folder as the record of this process lists it, asked of the
// file-call helper; nothing, with how the asking ended, when it cannot be told.
std::optional<platform::workrecord::RecordedFolder> recordedFolder(const QString &folder, NameChange &why)
{
    const platform::PathFacts facts = platform::pathFacts(folder);
    const QString canonical = facts.isFolder ? platform::canonicalPath(folder) : QString();
    if (!facts.isFolder || canonical.isEmpty()) {
        why = notKnown(facts);
        if (!why.unanswered && !why.stopped)
            why.error = ENOENT;
        return std::nullopt;
    }
    return platform::workrecord::RecordedFolder{platform::nativePath(canonical), facts.device, facts.inode};
}

} // namespace

StepChange renameNoReplace(const QString &folder, const QByteArray &from, const QByteArray &to)
{
    StepChange result = moveOnce(folder, from, to);
    if (result.error != EEXIST)
        return result;
    // Whether both names are one file; where that cannot be told, the name
    // is taken as the move said.
    const platform::PathFacts a =
        platform::pathFacts(inFolder(folder, from), platform::LastLink::NotFollowed);
    if (!a.exists)
        return result;
    const platform::PathFacts b = platform::pathFacts(inFolder(folder, to), platform::LastLink::NotFollowed);
    if (!b.exists || a.device != b.device || a.inode != b.inode)
        return result;
    // Both names are one file: only the letter case changes on a file system
    // that ignores it. Through a temporary name, so the file is never lost.
    NameChange why;
    const std::optional<platform::workrecord::RecordedFolder> here = recordedFolder(folder, why);
    if (!here)
        return why;
    const platform::workrecord::HeldWork held(*here);
    Aside aside(folder, *here, {from, to}, true);
    result = moveAside(moveOnce, folder, from, aside);
    if (!result.made())
        return result;
    const Finishing finishing;
    result = moveOnce(folder, aside.name(), to);
    if (result.made()) {
        aside.settled();
        return result;
    }
    if (moveOnce(folder, aside.name(), from).made())
        aside.settled();
    else
        aside.mayStay();
    return result;
}

// ---- The run -----------------------------------------------------------------

namespace
{

// A cycle left unfinished as a step of it gave a file the name `to` beside
// `from`, which it could not remove, on a share that cannot tell whether the
// two still name one file (SetAside::bothKept): neither may go, nor can it be
// told how far the cycle went.
struct Untold {
    QByteArray first; // the cycle's first name, whose file was set aside
    QByteArray aside; // the name it was set aside as
    QByteArray from;
    QByteArray to;
};

// What the finishing of the cycles a renaming cut short left in a folder.
struct Restored {
    QStringList lines;
    // The first name of each cycle that could not be finished -> the
    // set-aside name its file keeps.
    QHash<QByteArray, QByteArray> leftAside;
    // Each step of those cycles that the finishing made, by the names of the
    // cycle: the file of the first name now has the second. (The steps the
    // last run made, its rows said so then.)
    QHash<QByteArray, QByteArray> renamed;
    // The cycles of those that a name the share cannot tell from another
    // file's left so.
    std::vector<Untold> untold;
};

// Why `left` stays as it is, and what the user can do, its names in quotes
// where `quoted` (as a row's line gives them), `between` before the latter.
// The name to remove once the two are seen to hold one file is the set-aside
// one where it is one of them (its file keeps the other), else the one the
// step was to remove.
QString untoldReason(const Untold &left, bool quoted, const QString &between)
{
    const auto named = [quoted](const QByteArray &name) {
        const QString shown = platform::pathFromNative(name);
        return quoted ? QLatin1Char('"') + shown + QLatin1Char('"') : shown;
    };
    const QByteArray &removable = left.to == left.aside || left.from == left.aside ? left.aside : left.from;
    return QStringLiteral("as %1 was made a name of the file of %2, which could not be removed then, and "
                          "this share cannot tell whether the two are still one file, so both stay%3once you "
                          "have checked that they hold the same file, remove %4, else give %5 a name by hand")
        .arg(named(left.to), named(left.from), between, named(removable), named(left.aside));
}

// The line of a row from `source` to `target` that names of `left` hold
// back; empty where it touches none of them. The file of the cycle's first
// name lies under its set-aside name; a row whose file may hold its new name
// already, as the other name of the two, is told so.
QString untoldRowLine(const Untold &left, const QByteArray &source, const QByteArray &target)
{
    if (source == target)
        return {};
    const auto ofTheTwo = [&left](const QByteArray &name) { return name == left.from || name == left.to; };
    const QByteArray &at = source == left.first ? left.aside : source;
    QString head;
    if (ofTheTwo(target) && ofTheTwo(at) && at != target)
        head =
            QStringLiteral("Not renamed: the name \"%1\" is taken by what may be its own file's second name, "
                           "left by an interrupted renaming that cannot be finished")
                .arg(platform::pathFromNative(target));
    else if (source == left.first)
        head = QStringLiteral("Not renamed: its file was left named \"%1\" by an interrupted renaming that "
                              "cannot be finished")
                   .arg(platform::pathFromNative(left.aside));
    else if (ofTheTwo(target))
        head = QStringLiteral("Not renamed: the name \"%1\" was left by an interrupted renaming that cannot "
                              "be finished")
                   .arg(platform::pathFromNative(target));
    else if (ofTheTwo(source))
        head = QStringLiteral(
            "Not renamed: its name was left by an interrupted renaming that cannot be finished");
    else
        return {};
    return head + QStringLiteral(", ") + untoldReason(left, true, QStringLiteral("; "));
}

// The most steps made in one call.
constexpr size_t kBatchSteps = 128;

struct Member {
    int index;       // in the run's rows
    QByteArray name; // in its folder
};

// The rows of one folder, planned from one listing, then moved group by group.
class FolderRun
{
public:
    FolderRun(const QString &folder, const std::vector<RenameWorkRow> &rows,
              std::vector<RowOutcome> &outcomes, const RunHooks &hooks, const StepFunction &step)
        : m_folder(folder), m_rows(rows), m_outcomes(outcomes), m_hooks(hooks), m_step(step)
    {
    }

    // `restored`: what the finishing of the cycles a renaming cut short in
    // the folder left (restoreIn).
    void run(const std::vector<Member> &members, QSet<QByteArray> listing, const Restored &restored,
             const std::atomic<bool> &stop);

private:
    struct Move {
        int member;
        QByteArray from;
        QByteArray to;
    };

    void settle(int member, bool done, const QString &reason);
    void runGroup(const MoveGroup &group);
    // Whether a group is one file's step that waits for no other.
    bool alone(const MoveGroup &group) const;
    void runAlone(const std::vector<const MoveGroup *> &groups);
    void fail(const MoveGroup &group, const std::vector<Move> &moves, int failed, const StepChange &change,
              Aside *aside);
    void unsettled(const MoveGroup &group, const std::vector<Move> &moves, int failed,
                   const StepChange &change, Aside *aside);
    void keptBoth(const MoveGroup &group, const std::vector<Move> &moves, const Move &step,
                  const StepChange &change, Aside *aside);
    // What went through stands: the files moved are done (in a cycle, all
    // but the one set aside), and every other row of the group gets its
    // line: the file set aside `asideLine` (where it is not empty), the row
    // `failed` its own, the others `reason`.
    void standAsTheyAre(const MoveGroup &group, const std::vector<Move> &moves, int failed,
                        const QString &failedLine, const QString &asideLine, const QString &reason);
    std::optional<platform::workrecord::RecordedFolder> recorded(NameChange &why);

    QString m_folder;
    const std::vector<RenameWorkRow> &m_rows;
    std::vector<RowOutcome> &m_outcomes;
    const RunHooks &m_hooks;
    const StepFunction &m_step;
    std::vector<Member> m_members;
    std::vector<PlanRow> m_plan;
    std::vector<bool> m_settled;
    std::optional<platform::workrecord::RecordedFolder> m_recorded;
};

void FolderRun::settle(int member, bool done, const QString &reason)
{
    m_settled[size_t(member)] = true;
    m_outcomes[size_t(m_members[size_t(member)].index)] = {done, reason};
    if (m_hooks.rowHandled)
        m_hooks.rowHandled();
}

std::optional<platform::workrecord::RecordedFolder> FolderRun::recorded(NameChange &why)
{
    if (!m_recorded)
        m_recorded = recordedFolder(m_folder, why);
    return m_recorded;
}

void FolderRun::run(const std::vector<Member> &members, QSet<QByteArray> listing, const Restored &restored,
                    const std::atomic<bool> &stop)
{
    const QHash<QByteArray, QByteArray> &leftAside = restored.leftAside;
    m_members = members;
    m_settled.assign(members.size(), false);
    m_plan.reserve(members.size());
    std::vector<QString> unknown(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const Member &member = members[i];
        const RenameWorkRow &row = m_rows[size_t(member.index)];
        // A file listed under another letter case than the folder holds
        // (a file system that ignores case) is still the file.
        if (!listing.contains(member.name) && !member.name.isEmpty()) {
            const platform::PathFacts facts =
                platform::pathFacts(inFolder(m_folder, member.name), platform::LastLink::NotFollowed);
            if (facts.exists)
                listing.insert(member.name);
            else if (facts.unanswered || facts.stopped)
                unknown[i] = facts.unanswered ? unanswered() : kStopped;
        }
        // A file left set aside is not renamed from the name it was taken
        // from: what has that name now is another file, or where an unremoved
        // name cannot be told from another file's, maybe the same file again.
        // Nor is a name of two that cannot be told to be one file renamed, or
        // taken: either may be the file's that the other names.
        const QByteArray target = platform::nativePath(row.newName);
        QString problem;
        for (auto left = restored.untold.cbegin(); problem.isEmpty() && left != restored.untold.cend();
             ++left)
            problem = untoldRowLine(*left, member.name, target);
        const auto aside = leftAside.constFind(member.name);
        if (problem.isEmpty())
            problem = aside != leftAside.cend()
                          ? QStringLiteral("Not renamed: its file was left named \"%1\" by an interrupted "
                                           "renaming that cannot be finished")
                                .arg(platform::pathFromNative(*aside))
                          : newNameProblem(platform::pathFromNative(member.name), row.newName);
        m_plan.push_back({member.name, target, problem});
    }
    // A row that the finishing of its cycle made (the last run's, cut short,
    // of the same rows) is done: its file has the name the row asks for, and
    // the row is not made again, which would take it back. Its name stays
    // as it is for the plan, as a refused row's does.
    std::vector<bool> mended(members.size(), false);
    for (size_t i = 0; i < members.size(); ++i) {
        PlanRow &row = m_plan[i];
        const auto made = restored.renamed.constFind(row.source);
        if (row.nameProblem.isEmpty() && made != restored.renamed.cend() && *made == row.target) {
            mended[i] = true;
            row.nameProblem = QStringLiteral("Renamed by the finishing of an interrupted renaming");
        }
    }
    // A file that an earlier renaming left under both its old name and its
    // new one has its new name: the old one goes, where they can be told to
    // be one file, and the name is free for the row that wants it.
    QSet<QByteArray> sources;
    for (const PlanRow &row : m_plan)
        sources.insert(row.source);
    for (size_t i = 0; i < members.size(); ++i) {
        const PlanRow &row = m_plan[i];
        if (row.nameProblem.isEmpty() && row.source != row.target && listing.contains(row.source) &&
            listing.contains(row.target) && !sources.contains(row.target) &&
            dropSecondName(m_folder, row.source, row.target)) {
            listing.remove(row.source);
            mended[i] = true;
        }
    }
    const FolderPlan plan = planFolder(m_plan, listing);
    for (size_t i = 0; i < members.size(); ++i) {
        if (mended[i])
            settle(int(i), true, QString());
        else if (!plan.refusals[i].isEmpty())
            settle(int(i), false, unknown[i].isEmpty() ? plan.refusals[i] : unknown[i]);
        else if (plan.unchanged[i])
            settle(int(i), true, QString());
    }
    // The steps that wait for no other go in batches, each one call for its
    // folder; the rest group by group, in the plan's order.
    std::vector<const MoveGroup *> batch;
    const auto flush = [&] {
        // After a Stop, the steps gathered and not yet sent are not made.
        if (stop) {
            for (const MoveGroup *waiting : batch)
                settle(waiting->rows.front(), false, kStopped);
        } else {
            runAlone(batch);
        }
        batch.clear();
    };
    for (const MoveGroup &group : plan.groups) {
        if (stop) {
            flush();
            for (int i : group.rows)
                settle(i, false, kStopped);
        } else if (alone(group)) {
            batch.push_back(&group);
            if (batch.size() == kBatchSteps)
                flush();
        } else {
            flush();
            runGroup(group);
        }
    }
    flush();
}

bool FolderRun::alone(const MoveGroup &group) const
{
    // A step of the run's own (a test's) is made step by step.
    return !group.cycle && group.rows.size() == 1 && !m_hooks.step;
}

void FolderRun::runAlone(const std::vector<const MoveGroup *> &groups)
{
    if (groups.empty())
        return;
    std::vector<std::pair<QByteArray, QByteArray>> steps;
    for (const MoveGroup *group : groups) {
        const PlanRow &row = m_plan[size_t(group->rows.front())];
        steps.push_back({row.source, row.target});
    }
    const std::vector<NameChange> made = platform::renameEachNoReplace(m_folder, steps);
    for (size_t k = 0; k < groups.size(); ++k) {
        const MoveGroup &group = *groups[k];
        const int i = group.rows.front();
        if (k >= made.size()) {
            // Not tried: the call ended at the step before.
            settle(i, false, made.back().unanswered ? unanswered() : kStopped);
        } else if (made[k].made()) {
            settle(i, true, QString());
        } else if (made[k].oldNameKept) {
            keptBoth(group, {}, {i, steps[k].first, steps[k].second}, made[k], nullptr);
        } else if (made[k].error == EEXIST) {
            // Its name may be its own under another letter case: the step
            // alone tells.
            runGroup(group);
        } else if (made[k].error) {
            fail(group, {}, i, made[k], nullptr);
        } else {
            unsettled(group, {}, i, made[k], nullptr);
        }
    }
}

void FolderRun::runGroup(const MoveGroup &group)
{
    std::vector<Move> moves;
    size_t first = 0;
    const int head = group.rows.front();
    std::optional<platform::workrecord::HeldWork> held;
    std::optional<Aside> aside;
    // The first step is the run's to stop; the others finish what it began.
    std::optional<Finishing> finishing;
    if (group.cycle) {
        NameChange why;
        const std::optional<platform::workrecord::RecordedFolder> here = recorded(why);
        if (!here)
            return why.error ? fail(group, moves, head, why, nullptr)
                             : unsettled(group, moves, -1, why, nullptr);
        held.emplace(*here);
        // The names as they go round: the head's file to the next, and so on
        // (the rows after the head move from the last member back).
        QList<QByteArray> cycle{m_plan[size_t(head)].source};
        for (size_t k = group.rows.size() - 1; k >= 1; --k)
            cycle << m_plan[size_t(group.rows[k])].source;
        aside.emplace(m_folder, *here, std::move(cycle), false);
        const StepChange change = moveAside(m_step, m_folder, m_plan[size_t(head)].source, *aside);
        if (change.oldNameKept)
            return keptBoth(group, moves, {head, m_plan[size_t(head)].source, aside->name()}, change, &*aside);
        if (!change.made())
            return change.failed() ? fail(group, moves, head, change, &*aside)
                                   : unsettled(group, moves, head, change, &*aside);
        moves.push_back({head, m_plan[size_t(head)].source, aside->name()});
        first = 1;
        finishing.emplace();
    }
    for (size_t k = first; k < group.rows.size(); ++k) {
        const int i = group.rows[k];
        const StepChange change = m_step(m_folder, m_plan[size_t(i)].source, m_plan[size_t(i)].target);
        if (change.oldNameKept)
            return keptBoth(group, moves, {i, m_plan[size_t(i)].source, m_plan[size_t(i)].target}, change,
                            aside ? &*aside : nullptr);
        if (!change.made())
            return change.failed() ? fail(group, moves, i, change, aside ? &*aside : nullptr)
                                   : unsettled(group, moves, i, change, aside ? &*aside : nullptr);
        moves.push_back({i, m_plan[size_t(i)].source, m_plan[size_t(i)].target});
        if (!finishing)
            finishing.emplace();
    }
    if (group.cycle) {
        aside->through();
        const StepChange change = m_step(m_folder, aside->name(), m_plan[size_t(head)].target);
        if (change.oldNameKept)
            return keptBoth(group, moves, {head, aside->name(), m_plan[size_t(head)].target}, change, &*aside);
        if (!change.made()) {
            if (change.failed())
                return fail(group, moves, head, change, &*aside);
            aside->mayStay();
            return unsettled(group, moves, head, change, &*aside);
        }
        aside->settled();
    }
    for (int i : group.rows)
        settle(i, true, QString());
}

void FolderRun::fail(const MoveGroup &group, const std::vector<Move> &moves, int failed,
                     const StepChange &change, Aside *aside)
{
    const QString failedName = platform::pathFromNative(m_plan[size_t(failed)].source);
    // The steps already taken go back, newest first, so every file of the
    // group has its old name again.
    const Finishing finishing;
    for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
        const StepChange undo = m_step(m_folder, move->to, move->from);
        const bool isAside = aside && move->to == aside->name();
        if (undo.made()) {
            if (isAside)
                aside->settled();
            continue;
        }
        if (isAside && (!undo.failed() || undo.oldNameKept))
            aside->mayStay();
        if (aside && !aside->name().isEmpty() && (undo.oldNameKept & platform::kNamesNotToldApart))
            aside->bothKept(move->to, move->from);
        if (undo.oldNameKept) {
            settle(move->member, false,
                   QStringLiteral("Given back its name \"%1\" after \"%2\" failed, but \"%3\" stays too: %4")
                       .arg(platform::pathFromNative(move->from), failedName, platform::pathFromNative(move->to),
                            whyKept(undo.oldNameKept)));
            continue;
        }
        settle(move->member, false,
               QStringLiteral("Could not be given back its name \"%1\" after \"%2\" failed; it is now "
                              "named \"%3\": %4")
                   .arg(platform::pathFromNative(move->from), failedName, platform::pathFromNative(move->to),
                        changeError(undo)));
    }
    for (int i : group.rows) {
        if (m_settled[size_t(i)])
            continue;
        // A cycle not begun, as it could not be noted: each of its files
        // says why.
        if (change.unnoted)
            settle(i, false, notNoted(change.unnoted));
        else if (i == failed)
            settle(i, false, stepError(change.error));
        else
            settle(i, false, QStringLiteral("Not renamed, as \"%1\" could not be renamed").arg(failedName));
    }
}

void FolderRun::unsettled(const MoveGroup &group, const std::vector<Move> &moves, int failed,
                          const StepChange &change, Aside *aside)
{
    // Nothing can be undone: the share does not answer, or the run was
    // stopped while the step waited. What went through stands, and the step
    // that did not answer may still go through.
    const QString reason = change.unanswered ? unanswered() : kStopped;
    const bool asideMayStay = aside && !aside->name().isEmpty();
    if (asideMayStay)
        aside->mayStay();
    const QString left =
        asideMayStay
            ? reason + QStringLiteral("; it may be left named \"%1\", which the next renaming in its "
                                      "folder puts right")
                           .arg(platform::pathFromNative(aside->name()))
            : QString();
    standAsTheyAre(group, moves, failed, reason + QStringLiteral("; the renaming may still take effect"), left,
                   reason);
}

void FolderRun::standAsTheyAre(const MoveGroup &group, const std::vector<Move> &moves, int failed,
                               const QString &failedLine, const QString &asideLine, const QString &reason)
{
    const int head = group.rows.front();
    for (const Move &move : moves)
        if (!(group.cycle && move.member == head))
            settle(move.member, true, QString());
    for (int i : group.rows) {
        if (m_settled[size_t(i)])
            continue;
        if (group.cycle && i == head && !asideLine.isEmpty())
            settle(i, false, asideLine);
        else if (i == failed)
            settle(i, false, failedLine);
        else
            settle(i, false, reason);
    }
}

void FolderRun::keptBoth(const MoveGroup &group, const std::vector<Move> &moves, const Move &step,
                         const StepChange &change, Aside *aside)
{
    // The step gave its file the new name, and its old name stays too: the
    // name the group's next step lands on is not free, and nothing can be
    // undone by a step that refuses to replace. What went through stands.
    const QString from = platform::pathFromNative(step.from);
    const QString to = platform::pathFromNative(step.to);
    const QString kept = QStringLiteral("Given the name \"%1\", but its old name \"%2\" stays too: %3")
                             .arg(to, from, whyKept(change.oldNameKept));
    const bool asideStays = aside && !aside->name().isEmpty();
    if (asideStays) {
        aside->mayStay();
        if (change.oldNameKept & platform::kNamesNotToldApart)
            aside->bothKept(step.from, step.to);
    }
    const QString reason = QStringLiteral("Not renamed, as \"%1\" still has its old name too").arg(from);
    // The file set aside says where it is, unless its own step left the name.
    const QString left = asideStays && step.member != group.rows.front()
                             ? reason + QStringLiteral("; it is left named \"%1\"")
                                            .arg(platform::pathFromNative(aside->name()))
                             : QString();
    standAsTheyAre(group, moves, step.member, kept, left, reason);
}

QString folderError(const platform::Error &error, const QString &folder)
{
    switch (error.kind) {
    case platform::ErrorKind::NotFound:
        return kNotFound;
    case platform::ErrorKind::Unanswered:
        return unanswered();
    case platform::ErrorKind::Stopped:
        return kStopped;
    default:
        break;
    }
    // "<folder> could not be read: <why>"
    const QString said = platform::couldNotBeRead(platform::shownName(folder), QString());
    return QStringLiteral("The folder cannot be read: ") +
           (error.message.startsWith(said) ? error.message.mid(said.size()) : error.message);
}

QSet<QByteArray> namesOf(const std::vector<platform::FolderEntry> &entries)
{
    QSet<QByteArray> names;
    names.reserve(qsizetype(entries.size()));
    for (const platform::FolderEntry &entry : entries)
        names.insert(platform::nativePath(entry.name));
    return names;
}

// A cycle n0 -> n1 -> ... -> n0 sets the file of n0 aside, then moves the
// others along a chain that ends on n0 (the file of the last name onto n0
// first, the file of n1 onto n2 last), then the file set aside onto n1; a
// chain of one (a change of letter case alone) has no other step. Each step
// moves one file between the cycle's names, so while the file lies aside
// exactly one of them is free, unless something else took a file away
// meanwhile: n0 before the chain's first step, the name the last step left
// after each of the others, n1 once the chain went through. That name tells
// how many of the chain's steps were made; once they all were the mark says
// so too, before the last step (n1 may be free beside another one then),
// and where the run ended between its chain's last step and its mark, n1
// free and every other name taken tell it alone. n1 free beside the name
// the step before the chain's last left tells the same as that name alone:
// the last step finds its file gone and is passed over. -1 where it cannot
// be told: no name of the cycle is free, or more than one could be the one
// its steps left.
int chainStepsMade(const platform::workrecord::SetAside &noted, const QSet<QByteArray> &names)
{
    const qsizetype m = noted.names.size();
    if (noted.through)
        return int(m - 1);
    int made = -1;
    for (qsizetype k = 0; k + 1 < m; ++k) {
        if (names.contains(noted.names[(m - k) % m]))
            continue;
        if (made >= 0)
            return -1;
        made = int(k);
    }
    if (names.contains(noted.names[1]))
        return made;
    if (made < 0)
        return int(m - 1);
    return made == m - 2 ? made : -1;
}

QString newNameLine(const QString &shown, const QByteArray &name, const QByteArray &was)
{
    return platform::pathFromNative(name) + QStringLiteral(" in ") + shown +
           QStringLiteral(" has its new name: an interrupted renaming had left it as ") +
           platform::pathFromNative(was);
}

QString keptLine(const QString &shown, const QByteArray &name, const QString &why)
{
    return platform::pathFromNative(name) + QStringLiteral(" in ") + shown +
           QStringLiteral(" was left by an interrupted renaming ") + why +
           QStringLiteral(": it keeps this name");
}

QString untoldLine(const QString &shown, const Untold &left)
{
    return platform::pathFromNative(left.aside) + QStringLiteral(" in ") + shown +
           QStringLiteral(" was left by an interrupted renaming that cannot be finished, ") +
           untoldReason(left, false, QStringLiteral(": "));
}

// Why a step that finishes a cycle was not made.
QString notFinished(const QByteArray &from, const QByteArray &to, const NameChange &moved)
{
    if (moved.oldNameKept)
        return QStringLiteral(
                   "that cannot be finished, as %1 got the name %2 and its old name stays too, as %3")
            .arg(platform::pathFromNative(from), platform::pathFromNative(to), whyKept(moved.oldNameKept));
    if (moved.error == EEXIST)
        return QStringLiteral("that cannot be finished, as the name %1 is taken")
            .arg(platform::pathFromNative(to));
    return QStringLiteral("that cannot be finished, as %1 cannot be renamed %2 (%3)")
        .arg(platform::pathFromNative(from), platform::pathFromNative(to), changeError(moved));
}

// Finishes the cycle of the file set aside as `name` in `folder`, whose
// names (`names`, updated as steps are made) the run listed: the chain's
// steps not made yet, then the file set aside onto its new name. A step
// whose file was taken away meanwhile is passed over: its name is free for
// the next. Whether the file moved on from `name` (its set-aside name may
// stay beside its new one where the share refused to remove it; `names`
// tells); `lines` get a line for each file renamed, and one for the file
// left, with why; `renamed` each step it made; `untold` the cycle where names
// its steps left cannot be told to be one file (restoreIn). A step that
// leaves so is noted, where the note is this process's (`here`).
bool finishCycle(const QString &folder, const platform::workrecord::RecordedFolder &here,
                 const QString &shown, const QByteArray &name, const platform::workrecord::SetAside &noted,
                 QSet<QByteArray> &names, Restored &restored)
{
    QStringList &lines = restored.lines;
    QHash<QByteArray, QByteArray> &renamed = restored.renamed;
    const QList<QByteArray> &cycle = noted.names;
    const qsizetype m = cycle.size();
    // A step that left a file under two names this share cannot tell to be
    // one file: nothing tells how far the cycle went, nor may either name
    // go. Both stay, and the line says which to remove once they are seen
    // to hold one file.
    for (const auto &[from, to] : noted.bothKept) {
        if (names.contains(from) && names.contains(to) && !oneFile(folder, from, to)) {
            restored.untold.push_back({cycle[0], name, from, to});
            lines << untoldLine(shown, restored.untold.back());
            return false;
        }
    }
    int made = chainStepsMade(noted, names);
    // The file set aside under its new name too: its last step was made, the
    // chain's before it, and its set-aside name could not go then. That step
    // is made again below, which finds the name its own and removes the
    // set-aside one.
    if (made < m - 1 && names.contains(cycle[1]) && oneFile(folder, name, cycle[1]))
        made = int(m - 1);
    // Every name taken: a step may have left its file under both its names,
    // its old one not removed. Where the two can be told to be one file,
    // the old one goes, and the cycle goes on from there.
    const auto allTaken = [&] {
        return std::all_of(cycle.cbegin(), cycle.cend(),
                           [&names](const QByteArray &each) { return names.contains(each); });
    };
    if (made < 0 && allTaken()) {
        for (qsizetype k = 0; k < m; ++k) {
            // The step that set the file aside, then the chain's in order.
            const QByteArray &from = cycle[(m - k) % m];
            const QByteArray &to = k == 0 ? name : cycle[(m - k + 1) % m];
            if (!oneFile(folder, from, to))
                continue;
            const NameChange removed = platform::removeName(inFolder(folder, from));
            if (!removed.made()) {
                lines << keptLine(shown, name,
                                  QStringLiteral("that cannot be finished, as %1, which names the file of %2 "
                                                 "too, cannot be removed (%3)")
                                      .arg(platform::pathFromNative(from), platform::pathFromNative(to),
                                           changeError(removed)));
                return false;
            }
            names.remove(from);
            if (k > 0) {
                renamed.insert(from, to);
                lines << platform::pathFromNative(to) + QStringLiteral(" in ") + shown +
                             QStringLiteral(
                                 " has its new name: an interrupted renaming had left it under its "
                                 "old name %1 too, which is removed now")
                                 .arg(platform::pathFromNative(from));
            }
            made = chainStepsMade(noted, names);
            break;
        }
    }
    if (made < 0) {
        // Every name holding a file, none shown to be another's second name:
        // a file may have been put under one since, or the share may number
        // its names, where a second name the renaming left (a run cut
        // between a link and its removal) looks like a file of its own.
        // Which, nothing here tells; the line claims neither.
        lines << keptLine(shown, name,
                          allTaken() ? QStringLiteral("that cannot be finished, as each of its names holds a "
                                                      "file and none can be shown to be a second name of "
                                                      "another: a file may have been put under one of them "
                                                      "since, or, on a share that cannot tell whether two "
                                                      "names are one file, one may be a second name the "
                                                      "renaming left")
                                     : QStringLiteral("that cannot be finished, as files of its names were "
                                                      "renamed or taken away since"));
        return false;
    }
    const auto step = [&](const QByteArray &from, const QByteArray &to) {
        const NameChange moved = moveOnce(folder, from, to);
        if (moved.made()) {
            names.remove(from);
            names.insert(to);
            lines << newNameLine(shown, to, from);
        } else if (moved.oldNameKept) {
            names.insert(to);
            if (moved.oldNameKept & platform::kNamesNotToldApart)
                platform::workrecord::noteBothKept(here, name, from, to);
        } else if (moved.unanswered || moved.stopped) {
            platform::workrecord::keepRecord();
        }
        return moved;
    };
    for (qsizetype k = made + 1; k < m; ++k) {
        const QByteArray &from = cycle[m - k];
        const QByteArray &to = cycle[(m - k + 1) % m];
        const NameChange moved = step(from, to);
        if (moved.made())
            renamed.insert(from, to);
        else if (moved.error != ENOENT) {
            lines << keptLine(shown, name, notFinished(from, to, moved));
            return false;
        }
    }
    const NameChange moved = step(name, cycle[1]);
    // Gone meanwhile: another renaming moved it on.
    if (moved.error == ENOENT)
        return true;
    if (moved.made()) {
        renamed.insert(cycle[0], cycle[1]);
        return true;
    }
    // The new name made, and the set-aside one left beside it, before or
    // now: the file has its new name, and the set-aside one goes where it
    // can.
    QString stays = moved.oldNameKept ? whyKept(moved.oldNameKept) : QString();
    if (moved.error == EEXIST && oneFile(folder, name, cycle[1])) {
        const NameChange removed = platform::removeName(inFolder(folder, name));
        if (removed.made()) {
            names.remove(name);
        } else if (removed.error) {
            stays = whyKept(removed.error);
        } else {
            platform::workrecord::keepRecord();
            stays = QStringLiteral("its removal did not end (%1)").arg(changeError(removed));
        }
        if (stays.isEmpty()) {
            lines << newNameLine(shown, cycle[1], name);
            renamed.insert(cycle[0], cycle[1]);
            return true;
        }
    }
    if (!stays.isEmpty()) {
        lines << newNameLine(shown, cycle[1], name) +
                     QStringLiteral(", a name that stays too, as %1").arg(stays);
        renamed.insert(cycle[0], cycle[1]);
        return true;
    }
    lines << keptLine(shown, name, notFinished(name, cycle[1], moved));
    return false;
}

// restoreLeftovers() over the names the folder holds.
Restored restoreIn(const QString &folder, QSet<QByteArray> names)
{
    Restored restored;
    QStringList &lines = restored.lines;
    const QString shown = QDir::toNativeSeparators(folder);
    const QByteArray own = platform::workrecord::ownToken();
    std::optional<platform::workrecord::RecordedFolder> here;
    std::optional<platform::workrecord::FolderWriters> writers;
    const QList<QByteArray> listed = names.values();
    for (const QByteArray &name : listed) {
        const QByteArray token = asideToken(name);
        if (token.isEmpty() || !names.contains(name))
            continue;
        if (token == own && OwnAsides::instance().held(platform::nativePath(inFolder(folder, name))))
            continue;
        if (!writers) {
            const platform::PathFacts facts = platform::pathFacts(folder);
            if (!facts.isFolder)
                return restored;
            here = platform::workrecord::RecordedFolder{{}, facts.device, facts.inode};
            writers.emplace(facts.device, facts.inode);
        }
        if (token != own && writers->writerOf(token) != platform::workrecord::Writer::Gone)
            continue;
        const std::optional<platform::workrecord::SetAside> noted = writers->setAsideOf(token, name);
        // Never a name guessed from what the set-aside name kept of the old one.
        if (!noted) {
            lines << keptLine(shown, name, QStringLiteral("that left no note of it"));
            continue;
        }
        if (!finishCycle(folder, *here, shown, name, *noted, names, restored))
            restored.leftAside.insert(noted->names.front(), name);
        // A set-aside name that stays beside the file's new name keeps its
        // note, for the next run to remove.
        else if (token == own && !names.contains(name))
            platform::workrecord::dropSetAside(*here, name);
    }
    lines.sort();
    return restored;
}

bool holdsAsideNames(const QSet<QByteArray> &names)
{
    return std::any_of(names.cbegin(), names.cend(),
                       [](const QByteArray &name) { return !asideToken(name).isEmpty(); });
}

} // namespace

QStringList restoreLeftovers(const QString &folder)
{
    const platform::Result<std::vector<platform::FolderEntry>> listed = platform::listFolder(folder);
    return listed ? restoreIn(folder, namesOf(listed.value())).lines : QStringList();
}

std::vector<RowOutcome> carryOut(const std::vector<RenameWorkRow> &rows, const std::atomic<bool> &stop,
                                 const RunHooks &hooks)
{
    std::vector<RowOutcome> outcomes(rows.size());
    const StepFunction step = hooks.step ? hooks.step : StepFunction(renameNoReplace);
    // Every call of the run ends at its stop, but those that finish what a
    // chain or cycle began: only its quit ends them.
    const platform::filecalls::StopScope stopScope(std::function<bool()>(
        [&stop, quit = hooks.quit] { return t_finishing > 0 ? quit && quit->load() : stop.load(); }));

    // The folders in the order their first row comes.
    QList<QString> folders;
    QHash<QString, std::vector<Member>> byFolder;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString path = QDir::cleanPath(rows[i].path);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder =
            slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : path.left(slash));
        auto found = byFolder.find(folder);
        if (found == byFolder.end()) {
            folders.append(folder);
            found = byFolder.insert(folder, {});
        }
        found->push_back({int(i), platform::nativePath(path.mid(slash + 1))});
    }

    for (const QString &folder : folders) {
        const std::vector<Member> &members = byFolder[folder];
        const auto settleAll = [&](const QString &reason) {
            for (const Member &member : members) {
                outcomes[size_t(member.index)] = {false, reason};
                if (hooks.rowHandled)
                    hooks.rowHandled();
            }
        };
        if (stop) {
            settleAll(kStopped);
            continue;
        }
        platform::Result<std::vector<platform::FolderEntry>> listed = platform::listFolder(folder);
        if (!listed) {
            settleAll(folderError(listed.error(), folder));
            continue;
        }
        QSet<QByteArray> names = namesOf(listed.value());
        Restored restored;
        if (holdsAsideNames(names)) {
            restored = restoreIn(folder, names);
            const QStringList &lines = restored.lines;
            for (const QString &line : lines)
                if (hooks.say)
                    hooks.say(line);
            if (!lines.isEmpty()) {
                listed = platform::listFolder(folder);
                if (!listed) {
                    settleAll(folderError(listed.error(), folder));
                    continue;
                }
                names = namesOf(listed.value());
            }
        }
        FolderRun(folder, rows, outcomes, hooks, step).run(members, std::move(names), restored, stop);
    }
    return outcomes;
}

} // namespace renamer
