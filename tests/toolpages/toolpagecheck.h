#pragma once
// Table checks shared by the tool-page tests: each row names a control, its
// kind, its frame in window coordinates, its anchored edges and what it shows.

#include "ui/shared/pagegeometry.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

namespace toolpagecheck
{

struct ControlRow {
    const char *name;
    const char *kind;  // class the control must inherit
    QRect frame;       // window coordinates
    const char *edges; // anchored edges, any of "LTRB"
    QString shows;     // text, caption, current row, value or headings
    bool hidden = false;
};

inline QRect windowFrame(const QWidget *page, const QWidget *control)
{
    return QRect(control->mapTo(page, QPoint()) + pagegeometry::kPanelOrigin, control->size());
}

// What a control shows, in one text: a check box adds " [x]" when ticked, a
// list its headings joined by "|".
inline QString shows(const QWidget *w)
{
    if (auto *c = qobject_cast<const QCheckBox *>(w))
        return c->text() + (c->isChecked() ? " [x]" : "");
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (auto *a = qobject_cast<const QPlainTextEdit *>(w))
        return a->toPlainText();
    if (auto *m = qobject_cast<const QComboBox *>(w))
        return m->currentText();
    if (auto *s = qobject_cast<const QSlider *>(w))
        return QString::number(s->value());
    if (auto *t = qobject_cast<const QTreeWidget *>(w)) {
        QStringList headings;
        for (int i = 0; i < t->columnCount(); ++i)
            headings << t->headerItem()->text(i);
        return headings.join('|');
    }
    return {};
}

inline QWidget *control(QWidget *page, const char *name)
{
    auto *w = page->findChild<QWidget *>(QLatin1String(name));
    if (!w)
        qWarning("no control named %s", name);
    return w;
}

// Every row: found by name, of its kind, at its frame, showing its content,
// enabled, and hidden only where the row says so.
inline void checkControls(QWidget *page, const QList<ControlRow> &rows)
{
    for (const ControlRow &row : rows) {
        QWidget *w = control(page, row.name);
        QVERIFY2(w, row.name);
        QVERIFY2(w->inherits(row.kind), row.name);
        const QRect frame = windowFrame(page, w);
        auto *label = qobject_cast<QLabel *>(w);
        if (label && label->font().pixelSize() == 16 && frame.width() > row.frame.width()) {
            // A heading widens to show its whole text; it keeps its place.
            QCOMPARE(frame.topLeft(), row.frame.topLeft());
            QCOMPARE(frame.height(), row.frame.height());
        } else {
            QCOMPARE(frame, row.frame);
        }
        QCOMPARE(shows(w), row.shows);
        QVERIFY2(w->isEnabled(), row.name);
        // Controls on a tab that is not in front were never shown, which is not
        // the same as being hidden on purpose.
        const bool hidden = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
        QVERIFY2(hidden == row.hidden, row.name);
    }
}

// Grows the page and checks that every control followed the edges it is
// anchored to: a locked edge keeps its distance to the same edge of the
// control's parent, both edges of an axis stretch the control.
inline void checkAnchors(QWidget *page, const QList<ControlRow> &rows)
{
    QHash<QWidget *, QRect> before;
    QHash<QWidget *, QSize> parentBefore;
    for (const ControlRow &row : rows) {
        QWidget *w = control(page, row.name);
        QVERIFY2(w, row.name);
        before[w] = w->geometry();
        parentBefore[w] = w->parentWidget()->size();
    }
    const QSize grown = page->size() + QSize(150, 80);
    page->resize(grown);
    QTRY_COMPARE(page->size(), grown);
    for (const ControlRow &row : rows) {
        QWidget *w = page->findChild<QWidget *>(QLatin1String(row.name));
        const QString edges = QString::fromLatin1(row.edges);
        const QSize delta = w->parentWidget()->size() - parentBefore[w];
        QRect expected = before[w];
        auto axis = [&](bool start, bool end, int d, bool horizontal) {
            if (start && end) {
                if (horizontal)
                    expected.setWidth(expected.width() + d);
                else
                    expected.setHeight(expected.height() + d);
            } else if (end) {
                if (horizontal)
                    expected.moveLeft(expected.left() + d);
                else
                    expected.moveTop(expected.top() + d);
            }
        };
        axis(edges.contains('L'), edges.contains('R'), delta.width(), true);
        axis(edges.contains('T'), edges.contains('B'), delta.height(), false);
        if (w->geometry() != expected)
            qWarning("%s anchored %s", row.name, row.edges);
        QCOMPARE(w->geometry(), expected);
    }
}

// Makes the folder `name` in `root` and a symbolic link to it, `name`-link;
// returns the folder's canonical path.
inline QString folderWithLink(const QTemporaryDir &root, const QString &name)
{
    const QString real = root.filePath(name);
    QDir().mkpath(real);
    QFile::link(real, root.filePath(name + "-link"));
    return QFileInfo(real).canonicalFilePath();
}

inline QStringList rowsOf(const QComboBox *menu)
{
    QStringList rows;
    for (int i = 0; i < menu->count(); ++i)
        rows << menu->itemText(i);
    return rows;
}

} // namespace toolpagecheck
