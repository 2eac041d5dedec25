// A file-size limit (ulimit -f) ends no process of a run: each program of
// ours takes a write past it as a write that fails, and the lines name the
// limit. This process keeps the signal as a program of another's would
// (its default, which ends the writer), so that the programs a run starts
// must each ignore it themselves; the rows are built so that only those
// programs write past the limit.

#include "hostile/runbench.h"
#include "support/qstringprint.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{

using runbench::RunKind;

// While it lives, files grow no larger than `bytes`, and SIGXFSZ ends the
// writer as it does by default.
class Limit
{
public:
    explicit Limit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~Limit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    Limit(const Limit &) = delete;
    Limit &operator=(const Limit &) = delete;

private:
    rlimit m_before{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

TEST(FileSizeLimit, APageOrAnOutputPastItIsSaidAsSuch)
{
    QTemporaryDir root;
    runbench::Bench bench(root.path());
    ASSERT_TRUE(bench.ready());
    bench.takeTemporaryFolder();
    ASSERT_TRUE(imagerunfixture::makeTextPdf(bench.in("book.pdf"), {"The first page", "The second page"}));
    const QString tmp = bench.folder("tmp");
    const struct {
        const char *name;
        RunKind run;
        rlim_t bytes;
        // The lines that must be there: each names the limit.
        QStringList expected;
    } cases[] = {
        // A page's picture (612 x 792 points at 72 dpi, 1.9 MB) is drawn by
        // the page helper into memory that is a file too.
        {"the page helper",
         RunKind::MergedTiff,
         1024 * 1024,
         {"Unable to Extract Page 1 of book.pdf: the page's picture grew past the file-size limit that Folvane "
          "was started with (1.0 MB)"}},
        {"the page helper, for the hot folder",
         RunKind::HotFolder,
         1024 * 1024,
         {"book.pdf cannot be converted: page 1 is too large to be rendered at 72 dpi: the page's picture "
          "grew past the file-size limit that Folvane was started with (1.0 MB). It stays in the Hot Folder."}},
        // The merged PDF is written by qf in the temporary folder.
        {"qf",
         RunKind::MergedPdf,
         4096,
         {"All.pdf could not be written: a file in the temporary folder " + tmp +
          " grew past the file-size limit that Folvane was started with (4.0 kB)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        {
            const Limit limit(c.bytes);
            lines = bench.run(c.run, {"book.pdf"});
        }
        const std::string said = lines.join(" | ").toStdString();
        for (const QString &line : c.expected)
            EXPECT_TRUE(lines.contains(line)) << said;
        EXPECT_TRUE(lines.filter("ended").isEmpty()) << said;
        EXPECT_EQ(bench.workFilesLeft(), QStringList()) << said;
    }
}
