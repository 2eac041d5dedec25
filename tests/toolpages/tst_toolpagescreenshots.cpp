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
        const QPixmap picture = page.grab();
        QCOMPARE(picture.size(), page.size());
        const QString path = m_out.filePath(name + ".png");
        QVERIFY2(picture.save(path), qPrintable(path));
        // The page drew something besides its background.
        const QImage image = picture.toImage();
        QVERIFY(image.pixel(0, 0) != image.pixel(image.width() / 2, 60) ||
                image.pixel(0, 0) != image.pixel(60, image.height() - 60));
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
