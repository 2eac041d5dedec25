/*
 * Builds the main toolbar from a fixed item table. The constructor first puts together the
 * identifier list for the page in front, then walks it in order: an identifier found in the table
 * becomes an action with its picture, and one that is not becomes a spacer widget. Pictures are
 * rendered from SVG resources and shared between toolbars through a cache. An action's object name
 * is the key by which item() finds it again.
 */
#include "ui/mainwindow/toolbar.h"

#include "ui/shared/pagegeometry.h"

#include <QAction>
#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>

namespace
{

struct ItemEntry {
    const char *identifier;
    const char *label;
    const char *toolTip; // nullptr: the item shows no tooltip
    const char *darkPicture;
    const char *lightPicture;
    int pictureSize;
    bool templatePicture; // drawn in the text colour of the appearance
};

// The order of these rows does not matter, since they are looked up by identifier; the constructor
// sets the order on screen. An identifier used there without a row here would end up as a flexible
// space.
constexpr ItemEntry kItems[] = {
    {"loadfiles", "Load Files", "Load Files", "wloadfiles", "bloadfiles", 25, false},
    {"loadfolders", "Load Folders", "Load Folders", "wloadfolders", "bloadfolders", 25, false},
    {"loadcsv", "Load CSV File", "Load CSV", "csvfile", "bsavesettings", 22, false},
    {"savecsv", "Save As CSV File", "Export As CSV File", "exportcsv", "bsavesettings", 22, false},
    {"clearlist", "Clear List", "Clear List", "wblank", "bblank", 22, false},
    {"preview", "Preview New Filenames", "Preview New Filenames", "preview", "preview", 22, true},
    {"start", "Start", "Start", "wstart", "bstart", 25, false},
    {"stop", "Stop", nullptr, "wstop", "bstop", 25, false},
    {"loadsettings", "Load Settings", "Load Settings", "wloadsettings", "bloadsettings", 30, false},
    {"savesettings", "Save Settings", "Save Settings", "wsavesettings", "bsavesettings", 26, false},
};

constexpr int kIconSize = 30; // the largest picture; smaller ones are centred in it
constexpr int kFixedSpaceWidth = 16;

// Gives nullptr for the two space identifiers, which is how the constructor tells a spacer from an
// item. The match is case-sensitive.
const ItemEntry *entryOf(const QString &identifier)
{
    for (const ItemEntry &entry : kItems) {
        if (identifier == QLatin1String(entry.identifier))
            return &entry;
    }
    return nullptr;
}

// Pictures are drawn once per name and colour and kept for the life of the
// process; later toolbars reuse them.
QIcon picture(const QString &name, int size, const QColor &tint)
{
    static QHash<QString, QIcon> cache;
    // The size belongs to the key because one picture can serve at several sizes: bsavesettings is
    // listed at 22 and at 26 and gets an entry for each.
    const QString key = name + '/' + QString::number(size) + '/' + tint.name(QColor::HexArgb);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;

    QIcon icon;
    QSvgRenderer renderer(QStringLiteral(":/images/%1.svg").arg(name));
    // Each icon holds a 30x30 and a 60x60 pixel version, the larger for screens with a pixel ratio
    // of 2. Drawing uses 30-unit coordinates for both.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // A picture of size 22 starts at (30 - 22) / 2 = 4, which leaves a margin of 4 on each
        // side.
        const qreal offset = (kIconSize - size) / 2.0;
        renderer.render(&painter, QRectF(offset, offset, size, size));
        if (tint.isValid()) {
            // SourceIn keeps the alpha already drawn and replaces the colour, so the fill tints
            // the shape and leaves its transparent surroundings clear.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRectF(0, 0, kIconSize, kIconSize), tint);
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    cache.insert(key, icon);
    return icon;
}

// Keeps the tooltip of an item that has none from falling back to its label.
class NoToolTip : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returning true swallows the tooltip event; other events still reach the button.
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::ToolTip; }
};

QWidget *spacer(const char *name, QWidget *parent)
{
    auto *space = new QWidget(parent);
    space->setObjectName(QString::fromLatin1(name));
    if (qstrcmp(name, NSToolbarMain::kFlexibleSpaceItem) == 0)
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    else
        space->setFixedWidth(kFixedSpaceWidth);
    return space;
}

} // namespace

// The renaming page gets loadfiles, loadfolders, loadcsv, savecsv, a fixed space, clearlist, a
// flexible space, preview, start, a flexible space, loadsettings and savesettings. Other pages
// lack the CSV items and preview, and have stop after start.
NSToolbarMain::NSToolbarMain(int pageInFront, bool dark, QWidget *parent) : QToolBar(parent), m_dark(dark)
{
    setObjectName("my_application_mainToolbar");
    setWindowTitle("Toolbar");
    setMovable(false);
    setFloatable(false);
    toggleViewAction()->setVisible(false); // no user customisation
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(kIconSize, kIconSize));

    const bool renaming = pageInFront == pagegeometry::kRenamingPage;
    QStringList identifiers{"loadfiles", "loadfolders"};
    if (renaming)
        identifiers << "loadcsv"
                    << "savecsv";
    identifiers << kSpaceItem << "clearlist" << kFlexibleSpaceItem;
    if (renaming)
        identifiers << "preview";
    identifiers << "start";
    if (!renaming)
        identifiers << "stop";
    identifiers << kFlexibleSpaceItem << "loadsettings"
                << "savesettings";
    AllowEdit = identifiers;
    ItemIdentifiers = identifiers;

    for (const QString &identifier : ItemIdentifiers) {
        if (QAction *action = itemForItemIdentifier(identifier)) {
            addAction(action);
            // The button exists only once the action has been added, so addAction() must come
            // first. The filter is a child of the action and is deleted with it.
            if (!entryOf(identifier)->toolTip)
                widgetForAction(action)->installEventFilter(new NoToolTip(action));
        } else {
            addWidget(
                spacer(identifier == QLatin1String(kSpaceItem) ? kSpaceItem : kFlexibleSpaceItem, this));
        }
    }
}

// Spacers appear in actions() too, but their names are set on the widgets and not on the actions,
// so a space identifier finds nothing.
QAction *NSToolbarMain::item(const QString &identifier) const
{
    for (QAction *action : actions()) {
        if (action->objectName() == identifier)
            return action;
    }
    return nullptr;
}

// The new action is owned by the toolbar but not yet shown on it; the caller has to add it.
QAction *NSToolbarMain::itemForItemIdentifier(const QString &identifier)
{
    const ItemEntry *entry = entryOf(identifier);
    if (!entry)
        return nullptr;
    auto *action = new QAction(QString::fromLatin1(entry->label), this);
    action->setObjectName(identifier);
    action->setIconText(action->text());
    action->setToolTip(entry->toolTip ? QString::fromLatin1(entry->toolTip) : QString());
    // An invalid colour makes picture() keep the colours of the SVG itself.
    const QColor tint = entry->templatePicture ? palette().color(QPalette::WindowText) : QColor();
    const char *name = m_dark ? entry->darkPicture : entry->lightPicture;
    action->setIcon(picture(QString::fromLatin1(name), entry->pictureSize, tint));
    action->setProperty("pictureName", QString::fromLatin1(name));
    return action;
}
