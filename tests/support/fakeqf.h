#pragma once
// A bundle whose qf is a shell script standing in front of the real one, for
// as long as the object lives: FOLVANE_BUNDLE_DIR names it, and is set back
// afterwards. The script's body runs first, with the real program's path in
// $REAL and qf's arguments in "$@"; a body that does not end the script hands
// over to the real qf with the same arguments and standard input.

#include "pagehelper/pagehelperpool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace testsupport
{

// What a lying qf (FakeQf::lyingAbout) leaves of the file it wrote, "$f":
// nothing, its first half, or a sound PDF without its last page (the file
// must have two pages at least).
struct QfLie {
    const char *what;
    const char *body;
};
inline constexpr QfLie kQfLies[] = {
    {"it wrote nothing", ": > \"$f\""},
    {"it cut the file short", "truncate -s $(($(stat -c %s \"$f\") / 2)) \"$f\""},
    {"it left the last page out",
     "qpdf --empty --pages \"$f\" 1-r2 -- \"$f.short\" && cat \"$f.short\" > \"$f\"; rm -f \"$f.short\""},
};

class FakeQf
{
public:
    explicit FakeQf(const QByteArray &body) : m_previous(qgetenv("FOLVANE_BUNDLE_DIR"))
    {
        // The runs' page readers take their program from the bundle at first
        // use; they start from the real one before the bundle is swapped.
        platform::PageHelperPool::forRuns();
        const QString real = QDir(QString::fromLocal8Bit(m_previous)).filePath("Contents/Resources/qf");
        QDir(m_bundle.path()).mkpath("Contents/Resources");
        QFile script(QDir(m_bundle.path()).filePath("Contents/Resources/qf"));
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\nREAL='" + QFile::encodeName(real) + "'\n" + body +
                         "\nexec \"$REAL\" \"$@\"\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("FOLVANE_BUNDLE_DIR", QFile::encodeName(m_bundle.path()));
    }
    ~FakeQf() { qputenv("FOLVANE_BUNDLE_DIR", m_previous); }
    FakeQf(const FakeQf &) = delete;
    FakeQf &operator=(const FakeQf &) = delete;

    // Shell lines that run `body` for the jobs of one task only ("optimize",
    // "stamp" ...): the others, such as the copy a rewrite that failed falls
    // back on, go to the real qf.
    static QByteArray forTask(const QByteArray &task, const QByteArray &body)
    {
        return "if [ \"$2\" = " + task + " ]; then\n" + body + "\nfi";
    }

    // Shell lines that run `body` the first time they are reached only, which
    // a file beside the script remembers.
    static QByteArray onFirst(const QByteArray &body)
    {
        return "if [ ! -e \"$(dirname \"$0\")/first\" ]; then\n  : > \"$(dirname \"$0\")/first\"\n  " + body +
               "\nfi";
    }

    // Shell lines for a qf that lies: the real qf does each job, and where it
    // answered success ("result smaller") and the shell condition `when`
    // holds, `lie` runs on the file it wrote ("$f") before the answer
    // reaches the application. In `when`, $n counts the successes so far
    // (of a session, or of this one job) and "$@" is the command line. A
    // job's file is the one after --output; a session's jobs (one after
    // another) write hidden work files in `folder` or in the temporary
    // folder, where the publisher writes outputs, each of which is "$f".
    static QByteArray lyingAbout(const QString &folder, const QByteArray &lie,
                                 const QByteArray &when = "true")
    {
        return "lie() {\n  f=$1\n  [ -f \"$f\" ] || return 0\n  " + lie +
               "\n}\n"
               "if [ \"$2\" = serve ]; then\n"
               "  \"$REAL\" \"$@\" | { n=0; while IFS= read -r line; do\n"
               "    if [ \"$line\" = 'result smaller' ]; then\n"
               "      n=$((n + 1))\n"
               "      if " +
               when + "; then for w in '" + QFile::encodeName(folder) + "'/.folvane-* '" +
               QFile::encodeName(QDir::tempPath()) + "'/.folvane-*; do lie \"$w\"; done; fi\n"
               "    fi\n"
               "    printf '%s\\n' \"$line\"\n"
               "  done; }\n"
               "  exit 0\n"
               "fi\n"
               "out=$(printf '%s\\n' \"$@\" | sed -n '/^--output$/{n;p;}')\n"
               "\"$REAL\" \"$@\"\n"
               "rc=$?\n"
               "n=1\n"
               "if [ $rc -eq 0 ] && " +
               when +
               "; then lie \"$out\"; fi\n"
               "exit $rc";
    }

    // Shell lines that add a line to a file beside the script each time they
    // run, then run `body`: put where a qf meets a file, they count the qf
    // started for it (timesNoted()), and a stuck one's stretches.
    static QByteArray noted(const QByteArray &body = {})
    {
        return "echo >> \"$(dirname \"$0\")/noted\"\n" + body;
    }
    int timesNoted() const { return linesIn("noted"); }

    // The whole lines the script has written into a file beside it so far (0
    // while there is no such file): the shell makes the file before it
    // writes the line, so a file that is there may hold nothing yet.
    int linesIn(const QString &name) const
    {
        QFile written(file(name));
        return written.open(QIODevice::ReadOnly) ? int(written.readAll().count('\n')) : 0;
    }

    // A file beside the script (in "$(dirname \"$0\")") for it to write into.
    QString file(const QString &name) const
    {
        return QDir(m_bundle.path()).filePath("Contents/Resources/" + name);
    }

private:
    QByteArray m_previous;
    QTemporaryDir m_bundle;
};

} // namespace testsupport
