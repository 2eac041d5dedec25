// A writer tag names one process: its own, or one that runs, is not gone;
// one that ended is, also when its id is given to another process; a text
// that is no tag never is.

#include "platform/writeridentity.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(WriterIdentity, OnlyAProcessThatEndedIsGone)
{
    const QString own = platform::writerTag();
    ASSERT_TRUE(own.startsWith(QString::number(::getpid()) + "-")) << own.toStdString();
    const QString ended = testsupport::endedWriterTag();
    const QString running = testsupport::runningWriterTag();
    const QString ownId = QString::number(::getpid());
    const struct {
        const char *what;
        QString tag;
        bool gone;
    } cases[] = {
        {"this process", own, false},
        {"a process that runs", running, false},
        {"a process that ended", ended, true},
        {"this process's id with another start", ownId + "-1", true},
        {"nothing", "", false},
        {"a word", "notes", false},
        {"an id alone", ownId, false},
        {"an id and a dash", ownId + "-", false},
        {"a negative id", "-5-3", false},
        {"id zero", "0-5", false},
        {"an id past any", "99999999999-1", false},
        {"more after", own + "-x", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::writerGone(c.tag), c.gone) << c.tag.toStdString();
    }
}
