// The application's window as a user sees it: each of the six pages brought
// to the front by a click on its tab and grabbed whole to
// window-screens/<page>.png beside the test program, so that a reviewer can
// look at them. Every text of a label, check box, radio button and push button
// on the page in front fits its control.

#include "app/gui/App.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/tabbar/xuitabbar.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace
{

// The room a control's text needs beyond what its own drawing takes.
int textWidthNeeded(const QWidget *control)
{
    if (auto *label = qobject_cast<const QLabel *>(control)) {
        if (label->wordWrap() || label->text().contains('\n') || !label->pixmap().isNull())
            return 0;
        return label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() +
               2 * label->frameWidth() + label->indent() * (label->indent() > 0);
    }
    if (auto *box = qobject_cast<const QCheckBox *>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        return text.left() + box->fontMetrics().horizontalAdvance(box->text());
    }
    if (auto *radio = qobject_cast<const QRadioButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        const QRect text = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
        return text.left() + radio->fontMetrics().horizontalAdvance(radio->text());
    }
    if (auto *button = qobject_cast<const QPushButton *>(control))
        return button->fontMetrics().horizontalAdvance(button->text()) +
               2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    return 0;
}

QString shownText(const QWidget *control)
{
    if (auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->text();
    return QString();
}

// The visible controls of a page whose text does not fit them.
QStringList clippedTexts(QWidget *page)
{
    QStringList clipped;
    for (QWidget *control : page->findChildren<QWidget *>()) {
        if (!control->isVisibleTo(page))
            continue;
        const int needed = textWidthNeeded(control);
        const QString text = shownText(control);
        if (needed > control->width() && !text.isEmpty())
            clipped << QStringLiteral("%1 \"%2\" needs %3, has %4")
                           .arg(control->objectName(), text)
                           .arg(needed)
                           .arg(control->width());
    }
    return clipped;
}

} // namespace

class tst_windowscreens : public QObject
{
    Q_OBJECT
private slots:
    void eachPageThroughItsTab_data();
    void eachPageThroughItsTab();
};

void tst_windowscreens::eachPageThroughItsTab_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("file");
    const char *files[] = {"control-center",   "preferences",     "pdf-optimizer",
                           "filename-changer", "bates-numbering", "pdf-to-tiff-automator"};
    for (int tab = 0; tab < 6; ++tab)
        QTest::newRow(files[tab]) << tab << QString::fromLatin1(files[tab]);
}

void tst_windowscreens::eachPageThroughItsTab()
{
    QFETCH(int, tab);
    QFETCH(QString, file);
    mainWindow *window = App::instance()->window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->tabbar->repaint();
    const std::optional<QRectF> bounds = window->tabbar->Tabs().at(tab)->Bounds;
    QVERIFY(bounds);

    QTest::mouseClick(window->tabbar, Qt::LeftButton, {},
                      bounds->center().toPoint() - QPoint(window->tabbar->ScrollPosX(), 0));
    QCOMPARE(window->pageInFront(), tab);
    QWidget *page = window->tabPANEL1->currentWidget();
    QVERIFY(page->isVisible());

    const QString folder = QCoreApplication::applicationDirPath() + "/window-screens";
    QVERIFY(QDir().mkpath(folder));
    const QImage screen = window->grab().toImage();
    QCOMPARE(screen.size(), window->size() * screen.devicePixelRatio());
    QVERIFY(screen.save(QDir(folder).filePath(file + ".png")));

    const QStringList clipped = clippedTexts(page);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("\n")));
}

int main(int argc, char **argv)
{
    App app(argc, argv);
    app.Opening();
    tst_windowscreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowscreens.moc"
