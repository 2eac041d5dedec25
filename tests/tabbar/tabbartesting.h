#pragma once
// Helpers shared by the tab bar tests: a bar whose clock the test sets, a
// renderer with fixed geometry, and a log of the bar's signals.

#include "ui/tabbar/xuitabbar.h"
#include "ui/tabbar/xuitabbarrenderer.h"

#include <QObject>
#include <QStringList>

// A bar whose tick counter is the test's, with its private helpers reachable.
class TestBar : public XUITabBar
{
public:
    using XUITabBar::SwapTabs;
    using XUITabBar::ValidTabIndex;
    double now = 0;

protected:
    double Ticks() const override { return now; }
};

// Lays the tabs out 100 points wide from x = 0, draws nothing, reports the
// strip width the test sets and, when asked, a left menu button.
class FakeRenderer : public XUITabBarRenderer
{
public:
    explicit FakeRenderer(XUITabBar *bar) : m_bar(bar) {}

    qint64 bufferWidth = 0;
    bool leftMenuButton = false;
    QRectF leftMenuButtonBounds;

    qint64 BufferWidth() const override { return bufferWidth; }
    double LeftMenuButtonWidth() const override { return leftMenuButton ? 30.5 : 0.0; }
    QString Name() const override { return QStringLiteral("Fake"); }
    XUITabBar *Owner() const override { return m_bar; }
    void Render(QPainter *, int, bool) override
    {
        const auto &tabs = m_bar->Tabs();
        for (int i = 0; i < tabs.size(); ++i)
            tabs.at(i)->Bounds = QRectF(100.0 * i, 0, 100, 28);
        if (leftMenuButton)
            m_bar->LeftMenuButtonBounds = leftMenuButtonBounds;
    }
    double RightMenuButtonWidth() const override { return 0.0; }
    bool SupportsLeftMenuButton() const override { return leftMenuButton; }
    bool SupportsRightMenuButton() const override { return false; }
    qint64 TabBarHeight() const override { return 28; }

private:
    XUITabBar *m_bar;
};

// Every signal of the bar as one line: "<event> <caption> <numbers...>".
class EventLog
{
public:
    explicit EventLog(XUITabBar *bar)
    {
        auto tabText = [](const XUITabBarItemPtr &tab) {
            return tab ? tab->Caption : QStringLiteral("null");
        };
        QObject::connect(bar, &XUITabBar::DidAddTab, &m_context, [=, this](const XUITabBarItemPtr &t, int i) {
            lines << QStringLiteral("add %1 %2").arg(tabText(t)).arg(i);
        });
        QObject::connect(bar, &XUITabBar::DidRemoveTab, &m_context, [=, this](const XUITabBarItemPtr &t) {
            lines << QStringLiteral("remove %1").arg(tabText(t));
        });
        QObject::connect(bar, &XUITabBar::DidSelectTab, &m_context,
                         [=, this](const XUITabBarItemPtr &t, int i) {
                             lines << QStringLiteral("select %1 %2").arg(tabText(t)).arg(i);
                         });
        QObject::connect(bar, &XUITabBar::DidStartDragging, &m_context,
                         [=, this](const XUITabBarItemPtr &t, int i) {
                             lines << QStringLiteral("start drag %1 %2").arg(tabText(t)).arg(i);
                         });
        QObject::connect(bar, &XUITabBar::DidFinishDragging, &m_context,
                         [=, this](const XUITabBarItemPtr &t, int i) {
                             lines << QStringLiteral("finish drag %1 %2").arg(tabText(t)).arg(i);
                         });
        QObject::connect(bar, &XUITabBar::DidContextualClickTab, &m_context,
                         [=, this](const XUITabBarItemPtr &t, int x, int y) {
                             lines << QStringLiteral("context tab %1 %2 %3").arg(tabText(t)).arg(x).arg(y);
                         });
        QObject::connect(bar, &XUITabBar::DidContextualClickLeftMenuButton, &m_context, [this](int x, int y) {
            lines << QStringLiteral("context left %1 %2").arg(x).arg(y);
        });
        QObject::connect(
            bar, &XUITabBar::DidContextualClickRightMenuButton, &m_context,
            [this](int x, int y) { lines << QStringLiteral("context right %1 %2").arg(x).arg(y); });
        QObject::connect(bar, &XUITabBar::PressedLeftMenuButton, &m_context,
                         [this] { lines << QStringLiteral("press left"); });
        QObject::connect(bar, &XUITabBar::PressedRightMenuButton, &m_context,
                         [this] { lines << QStringLiteral("press right"); });
        QObject::connect(bar, &XUITabBar::MouseWheel, &m_context, [this](int x, int y, int dx, int dy) {
            lines << QStringLiteral("wheel %1 %2 %3 %4").arg(x).arg(y).arg(dx).arg(dy);
        });
    }

    QStringList take()
    {
        QStringList taken = lines;
        lines.clear();
        return taken;
    }

    QStringList lines;

private:
    QObject m_context; // the connections end with the log
};

inline QStringList captionsOf(const XUITabBar &bar)
{
    QStringList captions;
    for (const XUITabBarItemPtr &tab : bar.Tabs())
        captions << tab->Caption;
    return captions;
}

// Appends tabs named by the letters of `captions` ("ABC" gives A, B, C).
inline void appendTabs(XUITabBar &bar, const QString &captions, bool closable = false)
{
    for (QChar c : captions)
        bar.AppendTab(QString(c), QPixmap(), QVariant(), closable, true);
}
