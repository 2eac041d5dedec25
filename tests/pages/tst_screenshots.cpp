// Grabs the "Control Center" and "Preferences" pages, in the light and the dark
// palette, to PNG files in the build folder (screenshots/ beside the test
// program), so that a reviewer can compare them with the layout. The
// application object gives them the interface font they have in use.

#include "app/gui/App.h"
#include "convert/gui/controlcenterpage.h"
#include "darkpalette.h"
#include "settings/gui/preferencespage.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QtTest>

class ScreenshotTest : public QObject
{
    Q_OBJECT
private slots:
    void grabPages_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void grabPages()
    {
        QFETCH(bool, dark);
        const QPalette original = QApplication::palette();
        if (dark)
            QApplication::setPalette(darkPalette());

        const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
        QVERIFY(QDir().mkpath(folder));
        const QString suffix = dark ? "-dark.png" : "-light.png";

        ControlCenterPage controlCenter(nullptr);
        PreferencesPage preferences(nullptr);
        for (QWidget *page : {static_cast<QWidget *>(&controlCenter), static_cast<QWidget *>(&preferences)}) {
            page->show();
            QVERIFY(QTest::qWaitForWindowExposed(page));
            const QPixmap shot = page->grab();
            QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(1110, 591));
            const QString file = folder + "/" + page->objectName() + suffix;
            QVERIFY2(shot.save(file), qPrintable(file));
            qInfo("Saved %s", qPrintable(file));
            page->hide();
        }
        QApplication::setPalette(original);
    }
};

int main(int argc, char **argv)
{
    App app(argc, argv);
    ScreenshotTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshots.moc"
