#include "docmaker.h"
#include "leftoutfiles.h"
#include "lists/fileprobe.h"
#include "pagehelper/pagehelperpool.h"
#include "support/brokenreader.h"
#include "support/oddpdfs.h"
#include "support/pdfbombs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <future>
#include <gtest/gtest.h>

using namespace lists;
using docmaker::TiffPageSpec;

namespace
{

class FileProbe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(docmaker::makePdf(path("plain.pdf"), 12,
                                      {"Title One", "Subject One", "k1, k2", "Author One", "Creator One"}));
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Adds one file as the list does; answers the password questions in turn
    // (no value: cancel) and records them.
    std::optional<FileListRow> add(const QString &name, AddSource source = AddSource::FileDialogOrDrop,
                                   std::vector<std::optional<QString>> answers = {},
                                   LeftOut *leftOut = nullptr)
    {
        const PasswordAsker asker = [&, answers](const QString &fileName) -> std::optional<QString> {
            asked << fileName;
            const size_t i = size_t(asked.size() - 1);
            return i < answers.size() ? answers[i] : std::nullopt;
        };
        const QString root = source == AddSource::FolderLoad ? dir.path() : QString(noImportRoot);
        return finishRow(probeFile({path(name), name}, source), source, root, asker, {}, leftOut);
    }

    QTemporaryDir dir;
    QStringList asked;
};

} // namespace

TEST_F(FileProbe, PdfRowCarriesCountRangeAndDocumentInformation)
{
    const auto row = add("plain.pdf");
    ASSERT_TRUE(row);
    const auto &c = row->cells;
    EXPECT_EQ(c[NameCell], "plain.pdf");
    EXPECT_EQ(c[PageCountCell], "12");
    EXPECT_EQ(c[PageRangeCell], "1-12");
    EXPECT_EQ(c[UserPasswordCell], "");
    EXPECT_EQ(c[MasterPasswordCell], "");
    EXPECT_EQ(c[TitleCell], "Title One");
    EXPECT_EQ(c[SubjectCell], "Subject One");
    EXPECT_EQ(c[KeywordsCell], "k1,k2");
    EXPECT_EQ(c[AuthorCell], "Author One");
    EXPECT_EQ(c[FolderCell], QDir::toNativeSeparators(dir.path()));
    EXPECT_EQ(c[UnlockPasswordCell], "");
    EXPECT_EQ(c[IsPdfCell], "yes");
    EXPECT_EQ(c[AllPagesCell], "yes");
    EXPECT_EQ(c[ImportRootCell], noImportRoot);
    EXPECT_EQ(c[CreatorCell], "Creator One");
    EXPECT_EQ(c[UnusedCell], "");
    EXPECT_EQ(row->tag, tiledNo);
    EXPECT_TRUE(asked.isEmpty());

    const auto fromFolder = add("plain.pdf", AddSource::FolderLoad);
    ASSERT_TRUE(fromFolder);
    EXPECT_EQ(fromFolder->cells[CreatorCell], "") << "a folder load reads no creator";
    EXPECT_EQ(fromFolder->cells[ImportRootCell], dir.path());
}

TEST_F(FileProbe, TiffRowsCountEveryImageTiledOrNot)
{
    TiffPageSpec tagged;
    tagged.documentName = "Ledger";
    tagged.description = "Scanned ledger";
    ASSERT_TRUE(docmaker::makeTiff(path("five.tif"), {tagged, {}, {}, {}, {}}));
    std::vector<TiffPageSpec> tiled(5);
    for (auto &page : tiled)
        page.tiled = true;
    ASSERT_TRUE(docmaker::makeTiff(path("tiled.TIFF"), tiled));
    ASSERT_TRUE(docmaker::makeTiff(path("one.tif"), {TiffPageSpec{}}));

    const auto five = add("five.tif");
    ASSERT_TRUE(five);
    EXPECT_EQ(five->cells[PageCountCell], "5");
    EXPECT_EQ(five->cells[PageRangeCell], "1-5");
    EXPECT_EQ(five->cells[TitleCell], "Ledger");
    EXPECT_EQ(five->cells[SubjectCell], "Scanned ledger");
    EXPECT_EQ(five->cells[IsPdfCell], "no");
    EXPECT_EQ(five->tag, tiledNo);

    // Every page of a tiled file stays reachable: the count is not cut to 1.
    const auto tiledRow = add("tiled.TIFF");
    ASSERT_TRUE(tiledRow);
    EXPECT_EQ(tiledRow->cells[PageCountCell], "5");
    EXPECT_EQ(tiledRow->cells[PageRangeCell], "1-5");
    EXPECT_EQ(tiledRow->tag, tiledYes);

    const auto one = add("one.tif");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->cells[PageRangeCell], "1");
}

TEST_F(FileProbe, PicturesAreListedUnopenedWithOnePage)
{
    for (const char *name : {"missing.png", "a.JPE", "b.jpeg", "e.jfif"}) {
        const auto row = add(name, AddSource::FolderLoad);
        ASSERT_TRUE(row) << name;
        EXPECT_EQ(row->cells[PageCountCell], "1") << name;
        EXPECT_EQ(row->cells[PageRangeCell], "1") << name;
        EXPECT_EQ(row->cells[IsPdfCell], "no") << name;
        EXPECT_EQ(row->cells[AuthorCell], "") << name;
        EXPECT_EQ(row->tag, tiledNo) << name;
    }
}

// Every file the list does not take leaves one line that names it and says
// why in the user's words, and the reader is not blamed for it; what the
// list's own rules pass over leaves none.
TEST_F(FileProbe, EveryFileLeftOutGetsOneLineWithItsReason)
{
    const std::vector<leftout::LeftOutFile> files = leftout::files();
    for (const leftout::LeftOutFile &file : files) {
        if (file.make) {
            ASSERT_TRUE(file.make(path(file.name))) << file.name;
        }
    }
    for (const leftout::LeftOutFile &file : files)
        for (AddSource source : {AddSource::FileDialogOrDrop, AddSource::FolderLoad}) {
            SCOPED_TRACE(std::string(file.name) +
                         (source == AddSource::FolderLoad ? " by a folder load" : ""));
            const leftout::Outcome &expected =
                source == AddSource::FileDialogOrDrop ? file.fromDialog : file.fromFolder;
            LeftOut leftOut;
            const auto row = add(file.name, source, {}, &leftOut);
            EXPECT_EQ(bool(row), expected.kind == leftout::Outcome::Listed);
            EXPECT_EQ(leftOut.line.toStdString(), expected.line.toStdString());
            EXPECT_FALSE(leftOut.readerFailed);
        }
}

// A document that opens and whose page tree holds no page: one that says
// it holds none is listed by a folder load with one page and left out by the
// file dialog (and a drop) as having none; one that counts pages it does not
// hold is listed with them, as readers count them, either way.
TEST_F(FileProbe, APdfThatHoldsNoPageIsListedAsItsTreeCounts)
{
    for (const oddpdfs::OddPdf &pdf : oddpdfs::pagelessShapes()) {
        SCOPED_TRACE(pdf.name);
        ASSERT_TRUE(pdfbombs::save(path(pdf.name), pdf.bytes));
        const QString listed = QString::number(std::max(1, pdf.counted()));
        for (const AddSource source : {AddSource::FolderLoad, AddSource::FileDialogOrDrop}) {
            LeftOut leftOut;
            const auto row = add(pdf.name, source, {}, &leftOut);
            if (pdf.counted() == 0 && source == AddSource::FileDialogOrDrop) {
                EXPECT_FALSE(row);
                EXPECT_EQ(leftOut.line,
                          QString(pdf.name) + " could not be added to the list: it has no pages");
                continue;
            }
            ASSERT_TRUE(row) << leftOut.line.toStdString();
            EXPECT_EQ(row->cells[NameCell], pdf.name);
            EXPECT_EQ(row->cells[PageCountCell], listed);
            EXPECT_EQ(row->cells[PageRangeCell], listed == "1" ? listed : "1-" + listed);
            EXPECT_EQ(row->cells[IsPdfCell], "yes");
            EXPECT_FALSE(leftOut.readerFailed);
        }
    }
    EXPECT_TRUE(asked.isEmpty());
}

// The password question of a locked file can end without a row: no one to
// ask, the question given up, the file gone or turned into no document
// before it is asked. Each leaves its line.
TEST_F(FileProbe, ALockedFileWithoutItsPasswordLeavesItsLine)
{
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("locked.pdf"), "user", "owner", 256));
    const FileFacts locked = probeFile({path("locked.pdf"), "locked.pdf"}, AddSource::FileDialogOrDrop);
    ASSERT_TRUE(locked.locked) << locked.refusal.toStdString();
    const QString noPassword = "locked.pdf was not added to the list: no password was given";
    LeftOut leftOut;
    EXPECT_FALSE(finishRow(locked, AddSource::FileDialogOrDrop, {}, {}, {}, &leftOut)) << "no one to ask";
    EXPECT_EQ(leftOut.line, noPassword);
    EXPECT_FALSE(add("locked.pdf", AddSource::FileDialogOrDrop, {std::nullopt}, &leftOut)) << "given up";
    EXPECT_EQ(leftOut.line, noPassword);

    const PasswordAsker asker = [&](const QString &fileName) -> std::optional<QString> {
        asked << fileName;
        return QString("user");
    };
    ASSERT_TRUE(QFile::remove(path("locked.pdf")));
    asked.clear();
    EXPECT_FALSE(finishRow(locked, AddSource::FileDialogOrDrop, {}, asker, {}, &leftOut));
    EXPECT_EQ(leftOut.line, "locked.pdf could not be found");
    ASSERT_TRUE(QDir().mkdir(path("locked.pdf")));
    EXPECT_FALSE(finishRow(locked, AddSource::FileDialogOrDrop, {}, asker, {}, &leftOut));
    EXPECT_EQ(leftOut.line, "locked.pdf is a folder, not a document");
    EXPECT_TRUE(asked.isEmpty()) << "nothing is asked for a file that is gone";
    EXPECT_FALSE(leftOut.readerFailed);
}

TEST_F(FileProbe, DamagedButRepairablePdfsAreListed)
{
    QFile plain(path("plain.pdf"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    QByteArray bytes = plain.readAll();
    bytes.replace(bytes.lastIndexOf("xref"), 4, "xxxx");
    ASSERT_TRUE(docmaker::writeBytes(path("brokenxref.pdf"), bytes));
    const auto row = add("brokenxref.pdf");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->cells[PageCountCell], "12");
}

// Encrypted files of every kind ask before anything else is read of them; a
// wrong password asks again, cancel gives up on the file alone.
TEST_F(FileProbe, EncryptedPdfsAskForTheirPassword)
{
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("aes128.pdf"), "user", "owner", 128));
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("aes256.pdf"), "user", "owner", 256));
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("owneronly.pdf"), "", "owner", 256));
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("umlaut.pdf"), "Grüße", "owner", 256));

    for (const char *name : {"aes128.pdf", "aes256.pdf"}) {
        asked.clear();
        const auto row = add(name, AddSource::FileDialogOrDrop, {QString("wrong"), QString("user")});
        ASSERT_TRUE(row) << name;
        EXPECT_EQ(asked, (QStringList{name, name})) << name;
        EXPECT_EQ(row->cells[UnlockPasswordCell], "user") << name;
        EXPECT_EQ(row->cells[PageCountCell], "12") << name;
        EXPECT_EQ(row->cells[AuthorCell], "Author One") << name;
        EXPECT_EQ(row->cells[CreatorCell], "") << name << ": not read after an unlock";
        EXPECT_EQ(row->cells[IsPdfCell], "yes") << name;
    }

    asked.clear();
    EXPECT_FALSE(add("aes256.pdf", AddSource::FileDialogOrDrop, {std::nullopt}));
    EXPECT_EQ(asked.size(), 1);

    asked.clear();
    const auto ownerOnly = add("owneronly.pdf");
    ASSERT_TRUE(ownerOnly);
    EXPECT_TRUE(asked.isEmpty()) << "a file that opens without a password asks nothing";
    EXPECT_EQ(ownerOnly->cells[UnlockPasswordCell], "");
    EXPECT_EQ(ownerOnly->cells[CreatorCell], "Creator One");

    const auto umlaut = add("umlaut.pdf", AddSource::FolderLoad, {QString("Grüße")});
    ASSERT_TRUE(umlaut);
    EXPECT_EQ(umlaut->cells[UnlockPasswordCell], "Grüße");

    // A password with blanks is tried exactly as typed.
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("blanks.pdf"), " pw ", "owner", 256));
    asked.clear();
    EXPECT_TRUE(add("blanks.pdf", AddSource::FileDialogOrDrop, {QString("pw"), QString(" pw ")}));
    EXPECT_EQ(asked.size(), 2);
}

// An empty answer is not a password that opens the file: the question comes
// back, as after a wrong one.
TEST_F(FileProbe, AnEmptyPasswordAsksAgain)
{
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("locked.pdf"), "user", "owner", 256));
    const auto row =
        add("locked.pdf", AddSource::FileDialogOrDrop, {QString(""), QString(), QString("user")});
    ASSERT_TRUE(row);
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(row->cells[UnlockPasswordCell], "user");
}

// A PDF's row is made of what a page helper reads; a document that ends its
// helper is left out as damaged, and the next file is read by a fresh helper.
TEST_F(FileProbe, PdfsAreReadByAHelperWhoseDeathLeavesOnlyThatFileOut)
{
    platform::PageHelperPool fake({FOLVANE_FAKE_HELPER, 1, 1024});
    const PdfReader byFake{&fake, nullptr};
    // Not a PDF at all: only the helper's answer can give it a row.
    ASSERT_TRUE(docmaker::writeBytes(path("notes.pdf"), "not a document"));
    ASSERT_TRUE(docmaker::writeBytes(path("crash.pdf"), "ends its reader"));
    for (AddSource source : {AddSource::FileDialogOrDrop, AddSource::FolderLoad}) {
        const auto notes =
            finishRow(probeFile({path("notes.pdf"), "notes.pdf"}, source, byFake), source, {}, {}, byFake);
        ASSERT_TRUE(notes);
        EXPECT_EQ(notes->cells[TitleCell], "notes") << "the title the helper answered";
        EXPECT_EQ(notes->cells[PageCountCell], "1");
        EXPECT_EQ(notes->cells[IsPdfCell], "yes");

        const std::vector<int> before = fake.runningHelpers();
        ASSERT_EQ(before.size(), 1u);
        LeftOut leftOut;
        EXPECT_FALSE(finishRow(probeFile({path("crash.pdf"), "crash.pdf"}, source, byFake), source, {}, {},
                               byFake, &leftOut));
        EXPECT_EQ(leftOut.line, "crash.pdf could not be added to the list: it is damaged")
            << "a file its reader dies on is damaged, not the reader";
        EXPECT_FALSE(leftOut.readerFailed);
        const std::vector<int> after = fake.runningHelpers();
        EXPECT_EQ(std::count(after.begin(), after.end(), before.front()), 0)
            << "the helper that read it is gone";
        const auto next =
            finishRow(probeFile({path("notes.pdf"), "notes.pdf"}, source, byFake), source, {}, {}, byFake);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->cells[TitleCell], "notes");
        EXPECT_NE(fake.runningHelpers(), before) << "a fresh helper read the next file";
    }
}

// A page reader that fails itself is blamed in the line of the PDF it fails
// on, not the file, whether it fails when the PDF is first read or when its
// password is tried; once the load has given it up it is not asked, nor is a
// password asked for, even where a working reader would list the file.
TEST_F(FileProbe, AFailingPageReaderIsBlamedAndOnceGivenUpIsNotAsked)
{
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("locked.pdf"), "user", "owner", 256));
    platform::PageHelperPool working({platform::PageHelperPool::bundledProgram(), 1, 1024});
    const PdfReader byWorking{&working, nullptr};
    const FileFacts locked =
        probeFile({path("locked.pdf"), "locked.pdf"}, AddSource::FileDialogOrDrop, byWorking);
    ASSERT_TRUE(locked.locked);
    EXPECT_EQ(locked.reader, ReaderOutcome::Answered);
    const PasswordAsker asker = [&](const QString &fileName) -> std::optional<QString> {
        asked << fileName;
        return QString("user");
    };
    // A reader that fails, or is given up: both PDFs are left out, the
    // reader blamed, the password asked for only where the reader is asked.
    const auto blamesTheReader = [&](const PdfReader &reader, const QStringList &questions) {
        const FileFacts facts =
            probeFile({path("plain.pdf"), "plain.pdf"}, AddSource::FileDialogOrDrop, reader);
        EXPECT_FALSE(facts.accepted);
        EXPECT_EQ(facts.reader, ReaderOutcome::Failed);
        EXPECT_EQ(facts.refusal,
                  "plain.pdf could not be added to the list: the page reader of Folvane failed");
        asked.clear();
        LeftOut leftOut;
        EXPECT_FALSE(finishRow(locked, AddSource::FileDialogOrDrop, {}, asker, reader, &leftOut));
        EXPECT_TRUE(leftOut.readerFailed);
        EXPECT_EQ(leftOut.line,
                  "locked.pdf could not be added to the list: the page reader of Folvane failed");
        EXPECT_EQ(asked, questions);
    };
    for (const char *fault : testsupport::BrokenReader::faults) {
        SCOPED_TRACE(fault);
        const testsupport::BrokenReader broken(fault);
        ASSERT_TRUE(broken.ready());
        platform::PageHelperPool failing({FOLVANE_FAKE_HELPER, 1, 1024});
        blamesTheReader({&failing, nullptr}, {"locked.pdf"});
    }
    blamesTheReader({&working, nullptr, true}, {});
    // The same reader, not given up, lists both.
    EXPECT_TRUE(finishRow(probeFile({path("plain.pdf"), "plain.pdf"}, AddSource::FileDialogOrDrop, byWorking),
                          AddSource::FileDialogOrDrop, {}, asker, byWorking));
    LeftOut leftOut;
    EXPECT_TRUE(finishRow(locked, AddSource::FileDialogOrDrop, {}, asker, byWorking, &leftOut));
    EXPECT_FALSE(leftOut.readerFailed);
    EXPECT_TRUE(leftOut.line.isEmpty());
}

// The password of a locked PDF reaches its helper over the helper's pipe: it
// is on no helper's command line and in no helper's environment.
TEST_F(FileProbe, APasswordReachesTheHelperOnlyOverItsPipe)
{
    const QString password = QStringLiteral("pw-7Q3xZk");
    ASSERT_TRUE(docmaker::encryptPdf(path("plain.pdf"), path("locked.pdf"), password, "owner", 256));
    platform::PageHelperPool helpers({platform::PageHelperPool::bundledProgram(), 1, 1024});
    const PdfReader reader{&helpers, nullptr};
    const auto facts = probeFile({path("locked.pdf"), "locked.pdf"}, AddSource::FileDialogOrDrop, reader);
    ASSERT_TRUE(facts.locked);
    const auto row = finishRow(
        facts, AddSource::FileDialogOrDrop, {},
        [&](const QString &) { return std::optional<QString>(password); }, reader);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->cells[UnlockPasswordCell], password);
    EXPECT_EQ(row->cells[AuthorCell], "Author One");
    const std::vector<int> pids = helpers.runningHelpers();
    ASSERT_EQ(pids.size(), 1u);
    for (const char *part : {"cmdline", "environ"}) {
        QFile file(QStringLiteral("/proc/%1/%2").arg(pids.front()).arg(part));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << part;
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.isEmpty()) << part;
        EXPECT_FALSE(bytes.contains(password.toUtf8())) << part;
    }
}

TEST(FileOrder, IncomingFilesAreSortedByFullPath)
{
    std::vector<DropBufferRow> files{{"/f/z.pdf", "z.pdf"},
                                     {"/f/b.pdf", "b.pdf"},
                                     {"/f/a.tif", "a.tif"},
                                     {"/e/Y.png", "Y.png"},
                                     {"/f/B.pdf", "B.pdf"}};
    sortByPath(files);
    QStringList order;
    for (const auto &f : files)
        order << f.path;
    EXPECT_EQ(order, (QStringList{"/e/Y.png", "/f/a.tif", "/f/B.pdf", "/f/b.pdf", "/f/z.pdf"}));
}

// PDFs whose cross-reference tables claim thirty million objects, probed at
// once as a folder load probes them, under a budget of 1 GB for the
// application and its helpers: the process tree stays within it, none of them
// is listed, and a good file among them is.
TEST_F(FileProbe, DocumentsThatClaimMillionsOfObjectsAreProbedWithinTheBudget)
{
    constexpr qint64 budgetMb = 1024;
    qputenv("FOLVANE_MEMORY_BUDGET_MB", QByteArray::number(budgetMb));
    QStringList names;
    for (int i = 1; i <= 3; ++i) {
        names << QStringLiteral("objects-%1.pdf").arg(i);
        ASSERT_TRUE(pdfbombs::xrefSizeBomb(path(names.back()), 30000000));
    }
    names.insert(1, "plain.pdf");
    testsupport::TreePeak peak;
    std::vector<std::future<FileFacts>> probed;
    for (const QString &name : names)
        probed.push_back(std::async(std::launch::async, [this, name] {
            return probeFile({path(name), name}, AddSource::FolderLoad);
        }));
    for (size_t i = 0; i < probed.size(); ++i) {
        const QString &name = names[qsizetype(i)];
        SCOPED_TRACE(name.toStdString());
        const FileFacts facts = probed[i].get();
        EXPECT_EQ(facts.accepted, name == "plain.pdf");
        if (!facts.accepted) {
            EXPECT_EQ(facts.refusal.toStdString(),
                      (name + " could not be added to the list: it is too large to be read (it needs more "
                              "memory than a document may have)")
                          .toStdString());
        }
    }
    EXPECT_LT(peak.stop(), budgetMb);
}
