/*
 * Asks the model of a one-row list for the drag data of both its cells and searches the bytes of
 * each format offered for what the row holds.
 */
#include "platform/gui/listbox.h"

#include <QMimeData>
#include <gtest/gtest.h>
#include <memory>

TEST(ListBox, ARowDragCarriesNoCellValues)
{
    platform::ListBox list;
    list.setColumnCount(2);
    auto *row = new QTreeWidgetItem(&list, {"report.pdf", "••••"});
    // Qt's standard item encoding writes the data of other roles too, so a value never shown in
    // the cell could still travel with a drag.
    row->setData(1, Qt::UserRole, QStringLiteral("per-file-secret"));
    row->setData(0, Qt::ToolTipRole, QStringLiteral("/home/user/report.pdf"));

    const QModelIndexList indexes{list.model()->index(0, 0), list.model()->index(0, 1)};
    std::unique_ptr<QMimeData> drag(list.model()->mimeData(indexes));
    ASSERT_NE(drag, nullptr);
    // With no format offered, the loop below would check nothing and still pass.
    ASSERT_FALSE(drag->formats().isEmpty());
    for (const QString &format : drag->formats()) {
        const QByteArray bytes = drag->data(format);
        EXPECT_FALSE(bytes.contains("per-file-secret")) << format.toStdString();
        // The standard item encoding writes texts as big-endian UTF-16.
        QByteArray utf16;
        // The high byte goes first: 'p', U+0070, becomes 00 70, which the plain search above
        // cannot match.
        for (QChar c : QStringLiteral("per-file-secret"))
            utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        EXPECT_FALSE(bytes.contains(utf16)) << format.toStdString();
        EXPECT_FALSE(bytes.contains("report")) << format.toStdString();
    }
    // The list still takes its own row drags, so rows can be reordered.
    EXPECT_TRUE(list.model()->canDropMimeData(drag.get(), Qt::MoveAction, 0, 0, QModelIndex()));
}
