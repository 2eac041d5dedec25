#include "rename/renameplan.h"

#include "platform/filenames.h"
#include "platform/publisher.h"
#include "platform/workrecord.h"

#include "rename/namerules.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace renamer
{

namespace
{

const QString kListedAgain = QStringLiteral("The file is listed more than once");
const QString kNotFound = QStringLiteral("Not Found");
const QString kSameName = QStringLiteral("Another listed file is to get the same name");
const QString kNameTaken = QStringLiteral("A file of that name exists already");
const QString kStopped = QStringLiteral("Not renamed: the run was stopped");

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

bool sameFile(int folder, const QByteArray &a, const QByteArray &b)
{
    struct stat sa {
    };
    struct stat sb {
    };
    return fstatat(folder, a.constData(), &sa, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstatat(folder, b.constData(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// One move that never replaces, whatever the file system offers.
int moveOnce(int folder, const QByteArray &from, const QByteArray &to)
{
    return platform::renameNoReplace(folder, from, folder, to);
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

// The name a set-aside file had, and the token of its writer; empty when
// `name` is not of that form.
std::pair<QByteArray, QByteArray> asideParts(const QByteArray &name)
{
    const qsizetype at = name.lastIndexOf(kAsideTag);
    const QByteArray rest = at > 0 ? name.mid(at + kAsideTag.size()) : QByteArray();
    const QByteArray token = rest.left(16);
    const QByteArray tail = rest.mid(17);
    bool isHex = false;
    if (rest.size() < 18 || rest[16] != '-' || !platform::workrecord::isToken(token) || tail.size() > 8 ||
        (tail.toULong(&isHex, 16), !isHex))
        return {};
    return {name.left(at), token};
}

// Moves `from` to a fresh temporary name in the same folder; 0 or an errno.
int moveAside(const StepFunction &step, int folder, const QByteArray &from, QByteArray &temporary)
{
    int result = EEXIST;
    for (int attempt = 0; attempt < kTemporaryNameTries && result == EEXIST; ++attempt) {
        temporary = temporaryName(from);
        result = step(folder, from, temporary);
    }
    return result;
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
    default:
        return QString::fromLocal8Bit(strerror(error));
    }
}

} // namespace

int renameNoReplace(int folder, const QByteArray &from, const QByteArray &to)
{
    int result = moveOnce(folder, from, to);
    if (result != EEXIST || !sameFile(folder, from, to))
        return result;
    // Both names are one file: only the letter case changes on a file system
    // that ignores it. Through a temporary name, so the file is never lost.
    const platform::workrecord::HeldWork aside(folder);
    QByteArray temporary;
    result = moveAside(moveOnce, folder, from, temporary);
    if (result != 0)
        return result;
    result = moveOnce(folder, temporary, to);
    if (result != 0)
        moveOnce(folder, temporary, from);
    return result;
}

// ---- The run -----------------------------------------------------------------

namespace
{

struct Member {
    int index;       // in the run's rows
    QByteArray name; // in its folder
};

QSet<QByteArray> listFolder(int folder)
{
    const QList<QByteArray> names = platform::workrecord::namesIn(folder).value_or(QList<QByteArray>());
    return QSet<QByteArray>(names.cbegin(), names.cend());
}

// The rows of one folder, planned from one listing, then moved group by group.
class FolderRun
{
public:
    FolderRun(int folder, const std::vector<RenameWorkRow> &rows, std::vector<RowOutcome> &outcomes,
              const RunHooks &hooks, const StepFunction &step)
        : m_folder(folder), m_rows(rows), m_outcomes(outcomes), m_hooks(hooks), m_step(step)
    {
    }

    void run(const std::vector<Member> &members, const std::atomic<bool> &stop);

private:
    struct Move {
        int member;
        QByteArray from;
        QByteArray to;
    };

    void settle(int member, bool done, const QString &reason);
    void runGroup(const MoveGroup &group);
    void fail(const MoveGroup &group, const std::vector<Move> &moves, int failed, int error);

    int m_folder;
    const std::vector<RenameWorkRow> &m_rows;
    std::vector<RowOutcome> &m_outcomes;
    const RunHooks &m_hooks;
    const StepFunction &m_step;
    std::vector<Member> m_members;
    std::vector<PlanRow> m_plan;
    std::vector<bool> m_settled;
};

void FolderRun::settle(int member, bool done, const QString &reason)
{
    m_settled[size_t(member)] = true;
    m_outcomes[size_t(m_members[size_t(member)].index)] = {done, reason};
    if (m_hooks.rowHandled)
        m_hooks.rowHandled();
}

void FolderRun::run(const std::vector<Member> &members, const std::atomic<bool> &stop)
{
    m_members = members;
    m_settled.assign(members.size(), false);
    QSet<QByteArray> listing = listFolder(m_folder);
    m_plan.reserve(members.size());
    for (const Member &member : members) {
        const RenameWorkRow &row = m_rows[size_t(member.index)];
        // A file listed under another letter case than the folder holds
        // (a file system that ignores case) is still the file.
        struct stat st {
        };
        if (!listing.contains(member.name) && !member.name.isEmpty() &&
            fstatat(m_folder, member.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            listing.insert(member.name);
        m_plan.push_back({member.name, platform::nativePath(row.newName),
                          newNameProblem(platform::pathFromNative(member.name), row.newName)});
    }
    const FolderPlan plan = planFolder(m_plan, listing);
    for (size_t i = 0; i < members.size(); ++i) {
        if (!plan.refusals[i].isEmpty())
            settle(int(i), false, plan.refusals[i]);
        else if (plan.unchanged[i])
            settle(int(i), true, QString());
    }
    for (const MoveGroup &group : plan.groups) {
        if (stop) {
            for (int i : group.rows)
                settle(i, false, kStopped);
        } else {
            runGroup(group);
        }
    }
}

void FolderRun::runGroup(const MoveGroup &group)
{
    std::vector<Move> moves;
    size_t first = 0;
    QByteArray temporary;
    std::optional<platform::workrecord::HeldWork> aside;
    if (group.cycle) {
        aside.emplace(m_folder);
        const int i = group.rows.front();
        const int error = moveAside(m_step, m_folder, m_plan[size_t(i)].source, temporary);
        if (error != 0)
            return fail(group, moves, i, error);
        moves.push_back({i, m_plan[size_t(i)].source, temporary});
        first = 1;
    }
    for (size_t k = first; k < group.rows.size(); ++k) {
        const int i = group.rows[k];
        const int error = m_step(m_folder, m_plan[size_t(i)].source, m_plan[size_t(i)].target);
        if (error != 0)
            return fail(group, moves, i, error);
        moves.push_back({i, m_plan[size_t(i)].source, m_plan[size_t(i)].target});
    }
    if (group.cycle) {
        const int i = group.rows.front();
        const int error = m_step(m_folder, temporary, m_plan[size_t(i)].target);
        if (error != 0)
            return fail(group, moves, i, error);
    }
    for (int i : group.rows)
        settle(i, true, QString());
}

void FolderRun::fail(const MoveGroup &group, const std::vector<Move> &moves, int failed, int error)
{
    const QString failedName = platform::pathFromNative(m_plan[size_t(failed)].source);
    // The steps already taken go back, newest first, so every file of the
    // group has its old name again.
    for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
        const int undoError = m_step(m_folder, move->to, move->from);
        if (undoError == 0)
            continue;
        settle(move->member, false,
               QStringLiteral("Could not be given back its name \"%1\" after \"%2\" failed; it is now "
                              "named \"%3\": %4")
                   .arg(platform::pathFromNative(move->from), failedName, platform::pathFromNative(move->to),
                        stepError(undoError)));
    }
    for (int i : group.rows) {
        if (m_settled[size_t(i)])
            continue;
        if (i == failed)
            settle(i, false, stepError(error));
        else
            settle(i, false, QStringLiteral("Not renamed, as \"%1\" could not be renamed").arg(failedName));
    }
}

QString folderError(int error)
{
    return error == ENOENT ? kNotFound : QStringLiteral("The folder cannot be opened: ") + stepError(error);
}

} // namespace

QStringList restoreLeftovers(int folder, const QString &folderPath)
{
    QStringList lines;
    const QString shown = QDir::toNativeSeparators(folderPath);
    platform::workrecord::FolderWriters writers(folder);
    for (const QByteArray &name : listFolder(folder)) {
        const auto [original, token] = asideParts(name);
        if (original.isEmpty() || writers.writerOf(token) != platform::workrecord::Writer::Gone)
            continue;
        const QString left = platform::pathFromNative(name);
        const QString own = platform::pathFromNative(original);
        if (platform::renameNoReplace(folder, name, folder, original) == 0)
            lines << own + QStringLiteral(" in ") + shown +
                         QStringLiteral(" has its name back: an interrupted renaming had left it as ") + left;
        else
            lines << left + QStringLiteral(" in ") + shown +
                         QStringLiteral(" was left by an interrupted renaming and cannot get its name ") +
                         own + QStringLiteral(" back: that name is taken");
    }
    lines.sort();
    return lines;
}

std::vector<RowOutcome> carryOut(const std::vector<RenameWorkRow> &rows, const std::atomic<bool> &stop,
                                 const RunHooks &hooks)
{
    std::vector<RowOutcome> outcomes(rows.size());
    const StepFunction step = hooks.step ? hooks.step : StepFunction(renameNoReplace);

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
        const int fd = open(platform::nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            const QString reason = folderError(errno);
            for (const Member &member : members) {
                outcomes[size_t(member.index)] = {false, reason};
                if (hooks.rowHandled)
                    hooks.rowHandled();
            }
            continue;
        }
        for (const QString &line : restoreLeftovers(fd, folder))
            if (hooks.say)
                hooks.say(line);
        FolderRun(fd, rows, outcomes, hooks, step).run(members, stop);
        close(fd);
    }
    return outcomes;
}

} // namespace renamer
