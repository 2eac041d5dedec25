#pragma once
// The toolbar above the pages, built for the page in front when it is made.
// Its identifier lists never change afterwards: when the page changes, the
// window makes a new toolbar. Each item is a QAction whose objectName is its
// identifier; the spaces are spacer widgets named by the two space
// identifiers. The toolbar carries no command logic: the window connects the
// actions to its commands.

#include <QStringList>
#include <QToolBar>

class NSToolbarMain : public QToolBar
{
    Q_OBJECT
public:
    static constexpr const char *kSpaceItem = "fixedspace";
    static constexpr const char *kFlexibleSpaceItem = "flexiblespace";

    // `dark` picks the pictures drawn for the dark appearance.
    NSToolbarMain(int pageInFront, bool dark, QWidget *parent = nullptr);

    // The allowed and the default identifiers; the same sequence.
    QStringList AllowEdit;
    QStringList ItemIdentifiers;

    // The item of an identifier, or nullptr for one that is not an item of
    // this toolbar (the spaces among them).
    QAction *item(const QString &identifier) const;

    // A new item for an identifier of the item table, or nullptr.
    QAction *itemForItemIdentifier(const QString &identifier);

    // Whether the pictures were drawn for the dark appearance.
    bool isDark() const { return m_dark; }

private:
    bool m_dark;
};
