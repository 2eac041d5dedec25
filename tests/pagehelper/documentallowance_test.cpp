// What a helper may spend on a document follows what the document holds: the
// pages its tree counts and the objects its table lists, read before its
// pages are, whatever was read before it. The processor time left to the
// helper once it has read a long document shows it.

#include "pagehelper/pagehelperpool.h"
#include "support/longpdf.h"
#include "support/testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The helper's soft limit of processor seconds less what it has spent.
double secondsLeft(int pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression("^Max cpu time\\s+(\\d+)", QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(limits.readAll()));
    return m.hasMatch() ? m.captured(1).toDouble() - testsupport::processCpuSeconds(pid) : -1;
}

} // namespace

TEST(DocumentAllowance, GrowsWithThePagesAndObjectsADocumentHolds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shortPdf = dir.filePath("short.pdf"), longPdf = dir.filePath("long.pdf");
    ASSERT_TRUE(longpdf::write(shortPdf, 1, longpdf::Shape::BoxPerPage));
    ASSERT_TRUE(longpdf::write(longPdf, 20000, longpdf::Shape::BoxPerPage));
    platform::PageHelperPool pool({platform::PageHelperPool::bundledProgram(), 1, 0});
    const auto held = pool.hold();
    // The long one first: what it was given does not stay with the next.
    double left[2] = {};
    const QString order[2] = {longPdf, shortPdf};
    for (int i = 0; i < 2; ++i) {
        const auto pages = pool.pageCount(order[i], {});
        ASSERT_TRUE(pages.ok()) << pages.message().toStdString();
        EXPECT_EQ(pages.value(), i == 0 ? 20000 : 1);
        const std::vector<int> helpers = pool.runningHelpers();
        ASSERT_EQ(helpers.size(), 1u);
        left[i] = secondsLeft(helpers.front());
    }
    // 5 ms a page and 0.5 ms an object beside the document's 30 seconds.
    EXPECT_GT(left[0], 30 + 20000 * 0.005);
    EXPECT_GT(left[1], 20);
    EXPECT_LT(left[1], 40);
}
