// GoogleTest entry point with a QApplication, so that engine tests may use
// pictures, fonts and painting, and window tests may build widgets.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
