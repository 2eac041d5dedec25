// Grabs the "Control Center" and "Preferences" pages, in the light and the dark
// palette, to PNG files in the build folder (screenshots/ beside the test
// program), so that a reviewer can compare them with the layout.

#include "ui/mainwindow/pages/controlcenterpage.h"
#include "ui/mainwindow/pages/preferencespage.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QtTest>

namespace
{

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

} // namespace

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

        ControlCenterPage controlCenter(nullptr, nullptr);
        PreferencesPage preferences(nullptr, nullptr);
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

QTEST_MAIN(ScreenshotTest)
#include "tst_screenshots.moc"
