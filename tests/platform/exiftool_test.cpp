#include "platform/exiftool.h"

#include "lists/docmaker.h"
#include "platform/filenames.h"
#include "support/testsupport.h"

#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using platform::ErrorKind;
using platform::ExifTool;

namespace
{

QString tagOf(const QString &path, const QString &tag)
{
    const auto r = testsupport::runTool("exiftool", {"-s3", "-" + tag, path});
    return QString::fromUtf8(r.standardOutput).trimmed();
}

} // namespace

namespace
{
// A shell script standing in for exiftool; empty when it cannot be made.
QString scriptIn(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    QFile script(dir.filePath(name));
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body + '\n') < 0)
        return {};
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script.fileName();
}
} // namespace

TEST(ExifTool, TheBuildPutsItInTheResources)
{
    EXPECT_FALSE(ExifTool::bundledProgram().isEmpty());
}

TEST(ExifTool, OneProcessAnswersCommandAfterCommandWithTheirStatus)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("a.jpg");
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(picture, "JPEG"));
    ExifTool tool;
    ASSERT_TRUE(tool.available());
    const auto version = tool.run({"-ver"});
    ASSERT_TRUE(version.ok()) << version.message().toStdString();
    EXPECT_FALSE(version.value().trimmed().isEmpty());

    // A line end in a value cannot start an option of its own.
    const auto set =
        tool.run({"-overwrite_original", "-artist=Pat\n-all=", "-copyright=(c) \"Us\""}, {picture});
    ASSERT_TRUE(set.ok()) << set.message().toStdString();
    EXPECT_EQ(tagOf(picture, "Artist"), "Pat -all=");
    EXPECT_EQ(tagOf(picture, "Copyright"), "(c) \"Us\"");
    EXPECT_FALSE(QFile::exists(picture + "_original"));

    const auto missing = tool.run({"-artist=x"}, {dir.filePath("none.jpg")});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.kind(), ErrorKind::WriteFailed);
    EXPECT_TRUE(missing.message().contains("not found", Qt::CaseInsensitive))
        << missing.message().toStdString();
    // The process goes on serving after a failed command.
    EXPECT_TRUE(tool.run({"-ver"}).ok());
}

TEST(ExifTool, APathWithALineEndRunsOnItsOwnArgumentList)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("two\nlines.jpg");
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(picture, "JPEG"));
    ExifTool tool;
    ASSERT_TRUE(tool.run({"-overwrite_original", "-artist=Lee"}, {picture}).ok());
    EXPECT_EQ(tagOf(picture, "Artist"), "Lee");
}

// A command is given work, not time: a program that sleeps on it without
// any work is stuck, and one that works past the command's share is ended;
// either is killed, and the next command starts it afresh.
TEST(ExifTool, AProgramThatDoesNotAnswerIsKilledAndAMissingOneIsSaidSo)
{
    qputenv("FOLVANE_STUCK_MS", "300");
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_STUCK_MS"); });
    QTemporaryDir dir;
    const struct {
        const char *name;
        const char *body;
        const char *said;
    } cases[] = {
        {"hang", "exec cat >/dev/null", "exiftool stopped working"},
        {"spin", "while :; do :; done", "exiftool worked longer than it may and was ended"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = scriptIn(dir, c.name, c.body);
        ASSERT_FALSE(program.isEmpty());
        ExifTool silent(program, 0.3);
        const auto first = silent.run({"-ver"});
        ASSERT_FALSE(first.ok());
        EXPECT_EQ(first.message(), c.said);
        EXPECT_FALSE(silent.run({"-ver"}).ok()); // started afresh, and killed again
    }

    std::atomic<bool> abandon{true};
    ExifTool abandoned(dir.filePath("hang"), 60);
    abandoned.setAbandon(&abandon);
    EXPECT_EQ(abandoned.run({"-ver"}).kind(), ErrorKind::Stopped);

    EXPECT_EQ(ExifTool(QString()).run({"-ver"}).kind(), ErrorKind::NotFound);
}

// A program that answers without end is ended at its limit, on both routes:
// the one kept running and the one started for a single command.
TEST(ExifTool, AProgramThatSaysWithoutEndIsEnded)
{
    QTemporaryDir dir;
    const QString chatty = scriptIn(dir, "chatty", "exec yes");
    ASSERT_FALSE(chatty.isEmpty());
    // Bounded by what it may say, so by the work of saying and reading it:
    // processor time, which a busy machine does not stretch as the clock.
    const auto spent = [] {
        return testsupport::processCpuSeconds(int(::getpid())) + testsupport::childrenCpuSeconds({});
    };
    const double before = spent();
    {
        ExifTool tool(chatty, 60000);
        const auto kept = tool.run({"-ver"});
        ASSERT_FALSE(kept.ok());
        EXPECT_EQ(kept.message(), "exiftool said more than it may and was ended");
        // The same on the route of its own (a path with a line end).
        const auto alone = tool.run({"-ver"}, {dir.filePath("two\nlines.jpg")});
        ASSERT_FALSE(alone.ok());
        EXPECT_EQ(alone.message(), "exiftool said more than it may and was ended");
    }
    EXPECT_LT(spent() - before, 30);
}

TEST(ExifTool, ValuesArriveExactlyOnEitherRoute)
{
    QTemporaryDir dir;
    // Standard input, where exiftool drops a space after "=", and an argument
    // list of its own (a path with a line end).
    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b\nc.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        const QString picture = dir.filePath(name);
        ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(picture, "JPEG"));
        ExifTool tool;
        ASSERT_TRUE(tool.run({"-overwrite_original", "-artist=  two spaces", "-xmp:title= ", "-copyright=x"},
                             {picture})
                        .ok());
        const auto r = testsupport::runTool("exiftool", {"-b", "-Artist", picture});
        EXPECT_EQ(r.standardOutput, QByteArray("  two spaces"));
        EXPECT_EQ(testsupport::runTool("exiftool", {"-b", "-XMP:Title", picture}).standardOutput,
                  QByteArray(" "));
        EXPECT_EQ(tagOf(picture, "Copyright"), "x");
    }
}

// A name that is not UTF-8 reaches exiftool as its bytes, on standard input
// and on an argument list of its own alike.
TEST(ExifTool, NamesThatAreNotUtf8ArriveAsTheirBytes)
{
    QTemporaryDir dir;
    const auto removed = qScopeGuard([&] { testsupport::removeAll(dir.path()); });
    for (const QByteArray &name : {QByteArray("r\xE9sum\xE9.jpg"), QByteArray("b\n\xE9t\xE9.jpg")}) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QString plain = dir.filePath("plain.jpg");
        ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(plain, "JPEG"));
        const QByteArray bytes = platform::nativePath(dir.path()) + '/' + name;
        ASSERT_EQ(::rename(platform::nativePath(plain).constData(), bytes.constData()), 0);
        const QString picture = platform::pathFromNative(bytes);
        ExifTool tool;
        const auto set = tool.run({"-overwrite_original", "-artist=Lee"}, {picture});
        ASSERT_TRUE(set.ok()) << set.message().toStdString();
        EXPECT_EQ(tagOf(picture, "Artist"), "Lee");
        EXPECT_TRUE(platform::isRegularFile(picture));
    }
}

// A write counts only when exiftool says the file was written: on either
// route, a program that ends well but says something else, or gives no
// summary, wrote nothing that can be trusted, and says so in the user's
// words; exiftool's own answer, updated or unchanged, counts.
TEST(ExifTool, AWriteCountsOnlyWhenExiftoolSaysTheFileWasWritten)
{
    QTemporaryDir dir;
    // Kept running, it answers every command with `answer` and its marker;
    // started for one command, it prints `answer` and ends with status 0.
    const auto standIn = [&](const QString &name, const QByteArray &answer) {
        return scriptIn(dir, name,
                        "if [ \"$1\" != -stay_open ]; then printf '" + answer +
                            "\\n'; exit 0; fi\n"
                            "while read -r line; do case \"$line\" in -execute*) printf '" +
                            answer + "\\n{ready%s}\\n' \"${line#-execute}\";; esac; done");
    };
    const QString lying = standIn("lying", "done");
    const QString silent = standIn("silent", "0");
    ASSERT_FALSE(lying.isEmpty());
    ASSERT_FALSE(silent.isEmpty());
    for (const QString &name : {QStringLiteral("a.jpg"), QStringLiteral("b\nc.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        const QString picture = dir.filePath(name);
        ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(picture, "JPEG"));
        for (const QString &program : {lying, silent}) {
            ExifTool tool(program);
            const auto written = tool.write({"-overwrite_original", "-artist=Lee"}, {picture});
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.kind(), ErrorKind::WriteFailed);
            EXPECT_EQ(written.message(), "the metadata could not be written");
        }
        ExifTool tool;
        const auto updated = tool.write({"-overwrite_original", "-artist=Lee"}, {picture});
        EXPECT_TRUE(updated.ok()) << updated.message().toStdString();
        const auto unchanged = tool.write({"-overwrite_original", "-artist=Lee"}, {picture});
        EXPECT_TRUE(unchanged.ok()) << unchanged.message().toStdString();
        EXPECT_EQ(tagOf(picture, "Artist"), "Lee");
        // exiftool's own complaint stays its own.
        const auto missing = tool.write({"-artist=x"}, {dir.filePath("none.jpg")});
        ASSERT_FALSE(missing.ok());
        EXPECT_TRUE(missing.message().contains("not found", Qt::CaseInsensitive))
            << missing.message().toStdString();
    }
}

// A command whose exiftool passes its bound of memory ends with the words
// that say so, whichever route it takes, and the next command has a fresh
// exiftool.
TEST(ExifTool, ACommandPastItsMemoryEndsWithTheWordsThatSaySo)
{
    QTemporaryDir dir;
    qputenv("FOLVANE_EXIFTOOL_MEMORY_MB", "300");
    const auto unset = qScopeGuard([] { qunsetenv("FOLVANE_EXIFTOOL_MEMORY_MB"); });
    ExifTool tool;
    for (const char *name : {"loop.tif", "lo\nop.tif"}) {
        SCOPED_TRACE(name);
        const QString looped = dir.filePath(name), picture = dir.filePath("a.jpg");
        QFile file(looped);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(docmaker::exifLoopingBackTiff()) > 0);
        file.close();
        ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(picture, "JPEG"));
        const auto copied =
            tool.write({"-TagsFromFile"}, {looped, "-exif:all", "-overwrite_original_in_place", picture});
        ASSERT_FALSE(copied.ok());
        EXPECT_EQ(copied.message(), "exiftool took more memory than it may and was ended");
        const auto next = tool.write({"-overwrite_original", "-artist=Lee"}, {picture});
        EXPECT_TRUE(next.ok()) << next.message().toStdString();
        EXPECT_EQ(tagOf(picture, "Artist"), "Lee");
    }
}
