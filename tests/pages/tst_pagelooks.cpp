// The controls both families of pages are built from: the fixed colours that
// hold in the dark appearance, the faces, and where the two looks differ.

#include "darkpalette.h"
#include "ui/mainwindow/pages/pagecontrols.h"
#include "ui/mainwindow/pages/pagelists.h"

#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace pagecontrols;

Q_DECLARE_METATYPE(const pagecontrols::Look *)

class PageLooksTest : public QObject
{
    Q_OBJECT
private slots:
    // Labels stay black, fields and text areas black on white, whatever the
    // appearance and whether the window is active or the control disabled.
    void fixedColoursHoldInTheDarkAppearance_data()
    {
        QTest::addColumn<const Look *>("look");
        QTest::newRow("option pages") << &kOptionPages;
        QTest::newRow("tool pages") << &kToolPages;
    }
    void fixedColoursHoldInTheDarkAppearance()
    {
        QFETCH(const Look *, look);
        const QPalette original = QApplication::palette();
        QApplication::setPalette(darkPalette());
        QWidget page;
        QLabel *l = label(&page, "l", "Label", {0, 0, 100, 20}, LT, *look);
        QLineEdit *f = field(&page, "f", "text", {0, 30, 100, 22}, LT, Bezel::Plain, *look);
        QPlainTextEdit *a = textArea(&page, "a", {0, 60, 100, 50}, LT, *look);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QCOMPARE(l->palette().color(group, QPalette::WindowText), QColor(Qt::black));
            for (QWidget *w : {static_cast<QWidget *>(f), static_cast<QWidget *>(a)}) {
                QCOMPARE(w->palette().color(group, QPalette::Base), QColor(Qt::white));
                QCOMPARE(w->palette().color(group, QPalette::Text), QColor(Qt::black));
            }
        }
        QCOMPARE(l->textFormat(), Qt::PlainText);
        QApplication::setPalette(original);
    }

    // The option pages' narrow face is the controls' own; the tool pages'
    // controls take the face and size of the page they stand on.
    void facesAndWhatTheControlsInherit()
    {
        QWidget page;
        QFont large = page.font();
        large.setPixelSize(30);
        large.setBold(true);
        page.setFont(large);

        QLineEdit *inter = field(&page, "inter", {}, {0, 0, 100, 22}, LT, Bezel::Plain, kOptionPages);
        QCOMPARE(inter->font().families().value(0), QString("Inter"));
        QVERIFY(inter->font().pixelSize() != 30);
        QVERIFY(!inter->font().bold());

        QLineEdit *desktop = field(&page, "desktop", {}, {0, 30, 100, 22}, LT, Bezel::Plain, kToolPages);
        QVERIFY(desktop->font().families().value(0) != QString("Inter"));
        QCOMPARE(desktop->font().pixelSize(), 30);
        QVERIFY(!desktop->font().bold());

        // Buttons ask for "SF Pro" first in either look.
        for (const Look *look : {&kOptionPages, &kToolPages}) {
            QPushButton *b = button(&page, "b", "Go", {0, 60, 100, 20}, LT, *look);
            QCOMPARE(b->font().families().value(0), QString("SF Pro"));
            QVERIFY(b->font().bold());
            QVERIFY(!b->autoDefault());
        }
    }

    // A heading widens rather than cut its text, in either look; a heading
    // that fits keeps its frame.
    void headingsWidenToFitTheirText()
    {
        QWidget page;
        const QString text = "A Heading Much Longer Than Its Frame";
        QLabel *widened = heading(&page, "h1", text, {10, 5, 40, 20}, kOptionPages);
        QCOMPARE(widened->geometry().topLeft(), QPoint(10, 5));
        QVERIFY(widened->width() >= widened->fontMetrics().horizontalAdvance(text));
        QCOMPARE(widened->font().pixelSize(), 16);
        QVERIFY(widened->font().bold());

        QLabel *tool = heading(&page, "h2", text, {10, 40, 40, 20}, kToolPages);
        QCOMPARE(tool->geometry().topLeft(), QPoint(10, 40));
        QVERIFY(tool->width() >= tool->fontMetrics().horizontalAdvance(text));
        QCOMPARE(tool->font().pixelSize(), 16);

        QLabel *fits = heading(&page, "h3", "A", {10, 70, 200, 20}, kOptionPages);
        QCOMPARE(fits->geometry(), QRect(10, 70, 200, 20));
    }

    void popupsShowTheirLooksNumberOfRows()
    {
        QWidget page;
        const QStringList rows = pagelists::numberRows(1, 40);
        QComboBox *option = popup(&page, "o", rows, {0, 0, 100, 20}, LT, kOptionPages);
        QCOMPARE(option->maxVisibleItems(), 20);
        QComboBox *tool = popup(&page, "t", rows, {0, 30, 100, 20}, LT, kToolPages);
        QCOMPARE(tool->maxVisibleItems(), QComboBox().maxVisibleItems());
        for (QComboBox *menu : {option, tool}) {
            QCOMPARE(menu->count(), 40);
            QCOMPARE(menu->currentIndex(), 0);
        }
    }

    void groupsFillOnlyWhenAsked()
    {
        QWidget page;
        QCOMPARE(group(&page, "g1", {0, 0, 50, 50}, LT)->autoFillBackground(), false);
        QFrame *filled = group(&page, "g2", {0, 0, 50, 50}, LT, Fill::Window);
        QCOMPARE(filled->autoFillBackground(), true);
        QCOMPARE(filled->frameShape(), QFrame::NoFrame);
    }
};

QTEST_MAIN(PageLooksTest)
#include "tst_pagelooks.moc"
