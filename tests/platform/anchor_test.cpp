/*
 * Checks that `place` positions a widget and ties it to chosen edges of its parent. One test grows
 * a shown parent and shrinks it back, expecting the child to follow and return exactly. The other
 * nests containers and reads the position back through windowOrigin.
 */
#include "platform/gui/anchor.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace platform;

namespace
{
struct AnchorCase {
    const char *name;
    Edges edges;
    QRect expectedAfterGrowth; // parent grows by 100 x 50
};
} // namespace

TEST(Anchor, ControlsFollowTheEdgesTheyAreLockedTo)
{
    // A side locked at both ends stretches, width 30 + 100 = 130; one locked only at the far end
    // moves, left 10 + 100 = 110.
    const AnchorCase cases[] = {
        {"left top", LeftTop, QRect(10, 20, 30, 40)},
        {"left right", Edges(Edge::Left) | Edge::Right | Edge::Top, QRect(10, 20, 130, 40)},
        {"right only", Edges(Edge::Right) | Edge::Top, QRect(110, 20, 30, 40)},
        {"all four", AllEdges, QRect(10, 20, 130, 90)},
        {"bottom only", Edges(Edge::Left) | Edge::Bottom, QRect(10, 70, 30, 40)},
        {"none", Edges(), QRect(10, 20, 30, 40)},
    };
    for (const auto &c : cases) {
        QWidget parent;
        parent.resize(200, 100);
        parent.show(); // a hidden widget receives its resize events only when shown
        auto *child = new QWidget(&parent);
        place(child, 10, 20, 30, 40, c.edges);
        parent.resize(300, 150);
        EXPECT_EQ(child->geometry(), c.expectedAfterGrowth) << c.name;
        parent.resize(200, 100);
        EXPECT_EQ(child->geometry(), QRect(10, 20, 30, 40)) << c.name << " after shrinking back";
    }
}

TEST(Anchor, WindowCoordinatesAreConvertedForNestedContainers)
{
    QWidget window;
    window.resize(500, 400);
    auto *group = new QWidget(&window);
    place(group, 100, 50, 200, 200);
    auto *inner = new QWidget(group);
    place(inner, 120, 80, 50, 20);
    // Relative to the group: 120 - 100 = 20 and 80 - 50 = 30.
    EXPECT_EQ(inner->geometry(), QRect(20, 30, 50, 20));
    EXPECT_EQ(windowOrigin(inner), QPoint(120, 80));
}
