/*
 * Presents the tab bar to assistive tools through one interface for the bar and one for each tab
 * position asked for. Qt calls the factory when it needs the bar's interface; that one creates tab
 * interfaces on demand, registers them with Qt and keeps their ids until it is destroyed. A tab
 * interface stores only the bar and an index and reads caption, place and state from the bar at
 * each call, so it describes whatever tab stands there now. Since tabs can go at any time,
 * validity has to be tested before the tab is read.
 */
#include "ui/tabbar/xuitabbaraccessible.h"

#include "ui/tabbar/xuitabbar.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

namespace
{

// One tab, known by its position; it stays valid while the bar has a tab there.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TabAccessible(XUITabBar *bar, int index) : m_bar(bar), m_index(index) {}

    // The bar pointer turns null when the bar is destroyed, so it is tested before the count is
    // asked for.
    bool isValid() const override { return m_bar && m_index < m_bar->TabCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_bar); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? tab()->Caption : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid() || !tab()->Bounds)
            return QRect();
        // Bounds are in buffer coordinates: a left edge of 250 with the strip scrolled by 100 lies
        // at 150 in the bar. Fractions are rounded outwards so that the whole tab is covered.
        const QRect local = tab()->Bounds->translated(-m_bar->ScrollPosX(), 0).toAlignedRect();
        return QRect(m_bar->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        // Returning here matters: the lines below read the tab, which would be out of range.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = m_index == m_bar->SelectedTabIndex();
        s.disabled = !tab()->Enabled;
        const QRect shown = rect();
        s.invisible = !m_bar->isVisible();
        // Both rectangles are in screen coordinates. A tab not drawn yet has an empty one and
        // counts as off screen, as does a tab scrolled out of the bar.
        s.offscreen =
            shown.isEmpty() || !QRect(m_bar->mapToGlobal(QPoint(0, 0)), m_bar->size()).intersects(shown);
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() && tab()->Enabled ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString &name) override
    {
        // Tested again although actionNames() did so: the tab may have gone or been disabled
        // since, and SelectTabAtIndex() throws for an index that names no tab.
        if (name == pressAction() && isValid() && tab()->Enabled)
            m_bar->SelectTabAtIndex(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Requires isValid(). The raw pointer holds only while the bar's list keeps the tab, so it is
    // used at once and not stored.
    XUITabBarItem *tab() const { return m_bar->Tabs().at(m_index).get(); }

    QPointer<XUITabBar> m_bar;
    int m_index;
};

class TabBarAccessible : public QAccessibleWidget
{
public:
    explicit TabBarAccessible(XUITabBar *bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}

    ~TabBarAccessible() override
    {
        // Qt's registry holds the tab interfaces under these ids, so they are deleted through it
        // and not directly.
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return bar()->TabCount(); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= bar()->TabCount())
            return nullptr;
        // An index not in the hash yields 0, which is no registered id, so the interface is
        // created below. Reusing it gives clients the same object for the same position.
        if (const QAccessible::Id id = m_children.value(index))
            return QAccessible::accessibleInterface(id);
        auto *tab = new TabAccessible(bar(), index);
        m_children.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_children.cbegin(); it != m_children.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key() < bar()->TabCount() ? it.key() : -1;
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
        // A point on no tab gives index -1, for which child() returns null.
        return child(bar()->TabIndexAtXY(local.x(), local.y(), false));
    }

private:
    // The cast holds because the constructor takes nothing but an XUITabBar.
    XUITabBar *bar() const { return static_cast<XUITabBar *>(widget()); }

    mutable QHash<int, QAccessible::Id> m_children;
};

QAccessibleInterface *tabBarFactory(const QString &, QObject *object)
{
    if (auto *bar = qobject_cast<XUITabBar *>(object))
        return new TabBarAccessible(bar);
    // Null tells Qt to try its other factories, so other widgets keep their own interfaces.
    return nullptr;
}

} // namespace

void installTabBarAccessibility()
{
    // A static local is initialised once, so the factory is installed by the first bar only; the
    // comma expression just supplies the value true.
    static const bool installed = (QAccessible::installFactory(tabBarFactory), true);
    Q_UNUSED(installed);
}
