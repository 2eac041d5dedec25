// Pictures of the four tool pages for review, written next to the test
// program under "toolpage-screenshots/". The "Filename Changer" page is taken
// once per tab of its pattern panel. The application object gives the pages
// the interface font they have in use; without it they would show the
// desktop's wider font, which cuts some labels short.

#include "app/gui/App.h"
#include "automator/gui/automatorpage.h"
#include "bates/gui/batespage.h"
#include "optimizer/gui/optimizerpage.h"
#include "rename/gui/renamepage.h"
#include "ui/shared/pagecontrols.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>

class ToolPageScreenshots : public QObject
{
    Q_OBJECT

    QDir m_out;

    void shoot(QWidget &page, const QString &name)
    {
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // No field has the focus: a blinking text cursor would make the
        // picture depend on the moment it is taken.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        const QPixmap picture = page.grab();
        QCOMPARE(picture.size(), page.size());
        const QString path = m_out.filePath(name + ".png");
        QVERIFY2(picture.save(path), qPrintable(path));
        // Every control shows in the picture pixel for pixel as it draws
        // itself over what lies behind it: one covered by another, cut off by
        // the page's edge or not drawn at all differs. What lies behind is the
        // page grabbed without the control (panels are lighter than the
        // window, and rounded corners and text edges blend with them).
        const QImage image = picture.toImage().convertToFormat(QImage::Format_RGB32);
        int compared = 0;
        const auto controls = page.findChildren<QWidget *>();
        for (QWidget *control : controls) {
            if (!control->isVisibleTo(&page) || control->objectName().isEmpty() ||
                control->objectName().startsWith(QLatin1String("qt_")) || control->size().isEmpty())
                continue;
            const QString where = control->objectName() + " in " + path;
            const QRect place(control->mapTo(&page, QPoint(0, 0)), control->size());
            QVERIFY2(page.rect().contains(place), qPrintable(where + " lies outside the page"));
            control->hide();
            QImage drawn = page.grab(place).toImage().convertToFormat(QImage::Format_RGB32);
            control->show();
            control->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
            QVERIFY2(image.copy(place) == drawn, qPrintable(where + " differs"));
            ++compared;
        }
        QVERIFY(compared > 0);
    }

private slots:
    void initTestCase()
    {
        m_out = QDir(QCoreApplication::applicationDirPath());
        QVERIFY(m_out.mkpath("toolpage-screenshots"));
        QVERIFY(m_out.cd("toolpage-screenshots"));
    }

    void optimizer()
    {
        OptimizerPage page(nullptr);
        shoot(page, "optimizer");
    }

    void renamer()
    {
        RenamePage page(nullptr);
        const char *names[] = {"rename-filename-preferences", "rename-date-format-1", "rename-date-format-2"};
        for (int tab = 0; tab < 3; ++tab) {
            page.TabPanel2->setCurrentIndex(tab);
            shoot(page, names[tab]);
        }
    }

    void bates()
    {
        BatesPage page(nullptr);
        shoot(page, "bates");
    }

    void automator()
    {
        AutomatorPage page(nullptr);
        shoot(page, "automator");
    }
};

int main(int argc, char **argv)
{
    App app(argc, argv);
    ToolPageScreenshots test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_toolpagescreenshots.moc"
