// The controls every page is built from: the fixed colours that hold in the
// dark appearance, the face, the headings and the pop-up menus' rows.

#include "darkpalette.h"
#include "ui/shared/pagecontrols.h"
#include "ui/shared/pagelists.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace pagecontrols;

class PageLooksTest : public QObject
{
    Q_OBJECT
private slots:
    // Labels stay black, fields and text areas black on white, whatever the
    // appearance and whether the window is active or the control disabled.
    void fixedColoursHoldInTheDarkAppearance()
    {
        const QPalette original = QApplication::palette();
        QApplication::setPalette(darkPalette());
        QWidget page;
        QLabel *l = label(&page, "l", "Label", {0, 0, 100, 20}, LT);
        QLineEdit *f = field(&page, "f", "text", {0, 30, 100, 22}, LT, Bezel::Plain);
        QPlainTextEdit *a = textArea(&page, "a", {0, 60, 100, 50}, LT);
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

    // The narrow face is the controls' own: a page's (or a captioned
    // group's) font does not reach them.
    void controlsKeepTheirOwnFace()
    {
        QWidget page;
        QFont large = page.font();
        large.setPixelSize(30);
        large.setBold(true);
        page.setFont(large);

        QLineEdit *f = field(&page, "f", {}, {0, 0, 100, 22}, LT, Bezel::Plain);
        QCOMPARE(f->font().families().value(0), QString("Inter"));
        QVERIFY(f->font().pixelSize() != 30);
        QVERIFY(!f->font().bold());

        // Buttons ask for "SF Pro" first.
        QPushButton *b = button(&page, "b", "Go", {0, 60, 100, 20}, LT);
        QCOMPARE(b->font().families().value(0), QString("SF Pro"));
        QCOMPARE(b->font().families().value(1), QString("Inter"));
        QVERIFY(b->font().bold());
        QVERIFY(!b->autoDefault());
    }

    // A heading widens rather than cut its text; a heading that fits keeps
    // its frame.
    void headingsWidenToFitTheirText()
    {
        QWidget page;
        const QString text = "A Heading Much Longer Than Its Frame";
        QLabel *widened = heading(&page, "h1", text, {10, 5, 40, 20});
        QCOMPARE(widened->geometry().topLeft(), QPoint(10, 5));
        QVERIFY(widened->width() >= widened->fontMetrics().horizontalAdvance(text));
        QCOMPARE(widened->font().pixelSize(), 16);
        QVERIFY(widened->font().bold());

        QLabel *fits = heading(&page, "h3", "A", {10, 70, 200, 20});
        QCOMPARE(fits->geometry(), QRect(10, 70, 200, 20));
    }

    void popupsShowTheirFamilysNumberOfRows()
    {
        QWidget page;
        const QStringList rows = pagelists::numberRows(1, 40);
        QComboBox *option = popup(&page, "o", rows, {0, 0, 100, 20}, LT);
        QCOMPARE(option->maxVisibleItems(), 20);
        QComboBox *tool = popup(&page, "t", rows, {0, 30, 100, 20}, LT, PopupRows::Toolkit);
        QCOMPARE(tool->maxVisibleItems(), QComboBox().maxVisibleItems());
        for (QComboBox *menu : {option, tool}) {
            QCOMPARE(menu->count(), 40);
            QCOMPARE(menu->currentIndex(), 0);
        }
        QCOMPARE(popup(&page, "c", rows, {0, 60, 100, 20}, LT, PopupRows::Toolkit, 6)->currentText(),
                 QString("7"));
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
