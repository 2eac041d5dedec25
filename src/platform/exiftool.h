#pragma once
// exiftool, the metadata program the application carries in its resources
// ("exiftool/exiftool", which the build links to Debian's exiftool).
//
// One ExifTool keeps one exiftool process open ("-stay_open True -@ -") and
// sends it each command as arguments on standard input, one a line, so user
// text never reaches a command line. Each command is ended by "-echo3
// ${status}" and "-execute<n>", so its exit status is read. A command that
// spends more processor time than it is given, that is stuck (sleeps without
// any work for long, platform/childwork.h), or whose run is abandoned, kills
// the process; the next command starts a fresh one. So does one that takes
// more memory than memoryBytes(). A busy machine only makes a command slower.
//
// Threads: an ExifTool belongs to the thread that made it (a run makes its own
// on its worker thread). Nothing throws; the destructor ends the process.

#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

namespace platform
{
class ChildProgram;

class ExifTool
{
public:
    // The program in the application's resources, or an empty text when it is
    // not there.
    static QString bundledProgram();

    explicit ExifTool(QString program = bundledProgram(), double cpuSeconds = 60);
    ~ExifTool();
    ExifTool(const ExifTool &) = delete;
    ExifTool &operator=(const ExifTool &) = delete;

    bool available() const { return !m_program.isEmpty(); }
    // The address space exiftool may map: a file whose directories lead
    // back to themselves has it take more and more, and past this bound it
    // ends, and the next command starts a fresh one. 1 GB, far above what a
    // real picture's metadata takes; tests set it with
    // FOLVANE_EXIFTOOL_MEMORY_MB.
    static qint64 memoryBytes();
    void setAbandon(const std::atomic<bool> *abandon) { m_abandon = abandon; }

    // Runs one command: the options (such as "-artist=" + a name, or
    // "-overwrite_original") and then the files (paths, and fixed arguments
    // that must stand among them, passed as they are). A line end inside an option's
    // value becomes a space, since on standard input it would start a new
    // option. A file path holding a line end cannot go on standard input at
    // all: such a command runs as a program of its own with an argument list.
    // Either way a path arrives as its bytes, a name that is not UTF-8 too.
    // Gives exiftool's standard output; an exit status other than 0 is a
    // failure (WriteFailed) that carries the output's last error line, or the
    // status where there is none.
    Result<QByteArray> run(const QStringList &options, const QStringList &files = {});
    // Runs a command that writes into a file, as run() does. It succeeded
    // only when the status is 0 and exiftool's summary says the file was
    // updated (or already held what was asked): a program that ends well
    // but says something else wrote nothing that can be trusted. A failure
    // without exiftool's own error line says "the metadata could not be
    // written".
    Result<QByteArray> write(const QStringList &options, const QStringList &files);

    // A value as it may go on standard input.
    static QString oneLine(const QString &value);

private:
    bool ensureStarted();
    void stop();
    Result<QByteArray> execute(const QStringList &options, const QStringList &files, bool writes);
    Result<QByteArray> runOnce(const QStringList &arguments, bool writes);

    QString m_program;
    double m_cpuSeconds; // for each command
    const std::atomic<bool> *m_abandon = nullptr;
    std::unique_ptr<ChildProgram> m_process; // what it says is read up to a limit per command
    int m_command = 0;
};

} // namespace platform
