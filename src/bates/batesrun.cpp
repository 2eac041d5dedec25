/*
 * Checks whether a stamping run may start, then works through the listed files in order with one
 * running number. checkStart() returns the first refusal it meets and changes nothing;
 * batesprocessall() relies on its checks and repeats the one that can go stale, that a copy would
 * land on its own source. Both take the copy's path from outputPathFor(), so what was checked is
 * what gets written. Within the run, `number` is the one value carried from file to file: a
 * stamped file moves it on by its stamped pages, and a failed file leaves a status line and the
 * number unchanged.
 */
#include "bates/batesrun.h"

#include "bates/numbertext.h"
#include "bates/stamper.h"
#include "pdf/compress.h"
#include "platform/filecalls.h"
#include "platform/filenames.h"
#include "platform/publisher.h"
#include "run/runstate.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace bates
{

namespace
{

using platform::sameFile;

// The one place the folder setting is trimmed, so that the check before the run, the copies' paths
// and the run's stop scope all mean the same folder.
QString saveFolderOf(const BatesOptions &options)
{
    return options.mbsavein.trimmed();
}

} // namespace

QString outputPathFor(const BatesOptions &options, const BatesJob &job)
{
    // The source's own folder is dropped: /a/x.pdf saved to /out gives /out/x.pdf, and so does
    // /b/x.pdf, which is why checkStart() refuses equal names. With an empty save folder the path
    // would be relative to the working directory, so checkStart() has to pass first.
    return QDir(saveFolderOf(options)).filePath(QFileInfo(job.path).fileName());
}

QString failureLine(const QString &name, const QString &reason)
{
    return name + " could not be stamped: " + reason;
}

QString pageLeftOutLine(qint64 page, const QString &name)
{
    // The name goes in last, so a file name that itself contains "%2" is not taken for a
    // placeholder.
    return QStringLiteral("Page %1 of %2 cannot be found in the PDF and is left out of its stamped copy")
        .arg(page)
        .arg(name);
}

std::optional<StartRefusal> checkStart(const BatesOptions &options, const QString &startNumberText,
                                       const std::vector<BatesJob> &jobs)
{
    const QString folder = saveFolderOf(options);
    // An empty setting is not put to the file system; default facts stand in for the answer.
    const platform::PathFacts there = folder.isEmpty() ? platform::PathFacts() : platform::pathFacts(folder);
    // Tested ahead of isFolder, so that a folder that does not answer is named in the message
    // instead of getting the plain request to select one.
    if (there.unanswered)
        return StartRefusal{QStringLiteral("Please Select A Folder to Save the PDFs In\n\nThe folder %1 cannot be "
                                           "used: it stopped answering.")
                                .arg(platform::shownName(folder)),
                            QStringLiteral("Button2")};
    if (!there.isFolder)
        return StartRefusal{QStringLiteral("Please Select A Folder to Save the PDFs In"),
                            QStringLiteral("Button2")};
    // This looks at the field's text for emptiness alone; the run itself counts from
    // options.mbstartingno.
    if (startNumberText.trimmed().isEmpty())
        return StartRefusal{QStringLiteral("Please Enter the Starting Running Number"),
                            QStringLiteral("batesstartnumber")};
    // The prefix comes first: if both texts hold characters the font lacks, the message lists the
    // prefix's and the focus goes to batesprefix.
    for (const auto &[text, control] :
         {std::pair{options.mbprefix, "batesprefix"}, {options.mbsuffix, "batessuffix"}}) {
        const QString bad = unshowableCharacters(text);
        if (!bad.isEmpty())
            return StartRefusal{"The Bates number's font cannot show these characters: " + bad,
                                QString::fromLatin1(control)};
    }
    // Names are compared without their folders, since every copy lands in the same one. The
    // comparison is exact, letter case included.
    QHash<QString, QString> byName;
    for (const BatesJob &job : jobs) {
        const QString fileName = QFileInfo(job.path).fileName();
        if (byName.contains(fileName))
            return StartRefusal{"Two listed files are named " + platform::shownName(fileName) +
                                    ": their stamped copies would replace each other in the save folder",
                                QStringLiteral("bateslist")};
        byName.insert(fileName, job.path);
    }
    // Each file is looked at once: comparing every output with every listed
    // file would take seconds over a list of thousands.
    QHash<QPair<quint64, quint64>, QString> listed;
    // Files are keyed by device and inode, not by path text, so a listed file is recognised under
    // another spelling of its path. A file without an identity is passed over, and of two rows for
    // one file the first gives the path shown in the refusal.
    for (const BatesJob &job : jobs)
        if (const auto identity = platform::fileIdentity(job.path);
            identity && !listed.contains({identity->device, identity->inode}))
            listed.insert({identity->device, identity->inode}, job.path);
    for (const BatesJob &job : jobs) {
        const auto output = platform::fileIdentity(outputPathFor(options, job));
        // No identity for the output path is taken to mean that nothing stands there to be
        // replaced. With /a/x.pdf listed and /a as the save folder, the output is the listed file
        // itself, its identity is found below, and the start is refused.
        if (!output)
            continue;
        const auto replaced = listed.constFind({output->device, output->inode});
        if (replaced != listed.cend())
            return StartRefusal{"The stamped copy of " + platform::shownName(QFileInfo(job.path).fileName()) +
                                    " would replace the listed file " +
                                    platform::shownName(replaced.value()) +
                                    ": Please Select Another Folder to Save the PDFs In",
                                QStringLiteral("Button2")};
    }
    return std::nullopt;
}

void batesprocessall(const BatesOptions &options, const std::vector<BatesJob> &jobs, RunState &run,
                     const std::function<void()> &changed)
{
    // A call on a file that waits (platform/filecalls.h) ends with the run's
    // Stop or Quit; what the run writes into its folder only with a Quit.
    const platform::filecalls::StopScope stop(&run.stopFlag(), saveFolderOf(options));
    // `changed` may be an empty std::function, and calling one throws, so each report goes through
    // this test.
    const auto report = [&changed] {
        if (changed)
            changed();
    };
    // Declared outside the loop because it runs on across files: from 100, a file with 3 stamped
    // pages leaves 103 for the next one.
    qint64 number = options.mbstartingno;
    for (size_t j = 0; j < jobs.size(); ++j) {
        // Tested before the file is announced, so a stopped run shows no line for a file it did
        // not begin.
        if (run.stopRequested())
            break;
        const BatesJob &job = jobs[j];
        const QString name = job.name.isEmpty() ? QFileInfo(job.path).fileName() : job.name;
        // Rows are reported from 1: the first job, j = 0, sets 1.
        run.setnowvalue(qint64(j) + 1);
        run.prependtexttoadd("Now Adding Bates Numbering to " + name);
        report();
        // Gone since it was listed: said, and no number is used. One on a
        // share that stopped answering says so.
        if (const platform::PathFacts there = platform::pathFacts(job.path); !there.exists) {
            // Its copy was begun: the stop leaves it unwritten, with its line.
            if (there.stopped) {
                run.prependtexttoadd(failureLine(name, QStringLiteral("the run was stopped")));
                report();
                break;
            }
            run.prependtexttoadd(there.unanswered ? platform::unansweredFile(name).message
                                                  : platform::notFound(name));
            report();
            continue;
        }
        const QString output = outputPathFor(options, job);
        // The file listed may have been replaced since Start looked.
        if (sameFile(output, job.path)) {
            run.prependtexttoadd(failureLine(name, QStringLiteral("its copy would replace it")));
            report();
            continue;
        }
        // The stop flag goes along, so that a stop can also take effect inside a long document and
        // not just between files.
        const StampResult result =
            stampDocument(job.path, job.password, output, options, number, &run.stopFlag());
        if (const auto *stamped = std::get_if<Stamped>(&result)) {
            // A page that is not in the copy bears no number: the numbers
            // run on over the pages stamped, with no gap for it.
            number += stamped->pages;
            // With 3 pages stamped and 5 shown, pages 4 and 5 get a line each, while `number` has
            // moved on by 3.
            for (qint64 page = stamped->pages + 1; page <= stamped->shown; ++page) {
                run.prependtexttoadd(pageLeftOutLine(page, name));
                report();
            }
            if (!stamped->raisedTo.isEmpty()) {
                run.prependtexttoadd(qpdfencryptor::keptprotectionline(name, stamped->raisedTo));
                report();
            }
        } else {
            // `number` is left as it was, so the next file takes up the number this one would have
            // started with.
            const StampFailure &failed = std::get<StampFailure>(result);
            run.prependtexttoadd(platform::bytesNotRead(failed.kind)
                                     ? platform::couldNotBeRead(name, failed.reason)
                                     : failureLine(name, failed.reason));
            report();
        }
    }
    // The breaks above land here too, so this line also closes a stopped run.
    run.prependtexttoadd(QStringLiteral("All Done"));
    report();
}

} // namespace bates
