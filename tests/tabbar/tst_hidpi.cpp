// The tab bar on a screen with two device pixels to the point: the strip is
// composed at that density, frame lines fall on whole pixels, and the scroll
// limit is counted in points.
#include "tabbartesting.h"

#include "ui/tabbar/xuitabbarrenderersafari.h"
#include "ui/tabbar/xuitabbarstyle.h"

#include <QApplication>
#include <QDir>
#include <QtTest>

class HighDensityTabBarTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

    void stripIsComposedAtTheScreenDensity()
    {
        QWidget window;
        window.resize(1110, 60);
        auto *bar = new XUITabBar(&window);
        bar->setGeometry(0, 0, 1110, 28);
        bar->HasLeftBorder = true;
        bar->HasRightBorder = true;
        auto renderer = std::make_shared<XUITabBarRendererSafari>(bar);
        bar->setRenderer(renderer);
        bar->setStyle(XUITabBarStyle::Safari());
        for (const char *caption : {"Control Center", "Preferences", "PDF Optimizer", "Filename Changer",
                                    "Bates Numbering", "PDF to TIFF Automator"})
            bar->AppendTab(caption, QPixmap(), QVariant(), false, true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QImage image = bar->grab().toImage();
        image.save(QDir::current().filePath("tabbar-hidpi.png"));
        QCOMPARE(image.width(), 2220);
        QCOMPARE(image.height(), 56);
        QCOMPARE(renderer->BufferWidth(), 2220);
        QCOMPARE(*bar->Tabs().at(1)->Bounds, QRectF(185, 0, 185, 28));

        // Tab 1 is unselected: its top line is the first point row (device
        // rows 0 and 1), its bottom line the last (rows 54 and 55), both in
        // the border colour with no blending into the background beside them.
        const QColor border(0xD7D9D9), inactive(0xEFEFEF);
        const int x = 2 * 200;
        QCOMPARE(image.pixelColor(x, 0), border);
        QCOMPARE(image.pixelColor(x, 1), border);
        QCOMPARE(image.pixelColor(x, 2), inactive);
        QCOMPARE(image.pixelColor(x, 53), inactive);
        QCOMPARE(image.pixelColor(x, 54), border);
        QCOMPARE(image.pixelColor(x, 55), border);
        // Its left edge is the point column 185: device columns 370 and 371.
        QCOMPARE(image.pixelColor(369, 10), QColor(0xFFFFFF)); // the selected tab 0
        QCOMPARE(image.pixelColor(370, 10), border);
        QCOMPARE(image.pixelColor(371, 10), border);
        QCOMPARE(image.pixelColor(372, 10), inactive);
        // The bar's right border is its last point column.
        QCOMPARE(image.pixelColor(2218, 10), border);
        QCOMPARE(image.pixelColor(2219, 10), border);
        QCOMPARE(image.pixelColor(2217, 10), inactive);
    }

    void scrollLimitIsCountedInPoints()
    {
        struct Case {
            qint64 stripPixels;
            int value, expected;
        };
        const Case cases[] = {
            {1000, 250, 100}, // 500 points in a bar 400 wide
            {1000, -5, 0},
            {1000, 60, 60},
            {801, 30, 0}, // 400.5 points: the half point does not scroll
        };
        for (const Case &c : cases) {
            TestBar bar;
            bar.resize(400, 28);
            auto renderer = std::make_shared<FakeRenderer>(&bar);
            renderer->bufferWidth = c.stripPixels;
            bar.setRenderer(renderer);
            bar.grab(); // the first paint tells the bar its scale
            bar.setScrollPosX(c.value);
            QCOMPARE(bar.ScrollPosX(), c.expected);
        }
    }
};

int main(int argc, char **argv)
{
    // Every screen has two device pixels to the point.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    HighDensityTabBarTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
