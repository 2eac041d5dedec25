// The record the hot folder keeps across starts of the application of the
// PDFs it converted and left where they are.

#include "automator/keptrecord.h"
#include "lists/docmaker.h"
#include "platform/mounttable.h"
#include "platform/result.h"
#include "recordfaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

using namespace automator;

namespace
{

Candidate candidate(const QByteArray &hot, const QByteArray &name, qint64 size, qint64 mtimeNs, ino_t number)
{
    Candidate file;
    file.name = name;
    file.path = hot + '/' + name;
    file.signature.dev = 42;
    file.signature.ino = number;
    file.signature.size = size;
    file.signature.mtimeNs = mtimeNs;
    return file;
}

// A proof of its own for each name: the digests of `seed`.
KeptRecord::Proof proofOf(const QByteArray &seed, const QByteArray &tiffName = "t.tif")
{
    KeptRecord::Proof proof;
    proof.digest = QCryptographicHash::hash(seed, QCryptographicHash::Sha256);
    proof.tiffName = tiffName;
    proof.tiffSize = seed.size();
    proof.tiffDigest = QCryptographicHash::hash(seed + " tiff", QCryptographicHash::Sha256);
    return proof;
}

std::optional<KeptRecord::Left> leftOf(const KeptRecord &record, const Candidate &file)
{
    const std::optional<KeptRecord::Kept> kept = record.find(file);
    return kept ? std::optional(kept->left) : std::nullopt;
}

// A line as the record writes it, of `hot` and `name`.
QByteArray line(const QByteArray &word, qint64 order, const QByteArray &hot, const QByteArray &name)
{
    return word + ' ' + QByteArray::number(order) + " 10 20 30 " + hot + ' ' + name + ' ' +
           proofOf(name).digest.toHex() + ' ' + QByteArray::number(proofOf(name).tiffSize) + ' ' +
           proofOf(name).tiffDigest.toHex() + " t.tif\n";
}

QList<QByteArray> recordLines(const QString &file)
{
    QFile record(file);
    if (!record.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = record.readAll().split('\n');
    lines.removeIf([](const QByteArray &line) { return line.isEmpty() || line.startsWith('#'); });
    return lines;
}

} // namespace

// A file kept is found by the record of a later start as long as it stays as
// it was: its name, size and modification time, and its number where its hot
// folder lies on a disk that numbers its files (on a share, a file of the same
// name, size and time is taken for it). One gone from the hot folder, or
// changed, is forgotten, in the file too; what is left to do of a converted
// file is told apart from a file left alone; another hot folder's entries
// stay.
TEST(KeptRecord, AFileIsFoundAtALaterStartUntilItIsGoneOrChanged)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString file = root.filePath("data/kept");
    const QByteArray hot = QFile::encodeName(root.path());
    const bool numbered = platform::MountTable::read().pathStaysLocal(hot.toStdString());
    const Candidate a = candidate(hot, "a.pdf", 100, 1000, 7);
    const Candidate b = candidate(hot, "b b%.pdf", 200, 2000, 8);
    const Candidate c = candidate(hot, "c.pdf", 300, 3000, 9);
    const Candidate d = candidate(hot, "d - placed.pdf", 400, 4000, 10);
    const Candidate elsewhere = candidate("/elsewhere", "a.pdf", 100, 1000, 7);
    {
        KeptRecord first(hot, file);
        ASSERT_TRUE(first.load());
        first.keep(a, KeptRecord::Left::Alone, proofOf(a.name));
        first.keep(b, KeptRecord::Left::Alone, proofOf(b.name));
        first.keep(c, KeptRecord::Left::Converted, proofOf(c.name));
        first.keep(d, KeptRecord::Left::Placing, proofOf(d.name, "- %d.tif"));
        KeptRecord other("/elsewhere", file);
        ASSERT_TRUE(other.load());
        other.keep(elsewhere, KeptRecord::Left::Alone, proofOf(elsewhere.name));
    }

    KeptRecord second(hot, file);
    EXPECT_FALSE(second.loaded());
    ASSERT_TRUE(second.load());
    EXPECT_EQ(leftOf(second, a), KeptRecord::Left::Alone);
    EXPECT_EQ(leftOf(second, b), KeptRecord::Left::Alone);
    EXPECT_EQ(leftOf(second, c), KeptRecord::Left::Converted);
    // With what proves each file and its TIFF.
    const std::optional<KeptRecord::Kept> placed = second.find(d);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->left, KeptRecord::Left::Placing);
    EXPECT_EQ(placed->proof, proofOf(d.name, "- %d.tif"));
    ASSERT_TRUE(second.find(b));
    EXPECT_EQ(second.find(b)->proof, proofOf(b.name));
    // Another device number: the same file at another start.
    Candidate remounted = a;
    remounted.signature.dev = 43;
    EXPECT_EQ(leftOf(second, remounted), KeptRecord::Left::Alone);
    const struct {
        const char *what;
        qint64 size, mtimeNs;
        ino_t number;
        bool found;
    } changes[] = {
        {"another size", 101, 1000, 7, false},
        {"another time", 100, 1001, 7, false},
        {"another number", 100, 1000, 70, !numbered},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.what);
        EXPECT_EQ(
            second.find(candidate(hot, "a.pdf", change.size, change.mtimeNs, change.number)).has_value(),
            change.found);
    }
    EXPECT_FALSE(second.find(candidate(hot, "d.pdf", 100, 1000, 7)));

    // b changed, c and d went.
    second.keepOnly({a, candidate(hot, "b b%.pdf", 201, 2000, 8)});
    EXPECT_EQ(leftOf(second, a), KeptRecord::Left::Alone);
    EXPECT_FALSE(second.find(b));
    EXPECT_FALSE(second.find(c));
    EXPECT_EQ(recordLines(file).size(), 2);
    KeptRecord third(hot, file);
    ASSERT_TRUE(third.load());
    EXPECT_EQ(leftOf(third, a), KeptRecord::Left::Alone);
    EXPECT_FALSE(third.find(b));
    EXPECT_FALSE(third.find(c));
    third.forget(a);
    EXPECT_FALSE(third.find(a));
    KeptRecord elsewhereAgain("/elsewhere", file);
    ASSERT_TRUE(elsewhereAgain.load());
    EXPECT_EQ(leftOf(elsewhereAgain, elsewhere), KeptRecord::Left::Alone);
    EXPECT_EQ(recordLines(file).size(), 1);
}

// However many files every hot folder left, the record holds at most its
// bound of entries and of bytes: the oldest go first, whichever hot folder
// they are of, and the newest is kept. A record cut short (a crash, a full
// disk) is read up to its last whole line.
TEST(KeptRecord, HoldsAtMostItsBoundTheOldestGoingFirst)
{
    const struct {
        const char *what;
        int entries; // of another hot folder, the oldest first
        int nameBytes;
        int newestNameBytes;
        int leastLines; // kept with the newest
        // Those an earlier version kept by the clock, set back since, go
        // first all the same: the order they were kept tells, not a time.
        qint64 firstPlace;
    } rows[] = {
        {"entries", KeptRecord::kMostEntries, 10, 10, KeptRecord::kMostEntries, 1},
        {"bytes", 478, 2000, 20000, 465, 1},
        {"entries kept at a later time of the clock", KeptRecord::kMostEntries, 10, 10,
         KeptRecord::kMostEntries, 4102444800},
        {"entries at the end of the order", KeptRecord::kMostEntries, 10, 10, KeptRecord::kMostEntries,
         std::numeric_limits<qint64>::max() - KeptRecord::kMostEntries},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString file = root.filePath("kept");
        QByteArray text = "# a record\n";
        for (int n = 1; n <= row.entries; ++n)
            text += line("alone", row.firstPlace + n - 1, "/other",
                         QByteArray::number(n) + '-' + QByteArray(row.nameBytes, 'x'));
        ASSERT_LT(text.size(), KeptRecord::kMostBytes);
        text += line("alone", 99999, "/other", "cut-short").chopped(1); // no line end
        ASSERT_TRUE(docmaker::writeBytes(file, text));

        KeptRecord record("/hot", file);
        ASSERT_TRUE(record.load());
        const Candidate newest = candidate("/hot", QByteArray(row.newestNameBytes, 'n'), 1, 2, 3);
        record.keep(newest, KeptRecord::Left::Alone, proofOf(newest.name));

        const QList<QByteArray> lines = recordLines(file);
        EXPECT_LE(lines.size(), KeptRecord::kMostEntries);
        EXPECT_GE(lines.size(), row.leastLines);
        EXPECT_LE(QFileInfo(file).size(), KeptRecord::kMostBytes);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.back().contains(" /hot " + newest.name + ' '));
        EXPECT_FALSE(lines.front().contains(" /other 1-")) << "the oldest went";
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                                 [](const QByteArray &line) { return line.contains("cut-short"); }));
        // Each line of eleven fields, which the version before passes over
        // (it reads seven), the first a word, the second a number.
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            ASSERT_EQ(fields.size(), 11) << line.constData();
            EXPECT_TRUE(fields[0] == "alone" || fields[0] == "converted") << line.constData();
            bool number = false;
            fields[1].toLongLong(&number);
            EXPECT_TRUE(number) << line.constData();
        }
        KeptRecord again("/hot", file);
        ASSERT_TRUE(again.load());
        EXPECT_EQ(leftOf(again, newest), KeptRecord::Left::Alone);
        // The next one kept comes after it, the earliest going.
        const Candidate next = candidate("/hot", "next", 1, 2, 3);
        again.keep(next, KeptRecord::Left::Converted, proofOf(next.name));
        const QList<QByteArray> after = recordLines(file);
        ASSERT_FALSE(after.isEmpty());
        EXPECT_TRUE(after.back().contains(" /hot next "));
        KeptRecord third("/hot", file);
        ASSERT_TRUE(third.load());
        EXPECT_EQ(leftOf(third, newest), KeptRecord::Left::Alone);
        EXPECT_EQ(leftOf(third, next), KeptRecord::Left::Converted);
    }
}

// A line of the version before holds nothing that proves its file: its
// name, size and time may stand for another PDF put in its place. It is
// passed over, as is a line whose digest is no digest, and is gone once the
// record is written; the lines of this version beside it are read.
TEST(KeptRecord, ALineWithoutItsProofIsPassedOver)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString file = root.filePath("kept");
    const QByteArray proven = line("converted", 3, "/hot", "proven.pdf");
    QByteArray badDigest = line("converted", 4, "/hot", "bad.pdf");
    badDigest.replace(proofOf("bad.pdf").digest.toHex(), "xyz");
    ASSERT_TRUE(docmaker::writeBytes(file, "# a record\n"
                                           "converted 1 10 20 30 /hot old.pdf\n"
                                           "alone 2 10 20 30 /hot old-alone.pdf\n" +
                                               proven + badDigest));
    KeptRecord record("/hot", file);
    ASSERT_TRUE(record.load());
    for (const char *name : {"old.pdf", "old-alone.pdf", "bad.pdf"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(record.find(candidate("/hot", name, 10, 20, 30)));
    }
    ASSERT_TRUE(record.find(candidate("/hot", "proven.pdf", 10, 20, 30)));
    EXPECT_EQ(record.find(candidate("/hot", "proven.pdf", 10, 20, 30))->proof, proofOf("proven.pdf"));
    ASSERT_TRUE(
        record.keep(candidate("/hot", "new.pdf", 1, 2, 3), KeptRecord::Left::Converted, proofOf("new.pdf")));
    const QList<QByteArray> lines = recordLines(file);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0] + '\n', proven);
    EXPECT_TRUE(lines[1].contains(" /hot new.pdf "));
}

// A record that cannot be read (no permission to read it, a symbolic link, a
// folder or a pipe under its name, a file where its folder should be) is
// not one that is not there yet: nothing is known of it, it is never written
// over, and the failure says why. Only a record that is not there is empty.
TEST(KeptRecord, ARecordThatCannotBeReadIsNeverWrittenOver)
{
    struct Row {
        QString what;
        std::optional<RecordFault> fault; // none: its folder is a file
        QString why;
    };
    QList<Row> rows;
    for (const RecordFaultRow &fault : kRecordFaults)
        rows.append({fault.what, fault.fault, fault.why});
    rows.append({"a file where its folder should be", std::nullopt,
                 platform::inSentence(QString::fromLocal8Bit(std::strerror(ENOTDIR)))});
    const Candidate a = candidate("/hot", "a.pdf", 100, 1000, 7);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what.toStdString());
        if (row.fault && !canPut(*row.fault))
            continue;
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QString file = root.filePath("hotfolder-kept");
        {
            KeptRecord first("/hot", file);
            ASSERT_TRUE(first.load()) << "not there yet";
            EXPECT_TRUE(first.keep(a, KeptRecord::Left::Converted, proofOf(a.name)));
        }
        std::optional<RefusingShare> share;
        if (row.fault) {
            ASSERT_TRUE(putInPlaceOfRecord(file, *row.fault));
            if (row.fault == RecordFault::NoPermissionOfTheShare)
                share.emplace(recordRefused());
        } else {
            ASSERT_TRUE(QFile::rename(file, root.filePath("folder")));
            file = root.filePath("folder/hotfolder-kept");
        }
        const QStringList before = whatStands(row.fault ? file : root.filePath("folder"));

        KeptRecord second("/hot", file);
        const platform::Status loaded = second.load();
        EXPECT_FALSE(loaded);
        EXPECT_EQ(loaded.kind(), platform::ErrorKind::Unreadable);
        EXPECT_EQ(loaded.message(), row.why);
        EXPECT_FALSE(second.loaded());
        EXPECT_FALSE(second.find(a));
        const platform::Status kept =
            second.keep(candidate("/hot", "b.pdf", 1, 2, 3), KeptRecord::Left::Alone, proofOf("b.pdf"));
        EXPECT_FALSE(kept);
        EXPECT_EQ(kept.message(), loaded.message());
        EXPECT_EQ(whatStands(row.fault ? file : root.filePath("folder")), before) << "not written over";
        share.reset();
        clearRecord(file);
    }
}
